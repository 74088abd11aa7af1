// Writing archives for the tool, and unpacking one entry into file bytes.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "archive/archive.h"
#include "platform/bmp.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

// The most significant byte goes first, so 0x00000106 is written as 00 00 01 06; each cast keeps
// just the low eight bits.
void PutBe32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// An SPB payload for a BMP file, only when decoding it and writing the BMP
// back gives exactly the file's bytes (so extraction restores the file).
bool SpbForBmp(const std::string& file, std::string& payload) {
  FrameBuffer fb;
  if (!DecodeBmp24(reinterpret_cast<const uint8_t*>(file.data()), file.size(), fb)) return false;
  // A picture outside these bounds is not offered as SPB, and PackArchive then keeps the LZSS
  // payload it already has.
  if (fb.width <= 0 || fb.height <= 0 || fb.width > kMaxSpbSide || fb.height > kMaxSpbSide) return false;
  // UnpackEntry rebuilds the file with the same EncodeBmp24, so a BMP with, say, extra trailing
  // bytes must fail here or extraction would lose them. The test also has to come before the
  // pixels are moved out of fb.
  if (EncodeBmp24(fb) != file) return false;
  SpbImage img;
  img.width = fb.width;
  img.height = fb.height;
  img.pixels = std::move(fb.pixels);
  payload = SpbEncode(img);
  return true;
}

// Works byte by byte, so a double-byte character whose second byte is in A-Z changes too; the
// result is used for comparing extensions and never stored.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// A name as the tool's messages show it.
std::string Shown(const std::string& sjis) { return "\"" + SjisToUtf8(sjis) + "\""; }

}  // namespace

// Returns true when there are clashes, which callers treat as failure. Each normalised name maps
// to the index of the first file that had it: if three files share one key, the second and the
// third are each reported against the first, giving two clashes.
bool ArchiveNameClashes(const std::vector<PackInput>& files, std::string* error) {
  std::unordered_map<std::string, size_t> first;
  first.reserve(files.size());
  std::string list;
  size_t clashes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string key;
    NormaliseArchiveName(files[i].name, key);
    // On a duplicate key emplace leaves the old value in place, so it->second still names the
    // first file.
    auto [it, fresh] = first.emplace(std::move(key), i);
    if (fresh) continue;
    // The count rises for every clash while the list stops at 20, so the message can give the true
    // total.
    if (++clashes <= 20) list += "\n  " + Shown(files[it->second].name) + " and " + Shown(files[i].name);
  }
  if (!clashes) return false;
  if (error) {
    *error = std::to_string(clashes) + " name(s) the engine cannot tell from another (it lowers A-Z, also as the second byte of a double-byte character):" + list;
    if (clashes > 20) *error += "\n  ...";
  }
  return true;
}

// Entries must be lower case, as they are compared with lowered extensions, and the null pointer
// ends the loop in PackRuleFor. Four-letter entries such as "jpeg" can match only through the text
// after the dot.
const char* const kAsIsExtensions[] = {
    "jpg", "jpeg", "jpe", "png", "gif", "tga", "tif", "tiff", "webp", "ico", "pcx", "spb", "ogg", "mp3", nullptr,
};

// Entries of asIs are compared as given, so they need to be lower case and without a dot.
PackRule PackRuleFor(std::string_view name, const std::vector<std::string>& asIs) {
  // The loader picks its decoder by the last three characters ...
  const std::string ext3 = LowerAscii(name.size() >= 3 ? name.substr(name.size() - 3) : name);
  // Decided before the lists are consulted, so "bmp" in asIs has no effect. A name ending in
  // "xbmp" lands here too, since only three characters count.
  if (ext3 == "bmp") return PackRule::kCompressed;
  // ... and the plug-ins by the extension; either may name a raw reader.
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : LowerAscii(name.substr(dot + 1));
  auto listed = [&](const std::string& x) {
    // A name without a dot, or ending in one, has an empty extension; it must not match an empty
    // string in asIs.
    if (x.empty()) return false;
    for (const char* const* p = kAsIsExtensions; *p; ++p)
      if (x == *p) return true;
    return std::find(asIs.begin(), asIs.end(), x) != asIs.end();
  };
  if (listed(ext) || listed(ext3)) return PackRule::kAsIs;
  return PackRule::kSmallest;
}

// The table and the data grow separately because the data start is known only once the table is
// complete. The archive argument is not touched until every check has passed, so a failure leaves
// its old contents.
bool PackArchive(const std::vector<PackInput>& files, uint32_t prefixLength, std::string& archive,
                 std::string* error, const std::vector<std::string>& asIs) {
  // The file count is stored in two bytes.
  if (files.size() > 65535) {
    if (error) *error = "more than 65535 files";
    return false;
  }
  for (const PackInput& f : files) {
    // The table ends each name with a zero byte, so a zero inside a name would make a reader take
    // the bytes after it for the entry's fields.
    if (f.name.empty() || f.name.size() > kMaxArchiveName || f.name.find('\0') != std::string::npos) {
      if (error) *error = "name longer than 255 bytes or empty: " + Shown(f.name);
      return false;
    }
  }
  if (ArchiveNameClashes(files, error)) return false;
  std::string table, data;
  for (const PackInput& f : files) {
    const PackRule rule = PackRuleFor(f.name, asIs);
    // The encoder counts positions in 31 bits: larger files stay stored,
    // which a BMP may not.
    const bool compressible = f.data.size() < (size_t{1} << 30);
    if (rule == PackRule::kCompressed && !compressible) {
      if (error) *error = "BMP too large to compress (1 GiB or more): " + Shown(f.name);
      return false;
    }
    uint8_t kind = kStored;
    std::string best;
    // Points at the winning bytes, either the input or best; best is declared outside the branches
    // so that the pointer stays valid until the append.
    const std::string* payload = &f.data;
    if (rule != PackRule::kAsIs && compressible) {
      std::string lzss = LzssEncode(f.data);
      // A BMP takes the LZSS form even when it is larger than the file; other files need a strict
      // gain, so 100 bytes that pack to 100 stay stored.
      if (rule == PackRule::kCompressed || lzss.size() < payload->size()) {
        kind = kLzss;
        best = std::move(lzss);
        payload = &best;
      }
    }
    std::string spb;
    // By now payload is the LZSS form, so SPB has to beat that and not the original file.
    if (rule == PackRule::kCompressed && SpbForBmp(f.data, spb) && spb.size() < payload->size()) {
      kind = kSpbImage;
      best = std::move(spb);
      payload = &best;
    }
    // Checked before the casts below, which would silently cut sizes and offsets to 32 bits.
    if (data.size() + payload->size() > 0xFFFFFFFFull || f.data.size() > 0xFFFFFFFFull) {
      if (error) *error = "archive larger than 4 GiB";
      return false;
    }
    table.append(f.name);
    table.push_back('\0');
    // After the name and its zero come the kind byte and three 32-bit fields, so "a.bmp" takes 5 +
    // 1 + 1 + 12 = 19 bytes.
    table.push_back(static_cast<char>(kind));
    // The offset counts from the start of the data area and must be taken before this payload is
    // appended.
    PutBe32(table, static_cast<uint32_t>(data.size()));
    PutBe32(table, static_cast<uint32_t>(payload->size()));
    // For SPB entries too: the size of the file that extraction restores.
    uint32_t decoded = static_cast<uint32_t>(f.data.size());
    PutBe32(table, decoded);
    data.append(*payload);
  }
  // The 6 is the two-byte count plus this four-byte field. The prefix is left out, and UnpackEntry
  // adds it back.
  const uint64_t dataStart = 6 + table.size();
  if (dataStart + data.size() + prefixLength > 0xFFFFFFFFull) {
    if (error) *error = "archive larger than 4 GiB";
    return false;
  }
  archive.assign(prefixLength, '\0');
  archive.push_back(static_cast<char>(files.size() >> 8));
  archive.push_back(static_cast<char>(files.size()));
  PutBe32(archive, static_cast<uint32_t>(dataStart));
  archive.append(table);
  archive.append(data);
  return true;
}

bool UnpackEntry(std::string_view archive, uint32_t prefixLength, const ArchiveHeader& header,
                 const ArchiveTableEntry& entry, std::string& out) {
  // The sum of data start and offset is cut to 32 bits, then the prefix is added in 64 bits, where
  // it cannot wrap.
  uint64_t pos = uint64_t{prefixLength} + uint32_t(header.dataStart + entry.offset);
  // Testing pos first keeps the subtraction from going below zero. With 100 bytes and pos 90, an
  // entry of 11 stored bytes is refused.
  if (pos > archive.size() || archive.size() - pos < entry.storedSize) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(archive.data()) + pos;
  switch (entry.kind) {
    case kStored:
      out.assign(reinterpret_cast<const char*>(p), entry.storedSize);
      return true;
    case kLzss: {
      LzssRing ring;
      // The decoded size is read from the table, so it is capped by what the stored bytes could
      // yield; a damaged field cannot force a huge allocation.
      uint64_t cap = std::min<uint64_t>(entry.decodedSize, LzssMaxOutput(entry.storedSize));
      // The decoder is told cap, not the buffer's full length; the slack lies beyond that limit
      // and is trimmed by the second resize.
      out.resize(static_cast<size_t>(cap) + kLzssSlack);
      size_t n = LzssDecode(ring, p, entry.storedSize, reinterpret_cast<uint8_t*>(out.data()),
                            static_cast<size_t>(cap));
      out.resize(n);
      return true;
    }
    case kSpbImage: {
      SpbImage img;
      if (!SpbDecode(p, entry.storedSize, img)) return false;
      FrameBuffer fb;
      fb.width = img.width;
      fb.height = img.height;
      // The rows keep the layout of the SPB image, so its stride must go along with the pixels.
      fb.stride = img.Stride();
      fb.pixels = std::move(img.pixels);
      out = EncodeBmp24(fb);
      return !out.empty();
    }
    default:
      return false;
  }
}

}  // namespace zumret
