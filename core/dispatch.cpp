// The command index and the dispatcher.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "platform/text/sjis.h"

namespace zumret {

// One table per owner, listed in the order of the command vocabulary.
extern const CommandTable kDiagCommandTable;      // core/diag.cpp
extern const CommandTable kVarCommandTable;       // lang/var_commands.cpp
extern const CommandTable kControlCommandTable;   // lang/control.cpp
extern const CommandTable kDataCommandTable;      // lang/data.cpp
extern const CommandTable kFileCommandTable;      // lang/files.cpp
extern const CommandTable kSettingsCommandTable;  // lang/settings.cpp
extern const CommandTable kWindowCommandTable;      // text/window_commands.cpp
extern const CommandTable kTextDisplayCommandTable; // text/display_commands.cpp
extern const CommandTable kWaitCommandTable;        // text/wait_commands.cpp
extern const CommandTable kLogCommandTable;         // text/log_commands.cpp
extern const CommandTable kChoiceCommandTable;      // text/choice_commands.cpp
extern const CommandTable kQueryCommandTable;       // text/query_commands.cpp
extern const CommandTable kImageCommandTable;     // gfx/image_commands.cpp
extern const CommandTable kComposeCommandTable;   // gfx/compose_commands.cpp
extern const CommandTable kSpriteCommandTable;    // gfx/sprite_commands.cpp
extern const CommandTable kButtonCommandTable;    // gfx/button_commands.cpp
extern const CommandTable kDrawCommandTable;      // gfx/draw_commands.cpp
extern const CommandTable kSoundCommandTable;     // sound/sound_commands.cpp
extern const CommandTable kArchiveCommandTable;   // archive/commands.cpp
extern const CommandTable kEffectCommandTable;    // gfx/effect_commands.cpp
extern const CommandTable kMovieCommandTable;     // sound/movie.cpp
extern const CommandTable kPluginCommandTable;    // plugin/commands.cpp
extern const CommandTable kDialogCommandTable;    // ui/dialog.cpp
extern const CommandTable kStateCommandTable;     // state/commands.cpp

namespace {

const CommandTable* const kAllTables[] = {
    &kDiagCommandTable,
    &kVarCommandTable,
    &kControlCommandTable,
    &kDataCommandTable,
    &kFileCommandTable,
    &kSettingsCommandTable,
    &kWindowCommandTable,
    &kTextDisplayCommandTable,
    &kWaitCommandTable,
    &kLogCommandTable,
    &kChoiceCommandTable,
    &kQueryCommandTable,
    &kImageCommandTable,
    &kComposeCommandTable,
    &kSpriteCommandTable,
    &kButtonCommandTable,
    &kDrawCommandTable,
    &kSoundCommandTable,
    &kArchiveCommandTable,
    &kEffectCommandTable,
    &kMovieCommandTable,
    &kPluginCommandTable,
    &kDialogCommandTable,
    &kStateCommandTable,
};

// Words of the script language whose commands are not built yet, in the
// order of the vocabulary. A script using one is told that (rather than that
// the word is misspelt). A word leaves this list when its command lands in a
// table; a test checks that no word is in both.
constexpr const char* kPendingCommands[] = {
    // the right-click menu
    "deletemenu", "insertmenu", "killmenu", "menu_automode", "menu_cd_off", "menu_cd_on", "menu_click_def",
    "menu_click_page", "menu_dwavvol", "menu_end", "menu_full", "menu_window", "menuselectcolor",
    "menuselectvoice", "menusetwindow", "reset", "resetmenu", "rlookback", "rmenu", "rmode", "roff",
    "systemcall",
};

// Commands that change nothing a save file keeps but the read position,
// and those that change variables, arrays and the call stack besides. None
// of them waits, shows or plays anything. (return is not here: it may show
// the wait a textgosub routine stopped at.)
constexpr const char* kPositionCommands[] = {
    "goto", "if", "notif", "jumpf", "jumpb", "skip", "tablegoto",
};
constexpr const char* kVariableCommands[] = {
    "mov", "mov3", "mov4", "mov5", "mov6", "mov7", "mov8", "mov9", "mov10", "movl", "add", "sub", "mul", "div",
    "mod", "inc", "dec", "cmp", "len", "mid", "itoa", "itoa2", "atoi", "rnd", "rnd2", "sin", "cos", "tan",
    "split", "splitnum", "getparam", "gosub", "for", "next", "break", "labelexist", "getret", "gettimer",
    "resettimer", "date", "time", "getversion",
};

StateTouch TouchOf(std::string_view word) {
  for (const char* w : kPositionCommands)
    if (word == w) return StateTouch::kPosition;
  for (const char* w : kVariableCommands)
    if (word == w) return StateTouch::kVariables;
  return StateTouch::kAny;
}

struct IndexEntry {
  CommandFn fn;
  const char* owner;
};

std::unordered_map<std::string, IndexEntry, StringHash, StringEq>& Index() {
  static std::unordered_map<std::string, IndexEntry, StringHash, StringEq> index;
  return index;
}

// The lookup table: open addressing over a power-of-two table, keyed by a
// cheap hash of the word; the word itself is compared in full.
constexpr size_t kSlots = 4096;  // more than four times the vocabulary
struct Slot {
  const char* word = nullptr;
  uint32_t length = 0;
  CommandFn fn = nullptr;
  StateTouch touch = StateTouch::kAny;
};
Slot g_slots[kSlots];

inline uint32_t WordHash(std::string_view w) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(w.size());
  for (unsigned char c : w) h = (h ^ c) * 16777619u;
  return h;
}

void InsertSlot(const char* word, CommandFn fn) {
  std::string_view w(word);
  for (size_t i = WordHash(w) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    if (!g_slots[i].word) {
      g_slots[i] = Slot{word, static_cast<uint32_t>(w.size()), fn, TouchOf(w)};
      return;
    }
  }
}

}  // namespace

void BuildCommandIndex() {
  auto& index = Index();
  if (!index.empty()) return;
  index.reserve(1024);
  for (const CommandTable* t : kAllTables) {
    for (size_t i = 0; i < t->count; ++i) {
      const CommandEntry& row = t->rows[i];
      auto [it, inserted] = index.emplace(row.word, IndexEntry{row.fn, t->owner});
      if (inserted) InsertSlot(row.word, row.fn);
      if (!inserted) {
        // A programming error, caught by every test run.
        std::fprintf(stderr, "zumret: command \"%s\" is defined in %s and in %s\n", row.word,
                     it->second.owner, t->owner);
        std::abort();
      }
    }
  }
}

CommandFn FindCommand(std::string_view word, StateTouch* touch) {
  for (size_t i = WordHash(word) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    const Slot& slot = g_slots[i];
    if (!slot.word) return nullptr;
    if (slot.length == word.size() && std::memcmp(slot.word, word.data(), word.size()) == 0) {
      if (touch) *touch = slot.touch;
      return slot.fn;
    }
  }
}

size_t CommandCount() { return Index().size(); }

std::span<const char* const> PendingCommands() { return kPendingCommands; }

bool IsPendingCommand(std::string_view word) {
  for (const char* w : kPendingCommands)
    if (word == w) return true;
  return false;
}

void CommandDispatcher(EngineState& e, std::string_view word) {
  if (e.exec.resetAfterWait) {
    ResetGame(e);
    return;
  }
  if (e.diag.window.open || e.diag.traceToStderr) TraceCommand(e, word);

  if (!word.empty() && word[0] == '_') {
    word.remove_prefix(1);  // the built-in runs even where a user command has the name
  } else {
    if (IsUserCommand(e, word)) {
      if (e.stack.depth >= kCallStackSize)
        ErrorReport(e, "スタックエラー", "defsub文のせいでスタックが溢れました。");
      e.stack.entries[e.stack.depth++] = e.script.pos;  // getparam reads the arguments from here
      NoteSavedStateChange(e.saves, StateTouch::kVariables);
      JumpToLabel(e, word);
      return;
    }
  }

  StateTouch touch = StateTouch::kAny;
  if (CommandFn fn = FindCommand(word, &touch)) {
    NoteSavedStateChange(e.saves, touch);
    fn(e);
    return;
  }
  NoteSavedStateChange(e.saves, StateTouch::kAny);

  if (IsPendingCommand(word))
    ErrorReport(e, "zumret", "zumret: command " + Sj(word) + " is not implemented yet");

  // Words that name no command play voices.
  if (word.size() >= 2 && word[0] == 'd' && word[1] == 'v') {
    PlayVoiceChannel0(e, "voice\\" + std::string(word.substr(2)) + ".wav");
  } else if (word.size() >= 2 && word[0] == 'm' && word[1] == 'v') {
    PlayVoiceMusic(e, "voice\\" + std::string(word.substr(2)) + ".mp3");
  } else if (!word.empty() && word[0] == 'v') {
    PlayVoiceMci(e, "voice\\" + std::string(word.substr(1)) + ".wav");
    e.input.voiceStopOnClick = 1;
  } else {
    ErrorReport(e, "構文エラー", "不正な命令\"" + Sj(word) + "\"です。");
  }
}

}  // namespace zumret
