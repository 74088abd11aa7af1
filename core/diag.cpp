// The debug window, the command and value traces, "debuglog.txt", and the
// author's switches.
#include "core/diag.h"

#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

// The script line around pos: from the byte after the last line feed
// before pos up to the next line feed or NUL.
std::string CurrentLine(const EngineState& e) {
  const char* text = e.script.text.c_str();
  int32_t start = e.script.pos;
  if (start > e.script.length) start = e.script.length;
  while (start > 0 && text[start - 1] != '\n') --start;
  int32_t end = start;
  while (end < e.script.length && text[end] != '\n' && text[end] != '\0') ++end;
  return std::string(text + start, text + end);
}

void ShowDebugText(EngineState& e) {
  e.diag.window.text = SjisToUtf8(e.diag.debugText);
}

}  // namespace

void OpenDebugWindow(EngineState& e) {
  if (e.diag.window.open) return;
  e.diag.window.open = true;
  e.diag.window.step = false;
  if (e.host) e.host->SetDebugWindow(&e.diag.window);
}

void TraceCommand(EngineState& e, std::string_view word) {
  int file = 0, line = 0;
  LocatePosition(e, e.script.pos, &file, &line);
  std::string text = std::to_string(file) + ".txt line:" + std::to_string(line) + " " +
                     Utf8ToSjis("命令:") + std::string(word) + "\r\n> " + CurrentLine(e);
  if (e.diag.traceToStderr && e.host) {
    std::string shown = SjisToUtf8(text);
    std::erase(shown, '\r');
    e.host->WriteDiagnostic(shown + "\n");
  }
  if (!e.diag.window.open) return;
  e.diag.debugText = text;
  ShowDebugText(e);
  if (e.diag.debugLog) fs::AppendToFile("debuglog.txt", text + "\r\n");
}

void TraceValue(EngineState& e, const std::string& text) {
  if (!e.diag.window.open) return;
  std::string& t = e.diag.debugText;
  t += "\r\n";
  t += text;
  // The window holds 1000 characters: keep the newest text.
  if (t.size() > kDebugTextChars) {
    size_t cut = t.size() - kDebugTextChars;
    // Do not start in the middle of a two-byte character.
    size_t i = 0;
    while (i < cut) i += IsSjisLead(static_cast<unsigned char>(t[i])) ? 2 : 1;
    t.erase(0, i);
  }
  ShowDebugText(e);
  if (e.diag.debugLog) fs::AppendToFile("debuglog.txt", text + "\r\n");
}

// --- commands ---

void cmd_chkdbg(EngineState& e) {
  if (SkipBlanks(e) != '%')
    ErrorReport(e, "構文エラー", "chkdbgの第一引数は数字変数です。");
  ++e.script.pos;
  int32_t n = ReadNumber(e);
  NumVar(e, n) = fs::Exists("70368254") ? 1 : 0;
}

void cmd_createdebugwindow(EngineState& e) { OpenDebugWindow(e); }

void cmd_debuglog(EngineState& e) { e.diag.debugLog = ReadInteger(e) != 0; }

void cmd_errorsave(EngineState& e) { e.diag.errorSave = 1; }

void cmd_noloaderror(EngineState& e) { e.diag.noLoadError = 1; }

extern const CommandTable kDiagCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"chkdbg", cmd_chkdbg},
    {"createdebugwindow", cmd_createdebugwindow},
    {"debuglog", cmd_debuglog},
    {"errorsave", cmd_errorsave},
    {"noloaderror", cmd_noloaderror},
};
}  // namespace
const CommandTable kDiagCommandTable = MakeTable("core/diag.cpp", kRows);

}  // namespace zumret
