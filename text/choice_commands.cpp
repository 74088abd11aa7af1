// The choice commands: select, selgosub, selnum, the csel family, and the
// choice colours and sounds.
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/script.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "text/choice.h"
#include "text/log.h"
#include "text/window.h"

namespace zumret {

namespace {

// Choice lists may run over several lines.
unsigned char SkipSpace(EngineState& e) {
  // Stops at the first byte that is no blank or line break and returns it unread, so the caller
  // can test it and still parse it.
  ScriptImage& s = e.script;
  for (;;) {
    const unsigned char c = s.Cur();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c;
    ++s.pos;
  }
}

// Reads the text and label pairs (or texts alone) into the choice table.
// Entries with an empty text are dropped; those past the table's end are
// read and dropped too.
void ReadChoices(EngineState& e, bool withLabels) {
  ChoiceState& c = Choices(e);
  c.count = 0;
  for (;;) {
    SkipSpace(e);
    std::string text, label;
    ReadString(e, text);
    if (withLabels) {
      SkipSpace(e);
      ReadComma(e);
      SkipSpace(e);
      ReadLabel(e, label);
    }
    // A dropped empty text leaves no gap: "A", "", "B" gives B the index 1, which is also the
    // number selnum would store.
    if (!text.empty() && c.count < kMaxChoices) {
      c.entries[static_cast<size_t>(c.count)] = ChoiceEntry{std::move(text), std::move(label)};
      ++c.count;
    }
    // If no comma follows, the position goes back to before the blanks, so the line break that
    // ends the statement is left for the script reader.
    const int32_t save = e.script.pos;
    if (SkipSpace(e) != ',') {
      e.script.pos = save;
      return;
    }
    ++e.script.pos;
  }
}

int32_t Choose(EngineState& e) {
  ChoiceState& c = Choices(e);
  // ChooseItem takes a plain array of strings, while the table holds each text beside its label,
  // so the texts are copied out.
  std::string texts[kMaxChoices];
  for (int32_t k = 0; k < c.count; ++k) texts[k] = c.entries[static_cast<size_t>(k)].text;
  // The list begins at the current text position, below or after what the page already shows.
  return ChooseItem(e, c.count, e.window.column, e.window.line, texts);
}

void TakeChoice(EngineState& e, int32_t k) {
  ClearPage(e);
  CommitLogPage(e);
  // Copied so that the jump works on its own string and not on a reference into the choice table.
  const std::string label = Choices(e).entries[static_cast<size_t>(k)].label;
  JumpToLabel(e, label);
}

void cmd_select(EngineState& e) {
  ReadChoices(e, true);
  const int32_t k = Choose(e);
  // A reset makes ChooseItem return 0, which looks like the first choice; the flag keeps that from
  // causing a jump.
  if (k >= 0 && !e.flags.resetRequested) TakeChoice(e, k);
}

void cmd_selgosub(EngineState& e) {
  ReadChoices(e, true);
  const int32_t k = Choose(e);
  if (k < 0 || e.flags.resetRequested) return;
  CallStack& st = e.stack;
  if (st.depth >= kCallStackSize) ErrorReport(e, "スタックエラー", "gosub文のせいでスタックが溢れました。");
  // Pushed only once a choice is taken, so a list given up leaves the stack alone. It must come
  // before TakeChoice, whose jump moves script.pos; the saved position is the one just after the
  // list.
  st.entries[st.depth++] = e.script.pos;
  TakeChoice(e, k);
}

void cmd_selnum(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "selnumの第一引数は数値変数です。");
  SkipSpace(e);
  ReadComma(e);
  ReadChoices(e, false);
  // Compared after the choice to tell whether the right-click handler has called a subroutine.
  const int32_t depth = e.stack.depth;
  const int32_t k = Choose(e);
  // A gosub of the right click returns into this statement's successor
  // with the page as it was.
  if (k < 0 && e.stack.depth > depth) return;
  ClearPage(e);
  CommitLogPage(e);
  // The first choice gives 0. Without a choice, or on a reset, the variable keeps its old value.
  if (k >= 0 && !e.flags.resetRequested) NumVar(e, var) = k;
}

void cmd_csel(EngineState& e) {
  ReadChoices(e, true);
  ChoiceState& c = Choices(e);
  c.cselCount = c.count;
  // The texts get their own copy for the button hooks and getcselstr, while the labels stay in the
  // shared table, where cselgoto finds them.
  for (int32_t k = 0; k < c.count; ++k) c.cselTexts[static_cast<size_t>(k)] = c.entries[static_cast<size_t>(k)].text;
  e.exec.savePointsOn = 0;
  e.window.inComposition = 1;
  Redraw(e, nullptr);
  PlayEffect(e, 1, 0, {}, nullptr);
  // The command draws no list itself; the script must have a customsel label whose code sets up
  // the buttons.
  JumpToLabel(e, "customsel");
}

void cmd_cselgoto(EngineState& e) {
  const int32_t k = ReadInteger(e);
  ChoiceState& c = Choices(e);
  // An index outside the stored choices would jump through a stale entry.
  if (k < 0 || k >= c.count) ErrorReport(e, "エラー", "cselgotoの選択肢番号が範囲外です。");
  TakeChoice(e, k);
}

void cmd_getcselnum(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "getcselnumの第一引数は数字変数です。");
  NumVar(e, var) = Choices(e).cselCount;
}

void cmd_getcselstr(EngineState& e) {
  const int32_t var = ReadStrTarget(e, "getcselstrの第一引数は文字変数です。");
  ReadComma(e);
  const int32_t k = ReadInteger(e);
  const ChoiceState& c = Choices(e);
  // An index outside the table gives an empty string and no error.
  StrVar(e, var) = k >= 0 && k < kMaxChoices ? c.cselTexts[static_cast<size_t>(k)] : std::string();
}

void cmd_nextcsel(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "nextcsel命令の第一パラメータは数字変数です。", "エラー");
  int32_t result = 0;
  const CallStack& st = e.stack;
  // The top of the call stack is where the current subroutine will return, so the command looks at
  // what the script runs next after that. With no usable return position the result stays 0.
  if (st.depth > 0 && st.entries[st.depth - 1] >= 0 && st.entries[st.depth - 1] < e.script.length) {
    const ScriptImage& s = e.script;
    int32_t p = st.entries[st.depth - 1];
    for (;;) {
      unsigned char ch = s.At(p);
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
        ++p;
        continue;
      }
      // Comments are passed over to the end of their line, so "csel" is found even with comment
      // lines before it.
      if (ch == ';') {
        while (p < s.length && s.At(p) != '\n') ++p;
        continue;
      }
      break;
    }
    const std::string_view rest(s.text.c_str() + p, static_cast<size_t>(s.length - p));
    if (rest.substr(0, 4) == "csel") {
      const unsigned char after = rest.size() > 4 ? static_cast<unsigned char>(rest[4]) : 0;
      // Must be the whole word: "csel" before a blank, a quote or the end gives 1, while
      // "cselgoto" gives 0.
      result = !(after == '_' || (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') ||
                 (after >= '0' && after <= '9'));
    }
  }
  NumVar(e, var) = result;
}

uint32_t ReadSelectColour(EngineState& e) {
  SkipBlanks(e);
  ScriptImage& s = e.script;
  if (s.Cur() != '#') ErrorReport(e, "エラー", "selectcolorのパラメータが違います。");
  // All six digits are checked before ReadColour gets the text, since it is handed just a pointer.
  for (int i = 1; i <= 6; ++i) {
    const unsigned char c = s.At(s.pos + i);
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) ErrorReport(e, "エラー", "selectcolorのパラメータが違います。");
  }
  const uint32_t colour = ReadColour(e, s.text.c_str() + s.pos + 1);
  // The '#' and its six digits.
  s.pos += 7;
  return colour;
}

void cmd_selectcolor(EngineState& e) {
  // The highlight colour comes first in the script, then the normal one; both are read before
  // either is stored.
  const uint32_t on = ReadSelectColour(e);
  ReadComma(e);
  const uint32_t off = ReadSelectColour(e);
  Choices(e).highlightColour = on;
  Choices(e).normalColour = off;
}

void ReadSound(EngineState& e, std::string& out) {
  ReadString(e, out);
  // Longer names are cut to kChoiceSoundBytes bytes.
  if (out.size() > kChoiceSoundBytes) out.resize(kChoiceSoundBytes);
}

void cmd_selectvoice(EngineState& e) {
  ChoiceState& c = Choices(e);
  // The order in the script is appear, move, decide. An empty string silences that sound, as
  // PlaySound skips empty names.
  ReadSound(e, c.appearSound);
  ReadComma(e);
  ReadSound(e, c.moveSound);
  ReadComma(e);
  ReadSound(e, c.decideSound);
}

constexpr CommandEntry kRows[] = {
    {"select", cmd_select},           {"selgosub", cmd_selgosub},
    {"selnum", cmd_selnum},           {"csel", cmd_csel},
    {"cselgoto", cmd_cselgoto},       {"getcselnum", cmd_getcselnum},
    {"getcselstr", cmd_getcselstr},   {"nextcsel", cmd_nextcsel},
    {"selectcolor", cmd_selectcolor}, {"selectvoice", cmd_selectvoice},
};

}  // namespace

// A const at namespace scope is private to its source file by default; extern lets other files
// link to the table.
extern const CommandTable kChoiceCommandTable = MakeTable("text/choice_commands.cpp", kRows);

}  // namespace zumret
