// The text log's and the lookback's commands.
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/image.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "platform/text/sjis.h"
#include "text/log.h"
#include "text/window.h"

namespace zumret {

namespace {

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The log text without its line breaks (and, for gettext, without '\'
// bytes); a two-byte character is copied whole, so a trail byte 0x5C stays.
std::string WithoutBreaks(const std::string& text, bool dropBackslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsSjisLead(c) && i + 1 < text.size()) {
      out.append(text, i, 2);
      ++i;
    } else if (c != '\n' && !(dropBackslash && c == '\\')) {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "$v, n": the target and the page number. A page that does not exist gives
// an empty string.
void ReadPageArgs(EngineState& e, const char* message, int32_t& var, int32_t& page) {
  var = ReadStrTarget(e, message);
  ReadComma(e);
  page = ReadInteger(e);
}

}  // namespace

void cmd_lookbackon(EngineState& e) { e.log.logging = 1; }
void cmd_lookbackoff(EngineState& e) { e.log.logging = 0; }
void cmd_lookbackflush(EngineState& e) { FlushLog(e); }
void cmd_textcommit(EngineState& e) { CommitLogPage(e); }

// Only "#rrggbb" written in the script: no string expression.
void cmd_lookbackcolor(EngineState& e) {
  ScriptImage& s = e.script;
  const char* kMessage = "lookbackcolorのパラメータは#rrggbbの色指定です。";
  if (SkipBlanks(e) != '#') ErrorReport(e, "エラー", kMessage);
  // The script text ends in a NUL, which stops this scan.
  for (int32_t i = 1; i <= 6; ++i)
    if (!IsHexDigit(s.At(s.pos + i))) ErrorReport(e, "エラー", kMessage);
  e.log.view.colour = ReadColour(e, s.text.c_str() + s.pos + 1);
  s.pos += 7;
  SkipBlanks(e);
}

void cmd_lookbackvoice(EngineState& e) { ReadString(e, e.log.view.voice); }

void cmd_lookbackbutton(EngineState& e) {
  std::string names[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) ReadComma(e);
    ReadString(e, names[i]);
  }
  LookbackSettings& v = e.log.view;
  Surface* targets[4] = {&v.upOn, &v.upOff, &v.downOn, &v.downOff};
  for (int i = 0; i < 4; ++i) GuardPicture(e, names[i], [&] { LoadImage(e, *targets[i], names[i]); });
  v.buttonsLoaded = 1;
}

void cmd_gettext(EngineState& e) {
  const int32_t n = ReadStrTarget(e, "gettextの引数は文字変数です。");
  e.vars.str[n] = WithoutBreaks(e.log.current, true);
}

void cmd_getlog(EngineState& e) {
  int32_t n, page;
  ReadPageArgs(e, "getlogの引数は文字変数です。", n, page);
  std::string text;
  GetLogPage(e, page, text);
  e.vars.str[n] = std::move(text);
}

void cmd_getlogtext(EngineState& e) {
  int32_t n, page;
  ReadPageArgs(e, "getlogtextの引数は文字変数です。", n, page);
  std::string text;
  GetLogPage(e, page, text);
  e.vars.str[n] = WithoutBreaks(text, false);
}

void cmd_gettaglog(EngineState& e) {
  int32_t n, page;
  ReadPageArgs(e, "gettaglogの引数は文字変数です。", n, page);
  std::string tag;
  GetLogTag(e, page, tag);
  e.vars.str[n] = std::move(tag);
}

// The page limit takes effect at the next commit.
void cmd_maxkaisoupage(EngineState& e) { e.log.pageLimit = ReadInteger(e); }

// Two sprites serve as the up and down buttons.
void cmd_lookbacksp(EngineState& e) {
  const int32_t up = ReadInteger(e);
  ReadComma(e);
  const int32_t down = ReadInteger(e);
  e.log.view.spriteUp = up;
  e.log.view.spriteDown = down;
}

namespace {
const CommandEntry rows[] = {
    {"lookbackon", cmd_lookbackon},
    {"lookbackoff", cmd_lookbackoff},
    {"lookbackflush", cmd_lookbackflush},
    {"textcommit", cmd_textcommit},
    {"lookbackcolor", cmd_lookbackcolor},
    {"lookbackvoice", cmd_lookbackvoice},
    {"lookbackbutton", cmd_lookbackbutton},
    {"gettext", cmd_gettext},
    {"getlog", cmd_getlog},
    {"getlogtext", cmd_getlogtext},
    {"gettaglog", cmd_gettaglog},
    {"maxkaisoupage", cmd_maxkaisoupage},
    {"lookbacksp", cmd_lookbacksp},
};
}  // namespace

extern const CommandTable kLogCommandTable = MakeTable("text/log_commands.cpp", rows);

}  // namespace zumret
