// The archive commands: zra, zr2, zr3, zradir, addzradir.
#include <string>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "lang/readers.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

// Drops one trailing backslash, but not the second byte of a CP932 pair
// that happens to be 0x5C ("ソ" is 0x83 0x5C).
void DropTrailingBackslash(std::string& dir) {
  if (dir.empty() || dir.back() != '\\') return;
  size_t i = 0;
  while (i + 1 < dir.size()) i += IsSjisLead(static_cast<unsigned char>(dir[i])) ? 2 : 1;
  if (i == dir.size() - 1) dir.pop_back();
}

}  // namespace

void cmd_zra(EngineState& e) { e.archive.inUse = true; }

void cmd_zr2(EngineState& e) {
  e.archive.inUse = true;
  e.archive.prefix1 = true;
}

void cmd_zr3(EngineState& e) {
  e.archive.inUse = true;
  e.archive.prefix2 = true;
}

void cmd_zradir(EngineState& e) {
  ReadString(e, e.archive.dir);
  DropTrailingBackslash(e.archive.dir);
}

void cmd_addzradir(EngineState& e) {
  ReadString(e, e.archive.addDir);
  DropTrailingBackslash(e.archive.addDir);
}

extern const CommandTable kArchiveCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"zra", cmd_zra},
    {"zr2", cmd_zr2},
    {"zr3", cmd_zr3},
    {"zradir", cmd_zradir},
    {"addzradir", cmd_addzradir},
};
}  // namespace
extern const CommandTable kArchiveCommandTable = MakeTable("archive/commands.cpp", kRows);

}  // namespace zumret
