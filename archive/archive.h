// Resource lookup in the ZRA archives and the decoders of their entries.
//
// An archive: an optional prefix (1 byte after zr2, 2 after zr3, 3 after
// both), a big-endian 16-bit entry count and 32-bit data start, the entry
// records (NUL-terminated CP932 name with "\", kind byte, offset, stored size,
// decoded size, all 32-bit big-endian) and the data area. Up to ten archives
// per directory: arc.zra, arc1.zra ... arc9.zra, the series ending at the
// first missing number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;
struct Surface;

constexpr int kArchivesPerDir = 10;
constexpr int kAddDirArchive = 10;        // archive number of the additional directory's arc.zra
constexpr size_t kMaxArchiveName = 255;   // bytes before the NUL
constexpr int kArchiveBuckets = 256;
constexpr int kLzssRingSize = 256;
constexpr int kLzssFirstWrite = 239;      // ring positions 0-238 start as spaces
constexpr int kMaxSpbSide = kMaxSurfaceSide;  // the surfaces take no larger picture
// The largest BMP file a surface can come from: both headers at their
// longest, a full palette, 16384 rows of 16384 32-bit pixels.
constexpr uint64_t kMaxBmpFileBytes =
    14 + 124 + 256 * 4 + uint64_t{kMaxSurfaceSide} * 4 * uint64_t{kMaxSurfaceSide};

enum ArchiveKind : uint8_t { kStored = 0, kSpbImage = 1, kLzss = 2 };

// What a lookup yields.
struct ArchiveEntry {
  std::string archivePath;  // UTF-8 path of the archive file
  uint8_t kind = 0;         // 0 stored, 1 SPB image, 2 LZSS
  uint32_t offset = 0;      // data start + entry offset (without the zr2/zr3 prefix)
  uint32_t storedSize = 0;
  uint32_t decodedSize = 0;
  uint32_t prefixLength = 0;  // bytes skipped at the start of the archive file
};

// One entry of the process-wide index; the name is lower-cased.
struct ArchiveRecord {
  std::string name;
  uint8_t archive = 0;  // 0-9 main directory, 10 the additional directory's arc.zra
  uint8_t kind = 0;
  uint32_t offset = 0;  // data start + entry offset
  uint32_t storedSize = 0;
  uint32_t decodedSize = 0;
};

// The LZSS window. One ring serves every decode of the process: a decode
// resets positions 0-238 only, so 239-255 keep what the previous decode left.
struct LzssRing {
  std::array<uint8_t, kLzssRingSize> bytes{};
  uint8_t writePos = 0;
};

// Archive settings and the index. Lives for the process: the script sets the
// settings (normally in the definition block), the index is built at the
// first game start with archive use on and never emptied; a reset keeps all.
struct ArchiveState {
  bool inUse = false;     // zra, zr2 or zr3 has run; never cleared
  bool prefix1 = false;   // zr2: one extra byte before the header
  bool prefix2 = false;   // zr3: two extra bytes
  std::string dir;        // zradir, CP932, no trailing "\"
  std::string addDir;     // addzradir
  bool indexBuilt = false;
  std::array<std::vector<ArchiveRecord>, kArchiveBuckets> index;
  // UTF-8 paths of the indexed archives, found under these two settings.
  std::array<std::string, kArchivesPerDir + 1> indexPaths;
  std::array<uint64_t, kArchivesPerDir + 1> indexSizes{};  // their sizes in bytes then
  std::string indexDir, indexAddDir;
  LzssRing lzss;

  uint32_t PrefixLength() const { return (prefix1 ? 1u : 0u) + (prefix2 ? 2u : 0u); }
};

// Whether zra, zr2 or zr3 has turned archive use on.
bool ArchiveInUse(const EngineState& e);
// The offset (>= 0) and the entry, or -1 when no archive holds the name.
// Works whether or not archive use is on (the Ogg paths ask regardless).
// The decoded size of an LZSS entry is never more than its stream, as far
// as the archive file holds it, can decode to: a table that claims more
// cannot make a consumer allocate for it.
int64_t ArchiveLookup(EngineState& e, std::string_view name, ArchiveEntry* entry);
// Whether an archive in use holds the file (name as the script gives it).
bool ArchiveContains(EngineState& e, std::string_view name);
// Game start: builds the index once per process when archive use is on.
void BuildArchiveIndex(EngineState& e);

// The entry's bytes: stored entries as they are, LZSS entries decoded.
// False for SPB entries (use SpbDecode) and on damaged archives.
bool ArchiveReadBytes(EngineState& e, const ArchiveEntry& entry, std::string& out);
// An archived BMP of kind LZSS (any kind but 0 and 1, as the image loader
// takes them), decoded into a buffer of the decoded size and 20 zero bytes
// more, so a stream that ends a little early still gives the whole picture.
// False when the claimed size is larger than any BMP a surface takes or the
// payload cannot be read.
constexpr size_t kBitmapSlack = 20;
bool ArchiveReadBitmap(EngineState& e, const ArchiveEntry& entry, std::string& out);
// The payload exactly as stored in the archive.
bool ArchiveReadStored(EngineState& e, const ArchiveEntry& entry, std::string& out);
// SPB images: from an archive entry, or a loose file (CP932 name).
bool SpbDecodeEntry(EngineState& e, const ArchiveEntry& entry, Surface& out);
bool SpbDecodeFile(EngineState& e, std::string_view sjisName, Surface& out);

// Extracts the file from the archives into the temporary directory; the
// UTF-8 path of the copy, or false when no archive holds it.
bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path);

// ---------------------------------------------------------------------------
// The format itself, free of engine state (the tool, tests and fuzzers).

// "/" -> "\", A-Z lowered byte by byte (trail bytes of CP932 pairs too).
// False when the name is longer than kMaxArchiveName.
bool NormaliseArchiveName(std::string_view name, std::string& out);
// Bucket of a lower-cased name: sum of i * (signed byte i), mod 256.
int ArchiveBucket(std::string_view lowered);

// One record as the table stores it.
struct ArchiveTableEntry {
  std::string name;  // as stored
  uint8_t kind = 0;
  uint32_t offset = 0;  // relative to data start
  uint32_t storedSize = 0;
  uint32_t decodedSize = 0;
};
struct ArchiveHeader {
  uint16_t count = 0;
  uint32_t dataStart = 0;
};

// Reads a table from `read(buffer, n)` (true when n bytes were read), after
// the prefix has been skipped. Calls `entry` for each record in order; it
// returns false to stop early. False when the table is cut short or a name
// is longer than kMaxArchiveName (damaged); true otherwise, also when
// stopped early.
using ArchiveByteSource = std::function<bool(void* buffer, size_t n)>;
bool ReadArchiveTable(const ArchiveByteSource& read, ArchiveHeader* header,
                      const std::function<bool(const ArchiveTableEntry&)>& entry);
// The same over bytes in memory (starting after the prefix).
bool ReadArchiveTable(std::string_view bytes, ArchiveHeader* header,
                      const std::function<bool(const ArchiveTableEntry&)>& entry);

// LZSS: decodes `in` through `ring` into `out`, producing at most `cap`
// bytes; `out` needs cap + kLzssSlack bytes of room. Returns the count
// produced. The decode ends when a whole code can no longer be read.
constexpr size_t kLzssSlack = 32;
size_t LzssDecode(LzssRing& ring, const uint8_t* in, size_t inSize, uint8_t* out, size_t cap);
// Most bytes `inSize` input bytes can decode to: 17 bytes per whole 13 bits,
// and 1 for a literal in what is left.
uint64_t LzssMaxOutput(uint64_t inSize);
// Encodes for a decoder whose ring positions 239-255 hold anything: the
// codes refer only to the initial spaces and to bytes already produced.
std::string LzssEncode(std::string_view data);

// SPB: a 24-bit picture in bottom-up rows padded to 4 bytes (the BMP layout).
struct SpbImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int32_t Stride() const { return (width * 3 + 3) & ~3; }
};
// False on a zero or oversized side, or when the data ends before the picture.
bool SpbDecode(const uint8_t* in, size_t inSize, SpbImage& out);
// Width and height must be 1..65535 (the format's 16 bits).
std::string SpbEncode(const SpbImage& image);

// Checks a table read whole by ReadArchiveTable against the archive bytes
// (the whole file, prefix included): the data area starts after the table
// and inside the file, every name is non-empty CP932 text without control
// bytes, every kind is known and, with `payloads`, every payload lies inside
// the file. A table read with the wrong prefix fails here. False with the
// first problem found.
bool CheckArchiveTable(std::string_view archive, uint32_t prefixLength, const ArchiveHeader& header,
                       const std::vector<ArchiveTableEntry>& entries, bool payloads, std::string* problem);

// Writing archives (zumret-arc pack). The payload of each file is the one
// the engine reads it from (PackRuleFor); a BMP that an SPB round trip
// reproduces byte for byte may become SPB.
struct PackInput {
  std::string name;  // CP932 with "\", at most kMaxArchiveName bytes
  std::string data;
};
enum class PackRule {
  kAsIs,        // read raw by the loader or a plug-in: JPEG, PNG, Ogg ...
  kCompressed,  // BMP: the loader refuses a stored one; SPB or LZSS, the smaller
  kSmallest,    // anything else goes through the extraction: stored or LZSS
};
// Extensions whose files are always stored as they are, besides "jpg" as
// the last three characters: pictures that image plug-ins read, SPB files
// and the compressed sounds the Ogg player reads from the archive itself.
extern const char* const kAsIsExtensions[];
// The rule for a name. `asIs` adds extensions (lower case, no dot), for the
// plug-ins a game registers; the last three characters count as the loader
// takes them ("x.bmp" and "xbmp" are both BMPs).
PackRule PackRuleFor(std::string_view name, const std::vector<std::string>& asIs = {});
// Names the engine finds the same entry for: the index lowers A-Z (trail
// bytes of CP932 pairs too), so "A.txt" and "a.txt" would hide each other.
// True with a message naming the pairs (UTF-8) when there are any.
bool ArchiveNameClashes(const std::vector<PackInput>& files, std::string* error);
// The archive bytes, or false with a message when a name is too long, two
// names are the same to the engine (letters compared without case), there
// are more than 65535 files or the archive would pass 4 GiB.
bool PackArchive(const std::vector<PackInput>& files, uint32_t prefixLength, std::string& archive,
                 std::string* error, const std::vector<std::string>& asIs = {});
// The whole file bytes of one entry as the tool extracts it: stored bytes,
// the LZSS decode (fresh ring) or, for SPB, a 24-bit BMP. False when damaged.
bool UnpackEntry(std::string_view archive, uint32_t prefixLength, const ArchiveHeader& header,
                 const ArchiveTableEntry& entry, std::string& out);

}  // namespace zumret
