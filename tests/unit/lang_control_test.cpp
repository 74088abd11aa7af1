// Control flow: jumps, line skips, calls and loops on the shared stack,
// conditions, user commands with parameters, and their fatal errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "tests/unit/test_support.h"

namespace zumret::test {
namespace {

// Runs `body` as the game after a definition block holding `defs`.
RunResult Play(EngineState& e, const std::string& body, const std::string& defs = "") {
  return RunScript(e, "*define\n" + defs + "game\n*start\n" + body + "\nend\n", 100000);
}

struct Fatal {
  std::string body;
  const char* title;
  const char* message;
  std::string defs = "";
};

void ExpectFatals(const std::vector<Fatal>& cases) {
  for (const Fatal& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e, c.body, c.defs);
    ASSERT_TRUE(r.fatal) << c.body;
    EXPECT_EQ(r.fatal->title, c.title) << c.body;
    EXPECT_EQ(r.fatal->message, c.message) << c.body;
  }
}

const int32_t* Vars(EngineState& e) { return e.vars.numeric; }

// ---- loops ----

TEST(For, CountsRunsAndLeavesTheVariableBehindTheLimit) {
  struct Case {
    std::string body;
    int32_t v0, v1;
  } cases[] = {
      {"for %0=1 to 3\nadd %1,%0\nnext", 4, 6},
      {"for %0 = 1 to 6 step 2\nadd %1,%0\nnext", 7, 9},
      {"for %0=3 to 1 step -1\nadd %1,%0\nnext", 0, 6},
      {"for %0=3 to 3\nadd %1,1\nnext", 4, 1},
      // Not run at all: the body is passed over up to the first next.
      {"for %0=3 to 1\nadd %1,1\nnext\nadd %1,10", 3, 10},
      {"for %0=1 to 3 step -1\nadd %1,1\nnext", 1, 0},
      // The rest of the for line is the loop start: it runs every time.
      {"for %0=1 to 3:add %1,%0:next", 4, 6},
      {"for %0=1 to 3 : add %1,1 : NEXT : add %1,100", 4, 103},
      // Limit and step are read once, after the start value is stored.
      {"mov %2,5\nfor %0=%2 to %2+1\nadd %2,10\nadd %1,1\nnext", 7, 2},
      // step 0 never ends by itself; break leaves it.
      {"for %0=1 to 3 step 0\nadd %1,1\nif %1==5 break\nnext", 1, 5},
      // The start value is clamped before the entry test.
      {"intlimit 0,5,100\nfor %0=1 to 3\nadd %1,1\nnext", 5, 0},
      // %%2: the loop variable is the one whose number is in %2.
      {"mov %2,1\nfor %%2=1 to 2\nnext", 0, 3},
      // A step past the 32-bit range ends the loop; the variable wraps.
      {"for %0=2147483646 to 2147483647\nadd %1,1\nnext", INT32_MIN, 2},
      {"for %0=-2147483647 to -2147483648 step -1\nadd %1,1\nnext", INT32_MAX, 2},
      {"for %0=2147483640 to 2147483647 step 1000000000\nadd %1,1\nnext", -1147483656, 1},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e, c.body);
    ASSERT_FALSE(r.fatal) << c.body << "\n" << r.fatal->text;
    EXPECT_EQ(Vars(e)[0], c.v0) << c.body;
    EXPECT_EQ(Vars(e)[1], c.v1) << c.body;
    EXPECT_EQ(e.stack.depth, 0) << c.body;
  }
}

TEST(For, LoopFrameLayout) {
  EngineState& e = NewEngine();
  SetScript(e, "%7 = 2 to 9 step 3 : rest", true);
  FindCommand("for")(e);
  ASSERT_EQ(e.stack.depth, 4);
  EXPECT_EQ(e.stack.entries[0], 7);
  EXPECT_EQ(e.stack.entries[1], 9);
  EXPECT_EQ(e.stack.entries[2], 3);
  EXPECT_EQ(e.stack.entries[3], -e.script.pos);
  EXPECT_EQ(e.script.text.substr(static_cast<size_t>(e.script.pos)), ": rest");
}

TEST(For, NestedLoopsAndASkippedLoopWithAnInnerLoop) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "for %0=1 to 3\n"
                     "for %1=1 to 4\n"
                     "add %2,1\n"
                     "next\n"
                     "next");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[2], 12);

  // The search for the matching next does not count nesting: a skipped
  // loop resumes after the inner next, and the outer next has no frame.
  EngineState& f = NewEngine();
  r = Play(f,
           "for %0=3 to 1\n"
           "  for %1=1 to 2\n"
           "  add %2,1\n"
           "  next\n"
           "add %3,1\n"
           "next");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->message, "next文とfor文が正しく対応していません。");
  EXPECT_EQ(Vars(f)[1], 0);
  EXPECT_EQ(Vars(f)[2], 0);
  EXPECT_EQ(Vars(f)[3], 1);
}

TEST(For, MatchingNextLooksAtTheFirstWordOfEachStatementOnly) {
  EngineState& e = NewEngine();
  // "nextcsel", a comment mentioning next and "mov %1,next" are passed over;
  // the statement after ":" counts.
  RunResult r = Play(e,
                     "for %0=2 to 1\n"
                     "nextcsel\n"
                     "mov %1,1 ; next\n"
                     "*label\n"
                     "mov %1,2 :  next  : add %2,1");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 0);
  EXPECT_EQ(Vars(e)[2], 1);

  // Without any next the search stops at the end of the script.
  EngineState& f = NewEngine();
  r = RunScript(f, "*define\ngame\n*start\nfor %0=2 to 1\nadd %1,1\n");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->message, "ファイルの終端に達しました。");
}

TEST(Break, WithAndWithoutALabel) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "for %0=1 to 10\n"
                     "if %0==3 break\n"
                     "add %1,1\n"
                     "next\n"
                     "add %2,1\n"
                     "for %3=1 to 10\n"
                     "if %3==4 break *out\n"
                     "next\n"
                     "add %2,100\n"
                     "*out\n"
                     "add %2,10");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[0], 3);
  EXPECT_EQ(Vars(e)[1], 2);
  EXPECT_EQ(Vars(e)[3], 4);
  EXPECT_EQ(Vars(e)[2], 11);
  EXPECT_EQ(e.stack.depth, 0);
}

TEST(Break, LeavesOnlyTheInnermostLoop) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "for %0=1 to 3\n"
                     "for %1=1 to 5\n"
                     "if %1==2 break\n"
                     "add %2,1\n"
                     "next\n"
                     "next");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[0], 4);
  EXPECT_EQ(Vars(e)[2], 3);
}

// ---- calls ----

TEST(Gosub, CallsReturnsAndFramesInsideLoops) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "for %0=1 to 3\n"
                     "gosub *sub : add %2,1\n"
                     "next\n"
                     "gosub *twice\n"
                     "end\n"
                     "*sub\n"
                     "add %1,%0\n"
                     "return\n"
                     "*twice\n"
                     "for %3=1 to 2 : gosub *sub : next\n"
                     "return ; back");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 1 + 2 + 3 + 4 + 4);
  EXPECT_EQ(Vars(e)[2], 3);  // return resumes after the label and its blanks
  EXPECT_EQ(e.stack.depth, 0);
}

TEST(Gosub, ReturnToALabelPopsTheCall) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "gosub *sub\n"
                     "add %1,100\n"
                     "end\n"
                     "*sub\n"
                     "gosub *inner\n"
                     "add %1,1000\n"
                     "*inner\n"
                     "return *after\n"
                     "*after\n"
                     "add %1,1\n"
                     "return");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 101);
  EXPECT_EQ(e.stack.depth, 0);
}

TEST(Gosub, NoreturnDropsTheFrame) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "gosub *sub\n"
                     "end\n"
                     "*sub\n"
                     "noreturn\n"
                     "add %1,1");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 1);
  EXPECT_EQ(e.stack.depth, 0);

  // A loop frame on top goes as a whole: the return after it finds the call.
  EngineState& f = NewEngine();
  r = Play(f,
           "gosub *sub : add %1,1\n"
           "end\n"
           "*sub\n"
           "for %0=1 to 3\n"
           "noreturn\n"
           "return");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(f)[1], 1);
  EXPECT_EQ(f.stack.depth, 0);
}

TEST(Stack, FramesAreToldApartAndCheckedBeforeUse) {
  ExpectFatals({
      {"return", "スタックエラー", "returnとgosub文が正しく対応していません。"},
      {"return *start", "スタックエラー", "returnとgosub文が正しく対応していません。"},
      {"gosub *s\nend\n*s\nfor %0=1 to 2\nreturn", "スタックエラー",
       "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"},
      // The label form too: popping one entry would leave half a loop frame.
      {"gosub *s\nend\n*s\nfor %0=1 to 2\nreturn *x\n*x", "スタックエラー",
       "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"},
      {"noreturn", "スタックエラー", "noreturnとgosub文が正しく対応していません。"},
      {"next", "スタックエラー", "next文とfor文が正しく対応していません。"},
      {"for %0=1 to 2\ngosub *s\nend\n*s\nnext", "スタックエラー", "next文とfor文が正しく対応していません。"},
      {"break", "スタックエラー", "break文とfor文が正しく対応していません。"},
      {"for %0=1 to 2\ngosub *s\nend\n*s\nbreak *x\n*x", "スタックエラー",
       "break文とfor文が正しく対応していません。"},
      // noreturn drops a whole loop frame, so nothing of it is left to next.
      {"for %0=1 to 3\nnoreturn\nnext", "スタックエラー", "next文とfor文が正しく対応していません。"},
      {"*again\ngosub *again", "スタックエラー", "gosub文のせいでスタックが溢れました。"},
      {"*again\nfor %0=1 to 2\ngoto *again", "スタックエラー", "for文のせいでスタックが溢れました。"},
  });
}

TEST(Stack, LimitsAreExact) {
  // 1000 calls fit; a loop needs four free entries.
  EngineState& e = NewEngine();
  RunResult r = Play(e, "*again\nadd %0,1\nif %0<=1000 gosub *again\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(e.stack.depth, 1000);

  EngineState& f = NewEngine();
  r = Play(f, "*again\nadd %0,1\nif %0<997 gosub *again\nfor %1=1 to 1\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(f.stack.depth, 996 + 4);

  EngineState& g = NewEngine();
  r = Play(g, "*again\nadd %0,1\nif %0<998 gosub *again\nfor %1=1 to 1\n");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->message, "for文のせいでスタックが溢れました。");
  EXPECT_EQ(g.stack.depth, 997);
}

TEST(Return, ShowsTheWaitOfAPendingTextCall) {
  // The text display called the textgosub routine at a page wait; return
  // goes back and then shows that wait.
  EngineState& e = NewEngine();
  SetScript(e, "\nab\n", true);
  e.stack.entries[0] = 2;
  e.stack.depth = 1;
  e.exec.textCallPending = 1;
  e.exec.textCallWait = '\\';
  e.window.line = 3;
  Host().events.push_back({10, Message{kMsgLButtonUp, 0, 0}});
  const uint64_t cleared = e.text.pagesCleared;
  FindCommand("return")(e);
  EXPECT_EQ(e.script.pos, 2);
  EXPECT_EQ(e.exec.textCallPending, 0);
  EXPECT_EQ(e.text.pagesCleared, cleared + 1);  // the page wait cleared the page
  EXPECT_EQ(e.window.line, 0);
  EXPECT_GE(Host().now, 10u);  // it waited for the click
  EXPECT_TRUE(Host().events.empty());
}

// ---- line skips and markers ----

TEST(Skip, ForwardAndBackward) {
  struct Case {
    std::string body;
    int32_t v1;
  } cases[] = {
      {"skip 0 : add %1,1", 1},
      {"skip 1 : add %1,1\nadd %1,2", 2},  // the start of the next line
      {"skip 2\nadd %1,1\nadd %1,2\nadd %1,4", 6},
      {"skip 1+1\nadd %1,1\nadd %1,2", 2},
      {"add %1,1\nif %1<3 skip -1", 3},  // the start of the line before
      {"add %1,1\nadd %2,1\nif %1<3 skip -2", 3},
      {"add %1,1\nif %1<3 skip -1 : add %1,100", 3},
      {"add %1,1\n\nif %1<3 skip -2\n", 3},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e, c.body);
    ASSERT_FALSE(r.fatal) << c.body << "\n" << r.fatal->text;
    EXPECT_EQ(Vars(e)[1], c.v1) << c.body;
  }
}

TEST(Skip, NeverLeavesTheScript) {
  // The first line cannot be reached backwards; forwards the NUL stops it.
  EngineState& e = NewEngine();
  SetScript(e, "first\nskip -1\n", true);
  e.script.pos = 11;  // after "skip" and its blank
  std::optional<FatalScriptError> f = CatchFatal([&] { FindCommand("skip")(e); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "構文エラー");
  EXPECT_EQ(f->message, "SKIPがスクリプトの範囲を飛び出しました。");

  SetScript(e, "\nsecond\nskip -1\n", true);
  e.script.pos = 13;
  FindCommand("skip")(e);
  EXPECT_EQ(e.script.pos, 0);  // the line feed before "second"

  ExpectFatals({
      {"skip 1000", "構文エラー", "SKIPがスクリプトの範囲を飛び出しました。"},
      {"skip -2147483647-1", "構文エラー", "SKIPがスクリプトの範囲を飛び出しました。"},
  });
}

TEST(Jump, ToTheNearestMarker) {
  const std::string mi = Sjis("ミ");  // its trail byte is "~"
  ASSERT_EQ(mi, "\x83\x7e");
  struct Case {
    std::string body;
    int32_t v1;
  } cases[] = {
      {"jumpf\nadd %1,1\n~add %1,2", 2},
      {"jumpf : add %1,1 ~ add %1,2", 2},
      {"jumpf~add %1,2", 2},
      {"jumpf\n;" + mi + "add %1,1\n~add %1,2", 2},
      {"~add %1,1\nif %1<3 jumpb", 3},
      {"~add %1,1:if %1<3 jumpb", 3},
      {"~add %1,1\nif %1>=3 goto *out\n;" + mi + "add %1,10\njumpb\n*out", 3},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e, c.body);
    ASSERT_FALSE(r.fatal) << c.body << "\n" << r.fatal->text;
    EXPECT_EQ(Vars(e)[1], c.v1) << c.body;
  }
  ExpectFatals({
      {"jumpf\n;" + mi, "エラー", "jumpf命令が~を見つけられませんでした。"},
      {";" + mi + "\njumpb", "エラー", "jumpb命令が~を見つけられませんでした。"},
  });
}

TEST(Tablegoto, PicksTheNthLabel) {
  struct Case {
    int32_t n;
    int32_t v1;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {-5, 1}};
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e, "mov %0," + std::to_string(c.n) +
                              "\ntablegoto %0, *a, *b ,*c\n"
                              "end\n*a\nmov %1,1\nend\n*b\nmov %1,2\nend\n*c\nmov %1,3");
    ASSERT_FALSE(r.fatal) << c.n << "\n" << r.fatal->text;
    EXPECT_EQ(Vars(e)[1], c.v1) << c.n;
  }
  // Beyond its labels the command reads on and fails on the line end.
  ExpectFatals({
      {"tablegoto 2,*a,*b\n*a\n*b", "構文エラー", "コンマが必要なところにコンマが有りません。"},
  });
}

// ---- conditions ----

TEST(If, ComparisonsAndConjunctions) {
  // `if` runs the rest of the line when every condition holds, `notif` when
  // every condition fails.
  struct Case {
    std::string condition;
    bool ifRuns, notifRuns;
  } cases[] = {
      {"%0==1", true, false},
      {"%0=1", true, false},
      {"%0!=1", false, true},
      {"%0<>1", false, true},
      {"%0<2", true, false},
      {"%0<=1", true, false},
      {"%0>1", false, true},
      {"%0>=1", true, false},
      {"%0+1 == 4/2", true, false},
      // "!" without "=" makes the condition false and is left unread: notif
      // then goes on with "! 1 ..." as text.
      {"%0 ! 1", false, false},
      {"$0==\"a\"", true, false},
      {"$0 < $1", true, false},
      {"\"ab\" > \"a\"", true, false},
      {"$0+$1 == \"ab\"", true, false},
      {"$2 > \"z\"", true, false},  // bytes compare unsigned: 0x82 > 'z'
      {"%0==1 && $0==\"a\"", true, false},
      {"%0==1 && $0==\"b\"", false, false},
      {"%0==2 && $0==\"a\"", false, false},
      {"%0==2 && $0==\"b\"", false, true},
      {"%0==1 & %0 == 1 && %0<>0", true, false},
      {"Flag == 7", true, false},  // a numeric alias, written with a capital
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = Play(e,
                       "mov %0,1 : mov $0,\"a\" : mov $1,\"b\" : mov $2,\"" + Sjis("あ") + "\"\n" +
                           "if " + c.condition + " mov %1,1 : mov %3,1\n" +
                           "notif " + c.condition + " mov %2,1 : mov %3,1\n" + "add %4,1",
                       "numalias flag,7\n");
    ASSERT_FALSE(r.fatal) << c.condition << "\n" << r.fatal->text;
    EXPECT_EQ(Vars(e)[1], c.ifRuns ? 1 : 0) << c.condition;
    EXPECT_EQ(Vars(e)[2], c.notifRuns ? 1 : 0) << c.condition;
    EXPECT_EQ(Vars(e)[3], c.ifRuns || c.notifRuns ? 1 : 0) << c.condition;
    EXPECT_EQ(Vars(e)[4], 1) << c.condition;  // a failed condition skips to the next line only
  }
}

TEST(If, StopsReadingAtTheFirstDecidingCondition) {
  // The condition after a failing one is never read (it would be an error).
  EngineState& e = NewEngine();
  RunResult r = Play(e, "if %0==1 && %9999==0 mov %1,1\nnotif %0==0 && %9999==0 mov %1,2\nadd %2,1");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 0);
  EXPECT_EQ(Vars(e)[2], 1);
}

TEST(If, LogConditions) {
  EngineState& e = NewEngine();
  e.logs.fileLog.insert("BGM\\A.WAV");
  e.logs.labelLogOn = 1;
  RunResult r = Play(e,
                     "*seen\n"
                     "if fchk \"bgm/a.wav\" add %1,1\n"
                     "if fchk \"bgm\\b.wav\" add %1,2\n"
                     "if lchk *seen add %1,4\n"
                     "if lchk *unseen add %1,8\n"
                     "notif lchk *unseen && fchk \"x\" add %1,16\n"
                     "end\n*unseen");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[1], 1 + 4 + 16);
}

TEST(If, MalformedConditions) {
  ExpectFatals({
      {"if %0 # 1 mov %1,1", "エラー", "if条件式が間違っています。"},
      {"if %0 mov %1,1", "エラー", "if条件式が間違っています。"},
      // A lower-case f or l is taken for fchk or lchk.
      {"if flag==7 mov %1,1", "エラー", "if条件式が間違っています。", "numalias flag,7\n"},
      {"if lives==7 mov %1,1", "エラー", "if条件式が間違っています。", "numalias lives,7\n"},
      // A string on the left makes the right side a string too.
      {"if $0 == 5 mov %1,1", "構文エラー", "文字列が来るべきところに文字列がありません。"},
      {"*x\n", "エラー", "fchk条件式は、定義ブロックでは使えません。", "if fchk \"a\" mov %1,1\n"},
      {"*x\n", "エラー", "lchk条件式は、定義ブロックでは使えません。", "notif lchk *x mov %1,1\n"},
  });
}

// ---- user commands ----

TEST(Getparam, BindsAllFourForms) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "mov $3,\"y\"\n"
                     "foo 2+3, \"x\"+$3, *Place, %7, $8 : add %9,1\n"
                     "end\n"
                     "*foo\n"
                     "getparam %0, $0, $1, i%1, s%2\n"
                     "return",
                     "defsub foo\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[0], 5);
  EXPECT_EQ(e.vars.str[0], "xy");
  EXPECT_EQ(e.vars.str[1], "*place");
  EXPECT_EQ(Vars(e)[1], 7);
  EXPECT_EQ(Vars(e)[2], 8);
  EXPECT_EQ(Vars(e)[9], 1);  // return continued after the arguments
  EXPECT_EQ(e.stack.depth, 0);
}

TEST(Getparam, ReferencesReachTheCallersVariables) {
  EngineState& e = NewEngine();
  RunResult r = Play(e,
                     "mov %20,4\n"
                     "double %20, $5\n"
                     "double %20, $6\n"
                     "end\n"
                     "*double\n"
                     "getparam i%0, s%1\n"
                     "mul %%0, 2\n"
                     "mov $%1, \"done\"\n"
                     "return",
                     "defsub double\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[20], 16);
  EXPECT_EQ(e.vars.str[5], "done");
  EXPECT_EQ(e.vars.str[6], "done");
}

TEST(Getparam, Errors) {
  const std::string defs = "defsub foo\n";
  ExpectFatals({
      {"foo 5\nend\n*foo\ngetparam i%0", "エラー", "数字変数があるべきところで数字変数がありません", defs},
      {"foo %5\nend\n*foo\ngetparam s%0", "エラー", "文字変数があるべきところで数字変数がありません", defs},
      {"foo 5\nend\n*foo\ngetparam x%0", "エラー", "getparam指定が間違っています。", defs},
      {"foo 5\nend\n*foo\ngetparam i0", "エラー", "getparam指定が間違っています。", defs},
      {"foo 5\nend\n*foo\ngetparam %0,%1", "構文エラー", "コンマが必要なところにコンマが有りません。", defs},
      // Without the call frame on top there is no call site to read.
      {"getparam %0", "スタックエラー", "getparamとdefsub文が正しく対応していません。"},
      {"foo 5\nend\n*foo\nfor %1=1 to 2\ngetparam %0", "スタックエラー",
       "getparamとdefsub文が正しく対応していません。", defs},
  });
}

// ---- the rest ----

TEST(Labelexist, StoresWhetherTheLabelExists) {
  EngineState& e = NewEngine();
  RunResult r = Play(e, "mov %1,5\nlabelexist %0,*START : labelexist %1 , *nowhere");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Vars(e)[0], 1);
  EXPECT_EQ(Vars(e)[1], 0);
  ExpectFatals({{"labelexist 0,*start", "エラー", "labelexistの第一引数は数字変数です。"}});
}

TEST(SubroutineLabels, AreRecorded) {
  EngineState& e = NewEngine();
  RunResult r = Play(e, "", "textgosub *Tx\npretextgosub *pre\nloadgosub *ld\nrgosub *rc\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(e.exec.textgosubLabel, "tx");
  EXPECT_EQ(e.exec.textgosubOn, 1);
  EXPECT_EQ(e.exec.pretextgosubLabel, "pre");
  EXPECT_EQ(e.exec.pretextgosubOn, 1);
  EXPECT_EQ(e.exec.loadgosubLabel, "ld");
  EXPECT_EQ(e.exec.loadgosubOn, 1);
  EXPECT_EQ(e.exec.rgosubLabel, "rc");
  EXPECT_EQ(e.exec.rightClickMode, 2);
}

TEST(For, SyntaxErrors) {
  const char* message = "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。";
  ExpectFatals({
      {"for 0=1 to 3\nnext", "構文エラー", message},
      {"for %0 1 to 3\nnext", "構文エラー", message},
      {"for %0=1 too 3\nnext", "構文エラー", message},
      {"for %0=1 to 3 stop 1\nnext", "構文エラー", message},
  });
}

}  // namespace
}  // namespace zumret::test
