// Packing and unpacking archives: the choice of payload per file, byte-exact
// round trips, and the zumret-arc program on a directory tree with Japanese
// names, read back by the engine's lookup.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/bmp.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "platform/bmp.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/png.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

// Builds a BMP file in memory. The generator has a fixed seed, so two calls with the same
// arguments give identical bytes, and a test can build its expected data again instead of keeping
// it.
std::string Bmp(int w, int h, bool noisy) {
  FrameBuffer fb;
  fb.Resize(w, h);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = fb.At(x, y);
      // The flat variant has two values across and a slow ramp down. With heights up to 48 the
      // ramp ends at 94, so y * 2 never wraps in a byte.
      p[0] = noisy ? uint8_t(rng()) : uint8_t(x < w / 2 ? 200 : 40);
      p[1] = noisy ? uint8_t(rng()) : uint8_t(y * 2);
      p[2] = noisy ? uint8_t(rng()) : uint8_t(90);
    }
  return EncodeBmp24(fb);
}

// The two vectors run in parallel: files[i] is the decoded content of entries[i], in table order.
struct Unpacked {
  std::vector<ArchiveTableEntry> entries;
  std::vector<std::string> files;
};

// Takes two passes because an entry can be unpacked only with the header, which is complete once
// the table has been read. Failures are recorded as expectations, so the caller still gets a
// result to compare.
Unpacked UnpackAll(const std::string& archive, uint32_t prefix) {
  Unpacked u;
  ArchiveHeader header;
  // The table reader gets a view that begins after the prefix, while UnpackEntry below gets the
  // whole archive and the prefix length. Passing the shortened view to both would count the prefix
  // twice.
  EXPECT_TRUE(ReadArchiveTable(std::string_view(archive).substr(prefix), &header, [&](const ArchiveTableEntry& e) {
    u.entries.push_back(e);
    return true;
  }));
  for (const ArchiveTableEntry& e : u.entries) {
    std::string bytes;
    EXPECT_TRUE(UnpackEntry(archive, prefix, header, e, bytes)) << e.name;
    // Pushed even when unpacking failed, so that files keeps the same indexes as entries.
    u.files.push_back(bytes);
  }
  return u;
}

// A flat picture compresses well, so the smallest encoding would not be raw.
std::string FlatJpeg() {
  codec::Picture pic;
  pic.width = 64;
  pic.height = 64;
  pic.pixels.assign(pic.RowBytes() * 64, 0x60);
  std::string out;
  EXPECT_TRUE(codec::EncodeJpeg(pic, 100, out));
  return out;
}
std::string FlatPng() {
  codec::Picture pic;
  pic.width = 40;
  pic.height = 30;
  pic.pixels.assign(pic.RowBytes() * 30, 0x20);
  std::string out;
  EXPECT_TRUE(codec::EncodePng(pic, out));
  return out;
}

// Each payload is one the engine reads the file from, and extraction gives
// the file back byte for byte.
TEST(ArchivePack, PayloadsFollowTheLoaderAndRoundTrip) {
  std::mt19937 rng(9);
  std::string noise(4000, '\0');
  // Each draw is 32 bits wide and the cast keeps the low eight. Such bytes leave LZSS nothing to
  // shorten, which is why noise.bin is expected as kStored.
  for (char& c : noise) c = static_cast<char>(rng());
  std::string script;
  // The lines differ only in the counter and in a picture number that cycles from 0 to 6, so the
  // text is long and repetitive enough for LZSS to win.
  for (int i = 0; i < 300; ++i) script += "lsp " + std::to_string(i) + ",\":a;bmp\\chara" + std::to_string(i % 7) + ".bmp\",0,0\n";
  const std::string jpeg = FlatJpeg(), png = FlatPng(), flat = Bmp(64, 48, false);
  ASSERT_LT(LzssEncode(jpeg).size(), jpeg.size());  // the old choice would compress it
  // A BMP whose rows a re-encoding does not reproduce (extra trailing byte)
  // cannot become SPB, but is still compressed.
  const std::string oddBmp = Bmp(40, 30, false) + "!";
  // Pairs an input with the payload kind the packer must choose. The order matters: files is
  // filled from this array, and the checks below use one index for cases, files and the unpacked
  // entries.
  struct Case {
    PackInput file;
    uint8_t kind;
  } cases[] = {
      {{"noise.bin", noise}, kStored},
      {{"0.txt", script}, kLzss},
      {{"bg\\flat.bmp", flat}, kSpbImage},
      // Noise: every compressed form is larger than the file, yet the
      // loader takes no stored BMP.
      {{"bg\\noisy.BMP", Bmp(16, 16, true)}, kSpbImage},
      {{"bg\\odd.bmp", oddBmp}, kLzss},
      {{"bg\\noisy-odd.bmp", Bmp(16, 16, true) + "!"}, kLzss},
      {{"nodotbmp", flat}, kSpbImage},  // the loader goes by the last three letters
      {{"photo.jpg", jpeg}, kStored},
      {{"PHOTO2.JPG", jpeg}, kStored},
      {{"photo.jpeg", jpeg}, kStored},
      {{"art.png", png}, kStored},
      {{"bgm\\theme.ogg", std::string(3000, 'O')}, kStored},
      {{"pic.xyz", std::string(3000, 'x')}, kStored},  // a plug-in extension given to the packer
      {{"data.abc", std::string(3000, 'x')}, kLzss},
      {{"empty", ""}, kStored},
      {{Sjis("音声\\ソ.wav"), "RIFF"}, kStored},
      {{"se\\flat.wav", "RIFF" + std::string(3000, '\x80')}, kLzss},
  };
  std::vector<PackInput> files;
  for (const Case& c : cases) files.push_back(c.file);
  for (uint32_t prefix : {0u, 1u, 3u}) {
    SCOPED_TRACE(prefix);
    std::string archive, error;
    // The last argument names an extra extension to keep uncompressed. pic.xyz and data.abc hold
    // the same 3000 bytes, so only this list explains why one is stored and the other becomes
    // LZSS.
    ASSERT_TRUE(PackArchive(files, prefix, archive, &error, {"xyz"})) << error;
    Unpacked u = UnpackAll(archive, prefix);
    ASSERT_EQ(u.entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].name);
      EXPECT_EQ(u.entries[i].name, files[i].name);
      EXPECT_EQ(u.entries[i].kind, cases[i].kind);
      // Files under the kCompressed rule are left out of the size bound, since a noisy BMP must be
      // encoded even when that makes it larger. The rule is asked with the same extension list as
      // the packer, or pic.xyz would be judged differently.
      if (PackRuleFor(files[i].name, {"xyz"}) != PackRule::kCompressed) {
        EXPECT_LE(u.entries[i].storedSize, files[i].data.size());
      }
      EXPECT_EQ(u.entries[i].decodedSize, files[i].data.size());
      EXPECT_EQ(u.files[i], files[i].data);
    }
  }
}

// Tests the name length from both sides: 256 bytes are refused with a message that gives the
// limit, and 255 are accepted. An empty name is refused too.
TEST(ArchivePack, RefusesWhatTheFormatCannotHold) {
  std::string archive, error;
  EXPECT_FALSE(PackArchive({{std::string(256, 'n'), "x"}}, 0, archive, &error));
  EXPECT_NE(error.find("255"), std::string::npos);
  EXPECT_FALSE(PackArchive({{"", "x"}}, 0, archive, &error));
  // 65536 is one more than a 16-bit count can express.
  std::vector<PackInput> many(65536, PackInput{"f", ""});
  EXPECT_FALSE(PackArchive(many, 0, archive, &error));
  EXPECT_TRUE(PackArchive({{std::string(255, 'n'), "x"}}, 0, archive, &error));
}

TEST(ArchivePack, UnpackRefusesEntriesOutsideTheFile) {
  std::string archive, error;
  ASSERT_TRUE(PackArchive({{"a", std::string(100, 'a')}}, 0, archive, &error));
  ArchiveHeader header;
  ArchiveTableEntry entry;
  // Returning false after the first entry is enough here, as the archive holds just one. The read
  // must still report success when the callback stops it.
  ASSERT_TRUE(ReadArchiveTable(archive, &header, [&](const ArchiveTableEntry& e) {
    entry = e;
    return false;
  }));
  std::string out;
  int round = 0;
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has its own type and the braced list could not be deduced for the loop.
  for (auto mutate : {+[](ArchiveTableEntry& e) { e.offset = 0x7FFFFFF0; },
                      +[](ArchiveTableEntry& e) { e.storedSize = 0xFFFFFFFF; },
                      +[](ArchiveTableEntry& e) { e.kind = kSpbImage; },
                      +[](ArchiveTableEntry& e) { e.kind = 7; }}) {
    SCOPED_TRACE(round++);
    // Every round damages a fresh copy, so each refusal comes from a single changed field.
    ArchiveTableEntry bad = entry;
    mutate(bad);
    EXPECT_FALSE(UnpackEntry(archive, 0, header, bad, out));
  }
}

// ---------------------------------------------------------------------------
// The program

std::string ToolPath() {
#ifdef ZUMRET_ARC_TOOL
  return ZUMRET_ARC_TOOL;
#else
  // The tool is built beside the tests' folder.
  std::error_code ec;
  // The error_code overload returns an empty path instead of throwing where the link cannot be
  // read.
  stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
  // The first parent_path drops the program name and the second its folder, so
  // /build/tests/unit_tests leads to /build/zumret-arc.
  stdfs::path tool = self.parent_path().parent_path() / "zumret-arc";
  // An empty string means there is no tool, and SetUp skips the test on it.
  return stdfs::exists(tool) ? tool.string() : std::string();
#endif
}

// Runs the tool; `output` gets standard output and error together, unless
// `errors` is given for standard error.
int RunTool(const std::string& args, std::string* output = nullptr, std::string* errors = nullptr) {
  // The process id keeps test programs that run at the same time from writing to each other's
  // error file.
  const std::string errFile = (stdfs::temp_directory_path() / ("zumret-arc-err-" + std::to_string(::getpid()))).string();
  // The tool's path is quoted here, but args goes to the shell as it stands, so callers put quotes
  // round their own paths. popen reads standard output only, hence the redirection in both forms.
  std::string command = "'" + ToolPath() + "' " + args + (errors ? " 2>'" + errFile + "'" : " 2>&1");
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // pclose waits for the tool to end, so the error file is complete when it is read below.
  int status = ::pclose(p);
  if (output) *output = text;
  if (errors) {
    std::ifstream in(errFile, std::ios::binary);
    *errors = std::string(std::istreambuf_iterator<char>(in), {});
    in.close();
    std::remove(errFile.c_str());
  }
  // A tool killed by a signal gives -1, which matches none of the exit codes 0, 1 and 2 that the
  // tests expect. A crash therefore cannot pass for an orderly refusal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ArchiveToolTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();
  // dir_ stays empty until SetUp has succeeded, and TearDown uses that to tell whether there is
  // anything to undo.
  stdfs::path saved_, dir_;

  void SetUp() override {
    // The skip returns from SetUp at once. TearDown still runs afterwards and finds dir_ empty.
    if (ToolPath().empty()) GTEST_SKIP() << "zumret-arc is not built";
    saved_ = stdfs::current_path();
    std::string templ = (stdfs::temp_directory_path() / "zumret-arc-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // and templ holds the real path only after this call.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = stdfs::canonical(templ);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // Goes back to the old working directory before the tree is deleted, so the process is not
    // left standing in a removed folder.
    stdfs::current_path(saved_);
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
    fs::InvalidateCache();
  }
  // Replaces a file that already exists, which lets loops reuse one path. The temporary stream
  // closes at the end of its statement, so the data is written before a tool run that follows.
  void Put(const stdfs::path& p, const std::string& data) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  // A missing file reads as an empty string, so comparing with non-empty content also proves that
  // the file exists.
  static std::string Get(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ArchiveToolTest, PackListExtractAndLookUp) {
  const std::string text(2000, 'x');
  const std::string bmp = Bmp(32, 20, false);
  Put(dir_ / "src/背景/タイトル.bmp", bmp);
  Put(dir_ / "src/script.txt", text);
  Put(dir_ / "src/se/ok.wav", "RIFF0000WAVE");
  Put(dir_ / "src" / fs::kLockFileName, "4242");  // a game running from the folder
  std::string out;
  // The tool does not create the folder for its output: the same command fails with 1 here and
  // succeeds once game/ has been made.
  ASSERT_EQ(RunTool("pack --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "src").string() + "'", &out),
            1) << "the output directory does not exist yet";
  stdfs::create_directories(dir_ / "game");
  ASSERT_EQ(RunTool("pack --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "src").string() + "'", &out), 0)
      << out;

  ASSERT_EQ(RunTool("list --zr2 '" + (dir_ / "game/arc.zra").string() + "'", &out), 0) << out;
  // The listing shows names in UTF-8 with the archive's backslashes, although the file was packed
  // from a path with slashes.
  EXPECT_NE(out.find("背景\\タイトル.bmp"), std::string::npos) << out;
  EXPECT_NE(out.find("spb"), std::string::npos) << out;
  EXPECT_NE(out.find("lzss"), std::string::npos) << out;
  EXPECT_EQ(out.find("lock"), std::string::npos) << out;

  ASSERT_EQ(RunTool("extract --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "out").string() + "'", &out), 0)
      << out;
  EXPECT_EQ(Get(dir_ / "out/背景/タイトル.bmp"), bmp);
  EXPECT_EQ(Get(dir_ / "out/script.txt"), text);
  EXPECT_EQ(Get(dir_ / "out/se/ok.wav"), "RIFF0000WAVE");

  // The engine reads the same archive.
  std::string error;
  ASSERT_TRUE(fs::EnterGameDir((dir_ / "game").string(), &error)) << error;
  SetScript(e, "");
  // The command must match the option the archive was packed with, here --zr2, and it runs before
  // the index is built.
  FindCommand("zr2")(e);
  BuildArchiveIndex(e);
  ArchiveEntry entry;
  ASSERT_GE(ArchiveLookup(e, "SCRIPT.TXT", &entry), 0);
  std::string bytes;
  ASSERT_TRUE(ArchiveReadBytes(e, entry, bytes));
  EXPECT_EQ(bytes, text);
  // The lookup takes a Shift-JIS name and ignores both the kind of slash and the letter case: this
  // finds the entry listed as 背景\タイトル.bmp.
  ASSERT_GE(ArchiveLookup(e, Sjis("背景/タイトル.BMP"), &entry), 0);
  EXPECT_EQ(entry.kind, kSpbImage);
}

// What the tool packs, the interpreter loads: every kind of picture through
// the image loader with the archive in use, other files by extraction.
TEST_F(ArchiveToolTest, PackedPicturesLoadInTheEngine) {
  const std::string noisy = Bmp(16, 16, true), flat = Bmp(64, 48, false);
  const std::string wav = "RIFF" + std::string(3000, '\x80');
  Put(dir_ / "src/bg/noisy.bmp", noisy);
  Put(dir_ / "src/bg/flat.bmp", flat);
  Put(dir_ / "src/photo.jpg", FlatJpeg());
  Put(dir_ / "src/art.png", FlatPng());
  Put(dir_ / "src/se/ok.wav", wav);
  stdfs::create_directories(dir_ / "game");
  std::string out;
  ASSERT_EQ(RunTool("pack '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "src").string() + "'", &out), 0)
      << out;

  std::string error;
  ASSERT_TRUE(fs::EnterGameDir((dir_ / "game").string(), &error)) << error;
  SetScript(e, "");
  // The archive was packed without a prefix option, so zra is the matching command, not zr2.
  FindCommand("zra")(e);
  BuildArchiveIndex(e);
  struct Case {
    const char* name;
    std::string bmp;      // the picture as a BMP file, or ""
    uint32_t colour = 0;  // else every pixel, within the JPEG error
  } cases[] = {
      {"bg/noisy.bmp", noisy}, {"bg/flat.bmp", flat}, {"photo.jpg", "", 0x606060}, {"art.png", "", 0x202020}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    // A fatal error from the loader is caught and reported as a failure of this picture, and the
    // loop goes on with the next.
    auto fatal = test::CatchFatal([&] { LoadImage(e, s, std::string(":c;") + c.name); });
    if (fatal) {
      ADD_FAILURE() << fatal->title << ": " << fatal->message;
      continue;
    }
    ASSERT_TRUE(s.exists);
    if (!c.bmp.empty()) {
      Surface want;
      // The expected pixels come from decoding the original BMP directly, so the surfaces are
      // compared, not the file bytes.
      ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(c.bmp.data()), c.bmp.size(), want));
      EXPECT_EQ(s.width, want.width);
      EXPECT_EQ(s.height, want.height);
      EXPECT_EQ(s.pixels, want.pixels);
    } else {
      for (int y = 0; y < s.height; y += 7)
        for (int x = 0; x < s.width; x += 7) {
          const uint8_t* p = s.Row(y) + x * 3;
          // One masked byte serves all three channels because the test colours are grey: 0x606060
          // & 0xFF is 0x60, the value of every channel.
          for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], c.colour & 0xFF, 2) << x << "," << y;
        }
    }
  }
  std::string temp;
  // Asks in upper case for a file packed as se/ok.wav. The extracted copy is left to the caller,
  // who removes it below.
  ASSERT_TRUE(ExtractToTemp(e, "SE\\OK.WAV", &temp));
  EXPECT_EQ(Get(temp), wav);
  stdfs::remove(temp);
}

TEST_F(ArchiveToolTest, HostileArchivesAreReportedNotFollowed) {
  // A name that climbs out of the target directory, and a cut table.
  std::string archive, error;
  // The climbing name comes first, so finding ok.txt afterwards shows that the tool passes over a
  // bad entry and goes on, while its exit code still reports the trouble.
  ASSERT_TRUE(PackArchive({{"..\\escape.txt", "bad"}, {"ok.txt", "good"}}, 0, archive, &error));
  Put(dir_ / "evil.zra", archive);
  std::string out;
  EXPECT_EQ(RunTool("extract '" + (dir_ / "evil.zra").string() + "' '" + (dir_ / "x").string() + "'", &out), 1);
  EXPECT_FALSE(stdfs::exists(dir_ / "escape.txt"));
  EXPECT_EQ(Get(dir_ / "x/ok.txt"), "good");

  Put(dir_ / "cut.zra", archive.substr(0, 20));
  EXPECT_EQ(RunTool("list '" + (dir_ / "cut.zra").string() + "'", &out), 1);
  EXPECT_NE(out.find("does not parse (the table is cut short"), std::string::npos) << out;
  EXPECT_EQ(RunTool("frobnicate", &out), 2);

  // The wrong prefix option: nothing listed or extracted, and a hint.
  struct Case {
    std::vector<PackInput> files;
    // Prefix length the archive is packed with; option is what the tool is then told, and the two
    // disagree in each case.
    uint32_t made;
    const char* option;
  } cases[] = {
      {{}, 1, ""},
      {{{"a.txt", "hello"}, {"b.txt", "world"}}, 1, ""},
      {{{"a.txt", "hello"}, {"b.txt", "world"}}, 0, "--zr3"},
      {{{"a.txt", "hello"}, {"b.txt", "world"}}, 2, "--zr2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.made) + " read with '" + c.option + "'");
    ASSERT_TRUE(PackArchive(c.files, c.made, archive, &error)) << error;
    Put(dir_ / "a.zra", archive);
    std::string err;
    EXPECT_EQ(RunTool(std::string("list ") + c.option + " '" + (dir_ / "a.zra").string() + "'", &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("the table does not parse"), std::string::npos) << err;
    // An empty option has the terminator as its first character, so this picks the hint to add an
    // option. Otherwise the hint must say that the given one is not the one used for packing.
    EXPECT_NE(err.find(*c.option ? "the one the archive was made with" : "needs --zr2 or --zr3"), std::string::npos) << err;
    EXPECT_EQ(RunTool(std::string("extract ") + c.option + " '" + (dir_ / "a.zra").string() + "' '" +
                          (dir_ / "y").string() + "'",
                      &out, &err),
              1);
    // The output folder must not even be created, so the table has to be checked before extraction
    // touches the disk. All cases share this path, and one slip would show in the later ones too.
    EXPECT_FALSE(stdfs::exists(dir_ / "y"));
  }
}

TEST_F(ArchiveToolTest, HelpAndUsage) {
  std::string out, err;
  for (const char* help : {"--help", "-h", "list --help"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(RunTool(help, &out, &err), 0);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the usage line.
    EXPECT_EQ(out.rfind("usage: zumret-arc list", 0), 0u) << out;
    EXPECT_NE(out.find("KIND STORED DECODED OFFSET NAME"), std::string::npos) << out;
    EXPECT_EQ(err, "");
  }
  // Usage errors give exit code 2 and leave standard output empty, in contrast to help, which
  // exits with 0 and leaves standard error empty.
  for (const char* bad : {"", "list", "pack onlyone", "list --zr4 a.zra", "extract --store png a.zra"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunTool(bad, &out, &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("usage: zumret-arc list", 0), 0u) << err;
  }
}

// Read with the wrong prefix, a table gives garbage or nothing: the check
// the tool makes refuses it, whatever the prefix bytes hold.
TEST(ArchiveTable, WrongPrefixDoesNotParse) {
  const std::vector<std::vector<PackInput>> contents = {
      {},
      {{"a.txt", "hello"}},
      {{"a", ""}},
      {{Sjis("背景\\タイトル.bmp"), Bmp(8, 8, false)}, {"script.txt", std::string(500, 's')}, {"se\\x.wav", "RIFF"}},
  };
  for (size_t c = 0; c < contents.size(); ++c) {
    for (char fill : {'\0', '\x5a', '\xff'}) {
      for (uint32_t made = 0; made < 4; ++made) {
        std::string archive, error;
        ASSERT_TRUE(PackArchive(contents[c], made, archive, &error)) << error;
        // Overwrites just the prefix bytes, so the verdict cannot depend on what the packer put
        // there. With made at 0 nothing changes.
        std::fill(archive.begin(), archive.begin() + made, fill);
        for (uint32_t read = 0; read < 4; ++read) {
          SCOPED_TRACE("content " + std::to_string(c) + ", prefix " + std::to_string(made) + " read as " +
                       std::to_string(read) + ", fill " + std::to_string(uint8_t(fill)));
          ArchiveHeader header;
          std::vector<ArchiveTableEntry> entries;
          // The result is ignored on purpose: a wrong prefix may make the read fail or yield
          // garbage entries, and CheckArchiveTable alone has to tell the difference.
          ReadArchiveTable(std::string_view(archive).substr(read), &header, [&](const ArchiveTableEntry& e) {
            entries.push_back(e);
            return true;
          });
          std::string problem;
          // Of the 16 pairs of made and read, only the four equal ones may pass.
          EXPECT_EQ(CheckArchiveTable(archive, read, header, entries, true, &problem), read == made) << problem;
        }
      }
    }
  }
}

// Files that the archive could not give back under their own names.
TEST_F(ArchiveToolTest, PackRefusesNamesItWouldLose) {
  struct Case {
    const char* what;
    std::vector<std::string> files;   // UTF-8 paths under src/
    std::vector<std::string> named;   // must all appear in the message
  } cases[] = {
      {"letter case", {"A.txt", "a.txt", "b.txt"}, {"A.txt", "a.txt"}},
      {"folders", {"Dir/x.bmp", "dir/X.BMP"}, {"Dir\\x.bmp", "dir\\X.BMP"}},
      // 0x83 0x41 and 0x83 0x61: the engine lowers the second byte.
      {"second byte", {"ア.txt", "ヂ.txt"}, {"ア.txt", "ヂ.txt"}},
      {"no CP932 form", {"😀.txt", "ǅ.txt", "ok.txt"}, {"😀.txt", "ǅ.txt"}},
      {"backslash", {"a\\b.txt"}, {"a\\b.txt"}},
      {"both at once", {"😀.txt", "B.txt", "b.txt"}, {"😀.txt", "B.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Clears the previous case's files, which could otherwise clash with the new names or show up
    // in the message.
    stdfs::remove_all(dir_ / "src", ec);
    for (const std::string& f : c.files) Put(dir_ / "src" / f, f);
    const stdfs::path archive = dir_ / "out.zra";
    std::string out, err;
    EXPECT_EQ(RunTool("pack '" + archive.string() + "' '" + (dir_ / "src").string() + "'", &out, &err), 1);
    // A refusal leaves no archive behind, not even one holding the files that could have been
    // packed.
    EXPECT_FALSE(stdfs::exists(archive));
    EXPECT_EQ(err.rfind("zumret-arc: ", 0), 0u) << err;
    // One run must name every file at fault. The last case mixes a name without a CP932 form and a
    // pair that differs in letter case, so stopping at the first kind of problem would fail.
    for (const std::string& name : c.named) EXPECT_NE(err.find(name), std::string::npos) << name << " in " << err;
  }
}

}  // namespace
}  // namespace zumret
