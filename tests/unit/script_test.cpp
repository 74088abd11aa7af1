// Script loading from a game directory, the header line, the label table,
// label operands, jumps and position lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/script.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

namespace stdfs = std::filesystem;

// A temporary game directory that is the working directory while it lives.
class GameDir {
 public:
  // Remembers the working directory but does not enter the new one; Load does that, so a test can
  // write its files first. The random number keeps concurrent test processes apart, the serial
  // number keeps directories within one process apart.
  GameDir() : old_(stdfs::current_path()) {
    static int serial = 0;
    dir_ = stdfs::temp_directory_path() /
           ("zumret-script-" + std::to_string(std::random_device{}()) + "-" +
            std::to_string(++serial));
    stdfs::create_directories(dir_);
  }
  // Goes back to the old directory before deleting, so the process is not left in a removed one.
  // The error_code form of remove_all reports failure without throwing, which matters in a
  // destructor.
  ~GameDir() {
    std::string error;
    fs::EnterGameDir(old_.string(), &error);
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  void Write(const std::string& name, std::string_view bytes) const {
    // Binary mode, so that carriage returns, NULs and 0x1A bytes reach the file exactly as the
    // test spelled them.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void MakeDir(const std::string& name) const { stdfs::create_directories(dir_ / name); }
  // Enters the directory and loads the script from it.
  void Load(EngineState& e) const {
    std::string error;
    // A failed assertion returns from Load alone; the calling test carries on with an unloaded
    // script. A fatal error raised by LoadScript passes through to a surrounding CatchFatal.
    ASSERT_TRUE(fs::EnterGameDir(dir_.string(), &error)) << error;
    LoadScript(e);
  }

 private:
  stdfs::path old_;
  stdfs::path dir_;
};

// XOR with one key byte undoes itself, so the loader gets the plain text back by applying the same
// key again.
std::string Scramble(std::string_view plain, unsigned char key) {
  std::string out(plain);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
  return out;
}

// The image numbered files give: each file's text, then one line feed, for
// all hundred numbers.
std::string Numbered(const std::map<int, std::string>& files) {
  // Absent numbers still contribute their line feed: {{0, "zero"}} gives "zero" and 100 line
  // feeds, 104 bytes, and an empty map gives 100 line feeds. The texts must be passed with line
  // ends already folded, and keys outside 0..99 are ignored.
  std::string text;
  for (int i = 0; i < kScriptFiles; ++i) {
    if (auto it = files.find(i); it != files.end()) text += it->second;
    text += '\n';
  }
  return text;
}

// ---------------------------------------------------------------------------
// Loading

TEST(LoadScript, ChoosesTheSourceFiles) {
  // The two plain texts differ, so the loaded text tells which of the scrambled files was chosen
  // when both exist.
  const std::string dat = Scramble("from dat", kScrambleKeyDat);
  const std::string zat = Scramble("from zat", kScrambleKeyZat);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
    int fromTextFiles;
  };
  const Case cases[] = {
      {"text files win over zumscene.dat", {{"0.txt", "zero"}, {"zumscene.dat", dat}},
       Numbered({{0, "zero"}}), 1},
      {"00.txt stands in for 0.txt and blocks zumscene.zat", {{"00.txt", "oo"}, {"zumscene.zat", zat}},
       Numbered({{0, "oo"}}), 1},
      {"0.txt wins over 00.txt", {{"0.txt", "a"}, {"00.txt", "b"}}, Numbered({{0, "a"}}), 1},
      {"012.txt is never read, 07.txt is", {{"12.txt", "twelve"}, {"012.txt", "no"}, {"07.txt", "seven"}},
       Numbered({{7, "seven"}, {12, "twelve"}}), 1},
      {"names match in any letter case", {{"3.TXT", "three"}, {"99.Txt", "last"}},
       Numbered({{3, "three"}, {99, "last"}}), 1},
      {"only file 0 blocks the scrambled file", {{"1.txt", "one"}, {"zumscene.dat", dat}}, "from dat\n", 0},
      {"zumscene.zat before zumscene.dat", {{"zumscene.dat", dat}, {"ZumScene.zat", zat}}, "from zat\n", 0},
      {"an empty file 0 is a script", {{"0.txt", ""}}, Numbered({}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    GameDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    dir.Load(e);
    EXPECT_EQ(e.script.text, c.expected);
    // The length includes the line feeds the loader adds: "from dat" is 8 bytes on disk and 9 in
    // the image.
    EXPECT_EQ(e.script.length, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(e.script.fromTextFiles, c.fromTextFiles);
    EXPECT_EQ(e.script.pos, 0);
  }
}

// A file saved as UTF-8 reaches the engine as the same file saved as CP932
// would, one file decided at a time, with one line saying so.
TEST(LoadScript, Utf8FilesBecomeShiftJis) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string japanese = "*start\nこんにちは、世界。@\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
    std::string diagnostics;
  };
  // Expected texts are Shift-JIS while diagnostics name the file as found on disk, "07.txt" and
  // not "7.txt". The last row spells out its bytes, two for each of the four characters, so that
  // it does not depend on Sjis().
  const Case cases[] = {
      {"UTF-8 Japanese", {{"0.txt", japanese}}, Numbered({{0, Sjis(japanese)}}),
       "zumret: 0.txt is UTF-8; converted to Shift-JIS\n"},
      {"the same text in CP932 stays as it is", {{"0.txt", Sjis(japanese)}}, Numbered({{0, Sjis(japanese)}}), ""},
      {"a byte order mark goes, on ASCII text too", {{"0.txt", bom + "end\n"}}, Numbered({{0, "end\n"}}),
       "zumret: 0.txt is UTF-8; converted to Shift-JIS\n"},
      {"ASCII alone is left alone", {{"0.txt", "end\n"}}, Numbered({{0, "end\n"}}), ""},
      {"each file on its own", {{"0.txt", Sjis("一")}, {"1.txt", "二"}, {"2.txt", "three"}},
       Numbered({{0, Sjis("一")}, {1, Sjis("二")}, {2, "three"}}), "zumret: 1.txt is UTF-8; converted to Shift-JIS\n"},
      {"named as read", {{"07.txt", bom + "七\r\n"}}, Numbered({{7, Sjis("七\n")}}),
       "zumret: 07.txt is UTF-8; converted to Shift-JIS\n"},
      {"characters Windows and JIS map apart", {{"0.txt", "〜－‖①"}}, Numbered({{0, "\x81\x60\x81\x7C\x81\x61\x87\x40"}}),
       "zumret: 0.txt is UTF-8; converted to Shift-JIS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    GameDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    dir.Load(e);
    EXPECT_EQ(e.script.text, c.expected);
    // Compared as a whole, so a second line for the same file would fail too. Rows expecting ""
    // follow rows that do print, which relies on NewEngine starting with empty diagnostics.
    EXPECT_EQ(test::Host().diagnostics, c.diagnostics);
  }
}

// What makes a game directory unplayable ends the run with a message of
// its own, not with a script error about a missing label.
TEST(LoadScript, UnusableScriptsAreFatal) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;  // with "DIR" for the game directory
  };
  const Case cases[] = {
      {"no script file at all", {}, "zumret: no game script (0.txt … 99.txt, zumscene.zat, zumscene.dat) in DIR"},
      {"only other files", {{"100.txt", "end\n"}, {"bg.bmp", "BM"}},
       "zumret: no game script (0.txt … 99.txt, zumscene.zat, zumscene.dat) in DIR"},
      {"a character without a CP932 form", {{"0.txt", "*define\ngame\n*start\n笑顔😀です\n"}},
       "zumret: 0.txt line 4: \"😀\" (U+1F600) has no Shift-JIS form"},
      {"accents have none either", {{"0.txt", "end\n"}, {"3.txt", "x\r\ncafé\r\n"}},
       "zumret: 3.txt line 2: \"é\" (U+00E9) has no Shift-JIS form"},
      {"a byte order mark before bytes that are no UTF-8", {{"1.txt", "\xEF\xBB\xBFok\n\xFF\n"}},
       "zumret: 1.txt line 2: is not valid UTF-8 (byte 0xFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    GameDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    auto fatal = CatchFatal([&] { dir.Load(e); });
    ASSERT_TRUE(fatal);
    std::string message = c.message;
    // The directory name is random, so it is filled in after the load. By then Load has entered
    // the directory and fs::GameDir() gives the spelling the message uses.
    if (size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, fs::GameDir());
    EXPECT_EQ(fatal->title, "zumret");
    EXPECT_EQ(fatal->text, message);
  }
}

TEST(LoadScript, TextModeFoldsLineEndsAndStopsAtEof) {
  EngineState& e = NewEngine();
  GameDir dir;
  // CR LF becomes one line feed, a CR without a line feed stays, and 0x1A ends the file's text:
  // "l1\nl2\rx\n" is what remains.
  dir.Write("0.txt", "l1\r\nl2\rx\r\n\x1Ahidden\r\n");
  // The explicit length keeps the bytes behind the NUL, which would otherwise end the literal. A
  // NUL does not end a text file, so "b" must survive.
  dir.Write("1.txt", std::string("a\0b\r\n", 5));
  // A file of realistic size: lines of every length, some lone carriage returns.
  std::string big, folded;
  for (int i = 0; i < 4000; ++i) {
    // Lengths run from 0 to 36, and every fifth line ends in an extra CR. Its "\r\r\n" must fold
    // to "\r\n": the first CR is text, the second belongs to the line end. Together the lines make
    // about 80 KB, with line ends at many different offsets.
    const std::string line = std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)) + (i % 5 ? "" : "\r");
    big += line + "\r\n";
    folded += line + "\n";
  }
  dir.Write("2.txt", big);
  dir.Load(e);
  EXPECT_EQ(e.script.text,
            Numbered({{0, "l1\nl2\rx\n"}, {1, std::string("a\0b\n", 4)}, {2, folded}}));
}

TEST(LoadScript, FileEndsAndLinesAcrossGaps) {
  EngineState& e = NewEngine();
  GameDir dir;
  dir.Write("0.txt", "a\nb");
  dir.Write("1.txt", "c\n");
  dir.Write("5.txt", "x1\nx2\nx3");
  dir.Load(e);
  const std::string& t = e.script.text;
  ASSERT_EQ(t, Numbered({{0, "a\nb"}, {1, "c\n"}, {5, "x1\nx2\nx3"}}));
  for (int i = 0; i < kScriptFiles; ++i) {
    // fileEnd[i] is the index of the line feed added behind file i, not of the file's last own
    // byte. With "a\nb" and "c\n" in front, fileEnd[0] is 3 and fileEnd[1] is 6.
    ASSERT_EQ(t[static_cast<size_t>(e.script.fileEnd[i])], '\n') << i;
    if (i > 0) {
      // Strictly rising even across absent files, since each number owns at least its added line
      // feed.
      EXPECT_GT(e.script.fileEnd[i], e.script.fileEnd[i - 1]) << i;
    }
  }
  EXPECT_EQ(e.script.fileEnd[99], e.script.length - 1);

  struct Where {
    size_t pos;
    int file, line;
  };
  const Where where[] = {
      {0, 0, 1},
      {t.find('b') + 1, 0, 2},
      {t.find('c') + 1, 1, 1},
      {t.find("x1"), 4, 2},  // the first byte of a file still counts as the one before
      {t.find("x1") + 1, 5, 1},
      {t.find("x2") + 1, 5, 2},
      {t.find("x3") + 2, 5, 3},
  };
  for (const Where& w : where) {
    int file = -1, line = -1;
    LocatePosition(e, static_cast<int32_t>(w.pos), &file, &line);
    EXPECT_EQ(file, w.file) << "pos " << w.pos;
    EXPECT_EQ(line, w.line) << "pos " << w.pos;
  }
}

TEST(LoadScript, ScrambledFilesRoundTrip) {
  // The first line is a header, so this also checks that the header is read from the unscrambled
  // text, with its CR LF still in place.
  std::string plain = ";mode400,value7\r\n*start\r\n";
  for (int b = 0; b < 256; ++b) plain += static_cast<char>(b);  // NUL, CR and 0x1A stay too
  const std::pair<const char*, unsigned char> forms[] = {{"zumscene.zat", kScrambleKeyZat},
                                                         {"zumscene.dat", kScrambleKeyDat}};
  for (const auto& [name, key] : forms) {
    SCOPED_TRACE(name);
    EngineState& e = NewEngine();
    GameDir dir;
    dir.Write(name, Scramble(plain, key));
    dir.Load(e);
    // Unlike the text files, nothing is folded and 0x1A ends nothing; the one change is a single
    // line feed at the end.
    EXPECT_EQ(e.script.text, plain + "\n");
    EXPECT_EQ(e.script.length, static_cast<int32_t>(plain.size() + 1));
    EXPECT_EQ(e.script.fromTextFiles, 0);
    // There are no numbered files to tell apart here, so the table holds zeros up to entry 98 and
    // a value in entry 99 that is larger than any position in this text.
    for (int i = 0; i < kScriptFiles - 1; ++i) EXPECT_EQ(e.script.fileEnd[i], 0) << i;
    EXPECT_EQ(e.script.fileEnd[99], 16777215);
    EXPECT_EQ(e.screen.width, 400);
    EXPECT_EQ(e.vars.globalBorder, 7);
  }
}

TEST(LoadScript, UnreadableScrambledFileGivesAnEmptyScript) {
  EngineState& e = NewEngine();
  GameDir dir;
  // Differs from having no script at all, which is fatal: the name is found, reading it yields
  // nothing, and the load goes on.
  dir.MakeDir("zumscene.dat");  // exists, but cannot be read as a file
  dir.Load(e);
  EXPECT_EQ(e.script.text, "");
  // Zero, so not even the closing line feed is added. The label table must still build from such
  // an empty text.
  EXPECT_EQ(e.script.length, 0);
  EXPECT_EQ(e.script.fromTextFiles, 0);
  BuildLabelTable(e);
  EXPECT_EQ(e.labels.count(), 0);
}

TEST(LoadScript, HeaderLine) {
  struct Case {
    std::string firstLine;
    int width, height, border;
  };
  // The semicolon must be the first byte and the keywords are lower case. A word that is not
  // understood ends the reading, so ";mode800 ,value10" sets the size but keeps border 200, and
  // ";mode640,value5" leaves both at the defaults. "value" without digits means 0, whereas no
  // "value" means 200. Results are limited to 0..4096, also for digit runs too long for an
  // integer.
  const Case cases[] = {
      {";mode320,value100", 320, 240, 100},
      {";value100;mode320", 640, 480, 100},
      {";mode800 ,value10", 800, 600, 200},
      {";mode800,value500", 800, 600, 500},
      {";mode400", 400, 300, 200},
      {";mode800,value-1", 800, 600, 0},
      {";value+7", 640, 480, 7},
      {";value-5", 640, 480, 0},
      {";value12abc", 640, 480, 12},
      {";value", 640, 480, 0},
      {";value 5", 640, 480, 0},
      {";value4096", 640, 480, 4096},
      {";value4097", 640, 480, 4096},
      {";value99999999999999999999999", 640, 480, 4096},
      {";value-99999999999999999999999", 640, 480, 0},
      {";MODE800,value5", 640, 480, 200},
      {";mode640,value5", 640, 480, 200},
      {" ;mode800;value5", 640, 480, 200},
      {"*start", 640, 480, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    EngineState& e = NewEngine();
    // No row expects 1, so the rows that end with 200 prove that loading resets the border even
    // when the header does not mention it.
    e.vars.globalBorder = 1;  // not what a header leaves
    GameDir dir;
    dir.Write("0.txt", c.firstLine + "\r\n*start\r\n");
    dir.Load(e);
    EXPECT_EQ(e.screen.width, c.width);
    EXPECT_EQ(e.screen.height, c.height);
    // The host must learn the size as well as the engine state, also in the rows that keep the
    // default.
    EXPECT_EQ(test::Host().screenW, c.width);
    EXPECT_EQ(test::Host().screenH, c.height);
    EXPECT_EQ(e.vars.globalBorder, c.border);
  }
}

TEST(LoadScript, ScreenSizeStaysWithoutModeKeyword) {
  EngineState& e = NewEngine();
  // A size other than 640 by 480 shows that a header without "mode" leaves the current size alone
  // instead of setting the default.
  e.screen.width = 800;
  e.screen.height = 600;
  GameDir dir;
  dir.Write("0.txt", ";value9\n");
  dir.Load(e);
  EXPECT_EQ(e.screen.width, 800);
  EXPECT_EQ(e.screen.height, 600);
  EXPECT_EQ(e.vars.globalBorder, 9);
}

// ---------------------------------------------------------------------------
// Label table

// The label walk one byte at a time, as a reference for the line-skipping
// one. Stops with `duplicate` set at the first repeated name.
struct WalkResult {
  // Names are folded to lower case, and each number is the offset where execution continues behind
  // the label. After a duplicate the list holds the labels before it and end stays 0, so neither
  // should be compared then.
  std::vector<std::pair<std::string, int32_t>> labels;
  bool duplicate = false;
  int32_t end = 0;
};
// Skips blanks and line feeds, then decides by the next byte: a star starts a label, anything else
// discards the rest of the line. After a label the loop decides again without waiting for a new
// line, which is why "*a*b" gives two labels but "*a x *b" gives one.
WalkResult ReferenceWalk(const std::string& s) {
  WalkResult r;
  // The string's closing NUL ends the walk without a length check, and a NUL inside the text ends
  // it in the same way.
  const char* t = s.c_str();
  size_t p = 0;
  auto isName = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
  };
  for (;;) {
    char c = t[p];
    if (c == ' ' || c == '\t' || c == '\n') { ++p; continue; }
    if (c == '\0') break;
    if (c != '*') {
      while (t[p] != '\n' && t[p] != '\0') ++p;
      continue;
    }
    ++p;
    // Stays empty when the byte behind the star cannot start a name. "*9x" is thus a label with an
    // empty name at offset 1, and a second one like it counts as a duplicate.
    std::string name;
    if (isName(t[p], true))
      while (isName(t[p], false)) name += static_cast<char>(std::tolower(t[p++]));
    while (t[p] == ' ' || t[p] == '\t') ++p;
    for (const auto& l : r.labels)
      if (l.first == name) { r.duplicate = true; return r; }
    // At most one line feed is swallowed, so "*start\nfoo" puts the label at 7, on "foo". A CR is
    // not a blank: "*lab\r\n" leaves the position at 4, on the CR.
    if (t[p] == '\n') ++p;
    r.labels.emplace_back(name, static_cast<int32_t>(p));
  }
  r.end = static_cast<int32_t>(p);
  return r;
}

std::vector<std::pair<std::string, int32_t>> Labels(const EngineState& e) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const LabelEntry& l : e.labels.entries) out.emplace_back(l.name, l.position);
  return out;
}

TEST(LabelTable, NamesAndPositions) {
  struct Case {
    const char* what;
    std::string script;
    // Each label's position as the offset of a marker text, "" for the end.
    std::vector<std::pair<std::string, std::string>> labels;
  };
  const Case cases[] = {
      {"label alone on its line", "*start\nfoo\n", {{"start", "foo"}}},
      {"command after the label", "*a goto *b\n*b\n", {{"a", "goto"}, {"b", ""}}},
      {"blanks around the label", " \t*x \t\nnext", {{"x", "next"}}},
      {"trailing blanks, then a command", "*x  \tcmd", {{"x", "cmd"}}},
      {"a star later in a line is no label", "text *no\n*yes\n", {{"yes", ""}}},
      {"folded letters, digits, underscore", "*Mixed_Case9\n.", {{"mixed_case9", "."}}},
      {"a carriage return is no blank", "*lab\r\nx", {{"lab", "\r"}}},
      {"blank lines before", "\n\n  \n*a\nz", {{"a", "z"}}},
      {"a label right behind a label", "*a *b\nz", {{"a", "*b"}, {"b", "z"}}},
      {"a label directly behind a label", "*a*b\nz", {{"a", "*b"}, {"b", "z"}}},
      {"no label behind a command behind a label", "*a x *b\n*c", {{"a", "x"}, {"c", ""}}},
      {"a digit cannot start a name", "*9x\nz", {{"", "9x"}}},
      {"the name ends at other bytes", "*ab-c\nz", {{"ab", "-c"}}},
      {"label at the very end", "z\n*end", {{"end", ""}}},
      {"Shift-JIS text before a star", Sjis("あ＊") + "*x\n*y\n", {{"y", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    SetScript(e, c.script);
    BuildLabelTable(e);
    std::vector<std::pair<std::string, int32_t>> expected;
    for (const auto& [name, marker] : c.labels) {
      // The first occurrence counts, so a marker must not appear earlier in the script. In "*a
      // goto *b\n*b\n" the marker "goto" gives 3, the first label's position.
      size_t at = marker.empty() ? c.script.size() : c.script.find(marker);
      ASSERT_NE(at, std::string::npos) << marker;
      expected.emplace_back(name, static_cast<int32_t>(at));
    }
    EXPECT_EQ(Labels(e), expected);
    // Building the table moves the script position to the end of the text, so callers have to set
    // it again before running anything.
    EXPECT_EQ(e.script.pos, static_cast<int32_t>(c.script.size()));
    // The index returned is the label's place in script order. An empty name is found like any
    // other if the script has such a label.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(FindLabel(e, expected[i].first), int32_t(i));
  }
}

// The NUL stands in three different places: at the start of a line, inside a line being skipped,
// and directly behind a name. The lengths are explicit because the literals contain it.
TEST(LabelTable, FirstNulEndsTheTable) {
  const std::string scripts[] = {
      std::string("*a\n\0*b\n", 7),
      std::string("x\0\n*b\n", 6),
      std::string("*a\0\n*b\n", 7),
  };
  for (const std::string& s : scripts) {
    EngineState& e = NewEngine();
    SetScript(e, s);
    BuildLabelTable(e);
    const WalkResult ref = ReferenceWalk(s);
    EXPECT_EQ(Labels(e), ref.labels);
    EXPECT_EQ(e.script.pos, static_cast<int32_t>(s.find('\0')));
    EXPECT_EQ(FindLabel(e, "b"), -1);
  }
}

// Random scripts of label-like and other pieces: the line-skipping walk must
// find what the byte-by-byte walk finds, and fail where it fails.
TEST(LabelTable, MatchesTheByteWalk) {
  // The line feed is listed twice to make line starts more frequent. "*dup" and "*Dup " are the
  // same name once folded, so they provoke duplicates.
  const std::string pieces[] = {"*", " ", "\t", "\n", "\n", "\r\n", "x", "goto *a", "*9", "-",
                                "  *", std::string(1, '\0'), "\x82\xa0", "*dup", "*Dup ", "**"};
  // A fixed seed, and plain remainders instead of a distribution, give the same scripts on each
  // platform and run.
  std::mt19937 rng(12345);
  // One engine serves all rounds, so a table left half built by a fatal round must not disturb the
  // next.
  EngineState& e = NewEngine();
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    int names = 0;
    const int length = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      // Four of the possible values lie past the array, so about one piece in five is a label of
      // its own with a fresh number. Without these, most longer scripts would stop at a duplicate.
      const size_t k = rng() % (std::size(pieces) + 4);
      if (k < std::size(pieces)) {
        s += pieces[k];
      } else {
        s += "*L" + std::to_string(names++) + (rng() % 2 ? "_x" : "");
      }
    }
    SetScript(e, s);
    const WalkResult ref = ReferenceWalk(s);
    auto fatal = CatchFatal([&] { BuildLabelTable(e); });
    ASSERT_EQ(fatal.has_value(), ref.duplicate) << testing::PrintToString(s);
    if (fatal) {
      EXPECT_EQ(fatal->title, "エラー");
      continue;
    }
    ASSERT_EQ(Labels(e), ref.labels) << testing::PrintToString(s);
    ASSERT_EQ(e.script.pos, ref.end) << testing::PrintToString(s);
  }
}

TEST(LabelTable, RebuildStartsEmpty) {
  EngineState& e = NewEngine();
  SetScript(e, "*a\n*b\n");
  BuildLabelTable(e);
  // If the old entries were kept, this second build would report *a as a duplicate.
  BuildLabelTable(e);
  EXPECT_EQ(e.labels.count(), 2);
}

std::string ManyLabels(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "*l" + std::to_string(i) + "\n";
  return s;
}

TEST(LabelTable, Errors) {
  struct Case {
    const char* what;
    std::string script;
    const char* title;
    std::string message;
  };
  // 10000 labels fit and the next one is refused, but the duplicate check comes first: *l5 behind
  // 10000 labels would be number 10001 and is still reported as a duplicate. Duplicate messages
  // show the folded name, and the message for a name that is too long shows its first 254
  // characters.
  const Case cases[] = {
      {"duplicate in another letter case", "*Start\nx\n*start\n", "エラー", "ラベル*startの多重定義です。"},
      {"two empty names", "*\n*9\n", "エラー", "ラベル*の多重定義です。"},
      {"label 10001", ManyLabels(10001), "エラー", "ラベルが5000を超えました。"},
      {"a duplicate is found before the limit", ManyLabels(10000) + "*l5\n", "エラー",
       "ラベル*l5の多重定義です。"},
      {"255-character name", "*" + std::string(255, 'n') + "\n", "命令エラー",
       "長すぎるトークンです:" + std::string(254, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    SetScript(e, c.script);
    auto fatal = CatchFatal([&] { BuildLabelTable(e); });
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->title, c.title);
    EXPECT_EQ(fatal->message, c.message);
  }
}

TEST(LabelTable, LimitsThatStillWork) {
  EngineState& e = NewEngine();
  SetScript(e, ManyLabels(10000));
  BuildLabelTable(e);
  EXPECT_EQ(e.labels.count(), 10000);
  // The upper-case L checks folding in the lookup, and index 9999 is the last entry of a full
  // table.
  EXPECT_EQ(FindLabel(e, "L9999"), 9999);

  const std::string longName(254, 'n');
  SetScript(e, "*" + longName + "\nx");
  BuildLabelTable(e);
  ASSERT_EQ(e.labels.count(), 1);
  EXPECT_EQ(e.labels.entries[0].name, longName);
  // One star, 254 letters and one line feed come before the "x", which makes 256.
  EXPECT_EQ(e.labels.entries[0].position, 256);
}

// ---------------------------------------------------------------------------
// Label operands and jumps

TEST(ReadLabel, OperandForms) {
  struct Case {
    std::string script;
    std::string name;
    std::string rest;  // what pos points at afterwards
  };
  // A name written directly is folded to lower case, while one from a string literal or string
  // variable keeps its letters and just loses the star. Blanks behind the operand are consumed, a
  // line feed is not.
  const Case cases[] = {
      {" \t*Abc_1 \t,x", "abc_1", ",x"},
      {"*a\nb", "a", "\nb"},
      {"*a1b2:c", "a1b2", ":c"},
      {"\"*Foo\" ,x", "Foo", ",x"},
      {"$3 ,x", "Bar", ",x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EngineState& e = NewEngine();
    e.vars.str[3] = "*Bar";
    SetScript(e, c.script);
    // Starts with old contents, so a ReadLabel that appended instead of replacing would be
    // noticed.
    std::string name = "old";
    ReadLabel(e, name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(e.script.text.substr(static_cast<size_t>(e.script.pos)), c.rest);
  }
}

TEST(ReadLabel, MalformedOperands) {
  // Two kinds of failure: a string operand that does not begin with a star, and an operand that is
  // neither a label nor a string. $4 belongs to the first kind because the variable is empty, and
  // "\n*a" to the second because the search for an operand does not cross a line feed.
  const std::pair<std::string, const char*> cases[] = {
      {"\"label\"", "実行時エラー"},
      {"\"\"", "実行時エラー"},
      {"$4", "実行時エラー"},
      {"label", "構文エラー"},
      {"", "構文エラー"},
      {"%1", "構文エラー"},
      {"\n*a", "構文エラー"},
  };
  for (const auto& [script, title] : cases) {
    SCOPED_TRACE(script);
    EngineState& e = NewEngine();
    SetScript(e, script);
    std::string name;
    auto fatal = CatchFatal([&] { ReadLabel(e, name); });
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->title, title);
    // The title decides which of the two messages belongs to the row, so the table does not repeat
    // them.
    EXPECT_EQ(fatal->message, std::string(title) == "構文エラー"
                                  ? "ラベル名が来るべきところにラベル名が来ませんでした。"
                                  : "ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
                                    "文字列の先頭が*ではありません。");
  }
}

TEST(JumpToLabel, FindsAnyLetterCase) {
  EngineState& e = NewEngine();
  const std::string script = "*start\nfoo\n*Other_1 bar\n";
  SetScript(e, script, true);
  JumpToLabel(e, "START");
  // Jumps land behind the label: on "foo" at 7 after the line feed, and on "bar" at 20 after the
  // blank.
  EXPECT_EQ(e.script.pos, static_cast<int32_t>(script.find("foo")));
  JumpToLabel(e, "other_1");
  EXPECT_EQ(e.script.pos, static_cast<int32_t>(script.find("bar")));
  EXPECT_EQ(FindLabel(e, "OTHER_1"), 1);
  EXPECT_EQ(FindLabel(e, "nope"), -1);
  EXPECT_EQ(FindLabel(e, ""), -1);
  // The star is not part of a name; callers strip it before the lookup, as ReadLabel does.
  EXPECT_EQ(FindLabel(e, "*start"), -1);
}

TEST(JumpToLabel, MissingLabelKeepsTheNameAsGiven) {
  EngineState& e = NewEngine();
  SetScript(e, "*start\n", true);
  // The message shows the name unfolded, "NoWhere" and not "nowhere". The second name goes in as
  // Shift-JIS, but the caught message is compared with UTF-8 text.
  const std::pair<std::string, std::string> cases[] = {
      {"NoWhere", "ラベル*NoWhereは存在しません"},
      {Sjis("開始"), "ラベル*開始は存在しません"},
  };
  for (const auto& [name, message] : cases) {
    auto fatal = CatchFatal([&] { JumpToLabel(e, name); });
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->title, "ラベルエラー");
    EXPECT_EQ(fatal->message, message);
  }
}

TEST(JumpToLabel, RecordsTheLabelLog) {
  EngineState& e = NewEngine();
  SetScript(e, "*start\n*next\n", true);
  e.logs.labelLogOn = 1;
  JumpToLabel(e, "Next");
  // The log stores names in upper case, unlike the label table, which holds them in lower case.
  // *start is in the table but was not jumped to, so it must be absent.
  EXPECT_TRUE(e.logs.labelLog.count("NEXT"));
  EXPECT_FALSE(e.logs.labelLog.count("START"));
}

// ---------------------------------------------------------------------------
// Positions

// The position walk one byte at a time, for every position 0..size at once;
// the file number stops at the last table entry.
std::vector<std::pair<int, int>> ReferenceLocateAll(const ScriptImage& s) {
  std::vector<std::pair<int, int>> at;
  // f is the file number, n the line feeds counted so far, and b the value of n when the current
  // file began, so n - b + 1 is the line within that file.
  int f = 0, n = 0, b = 0;
  for (size_t j = 0;; ++j) {
    at.emplace_back(f, n - b + 1);  // the result for pos = j
    if (j == s.text.size()) break;
    // At most one step per byte. With numbered files that is enough, since each has at least its
    // line feed; with a table of zeros the number climbs by one per byte, from byte 1 to byte 99.
    // Entry 99 is not consulted, so the number cannot pass it.
    if (f < kScriptFiles - 1 && static_cast<int64_t>(j) > s.fileEnd[f]) {
      ++f;
      b = n;
    }
    if (s.text[j] == '\n') ++n;
  }
  return at;
}

// Every position of small scripts, a sample of larger ones, and always the
// bytes around each file end, where the file number moves.
void ExpectLocateMatches(const EngineState& e) {
  const int32_t size = static_cast<int32_t>(e.script.text.size());
  const auto reference = ReferenceLocateAll(e.script);
  // Texts below 2000 bytes are checked at every position, while one of 5000 bytes is checked at
  // every fifth.
  const int32_t step = std::max(1, size / 1000);
  // Positions outside the text must answer like the nearest end, which the clamp in the comparison
  // below expresses. The same clamp covers table entries that lie beyond the text.
  std::vector<int32_t> positions = {-2, -1, size, size + 1, size + 2};
  for (int32_t pos = 0; pos < size; pos += step) positions.push_back(pos);
  for (int32_t end : e.script.fileEnd)
    for (int32_t d = -1; d <= 2; ++d) positions.push_back(end + d);
  for (int32_t pos : positions) {
    int file = -1, line = -1;
    LocatePosition(e, pos, &file, &line);
    ASSERT_EQ(std::make_pair(file, line), reference[static_cast<size_t>(std::clamp(pos, 0, size))])
        << "pos " << pos;
  }
}

TEST(LocatePosition, MatchesTheByteWalk) {
  std::mt19937 rng(99);
  auto randomText = [&](size_t length) {
    std::string t;
    for (size_t i = 0; i < length; ++i) t += "ab\n\r*"[rng() % 5];
    return t;
  };
  EngineState& e = NewEngine();
  // Numbered-file layouts: some files empty, some long, lines of any length.
  for (int round = 0; round < 20; ++round) {
    std::map<int, std::string> files;
    for (int i = 0; i < kScriptFiles; ++i)
      if (rng() % 3 == 0) files[i] = randomText(rng() % (round < 10 ? 20 : 2000));
    SetScript(e, Numbered(files));
    int32_t end = 0;
    for (int i = 0; i < kScriptFiles; ++i) {
      end += static_cast<int32_t>(files.count(i) ? files[i].size() : 0);
      // LoadScript is not involved here, so the table is filled by hand to match Numbered(). Entry
      // i gets the index of the added line feed, and the increment moves past it: for "a\nb" as
      // file 0 the entry is 3 and file 1 starts at 4.
      e.script.fileEnd[i] = end++;
    }
    ExpectLocateMatches(e);
  }
  // Scrambled layout: zeros, then 16777215 in the last entry.
  for (size_t length : {0, 1, 2, 50, 99, 100, 101, 5000}) {
    // With zeros in the table, byte 99 is the one that brings the file number to 99, so position
    // 100 is the first to report it. Lengths 99, 100 and 101 end on either side of that step.
    SetScript(e, randomText(length));
    for (int32_t& f : e.script.fileEnd) f = 0;
    e.script.fileEnd[99] = 16777215;
    ExpectLocateMatches(e);
  }
  // Arbitrary tables, including falling and negative entries.
  for (int round = 0; round < 20; ++round) {
    SetScript(e, randomText(600));
    // Entries run from -50 to 649, so some lie before the text and some behind its 600 bytes.
    for (int32_t& f : e.script.fileEnd) f = static_cast<int32_t>(rng() % 700) - 50;
    ExpectLocateMatches(e);
  }
}

TEST(LocatePosition, FileNumberStopsAtTheLastEntry) {
  // A scrambled script longer than 16777216 bytes would move past the table.
  EngineState& e = NewEngine();
  // The 300 extra bytes lie beyond the last entry's 16777215, where a walk without a limit would
  // go on to a file number 100.
  std::string text(16777216 + 300, 'x');
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = '\n';
  SetScript(e, text);
  for (int32_t& f : e.script.fileEnd) f = 0;
  e.script.fileEnd[99] = 16777215;
  int file = -1, line = -1;
  LocatePosition(e, static_cast<int32_t>(text.size()), &file, &line);
  EXPECT_EQ(file, 99);
  // Line feeds at 0, 1000, 2000 and so on make 16778 in 16777516 bytes. The one at 0 is counted
  // before file 99 begins and drops out, and lines count from 1, so the result is 16778 again.
  EXPECT_EQ(line, static_cast<int>((text.size() + 999) / 1000));  // the LF at 0 lies before byte 99
}

}  // namespace
}  // namespace zumret
