// The data commands that reach outside the script: the registry and INI
// lookups, whole files, file tests, other programs, and the CSV file.
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "lang/csv.h"
#include "lang/ini.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/os/process.h"
#include "platform/text/sjis.h"

namespace zumret {

extern const CommandTable kFileCommandTable;

// The registry of this system: HKEY_CURRENT_USER is a profile file,
// <configuration directory>/registry.ini ($XDG_CONFIG_HOME/zumret, or
// ~/.config/zumret), written in UTF-8 (a leading byte-order mark is
// allowed). Each key is a section named by its path as scripts give it,
// with "\" between the parts; each value is an entry named by the value's
// name; its text is the value's data:
//
//   [Software\SomeMaker\SomeGame]
//   InstallDir=C:\Games\SomeGame
//   Player = "名前"
//
// Key paths and value names compare without regard to ASCII case, as the
// registry does; the rules of the profile reader apply (lang/ini.h). The
// text is converted to CP932 before the lookup, so scripts get Shift-JIS as
// from the registry; data longer than 255 bytes is cut there (the script's
// 256-byte buffer). A missing file means that every key is missing.
constexpr const char* kRegistryFile = "/registry.ini";

namespace {

std::string ReadStr(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

// The sjis form of a UTF-8 path, for fs (which takes script names). Paths
// of this system (temporary copies, the configuration directory) convert
// both ways unchanged as long as they hold no character CP932 lacks.
std::string FsName(const std::string& utf8Path) { return Utf8ToSjis(utf8Path); }

// atoi of the script language: blanks, a sign, digits; wraps like int32.
int32_t Atoi(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  uint32_t sign = 1;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? ~0u : 1u;
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  return static_cast<int32_t>(v * sign);
}

// A file of the game, or else its copy extracted from the archives. False
// when it is found nowhere; `tempPath` names the copy when there is one.
bool ReadGameOrArchiveFile(EngineState& e, const std::string& name, std::string& data,
                           std::string* tempPath) {
  tempPath->clear();
  if (fs::Exists(name)) return fs::ReadFile(name, data);
  if (!ExtractToTemp(e, name, tempPath)) return false;
  return fs::ReadFile(FsName(*tempPath), data);
}

// ---------------------------------------------------------------------------
// Other programs

// The program of a command line: a file of the game directory (any letter
// case, "\" or "/") first, as Windows looks in the program's directory
// first; else a name for the PATH lookup.
int StartProgram(const std::vector<std::string>& args) {
  std::string sjisName = Utf8ToSjis(args[0]);
  if (fs::FileSize(sjisName) >= 0) {
    if (auto path = fs::Resolve(sjisName)) return process::Spawn(*path, args, false);
  }
  return process::Spawn(args[0], args, true);
}

// ---------------------------------------------------------------------------
// CSV

void RequireCsvFile(EngineState& e) {
  if (e.csv.fileName.empty()) ErrorReport(e, "エラー", "csvファイルを開いていません。");
}

// One field: bytes up to a comma or LF (consumed, not stored) or the end of
// the file. A string field drops CRs and keeps two-byte characters whole;
// a number field drops tabs, CRs and spaces. A field has no length limit:
// it is as long as the file lets it be.
std::string ReadCsvField(CsvState& c, bool text) {
  std::string out;
  const unsigned char key = c.scrambled ? kCsvScrambleKey : 0;
  auto next = [&](unsigned char* b) {
    if (c.readPos >= c.data.size()) {
      c.atEnd = 1;
      return false;
    }
    *b = static_cast<unsigned char>(c.data[c.readPos++]) ^ key;
    return true;
  };
  unsigned char b;
  while (next(&b)) {
    if (b == ',' || b == '\n') break;
    if (text) {
      if (b == '\r') continue;
      out += static_cast<char>(b);
      unsigned char trail;
      if (IsSjisLead(b) && next(&trail)) out += static_cast<char>(trail);
    } else if (b != '\t' && b != '\r' && b != ' ') {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// One csvwrite value, appended to `out` as text.
void AppendCsvValue(EngineState& e, std::string& out) {
  unsigned char c = SkipBlanks(e);
  if (c == '%' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
    out += std::to_string(ReadInteger(e));
    return;
  }
  if (c == '"' || c == '$') {
    out += ReadStr(e);
    return;
  }
  // A name: a string alias is written as its text, else a numeric alias in
  // decimal. The value is read again as a whole expression from the name on,
  // so "name + $1" and "max * 2" work as they do elsewhere.
  int32_t start = e.script.pos;
  std::string name;
  ReadToken(e, name);
  e.script.pos = start;
  if (!name.empty() && FindStringAlias(e, name)) {
    out += ReadStr(e);
  } else if (!name.empty() && FindNumericAlias(e, name)) {
    out += std::to_string(ReadInteger(e));
  } else {
    ErrorReport(e, "エラー", "csvwriteの指定が間違っています。");
  }
}

void Scramble(std::string& bytes) {
  for (char& b : bytes) b = static_cast<char>(static_cast<unsigned char>(b) ^ kCsvScrambleKey);
}

}  // namespace

void CloseCsvFile(EngineState& e) {
  CsvState& c = e.csv;
  if (c.fileName.empty()) return;
  if (c.deleteOnClose && !c.tempPath.empty()) fs::RemoveFile(FsName(c.tempPath));
  c = CsvState{};
}

// ---------------------------------------------------------------------------
// Registry and profile files

void cmd_getreg(EngineState& e) {
  int32_t n = ReadStrTarget(e, "getregの第一引数は文字変数です。");
  ReadComma(e);
  std::string key = ReadStr(e);
  ReadComma(e);
  std::string name = ReadStr(e);

  std::string data, text;
  if (fs::ReadFile(FsName(fs::ConfigDir() + kRegistryFile), text)) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    ProfileLookup(Utf8ToSjis(text), key, name, &data);
  }
  StrVar(e, n) = std::move(data);
}

// A name without a directory means the game directory (there is no Windows
// directory to search here); ".\x.ini" and other relative names resolve
// against the game directory, absolute ones are taken as they are.
void cmd_getini(EngineState& e) {
  int32_t n = ReadStrTarget(e, "getiniの第一引数は文字変数です。");
  ReadComma(e);
  std::string file = ReadStr(e);
  ReadComma(e);
  std::string section = ReadStr(e);
  ReadComma(e);
  std::string key = ReadStr(e);

  std::string value, text;
  if (fs::ReadFile(file, text)) ProfileLookup(text, section, key, &value);
  StrVar(e, n) = std::move(value);
}

// ---------------------------------------------------------------------------
// Files

void cmd_readfile(EngineState& e) {
  int32_t n = ReadStrTarget(e, "readfileの第一引数は文字変数です。");
  ReadComma(e);
  std::string file = ReadStr(e);
  std::string data, tempPath;
  if (!ReadGameOrArchiveFile(e, file, data, &tempPath)) return;  // found nowhere: unchanged
  // The text ends at the first NUL, as a C string would.
  if (size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
  StrVar(e, n) = std::move(data);
}

void cmd_fileexist(EngineState& e) {
  int32_t n = ReadNumTarget(e, "fileexistの第一引数は数字変数です。", "エラー");
  ReadComma(e);
  std::string file = ReadStr(e);
  e.vars.numeric[n] = (fs::Exists(file) || ArchiveContains(e, file)) ? 1 : 0;
}

void cmd_filecreate(EngineState& e) {
  std::string file = ReadStr(e);
  fs::WriteFileAtomic(file, {});  // failure is silent
}

void cmd_fileremove(EngineState& e) {
  std::string file = ReadStr(e);
  fs::RemoveFile(file);  // failure is silent
}

// Starts a program without a shell (the command line split the Windows way)
// and, when asked, waits for it. A program starts in a window of its own, so
// whether the game is full screen does not matter to it. Starting can fail
// silently, as on Windows where the result never reaches the script.
//
// The wait ends, as on Windows, when the window receives message 0x40A
// (continue) or 0x414 (end the game), which a companion program posts. No
// program here can post window messages, so the wait also ends, as for
// 0x40A, when the program exits, and at once when it could not be started:
// there is nothing left that could end it otherwise.
void cmd_winexec(EngineState& e) {
  std::string line = ReadStr(e);
  ReadComma(e);
  int32_t wait = ReadInteger(e);
  // CD audio and the MCI wave stop here on Windows; the sound module offers
  // no call for them alone yet (StopAllSound would stop the music too).

  std::vector<std::string> args = process::SplitCommandLine(SjisToUtf8(line));
  int pid = args.empty() ? -1 : StartProgram(args);
  if (pid < 0) return;
  if (wait == 0) {
    process::Detach(pid);
    return;
  }
  // The window procedure passes both messages by; they are seen here as the
  // last message it handled, so the timer and the accelerators keep working.
  for (;;) {
    bool handled = PumpOne(e, PumpSleep::None);
    if (handled && e.app.lastMessage == kMsgUser40A) break;
    if (handled && e.app.lastMessage == kMsgUser414) {
      process::Detach(pid);
      DestroyWindow(e, 0);
    }
    if (process::WaitForExit(pid, 0)) {
      pid = -1;
      break;
    }
    if (!handled) {
      e.host->SleepMs(10);
      // A host with a virtual clock sleeps no real time: give the program
      // a real moment too, instead of spinning.
      if (process::WaitForExit(pid, 1)) {
        pid = -1;
        break;
      }
    }
  }
  if (pid > 0) process::Detach(pid);
  fs::InvalidateCache();  // the program may have made or removed files
}

// The desktop's default action: a file of the game is passed by its path on
// disk (found in any letter case), anything else (a URL) as it is.
void cmd_shell(EngineState& e) {
  std::string target = ReadStr(e);
  std::string arg = SjisToUtf8(target);
  if (auto path = fs::Resolve(target)) arg = (*path)[0] == '/' ? *path : fs::GameDir() + "/" + *path;
  process::OpenWithDesktop(arg);  // failure is silent
}

// ---------------------------------------------------------------------------
// CSV commands

// Modes other than "r", "rc", "w" and "wc" open nothing: the open fails.
void cmd_csvopen(EngineState& e) {
  std::string file = ReadStr(e);
  ReadComma(e);
  std::string mode = ReadStr(e);
  CsvState& c = e.csv;
  if (!c.fileName.empty()) ErrorReport(e, "エラー", "CSVファイルを二つ同時に開こうとしました。");

  bool known = mode == "r" || mode == "rc" || mode == "w" || mode == "wc";
  bool reading = !mode.empty() && mode[0] == 'r';
  std::string data, tempPath;
  bool ok = false;
  if (known && reading) {
    ok = ReadGameOrArchiveFile(e, file, data, &tempPath);
    if (!ok && !tempPath.empty()) fs::RemoveFile(FsName(tempPath));
  } else if (known) {
    ok = fs::WriteFileAtomic(file, {});
  }
  if (!ok || file.empty()) ErrorReport(e, "エラー", "csvファイルが開けません。");

  c = CsvState{};
  c.fileName = std::move(file);
  c.reading = reading ? 1 : 0;
  c.scrambled = mode.size() == 2 ? 1 : 0;
  c.firstLine = reading ? 0 : 1;
  c.deleteOnClose = tempPath.empty() ? 0 : 1;
  c.tempPath = std::move(tempPath);
  c.data = std::move(data);
}

// A file opened for writing reads as an empty one: every field is empty and
// the end is met at once (so a loop that reads until csveof ends).
void cmd_csvread(EngineState& e) {
  RequireCsvFile(e);
  e.pluginResults.intResult = 0;
  for (;;) {
    Target t = ReadTarget(e, kTargetNum | kTargetStr, "エラー", "csvreadの指定が間違っています。");
    std::string field = ReadCsvField(e.csv, t.kind == kTargetStr);
    if (t.kind == kTargetStr) e.vars.str[t.number] = std::move(field);
    else e.vars.numeric[t.number] = Atoi(field);
    if (SkipBlanks(e) != ',') break;
    ReadComma(e);
  }
  ApplyIntLimits(e);
}

// Lines are separated, not terminated, by CR LF. Each call appends its line
// to the file at once. A file opened for reading takes no writes.
void cmd_csvwrite(EngineState& e) {
  RequireCsvFile(e);
  CsvState& c = e.csv;
  std::string out;
  if (!c.firstLine) out = "\r\n";
  for (;;) {
    AppendCsvValue(e, out);
    if (SkipBlanks(e) != ',') break;
    ReadComma(e);
    out += ',';
  }
  if (c.scrambled) Scramble(out);
  if (!c.reading) fs::AppendToFile(c.fileName, out);
  c.firstLine = 0;
}

void cmd_csveof(EngineState& e) {
  int32_t n = ReadNumTarget(e, "csveofの第一引数は数字変数です。");
  e.vars.numeric[n] = e.csv.atEnd ? 1 : 0;
  ApplyIntLimits(e);
}

void cmd_csvclose(EngineState& e) { CloseCsvFile(e); }

namespace {

const CommandEntry kRows[] = {
    {"getreg", cmd_getreg},
    {"getini", cmd_getini},
    {"readfile", cmd_readfile},
    {"fileexist", cmd_fileexist},
    {"filecreate", cmd_filecreate},
    {"fileremove", cmd_fileremove},
    {"winexec", cmd_winexec},
    {"shell", cmd_shell},
    {"csvopen", cmd_csvopen},
    {"csvread", cmd_csvread},
    {"csvwrite", cmd_csvwrite},
    {"csveof", cmd_csveof},
    {"csvclose", cmd_csvclose},
};

}  // namespace

extern const CommandTable kFileCommandTable = MakeTable("lang/files.cpp", kRows);

}  // namespace zumret
