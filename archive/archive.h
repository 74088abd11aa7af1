// Resource lookup in the ZRA archives and the decoders of their entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zumret {

struct EngineState;
struct Surface;

// What a lookup yields.
struct ArchiveEntry {
  std::string archivePath;  // UTF-8 path of the archive file
  uint8_t kind = 0;         // 0 stored, 1 SPB image, 2 LZSS
  uint32_t offset = 0;      // data start + entry offset (without the zr2/zr3 prefix)
  uint32_t storedSize = 0;
  uint32_t decodedSize = 0;
  uint32_t prefixLength = 0;  // bytes skipped at the start of the archive file
};

// Whether zra, zr2 or zr3 has turned archive use on.
bool ArchiveInUse(const EngineState& e);
// The offset (>= 0) and the entry, or -1 when no archive holds the name.
int64_t ArchiveLookup(EngineState& e, std::string_view name, ArchiveEntry* entry);
// Whether an archive in use holds the file (name as the script gives it).
bool ArchiveContains(EngineState& e, std::string_view name);

// The entry's bytes: stored entries as they are, LZSS entries decoded.
// False for SPB entries (use SpbDecode) and on damaged archives.
bool ArchiveReadBytes(EngineState& e, const ArchiveEntry& entry, std::string& out);
// The payload exactly as stored in the archive.
bool ArchiveReadStored(EngineState& e, const ArchiveEntry& entry, std::string& out);
// SPB images: from an archive entry, or a loose file (CP932 name).
bool SpbDecodeEntry(EngineState& e, const ArchiveEntry& entry, Surface& out);
bool SpbDecodeFile(EngineState& e, std::string_view sjisName, Surface& out);

// Extracts the file from the archives into the temporary directory; the
// UTF-8 path of the copy, or false when no archive holds it.
bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path);

}  // namespace zumret
