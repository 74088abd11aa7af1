// Integer expressions: a tokenizer, a converter to postfix order with two
// precedence levels, and an evaluator. The three stages and their quirks are
// kept on purpose (a sign is read as "0 -", so 2*-3 is 2*0-3; an empty "()"
// is transparent). Lists live on the stack while they are short, and the
// converter keeps its own stack of open parentheses, so neither long nor
// deeply nested expressions allocate per token or recurse.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"

namespace zumret {

namespace {

enum TokenType : uint8_t { kNumber = 0, kOperator = 1, kParen = 2 };

// op: '+', '-', '*', '/', '%' (mod) for operators; '(' or ')' for parens.
struct Token {
  int32_t value;
  uint8_t type;
  char op;
};

// A list that stays in its inline array while it is short and moves to one
// vector (doubling) beyond that.
template <typename T, size_t N>
class SmallList {
 public:
  SmallList() = default;
  SmallList(const SmallList&) = delete;
  SmallList& operator=(const SmallList&) = delete;

  void push(const T& v) {
    if (size_ == capacity_) [[unlikely]]
      Grow();
    data_[size_++] = v;
  }
  T pop() { return data_[--size_]; }
  T& back() { return data_[size_ - 1]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  [[gnu::noinline]] void Grow() {
    if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
    heap_.resize(capacity_ * 2);
    data_ = heap_.data();
    capacity_ = heap_.size();
  }

  T inline_[N];
  std::vector<T> heap_;
  T* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

constexpr size_t kInlineTokens = 64;
using TokenList = SmallList<Token, kInlineTokens>;

Token Number(int32_t v) { return Token{v, kNumber, 0}; }
Token Operator(char op) { return Token{0, kOperator, op}; }

[[noreturn]] void BadExpression(EngineState& e) { ErrorReport(e, "エラー", "式が間違っています"); }

bool IsModKeyword(const ScriptImage& s) {
  // Reading stops at the first mismatch, so the NUL at the end is never passed.
  auto is = [&](int32_t k, char lower) { return (s.At(s.pos + k) | 0x20) == lower; };
  if (!is(0, 'm') || !is(1, 'o') || !is(2, 'd')) return false;
  unsigned char after = s.At(s.pos + 3);
  return after == ' ' || after == '\t' || after == '\n';
}

void Tokenize(EngineState& e, TokenList& tokens, bool afterOperand) {
  ScriptImage& s = e.script;
  int64_t depth = 0;
  for (;;) {
    unsigned char c = SkipBlanks(e);
    if (c == 0) return;  // an open parenthesis at the end of the script is no error
    if (c == '(' || c == ')') {
      tokens.push(Token{0, kParen, static_cast<char>(c)});
      depth += c == '(' ? 1 : -1;
      ++s.pos;
      continue;
    }
    if (c == '+' && !afterOperand) {
      // A leading plus is a sign, read as "0 +" like the leading minus, so
      // that mov %0,+5 stores 5 as the operand reader promises.
      tokens.push(Number(0));
      tokens.push(Operator('+'));
      ++s.pos;
      continue;
    }
    if (c == '*' || c == '+' || c == '/') {
      if (!afterOperand) BadExpression(e);
      tokens.push(Operator(static_cast<char>(c)));
      afterOperand = false;
      ++s.pos;
      continue;
    }
    if (c == '-') {
      if (!afterOperand) tokens.push(Number(0));  // a sign: -x is 0 - x
      tokens.push(Operator('-'));
      afterOperand = false;
      ++s.pos;
      continue;
    }
    if ((c == 'm' || c == 'M') && IsModKeyword(s)) {
      if (!afterOperand) BadExpression(e);
      tokens.push(Operator('%'));
      s.pos += 4;  // the keyword and the one blank or line feed after it
      afterOperand = false;
      continue;
    }
    if (afterOperand) break;  // the expression ends before this byte
    tokens.push(Number(ReadNumber(e)));
    afterOperand = true;
  }
  if (depth != 0) ErrorReport(e, "エラー", "式のカッコの対応が間違っています");
}

// Infix to postfix. A pending high operator (* / mod) follows every operand
// until the next low operator (+ -) clears it; a parenthesised group is one
// operand. Open groups are a stack of the enclosing (high, low) pair.
void ToPostfix(EngineState& e, const TokenList& tokens, TokenList& out) {
  struct Pending {
    char high, low;
  };
  SmallList<Pending, 16> open;
  char high = 0, low = 0;
  auto closeGroup = [&] {
    if (low) out.push(Operator(low));
    Pending outer = open.pop();
    high = outer.high;
    low = outer.low;
    if (high) out.push(Operator(high));
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.type == kNumber) {
      out.push(t);
      if (high) out.push(Operator(high));
    } else if (t.type == kOperator) {
      if (t.op == '+' || t.op == '-') {
        if (low) out.push(Operator(low));
        low = t.op;
        high = 0;
      } else {
        high = t.op;
      }
    } else if (t.op == '(') {
      open.push(Pending{high, low});
      high = low = 0;
    } else {
      if (open.empty()) BadExpression(e);
      closeGroup();
    }
  }
  // Groups left open at the end of the script close here.
  while (!open.empty()) closeGroup();
  if (low) out.push(Operator(low));
}

int32_t Apply(EngineState& e, char op, int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case '+':
      return static_cast<int32_t>(ua + ub);
    case '-':
      return static_cast<int32_t>(ua - ub);
    case '*':
      return static_cast<int32_t>(ua * ub);
    case '/':
      if (b == 0) ErrorReport(e, "０除算エラー", "０で除算しました。");
      if (a == INT32_MIN && b == -1) return INT32_MIN;  // wraps
      return a / b;
    default:
      if (b == 0) ErrorReport(e, "０除算エラー", "０で剰余演算しました。");
      if (b == -1) return 0;
      return a % b;
  }
}

int32_t Evaluate(EngineState& e, const TokenList& postfix) {
  SmallList<int32_t, kInlineTokens> stack;
  for (size_t i = 0; i < postfix.size(); ++i) {
    const Token& t = postfix[i];
    if (t.type == kNumber) {
      stack.push(t.value);
      continue;
    }
    if (stack.size() < 2) BadExpression(e);
    int32_t b = stack.pop();
    int32_t a = stack.pop();
    stack.push(Apply(e, t.op, a, b));
  }
  if (stack.size() != 1) BadExpression(e);
  return stack.back();
}

// A byte after an operand that continues the expression (or makes it an
// error): anything else ends it.
inline bool ContinuesExpression(const ScriptImage& s, unsigned char c) {
  switch (c) {
    case '(': case ')': case '*': case '+': case '/': case '-':
      return true;
    case 'm': case 'M':
      return IsModKeyword(s);
    default:
      return false;
  }
}

[[gnu::noinline]] int32_t ReadIntegerSlow(EngineState& e, bool haveFirst, int32_t first) {
  TokenList tokens;
  if (haveFirst) tokens.push(Number(first));
  Tokenize(e, tokens, haveFirst);
  TokenList postfix;
  ToPostfix(e, tokens, postfix);
  return Evaluate(e, postfix);
}

}  // namespace

int32_t ReadInteger(EngineState& e) {
  ScriptImage& s = e.script;
  // Most expressions are one operand: read it and return when nothing
  // continues it; otherwise the tokenizer goes on with it as its first token.
  unsigned char c = SkipBlanks(e);
  if (c == 0 || ContinuesExpression(s, c)) return ReadIntegerSlow(e, false, 0);
  int32_t v = ReadNumber(e);
  if (!ContinuesExpression(s, s.Cur())) return v;
  return ReadIntegerSlow(e, true, v);
}

}  // namespace zumret
