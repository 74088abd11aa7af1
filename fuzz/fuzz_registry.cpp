// libFuzzer target: getreg on an arbitrary registry file.
//
// The input is "key\0name\0file"; without two NULs it is all file, and the
// key and name are the first section and entry the file names. The command
// runs in the engine on <config>/zumret/registry.ini. Besides surviving any
// file (a byte-order mark, bytes that are no UTF-8, characters CP932
// lacks), it must give at most 255 bytes of CP932 that do not end inside a
// two-byte character, the same with or without a byte-order mark and with
// CR LF line ends, and nothing at all when the file is missing.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_host.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "lang/ini.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace {

using namespace zumret;

using QuietHost = fuzz::QuietHost;

QuietHost g_host;
std::string g_file;  // the registry file

// A script string literal of these bytes (no quote, line feed or NUL).
std::string Literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s)
    if (c != '"' && c != '\n' && c != '\0') out += c;
  return out + "\"";
}

// getreg $0,key,name on the file as it is now; the value of $0.
std::string GetReg(const std::string& key, const std::string& name) {
  EngineState& e = Engine();
  StrVar(e, 0) = "unchanged";
  e.script.text = "$0," + Literal(key) + "," + Literal(name) + "\n";
  e.script.length = static_cast<int32_t>(e.script.text.size());
  e.script.pos = 0;
  ClearWordMemo(e);
  try {
    FindCommand("getreg")(e);
  } catch (const FatalScriptError& f) {
    std::fprintf(stderr, "getreg failed: %s\n", f.text.c_str());
    std::abort();  // well-formed arguments: no error is possible
  }
  return StrVar(e, 0);
}

void Write(std::string_view bytes) {
  std::ofstream(g_file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool EndsInsideCharacter(std::string_view v) {
  size_t i = 0;
  while (i < v.size()) i += (IsSjisLead(static_cast<unsigned char>(v[i])) && i + 1 < v.size()) ? 2 : 1;
  return i != v.size();
}

// The first "[key]" of the text and the first "name=" after it.
void NamesFromText(std::string_view text, std::string& key, std::string& name) {
  size_t pos = 0;
  bool inSection = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!inSection && !line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      key = std::string(line.substr(1, close - 1));
      inSection = true;
    } else if (inSection && line.find('=') != std::string_view::npos) {
      name = std::string(line.substr(0, line.find('=')));
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system when there is one: the run writes files all the time.
  std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zumret-fuzz-registry-XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  static const std::string root = templ.c_str();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  std::filesystem::create_directories(root + "/zumret");
  g_file = root + "/zumret/registry.ini";
  SetTestMode(true);
  BuildCommandIndex();
  ResetProcessState(&g_host);
  ResetVarDefinitions(Engine().vars);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string key, name;
  std::string_view file = input;
  const size_t a = input.find('\0'), b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  if (b != std::string_view::npos) {
    key = std::string(input.substr(0, a));
    name = std::string(input.substr(a + 1, b - a - 1));
    file = input.substr(b + 1);
  } else {
    NamesFromText(file, key, name);
  }
  // The names are script strings: CP932, as a script would give them.
  key = Utf8ToSjis(key);
  name = Utf8ToSjis(name);

  std::error_code ec;
  std::filesystem::remove(g_file, ec);
  if (!GetReg(key, name).empty()) std::abort();  // no file: every key is missing

  Write(file);
  const std::string value = GetReg(key, name);
  if (value.size() > kMaxProfileValue || EndsInsideCharacter(value)) std::abort();

  // One byte-order mark is dropped, so a file with two keeps one of them
  // as text: only a file with at most one compares.
  const std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = file.substr(0, 3) == kBom;
  if (!bom || file.substr(3, 3) != kBom) {
    Write(bom ? file.substr(3) : std::string(kBom) + std::string(file));
    if (GetReg(key, name) != value) std::abort();
  }

  std::string crlf;
  for (char c : file) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Write(crlf);
  if (GetReg(key, name) != value) std::abort();
  return 0;
}
