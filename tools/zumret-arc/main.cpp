// zumret-arc: lists, extracts and packs ZRA archives.
//
// Names in an archive are CP932 with "\"; on disk they are UTF-8 with "/".
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace {

namespace stdfs = std::filesystem;
using namespace zumret;

constexpr const char* kUsage =
    "usage: zumret-arc list [--zr2] [--zr3] ARCHIVE\n"
    "       zumret-arc extract [--zr2] [--zr3] ARCHIVE [DIR]\n"
    "       zumret-arc pack [--zr2] [--zr3] [--store EXT,...] ARCHIVE DIR\n"
    "       zumret-arc --help\n"
    "\n"
    "  --zr2, --zr3   the archive starts with 1 (zr2), 2 (zr3) or 3 (both) extra bytes,\n"
    "                 as the game's zr2/zr3 commands expect\n"
    "\n"
    "list prints one line per entry, in table order, five columns separated by blanks:\n"
    "  KIND STORED DECODED OFFSET NAME\n"
    "  KIND     stored, spb or lzss\n"
    "  STORED   bytes the payload takes in the archive\n"
    "  DECODED  bytes of the file once extracted\n"
    "  OFFSET   position of the payload after the zr2/zr3 bytes (data start + entry offset)\n"
    "  NAME     the name as stored, in UTF-8, with \"\\\"; it may contain blanks and ends the line\n"
    "\n"
    "pack stores every file of DIR (the archive itself and .zumret.lock left out) so that the\n"
    "game can load it: BMP pictures compressed (SPB or LZSS, the smaller); JPEG, PNG and the\n"
    "other pictures of image plug-ins, SPB files, Ogg and MP3 stored as they are; any other\n"
    "file stored or LZSS-compressed, the smaller. --store adds extensions to store as they\n"
    "are (those of the game's image plug-ins). Names need a CP932 form, and no two may differ\n"
    "only in letter case.\n";

// Status 2 marks a wrong call, while the commands return 1 for work that failed, so a script can
// tell the two apart. Asking for help prints the same text on standard output with status 0.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The size comes from seeking to the end; tellg gives -1 when that fails. An empty file counts as
// read. After a short read `out` already has its full size, so callers must drop it when this
// returns false.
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

// Replaces what the file held. The flush belongs to the result: bytes still buffered would
// otherwise be written in the destructor, where an error goes unseen.
bool WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out && out.write(data.data(), static_cast<std::streamsize>(data.size())) && out.flush();
}

struct Table {
  ArchiveHeader header;
  std::vector<ArchiveTableEntry> entries;
};

// Reads and checks the table; false with a message on standard error. With
// `payloads`, an entry whose payload lies past the end fails too.
bool LoadTable(const std::string& path, const std::string& archive, uint32_t prefix, bool payloads, Table& t) {
  // An archive shorter than the prefix skips the read, because substr would throw; the empty table
  // still goes to CheckArchiveTable, whose answer alone decides. The reader gets a view that
  // starts after the prefix, the check gets the whole archive and the prefix as a number.
  if (archive.size() >= prefix)
    ReadArchiveTable(std::string_view(archive).substr(prefix), &t.header, [&](const ArchiveTableEntry& e) {
      t.entries.push_back(e);
      return true;
    });
  std::string problem;
  if (CheckArchiveTable(archive, prefix, t.header, t.entries, payloads, &problem)) return true;
  const char* hint = prefix == 0 ? "; a zr2 or zr3 archive needs --zr2 or --zr3"
                                 : "; is the --zr2/--zr3 option the one the archive was made with?";
  std::fprintf(stderr, "zumret-arc: %s: the table does not parse (%s)%s\n", path.c_str(), problem.c_str(), hint);
  return false;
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
  // Converted before it is split: the second byte of a CP932 character can be 0x5C, the code of
  // "\", and a search in the raw bytes would cut such a character in two.
  std::string utf8 = SjisToUtf8(sjis);
  std::string out;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find_first_of("\\/", start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    // One ".." refuses the whole name, while empty and "." parts just vanish: "\bg\.\a.bmp" gives
    // "bg/a.bmp", "bg\..\a.bmp" gives "". A name of nothing but separators and "." also ends as
    // "", and Extract skips it.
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
  Table t;
  // Unlike in Extract, a single payload past the end makes the whole listing fail.
  if (!LoadTable(path, archive, prefix, true, t)) return 1;
  // The printed offset leaves the prefix out: data start 100 and entry offset 20 print 120, yet
  // with --zr3 the payload begins at byte 122 of the file.
  for (const ArchiveTableEntry& e : t.entries)
    std::printf("%-7s %10u %10u %10u  %s\n", KindName(e.kind), e.storedSize, e.decodedSize,
                t.header.dataStart + e.offset, SjisToUtf8(e.name).c_str());
  return 0;
}

int Extract(const std::string& path, const std::string& dir, uint32_t prefix) {
  std::string archive;
  if (!ReadWhole(path, archive)) {
    std::fprintf(stderr, "zumret-arc: cannot read %s\n", path.c_str());
    return 1;
  }
  // A payload past the end is reported with its entry; the others still come out.
  Table t;
  if (!LoadTable(path, archive, prefix, false, t)) return 1;
  // A bad entry does not end the run: the status turns to 1 and stays there while the remaining
  // entries are still extracted.
  int status = 0;
  std::unordered_set<std::string> done;
  done.reserve(t.entries.size());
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
    // The name is recorded before unpacking, so when the first of two equal names is damaged, the
    // second is not written in its place.
    if (!done.insert(std::move(lowered)).second) continue;
    std::string bytes;
    if (!UnpackEntry(archive, prefix, t.header, e, bytes)) {
      std::fprintf(stderr, "zumret-arc: %s: damaged entry\n", name.c_str());
      status = 1;
      continue;
    }
    stdfs::path target = stdfs::path(dir) / name;
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed write just below.
    stdfs::create_directories(target.parent_path(), ec);
    if (!WriteWhole(target.string(), bytes)) {
      std::fprintf(stderr, "zumret-arc: cannot write %s\n", target.string().c_str());
      status = 1;
    }
  }
  return status;
}

// Prints up to 20 of `names` under `what`; true when there were any.
bool ReportNames(const char* what, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::fprintf(stderr, "zumret-arc: %zu file name(s) %s:\n", names.size(), what);
  for (size_t i = 0; i < names.size() && i < 20; ++i) std::fprintf(stderr, "  %s\n", names[i].c_str());
  if (names.size() > 20) std::fprintf(stderr, "  ...\n");
  return true;
}

// The archive is written last, after listing, name checks, reading and packing have succeeded, so
// an error in those steps leaves an earlier archive at `path` as it was. All file contents and the
// packed result are in memory together.
int Pack(const std::string& path, const std::string& dir, uint32_t prefix, const std::vector<std::string>& asIs) {
  std::error_code ec;
  if (!stdfs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zumret-arc: %s is no directory\n", dir.c_str());
    return 1;
  }
  // An earlier archive of the same name inside DIR is not packed into
  // itself, nor the lock file of a game that is running there.
  std::error_code selfError;
  // weakly_canonical also accepts a path that does not exist yet, as with a new archive. Both
  // sides of the comparison below take this form, so different spellings of one path still match.
  const stdfs::path self = stdfs::weakly_canonical(path, selfError);
  std::vector<std::string> rels;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::end(it); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (it->path().filename() == fs::kLockFileName) continue;
    std::error_code same;
    if (stdfs::weakly_canonical(it->path(), same) == self) continue;
    rels.push_back(stdfs::relative(it->path(), dir, ec).generic_string());
  }
  if (ec) {
    std::fprintf(stderr, "zumret-arc: cannot list %s\n", dir.c_str());
    return 1;
  }
  // Directory iteration has no fixed order; sorting hands the same folder to PackArchive in the
  // same order each time.
  std::sort(rels.begin(), rels.end());
  // Every name is checked before any file is read, and every problem told.
  std::vector<PackInput> files;
  std::vector<std::string> paths, unnamed;
  for (const std::string& rel : rels) {
    PackInput f;
    f.name = Utf8ToSjis(rel);
    // A name CP932 cannot write would come back as another ("?" for each
    // such character); a "\" on disk would become a folder in the archive.
    if (SjisToUtf8(f.name) != rel || rel.find('\\') != std::string::npos) {
      unnamed.push_back(rel);
      continue;
    }
    // Done after the round-trip check, which needs the "/". Replacing single bytes cannot hit half
    // a character: second bytes in CP932 start at 0x40, and "/" is 0x2F.
    std::replace(f.name.begin(), f.name.end(), '/', '\\');
    files.push_back(std::move(f));
    // Both lists grow together, so paths[i] is the disk name of files[i]; the reading loop relies
    // on it.
    paths.push_back(rel);
  }
  // The result is kept instead of returned at once, so that name clashes are told in the same run.
  bool refused = ReportNames("have no CP932 form (or hold a \"\\\"); rename them", unnamed);
  std::string clashes;
  if (ArchiveNameClashes(files, &clashes)) {
    std::fprintf(stderr, "zumret-arc: %s\n", clashes.c_str());
    refused = true;
  }
  if (refused) return 1;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!ReadWhole((stdfs::path(dir) / paths[i]).string(), files[i].data)) {
      std::fprintf(stderr, "zumret-arc: cannot read %s\n", paths[i].c_str());
      return 1;
    }
  }
  std::string archive, error;
  if (!PackArchive(files, prefix, archive, &error, asIs)) {
    std::fprintf(stderr, "zumret-arc: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWhole(path, archive)) {
    std::fprintf(stderr, "zumret-arc: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

// "png,.TGA" -> {"png", "tga"}.
bool AddExtensions(const std::string& list, std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string ext = list.substr(start, end - start);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // An empty item refuses the whole list: for "png," the loop runs once more with start equal to
    // the size and finds nothing. main then prints the usage.
    if (ext.empty()) return false;
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    out.push_back(Utf8ToSjis(ext));
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  uint32_t prefix = 0;
  std::vector<std::string> asIs;
  // Options stand between the command and the archive; the first argument without "--" ends them.
  // The prefix is built from bits, so both options give 1 | 2 = 3 and repeating one changes
  // nothing.
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--zr2") prefix |= 1;
    else if (args[0] == "--zr3") prefix |= 2;
    else if (args[0] == "--store" && command == "pack" && args.size() > 1 && AddExtensions(args[1], asIs))
      args.erase(args.begin());
    else if (args[0] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else return Usage();
    args.erase(args.begin());
  }
  if (command == "list" && args.size() == 1) return List(args[0], prefix);
  if (command == "extract" && (args.size() == 1 || args.size() == 2))
    return Extract(args[0], args.size() == 2 ? args[1] : ".", prefix);
  if (command == "pack" && args.size() == 2) return Pack(args[0], args[1], prefix, asIs);
  return Usage();
}
