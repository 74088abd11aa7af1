// Settings of the definition block, game and definereset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "core/window.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"
#include "ui/menu.h"

namespace zumret::test {
namespace {

TEST(Settings, FlagsOfTheDefinitionBlock) {
  EngineState& e = NewEngine();
  // The flags are read after the script has run through to end, so they must survive both the game
  // command and the jump into *start. Two of them are kept in e.exec, the others in e.defs.
  RunResult r = RunScript(e,
                          "*define\nusewheel\nuseescspc\nnodv\nctrlalt\nenglish\nzenkakko\n"
                          "mode_ext\nmode_torin\nmode_vell\ngame\n*start\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(e.defs.wheelReported, 1);
  EXPECT_EQ(e.defs.escSpaceReported, 1);
  EXPECT_EQ(e.defs.noVoiceError, 1);
  EXPECT_EQ(e.defs.ctrlAltSkip, 1);
  EXPECT_EQ(e.exec.englishMode, 1);
  EXPECT_EQ(e.exec.fullWidthBrackets, 1);
  EXPECT_EQ(e.defs.autoModeEnabled, 1);
  EXPECT_EQ(e.defs.noInitialHover, 1);
  EXPECT_EQ(e.defs.hideLowSpritesInMenu, 1);
}

TEST(Settings, CaptionVersionAndEnglishDialogs) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\ncaption \"" + Sjis("題名") + "\"\nversionstr \"v1\",\"" + Sjis("作者") +
                                 "\"\nenglishdialog\ngame\n*start\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  // The script supplies the caption through Sjis, and the host receives it as the plain text of
  // this source file.
  EXPECT_EQ(Host().caption, "題名");
  // The About box and the confirmations show the texts the script set; the
  // buttons stay yes and no.
  Host().boxes.clear();
  // One answer per expected box, in order. The two "no" answers matter: they keep the reset and
  // the quit from being carried out while the queue is drained.
  Host().answers = {kIdOk, kIdNo, kIdNo};
  PostCommand(e, kCmdVersion);
  PostCommand(e, kCmdReset);
  e.queue.Post(kMsgClose);
  // Posting only queues the three requests. The boxes appear as PumpOne handles them, until it
  // reports that nothing is left.
  while (PumpOne(e, PumpSleep::None)) {
  }
  ASSERT_EQ(Host().boxes.size(), 3u);
  EXPECT_EQ(Host().boxes[0], "バージョン情報|v1\n作者\n\nZumret " ZUMRET_VERSION);
  EXPECT_EQ(Host().boxes[1], "reset|return to main menu?");
  EXPECT_EQ(Host().boxes[2], "quit|quit?");  // "no": no exit was thrown
}

TEST(Settings, GameAfterResetmenuPostsTheCheckMarks) {
  EngineState& e = NewEngine();
  BuildDefaultMenu(e);
  e.menu.resetMenuUsed = 1;  // as resetmenu leaves it
  // Each value picks one expected id: sound off, skipping of read text on, CD off, page mode, and
  // speed index 2 for fast. The two equal font names on the last line select the default font
  // item.
  e.settings.soundOn = 0;
  e.settings.readSkipOnly = 1;
  e.settings.cdAudioOn = 0;
  e.settings.pageMode = 1;
  e.settings.textSpeedIndex = 2;
  e.settings.defaultFontName = e.settings.pendingFontName = "x";
  SetScript(e, "game\n");
  // The dispatcher is called directly here, so the position has to be moved past "game" by hand.
  e.script.pos = 4;  // after the word
  CommandDispatcher(e, "game");
  std::vector<int> ids;
  // Other kinds of message may be queued too; only menu commands count, and wParam carries their
  // id.
  for (const Message& m : e.queue.items)
    if (m.id == kMsgCommand) ids.push_back(static_cast<int>(m.wParam));
  EXPECT_EQ(ids, (std::vector<int>{kCmdWindow, kCmdSoundOff, kCmdReadSkipOn, kCmdCdOff, kCmdPageMode,
                                   kCmdSpeedFast, kCmdDefaultFont}));
  EXPECT_EQ(e.settings.currentFontItem, -1);
  EXPECT_EQ(e.exec.gameStarted, 1);
}

TEST(Settings, DefineresetReloadsTheScriptFromDisk) {
  EngineState& e = NewEngine();
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the temporary directory is removed.
  auto old = std::filesystem::current_path();
  char tmpl[] = "/tmp/zumret-redefine-XXXXXX";
  // mkdtemp writes the generated name into its argument, which therefore has to be a writable
  // array.
  std::filesystem::path dir = mkdtemp(tmpl);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(dir / "0.txt") << "*define\nnumalias first,1\ngame\n*start\ndefinereset\n";
  std::string error;
  ASSERT_TRUE(fs::EnterGameDir(dir.string(), &error));

  DefinitionPass(e);
  EXPECT_NE(FindNumericAlias(e, "first"), nullptr);
  ResetGame(e);
  StatementExecutor(e, 0);  // runs definereset and returns
  // definereset only raises a request and ends the executor; the caller has to start the next
  // definition pass.
  EXPECT_EQ(e.flags.redefineRequested, 1);

  // The file changes on disk before the definition pass runs again.
  std::ofstream(dir / "0.txt", std::ios::trunc) << "*define\nnumalias second,2\ngame\n*start\nend\n";
  // This comes after the rewrite and before the second pass, so that nothing cached earlier stands
  // in for the new file.
  fs::InvalidateCache();
  DefinitionPass(e);
  EXPECT_EQ(FindNumericAlias(e, "first"), nullptr);  // aliases are emptied
  ASSERT_NE(FindNumericAlias(e, "second"), nullptr);
  // The pass clears the request itself.
  EXPECT_EQ(e.flags.redefineRequested, 0);
  EXPECT_EQ(e.flags.definePasses, 2);

  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zumret::test
