// Process start and RunEngine: the definition pass and the statement loop.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/surface.h"
#include "lang/data.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "text/choice.h"
#include "text/lookback.h"
#include "text/text_picture.h"
#include "ui/menu.h"

namespace zumret {

namespace {

constexpr size_t kConfigLineChars = 255;

// "config.txt": only a line beginning with "cdfadeoff" means anything. Lines
// are read in pieces of at most 255 characters, each piece a line of its own.
void ReadConfig(EngineState& e) {
  std::string text;
  if (!fs::AppendTextFile("config.txt", text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    for (size_t piece = start; piece < end; piece += kConfigLineChars)
      if (end - piece >= 9 && text.compare(piece, 9, "cdfadeoff") == 0) e.sound.cdFadeOff = 1;
    start = end + 1;
  }
}

void SetStartupDefaults(EngineState& e) {
  MenuSettings& s = e.settings;
  s.textSpeedIndex = 1;
  s.soundOn = 1;
  s.cdAudioOn = 1;
  s.readSkipOnly = 1;
  s.defaultFontName = Utf8ToSjis("ＭＳ ゴシック");
  DialogTexts& t = e.texts;
  t.closeText = Utf8ToSjis("終了しますか？");
  t.closeTitle = Utf8ToSjis("終了確認");
  t.resetText = Utf8ToSjis("リセットしますか？");
  t.resetTitle = Utf8ToSjis("リセット確認");
  t.versionText = Utf8ToSjis("Zumret " ZUMRET_VERSION);
  t.creditText.clear();
}

// Memory ran out somewhere in the engine (a picture, an array or a text too
// large for this machine): the allocation that failed is gone with the
// unwound stack, so the report and the destroy handling have room to run.
[[noreturn]] void OutOfMemory(EngineState& e) {
  const std::string where = e.labels.count() > 0 ? "running " + ScriptPositionText(e, e.script.pos)
                                                 : std::string("loading the script");
  try {
    FatalError(e, "zumret: out of memory while " + where);
  } catch (const std::bad_alloc&) {
    std::fputs("zumret: out of memory\n", stderr);
    std::_Exit(1);
  }
}

}  // namespace

int ProcessStart(EngineState& e, Host* host, const StartOptions& options) {
  e.host = host;
  BuildCommandIndex();
  InitAlphaTable();
  InstallTextPictures(e);
  InstallChoiceHooks(e);
  InstallPluginHooks(e);
  std::string error;
  if (!fs::EnterGameDir(options.gameDir, &error)) {
    host->ReportFatal("zumret", "zumret: cannot open the game directory " + error);
    return 2;
  }
  e.gameDir = fs::GameDir();
  // A game that cannot be written keeps its files in the user's data directory.
  ChooseFileHome(e);
  // A script's path that leaves the game is a fatal error for every command.
  GuardScriptFiles();
  if (!fs::AcquireInstanceLock()) {
    // The second instance did not run the game: a failure, not a success.
    host->MessageBox("同時に二つ実行しないでください", "起動エラー", MbButtons::Ok, MbIcon::Error);
    return 1;
  }
  e.randomState = host->NowMs();
  e.app.commandLine = options.commandLine;
  e.diag.traceToStderr = options.trace;
  e.screen.width = 640;
  e.screen.height = 480;
  host->SetScreenSize(e.screen.width, e.screen.height);
  host->SetActivityCounter(&e.exec.statements);
  BuildDefaultMenu(e);
  AttachMenuBar(e, true);
  if (options.fullScreen) PostCommand(e, kCmdFullScreen);
  try {
    RunEngine(e);
  } catch (const std::bad_alloc&) {
    OutOfMemory(e);
  } catch (const PictureMemoryError& error) {
    // A picture past the limits, made where no command turned it into an error.
    ReportPictureMemory(e, error, "");
  }
}

void DefinitionPass(EngineState& e) {
  bool again = e.flags.definePasses++ > 0;
  // Defaults that precede the script.
  e.menu.menuCustomised = 0;
  ReadEnvironmentEarly(e);  // the save directory, where the global variables are
  e.exec.userCommands.clear();
  e.exec.userCommandSet.clear();
  // The rest of the defaults.
  SetStartupDefaults(e);
  ResetSaveSettings(e);
  ResetTextDisplay(e);
  ResetLookbackSettings(e);
  ResetChoices(e);  // selectcolor and selectvoice set in *define outlive the game start
  e.randomState = e.host->NowMs();
  StopAllSound(e, false);

  LoadScript(e);
  CreateScreenSurfaces(e);
  ResetSprites(e);  // a new definition pass starts without sprites; a game reset keeps them

  ResetVarDefinitions(e.vars);
  ClearVariables(e.vars, 0, e.vars.globalBorder);
  if (!LoadGlobalVariables(e)) ClearVariables(e.vars, e.vars.globalBorder, kVarCount);
  e.flags.globalsRead = 1;
  e.aliases.Clear();

  CheckMenuItem(e, kCmdDefaultFont, true);
  e.settings.currentFontItem = kCmdDefaultFont;
  if (again && !e.input.menuDeleted && !e.app.fullScreen) AttachMenuBar(e, true);
  e.flags.redefineRequested = 0;

  BuildLabelTable(e);
  StatementExecutor(e, 1);

  if (!e.menu.menuCustomised) InsertFontList(e);
  ReadLogs(e);
  LoadLookbackButtons(e);
  ApplyEnvironment(e);

  e.host->ShowWindow();
  e.app.windowShown = true;
  PaintWindow(e);
  e.host->SleepMs(500);
  StartTimer(e, 30);
}

void RunEngine(EngineState& e) {
  StartSound(e);
  ProbeOggLibraries(e);
  ReadConfig(e);
  if (fs::Exists("trace.507")) e.flags.debugMode = 1;
  e.flags.redefineRequested = 0;

  for (;;) {
    DefinitionPass(e);
    do {
      ResetGame(e);
      e.host->SleepMs(5);
      StatementExecutor(e, 0);
      if (e.flags.closing) DestroyWindow(e, 0);
    } while (!e.flags.redefineRequested);
    e.script.text.clear();
    e.script.text.shrink_to_fit();
  }
}

}  // namespace zumret
