// Archive lookup for the engine: the series of archives per directory, the
// process-wide index, payload reads and the extraction into the temporary
// directory. Archive files are opened for each call and closed again.
#include "archive/archive.h"

#include "archive/external.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/surface.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

// No payload read or decode goes past this, whatever a table claims: 1 GiB,
// or the largest BMP a surface can come from, whichever is larger.
constexpr uint64_t kMaxPayload = std::max(uint64_t{1} << 30, kMaxBmpFileBytes);

// The CP932 name of archive n of a directory ("" is the current directory).
std::string ArchiveFileName(const std::string& dir, int n) {
  char leaf[24];
  if (n == 0) std::snprintf(leaf, sizeof leaf, "arc.zra");
  else std::snprintf(leaf, sizeof leaf, "arc%d.zra", n);
  return dir.empty() ? std::string(leaf) : dir + "\\" + leaf;
}

// The on-disk path of an existing archive file, or "".
std::string FindArchive(const std::string& sjisName) {
  if (fs::FileSize(sjisName) < 0) return {};
  auto path = fs::Resolve(sjisName);
  return path ? *path : std::string();
}

bool OpenRead(const std::string& utf8Path, std::ifstream& in, uint64_t* size) {
  in.open(utf8Path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

// Reads the table of an open archive after skipping the prefix.
bool ReadTable(std::ifstream& in, uint32_t prefix, ArchiveHeader* header,
               const std::function<bool(const ArchiveTableEntry&)>& entry) {
  std::streambuf* buf = in.rdbuf();
  auto read = [buf](void* p, size_t n) {
    return buf->sgetn(static_cast<char*>(p), static_cast<std::streamsize>(n)) ==
           static_cast<std::streamsize>(n);
  };
  char skip[3];
  if (prefix && !read(skip, prefix)) return false;
  return ReadArchiveTable(read, header, entry);
}

enum class Search { kFound, kNotFound, kDamaged };

// Linear search of one directory's series, names compared as stored.
Search SearchDirectory(const ArchiveState& a, const std::string& dir, const std::string& norm,
                       ArchiveEntry* out) {
  for (int n = 0; n < kArchivesPerDir; ++n) {
    std::string path = FindArchive(ArchiveFileName(dir, n));
    if (path.empty()) return Search::kNotFound;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Search::kNotFound;
    bool found = false;
    ArchiveHeader header;
    ArchiveTableEntry hit;
    bool whole = ReadTable(in, a.PrefixLength(), &header, [&](const ArchiveTableEntry& rec) {
      if (rec.name != norm) return true;
      hit = rec;
      found = true;
      return false;
    });
    if (found) {
      if (out) {
        out->archivePath = path;
        out->kind = hit.kind;
        out->offset = header.dataStart + hit.offset;  // 32-bit, as the format counts
        out->storedSize = hit.storedSize;
        out->decodedSize = hit.decodedSize;
        out->prefixLength = a.PrefixLength();
      }
      return Search::kFound;
    }
    if (!whole) return Search::kDamaged;
  }
  return Search::kNotFound;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Reads `size` payload bytes of an entry. With `partial`, a payload cut
// short by the end of the file gives what is there; otherwise false.
bool ReadPayload(const ArchiveEntry& entry, uint64_t size, bool partial, std::string& out) {
  std::ifstream in;
  uint64_t fileSize = 0;
  if (!OpenRead(entry.archivePath, in, &fileSize)) return false;
  uint64_t pos = uint64_t{entry.prefixLength} + entry.offset;
  uint64_t avail = pos < fileSize ? fileSize - pos : 0;
  if (avail < size) {
    if (!partial) return false;
    size = avail;
  }
  if (size > kMaxPayload) return false;
  out.resize(static_cast<size_t>(size));
  in.seekg(static_cast<std::streamoff>(pos));
  if (size && !in.read(out.data(), static_cast<std::streamsize>(size))) return false;
  return true;
}

// Decodes an LZSS payload; `limit` bounds the output whatever the table
// claims. `out` holds exactly what was decoded.
bool DecodeLzssEntry(EngineState& e, const ArchiveEntry& entry, std::string& out, uint64_t limit = kMaxPayload) {
  std::string packed;
  if (!ReadPayload(entry, entry.storedSize, true, packed)) return false;
  uint64_t cap = std::min<uint64_t>({entry.decodedSize, LzssMaxOutput(packed.size()), limit});
  out.resize(static_cast<size_t>(cap) + kLzssSlack);
  size_t n = LzssDecode(e.archive.lzss, reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                        reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(cap));
  out.resize(n);
  return true;
}

uint64_t FileBytes(const std::string& utf8Path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(utf8Path, ec);
  return ec ? 0 : size;
}

// The most an LZSS entry can decode to: its stream as far as the archive
// file (of `fileSize` bytes) holds it, at 17 bytes per 13 bits.
uint32_t LzssDecodedBound(const ArchiveEntry& entry, uint64_t fileSize) {
  const uint64_t pos = uint64_t{entry.prefixLength} + entry.offset;
  const uint64_t stream = pos >= fileSize ? 0 : std::min<uint64_t>(entry.storedSize, fileSize - pos);
  return static_cast<uint32_t>(std::min<uint64_t>({entry.decodedSize, LzssMaxOutput(stream), kMaxPayload}));
}

bool IsLzssKind(uint8_t kind) { return kind != kStored && kind != kSpbImage; }

bool SpbToSurface(const std::string& data, Surface& out) {
  SpbImage img;
  if (!SpbDecode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), img)) return false;
  CreateSurface(out, img.width, img.height, 24);
  if (out.pixels.size() != img.pixels.size()) return false;
  out.pixels = std::move(img.pixels);
  return true;
}

}  // namespace

bool ArchiveInUse(const EngineState& e) { return e.archive.inUse; }

void BuildArchiveIndex(EngineState& e) {
  ArchiveState& a = e.archive;
  if (!a.inUse || a.indexBuilt) return;
  a.indexBuilt = true;
  a.indexDir = a.dir;
  a.indexAddDir = a.addDir;
  auto addArchive = [&](const std::string& path, int number) {
    a.indexPaths[static_cast<size_t>(number)] = path;
    a.indexSizes[static_cast<size_t>(number)] = FileBytes(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    ArchiveHeader header;
    return ReadTable(in, a.PrefixLength(), &header, [&](const ArchiveTableEntry& rec) {
      ArchiveRecord r;
      r.name = LowerAscii(rec.name);
      r.archive = static_cast<uint8_t>(number);
      r.kind = rec.kind;
      r.offset = header.dataStart + rec.offset;
      r.storedSize = rec.storedSize;
      r.decodedSize = rec.decodedSize;
      a.index[static_cast<size_t>(ArchiveBucket(r.name))].push_back(std::move(r));
      return true;
    });
  };
  // A missing file ends its directory's series; a damaged one ends the build.
  for (int n = 0; n < kArchivesPerDir; ++n) {
    std::string path = FindArchive(ArchiveFileName(a.dir, n));
    if (path.empty()) break;
    if (!addArchive(path, n)) return;
  }
  if (!a.addDir.empty()) {
    std::string path = FindArchive(ArchiveFileName(a.addDir, 0));
    if (!path.empty()) addArchive(path, kAddDirArchive);
  }
}

int64_t ArchiveLookup(EngineState& e, std::string_view name, ArchiveEntry* entry) {
  const ArchiveState& a = e.archive;
  std::string norm;
  if (!NormaliseArchiveName(name, norm)) return -1;  // longer than any stored name
  ArchiveEntry found;
  if (a.indexBuilt) {
    for (const ArchiveRecord& r : a.index[static_cast<size_t>(ArchiveBucket(norm))]) {
      if (r.name != norm) continue;
      uint64_t fileSize = 0;
      if (a.dir == a.indexDir && a.addDir == a.indexAddDir) {
        found.archivePath = a.indexPaths[r.archive];
        fileSize = a.indexSizes[r.archive];
      } else {
        // zradir or addzradir ran after the build: the number names a file
        // under the current setting.
        const std::string sjis = r.archive == kAddDirArchive ? ArchiveFileName(a.addDir, 0)
                                                             : ArchiveFileName(a.dir, r.archive);
        std::string path = FindArchive(sjis);
        found.archivePath = path.empty() ? SjisToUtf8(sjis) : path;
        fileSize = FileBytes(found.archivePath);
      }
      found.kind = r.kind;
      found.offset = r.offset;
      found.storedSize = r.storedSize;
      found.decodedSize = r.decodedSize;
      found.prefixLength = a.PrefixLength();
      if (entry) {
        if (IsLzssKind(found.kind)) found.decodedSize = LzssDecodedBound(found, fileSize);
        *entry = std::move(found);
      }
      return r.offset;
    }
    // The index holds only arc.zra of the additional directory: the rest of
    // that directory's series is searched as it stands.
    if (a.addDir.empty() || SearchDirectory(a, a.addDir, norm, &found) != Search::kFound) return -1;
  } else {
    Search s = SearchDirectory(a, a.dir, norm, &found);
    if (s == Search::kDamaged) return -1;
    if (s == Search::kNotFound &&
        (a.addDir.empty() || SearchDirectory(a, a.addDir, norm, &found) != Search::kFound))
      return -1;
  }
  int64_t offset = found.offset;
  if (entry) {
    if (IsLzssKind(found.kind)) found.decodedSize = LzssDecodedBound(found, FileBytes(found.archivePath));
    *entry = std::move(found);
  }
  return offset;
}

bool ArchiveContains(EngineState& e, std::string_view name) {
  return ArchiveInUse(e) && ArchiveLookup(e, name, nullptr) >= 0;
}

bool ArchiveReadStored(EngineState& e, const ArchiveEntry& entry, std::string& out) {
  out.clear();
  return ReadPayload(entry, entry.storedSize, false, out);
}

bool ArchiveReadBytes(EngineState& e, const ArchiveEntry& entry, std::string& out) {
  out.clear();
  switch (entry.kind) {
    case kStored: return ReadPayload(entry, entry.storedSize, false, out);
    case kLzss: return DecodeLzssEntry(e, entry, out);
    default: return false;
  }
}

bool ArchiveReadBitmap(EngineState& e, const ArchiveEntry& entry, std::string& out) {
  out.clear();
  if (entry.kind == kStored || entry.kind == kSpbImage) return false;
  // Checked before anything is allocated: the side limit of the surfaces,
  // then what the stream in the file can yield.
  if (entry.decodedSize > kMaxBmpFileBytes) return false;
  const uint32_t decoded = std::min(entry.decodedSize, LzssDecodedBound(entry, FileBytes(entry.archivePath)));
  if (!DecodeLzssEntry(e, entry, out, decoded)) return false;
  out.resize(std::max<size_t>(out.size(), decoded) + kBitmapSlack, '\0');
  return true;
}

bool SpbDecodeEntry(EngineState& e, const ArchiveEntry& entry, Surface& out) {
  std::string data;
  return ReadPayload(entry, entry.storedSize, true, data) && SpbToSurface(data, out);
}

bool SpbDecodeFile(EngineState& e, std::string_view sjisName, Surface& out) {
  std::string data;
  return fs::ReadFile(sjisName, data) && SpbToSurface(data, out);
}

bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path) {
  std::string request(name);
  std::replace(request.begin(), request.end(), '/', '\\');
  ArchiveEntry entry;
  if (!ArchiveInUse(e) || ArchiveLookup(e, request, &entry) < 0) return ExtractExternal(e, request, path);

  const std::string openError = Sj(request) + "が開けませんでした。";
  size_t slash = request.find_last_of('\\');
  std::string base = slash == std::string::npos ? request : request.substr(slash + 1);
  const std::string& tempDir = fs::TempDir();
  if (tempDir.empty() || base.empty()) ErrorReport(e, "エラー", openError);
  std::string tempPath = tempDir + SjisToUtf8(base);
  if (entry.kind == kSpbImage) ErrorReport(e, "エラー", openError);

  std::ifstream probe(entry.archivePath, std::ios::binary);
  if (!probe) ErrorReport(e, "エラー", openError);
  probe.close();

  std::string data;
  if (entry.kind == kStored) {
    ReadPayload(entry, entry.decodedSize, true, data);
  } else if (entry.kind == kLzss) {
    DecodeLzssEntry(e, entry, data);
  }
  // Other kinds leave an empty file. The copy is whole or absent: a full
  // temporary folder must not leave a truncated copy that reads as the file.
  if (!fs::WritePathAtomic(tempPath, data)) ErrorReport(e, "エラー", openError);
  *path = std::move(tempPath);
  return true;
}

}  // namespace zumret
