// libFuzzer target: the CSV commands on an arbitrary file.
//
// The first input byte picks a pattern of number and string fields; the
// rest is the file. The file is read field by field with csvread until
// csveof, once as stored ("r") and once scrambled ("rc" on the file with
// every byte combined with the key): both must give the same values. A
// number field must be what the same field gives as a string read through
// atoi (blanks dropped), as long as the field holds no two-byte character.
// Then values taken from the file are written with csvwrite and read back.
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
#include <vector>

#include "fuzz/fuzz_host.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "lang/csv.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace {

using namespace zumret;

using QuietHost = fuzz::QuietHost;

QuietHost g_host;
std::string g_dir;

void Run(EngineState& e, const char* word, const std::string& args) {
  e.script.text = args + "\n";
  e.script.length = static_cast<int32_t>(e.script.text.size());
  e.script.pos = 0;
  ClearWordMemo(e);
  try {
    FindCommand(word)(e);
  } catch (const FatalScriptError& f) {
    std::fprintf(stderr, "%s %s failed: %s\n", word, args.c_str(), f.text.c_str());
    std::abort();  // well-formed commands on a file that exists: no error is possible
  }
}

// The files are named by absolute paths, so the working directory (where
// libFuzzer keeps its corpus and artifacts) stays as it is.
std::string Name(const std::string& file) { return "\"" + g_dir + "/" + file + "\""; }

void Put(const std::string& name, std::string_view bytes) {
  std::ofstream(g_dir + "/" + name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::InvalidateCache();
}

struct Field {
  bool text;
  std::string s;
  int32_t n;
  bool operator==(const Field& o) const { return text == o.text && s == o.s && n == o.n; }
};

// Reads the open file to its end: each csvread takes one to four fields
// (as `counts` gives) in the kinds `kinds` gives. A file of n bytes has at
// most n + 1 fields.
std::vector<Field> ReadAll(EngineState& e, uint8_t kinds, uint8_t counts, size_t bytes) {
  std::vector<Field> fields;
  for (size_t call = 0; fields.size() <= bytes + 4; ++call) {
    const int count = 1 + static_cast<int>((counts >> (call % 4) * 2) & 3);
    std::string args;
    std::vector<bool> text;
    for (int k = 0; k < count; ++k) {
      text.push_back((kinds >> ((call + k) % 8)) & 1);
      if (k) args += ",";
      args += text[k] ? "$" + std::to_string(k) : "%" + std::to_string(k);
    }
    Run(e, "csvread", args);
    for (int k = 0; k < count; ++k)
      fields.push_back(text[k] ? Field{true, StrVar(e, k), 0} : Field{false, "", NumVar(e, k)});
    Run(e, "csveof", "%9");
    if (NumVar(e, 9)) return fields;
  }
  std::abort();  // never at the end
}

int32_t Atoi(std::string_view s) {
  size_t i = 0;
  uint32_t sign = 1, v = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? ~0u : 1u;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  return static_cast<int32_t>(v * sign);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system when there is one: the run writes files all the time.
  std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zumret-fuzz-csv-XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  g_dir = templ.c_str();
  // The files live outside the game directory (the working directory, where
  // libFuzzer keeps its corpus): let script names reach them.
  fs::AddRoot(g_dir, fs::Access::kWrite);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  SetTestMode(true);
  BuildCommandIndex();
  ResetProcessState(&g_host);
  ResetVarDefinitions(Engine().vars);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pattern = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string scrambled = file;
  for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ kCsvScrambleKey);
  Put("plain.csv", file);
  Put("scrambled.csv", scrambled);

  // One engine for every input: only the CSV file and the variables matter.
  EngineState& e = Engine();
  CloseCsvFile(e);
  Run(e, "csvopen", Name("plain.csv") + ",\"r\"");
  const std::vector<Field> plain = ReadAll(e, pattern, pattern >> 3, file.size());
  Run(e, "csvclose", "");
  Run(e, "csvopen", Name("SCRAMBLED.CSV") + ",\"rc\"");  // names match in any case
  const std::vector<Field> unscrambled = ReadAll(e, pattern, pattern >> 3, file.size());
  Run(e, "csvclose", "");
  if (plain != unscrambled) std::abort();

  // Every field as a string, then every field as a number.
  Run(e, "csvopen", Name("plain.csv") + ",\"r\"");
  const std::vector<Field> texts = ReadAll(e, 0xFF, 0, file.size());
  Run(e, "csvclose", "");
  Run(e, "csvopen", Name("plain.csv") + ",\"r\"");
  const std::vector<Field> numbers = ReadAll(e, 0x00, 0, file.size());
  Run(e, "csvclose", "");
  bool lead = false;
  for (unsigned char c : file) lead = lead || IsSjisLead(c);
  if (!lead) {
    // Without two-byte characters both reads split the file alike.
    if (texts.size() != numbers.size()) std::abort();
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string digits;
      for (char c : texts[i].s)
        if (c != ' ' && c != '\t') digits += c;
      if (Atoi(digits) != numbers[i].n) std::abort();
    }
  }

  // Written back: plain fields of text and their numbers, read as written.
  std::vector<Field> values;
  for (const Field& f : texts) {
    std::string s;
    for (char c : f.s)
      if (c >= 0x21 && c < 0x7F && c != '"' && c != ',') s += c;
    if (s.empty() || values.size() >= 8) continue;
    values.push_back({true, s, 0});
    values.push_back({false, "", Atoi(s)});
  }
  if (values.empty()) return 0;
  const bool scramble = pattern & 1;
  Run(e, "csvopen", Name("out.csv") + (scramble ? ",\"wc\"" : ",\"w\""));
  for (size_t i = 0; i < values.size(); i += 2)
    Run(e, "csvwrite", "\"" + values[i].s + "\"," + std::to_string(values[i + 1].n));
  Run(e, "csvclose", "");
  Run(e, "csvopen", Name("out.csv") + (scramble ? ",\"rc\"" : ",\"r\""));
  for (size_t i = 0; i < values.size(); i += 2) {
    Run(e, "csvread", "$0,%0");
    if (StrVar(e, 0) != values[i].s || NumVar(e, 0) != values[i + 1].n) std::abort();
  }
  Run(e, "csvread", "$1");
  Run(e, "csveof", "%9");
  if (!StrVar(e, 1).empty() || NumVar(e, 9) != 1) std::abort();
  Run(e, "csvclose", "");
  return 0;
}
