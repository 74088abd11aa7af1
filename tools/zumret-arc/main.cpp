// zumret-arc: lists, extracts and packs ZRA archives.
//
//   zumret-arc list ARCHIVE
//   zumret-arc extract [--zr2|--zr3] ARCHIVE [DIR]
//   zumret-arc pack [--zr2|--zr3] ARCHIVE DIR
//
// Names in an archive are CP932 with "\"; on disk they are UTF-8 with "/".
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/text/sjis.h"

namespace {

namespace stdfs = std::filesystem;
using namespace zumret;

int Usage() {
  std::fprintf(stderr,
               "usage: zumret-arc list [--zr2|--zr3] ARCHIVE\n"
               "       zumret-arc extract [--zr2|--zr3] ARCHIVE [DIR]\n"
               "       zumret-arc pack [--zr2|--zr3] ARCHIVE DIR\n");
  return 2;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  return size == 0 || static_cast<bool>(in.read(out.data(), size));
}

bool WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out && out.write(data.data(), static_cast<std::streamsize>(data.size())) && out.flush();
}

struct Table {
  ArchiveHeader header;
  std::vector<ArchiveTableEntry> entries;
  bool whole = false;
};

Table LoadTable(const std::string& archive, uint32_t prefix) {
  Table t;
  std::string_view rest = archive.size() >= prefix ? std::string_view(archive).substr(prefix) : "";
  t.whole = archive.size() >= prefix && ReadArchiveTable(rest, &t.header, [&](const ArchiveTableEntry& e) {
              t.entries.push_back(e);
              return true;
            });
  return t;
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case kStored: return "stored";
    case kSpbImage: return "spb";
    case kLzss: return "lzss";
    default: return "unknown";
  }
}

// The relative on-disk path of an archive name, or "" when the name could
// escape the target directory.
std::string DiskName(const std::string& sjis) {
  std::string utf8 = SjisToUtf8(sjis);
  std::string out;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find_first_of("\\/", start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

int List(const std::string& path, uint32_t prefix) {
  std::string archive;
  if (!ReadWhole(path, archive)) {
    std::fprintf(stderr, "zumret-arc: cannot read %s\n", path.c_str());
    return 1;
  }
  Table t = LoadTable(archive, prefix);
  for (const ArchiveTableEntry& e : t.entries)
    std::printf("%-7s %10u %10u %10u  %s\n", KindName(e.kind), e.storedSize, e.decodedSize,
                t.header.dataStart + e.offset, SjisToUtf8(e.name).c_str());
  if (!t.whole) {
    std::fprintf(stderr, "zumret-arc: %s: the table is damaged after %zu entries\n", path.c_str(),
                 t.entries.size());
    return 1;
  }
  return 0;
}

int Extract(const std::string& path, const std::string& dir, uint32_t prefix) {
  std::string archive;
  if (!ReadWhole(path, archive)) {
    std::fprintf(stderr, "zumret-arc: cannot read %s\n", path.c_str());
    return 1;
  }
  Table t = LoadTable(archive, prefix);
  int status = t.whole ? 0 : 1;
  if (!t.whole) std::fprintf(stderr, "zumret-arc: %s: the table is damaged\n", path.c_str());
  std::vector<std::string> done;
  for (const ArchiveTableEntry& e : t.entries) {
    std::string name = DiskName(e.name);
    if (name.empty()) {
      std::fprintf(stderr, "zumret-arc: skipped unsafe name %s\n", SjisToUtf8(e.name).c_str());
      status = 1;
      continue;
    }
    // The engine takes the first of equal names: so does extraction.
    std::string lowered;
    NormaliseArchiveName(e.name, lowered);
    if (std::find(done.begin(), done.end(), lowered) != done.end()) continue;
    done.push_back(lowered);
    std::string bytes;
    if (!UnpackEntry(archive, prefix, t.header, e, bytes)) {
      std::fprintf(stderr, "zumret-arc: %s: damaged entry\n", name.c_str());
      status = 1;
      continue;
    }
    stdfs::path target = stdfs::path(dir) / name;
    std::error_code ec;
    stdfs::create_directories(target.parent_path(), ec);
    if (!WriteWhole(target.string(), bytes)) {
      std::fprintf(stderr, "zumret-arc: cannot write %s\n", target.string().c_str());
      status = 1;
    }
  }
  return status;
}

int Pack(const std::string& path, const std::string& dir, uint32_t prefix) {
  std::error_code ec;
  if (!stdfs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zumret-arc: %s is no directory\n", dir.c_str());
    return 1;
  }
  // An earlier archive of the same name inside DIR is not packed into itself.
  std::error_code selfError;
  const stdfs::path self = stdfs::weakly_canonical(path, selfError);
  std::vector<std::string> rels;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::end(it); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::error_code same;
    if (stdfs::weakly_canonical(it->path(), same) == self) continue;
    rels.push_back(stdfs::relative(it->path(), dir, ec).generic_string());
  }
  if (ec) {
    std::fprintf(stderr, "zumret-arc: cannot list %s\n", dir.c_str());
    return 1;
  }
  std::sort(rels.begin(), rels.end());
  std::vector<PackInput> files;
  for (const std::string& rel : rels) {
    PackInput f;
    f.name = Utf8ToSjis(rel);
    std::replace(f.name.begin(), f.name.end(), '/', '\\');
    if (!ReadWhole((stdfs::path(dir) / rel).string(), f.data)) {
      std::fprintf(stderr, "zumret-arc: cannot read %s\n", rel.c_str());
      return 1;
    }
    files.push_back(std::move(f));
  }
  std::string archive, error;
  if (!PackArchive(files, prefix, archive, &error)) {
    std::fprintf(stderr, "zumret-arc: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWhole(path, archive)) {
    std::fprintf(stderr, "zumret-arc: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  std::string command = args[0];
  args.erase(args.begin());
  uint32_t prefix = 0;
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--zr2") prefix |= 1;
    else if (args[0] == "--zr3") prefix |= 2;
    else return Usage();
    args.erase(args.begin());
  }
  if (command == "list" && args.size() == 1) return List(args[0], prefix);
  if (command == "extract" && (args.size() == 1 || args.size() == 2))
    return Extract(args[0], args.size() == 2 ? args[1] : ".", prefix);
  if (command == "pack" && args.size() == 2) return Pack(args[0], args[1], prefix);
  return Usage();
}
