// Data commands: moves and arithmetic, random numbers, trigonometry, string
// conversion and slicing, splitting, tags, date and time, the timer, and a
// few queries. The file, registry, program and CSV commands live in
// lang/files.cpp.
#include "lang/data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/text/sjis.h"

namespace zumret {

extern const CommandTable kDataCommandTable;

int32_t NextRandom(EngineState& e) {
  e.randomState = e.randomState * 214013u + 2531011u;
  return static_cast<int32_t>((e.randomState >> 16) & 0x7FFFu);
}

int32_t AtoiBytes(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');  // wraps like 32-bit arithmetic
  return static_cast<int32_t>(negative ? 0u - value : value);
}

namespace {

constexpr const char* kSyntax = "構文エラー";
constexpr unsigned kNumOrStr = kTargetNum | kTargetStr;
constexpr unsigned kAnyTarget = kTargetNum | kTargetStr | kTargetArray;

// Script arithmetic wraps at 32 bits, as the expressions do.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// "%n," and the integer after it: the common head of the numeric commands.
struct NumArg {
  int32_t number;
  int32_t value;
};
NumArg ReadNumAndInt(EngineState& e, const char* message) {
  int32_t n = ReadNumTarget(e, message);
  ReadComma(e);
  return NumArg{n, ReadInteger(e)};
}

void StoreLimited(EngineState& e, int32_t n, int32_t value) {
  e.vars.numeric[n] = value;
  ApplyIntLimits(e);
}

// A string value read into a scratch text, so that the target variable may
// appear in the expression itself (mov $0,$0+"a").
std::string& ReadText(EngineState& e, std::string& scratch) {
  ReadString(e, scratch);
  return scratch;
}

// Decimal digits of |v| into the end of buf; returns the first digit.
char* Digits(uint32_t magnitude, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  return p;
}

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

}  // namespace

// --- moves and arithmetic ---------------------------------------------------

void cmd_mov(EngineState& e) {
  Target t = ReadTarget(e, kAnyTarget, kSyntax, "movの第一引数は数字／文字変数／配列です。");
  ReadComma(e);
  if (t.kind == kTargetStr) {
    e.vars.str[t.number] = ReadText(e, e.data.text);
    return;
  }
  StoreNumber(e, t, ReadInteger(e));
  if (t.kind == kTargetNum) ApplyIntLimits(e);
}

namespace {

// mov3 ... mov10: `count` values into n, n+1, ... A range that runs past the
// last variable is refused before anything is stored, with the message of
// every other variable number out of range (naming the last one needed).
// Each value is stored as soon as it is read, so a later value may read an
// earlier one: mov3 %0,1,%0+1,%1+1 gives 1, 2, 3.
void MovN(EngineState& e, int32_t count, const char* message) {
  int32_t n = ReadNumTarget(e, message);
  CheckVarNumber(e, n + count - 1);  // n <= 4095, so this cannot overflow
  for (int32_t i = 0; i < count; ++i) {
    ReadComma(e);
    e.vars.numeric[n + i] = ReadInteger(e);
  }
  ApplyIntLimits(e);
}

}  // namespace

void cmd_mov3(EngineState& e) { MovN(e, 3, "mov3の第一引数は数字変数です。"); }
void cmd_mov4(EngineState& e) { MovN(e, 4, "mov4の第一引数は数字変数です。"); }
void cmd_mov5(EngineState& e) { MovN(e, 5, "mov5の第一引数は数字変数です。"); }
void cmd_mov6(EngineState& e) { MovN(e, 6, "mov6の第一引数は数字変数です。"); }
void cmd_mov7(EngineState& e) { MovN(e, 7, "mov7の第一引数は数字変数です。"); }
void cmd_mov8(EngineState& e) { MovN(e, 8, "mov8の第一引数は数字変数です。"); }
void cmd_mov9(EngineState& e) { MovN(e, 9, "mov9の第一引数は数字変数です。"); }
void cmd_mov10(EngineState& e) { MovN(e, 10, "mov10の第一引数は数字変数です。"); }

// movl ?n[i]...,v0,v1,...: fills one row. The number of values must be the
// row's length exactly: fewer, or a comma after the last, is a fatal error
// (a value left over would otherwise run on as display text).
void cmd_movl(EngineState& e) {
  if (SkipBlanks(e) != '?') ErrorReport(e, "エラー", "movlの第一引数は?数字です。");
  ++e.script.pos;
  ArrayRef ref;
  ReadArrayRef(e, ArrayRefMode::Row, ref);  // the array exists and has ref.count + 1 dimensions
  const ArrayVar* a = FindArray(e, ref.number);
  const int32_t count = a->maxIndex[a->dimensions - 1] + 1;
  const size_t start = static_cast<size_t>(ElementPosition(*a, ref));
  auto countError = [&] {
    ErrorReport(e, "エラー", "movlの値の数が違います（" + std::to_string(count) + "個必要です）。");
  };
  for (int32_t i = 0; i < count; ++i) {
    if (SkipBlanks(e) != ',') countError();
    ReadComma(e);
    int32_t v = ReadInteger(e);
    FindArray(e, ref.number)->elements[start + static_cast<size_t>(i)] = v;
  }
  if (SkipBlanks(e) == ',') countError();
}

void cmd_add(EngineState& e) {
  Target t = ReadTarget(e, kNumOrStr, kSyntax, "addの第一引数は数字／文字変数です。");
  ReadComma(e);
  if (t.kind == kTargetStr) {
    e.vars.str[t.number] += ReadText(e, e.data.text);
    return;
  }
  int32_t v = ReadInteger(e);
  StoreLimited(e, t.number, Add(e.vars.numeric[t.number], v));
}

void cmd_sub(EngineState& e) {
  NumArg a = ReadNumAndInt(e, "subの第一引数は数字変数です。");
  StoreLimited(e, a.number, Sub(e.vars.numeric[a.number], a.value));
}

void cmd_mul(EngineState& e) {
  NumArg a = ReadNumAndInt(e, "mulの第一引数は数字変数です。");
  StoreLimited(e, a.number, Mul(e.vars.numeric[a.number], a.value));
}

// The quotient of -2147483648 by -1 wraps to itself, as in the expressions.
void cmd_div(EngineState& e) {
  NumArg a = ReadNumAndInt(e, "divの第一引数は数字変数です。");
  if (a.value == 0) ErrorReport(e, "０除算エラー", "０で除算しました。");
  int32_t x = e.vars.numeric[a.number];
  StoreLimited(e, a.number, (x == INT32_MIN && a.value == -1) ? INT32_MIN : x / a.value);
}

void cmd_mod(EngineState& e) {
  NumArg a = ReadNumAndInt(e, "modの第一引数は数字変数です。");
  if (a.value == 0) ErrorReport(e, "０除算エラー", "０で剰余演算しました。");
  int32_t x = e.vars.numeric[a.number];
  StoreLimited(e, a.number, a.value == -1 ? 0 : x % a.value);
}

void cmd_inc(EngineState& e) {
  int32_t n = ReadNumTarget(e, "incの引数は数字変数です。");
  StoreLimited(e, n, Add(e.vars.numeric[n], 1));
}

void cmd_dec(EngineState& e) {
  int32_t n = ReadNumTarget(e, "decの引数は数字変数です。");
  StoreLimited(e, n, Sub(e.vars.numeric[n], 1));
}

// rnd %n,0 has no divisor: it stores 0. The generator still advances, so the
// sequence seen by later calls does not depend on the argument.
void cmd_rnd(EngineState& e) {
  NumArg a = ReadNumAndInt(e, "rndの第一引数は数字変数です。");
  int32_t r = NextRandom(e);
  StoreLimited(e, a.number, a.value == 0 ? 0 : r % a.value);
}

// rnd2 %n,a,b: a + r mod (b - a + 1), the width computed in wrapping 32-bit
// arithmetic (b < a - 1 gives a negative divisor, whose remainder is still
// 0 or positive). A width of 0 (b = a - 1, or the whole 32-bit range) has
// no divisor: the result is a. The generator advances in every case.
void cmd_rnd2(EngineState& e) {
  NumArg lo = ReadNumAndInt(e, "rnd2の第一引数は数字変数です。");
  ReadComma(e);
  int32_t hi = ReadInteger(e);
  int32_t width = Add(Sub(hi, lo.value), 1);
  int32_t r = NextRandom(e);
  StoreLimited(e, lo.number, width == 0 ? lo.value : Add(lo.value, r % width));
}

namespace {

// 1000 * f(degrees * factor), rounded half away from zero. The factor is
// 3.1415927 / 180, a little more than pi/180 (so cos 60 is 499.99998 before
// rounding). Values beyond 32 bits (tan near 90) saturate.
int32_t Thousandths(double (*f)(double), int32_t degrees) {
  double v = 1000.0 * f(static_cast<double>(degrees) * 0.01745329277777778);
  v = v >= 0 ? v + 0.5 : v - 0.5;
  if (!(v > -2147483649.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}

void Trig(EngineState& e, double (*f)(double), const char* message) {
  NumArg a = ReadNumAndInt(e, message);
  StoreLimited(e, a.number, Thousandths(f, a.value));
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

}  // namespace

void cmd_sin(EngineState& e) { Trig(e, Sin, "sinの第一引数は数字変数です。"); }
void cmd_cos(EngineState& e) { Trig(e, Cos, "cosの第一引数は数字変数です。"); }
void cmd_tan(EngineState& e) { Trig(e, Tan, "tanの第一引数は数字変数です。"); }

// --- string conversion and slicing ------------------------------------------

void cmd_itoa(EngineState& e) {
  int32_t n = ReadStrTarget(e, "itoaの第一引数は文字変数です。");
  ReadComma(e);
  int32_t v = ReadInteger(e);
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  e.vars.str[n].assign(buf, r.ptr);
}

// Full-width: "－" (81 7C) and "０"-"９" (82 4F-82 58). Its wrong target
// reports itoa's message, as it always has.
void cmd_itoa2(EngineState& e) {
  int32_t n = ReadStrTarget(e, "itoaの第一引数は文字変数です。");
  ReadComma(e);
  int32_t v = ReadInteger(e);
  char digits[10];
  char* first = Digits(Magnitude(v), digits + sizeof digits);
  std::string& out = e.vars.str[n];
  out.clear();
  if (v < 0) out += "\x81\x7C";
  for (char* p = first; p != digits + sizeof digits; ++p) {
    out += '\x82';
    out += static_cast<char>(0x4F + (*p - '0'));
  }
}

void cmd_atoi(EngineState& e) {
  int32_t n = ReadNumTarget(e, "atoiの第一引数は数字変数です。");
  ReadComma(e);
  e.vars.numeric[n] = AtoiBytes(ReadText(e, e.data.text));  // no limits
}

void cmd_len(EngineState& e) {
  int32_t n = ReadNumTarget(e, "lenの第一引数は数字変数です。");
  ReadComma(e);
  e.vars.numeric[n] = static_cast<int32_t>(ReadText(e, e.data.text).size());
}

// mid $n,text,start,length. A negative start or length names no bytes of the
// text: the result is empty, as for a start beyond the end.
void cmd_mid(EngineState& e) {
  int32_t n = ReadStrTarget(e, "midの第一引数は文字変数です。");
  ReadComma(e);
  const std::string& text = ReadText(e, e.data.text);
  ReadComma(e);
  int32_t start = ReadInteger(e);
  ReadComma(e);
  int32_t length = ReadInteger(e);
  std::string& out = e.vars.str[n];
  if (start < 0 || length <= 0 || static_cast<size_t>(start) >= text.size()) out.clear();
  else out.assign(text, static_cast<size_t>(start), static_cast<size_t>(length));
}

void cmd_cmp(EngineState& e) {
  int32_t n = ReadNumTarget(e, "cmpの第一引数は数字変数です。");
  ReadComma(e);
  const std::string& a = ReadText(e, e.data.text);
  ReadComma(e);
  const std::string& b = ReadText(e, e.data.text2);
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));  // unsigned bytes
  if (c == 0) c = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  e.vars.numeric[n] = c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {

// Fields of `text` cut at the delimiter byte; a two-byte character is taken
// whole and never matches. After the last field every field is empty.
struct FieldCutter {
  std::string_view text;
  char delimiter;
  size_t pos = 0;  // > text.size() once the last field was taken

  std::string_view Next() {
    if (pos > text.size()) return {};
    size_t q = pos;
    while (q < text.size() && text[q] != delimiter)
      q += (IsSjisLead(static_cast<unsigned char>(text[q])) && q + 1 < text.size()) ? 2 : 1;
    std::string_view field = text.substr(pos, q - pos);
    pos = q + 1;
    return field;
  }
};

void SplitInto(EngineState& e, bool withNumber) {
  std::string& text = ReadText(e, e.data.text);
  ReadComma(e);
  std::string& delimiter = ReadText(e, e.data.text2);
  if (delimiter.size() != 1) ErrorReport(e, "エラー", "splitの分割文字は一文字です");
  if (withNumber) {
    ReadComma(e);
    ReadInteger(e);  // splitnum's third argument has no effect
  }
  FieldCutter cut{text, delimiter[0]};
  do {
    ReadComma(e);
    Target t = ReadTarget(e, kNumOrStr, "エラー",
                          "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）");
    std::string_view field = cut.Next();
    if (t.kind == kTargetStr) e.vars.str[t.number].assign(field);
    else e.vars.numeric[t.number] = AtoiBytes(field);
  } while (SkipBlanks(e) == ',');
}

}  // namespace

void cmd_split(EngineState& e) { SplitInto(e, false); }
void cmd_splitnum(EngineState& e) { SplitInto(e, true); }

namespace {

// The byte after a character of the script starting at p (a lead byte takes
// its trail byte, never the terminating NUL).
int32_t NextChar(const ScriptImage& s, int32_t p) {
  return (IsSjisLead(s.At(p)) && s.At(p + 1) != '\0') ? p + 2 : p + 1;
}

int32_t SkipTagBlanks(const ScriptImage& s, int32_t p) {
  while (s.At(p) == ' ' || s.At(p) == '\t') ++p;
  return p;
}

}  // namespace

// gettag reads the tag of the tagged text line whose "[" the return position
// on top of the call stack points at (the executor saved it before calling
// the pretext routine). Fields end at "/" or "]" (not at a trail byte).
void cmd_gettag(EngineState& e) {
  ScriptImage& s = e.script;
  CallStack& st = e.stack;
  int32_t* saved = nullptr;  // the return position of the tagged line
  if (st.depth > 0 && st.depth <= kCallStackSize) {
    int32_t p = st.entries[st.depth - 1];
    if (p >= 0 && p < s.length && s.At(p) == '[') saved = &st.entries[st.depth - 1];
  }
  bool ended = !saved;     // no more fields: targets receive empty and 0
  int32_t tag = saved ? *saved + 1 : 0;  // the tag position
  int32_t closing = -1;    // the "]" that ended the fields, once seen

  for (;;) {
    Target t = ReadTarget(e, kNumOrStr, "エラー", "gettag指定が間違っています。");
    if (ended) {
      if (t.kind == kTargetStr) e.vars.str[t.number].clear();
      else e.vars.numeric[t.number] = 0;
    } else {
      if (t.kind == kTargetStr) {
        int32_t end = tag;
        for (unsigned char c; (c = s.At(end)) != '\0' && c != '/' && c != ']';) end = NextChar(s, end);
        e.vars.str[t.number].assign(s.text, static_cast<size_t>(tag), static_cast<size_t>(end - tag));
        tag = end;
      } else {
        int32_t resume = s.pos;
        s.pos = tag;  // the field is read like any number in the script
        int32_t v = ReadNumber(e);
        tag = s.pos;
        s.pos = resume;
        e.vars.numeric[t.number] = v;
      }
      // Blanks, one separator byte, blanks. The NUL at the end is never passed.
      tag = SkipTagBlanks(s, tag);
      unsigned char sep = s.At(tag);
      if (sep == ']' || sep == '\0') {
        ended = true;
        closing = tag;
      } else {
        tag = SkipTagBlanks(s, tag + 1);
      }
    }
    if (SkipBlanks(e) != ',') break;
    ReadComma(e);
  }
  if (!saved) return;

  // The line continues after the closing bracket and any doubled ones.
  int32_t p = closing;
  if (p < 0) {
    p = tag;
    while (s.At(p) != '\0' && s.At(p) != ']') p = NextChar(s, p);
  }
  while (s.At(p) == ']') ++p;
  *saved = p;
}

// --- date, time and timer ---------------------------------------------------

namespace {

// Three numeric targets (their numbers are expressions after "%"), each
// stored as soon as it is read.
void StoreThree(EngineState& e, const int32_t (&values)[3], const char* first, const char* rest) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ReadComma(e);
    Target t = ReadTarget(e, kTargetNum, kSyntax, i == 0 ? first : rest, true);
    e.vars.numeric[t.number] = values[i];
  }
}

}  // namespace

// The second and third messages are written with a katakana "ニ", as they
// always have been.
void cmd_date(EngineState& e) {
  DateTime d = e.host->LocalDateTime();
  const int32_t values[3] = {d.year % 100, d.month, d.day};
  StoreThree(e, values, "dateの第一引数は数字変数です。", "dateの第ニ引数は数字変数です。");
}

void cmd_time(EngineState& e) {
  DateTime d = e.host->LocalDateTime();
  const int32_t values[3] = {d.hour, d.minute, d.second};
  StoreThree(e, values, "timeの第一引数は数字変数です。", "timeの第ニ引数は数字変数です。");
}

void cmd_resettimer(EngineState& e) { e.data.timerBase = e.host->NowMs(); }

void cmd_gettimer(EngineState& e) {
  int32_t n = ReadNumTarget(e, "gettimerの引数は数字変数です。");
  StoreLimited(e, n, Wrap(e.host->NowMs() - e.data.timerBase));
}

// Waits until the clock reaches timerBase + t (compared unsigned, so a
// deadline that wrapped past 2^32 counts as reached), pumping messages.
void cmd_waittimer(EngineState& e) {
  uint32_t deadline = e.data.timerBase + static_cast<uint32_t>(ReadInteger(e));
  while (!e.flags.closing) {
    uint32_t now = e.host->NowMs();
    if (now >= deadline) break;
    AnimationStep(e);
    if (!PumpOne(e, PumpSleep::None)) e.host->SleepMs(std::min<uint32_t>(5, deadline - now));
  }
}

// --- queries ----------------------------------------------------------------

void cmd_getversion(EngineState& e) {
  Target t = ReadTarget(e, kTargetNum, kSyntax, "getversionの第一引数は数字変数です。", true);
  StoreLimited(e, t.number, 282);
}

void cmd_getret(EngineState& e) {
  Target t = ReadTarget(e, kAnyTarget, kSyntax, "getretの第一引数は数字／文字変数／配列です。");
  if (t.kind == kTargetStr) {
    e.vars.str[t.number] = e.pluginResults.stringResult;
    return;
  }
  StoreNumber(e, t, e.pluginResults.intResult);
  if (t.kind == kTargetNum) ApplyIntLimits(e);
}

// No joystick is read: ten numeric targets all become 0.
void cmd_getjoypad(EngineState& e) {
  static const char* const kMessages[10] = {
      "getjoypadの第一引数は数字変数です。", "getjoypadの第二引数は数字変数です。",
      "getjoypadの第三引数は数字変数です。", "getjoypadの第四引数は数字変数です。",
      "getjoypadの第五引数は数字変数です。", "getjoypadの第六引数は数字変数です。",
      "getjoypadの第七引数は数字変数です。", "getjoypadの第八引数は数字変数です。",
      "getjoypadの第九引数は数字変数です。", "getjoypadの第十引数は数字変数です。",
  };
  for (int i = 0; i < 10; ++i) {
    if (i > 0) ReadComma(e);
    Target t = ReadTarget(e, kTargetNum, kSyntax, kMessages[i], true);
    e.vars.numeric[t.number] = 0;
  }
}

// A developer check: shows the script's length in bytes and the number of
// labels, and ends the program like every other report.
void cmd_testfunc(EngineState& e) {
  ErrorReport(e, "testfunc",
              "スクリプトの長さ" + std::to_string(e.script.length) + "バイト、ラベルの数" +
                  std::to_string(e.labels.count()));
}

namespace {
constexpr CommandEntry kRows[] = {
    {"mov", cmd_mov},
    {"mov3", cmd_mov3},
    {"mov4", cmd_mov4},
    {"mov5", cmd_mov5},
    {"mov6", cmd_mov6},
    {"mov7", cmd_mov7},
    {"mov8", cmd_mov8},
    {"mov9", cmd_mov9},
    {"mov10", cmd_mov10},
    {"movl", cmd_movl},
    {"add", cmd_add},
    {"sub", cmd_sub},
    {"mul", cmd_mul},
    {"div", cmd_div},
    {"mod", cmd_mod},
    {"inc", cmd_inc},
    {"dec", cmd_dec},
    {"rnd", cmd_rnd},
    {"rnd2", cmd_rnd2},
    {"sin", cmd_sin},
    {"cos", cmd_cos},
    {"tan", cmd_tan},
    {"itoa", cmd_itoa},
    {"itoa2", cmd_itoa2},
    {"atoi", cmd_atoi},
    {"len", cmd_len},
    {"mid", cmd_mid},
    {"cmp", cmd_cmp},
    {"split", cmd_split},
    {"splitnum", cmd_splitnum},
    {"gettag", cmd_gettag},
    {"date", cmd_date},
    {"time", cmd_time},
    {"resettimer", cmd_resettimer},
    {"gettimer", cmd_gettimer},
    {"waittimer", cmd_waittimer},
    {"getversion", cmd_getversion},
    {"getret", cmd_getret},
    {"getjoypad", cmd_getjoypad},
    {"testfunc", cmd_testfunc},
};
}  // namespace

extern const CommandTable kDataCommandTable = MakeTable("lang/data.cpp", kRows);

}  // namespace zumret
