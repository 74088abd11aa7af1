#include "core/error.h"

#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "core/window.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {
bool g_testMode = false;
ExitStatusFilter g_exitFilter = nullptr;

// A script position turned into what the error report shows: the file's
// name, the line, and where the excerpt ends.
struct Where {
  std::string name;
  int line = 1;
  int32_t pos = 0;
};

Where Locate(EngineState& e, int32_t pos) {
  const ScriptImage& s = e.script;
  Where w;
  w.pos = std::clamp(pos, 0, std::max(s.length, 0));
  int file = 0;
  LocatePosition(e, w.pos, &file, &w.line);
  // Past the last file that was read (the line feeds appended for the
  // missing numbers up to 99, where the end of the script lies), the
  // position is named by that file's last line rather than by a file that
  // does not exist.
  if (s.fromTextFiles && file >= 0 && file < kScriptFiles && !s.fileRead[file]) {
    int last = file - 1;
    while (last >= 0 && !s.fileRead[last]) --last;
    if (last >= 0) {
      const int32_t start = last == 0 ? 0 : s.fileEnd[last - 1] + 1;
      int32_t end = s.fileEnd[last];  // the line feed appended after the file
      if (end > start && s.At(end - 1) == '\n') --end;  // the file's own last line feed
      w.pos = end;
      LocatePosition(e, w.pos, &file, &w.line);
    }
  }
  w.name = std::to_string(file) + ".txt";
  if (!fs::Exists(w.name)) w.name.insert(0, 1, '0');
  return w;
}

}  // namespace

void SetTestMode(bool on) { g_testMode = on; }
bool TestMode() { return g_testMode; }

void SetExitStatusFilter(ExitStatusFilter filter) { g_exitFilter = filter; }

std::string Sj(std::string_view sjis) { return SjisToUtf8(sjis); }

std::string ScriptPositionText(EngineState& e, int32_t pos) {
  const Where w = Locate(e, pos);
  return w.name + " line:" + std::to_string(w.line);
}

std::string ComposeErrorText(EngineState& e, std::string_view messageUtf8) {
  const ScriptImage& s = e.script;
  const Where w = Locate(e, s.pos);
  const int32_t pos = w.pos;

  // The last three line feeds before pos (0 where there are fewer).
  int32_t lf[3] = {0, 0, 0};  // last, second last, third last
  int found = 0;
  const char* text = s.text.c_str();
  for (int32_t j = pos - 1; j >= 0 && found < 3; --j)
    if (text[j] == '\n') lf[found++] = j;

  std::string out(messageUtf8);
  out += "\n\n";
  out += w.name + " line:" + std::to_string(w.line) + "\n";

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
  if (e.diag.errorSave) SaveGameForError(e);  // slot 999
  std::string text = ComposeErrorText(e, message);

  if (g_testMode) throw FatalScriptError{title, text, message};

  FinalizeLayers(e);
  if (e.host) e.host->ReportFatal(title, text);
  StopAllSound(e, false);
  DestroyWindow(e, 1);
}

void FatalError(EngineState& e, std::string_view textUtf8) {
  const std::string text(textUtf8);
  fs::ReleaseInstanceLock();
  if (g_testMode) throw FatalScriptError{"zumret", text, text};
  if (e.host) e.host->ReportFatal("zumret", text);
  if (!e.flags.globalsRead) ExitProcess(e, 1);
  FinalizeLayers(e);
  StopAllSound(e, false);
  DestroyWindow(e, 1);
}

void ExitProcess(EngineState& e, int code) {
  if (g_testMode) throw EngineExit{code};
  if (e.host) e.host->Shutdown();
  fs::RemoveTempDir();
  std::exit(g_exitFilter ? g_exitFilter(code) : code);
}

}  // namespace zumret
