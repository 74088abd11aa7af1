// The argument readers. Each reads at the read position of the script and
// leaves it behind what it read (and, as a rule, the blanks after it).
// A blank is a space or a tab; a line feed is never skipped here.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

constexpr int kMaxNumberDigits = 18;
constexpr int kMaxQuotedString = 2046;
constexpr int kMaxStringValue = 2047;
// Readers nested through "[expr]", "?n[...]", "$n" and the string
// conditionals; deeper is a fatal error rather than a stack overflow.
constexpr int kMaxReaderNesting = 200;

// Each returns the byte at the read position afterwards.
unsigned char SkipBlanks(EngineState& e);
unsigned char ReadComma(EngineState& e);
// A name token folded to lower case (may be empty).
unsigned char ReadToken(EngineState& e, std::string& name);

int32_t ReadNumber(EngineState& e);
// One integer expression.
int32_t ReadInteger(EngineState& e);

// `out` must not be a variable the expression reads (it is cleared first).
void ReadStringTerm(EngineState& e, std::string& out);
// Terms joined by "+"; the result is cut to 2047 bytes on a character boundary.
void ReadString(EngineState& e, std::string& out);

// Hooks into the file and label logs (filled in by the global-state files).
bool FileLogContains(EngineState& e, const std::string& name);
bool LabelLogContains(EngineState& e, const std::string& name);

}  // namespace zumret
