/*
 * Holds the operations on the variables, limits, arrays and aliases kept in EngineState. An array
 * reference is parsed into an ArrayRef, checked against the declared array and turned into a flat
 * position in its elements. Arrays and aliases live in vectors in definition order, with maps from
 * number or name to vector position, so vector and map must be filled and emptied together. Limits
 * are only stored when set; ApplyIntLimits enforces them.
 */
#include "lang/vars.h"

#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"

namespace zumret {

void AliasTable::Clear() {
  numeric.clear();
  strings.clear();
  numericIndex.clear();
  stringIndex.clear();
}

void ResetVarDefinitions(VarStore& v) {
  std::fill(std::begin(v.lowerLimit), std::end(v.lowerLimit), -1);
  std::fill(std::begin(v.upperLimit), std::end(v.upperLimit), -1);
  // A number left in this list while both its limits are -1 would make ApplyIntLimits force that
  // variable to -1.
  v.limited.clear();
  v.arrays.clear();
  v.arrayIndex.clear();
  v.arrayElements = 0;
}

void ClearVariables(VarStore& v, int32_t from, int32_t to) {
  from = std::clamp(from, 0, kVarCount);
  to = std::clamp(to, 0, kVarCount);
  // When from is not below to after clamping, nothing is cleared.
  for (int32_t i = from; i < to; ++i) {
    v.numeric[i] = 0;
    v.str[i].clear();
  }
}

void SetIntLimit(VarStore& v, int32_t n, int32_t lower, int32_t upper) {
  if (n < 0 || n >= kVarCount) return;
  v.lowerLimit[n] = lower;
  v.upperLimit[n] = upper;
  auto it = std::find(v.limited.begin(), v.limited.end(), n);
  if (upper == -1) {
    if (it != v.limited.end()) v.limited.erase(it);
  } else if (it == v.limited.end()) {
    // A number is in the list at most once: setting limits again on a limited variable only
    // overwrites the two values.
    v.limited.push_back(n);
  }
}

int32_t CheckVarNumber(EngineState& e, int32_t n) {
  if (n < 0 || n >= kVarCount)
    ErrorReport(e, "エラー", "変数番号" + std::to_string(n) + "は範囲外です（0～4095）。");
  return n;
}

int32_t& NumVar(EngineState& e, int32_t n) { return e.vars.numeric[CheckVarNumber(e, n)]; }

std::string& StrVar(EngineState& e, int32_t n) { return e.vars.str[CheckVarNumber(e, n)]; }

ArrayVar* FindArray(EngineState& e, int32_t number) {
  auto it = e.vars.arrayIndex.find(number);
  return it == e.vars.arrayIndex.end() ? nullptr : &e.vars.arrays[it->second];
}

namespace {

[[noreturn]] void RangeError(EngineState& e, int dimension, int32_t max, int32_t given) {
  ErrorReport(e, "エラー",
              "配列の添字が宣言された範囲を超えています（第" + std::to_string(dimension) +
                  "次元 最大値" + std::to_string(max) + " 指定値" + std::to_string(given) + "）");
}

// Negative indexes are refused like indexes above the maximum: they name no
// element, and the same message shows the value that was given.
void CheckIndexes(EngineState& e, const ArrayVar& a, const ArrayRef& ref) {
  for (int32_t d = 0; d < ref.count; ++d)
    if (ref.index[d] < 0 || ref.index[d] > a.maxIndex[d]) RangeError(e, d + 1, a.maxIndex[d], ref.index[d]);
}

// The element a full reference names, after every check GetElement and
// SetElement need.
int32_t& Element(EngineState& e, const ArrayRef& ref) {
  ArrayVar* a = FindArray(e, ref.number);
  if (!a) ErrorReport(e, "エラー", "未宣言の配列変数を使いました。");
  // A short reference has to be refused here, because ElementPosition would count the missing
  // indexes as 0 and name a wrong element. A long one would make CheckIndexes compare against
  // dimensions the array does not have.
  if (ref.count != a->dimensions) ErrorReport(e, "エラー", "配列変数指定が間違っています。");
  CheckIndexes(e, *a, ref);
  return a->elements[static_cast<size_t>(ElementPosition(*a, ref))];
}

}  // namespace

void ReadArrayRef(EngineState& e, ArrayRefMode mode, ArrayRef& out) {
  out.number = ReadNumber(e);
  out.count = 0;
  SkipBlanks(e);
  // No blanks between "]" and the next "[": "?0[1] [2]" has one index.
  while (e.script.Cur() == '[') {
    if (out.count == kMaxArrayDims) ErrorReport(e, "エラー", "配列の次元が多すぎます（最大20）。");
    ++e.script.pos;
    int32_t index = ReadInteger(e);
    if (SkipBlanks(e) != ']') ErrorReport(e, "エラー", "配列の添字指定が間違っています。");
    ++e.script.pos;
    out.index[out.count++] = index;
  }
  // A declaration names an array that does not exist yet, so there is nothing to check it against;
  // cmd_dim checks the indexes itself.
  if (mode == ArrayRefMode::Declaration) return;

  ArrayVar* a = FindArray(e, out.number);
  // For an array of three dimensions an Element reference needs 3 indexes and a Row reference 2.
  int32_t wanted = a ? a->dimensions - (mode == ArrayRefMode::Row ? 1 : 0) : -1;
  if (!a || out.count != wanted) ErrorReport(e, "エラー", "配列変数指定が間違っています。");
  CheckIndexes(e, *a, out);
}

int64_t ElementPosition(const ArrayVar& a, const ArrayRef& ref) {
  int64_t position = 0;
  for (int32_t d = 0; d < a.dimensions; ++d) {
    int64_t index = d < ref.count ? ref.index[d] : 0;
    // With maximum indexes 9 and 4, [2][3] goes 0 * 10 + 2 = 2, then 2 * 5 + 3 = 13. The row
    // reference [2] gives 2 * 5 + 0 = 10.
    position = position * (static_cast<int64_t>(a.maxIndex[d]) + 1) + index;
  }
  return position;
}

int32_t GetElement(EngineState& e, const ArrayRef& ref) { return Element(e, ref); }

void SetElement(EngineState& e, const ArrayRef& ref, int32_t value) { Element(e, ref) = value; }

void ApplyIntLimits(EngineState& e) {
  VarStore& v = e.vars;
  for (int32_t n : v.limited) {
    // Numbers in the list have passed the range check in SetIntLimit, so they index directly. With
    // limits 10 and 5, a value of 7 becomes 5 and then 10.
    int32_t& x = v.numeric[n];
    if (x > v.upperLimit[n]) x = v.upperLimit[n];
    if (x < v.lowerLimit[n]) x = v.lowerLimit[n];  // a lower limit above the upper one wins
  }
}

// The result points into the alias vector, so it must not be kept across a later numalias or a
// Clear, which can move or destroy the entries.
const NumAlias* FindNumericAlias(const EngineState& e, std::string_view name) {
  auto it = e.aliases.numericIndex.find(name);
  return it == e.aliases.numericIndex.end() ? nullptr : &e.aliases.numeric[it->second];
}

const StrAlias* FindStringAlias(const EngineState& e, std::string_view name) {
  auto it = e.aliases.stringIndex.find(name);
  return it == e.aliases.stringIndex.end() ? nullptr : &e.aliases.strings[it->second];
}

}  // namespace zumret
