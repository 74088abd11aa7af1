#include "archive/external.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "plugin/library.h"

namespace zumret {

namespace {

uint32_t Be(std::string_view b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

std::string BaseName(const std::string& s) {
  const size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool WriteTemp(const std::string& base, std::string_view bytes, std::string* path) {
  const std::string& dir = fs::TempDir();
  if (dir.empty() || base.empty()) return false;
  const std::string target = dir + SjisToUtf8(base);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    fs::RemovePath(target);
    return false;
  }
  *path = target;
  return true;
}

// The built-in reader: the request normalised ("\" and A-Z lowered) against
// the stored names as they stand.
bool ExtractPlain(const std::string& archive, const std::string& request, std::string* path) {
  std::string name = request;
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  std::string bytes;
  if (!fs::ReadFile(archive, bytes)) return false;
  std::string_view payload;
  if (!PlainArchiveFind(bytes, name, &payload)) return false;
  // A copy that cannot be written is not a success.
  return WriteTemp(BaseName(name), payload, path);
}

struct FileInfoRecord {
  uint8_t bytes[1024] = {};  // larger than any record layout the plug-ins write
};

bool ExtractWithPlugin(EngineState& e, const std::string& archive, const std::string& library,
                       const std::string& request, std::string* path) {
  using GetFileInfo = int32_t (*)(const char*, long, const char*, unsigned, void*);
  using GetFile = int32_t (*)(const char*, long, const char*, unsigned, void*, long);
  auto info = reinterpret_cast<GetFileInfo>(ResolveLibrary(e, library, "GetFileInfo"));
  if (!info) return false;
  FileInfoRecord record;
  const auto onDisk = fs::Resolve(archive);
  const std::string archivePath = onDisk ? *onDisk : archive;
  if (info(archivePath.c_str(), 0, request.c_str(), 0x80, record.bytes) != 0) return false;
  uint32_t position = 0;
  std::memcpy(&position, record.bytes + 8, sizeof position);
  if (position == 0) return false;
  auto get = reinterpret_cast<GetFile>(ResolveLibrary(e, library, "GetFile"));
  if (!get) return false;
  const std::string& dir = fs::TempDir();
  if (dir.empty()) return false;
  if (get(archivePath.c_str(), static_cast<long>(position), dir.c_str(), 0, nullptr, 0) != 0) return false;
  std::string target = dir + SjisToUtf8(BaseName(request));
  // A plug-in writes the name as its archive stores it; Windows would find
  // it under any case of the request, so the copy is looked for the same way.
  if (!std::filesystem::exists(target)) {
    std::error_code ec;
    const std::string want = Lowered(SjisToUtf8(BaseName(request)));
    for (const auto& f : std::filesystem::directory_iterator(dir, ec))
      if (Lowered(f.path().filename().string()) == want) target = f.path().string();
  }
  // The plug-in said it wrote the file: a missing copy is its fault, and
  // the search goes on rather than handing out a path to nothing.
  std::ifstream probe(target, std::ios::binary);
  if (!probe) {
    std::fprintf(stderr, "zumret: archive plug-in %s reported %s written but no file is there\n", library.c_str(),
                 target.c_str());
    return false;
  }
  // The record's file size (offset 16), when the plug-in gives one, must be
  // what it wrote: a copy of another length is a broken plug-in.
  uint32_t announced = 0;
  std::memcpy(&announced, record.bytes + 16, sizeof announced);
  probe.seekg(0, std::ios::end);
  const int64_t written = static_cast<int64_t>(probe.tellg());
  probe.close();
  if (announced != 0 && written != announced) {
    std::fprintf(stderr, "zumret: archive plug-in %s wrote %lld bytes of %s but announced %u\n", library.c_str(),
                 static_cast<long long>(written), target.c_str(), announced);
    fs::RemovePath(target);
    return false;
  }
  *path = target;
  return true;
}

}  // namespace

bool PlainArchiveFind(std::string_view b, std::string_view name, std::string_view* payload) {
  if (b.size() < 6) return false;
  const uint32_t count = Be(b, 0, 2);
  const uint64_t dataStart = Be(b, 2, 4);
  size_t at = 6;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t limit = std::min(b.size(), at + 256);
    size_t end = at;
    while (end < limit && b[end] != 0) ++end;
    if (end >= limit) return false;  // no terminator within 255 bytes, or the table ends
    const std::string_view stored = b.substr(at, end - at);
    at = end + 1;
    if (at + 8 > b.size()) return false;
    const uint64_t offset = Be(b, at, 4), size = Be(b, at + 4, 4);
    at += 8;
    if (stored != name) continue;
    if (dataStart + offset + size > b.size()) return false;  // payload past the end: damaged
    *payload = b.substr(dataStart + offset, size);
    return true;
  }
  return false;
}

bool ExtractExternal(EngineState& e, const std::string& request, std::string* path) {
  for (const std::string& entry : Plugins(e).archiveList) {
    const size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    const std::string archive = entry.substr(0, bar), library = entry.substr(bar + 1);
    if (BaseName(library) == "zrunarc.dll") {
      if (ExtractPlain(archive, request, path)) return true;
    } else if (ExtractWithPlugin(e, archive, library, request, path)) {
      return true;
    }
  }
  return false;
}

}  // namespace zumret
