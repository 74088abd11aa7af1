// Script loading, the label table, label operands and jumps, and turning a
// script position into a file number and line.
#include "core/script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "state/logs.h"

namespace zumret {
namespace {

// Positions are int32 everywhere (saves store them, read marks are sized from
// the length), so the image must stay far below 2^31 bytes. Real games are a
// few tens of megabytes. A file larger than this is left out and the text is
// cut at this size, rather than letting a position overflow.
constexpr int64_t kMaxScriptBytes = int64_t{1} << 30;

// The last file's end until numbered files are read; a scrambled script
// keeps it, and its file numbers and lines mean nothing.
constexpr int32_t kLastFileEndUnset = 16777215;

// The global border indexes the 4096-entry variable tables (cleared below it,
// loaded from the global file above it), so it is kept inside 0..4096.
constexpr int32_t kMaxGlobalBorder = kVarCount;

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameByte(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
char FoldAscii(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

std::string NumberedName(const char* format, int i) {
  char name[16];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

// Appends one numbered file in text mode; false when it cannot be opened.
bool AppendNumberedFile(std::string& text, const std::string& name) {
  const int64_t size = fs::FileSize(name);
  if (size < 0) return false;
  if (size > kMaxScriptBytes) return true;  // present, but too large to hold
  const size_t before = text.size();
  if (!fs::AppendTextFile(name, text)) {
    text.resize(before);
    return false;
  }
  if (static_cast<int64_t>(text.size()) > kMaxScriptBytes) text.resize(kMaxScriptBytes);
  return true;
}

// The code point of one well-formed UTF-8 sequence.
uint32_t CodePoint(std::string_view seq) {
  const auto* p = reinterpret_cast<const unsigned char*>(seq.data());
  if (seq.size() == 1) return p[0];
  uint32_t cp = p[0] & (0x7F >> seq.size());
  for (size_t i = 1; i < seq.size(); ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

// A numbered file saved as UTF-8 (Linux editors do) becomes CP932 here, so
// that the engine sees exactly what the same file saved as CP932 gives and
// positions in saves and read marks stay the same between runs. A file is
// taken for UTF-8 when it begins with a byte order mark, or when it is valid
// UTF-8 holding at least one character beyond ASCII. Each file is decided on
// its own. A character CP932 lacks is an error naming the file and line.
void ConvertUtf8File(EngineState& e, std::string& text, size_t from, const std::string& name) {
  std::string_view part(text.data() + from, text.size() - from);
  const bool bom = part.starts_with("\xEF\xBB\xBF");
  if (!bom && !IsUtf8Text(part)) return;
  if (bom) part.remove_prefix(3);
  std::string converted;
  converted.reserve(part.size());
  size_t bad = 0, badLength = 1;
  if (!Utf8ToSjisExact(part, converted, &bad, &badLength)) {
    const int64_t line = 1 + std::count(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    const std::string_view seq = part.substr(bad, std::max<size_t>(badLength, 1));
    std::string what;
    char hex[16];
    if (IsUtf8Text(seq)) {
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(CodePoint(seq)));
      what = "\"" + std::string(seq) + "\" (" + hex + ") has no Shift-JIS form";
    } else {
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(seq[0])));
      what = std::string("is not valid UTF-8 (byte ") + hex + ")";
    }
    FatalError(e, "zumret: " + name + " line " + std::to_string(line) + ": " + what);
  }
  text.resize(from);
  text += converted;
  if (e.host) e.host->WriteDiagnostic("zumret: " + name + " is UTF-8; converted to Shift-JIS\n");
}

void LoadNumberedFiles(EngineState& e, ScriptImage& s) {
  int64_t total = 0;
  for (int i = 0; i < kScriptFiles; ++i) {
    total += std::max<int64_t>(0, fs::FileSize(NumberedName("%d.txt", i)));
    if (i < 10) total += std::max<int64_t>(0, fs::FileSize(NumberedName("0%d.txt", i)));
  }
  s.text.reserve(static_cast<size_t>(std::min(total, kMaxScriptBytes)) + kScriptFiles + 10);
  s.fromTextFiles = 1;
  for (int i = 0; i < kScriptFiles; ++i) {
    // "0%d.txt" stands in for "%d.txt" only for the one-digit numbers.
    const size_t before = s.text.size();
    std::string name = NumberedName("%d.txt", i);
    bool read = AppendNumberedFile(s.text, name);
    if (!read && i < 10) {
      name = NumberedName("0%d.txt", i);
      read = AppendNumberedFile(s.text, name);
    }
    if (read) {
      s.fileRead[i] = true;
      ConvertUtf8File(e, s.text, before, name);
    }
    s.fileEnd[i] = static_cast<int32_t>(s.text.size());
    s.text.push_back('\n');
  }
}

// Bytes as stored, each XORed with the key; carriage returns stay. A file
// that exists but cannot be read leaves the script empty (no line feed).
void LoadScrambledFile(ScriptImage& s, std::string_view name, unsigned char key) {
  if (fs::FileSize(name) > kMaxScriptBytes) return;
  if (!fs::ReadFile(name, s.text)) {
    s.text.clear();
    return;
  }
  if (static_cast<int64_t>(s.text.size()) > kMaxScriptBytes) s.text.resize(kMaxScriptBytes);
  for (char& c : s.text) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
  s.text.push_back('\n');
}

// An optional sign, then decimal digits up to the first other byte; no digits
// give 0. The value saturates while it is read, so an absurdly long number
// cannot overflow; it is then clamped into the border's range.
int32_t ParseBorder(std::string_view t) {
  size_t i = 0;
  int sign = 1;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    if (t[i] == '-') sign = -1;
    ++i;
  }
  int64_t value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (t[i] - '0'), kMaxGlobalBorder + 1);
  return static_cast<int32_t>(std::clamp<int64_t>(sign * value, 0, kMaxGlobalBorder));
}

// The header is the very first bytes of the script: a screen-size keyword
// and/or the global-variable border.
void ApplyHeader(EngineState& e) {
  const std::string_view t = e.script.text;
  int width = 0, height = 0;
  if (t.starts_with(";mode800")) width = 800, height = 600;
  else if (t.starts_with(";mode400")) width = 400, height = 300;
  else if (t.starts_with(";mode320")) width = 320, height = 240;
  if (width != 0) {
    e.screen.width = width;
    e.screen.height = height;
    if (e.host) e.host->SetScreenSize(width, height);
  }
  // ",value" counts only directly behind the eight keyword bytes
  // (";mode800,value500"); ";value" counts only at the very start.
  if (t.starts_with(";value"))
    e.vars.globalBorder = ParseBorder(t.substr(6));
  else if (width != 0 && t.substr(8).starts_with(",value"))
    e.vars.globalBorder = ParseBorder(t.substr(14));
  else
    e.vars.globalBorder = kDefaultGlobalBorder;
}

// Line feeds in [p, p + n). Blocks of fixed size let the compiler vectorise
// the inner loop; the byte counts of a block fit the 8-bit lanes.
int64_t CountLineFeeds(const char* p, int64_t n) {
  constexpr int kBlock = 240;
  int64_t count = 0;
  while (n >= kBlock) {
    unsigned char inBlock = 0;
    for (int i = 0; i < kBlock; ++i) inBlock += (p[i] == '\n');
    count += inBlock;
    p += kBlock;
    n -= kBlock;
  }
  for (int64_t i = 0; i < n; ++i) count += (p[i] == '\n');
  return count;
}

}  // namespace

void LoadScript(EngineState& e) {
  ScriptImage& s = e.script;
  ClearWordMemo(e);
  s.text.clear();
  s.text.shrink_to_fit();  // a new text each pass, as at the first start
  s.pos = 0;
  std::fill(std::begin(s.fileEnd), std::end(s.fileEnd), 0);
  s.fileEnd[kScriptFiles - 1] = kLastFileEndUnset;
  s.fromTextFiles = 0;
  std::fill(std::begin(s.fileRead), std::end(s.fileRead), false);

  const bool haveFileZero = fs::Exists("0.txt") || fs::Exists("00.txt");
  if (!haveFileZero && fs::Exists("zumscene.zat")) {
    LoadScrambledFile(s, "zumscene.zat", kScrambleKeyZat);
  } else if (!haveFileZero && fs::Exists("zumscene.dat")) {
    LoadScrambledFile(s, "zumscene.dat", kScrambleKeyDat);
  } else {
    LoadNumberedFiles(e, s);
    // Without a single script file the script would be the hundred line
    // feeds alone, and the first thing said would be a missing label.
    if (std::none_of(std::begin(s.fileRead), std::end(s.fileRead), [](bool r) { return r; }))
      FatalError(e, "zumret: no game script (0.txt … 99.txt, zumscene.zat, zumscene.dat) in " +
                        fs::GameDir());
  }
  s.length = static_cast<int32_t>(s.text.size());

  ApplyHeader(e);
}

// The label walk of the table: blanks and line feeds are stepped over, a "*"
// there starts a label, any other byte skips to the next line feed. So a "*"
// is a label exactly when nothing but blanks stands between it and the walk's
// last fresh start: the script's start, a line feed, or where the walk went
// on after the previous label ("*a *b" and "*a*b" define both). The walk is
// therefore done from one "*" to the next with memchr, looking back over
// blanks from each. Every byte the walk meets is examined, so it ends at the
// first NUL in the text; that NUL is looked for block by block, while the
// block is in the cache for the "*" search anyway.
void BuildLabelTable(EngineState& e) {
  constexpr int32_t kBlock = 16 * 1024;
  ScriptImage& s = e.script;
  LabelTable& labels = e.labels;
  labels.Clear();
  const char* text = s.text.c_str();
  const int32_t size = static_cast<int32_t>(s.text.size());
  std::string name;
  int32_t resumed = 0;  // where the walk went on after the last label
  int32_t from = 0;     // where the search for the next "*" goes on
  int32_t end = 0;      // the walk's end so far: the first NUL, once found
  bool nulFound = false;
  while (!nulFound && end < size) {
    const int32_t blockEnd = std::min(size, end + kBlock);
    const void* nul = std::memchr(text + end, '\0', static_cast<size_t>(blockEnd - end));
    nulFound = nul != nullptr;
    end = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text) : blockEnd;
    while (from < end) {
      const void* star = std::memchr(text + from, '*', static_cast<size_t>(end - from));
      if (!star) {
        from = end;
        break;
      }
      const int32_t p = static_cast<int32_t>(static_cast<const char*>(star) - text);
      int32_t blanks = p;
      while (blanks > resumed && IsBlank(static_cast<unsigned char>(text[blanks - 1]))) --blanks;
      if (blanks > resumed && text[blanks - 1] != '\n') {
        from = p + 1;  // inside a line the walk skips
        continue;
      }
      // A label may run into the next block; its end is still at or before
      // the first NUL, which ends every name and blank run.
      s.pos = p;
      ReadLabel(e, name);
      const auto [entry, isNew] = labels.index.try_emplace(name, labels.count());
      if (!isNew) ErrorReport(e, "エラー", "ラベル*" + Sj(name) + "の多重定義です。");
      // The message says 5000 although the table holds 10000; kept word for word.
      if (labels.count() >= kMaxLabels) {
        labels.index.erase(entry);
        ErrorReport(e, "エラー", "ラベルが5000を超えました。");
      }
      while (IsBlank(s.Cur())) ++s.pos;
      if (s.Cur() == '\n') ++s.pos;
      labels.entries.push_back(LabelEntry{s.pos, std::move(name)});
      name.clear();
      resumed = from = s.pos;
    }
    end = std::max(end, from);
  }
  s.pos = end;
}

void ReadLabel(EngineState& e, std::string& name) {
  ScriptImage& s = e.script;
  name.clear();
  while (IsBlank(s.Cur())) ++s.pos;
  const unsigned char c = s.Cur();
  if (c == '"' || c == '$') {
    std::string value;
    ReadStringTerm(e, value);
    if (value.empty() || value[0] != '*')
      ErrorReport(e, "実行時エラー",
                  "ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
                  "文字列の先頭が*ではありません。");
    // Kept in the letter case given: the lookup folds it, and a missing
    // label is reported as the script wrote it.
    name.assign(value, 1);
    return;
  }
  if (c != '*') ErrorReport(e, "構文エラー", "ラベル名が来るべきところにラベル名が来ませんでした。");
  ++s.pos;
  if (IsNameStart(s.Cur())) {
    while (IsNameByte(s.Cur())) {
      if (static_cast<int>(name.size()) == kMaxTokenLength)
        ErrorReport(e, "命令エラー", "長すぎるトークンです:" + name);
      name.push_back(FoldAscii(s.Cur()));
      ++s.pos;
    }
  }
  while (IsBlank(s.Cur())) ++s.pos;
}

void JumpToLabel(EngineState& e, std::string_view name) {
  const int32_t i = FindLabel(e, name);
  if (i < 0) ErrorReport(e, "ラベルエラー", "ラベル*" + Sj(name) + "は存在しません");
  e.script.pos = e.labels.entries[static_cast<size_t>(i)].position;
  RecordLabelLog(e, name);
}

// Names are unique (a duplicate is fatal while the table is built), so the
// hash index gives the same entry as a search in script order. Every name in
// the table is a token of at most 254 bytes, so a longer one matches nothing,
// and a shorter one is folded on the stack: a jump allocates nothing.
int32_t FindLabel(const EngineState& e, std::string_view name) {
  if (name.size() > static_cast<size_t>(kMaxTokenLength)) return -1;
  char folded[kMaxTokenLength];
  std::string_view key = name;
  if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    std::transform(name.begin(), name.end(), folded,
                   [](char c) { return FoldAscii(static_cast<unsigned char>(c)); });
    key = std::string_view(folded, name.size());
  }
  const auto it = e.labels.index.find(key);
  return it == e.labels.index.end() ? -1 : it->second;
}

// The file number f starts at 0 and moves on by one at each byte j with
// j > fileEnd[f]; the line is the count of line feeds since that move, plus
// one. Between two moves only line feeds matter, so they are counted in bulk.
// A scrambled script's table (zeros, then 16777215) moves f at every one of
// the first 99 bytes; f stops at the last file there instead of running past
// the table.
void LocatePosition(const EngineState& e, int32_t pos, int* file, int* line) {
  const ScriptImage& s = e.script;
  const char* text = s.text.data();
  const int64_t limit = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(s.text.size()));
  int f = 0;
  int64_t n = 0;  // line feeds before j
  int64_t b = 0;  // line feeds before the current file
  int64_t j = 0;
  while (f < kScriptFiles - 1) {
    const int64_t move = std::max<int64_t>(j, int64_t{s.fileEnd[f]} + 1);
    if (move >= limit) break;
    n += CountLineFeeds(text + j, move - j);
    ++f;
    b = n;
    if (text[move] == '\n') ++n;
    j = move + 1;
  }
  n += CountLineFeeds(text + j, limit - j);
  *file = f;
  *line = static_cast<int>(n - b + 1);
}

}  // namespace zumret
