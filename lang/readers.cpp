#include "lang/readers.h"

#include <cstdio>
#include <string>

#include "core/diag.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/script.h"
#include "lang/vars.h"
#include "platform/text/sjis.h"
#include "state/logs.h"

namespace zumret {

namespace {

// Readers call each other for "[expr]", "?n[...]", "$n" and the two string
// conditionals; a hostile script could nest those until the C stack runs
// out. Real scripts nest a handful of levels.
int g_nesting = 0;

struct NestGuard {
  explicit NestGuard(EngineState& e) {
    if (g_nesting == kMaxReaderNesting) ErrorReport(e, "エラー", "式の入れ子が深すぎます。");
    ++g_nesting;
  }
  ~NestGuard() { --g_nesting; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

void FoldLower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The token scratch of the alias lookups: keeps its capacity between calls.
std::string& TokenScratch() {
  static std::string token;
  return token;
}

// Traces are CP932: format in UTF-8, convert only while the window is open.
template <typename... Args>
void Trace(EngineState& e, const char* formatUtf8, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, formatUtf8, args...);
  TraceValue(e, Utf8ToSjis(buf));
}

// The largest character boundary at or below `limit`: a lead byte is never
// split from its trail byte.
size_t CharBoundary(const std::string& s, size_t limit) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i + (IsSjisLead(static_cast<unsigned char>(s[i])) ? 2 : 1);
    if (next > limit) break;
    i = next;
  }
  return i;
}

int32_t ReadDigits(EngineState& e, int32_t sign) {
  ScriptImage& s = e.script;
  uint32_t value = 0;
  int digits = 0;
  int32_t start = s.pos;
  while (s.Cur() >= '0' && s.Cur() <= '9') {
    if (digits == kMaxNumberDigits)
      ErrorReport(e, "構文エラー",
                  "数字が長すぎます。:" + s.text.substr(static_cast<size_t>(start), kMaxNumberDigits));
    value = value * 10u + static_cast<uint32_t>(s.Cur() - '0');  // wraps like 32-bit arithmetic
    ++digits;
    ++s.pos;
  }
  SkipBlanks(e);
  if (sign < 0) value = 0u - value;
  return static_cast<int32_t>(value);
}

// One numeric value that does not start with "%".
int32_t ReadOperand(EngineState& e) {
  ScriptImage& s = e.script;
  unsigned char c = s.Cur();
  switch (c) {
    case '?': {
      NestGuard guard(e);
      ++s.pos;
      ArrayRef ref;
      ReadArrayRef(e, ArrayRefMode::Element, ref);
      int32_t value = GetElement(e, ref);
      if (e.diag.window.open) Trace(e, "配列変数?%dへアクセス：値%d", ref.number, value);
      return value;
    }
    case '[': {
      NestGuard guard(e);
      ++s.pos;
      int32_t value = ReadInteger(e);
      if (s.Cur() != ']') ErrorReport(e, "エラー", "数値の記述に間違いがあります");
      ++s.pos;  // no blanks are skipped after "]"
      if (e.diag.window.open) Trace(e, "[]内の式の値%d", value);
      return value;
    }
    case '-':
      ++s.pos;
      return ReadDigits(e, -1);
    case '+':
      ++s.pos;
      return ReadDigits(e, 1);
    default:
      break;
  }
  if (c >= '0' && c <= '9') return ReadDigits(e, 1);

  std::string& name = TokenScratch();
  ReadToken(e, name);
  const NumAlias* alias = FindNumericAlias(e, name);
  if (!alias) ErrorReport(e, "構文エラー", "数字がくるべきところに数字がありません。");
  SkipBlanks(e);
  if (e.diag.window.open) Trace(e, "エイリアス%sへアクセス：値%d", name.c_str(), alias->value);
  return alias->value;
}

// Appends one quoted string (pos at the opening quote).
void AppendQuoted(EngineState& e, std::string& out) {
  ScriptImage& s = e.script;
  const char* p = s.text.c_str() + s.pos + 1;
  size_t n = 0;
  for (;; ++n) {
    char c = p[n];
    if (c == '"') break;
    // The end of the script ends the line too: an unterminated string at the
    // very end is the same error as one running into a line feed.
    if (c == '\n' || c == '\0') {
      s.pos += static_cast<int32_t>(n) + 1;
      ErrorReport(e, "構文エラー", "文字列中に改行が有ります。");
    }
    if (n == static_cast<size_t>(kMaxQuotedString)) {
      s.pos += static_cast<int32_t>(n) + 1;
      ErrorReport(e, "構文エラー", "文字列が長すぎます。:" + Sj(std::string_view(p, n)));
    }
  }
  out.append(p, n);
  s.pos += static_cast<int32_t>(n) + 2;
  SkipBlanks(e);
}

// Reads the two terms after a read-state condition and appends the chosen one.
void AppendChoice(EngineState& e, bool first, std::string& out) {
  std::string a, b;
  ReadStringTerm(e, a);
  ReadStringTerm(e, b);
  out += first ? a : b;
}

// Appends one string value (the term readers' common body).
void AppendStringTerm(EngineState& e, std::string& out) {
  ScriptImage& s = e.script;
  unsigned char c = SkipBlanks(e);
  switch (c) {
    case '$': {
      NestGuard guard(e);
      ++s.pos;
      int32_t n = ReadNumber(e);
      SkipBlanks(e);
      const std::string& value = StrVar(e, n);
      out += value;
      if (e.diag.window.open) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", n);
        TraceValue(e, Utf8ToSjis(std::string("文字列変数$") + num + "へアクセス：値\"") + value + "\"");
      }
      return;
    }
    case '"':
      AppendQuoted(e, out);
      return;
    case '(': {
      NestGuard guard(e);
      ++s.pos;
      std::string file;
      ReadStringTerm(e, file);
      if (s.Cur() != ')') ErrorReport(e, "エラー", "ファイル文字列指定は(\"ファイル名\")という形式です。");
      ++s.pos;
      AppendChoice(e, FileLogContains(e, file), out);
      return;
    }
    case '[': {
      NestGuard guard(e);
      ++s.pos;
      std::string label;
      ReadLabel(e, label);
      if (s.Cur() != ']') ErrorReport(e, "エラー", "ファイル文字列指定は(\"ファイル名\")という形式です。");
      ++s.pos;
      AppendChoice(e, LabelLogContains(e, label), out);
      return;
    }
    default:
      break;
  }
  std::string& name = TokenScratch();
  ReadToken(e, name);
  const StrAlias* alias = FindStringAlias(e, name);
  if (!alias) ErrorReport(e, "構文エラー", "文字列が来るべきところに文字列がありません。");
  out += alias->value;
  SkipBlanks(e);
}

}  // namespace

unsigned char SkipBlanks(EngineState& e) {
  ScriptImage& s = e.script;
  while (IsBlank(s.Cur())) ++s.pos;
  return s.Cur();
}

unsigned char ReadComma(EngineState& e) {
  if (SkipBlanks(e) != ',') ErrorReport(e, "構文エラー", "コンマが必要なところにコンマが有りません。");
  ++e.script.pos;
  return SkipBlanks(e);
}

namespace {
// 1: a byte that may start a name (letters, "_"); 2: one that may follow (digits too).
struct NameTable {
  uint8_t cls[256] = {};
  char fold[256] = {};
  constexpr NameTable() {
    for (int c = 0; c < 256; ++c) {
      fold[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') cls[c] = 3;
      else if (c >= '0' && c <= '9') cls[c] = 2;
    }
  }
};
constexpr NameTable kNames;
}  // namespace

unsigned char ReadToken(EngineState& e, std::string& name) {
  ScriptImage& s = e.script;
  const char* base = s.text.c_str();
  int32_t p = s.pos;
  while (IsBlank(static_cast<unsigned char>(base[p]))) ++p;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(base + p);
  size_t n = 0;
  if (kNames.cls[t[0]] & 1) {
    n = 1;
    while (kNames.cls[t[n]]) {
      if (n == static_cast<size_t>(kMaxTokenLength)) {
        s.pos = p;
        name.assign(base + p, n);
        FoldLower(name);
        ErrorReport(e, "命令エラー", "長すぎるトークンです:" + name);
      }
      ++n;
    }
  }
  name.resize(n);
  char* d = name.data();
  for (size_t i = 0; i < n; ++i) d[i] = kNames.fold[t[i]];
  p += static_cast<int32_t>(n);
  while (IsBlank(static_cast<unsigned char>(base[p]))) ++p;
  s.pos = p;
  return static_cast<unsigned char>(base[p]);
}

namespace {
[[gnu::cold, gnu::noinline]] void DigitsTooLong(EngineState& e, int32_t start) {
  ErrorReport(e, "構文エラー", "数字が長すぎます。:" + e.script.text.substr(static_cast<size_t>(start), kMaxNumberDigits));
}
}  // namespace

int32_t ReadNumber(EngineState& e) {
  ScriptImage& s = e.script;
  const char* t = s.text.c_str();
  int32_t p = s.pos;
  while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
  // "%%3" is the variable whose number is in %3: count the percent signs and
  // resolve them from the inside out, without recursion.
  int32_t percents = 0;
  while (t[p] == '%') {
    ++percents;
    ++p;
    while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
  }
  int32_t value;
  unsigned char c = static_cast<unsigned char>(t[p]);
  if (c >= '0' && c <= '9') {
    // Plain digits, the common operand, read here without a call.
    const int32_t start = p;
    uint32_t v = 0;
    do {
      if (p - start == kMaxNumberDigits) {
        s.pos = p;
        DigitsTooLong(e, start);
      }
      v = v * 10u + static_cast<uint32_t>(c - '0');  // wraps like 32-bit arithmetic
      c = static_cast<unsigned char>(t[++p]);
    } while (c >= '0' && c <= '9');
    while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
    value = static_cast<int32_t>(v);
  } else {
    s.pos = p;
    value = ReadOperand(e);
    p = s.pos;
  }
  if (percents > 0) {
    const bool trace = e.diag.window.open;
    for (int32_t i = 0; i < percents; ++i) {
      int32_t n = value;
      if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(kVarCount)) {
        s.pos = p;
        CheckVarNumber(e, n);
      }
      value = e.vars.numeric[n];
      if (trace) {
        s.pos = p;
        Trace(e, "数字変数%%%dへアクセス：値%d", n, value);
      }
    }
    while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
  }
  s.pos = p;
  return value;
}

void ReadStringTerm(EngineState& e, std::string& out) {
  out.clear();
  AppendStringTerm(e, out);
}

// A result longer than a string value holds (2047 bytes) is cut on a
// character boundary; the remaining terms are still read so that pos ends
// behind the whole expression.
void ReadString(EngineState& e, std::string& out) {
  out.clear();
  AppendStringTerm(e, out);
  bool cut = false;
  std::string rest;
  for (;;) {
    if (!cut && out.size() > static_cast<size_t>(kMaxStringValue)) {
      out.resize(CharBoundary(out, kMaxStringValue));
      cut = true;  // the result is the cut prefix: later terms are read, not kept
    }
    if (e.script.Cur() != '+') break;
    ++e.script.pos;
    if (cut) ReadStringTerm(e, rest);
    else AppendStringTerm(e, out);
  }
}

bool FileLogContains(EngineState& e, const std::string& name) {
  return e.logs.fileLog.count(LogKey(name)) != 0;
}

bool LabelLogContains(EngineState& e, const std::string& name) {
  return e.logs.labelLog.count(LogKey(name)) != 0;
}

}  // namespace zumret
