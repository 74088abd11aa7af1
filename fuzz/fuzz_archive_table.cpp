// The archive table reader and the tool's entry unpacker on arbitrary bytes;
// the first byte picks the prefix length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  if (size == 0) return 0;
  const uint32_t prefix = data[0] & 3;
  std::string archive(reinterpret_cast<const char*>(data + 1), size - 1);
  if (archive.size() < prefix) return 0;
  ArchiveHeader header;
  std::string out;
  size_t entries = 0;
  ReadArchiveTable(std::string_view(archive).substr(prefix), &header, [&](const ArchiveTableEntry& e) {
    if (e.name.size() > kMaxArchiveName) __builtin_trap();
    std::string lowered;
    if (NormaliseArchiveName(e.name, lowered) && ArchiveBucket(lowered) >= kArchiveBuckets) __builtin_trap();
    UnpackEntry(archive, prefix, header, e, out);
    return ++entries < 64;
  });
  return 0;
}
