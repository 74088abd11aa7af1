// The text display commands: speeds, ruby, kinsoku, clickstr, the line-page
// modes, line breaks and the text position, puttext and the textgosub return.
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "gfx/surface.h"
#include "lang/readers.h"
#include "text/display.h"
#include "text/layout.h"
#include "text/log.h"
#include "text/window.h"

namespace zumret {

namespace {

// Lists set longer than their buffers keep what fits, cut at a character.
void SetList(std::string& list, std::string value, size_t limit) {
  CutAtCharacter(value, limit);
  list = std::move(value);
}

// rubyon and rubyon2: no arguments (the line ends, or ':' or ';' follows)
// mean half the glyph size and the window font.
void ReadRubyArguments(EngineState& e) {
  TextState& t = e.text;
  const unsigned char c = SkipBlanks(e);
  if (c == '\0' || c == '\n' || c == '\r' || c == ':' || c == ';') {
    t.rubyWidth = -1;
    t.rubyHeight = -1;
    t.rubyFont.clear();
    return;
  }
  t.rubyWidth = ReadInteger(e);
  ReadComma(e);
  t.rubyHeight = ReadInteger(e);
  t.rubyFont.clear();
  if (SkipBlanks(e) == ',') {
    ReadComma(e);
    std::string face;
    ReadString(e, face);
    SetList(t.rubyFont, std::move(face), kFontNameBytes);
  }
}

// texec and texec2: the end of a textgosub routine. A page wait clears the
// page now (texec) or when the next text starts (texec2); a click wait that
// ended its script line ends the text line.
void TextgosubReturn(EngineState& e, bool deferPage) {
  ExecState& x = e.exec;
  if (!x.textCallPending) return;
  x.textCallPending = 0;
  const char kind = x.textCallWait;
  x.textCallWait = 0;
  MessageWindow& w = e.window;
  if (kind == '\\') {
    if (deferPage) {
      x.newPagePending = 1;
    } else {
      w.column = 0;
      w.line = 0;
      CommitLogPage(e);
      ClearPage(e);
    }
  } else if (kind == '@') {
    if (e.text.atEndOfScriptLine && w.column != 0) NewLine(e);
  }
}

void cmd_textspeed(EngineState& e) { e.window.textSpeed = ReadInteger(e); }

void cmd_defaultspeed(EngineState& e) {
  int32_t* speeds = e.text.menuSpeeds;
  speeds[0] = ReadInteger(e);
  ReadComma(e);
  speeds[1] = ReadInteger(e);
  ReadComma(e);
  speeds[2] = ReadInteger(e);
}

void cmd_textspeeddefault(EngineState& e) { DefaultTextSpeed(e); }

void cmd_settextspeed(EngineState& e) {
  e.text.speedSliderMin = ReadInteger(e);
  ReadComma(e);
  e.text.speedSliderMax = ReadInteger(e);
}

void cmd_rubyon(EngineState& e) {
  ReadRubyArguments(e);
  e.text.rubyOn = 1;
}

void cmd_rubyon2(EngineState& e) {
  ReadRubyArguments(e);
  e.text.rubyOn2 = 1;
}

void cmd_rubyoff(EngineState& e) {
  e.text.rubyOn = 0;
  e.text.rubyOn2 = 0;
}

void cmd_kinsoku(EngineState& e) {
  std::string word;
  ReadToken(e, word);
  if (word == "on") e.text.kinsokuOff = 0;
  else if (word == "off") e.text.kinsokuOff = 1;
  else ErrorReport(e, "エラー", "kinsoku命令にはonかoffを指定してください。");
}

void cmd_setkinsoku(EngineState& e) {
  std::string head, tail;
  ReadString(e, head);
  ReadComma(e);
  ReadString(e, tail);
  SetList(e.text.lineHead, std::move(head), kKinsokuListBytes);
  SetList(e.text.lineTail, std::move(tail), kKinsokuListBytes);
}

void cmd_addkinsoku(EngineState& e) {
  std::string head, tail;
  ReadString(e, head);
  ReadComma(e);
  ReadString(e, tail);
  SetList(e.text.lineHead, e.text.lineHead + head, kKinsokuListBytes);
  SetList(e.text.lineTail, e.text.lineTail + tail, kKinsokuListBytes);
}

void cmd_clickstr(EngineState& e) {
  std::string list;
  ReadString(e, list);
  ReadComma(e);
  const int32_t lines = ReadInteger(e);
  SetList(e.text.clickStr, std::move(list), kClickStrBytes);
  e.exec.clickStrLines = ClampCoordinate(lines);
}

void cmd_linepage(EngineState& e) { e.exec.linePageMode = 1; }

void cmd_linepage2(EngineState& e) {
  // Held like the window's line count, so that their difference is sound.
  e.exec.clickStrLines = ClampCoordinate(ReadInteger(e));
  e.exec.linePage2Mode = 1;
}

void cmd_pagetag(EngineState& e) { e.exec.pageTagMode = 1; }

void cmd_br(EngineState& e) { NewLine(e); }

// A cell beyond +-10^9 is off every window alike; the limit keeps the line
// and column steps and the pixel positions made from them in range.
void cmd_locate(EngineState& e) {
  const int32_t column = ReadInteger(e);
  ReadComma(e);
  const int32_t line = ReadInteger(e);
  e.window.column = ClampCoordinate(column);
  e.window.line = ClampCoordinate(line);
}

void cmd_puttext(EngineState& e) {
  std::string text;
  ReadString(e, text);
  DisplayText(e, text);
  if (e.exec.resetAfterWait) ResetGame(e);
}

void cmd_texec(EngineState& e) { TextgosubReturn(e, false); }

void cmd_texec2(EngineState& e) { TextgosubReturn(e, true); }

// zenkakko sets a flag of this group too, but its row lives with the
// definition settings (lang/settings.cpp): a word has one owner.
constexpr CommandEntry kRows[] = {
    {"textspeed", cmd_textspeed},
    {"defaultspeed", cmd_defaultspeed},
    {"textspeeddefault", cmd_textspeeddefault},
    {"settextspeed", cmd_settextspeed},
    {"rubyon", cmd_rubyon},
    {"rubyon2", cmd_rubyon2},
    {"rubyoff", cmd_rubyoff},
    {"kinsoku", cmd_kinsoku},
    {"setkinsoku", cmd_setkinsoku},
    {"addkinsoku", cmd_addkinsoku},
    {"clickstr", cmd_clickstr},
    {"linepage", cmd_linepage},
    {"linepage2", cmd_linepage2},
    {"pagetag", cmd_pagetag},
    {"br", cmd_br},
    {"locate", cmd_locate},
    {"puttext", cmd_puttext},
    {"texec", cmd_texec},
    {"texec2", cmd_texec2},
};

}  // namespace

extern const CommandTable kTextDisplayCommandTable = MakeTable("text/display_commands.cpp", kRows);

}  // namespace zumret
