// The statement executor: statement classes, display-text gathering, the
// dispatcher's order, traps, read marks, and the fatal errors of a run.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/executor.h"
#include "tests/unit/test_support.h"

namespace zumret::test {
namespace {

std::string Gather(EngineState& e, std::string_view script) {
  SetScript(e, script);
  std::string line;
  GatherDisplayText(e, line);
  return line;
}

TEST(Gather, ExpandsVariablesAndKeepsControls) {
  EngineState& e = NewEngine();
  e.vars.numeric[5] = -12;
  e.vars.numeric[6] = 0;
  e.vars.numeric[7] = 2147483647;
  e.vars.numeric[8] = INT32_MIN;
  e.vars.str[1] = "ab";
  struct Case {
    std::string script, line;
  } cases[] = {
      {"%5pt", Sjis("－１２pt")},
      {"%6pt", Sjis("０pt")},
      {"%7", Sjis("２１４７４８３６４７")},
      {"%8", Sjis("－２１４７４８３６４８")},
      {"!w%1x", "!w%1x"},  // a value two bytes after "!" is the text engine's
      {"{%5$1}", "{%5$1}"},
      {"$1 x", "abx"},     // the reader takes the blanks after the variable
      {"a@b", "a@b"},      // without textgosub or pagetag "@" does not end the line
      {Sjis("表示") + "\n次", Sjis("表示")},  // 0x5C as a trail byte is no wait mark
  };
  for (const Case& c : cases) EXPECT_EQ(Gather(e, c.script), c.line) << c.script;
}

TEST(Gather, WaitMarkEndsTheLineWithTextgosubOrPagetag) {
  EngineState& e = NewEngine();
  e.exec.textgosubOn = 1;
  EXPECT_EQ(Gather(e, Sjis("表") + "\\rest"), Sjis("表") + "\\");
  EXPECT_EQ(e.script.pos, 3);
  e.exec.textgosubOn = 0;
  e.exec.pageTagMode = 1;
  e.window.charsPerLine = 4;
  // "ab" is one cell: three full-width spaces fill the line, then gathering goes on.
  EXPECT_EQ(Gather(e, "ab\ncd@x"), "ab" + Sjis("　　　") + "cd@");
}

TEST(Run, StatementsSeparatorsCommentsLabels) {
  EngineState& e = NewEngine();
  // For the "@": a click while the text is drawn does not pass the wait.
  Host().events.push_back({5000, Message{kMsgLButtonUp, 0, 0}});
  RunResult r = RunScript(e,
                          ";header\n*define\ngame\n*start\n"
                          "  \t:~ ; a comment ~\n"
                          "*here goto *there\n"
                          "never\n"
                          "*there\n" +
                              Sjis("一行目@") +
                              "\n"
                              "end\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(e.text.displayed.size(), 1u);
  EXPECT_EQ(e.text.displayed[0], Sjis("一行目@"));
}

TEST(Run, FatalErrorsOfTheExecutor) {
  struct Case {
    std::string script;
    const char* title;
    std::string message;
  } cases[] = {
      {"*define\ngame\n*start\n", "スクリプトエラー", "ファイルの終端に達しました。"},
      {"*define\n" + Sjis("こんにちは") + "\ngame\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
      {"*define\n*inner\n\"quoted\"\ngame\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
      {"*define\ngame\n*start\nxsample\n", "構文エラー", "不正な命令\"xsample\"です。"},
      {"*define\ngame\n*start\ngoto *nowhere\n", "ラベルエラー", "ラベル*nowhereは存在しません"},
      {"*define\ndefsub _x\ngame\n", "エラー", "defsubサブルーチンの一文字目に_は使えません。"},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    RunResult r = RunScript(e, c.script);
    ASSERT_TRUE(r.fatal) << c.script;
    EXPECT_EQ(r.fatal->title, c.title) << c.script;
    EXPECT_EQ(r.fatal->message, c.message) << c.script;
  }
}

TEST(Run, DefinitionWithoutGameRunsIntoTheGame) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\n*start\n" + Sjis("本文") + "\n");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->title, "定義ブロックエラー");
}

TEST(Dispatcher, UserCommandsUnderscoreAndVoiceWords) {
  // "end" as a user command jumps to *end; "_end" still ends the program.
  EngineState& e = NewEngine();
  RunResult r = RunScript(e,
                          "*define\ndefsub end\ngame\n*start\n"
                          "end\n"
                          "*end\n"
                          "vsample\n"
                          "dvsample\n"
                          "mvsample\n"
                          "_end\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(e.stack.depth, 1);  // the user command's frame
  EXPECT_EQ(e.input.voiceStopOnClick, 1);
}

TEST(Dispatcher, UserCommandStackLimit) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\ndefsub again\ngame\n*start\nagain\n*again\nagain\n");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->title, "スタックエラー");
  EXPECT_EQ(r.fatal->message, "defsub文のせいでスタックが溢れました。");
  EXPECT_EQ(e.stack.depth, kCallStackSize);
}

// A word of the language whose command is not built yet says so; a word
// that is no command at all keeps the error for a misspelt one.
TEST(Dispatcher, CommandsNotBuiltYetSaySo) {
  struct Case {
    const char* line;
    const char* title;
    const char* message;
  } cases[] = {
      {"bgm \"a.ogg\"", "zumret", "zumret: command bgm is not implemented yet"},
      {"_mesbox \"a\",\"b\"", "zumret", "zumret: command mesbox is not implemented yet"},
      {"voicevol 50", "zumret", "zumret: command voicevol is not implemented yet"},  // not a voice word
      {"xsample", "構文エラー", "不正な命令\"xsample\"です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EngineState& e = NewEngine();
    RunResult r = RunScript(e, std::string("*define\ngame\n*start\n") + c.line + "\nend\n");
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.fatal->title, c.title);
    EXPECT_EQ(r.fatal->message, c.message);
    EXPECT_NE(r.fatal->text.find("\n\n0.txt line:4\n"), std::string::npos) << r.fatal->text;
  }
}

// The list of words still to build holds no word that a command table has
// (it shrinks as commands land), and each word once.
TEST(Dispatcher, PendingWordsAreInNoTable) {
  NewEngine();
  std::set<std::string_view> seen;
  for (const char* w : PendingCommands()) {
    EXPECT_EQ(FindCommand(w), nullptr) << w << " has a command now: take it off the list";
    EXPECT_TRUE(seen.insert(w).second) << w << " is listed twice";
  }
  EXPECT_TRUE(IsPendingCommand("bgm"));
  EXPECT_FALSE(IsPendingCommand("goto"));
  EXPECT_FALSE(IsPendingCommand("bgmx"));
}

// A loop that never waits still ends when the user asks (the close box, a
// time limit): the host is asked every few hundred statements, and the game
// ends as after a confirmed close, without a confirmation.
TEST(Executor, ABusyLoopEndsWhenTheHostAsks) {
  EngineState& e = NewEngine();
  Host().closeAfterRequests = 2;
  RunResult r = RunScript(e, "*define\ngame\n*start\n*a\ngoto *a\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(e.flags.closing, 1);
  EXPECT_TRUE(Host().boxes.empty());
  EXPECT_EQ(Host().closeRequests, 3);
}

TEST(Dispatcher, EveryTableWordIsUnique) {
  // BuildCommandIndex aborts on a duplicate; here the words must all be found.
  NewEngine();
  for (const char* w : {"dim", "numalias", "stralias", "intlimit", "chkdbg", "game", "end", "goto",
                        "definereset", "errorsave"})
    EXPECT_NE(FindCommand(w), nullptr) << w;
  EXPECT_EQ(FindCommand("nosuchword"), nullptr);
}

TEST(Executor, TaggedTextCallsThePretextSubroutine) {
  EngineState& e = NewEngine();
  SetScript(e, "*pre\n[Alice]Hello\n", true);
  e.exec.pretextgosubOn = 1;
  e.exec.pretextgosubLabel = "pre";
  e.exec.savePointsOn = 1;
  e.script.pos = 5;
  e.exec.statementLimit = 1;
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit&) {
  }
  EXPECT_EQ(e.exec.tagText, "Alice");
  ASSERT_EQ(e.stack.depth, 1);
  EXPECT_EQ(e.stack.entries[0], 5);  // the bracket: the subroutine's return reads the tag again
  EXPECT_EQ(e.exec.pretextDone, 1);
  EXPECT_EQ(e.exec.savePointsOn, 0);
  EXPECT_EQ(e.script.pos, 5);
}

TEST(Executor, PretextCallBeforeALineOfText) {
  EngineState& e = NewEngine();
  SetScript(e, "*pre\n" + Sjis("本文") + "\n", true);
  e.exec.pretextgosubOn = 1;
  e.exec.pretextgosubLabel = "pre";
  e.exec.tagText = "old";
  e.script.pos = 5;
  e.exec.statementLimit = 1;
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit&) {
  }
  EXPECT_EQ(e.exec.tagText, "");
  ASSERT_EQ(e.stack.depth, 1);
  EXPECT_EQ(e.stack.entries[0], 5);
  EXPECT_TRUE(e.text.displayed.empty());  // shown after the subroutine returns
}

TEST(Executor, FullWidthBracketsAreRewrittenInTheScript) {
  EngineState& e = NewEngine();
  std::string text = Sjis("【Alice】Hello\n");
  SetScript(e, "*pre\n" + text, true);
  e.exec.pretextgosubOn = 1;
  e.exec.fullWidthBrackets = 1;
  e.exec.pretextgosubLabel = "pre";
  e.script.pos = 5;
  e.exec.statementLimit = 1;
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit&) {
  }
  EXPECT_EQ(e.script.text.substr(5, 11), "[[Alice]]He");
  EXPECT_EQ(e.exec.tagText, "Alice");
  EXPECT_EQ(e.stack.entries[0], 6);  // the second bracket
  EXPECT_EQ(e.script.pos, 5);  // at *pre: the line after the label
}

TEST(Executor, EnglishLines) {
  EngineState& e = NewEngine();
  e.exec.englishMode = 1;
  SetScript(e, ">abc@next\n");
  e.exec.statementLimit = 1;
  Host().events.push_back({1000, Message{kMsgLButtonUp, 0, 0}});
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit&) {
  }
  ASSERT_EQ(e.text.displayed.size(), 1u);
  EXPECT_EQ(e.text.displayed[0], "abc @");  // odd length: a space before the mark
  EXPECT_EQ(e.script.pos, 5);
}

// One executor turn at pos 0 of ";\n*t\nend\n", with the traps set by
// `setup`: 0 when a trap jumped to *t (which ends the program), -1 when the
// turn went on with the comment.
int OneTurn(EngineState& e, const std::function<void(EngineState&)>& setup) {
  SetScript(e, ";\n*t\nend\n", true);
  setup(e);
  e.exec.statementLimit = 1;
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit& x) {
    return x.code;
  }
  return -2;
}

TEST(Executor, ClickTrapPoll) {
  struct Case {
    const char* what;
    std::function<void(EngineState&)> setup;
    bool jumped;
    int32_t leftAfter, stateAfter;
  } cases[] = {
      {"left flag fires and is cleared",
       [](EngineState& e) { e.traps.trapLabel = "t"; e.input.leftClick = 1; }, true, 0, 0},
      {"a pending release fires, the flag stays",
       [](EngineState& e) {
         e.traps.trapLabel = "t";
         e.input.leftClick = 1;
         e.queue.Post(kMsgLButtonUp);
       },
       true, 1, 0},
      {"stopped: remembered",
       [](EngineState& e) { e.traps.trapLabel = "t"; e.traps.trapState = 1; e.input.leftClick = 1; }, false, 0, 2},
      {"right only ignores left",
       [](EngineState& e) { e.traps.trapLabel = "t"; e.traps.trapRightOnly = 1; e.input.leftClick = 1; }, false, 1, 0},
      {"right with trapOnRight",
       [](EngineState& e) { e.traps.trapLabel = "t"; e.traps.trapOnRight = 1; e.input.rightClick = 1; }, true, 0, 0},
      {"skip mode with trapOnSkip",
       [](EngineState& e) { e.traps.trapLabel = "t"; e.traps.trapOnSkip = 1; e.input.skipMode = 1; }, true, 0, 0},
      {"timer trap armed: click trap not polled",
       [](EngineState& e) {
         e.traps.trapLabel = "t";
         e.input.leftClick = 1;
         e.traps.timerTrapActive = 1;
         e.traps.timerTrapLabel = "t";
         e.traps.timerTrapDeadline = 1000000;
       },
       false, 1, 0},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    int code = OneTurn(e, c.setup);
    EXPECT_EQ(code, c.jumped ? 0 : -1) << c.what;
    EXPECT_EQ(e.traps.trapLabel.empty(), c.jumped) << c.what;
    EXPECT_EQ(e.input.leftClick, c.leftAfter) << c.what;
    EXPECT_EQ(e.traps.trapState, c.stateAfter) << c.what;
  }
}

TEST(Executor, TimerTrapFiresAtItsDeadline) {
  for (uint32_t now : {499u, 500u}) {
    EngineState& e = NewEngine();
    Host().now = now;
    int code = OneTurn(e, [](EngineState& e) {
      e.traps.timerTrapActive = 1;
      e.traps.timerTrapLabel = "t";
      e.traps.timerTrapDeadline = 500;
    });
    EXPECT_EQ(code, now >= 500 ? 0 : -1) << now;
    EXPECT_EQ(e.traps.timerTrapLabel.empty(), now >= 500) << now;
  }
}

TEST(Executor, ReadMarksAndSkipMode) {
  EngineState& e = NewEngine();
  OneTurn(e, [](EngineState& e) {
    e.logs.readMarks.assign(2, 0);
    e.input.skipMode = 1;
  });
  EXPECT_EQ(e.input.skipMode, 0);        // unread: skipping stops
  EXPECT_EQ(e.logs.readMarks[0], 0x01);  // and position 0 is now read
  EngineState& f = NewEngine();
  OneTurn(f, [](EngineState& e) {
    e.logs.readMarks.assign(2, 1);
    e.input.skipMode = 1;
  });
  EXPECT_EQ(f.input.skipMode, 1);
}

TEST(Executor, SavePointsAtThePageStart) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\ngame\n*start\n;a\n;b\nend\n");
  ASSERT_FALSE(r.fatal);
  EXPECT_GT(e.exec.savePoints, 2);  // every statement at column 0, line 0 with save points on
  EngineState& f = NewEngine();
  RunResult s = RunScript(f, "*define\n;a\n;b\ngame\n*start\nend\n");
  ASSERT_FALSE(s.fatal);
  EXPECT_LE(f.exec.savePoints, 2);  // none in the definition block
}

TEST(Executor, DefineresetRunsTheDefinitionPassAgain) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\ngame\n*start\ndefinereset\n", 40);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_GT(e.flags.definePasses, 2);
}

}  // namespace
}  // namespace zumret::test
