// Numeric, string and array variables, their limits, and the aliases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/script.h"  // StringHash, StringEq

namespace zumret {

struct EngineState;

constexpr int kVarCount = 4096;
constexpr int kMaxArrays = 4096;
constexpr int kMaxArrayDims = 20;
constexpr int kMaxAliases = 10000;
constexpr int kDefaultGlobalBorder = 200;
// An array larger than this many elements is refused (a script error) rather
// than allocated: dim ?0[2000000000] must not exhaust memory.
constexpr int64_t kMaxArrayElements = 16 * 1024 * 1024;
// All declared arrays together hold at most 256 MiB of elements (64 Mi
// elements): a script declaring array after array ends with a clear error
// instead of exhausting the machine's memory.
constexpr int64_t kMaxArrayBytesTotal = int64_t{256} << 20;
constexpr int64_t kMaxArrayElementsTotal = kMaxArrayBytesTotal / sizeof(int32_t);

struct ArrayVar {
  int32_t number = 0;
  int32_t dimensions = 0;
  int32_t maxIndex[kMaxArrayDims] = {};
  int32_t elementCount = 1;
  std::vector<int32_t> elements;
};

// numeric/string below globalBorder: cleared by ResetGame and every
// definition pass. From globalBorder up: loaded from the global file at every
// definition pass. Limits and arrays: reset at every definition pass.
struct VarStore {
  int32_t numeric[kVarCount] = {};
  std::string str[kVarCount];
  int32_t globalBorder = kDefaultGlobalBorder;
  int32_t lowerLimit[kVarCount] = {};
  int32_t upperLimit[kVarCount] = {};
  // Variables whose upperLimit is not -1, so ApplyIntLimits touches only them.
  std::vector<int32_t> limited;
  std::vector<ArrayVar> arrays;  // declaration order
  int64_t arrayElements = 0;     // elements of all declared arrays
  std::unordered_map<int32_t, int32_t> arrayIndex;  // number -> position in arrays
};

struct NumAlias {
  std::string name;
  int32_t value;
};
struct StrAlias {
  std::string name;
  std::string value;
};

// Emptied at every definition pass; ResetGame keeps it.
struct AliasTable {
  std::vector<NumAlias> numeric;
  std::vector<StrAlias> strings;
  std::unordered_map<std::string, int32_t, StringHash, StringEq> numericIndex;
  std::unordered_map<std::string, int32_t, StringHash, StringEq> stringIndex;
  void Clear();
};

// Definition-pass reset: limits to -1, no arrays.
void ResetVarDefinitions(VarStore& v);
// Variables from..to-1 set to 0 and empty (`to` is exclusive; both are
// clamped to 0..4096): ResetGame passes (0, globalBorder), a missing global
// file (globalBorder, kVarCount).
void ClearVariables(VarStore& v, int32_t from, int32_t to);
// Sets both limits of variable n (0..4095) and keeps `limited` in step: an
// upper limit of -1 means no limits. Write limits only through this.
void SetIntLimit(VarStore& v, int32_t n, int32_t lower, int32_t upper);

// A variable number checked against 0..4095 (fatal error outside).
int32_t CheckVarNumber(EngineState& e, int32_t n);
int32_t& NumVar(EngineState& e, int32_t n);
std::string& StrVar(EngineState& e, int32_t n);

enum class ArrayRefMode { Declaration = 0, Element = 1, Row = 2 };
struct ArrayRef {
  int32_t number = 0;
  int32_t count = 0;                  // indexes read
  int32_t index[kMaxArrayDims] = {};
};
// Parses what follows "?": the array number and the bracketed indexes.
void ReadArrayRef(EngineState& e, ArrayRefMode mode, ArrayRef& out);
// nullptr when not declared; the pointer is valid until the next dim.
ArrayVar* FindArray(EngineState& e, int32_t number);
// Both need one in-range index per dimension (fatal error otherwise).
int32_t GetElement(EngineState& e, const ArrayRef& ref);
void SetElement(EngineState& e, const ArrayRef& ref, int32_t value);
// Row-major position of ref.index[0..ref.count) in `a`, missing trailing
// indexes counted as 0 (so a row reference gives the row's first element).
// The caller has checked the indexes (ReadArrayRef does).
int64_t ElementPosition(const ArrayVar& a, const ArrayRef& ref);

void ApplyIntLimits(EngineState& e);

// First match in definition order, or nullptr.
const NumAlias* FindNumericAlias(const EngineState& e, std::string_view name);
const StrAlias* FindStringAlias(const EngineState& e, std::string_view name);

}  // namespace zumret
