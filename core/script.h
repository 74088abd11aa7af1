// The script image and the label table. Rebuilt at every definition pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zumret {

struct EngineState;

constexpr int kScriptFiles = 100;
constexpr int kMaxLabels = 10000;
constexpr int kMaxTokenLength = 254;

// Key bytes of the two scrambled script forms ("zumscene.zat" and
// "zumscene.dat"); tools that write those files must use the same bytes.
constexpr unsigned char kScrambleKeyZat = 0x5A;
constexpr unsigned char kScrambleKeyDat = 0x84;

// Lives from LoadScript to the next definition pass; `pos` moves all the time.
struct ScriptImage {
  std::string text;            // the whole script; text.c_str() is NUL-terminated
  int32_t length = 0;          // bytes before the NUL
  int32_t pos = 0;             // the read position
  int32_t fileEnd[kScriptFiles] = {};  // position of the LF appended after file i
  int32_t fromTextFiles = 0;
  bool fileRead[kScriptFiles] = {};   // numbered files that were found and read

  unsigned char At(int32_t p) const { return static_cast<unsigned char>(text.c_str()[p]); }
  unsigned char Cur() const { return At(pos); }
};

struct LabelEntry {
  int32_t position;
  std::string name;  // lower case, without "*"
};

// Transparent hashing so lookups by string_view allocate nothing.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Emptied at the start of every definition pass.
struct LabelTable {
  std::vector<LabelEntry> entries;  // script order
  std::unordered_map<std::string, int32_t, StringHash, StringEq> index;  // name -> entry

  int32_t count() const { return static_cast<int32_t>(entries.size()); }
  void Clear() { entries.clear(); index.clear(); }
};

void LoadScript(EngineState& e);
void BuildLabelTable(EngineState& e);
// Reads a label operand at pos: the name without "*" (a name token folded to
// lower case; a string operand as written, since lookups fold it anyway).
void ReadLabel(EngineState& e, std::string& name);
// Sets pos to the label (any letter case); fatal error when it is missing.
void JumpToLabel(EngineState& e, std::string_view name);
// Index of the label's entry or -1; no jump, no error.
int32_t FindLabel(const EngineState& e, std::string_view name);

// Turns a position into a file number and a 1-based line.
void LocatePosition(const EngineState& e, int32_t pos, int* file, int* line);

}  // namespace zumret
