// Commands that declare arrays, set variable limits and define aliases.
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "lang/vars.h"

namespace zumret {

// A const at namespace scope has internal linkage unless declared extern; without this the table
// could not be linked from other source files.
extern const CommandTable kVarCommandTable;

// Runs every check before it changes the store, so a refused declaration leaves arrays, arrayIndex
// and arrayElements as they were.
void cmd_dim(EngineState& e) {
  if (SkipBlanks(e) != '?') ErrorReport(e, "エラー", "Dim文の第一引数は~数字です。");
  ++e.script.pos;
  ArrayRef ref;
  ReadArrayRef(e, ArrayRefMode::Declaration, ref);
  VarStore& v = e.vars;
  if (FindArray(e, ref.number)) ErrorReport(e, "エラー", "配列変数の二重宣言です。");
  if (static_cast<int>(v.arrays.size()) >= kMaxArrays) ErrorReport(e, "エラー", "配列変数が多すぎます。");

  // A negative maximum declares a dimension without a single valid index
  // (and a negative element count): it is refused as a malformed subscript.
  int64_t count = 1;
  // The declared number is the highest valid index, so each dimension has one element more than it
  // says: ?0[9][4] gives 10 * 5 = 50. Without brackets the loop does not run and the array has a
  // single element.
  for (int32_t d = 0; d < ref.count; ++d) {
    if (ref.index[d] < 0) ErrorReport(e, "エラー", "配列の添字指定が間違っています。");
    count *= static_cast<int64_t>(ref.index[d]) + 1;  // at most 2^31 per step: checked before it can overflow
    if (count > kMaxArrayElements) ErrorReport(e, "エラー", "配列が大きすぎます。");
  }
  if (v.arrayElements + count > kMaxArrayElementsTotal) {
    auto mib = [](int64_t elements) {
      // Rounds up to whole MiB, so even an array of one element is shown as 1 MiB and not as 0.
      return std::to_string((elements * static_cast<int64_t>(sizeof(int32_t)) + (1 << 20) - 1) >> 20);
    };
    ErrorReport(e, "zumret",
                "zumret: dim ?" + std::to_string(ref.number) + " (" + mib(count) +
                    " MiB) would take the arrays past " + std::to_string(kMaxArrayBytesTotal >> 20) +
                    " MiB in all (declared so far: " + mib(v.arrayElements) + " MiB)");
  }

  ArrayVar a;
  a.number = ref.number;
  a.dimensions = ref.count;
  for (int32_t d = 0; d < ref.count; ++d) a.maxIndex[d] = ref.index[d];
  a.elementCount = static_cast<int32_t>(count);
  a.elements.assign(static_cast<size_t>(count), 0);
  v.arrayElements += count;
  // The size before push_back is the position the new array will take; after it, the index would
  // point one past the array.
  v.arrayIndex.emplace(a.number, static_cast<int32_t>(v.arrays.size()));
  v.arrays.push_back(std::move(a));
}

void cmd_intlimit(EngineState& e) {
  // The first argument is the variable number itself: %n there means the
  // variable whose number is in %n.
  int32_t n = CheckVarNumber(e, ReadNumber(e));
  ReadComma(e);
  int32_t lower = ReadInteger(e);
  ReadComma(e);
  int32_t upper = ReadInteger(e);
  // Only records the limits. The variable's present value stays as it is until ApplyIntLimits
  // runs.
  SetIntLimit(e.vars, n, lower, upper);
}

void cmd_numalias(EngineState& e) {
  std::string name;
  ReadToken(e, name);
  ReadComma(e);
  int32_t value = ReadInteger(e);
  AliasTable& t = e.aliases;
  if (static_cast<int>(t.numeric.size()) >= kMaxAliases) ErrorReport(e, "エラー", "数字エイリアスが多すぎます。");
  if (t.numericIndex.count(name))
    ErrorReport(e, "エラー", "数字エイリアス" + name + "が二重定義されています。");
  // The index takes a copy of the name and the list then takes the string itself. With the two
  // steps swapped, the index would get a moved-from name and a position one too high.
  t.numericIndex.emplace(name, static_cast<int32_t>(t.numeric.size()));
  t.numeric.push_back(NumAlias{std::move(name), value});
}

void cmd_stralias(EngineState& e) {
  std::string name;
  ReadToken(e, name);
  ReadComma(e);
  std::string value;
  ReadString(e, value);
  AliasTable& t = e.aliases;
  if (static_cast<int>(t.strings.size()) >= kMaxAliases) ErrorReport(e, "エラー", "文字列エイリアスが多すぎます。");
  if (t.stringIndex.count(name))
    ErrorReport(e, "エラー", "文字列エイリアス" + name + "が二重定義されています。");
  // As in cmd_numalias, the index entry comes first, while name is still intact and the size is
  // still the new alias's position.
  t.stringIndex.emplace(name, static_cast<int32_t>(t.strings.size()));
  t.strings.push_back(StrAlias{std::move(name), std::move(value)});
}

namespace {
constexpr CommandEntry kRows[] = {
    {"dim", cmd_dim},
    {"intlimit", cmd_intlimit},
    {"numalias", cmd_numalias},
    {"stralias", cmd_stralias},
};
}  // namespace

extern const CommandTable kVarCommandTable = MakeTable("lang/var_commands.cpp", kRows);

}  // namespace zumret
