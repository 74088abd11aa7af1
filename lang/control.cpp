// Control flow commands: jumps, line skips, calls and returns, counted loops,
// conditions, user commands with parameters, and the labels of the
// subroutines that other parts of the engine call on their own.
//
// Calls and loops share the CallStack. A call frame is one entry, the return
// position (>= 0); a loop frame is four: variable, limit, step, -start. Only
// the sign of the top entry tells them apart, so every command that pops
// checks that sign and the depth first: a frame torn in half would make a
// later return or next read a limit as a position.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "lang/readers.h"
#include "lang/vars.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

constexpr int32_t kLoopFrameSize = 4;

[[noreturn]] void StackError(EngineState& e, const char* message) { ErrorReport(e, "スタックエラー", message); }

bool TopIsLoopFrame(const CallStack& st) {
  return st.depth >= kLoopFrameSize && st.entries[st.depth - 1] < 0;
}

// A position taken from the stack. Every pushed position lies inside the
// script; one that does not (a damaged save) is reported instead of read.
int32_t StackPosition(EngineState& e, int32_t position, const char* message) {
  if (position < 0 || position > e.script.length) StackError(e, message);
  return position;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

bool IsNameByte(unsigned char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Bytes taken by the character at p: a lead byte takes a valid trail byte
// with it. Scans for "~" step by character so that the trail byte 0x7E of
// characters such as "ミ" or "×" is never taken for the marker.
int32_t CharLength(const char* t, int32_t p) {
  const unsigned char c = static_cast<unsigned char>(t[p]);
  const unsigned char next = static_cast<unsigned char>(t[p + 1]);
  return IsSjisLead(c) && IsSjisTrail(next) ? 2 : 1;
}

// Advances pos to the first statement that begins with the word "next" and
// leaves it after that word and its blanks; only the first word of each
// statement is looked at and nesting is not counted. At the end of the script
// pos stays on the NUL, where the executor reports the end of the file.
// (A word too long to be a token cannot be "next"; it is passed over here,
// not reported.)
void SkipToMatchingNext(EngineState& e) {
  const char* t = e.script.text.c_str();
  int32_t p = e.script.pos;
  while (t[p] != '\0') {
    while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
    int32_t q = p;
    while (IsNameByte(static_cast<unsigned char>(t[q]), q == p)) ++q;
    if (q - p == 4 && (t[p] | 0x20) == 'n' && (t[p + 1] | 0x20) == 'e' && (t[p + 2] | 0x20) == 'x' &&
        (t[p + 3] | 0x20) == 't') {
      p = q;
      while (IsBlank(static_cast<unsigned char>(t[p]))) ++p;
      break;
    }
    p = q;
    while (t[p] != '\n' && t[p] != ':' && t[p] != '\0') ++p;
    if (t[p] != '\0') ++p;
  }
  e.script.pos = p;
}

// The loop's exit test, shared by for (entry) and next.
bool LoopEnds(int32_t value, int32_t limit, int32_t step) {
  return (value > limit && step > 0) || (value < limit && step < 0);
}

// ---- conditions of if and notif ----

enum class Compare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, False };

[[noreturn]] void BadCondition(EngineState& e) { ErrorReport(e, "エラー", "if条件式が間違っています。"); }

// Reads the operator after the left operand. A "!" without "=" makes the
// condition false and is left unread, like the right operand.
Compare ReadCompareOperator(EngineState& e) {
  ScriptImage& s = e.script;
  const unsigned char c = SkipBlanks(e);
  const unsigned char d = s.At(s.pos + 1);
  switch (c) {
    case '=':
      s.pos += d == '=' ? 2 : 1;
      return Compare::Equal;
    case '!':
      if (d != '=') return Compare::False;
      s.pos += 2;
      return Compare::NotEqual;
    case '<':
      if (d == '>') { s.pos += 2; return Compare::NotEqual; }
      if (d == '=') { s.pos += 2; return Compare::LessEqual; }
      ++s.pos;
      return Compare::Less;
    case '>':
      if (d == '=') { s.pos += 2; return Compare::GreaterEqual; }
      ++s.pos;
      return Compare::Greater;
    default:
      BadCondition(e);
  }
}

template <typename T>
bool Holds(Compare op, const T& a, const T& b) {
  switch (op) {
    case Compare::Equal: return a == b;
    case Compare::NotEqual: return a != b;
    case Compare::Less: return a < b;
    case Compare::LessEqual: return a <= b;
    case Compare::Greater: return a > b;
    case Compare::GreaterEqual: return a >= b;
    case Compare::False: break;
  }
  return false;
}

// One condition at pos.
bool ReadCondition(EngineState& e) {
  const unsigned char c = SkipBlanks(e);
  // Only a lower-case first letter means fchk or lchk: "Flag" reads as a
  // numeric alias (names fold to lower case), "flag" is a malformed condition.
  if (c == 'f' || c == 'l') {
    std::string word;
    ReadToken(e, word);
    if (word == "fchk") {
      if (e.exec.defining) ErrorReport(e, "エラー", "fchk条件式は、定義ブロックでは使えません。");
      std::string file;
      ReadString(e, file);
      return FileLogContains(e, file);
    }
    if (word == "lchk") {
      if (e.exec.defining) ErrorReport(e, "エラー", "lchk条件式は、定義ブロックでは使えません。");
      std::string label;
      ReadLabel(e, label);
      return LabelLogContains(e, label);
    }
    BadCondition(e);
  }
  if (c == '"' || c == '$') {
    std::string a, b;
    ReadString(e, a);
    const Compare op = ReadCompareOperator(e);
    if (op == Compare::False) return false;
    ReadString(e, b);
    // std::string compares bytes as unsigned values.
    return Holds<std::string>(op, a, b);
  }
  const int32_t a = ReadInteger(e);
  const Compare op = ReadCompareOperator(e);
  if (op == Compare::False) return false;
  const int32_t b = ReadInteger(e);
  return Holds(op, a, b);
}

// Reads the conditions joined by "&" or "&&". Reading stops at the first
// condition whose result (negated for notif) fails; then the rest of the
// line is passed over.
void RunCondition(EngineState& e, bool negate) {
  ScriptImage& s = e.script;
  for (;;) {
    if (ReadCondition(e) == negate) {
      const char* t = s.text.c_str();
      const int32_t p = s.pos + static_cast<int32_t>(std::strcspn(t + s.pos, "\n"));
      s.pos = t[p] == '\n' ? p + 1 : p;
      return;
    }
    if (SkipBlanks(e) != '&') return;
    ++s.pos;
    if (s.Cur() == '&') ++s.pos;
  }
}

// ---- getparam ----

// Reads the variable number after a parameter's "%" or "$" in the list.
int32_t ReadParamNumber(EngineState& e) {
  ++e.script.pos;
  return ReadNumber(e);
}

// Binds one parameter: `list` and `site` are the read positions in the
// parameter list and at the call site; both move on.
void BindParameter(EngineState& e, int32_t& list, int32_t& site) {
  ScriptImage& s = e.script;
  s.pos = list;
  const unsigned char c = SkipBlanks(e);
  enum { kNum, kStr, kNumRef, kStrRef } form;
  if (c == '%') {
    form = kNum;
  } else if (c == '$') {
    form = kStr;
  } else if ((c == 'i' || c == 's') && s.At(s.pos + 1) == '%') {
    form = c == 'i' ? kNumRef : kStrRef;
    ++s.pos;
  } else {
    ErrorReport(e, "エラー", "getparam指定が間違っています。");
  }
  const int32_t n = ReadParamNumber(e);
  list = s.pos;

  s.pos = site;
  switch (form) {
    case kNum: {
      const int32_t value = ReadInteger(e);
      NumVar(e, n) = value;
      break;
    }
    case kStr: {
      std::string value;
      if (SkipBlanks(e) == '*') {
        std::string label;
        ReadLabel(e, label);
        value = "*" + label;
      } else {
        ReadString(e, value);
      }
      StrVar(e, n) = std::move(value);
      break;
    }
    case kNumRef:
    case kStrRef: {
      const unsigned char want = form == kNumRef ? '%' : '$';
      if (SkipBlanks(e) != want)
        ErrorReport(e, "エラー",
                    form == kNumRef ? "数字変数があるべきところで数字変数がありません"
                                    : "文字変数があるべきところで数字変数がありません");
      ++s.pos;
      const int32_t m = ReadNumber(e);
      NumVar(e, n) = m;  // the variable's number: a reference
      break;
    }
  }
  site = s.pos;
}

}  // namespace

void cmd_goto(EngineState& e) {
  std::string label;
  ReadLabel(e, label);
  JumpToLabel(e, label);
}

void cmd_gosub(EngineState& e) {
  CallStack& st = e.stack;
  if (st.depth >= kCallStackSize) StackError(e, "gosub文のせいでスタックが溢れました。");
  std::string label;
  ReadLabel(e, label);
  st.entries[st.depth++] = e.script.pos;
  JumpToLabel(e, label);
}

void cmd_return(EngineState& e) {
  static constexpr char kUnmatched[] = "returnとgosub文が正しく対応していません。";
  static constexpr char kFromLoop[] =
      "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。";
  CallStack& st = e.stack;
  if (st.depth == 0) StackError(e, kUnmatched);
  const unsigned char c = SkipBlanks(e);
  // The label form pops one entry too: a loop frame on top is the same error
  // as in the plain form, rather than a frame torn in half.
  if (st.entries[st.depth - 1] < 0) StackError(e, kFromLoop);
  if (c == '\n' || c == ':' || c == ';') {
    e.script.pos = StackPosition(e, st.entries[--st.depth], kUnmatched);
  } else {
    std::string label;
    ReadLabel(e, label);
    --st.depth;
    JumpToLabel(e, label);
  }
  if (e.exec.textCallPending) ShowPendingTextWait(e);
}

void cmd_noreturn(EngineState& e) {
  CallStack& st = e.stack;
  if (st.depth == 0) StackError(e, "noreturnとgosub文が正しく対応していません。");
  // A loop frame on top goes as a whole: dropping only its last entry would
  // leave the step on top, to be taken for a return position.
  st.depth -= TopIsLoopFrame(st) ? kLoopFrameSize : 1;
}

void cmd_skip(EngineState& e) {
  static constexpr char kOutside[] = "SKIPがスクリプトの範囲を飛び出しました。";
  const int64_t n = ReadInteger(e);
  ScriptImage& s = e.script;
  const char* t = s.text.c_str();
  if (n > 0) {
    int32_t p = s.pos;
    for (int64_t i = 0; i < n; ++i) {
      while (t[p] != '\n') {
        if (t[p] == '\0') ErrorReport(e, "構文エラー", kOutside);
        ++p;
      }
      ++p;
    }
    s.pos = p;
  } else if (n < 0) {
    // Back over 1 - n line feeds, then forward one byte: the line feed that
    // ends the line before the target, where the executor steps over it.
    int32_t p = s.pos;
    if (t[p] == '\n') --p;
    for (int64_t i = 0; i < 1 - n; ++i) {
      while (p >= 0 && t[p] != '\n') --p;
      if (p < 0) ErrorReport(e, "構文エラー", kOutside);
      --p;
    }
    s.pos = p + 1;
  }
}

void cmd_jumpf(EngineState& e) {
  const char* t = e.script.text.c_str();
  int32_t p = e.script.pos;
  while (t[p] != '~') {
    if (t[p] == '\0') ErrorReport(e, "エラー", "jumpf命令が~を見つけられませんでした。");
    p += CharLength(t, p);
  }
  e.script.pos = p + 1;
}

void cmd_jumpb(EngineState& e) {
  // Line by line backwards; each line is scanned forward from its start
  // (always a character boundary) for its last "~" at or before p.
  const char* t = e.script.text.c_str();
  int32_t p = e.script.pos;
  while (p >= 0) {
    int32_t start = p;
    while (start > 0 && t[start - 1] != '\n') --start;
    int32_t found = -1;
    for (int32_t q = start; q <= p; q += CharLength(t, q))
      if (t[q] == '~') found = q;
    if (found >= 0) {
      e.script.pos = found + 1;
      return;
    }
    p = start - 1;
  }
  ErrorReport(e, "エラー", "jumpb命令が~を見つけられませんでした。");
}

// With n beyond the labels given, the label or comma reader fails on what
// follows the last label (usually the line end): no guard of its own.
void cmd_tablegoto(EngineState& e) {
  const int32_t n = ReadInteger(e);
  ReadComma(e);
  std::string label;
  for (int32_t i = 0; i < n; ++i) {
    ReadLabel(e, label);
    ReadComma(e);
  }
  ReadLabel(e, label);
  JumpToLabel(e, label);
}

// A step of 0 never ends the loop; only the body can leave it (break, goto).
void cmd_for(EngineState& e) {
  static constexpr char kSyntax[] = "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。";
  CallStack& st = e.stack;
  ScriptImage& s = e.script;
  if (st.depth > kCallStackSize - kLoopFrameSize) StackError(e, "for文のせいでスタックが溢れました。");
  if (SkipBlanks(e) != '%') ErrorReport(e, "構文エラー", kSyntax);
  ++s.pos;
  const int32_t v = CheckVarNumber(e, ReadNumber(e));
  if (SkipBlanks(e) != '=') ErrorReport(e, "構文エラー", kSyntax);
  ++s.pos;
  e.vars.numeric[v] = ReadInteger(e);
  ApplyIntLimits(e);
  std::string word;
  ReadToken(e, word);
  if (word != "to") ErrorReport(e, "構文エラー", kSyntax);
  const int32_t limit = ReadInteger(e);
  int32_t step = 1;
  const unsigned char c = SkipBlanks(e);
  if (c == 's' || c == 'S') {
    ReadToken(e, word);
    if (word != "step") ErrorReport(e, "構文エラー", kSyntax);
    step = ReadInteger(e);
  }
  if (LoopEnds(e.vars.numeric[v], limit, step)) {
    SkipToMatchingNext(e);
    return;
  }
  int32_t* frame = st.entries + st.depth;
  frame[0] = v;
  frame[1] = limit;
  frame[2] = step;
  frame[3] = -s.pos;
  st.depth += kLoopFrameSize;
}

void cmd_next(EngineState& e) {
  static constexpr char kUnmatched[] = "next文とfor文が正しく対応していません。";
  CallStack& st = e.stack;
  if (!TopIsLoopFrame(st)) StackError(e, kUnmatched);
  const int32_t* frame = st.entries + st.depth - kLoopFrameSize;
  // The number was checked by for; only a damaged save could hold another.
  int32_t& var = static_cast<uint32_t>(frame[0]) < static_cast<uint32_t>(kVarCount) ? e.vars.numeric[frame[0]]
                                                                                   : NumVar(e, frame[0]);
  const int32_t limit = frame[1], step = frame[2];
  // The variable wraps as a 32-bit value, but a step that carries it past
  // the 32-bit range has passed every limit: without this a loop up to
  // 2147483647 would wrap round to the negative values and never end.
  const int64_t sum = int64_t{var} + step;
  var = static_cast<int32_t>(static_cast<uint32_t>(sum));
  ApplyIntLimits(e);
  if (sum > INT32_MAX || sum < INT32_MIN || LoopEnds(var, limit, step)) {
    st.depth -= kLoopFrameSize;
    return;
  }
  e.script.pos = StackPosition(e, -frame[3], kUnmatched);
}

void cmd_break(EngineState& e) {
  CallStack& st = e.stack;
  if (!TopIsLoopFrame(st)) StackError(e, "break文とfor文が正しく対応していません。");
  st.depth -= kLoopFrameSize;
  if (SkipBlanks(e) == '*') {
    std::string label;
    ReadLabel(e, label);
    JumpToLabel(e, label);
  } else {
    SkipToMatchingNext(e);
  }
}

void cmd_if(EngineState& e) { RunCondition(e, false); }

void cmd_notif(EngineState& e) { RunCondition(e, true); }

void cmd_defsub(EngineState& e) {
  std::string name;
  ReadToken(e, name);
  if (!name.empty() && name[0] == '_')
    ErrorReport(e, "エラー", "defsubサブルーチンの一文字目に_は使えません。");
  AddUserCommand(e, name);
}

// The call site is the position saved by the user-command call; it must be
// the top entry. Without a call frame on top there is no call site (the
// stack is empty, or a loop inside the subroutine is still open).
void cmd_getparam(EngineState& e) {
  CallStack& st = e.stack;
  if (st.depth == 0 || st.entries[st.depth - 1] < 0)
    StackError(e, "getparamとdefsub文が正しく対応していません。");
  ScriptImage& s = e.script;
  int32_t list = s.pos;
  int32_t site = StackPosition(e, st.entries[st.depth - 1], "getparamとdefsub文が正しく対応していません。");
  for (;;) {
    BindParameter(e, list, site);
    s.pos = list;
    if (SkipBlanks(e) != ',') break;
    ReadComma(e);
    list = s.pos;
    s.pos = site;
    ReadComma(e);
    site = s.pos;
  }
  st.entries[st.depth - 1] = site;
  s.pos = list;
}

void cmd_labelexist(EngineState& e) {
  ScriptImage& s = e.script;
  if (SkipBlanks(e) != '%') ErrorReport(e, "エラー", "labelexistの第一引数は数字変数です。");
  ++s.pos;
  const int32_t n = CheckVarNumber(e, ReadNumber(e));
  ReadComma(e);
  std::string label;
  ReadLabel(e, label);
  e.vars.numeric[n] = FindLabel(e, label) >= 0 ? 1 : 0;
}

void cmd_end(EngineState& e) {
  FinalizeLayers(e);
  DestroyWindow(e, 0);
}

void cmd_textgosub(EngineState& e) {
  ReadLabel(e, e.exec.textgosubLabel);
  e.exec.textgosubOn = 1;
}

void cmd_pretextgosub(EngineState& e) {
  ReadLabel(e, e.exec.pretextgosubLabel);
  e.exec.pretextgosubOn = 1;
}

void cmd_loadgosub(EngineState& e) {
  ReadLabel(e, e.exec.loadgosubLabel);
  e.exec.loadgosubOn = 1;
}

// Right-click mode 2: a right click calls the label.
void cmd_rgosub(EngineState& e) {
  ReadLabel(e, e.exec.rgosubLabel);
  e.exec.rightClickMode = 2;
}

extern const CommandTable kControlCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"goto", cmd_goto},
    {"gosub", cmd_gosub},
    {"return", cmd_return},
    {"noreturn", cmd_noreturn},
    {"skip", cmd_skip},
    {"jumpf", cmd_jumpf},
    {"jumpb", cmd_jumpb},
    {"tablegoto", cmd_tablegoto},
    {"for", cmd_for},
    {"next", cmd_next},
    {"break", cmd_break},
    {"if", cmd_if},
    {"notif", cmd_notif},
    {"defsub", cmd_defsub},
    {"getparam", cmd_getparam},
    {"labelexist", cmd_labelexist},
    {"end", cmd_end},
    {"textgosub", cmd_textgosub},
    {"pretextgosub", cmd_pretextgosub},
    {"loadgosub", cmd_loadgosub},
    {"rgosub", cmd_rgosub},
};
}  // namespace
const CommandTable kControlCommandTable = MakeTable("lang/control.cpp", kRows);

}  // namespace zumret
