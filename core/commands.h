// Command tables. Each Part keeps one table of { "word", cmd_word } rows in
// the order its commands are listed; the dispatcher joins the tables once at
// start, refusing duplicates, and looks words up through a hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zumret {

struct EngineState;

using CommandFn = void (*)(EngineState& e);

struct CommandEntry {
  const char* word;
  CommandFn fn;
};

struct CommandTable {
  const char* owner;  // the file that owns the rows, for duplicate reports
  const CommandEntry* rows;
  size_t count;
};

template <size_t N>
constexpr CommandTable MakeTable(const char* owner, const CommandEntry (&rows)[N]) {
  return CommandTable{owner, rows, N};
}

// Builds the word index from every table (once; aborts on a duplicate word).
void BuildCommandIndex();
// What a command may change of the state a save file keeps: only the read
// position; besides it variables, arrays and the call stack; or anything.
// A save point after it rewrites only what it may have changed.
enum class StateTouch : uint8_t { kPosition, kVariables, kAny };

// The handler of a built-in word, or nullptr; `touch` (when given) what it
// may change.
CommandFn FindCommand(std::string_view word, StateTouch* touch = nullptr);
// Number of built-in words (for the debug window and tests).
size_t CommandCount();
// Words of the script language whose commands are not built yet, in the
// order of the vocabulary; the dispatcher says so when a script uses one.
std::span<const char* const> PendingCommands();
bool IsPendingCommand(std::string_view word);

}  // namespace zumret
