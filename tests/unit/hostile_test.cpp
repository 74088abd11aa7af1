// Scripts with hostile bytes run to an error or to their end, never to a
// crash (the test build runs with AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/engine_state.h"
#include "tests/unit/test_support.h"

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

}  // namespace
}  // namespace zumret::test
