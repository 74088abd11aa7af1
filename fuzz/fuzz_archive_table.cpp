// The archive table reader, the tool's table check and its entry unpacker
// on arbitrary bytes; the first byte picks the prefix length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  if (size == 0) return 0;
  const uint32_t prefix = data[0] & 3;
  std::string archive(reinterpret_cast<const char*>(data + 1), size - 1);
  if (archive.size() < prefix) return 0;
  ArchiveHeader header;
  std::vector<ArchiveTableEntry> entries;
  ReadArchiveTable(std::string_view(archive).substr(prefix), &header, [&](const ArchiveTableEntry& e) {
    if (e.name.size() > kMaxArchiveName) __builtin_trap();
    std::string lowered;
    if (NormaliseArchiveName(e.name, lowered) && ArchiveBucket(lowered) >= kArchiveBuckets) __builtin_trap();
    entries.push_back(e);
    return true;
  });
  std::string problem;
  const bool sound = CheckArchiveTable(archive, prefix, header, entries, true, &problem);
  if (!sound && problem.empty()) __builtin_trap();
  std::string out;
  for (size_t i = 0; i < entries.size() && i < 64; ++i) {
    // Every payload of a table that passes the check lies inside the file.
    const bool unpacked = UnpackEntry(archive, prefix, header, entries[i], out);
    if (!unpacked && sound && entries[i].kind == kStored) __builtin_trap();
  }
  return 0;
}
