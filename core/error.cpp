#include "core/error.h"

#include <string>

#include "core/engine_state.h"
#include "core/window.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {
bool g_testMode = false;
}

void SetTestMode(bool on) { g_testMode = on; }
bool TestMode() { return g_testMode; }

std::string Sj(std::string_view sjis) { return SjisToUtf8(sjis); }

std::string ComposeErrorText(EngineState& e, std::string_view messageUtf8) {
  const ScriptImage& s = e.script;
  int32_t pos = s.pos;
  if (pos < 0) pos = 0;
  if (pos > s.length) pos = s.length;

  int file = 0, line = 1;
  LocatePosition(e, pos, &file, &line);

  // The last three line feeds before pos (0 where there are fewer).
  int32_t lf[3] = {0, 0, 0};  // last, second last, third last
  int found = 0;
  const char* text = s.text.c_str();
  for (int32_t j = pos - 1; j >= 0 && found < 3; --j)
    if (text[j] == '\n') lf[found++] = j;

  std::string out(messageUtf8);
  out += "\n\n";
  std::string name = std::to_string(file) + ".txt";
  if (!fs::Exists(name)) name.insert(0, 1, '0');
  out += name + " line:" + std::to_string(line) + "\n";

  // From the third-last line feed up to pos: each line feed is followed by
  // ">" when it is the last one and by "|" otherwise.
  int32_t from = lf[2];
  std::string excerpt;
  for (int32_t j = from; j < pos; ++j) {
    char c = text[j];
    excerpt += c;
    if (c == '\n') excerpt += (j == lf[0]) ? '>' : '|';
  }
  out += SjisToUtf8(excerpt);
  return out;
}

void ErrorReport(EngineState& e, std::string_view titleUtf8, std::string_view messageUtf8) {
  std::string title(titleUtf8);
  std::string message(messageUtf8);  // copied first: callers may pass scratch buffers

  fs::ReleaseInstanceLock();
  if (e.diag.errorSave) {
    // Slot 999 is written once save files exist.
    SaveGameForError(e);
  }
  std::string text = ComposeErrorText(e, message);

  if (g_testMode) throw FatalScriptError{title, text, message};

  FinalizeLayers(e);
  if (e.host) e.host->ReportFatal(title, text);
  StopAllSound(e, false);
  DestroyWindow(e, 1);
}

void ExitProcess(EngineState& e, int code) {
  if (g_testMode) throw EngineExit{code};
  if (e.host) e.host->Shutdown();
  fs::RemoveTempDir();
  std::exit(code);
}

}  // namespace zumret
