// The data commands that reach outside the script: the registry and INI
// lookups, whole files, file tests, other programs, and the CSV file.
#include <cerrno>
#include <cstring>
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
#include "lang/data.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/os/process.h"
#include "platform/text/sjis.h"
#include "sound/sound.h"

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

// The registry file also keeps the player's answers to "may this game start
// programs?", one entry per game directory in a section of this system's
// own (names compare exactly there; "%", "=" and control bytes of the path
// are written %XX):
//
//   [Zumret\StartPrograms]
//   /home/player/games/SomeGame=yes
constexpr const char* kProgramsSection = "Zumret\\StartPrograms";

constexpr const char* kFileErrorTitle = "ファイルエラー";

namespace {

std::string ReadStr(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

std::string RegistryPath() { return fs::ConfigDir() + kRegistryFile; }

// The registry file as UTF-8 text without its byte-order mark; empty when
// there is none (or it is too large to be one).
std::string ReadRegistryText() {
  std::string text;
  if (!fs::ReadPath(RegistryPath(), text, kMaxProfileFileBytes)) return {};
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

void ReportOutside(EngineState& e, std::string_view sjisName) {
  ErrorReport(e, kFileErrorTitle, "zumret: the game tried to reach a file outside its directory: " + Sj(sjisName));
}

// A script's file name that leaves the game's folders ends the game, before
// anything is looked up under it.
void RequireInside(EngineState& e, std::string_view sjisName, fs::Access access) {
  if (fs::LeavesRoots(sjisName, access)) ReportOutside(e, sjisName);
}

[[noreturn]] void ReportWriteFailure(EngineState& e, std::string_view sjisName, const std::string& reason) {
  ErrorReport(e, kFileErrorTitle,
              "zumret: could not write " + Sj(sjisName) + " (" + reason + "); the file on disk is unchanged");
}

void OnOutside(std::string_view sjisName) { ReportOutside(Engine(), sjisName); }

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
  RequireInside(e, name, fs::Access::kRead);
  if (fs::Exists(name)) return fs::ReadFile(name, data);
  if (!ExtractToTemp(e, name, tempPath)) return false;
  return fs::ReadPath(*tempPath, data);
}

// ---------------------------------------------------------------------------
// Other programs

struct Program {
  std::string path;  // empty: nothing to start
  bool searchPath = false;
};

// The program of a command line: a file of the game directory (any letter
// case, "\" or "/") first, as Windows looks in the program's directory
// first; a name with a folder in it must be such a file (one outside the
// game's folders ends the game). Else a bare name for the PATH lookup.
Program FindProgram(EngineState& e, const std::string& nameUtf8) {
  std::string sjisName = Utf8ToSjis(nameUtf8);
  RequireInside(e, sjisName, fs::Access::kRead);
  if (fs::FileSize(sjisName) >= 0) {
    if (auto path = fs::Resolve(sjisName)) return Program{*path, false};
  }
  if (nameUtf8.find_first_of("/\\") != std::string::npos) return Program{};
  return Program{nameUtf8, true};
}

// The game directory as a key of the permissions section.
std::string PermissionKey(std::string_view dir) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (char ch : dir) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '=') {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 15];
    } else {
      key += ch;
    }
  }
  return key;
}

// Remembers the player's answer for this game; a file that cannot be
// written only costs the question again next time, which is said. A file
// that is there but cannot be read (too large) is left alone rather than
// replaced by the one entry.
void RememberAnswer(EngineState& e, const std::string& gameDir, bool yes) {
  const std::string path = RegistryPath();
  std::string raw, error;
  errno = 0;
  if (!fs::ReadPath(path, raw, kMaxProfileFileBytes) && errno != ENOENT) {
    e.host->WriteDiagnostic("zumret: could not remember the answer in " + path + ": the file cannot be read\n");
    return;
  }
  const bool bom = raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::string text = bom ? raw.substr(3) : raw;
  ProfileSet(text, kProgramsSection, PermissionKey(gameDir), yes ? "yes" : "no", ProfileMode::kExactUtf8);
  if (bom) text.insert(0, "\xEF\xBB\xBF");
  if (!fs::MakeDirectories(fs::ConfigDir(), 0700)) error = std::strerror(errno);
  else fs::WritePathAtomic(path, text, &error);
  if (!error.empty()) e.host->WriteDiagnostic("zumret: could not remember the answer in " + path + ": " + error + "\n");
}

bool PersonAnswers(EngineState& e) { return e.host->AsksPerson(); }

// Whether the game may start `what` (UTF-8, the command line or target as
// the script gave it). With --allow-exec it may. Headless it may not: no one
// is there to ask. Otherwise the player is asked once per game directory
// and the answer kept in the registry file. A refusal leaves the script
// running, as when the program could not be started, and is said on
// standard error.
bool MayStartPrograms(EngineState& e, const char* command, const std::string& what) {
  if (e.app.allowExec) return true;
  int32_t& allowed = e.data.programsAllowed;
  const std::string gameDir = e.gameDir.empty() ? fs::GameDir() : e.gameDir;
  const char* why = "the player did not allow this game to start programs";
  if (!PersonAnswers(e)) {
    why = "programs start headless only with --allow-exec";
  } else if (allowed == 0) {
    std::string answer;
    if (ProfileLookup(ReadRegistryText(), kProgramsSection, PermissionKey(gameDir), &answer,
                      ProfileMode::kExactUtf8)) {
      for (char& c : answer) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      allowed = answer == "yes" ? 1 : -1;  // anything else, as edited by hand, is a no
    } else {
      const std::string text = "zumret: this game wants to start a program:\n\n" + what +
                               "\n\nAllow the game in " + gameDir +
                               " to start programs? The answer is kept for this game in " + RegistryPath() + ".";
      const bool yes = e.host->MessageBox(text, "zumret", MbButtons::YesNo, MbIcon::Warning) == kIdYes;
      allowed = yes ? 1 : -1;
      RememberAnswer(e, gameDir, yes);
    }
  }
  if (PersonAnswers(e) && allowed > 0) return true;
  e.host->WriteDiagnostic(std::string("zumret: ") + command + " did not start " + what + ": " + why + "\n");
  return false;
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
  const std::string name = c.fileName;
  std::string error;
  const bool ok = !c.writer.IsOpen() || c.writer.Commit(&error);
  if (c.deleteOnClose && !c.tempPath.empty()) fs::RemovePath(c.tempPath);
  c = CsvState{};
  if (!ok) ReportWriteFailure(e, name, error);
}

void GuardScriptFiles() { fs::SetOutsideHandler(&OnOutside); }

// ---------------------------------------------------------------------------
// Registry and profile files

void cmd_getreg(EngineState& e) {
  int32_t n = ReadStrTarget(e, "getregの第一引数は文字変数です。");
  ReadComma(e);
  std::string key = ReadStr(e);
  ReadComma(e);
  std::string name = ReadStr(e);

  std::string data;
  if (std::string text = ReadRegistryText(); !text.empty()) ProfileLookup(Utf8ToSjis(text), key, name, &data);
  StrVar(e, n) = std::move(data);
}

// A name without a directory means the game directory (there is no Windows
// directory to search here); ".\x.ini" and other relative names resolve
// against the game directory, absolute ones only within the game's folders.
void cmd_getini(EngineState& e) {
  int32_t n = ReadStrTarget(e, "getiniの第一引数は文字変数です。");
  ReadComma(e);
  std::string file = ReadStr(e);
  ReadComma(e);
  std::string section = ReadStr(e);
  ReadComma(e);
  std::string key = ReadStr(e);

  RequireInside(e, file, fs::Access::kRead);
  std::string value, text;
  if (fs::ReadFile(file, text, kMaxProfileFileBytes)) ProfileLookup(text, section, key, &value);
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
  RequireInside(e, file, fs::Access::kRead);
  e.vars.numeric[n] = (fs::Exists(file) || ArchiveContains(e, file)) ? 1 : 0;
}

// A file that cannot be made leaves the game running, as on Windows (a game
// on a read-only medium still plays); standard error says so.
void cmd_filecreate(EngineState& e) {
  std::string file = ReadStr(e);
  RequireInside(e, file, fs::Access::kWrite);
  std::string error;
  if (!fs::WriteFileAtomic(file, {}, &error))
    e.host->WriteDiagnostic("zumret: could not create " + Sj(file) + ": " + error + "\n");
}

void cmd_fileremove(EngineState& e) {
  std::string file = ReadStr(e);
  RequireInside(e, file, fs::Access::kWrite);
  fs::RemoveFile(file);  // failure is silent
}

// Starts a program without a shell (the command line split the Windows way)
// and, when asked, waits for it; only when the game may (MayStartPrograms).
// A program starts in a window of its own, so whether the game is full
// screen does not matter to it. Starting can fail silently, as on Windows
// where the result never reaches the script.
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
  // CD audio and the wave player stop before another program starts.
  CdAudioOff(e);
  StopWave(e);

  const std::string lineUtf8 = SjisToUtf8(line);
  std::vector<std::string> args = process::SplitCommandLine(lineUtf8);
  if (args.empty()) return;
  const Program program = FindProgram(e, args[0]);
  if (program.path.empty() || !MayStartPrograms(e, "winexec", lineUtf8)) return;
  int pid = process::Spawn(program.path, args, program.searchPath);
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
// disk (found in any letter case), anything else (a URL) as it is; only
// when the game may start programs (MayStartPrograms).
void cmd_shell(EngineState& e) {
  std::string target = ReadStr(e);
  RequireInside(e, target, fs::Access::kRead);
  std::string arg = SjisToUtf8(target);
  if (auto path = fs::Resolve(target)) arg = (*path)[0] == '/' ? *path : fs::GameDir() + "/" + *path;
  if (!MayStartPrograms(e, "shell", SjisToUtf8(target))) return;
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
  fs::AtomicWriter writer;
  bool ok = false;
  if (known && reading) {
    ok = ReadGameOrArchiveFile(e, file, data, &tempPath);
    if (!ok && !tempPath.empty()) fs::RemovePath(tempPath);
  } else if (known) {
    // The old file stays as it is until the close puts the new one in place.
    RequireInside(e, file, fs::Access::kWrite);
    std::string path = fs::PathForCreate(file);
    ok = !path.empty() && writer.Open(path, nullptr);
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
  c.writer = std::move(writer);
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

// Lines are separated, not terminated, by CR LF. Each call adds its line to
// the new file at once; a write that fails (a full disk) ends the game and
// leaves the old file as it was. A file opened for reading takes no writes.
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
  if (!c.reading && !c.writer.Write(out)) {
    const std::string name = c.fileName, error = c.writer.error();
    c = CsvState{};  // abandons the new file
    ReportWriteFailure(e, name, error);
  }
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
