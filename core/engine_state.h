// EngineState: the one record of interpreter state. Each folder declares its
// own part in its own header; this header puts them together. There is one
// instance (Engine()), made at process start; tests reset it with
// ResetProcessState().
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "core/app.h"
#include "core/diag.h"
#include "core/executor.h"
#include "core/script.h"
#include "gfx/button.h"
#include "gfx/compose.h"
#include "gfx/draw.h"
#include "gfx/image_state.h"
#include "gfx/effect.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "lang/csv.h"
#include "lang/data.h"
#include "lang/settings.h"
#include "lang/vars.h"
#include "platform/host.h"
#include "plugin/library.h"
#include "sound/sound.h"
#include "state/logs.h"
#include "text/choice.h"
#include "text/display.h"
#include "text/glyph.h"
#include "text/log.h"
#include "text/wait.h"
#include "text/window.h"
#include "ui/menu.h"

namespace zumret {

struct EngineState {
  Host* host = nullptr;
  MessageQueue queue;

  AppContext app;
  InputState input;
  EngineFlags flags;
  MenuSettings settings;
  DialogTexts texts;
  MenuState menu;

  ScriptImage script;
  LabelTable labels;
  ExecState exec;
  CallStack stack;
  TrapState traps;
  DiagState diag;

  DefinitionFlags defs;
  DataState data;
  CsvState csv;
  VarStore vars;
  AliasTable aliases;

  ScreenState screen;
  ImageState images;
  EffectState effects;
  ComposeState compose;
  SpriteState sprites;
  ButtonState buttons;
  DrawState draw;
  MessageWindow window;
  TextState text;
  GlyphState glyphs;
  TextLog log;
  ChoiceState choices;
  CursorState cursors;
  LogState logs;
  GlobalState globals;
  SaveState saves;
  SoundState sound;
  OggLibrary ogg;
  ArchiveState archive;
  PluginResults pluginResults;

  uint32_t randomState = 0;  // the script's pseudo-random generator
  std::string gameDir;       // UTF-8, absolute
};

EngineState& Engine();
// Tests only: a fresh zero state with the given host.
void ResetProcessState(Host* host);

// Process start and the engine's main routine (never returns).
struct StartOptions {
  std::string gameDir;       // UTF-8
  std::string commandLine;
  bool trace = false;
  bool fullScreen = false;
};
// Returns the exit status for main() when start-up fails before the engine
// runs (second instance, bad directory); otherwise does not return.
int ProcessStart(EngineState& e, Host* host, const StartOptions& options);
[[noreturn]] void RunEngine(EngineState& e);

// The definition pass alone (steps 1-14), for tests.
void DefinitionPass(EngineState& e);

}  // namespace zumret
