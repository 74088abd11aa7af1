// Scripts with hostile bytes run to an error or to their end, never to a
// crash (the test build runs with AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/executor.h"
#include "tests/unit/test_support.h"
#include "text/log.h"

namespace zumret::test {
namespace {

std::vector<std::string> Corpus() {
  const std::string head = "*define\ngame\n*start\n";
  std::vector<std::string> c = {
      head + std::string("\0\0\0", 3),
      head + "mov %0,\"unterminated\n",
      head + "numalias x,1234567890123456789\n",
      head + "numalias x," + std::string(100000, '(') + "1\n",
      head + "numalias x," + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n",
      head + "numalias x,1" + std::string(5000, ')') + "\n",
      head + "goto *" + std::string(300, 'a') + "\n",
      "*" + std::string(100000, 'b') + "\n" + head,
      head + std::string(300, 'z') + "\n",
      head + "\x81",                       // a lead byte at the very end
      head + "\x81\n\x82",                 // lead bytes before line ends
      head + "%",                          // a number reference at the end
      head + "\x81\x40%99999\n",           // a variable past the last one
      head + "$-1\n",
      head + "?0[1]\n",
      head + "dim ?1[2000000000][2000000000]\n",
      head + "dim ?1[-5]\n",
      head + "stralias s,\"" + std::string(3000, 'x') + "\"\n",
      head + "intlimit 99999,0,1\n",
      head + "{" + std::string(10000, '@') + "\n",
      head + "[" + std::string(10000, 'x') + "\n",
      std::string(";mode800,value99999999999999999999\n") + head + "end\n",
      std::string(";value-50\n") + head + "end\n",
      head + "numalias m,7 mod",
      head + "numalias m,(((",
      // Message-window geometry and text settings far outside sane values.
      head + "setwindow 0,0,23,16,100000,100000,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\n",
      head + "setwindow 0,0,23,16,2000,2000,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\n",
      head + "setwindow 600,400,2147483647,2147483647,26,26,-100,-100,0,1,1,#999999,0,0,639,479\n\x82\xA0\x82\xA0\n",
      head + "setwindow 0,0,23,16,26,26,0,0,0,1,1,#999999,639,479,0,0\n\x82\xA0\n",
      head + "setwindow -2147483647,-2147483647,23,16,-26,-26,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\n",
      head + "shadedistance 2147483647,-2147483647\nsetwindow 0,0,23,16,26,26,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\n",
      head + "rubyon 2147483647,-2147483647\n(\x82\xA0/\x82\xA0\x82\xA0)\n",
      head + "indent 2147483647\nsetwindow 0,0,1,16,26,26,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\x82\xA0\n",
      head + "setcolor 0,#ffffff\n&99999999999\x82\xA0<99999999999999\x82\xA0>\n",
      head + "bg \":s/2147483647,2147483647,2147483647;#ffffff\x82\xA0\",1\n",
      head + "bg \":s/-5,-5,-5,3;#ffffff#000000" + std::string(3000, 'a') + "\",1\n",
      // Geometry from extreme script numbers: each line once overflowed a
      // 32-bit sum or product (or, for bgalia, made a buffer too small for
      // its fill).
      head + "bgalia 0,0,2147483647,3\nbg #ff0000,1\n",
      head + "setwindow 0,0,23,16,2147483647,26,1,0,0,1,1,#999999,0,0,639,479\n",
      head + "setwindow 0,0,23,16,26,1000000000,0,0,0,1,1,#999999,0,0,639,479\n\x82\xA0\n",
      head + "setwindow 0,0,23,16,26,26,0,0,0,1,1,#999999,0,0,2147483647,2147483647\ntexthide\ntextshow\n",
      head + "shadedistance 2147483647,2147483647\ntextspeed 1\n\x82\xA0\n",
      head + "locate 0,2147483647\nbr\n",
      head + "linepage2 -2147483647\n\x82\xA0\n",
      head + "lsp 0,\":s/26,26,0;#ffffff" + std::string(20, '\x88') +
          "\",0,0\ndrawsp2 0,0,255,-2147483647-1,0,2147483647,2147483647,0\n",
      head + "humanpos -2147483647-1,0,2147483647\nld l,\":s/26,26,0;#ffffff\x82\xA0\",1\nld r,\":s/26,26,0;#ffffff\x82\xA0\",1\n",
      head + "underline -2147483647-1\nld c,\":s/26,26,0;#ffffff\x82\xA0\",1\n",
      head + "quake 5,2147483647\n",
      head + "quakex 1,2147483647\n",
      head + "flushout 2147483647\n",
  };
  // Random bytes after a valid head, with a fixed seed.
  std::mt19937 rng(12345);
  for (int n = 0; n < 40; ++n) {
    std::string s = head;
    int len = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) s += static_cast<char>(rng() & 0xFF);
    c.push_back(s);
  }
  return c;
}

TEST(Hostile, ScriptsEndWithAnErrorOrNormally) {
  int index = 0;
  for (const std::string& script : Corpus()) {
    EngineState& e = NewEngine();
    Host().timeLimit = 5000;  // a wait for input is no crash: let it end the run
    RunResult r;
    try {
      r = RunScript(e, script, 100000);
    } catch (const std::runtime_error&) {
      r.exitCode = -3;  // waited for input
    }
    if (r.fatal) {
      EXPECT_FALSE(r.fatal->title.empty()) << "script " << index;
      EXPECT_FALSE(r.fatal->message.empty()) << "script " << index;
    }
    ++index;
  }
}

// The log keeps at most kMaxLogPages pages, however many maxkaisoupage
// allows: a script committing page after page cannot grow it without end.
TEST(Hostile, TextLogKeepsAtMostItsPageCap) {
  EngineState& e = NewEngine();
  SetScript(e, "2147483647");
  FindCommand("maxkaisoupage")(e);
  for (int32_t n = 0; n <= kMaxLogPages + 5; ++n) {
    LogAppend(e, "\x82\xA0" + std::to_string(n));
    CommitLogPage(e);
  }
  EXPECT_EQ(LogPageCount(e), kMaxLogPages);
  std::string newest;
  ASSERT_TRUE(GetLogPage(e, 1, newest));
  EXPECT_EQ(newest, "\x82\xA0" + std::to_string(kMaxLogPages + 5));
}

// ---- Random statements of the picture and text commands with extreme
// numbers (fixed seed): each script is a few dozen real statements; a run
// ends normally, at a script error or at the host's time limit, never in a
// fault.

// Argument kinds: n number, p number not below 0, z a picture side, H a
// humanz value, K and k tile columns and rows, S a sprite that is loaded,
// N a bar or number entry, E an effect slot, T an effect (type, duration,
// mask), e trailing effect arguments, B a background (colour or picture),
// s picture, t text, c colour, o the word off or a colour, v numeric
// variable, w string variable, l standing position; '[' makes the rest
// optional. The row without a word is a line of display text.
struct Shape {
  const char* word;
  const char* args;
};

constexpr Shape kShapes[] = {
    {"bg", "Be"}, {"ld", "lse"}, {"cl", "le"}, {"print", "e"}, {"repaint", ""}, {"humanz", "H"},
    {"humanpos", "nnn"}, {"humanorder", "te"}, {"bgalia", "nnzz"}, {"sphide", "nn"}, {"spresume", ""},
    {"allsphide", ""}, {"allspresume", ""}, {"allsp2hide", ""}, {"allsp2resume", ""},
    {"getscreenshot", "zz"}, {"deletescreenshot", ""},
    {"lsp", "Ssnn[n"}, {"lsph", "Ssnn[n"}, {"lsp2", "Ssnnnnn[n"}, {"lsp2add", "Ssnnnnn[n"}, {"csp", "S"},
    {"csp2", "S"}, {"vsp", "Sn"}, {"vsp2", "Sn"}, {"msp", "Snn[n"}, {"amsp", "Snn[n"}, {"msp2", "Snnnnn[n"},
    {"amsp2", "Snnnnn[n"}, {"cell", "Sn"}, {"getspsize", "Svv"}, {"spreload", "S"}, {"spwait", "S"},
    {"strsp", "Stnnnnnnnnnn[c"}, {"logsp", "Stnn[c"}, {"logsp2", "Stnnnnnn[c"},
    {"sp_rgb_gradation", "Snnnnnnnnnn"}, {"spfont", "t[nnnnnn"},
    {"drawclear", ""}, {"drawfill", "nnn"}, {"drawbg", ""}, {"drawbg2", "nnnnn"}, {"drawsp", "Snnnn"},
    {"drawsp2", "Snnnnnnn"}, {"drawsp3", "Snnnnnnnn"}, {"drawtext", ""}, {"draw", ""}, {"blt", "nnnnnn[nn"},
    {"ofscopy", ""}, {"bgcopy", ""}, {"monocro", "o"}, {"nega", "n"}, {"quake", "nn"}, {"quakex", "nn"},
    {"quakey", "nn"}, {"panoramatest", ""}, {"bar", "Nnnnnnnc"}, {"barclear", ""},
    {"prnum", "Nnnnnnc"}, {"prnumclear", ""}, {"tal", "lne"}, {"bmpcut", "sKk"}, {"font2bmp", "tnn"},
    {"effect", "ET"}, {"effectblank", "n"}, {"effectcut", ""}, {"seteffectspeed", "n"},
    {"windoweffect", "T"},
    {"setwindow", "nnppnnnnnnncnnnn"}, {"setwindow3", "nnppnnnnnnncnnnn"}, {"setwindow", "nnppnnnnnnnsnn"},
    {"setwindow2", "c"}, {"textcolor", "c"}, {"shadedistance", "nn"}, {"windowback", ""},
    {"erasetextwindow", "n"}, {"textoff", ""}, {"texton", ""}, {"texthide", ""}, {"textshow", ""},
    {"textclear", ""}, {"textmode", "n"}, {"tateyoko", "n"}, {"indent", "n"}, {"mojitype", "n"},
    {"underline", "n"}, {"noteraseman", ""}, {"windowchip", "n"},
    {"rubyon", "nn"}, {"rubyon2", "nn"}, {"rubyoff", ""}, {"clickstr", "tn"}, {"linepage2", "n"},
    {"br", ""}, {"locate", "nn"}, {"puttext", "t"}, {"", ""},
    {"lookbackflush", ""}, {"textcommit", ""}, {"gettext", "w"}, {"getlog", "wn"}, {"getlogtext", "wn"},
    {"gettaglog", "wn"},
};

const char* const kNumbers[] = {"0", "1", "-1", "2", "3", "7", "100", "255", "256", "640", "1000",
                                "16384", "16385", "32768", "65536", "65537", "1073741824", "2147483647",
                                "-2147483647", "-2147483647-1", "-65536", "-1000"};
const char* const kSizes[] = {"0", "1", "7", "100", "16384", "65536", "1073741824", "2147483647"};
// Sides of the pictures a command makes at once: the huge ones have their
// own cases above, and would only make this walk slow.
const char* const kPictureSides[] = {"0", "1", "-1", "7", "100", "640", "-1000"};
// bmpcut writes a file per tile: columns up to the extremes, rows few.
const char* const kTileCounts[] = {"0", "1", "2", "-1", "2147483647", "-2147483647-1"};
const char* const kPictures[] = {"\"a.bmp\"", "\":a;a.bmp\"", "\":c;p.bmp\"", "\":l/3,100,2;a.bmp\"",
                                 "\":a/2,2147483647,1;a.bmp\"", "\":r/4,-1,0;a.bmp\"", "\"*3\"",
                                 "\":s/26,26,0;#ffffff\x82\xA0\x82\xA0\"",
                                 "\":s/2147483647,2147483647,-2147483647;#ffffff\x82\xA0\"",
                                 "\":s/16384,16384,16384,16384;#ffffff#000000\x82\xA0\x82\xA0\x82\xA0\""};
const char* const kTexts[] = {"\"\x82\xA0\x82\xA2\"", "\"ab\"", "\"\"", "\"lcr\"", "\"(\x82\xA0/\x82\xA2)\""};
const char* const kColours[] = {"#ffffff", "#000000", "#ff0000"};

// A transition with an extreme duration: type, duration and the mask of
// the mask wipes.
std::string Transition(std::mt19937& rng) {
  static const char* const kTypes[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                                       "16", "17", "90", "15", "18"};
  const std::string type = kTypes[rng() % std::size(kTypes)];
  std::string out = type + "," + kNumbers[rng() % std::size(kNumbers)];
  if (type == "15" || type == "18") out += rng() % 2 ? ",\"p.bmp\"" : ",\":s/40,40,0;#ffffff\x82\xA0\"";
  return out;
}

std::string RandomStatement(std::mt19937& rng) {
  const auto pick = [&rng](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  const Shape& shape = kShapes[rng() % std::size(kShapes)];
  if (!*shape.word) return rng() % 2 ? "\x82\xA0\x82\xA2\x82\xA4" : "(\x82\xA0/\x82\xA2\x82\xA4)\x82\xA0";
  std::string out = shape.word;
  bool first = true;
  for (const char* a = shape.args; *a; ++a) {
    if (*a == '[') {
      if (rng() % 2) break;
      continue;
    }
    out += first ? " " : ",";
    first = false;
    switch (*a) {
      case 'n': out += pick(kNumbers); break;
      case 'p': out += pick(kSizes); break;
      case 'z': out += pick(kPictureSides); break;
      case 'H': out += std::to_string(rng() % 1000); break;
      case 'K': out += pick(kTileCounts); break;
      case 'k': out += std::to_string(static_cast<int>(rng() % 4) - 1); break;
      case 'S': out += std::to_string(rng() % 4); break;
      case 'N': out += std::to_string(rng() % 100); break;
      case 'E': out += std::to_string(2 + rng() % 200); break;
      case 'T': out += Transition(rng); break;
      case 'e': out += rng() % 3 ? "1" : Transition(rng); break;
      case 'B': out += rng() % 2 ? pick(kColours) : pick(kPictures); break;
      case 's': out += pick(kPictures); break;
      case 't': out += pick(kTexts); break;
      case 'c': out += pick(kColours); break;
      case 'o': out += rng() % 2 ? "off" : pick(kColours); break;
      case 'v': out += "%" + std::to_string(rng() % 10); break;
      case 'w': out += "$" + std::to_string(rng() % 10); break;
      case 'l': out += "lcr"[rng() % 3]; break;
    }
  }
  return out;
}

// Runs `script` as 0.txt of the fixture's game folder, so that it finds the
// pictures put there; ends at `end`, a script error, the statement budget or
// the host's time limit.
class HostileStatements : public GameDirTest {
 protected:
  void Run(const std::string& script, uint64_t budget) {
    Put("0.txt", script);
    EngineState& e = NewEngine();
    Host().timeLimit = 5000;
    e.exec.statementLimit = budget;
    try {
      DefinitionPass(e);
      ResetGame(e);
      StatementExecutor(e, 0);
    } catch (const FatalScriptError& f) {
      EXPECT_FALSE(f.title.empty());
      EXPECT_FALSE(f.message.empty());
    } catch (const EngineExit&) {
    } catch (const std::runtime_error&) {
      // waited past the time limit
    }
  }
};

TEST_F(HostileStatements, RandomPictureAndTextCommandsNeverFault) {
  Put("a.bmp", Bmp24(8, 6, [](int x, int y) { return static_cast<uint32_t>((x * 40) << 16 | y * 40); }));
  Put("p.bmp", Bmp24(3, 3, [](int, int) { return 0xFF00FFu; }));
  std::mt19937 rng(20240611);
  constexpr int kScripts = 24, kStatements = 50;
  for (int n = 0; n < kScripts; ++n) {
    std::string script = "*define\neffect 2,10,100\neffect 3,15,100,\"p.bmp\"\neffect 4,18,100,\"a.bmp\"\ngame\n"
                         "*start\ntextspeed 0\n";
    for (int k = 0; k < 4; ++k) {
      script += "lsp " + std::to_string(k) + ",\":a;a.bmp\",10,10\n";
      script += "lsp2 " + std::to_string(k) + ",\":c;p.bmp\",100,100,100,100,0\n";
    }
    for (int k = 0; k < kStatements; ++k) script += RandomStatement(rng) + "\n";
    script += "end\n";
    Run(script, 2000);
  }
}

}  // namespace
}  // namespace zumret::test
