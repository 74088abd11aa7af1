// The ZRA table, LZSS and SPB: readers of outside bytes, and the encoders the
// archive tool uses.
#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "platform/text/sjis.h"

namespace zumret {

// ---------------------------------------------------------------------------
// Names and the table

bool NormaliseArchiveName(std::string_view name, std::string& out) {
  if (name.size() > kMaxArchiveName) return false;
  out.assign(name);
  for (char& c : out) {
    if (c == '/') c = '\\';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return true;
}

int ArchiveBucket(std::string_view lowered) {
  int32_t sum = 0;
  for (size_t i = 0; i < lowered.size(); ++i)
    sum += static_cast<int32_t>(i) * static_cast<int32_t>(static_cast<int8_t>(lowered[i]));
  int r = sum % kArchiveBuckets;
  return r < 0 ? r + kArchiveBuckets : r;
}

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool ReadArchiveTable(const ArchiveByteSource& read, ArchiveHeader* header,
                      const std::function<bool(const ArchiveTableEntry&)>& entry) {
  uint8_t head[6];
  if (!read(head, sizeof head)) return false;
  ArchiveHeader h;
  h.count = static_cast<uint16_t>((head[0] << 8) | head[1]);
  h.dataStart = Be32(head + 2);
  if (header) *header = h;
  ArchiveTableEntry rec;
  for (uint32_t i = 0; i < h.count; ++i) {
    rec.name.clear();
    for (;;) {
      char c;
      if (!read(&c, 1)) return false;
      if (c == '\0') break;
      // Longer names are outside the format: the table is treated as damaged.
      if (rec.name.size() == kMaxArchiveName) return false;
      rec.name.push_back(c);
    }
    uint8_t fields[13];
    if (!read(fields, sizeof fields)) return false;
    rec.kind = fields[0];
    rec.offset = Be32(fields + 1);
    rec.storedSize = Be32(fields + 5);
    rec.decodedSize = Be32(fields + 9);
    if (!entry(rec)) return true;
  }
  return true;
}

bool ReadArchiveTable(std::string_view bytes, ArchiveHeader* header,
                      const std::function<bool(const ArchiveTableEntry&)>& entry) {
  size_t pos = 0;
  return ReadArchiveTable(
      [&](void* buffer, size_t n) {
        if (bytes.size() - pos < n) return false;
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return true;
      },
      header, entry);
}

namespace {

// Non-empty CP932 text: no control bytes, every lead byte followed by a
// trail byte, no byte that CP932 leaves unused.
bool PlausibleName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
    if (IsSjisLead(c)) {
      if (i + 1 == name.size() || !IsSjisTrail(static_cast<unsigned char>(name[i + 1]))) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

bool CheckArchiveTable(std::string_view archive, uint32_t prefixLength, const ArchiveHeader& header,
                       const std::vector<ArchiveTableEntry>& entries, bool payloads, std::string* problem) {
  auto fail = [&](std::string why) {
    if (problem) *problem = std::move(why);
    return false;
  };
  if (archive.size() < prefixLength) return fail("the file is shorter than its prefix");
  const uint64_t size = archive.size() - prefixLength;  // counted from the header
  if (size < 6) return fail("the file is too short for a header");
  if (entries.size() != header.count)
    return fail("the table is cut short after " + std::to_string(entries.size()) + " of " + std::to_string(header.count) +
                " entries");
  uint64_t tableEnd = 6;
  for (const ArchiveTableEntry& e : entries) tableEnd += e.name.size() + 1 + 13;
  if (header.dataStart < tableEnd || header.dataStart > size)
    return fail("the data area starts at " + std::to_string(header.dataStart) + ", outside " +
                std::to_string(tableEnd) + ".." + std::to_string(size));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveTableEntry& e = entries[i];
    const std::string which = "entry " + std::to_string(i + 1);
    if (!PlausibleName(e.name)) return fail(which + " has no usable name");
    if (e.kind > kLzss) return fail(which + " has the unknown kind " + std::to_string(e.kind));
    if (payloads && uint64_t{header.dataStart} + e.offset + e.storedSize > size)
      return fail(which + " lies past the end of the file");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Bit reading, most significant bit first. `bits` holds `count` valid bits at
// its top; the bits below them are zero or already the following input bits,
// which the next refill ORs in again unchanged.

namespace {

struct BitReader {
  const uint8_t* in;
  size_t size;
  size_t pos = 0;
  uint64_t bits = 0;
  int count = 0;

  BitReader(const uint8_t* data, size_t n) : in(data), size(n) {}

  void Refill() {
    if (size - pos >= 8) {
      uint64_t v;
      std::memcpy(&v, in + pos, 8);
      v = __builtin_bswap64(v);
      bits |= v >> count;
      int whole = (63 - count) >> 3;
      pos += static_cast<size_t>(whole);
      count += whole * 8;
    } else {
      while (count <= 56 && pos < size) {
        bits |= uint64_t{in[pos++]} << (56 - count);
        count += 8;
      }
    }
  }
  // Whether n (<= 56) bits are available.
  bool Have(int n) {
    if (count < n) Refill();
    return count >= n;
  }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits >> (64 - n)); }
  void Skip(int n) {
    bits <<= n;
    count -= n;
  }
  uint32_t Take(int n) {
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
};

struct BitWriter {
  std::string out;
  uint64_t acc = 0;
  int count = 0;

  // n <= 24 bits, the low n of value.
  void Put(uint32_t value, int n) {
    acc = (acc << n) | (value & ((1u << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(acc >> count));
    }
    acc &= (uint64_t{1} << count) - 1;
  }
  std::string Finish() {
    if (count) out.push_back(static_cast<char>(acc << (8 - count)));
    acc = 0;
    count = 0;
    return std::move(out);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// LZSS

// A copy takes 13 bits (flag, position, count) and yields at most 17 bytes,
// a literal 9 bits for 1 byte: the most is all copies, and one literal when
// 9 or more bits are left over.
uint64_t LzssMaxOutput(uint64_t inSize) {
  const uint64_t bits = inSize * 8, copies = bits / 13;
  return copies * 17 + (bits - copies * 13 >= 9 ? 1 : 0);
}

size_t LzssDecode(LzssRing& ring, const uint8_t* in, size_t inSize, uint8_t* out, size_t cap) {
  std::memset(ring.bytes.data(), ' ', kLzssFirstWrite);
  const uint8_t startPos = kLzssFirstWrite;
  uint8_t w = startPos;
  BitReader br(in, inSize);
  size_t n = 0;

  // Until 256 bytes are out, copies read the ring itself.
  while (n < kLzssRingSize && n < cap) {
    if (!br.Have(9)) break;
    if (br.Peek(1)) {
      uint8_t b = static_cast<uint8_t>(br.Take(9));
      out[n++] = b;
      ring.bytes[w++] = b;
      continue;
    }
    if (!br.Have(13)) break;
    uint32_t code = br.Take(13);
    uint8_t p = static_cast<uint8_t>(code >> 4);
    size_t len = (code & 15) + 2;
    for (size_t j = 0; j < len && n < cap; ++j) {
      uint8_t b = ring.bytes[static_cast<uint8_t>(p + j)];
      out[n++] = b;
      ring.bytes[w++] = b;
    }
  }
  if (n < kLzssRingSize) {
    ring.writePos = w;
    return n;
  }

  // From here the ring is the last 256 bytes of output: ring position p is
  // the byte d = (w - p - 1) % 256 + 1 back, counted from the write position.
  for (;;) {
    if (!br.Have(13)) {
      // Fewer than 13 bits: at most one literal can be left.
      if (br.count < 9 || br.Peek(1) == 0 || n >= cap) break;
      out[n++] = static_cast<uint8_t>(br.Take(9));
      continue;
    }
    if (br.Peek(1)) {
      if (n >= cap) break;
      out[n++] = static_cast<uint8_t>(br.Take(9));
      continue;
    }
    uint32_t code = br.Take(13);
    size_t len = (code & 15) + 2;
    uint8_t wNow = static_cast<uint8_t>(startPos + n);
    size_t d = static_cast<uint8_t>(wNow - (code >> 4) - 1) + size_t{1};
    uint8_t* dst = out + n;
    const uint8_t* src = dst - d;
    if (n + 24 <= cap + kLzssSlack && n + len <= cap) {
      if (d >= 8) {
        // Eight at a time: each source word was complete before it is read;
        // the bytes written past len are overwritten later or lie in the slack.
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        if (len > 16) std::memcpy(dst + 16, src + 16, 8);
      } else if (d == 1) {
        std::memset(dst, *src, len);
      } else {
        for (size_t j = 0; j < len; ++j) dst[j] = src[j];
      }
      n += len;
    } else {
      for (size_t j = 0; j < len && n < cap; ++j, ++n) out[n] = out[n - d];
      if (n >= cap) break;
    }
  }
  // Leave the ring as the byte-wise decoder would.
  w = static_cast<uint8_t>(startPos + n);
  for (size_t k = n - kLzssRingSize; k < n; ++k) ring.bytes[static_cast<uint8_t>(startPos + k)] = out[k];
  ring.writePos = w;
  return n;
}

std::string LzssEncode(std::string_view data) {
  // The history: 256 bytes standing for the ring in write order (the first
  // 17 are ring positions 239-255, unknown to us, never referred to; the
  // rest are the initial spaces), then the data.
  constexpr size_t kPre = kLzssRingSize;
  constexpr size_t kUnknown = kLzssRingSize - kLzssFirstWrite;
  constexpr size_t kMaxLen = 17;
  std::string hist(kPre, ' ');
  hist.append(data);
  const uint8_t* h = reinterpret_cast<const uint8_t*>(hist.data());
  const size_t end = hist.size();

  // Chains of earlier positions with the same two bytes. A chain is never
  // followed more than 256 back, so the links live in a ring of 1024.
  constexpr size_t kLinkMask = 1023;
  std::vector<int32_t> head(65536, -1), prev(kLinkMask + 1, -1);
  auto key = [&](size_t i) { return (size_t{h[i]} << 8) | h[i + 1]; };
  auto insert = [&](size_t i) {
    if (i + 1 >= end) return;
    size_t k = key(i);
    prev[i & kLinkMask] = head[k];
    head[k] = static_cast<int32_t>(i);
  };
  for (size_t i = kUnknown; i < kPre; ++i) insert(i);

  BitWriter bw;
  bw.out.reserve(data.size() / 2 + 16);
  size_t i = kPre;
  while (i < end) {
    size_t bestLen = 1, bestDist = 0;
    if (i + 1 < end) {
      size_t maxLen = std::min(kMaxLen, end - i);
      for (int32_t c = head[key(i)]; c >= 0; c = prev[static_cast<size_t>(c) & kLinkMask]) {
        size_t dist = i - static_cast<size_t>(c);
        if (dist > kLzssRingSize) break;
        if (static_cast<size_t>(c) < kUnknown) break;
        size_t len = 0;
        while (len < maxLen && h[c + len] == h[i + len]) ++len;
        // Ties go to the farther source: the decoder copies eight bytes at a
        // time, and a source far behind was stored long before it is read.
        if (len >= bestLen && len >= 2) {
          bestLen = len;
          bestDist = dist;
          if (len == maxLen && dist >= 128) break;
        }
      }
    }
    if (bestDist == 0) {
      bw.Put(0x100u | h[i], 9);
      insert(i);
      ++i;
      continue;
    }
    // The ring position of the source, seen from the write position.
    uint32_t wNow = static_cast<uint32_t>((kLzssFirstWrite + (i - kPre)) & 255);
    uint32_t p = static_cast<uint32_t>((wNow - bestDist) & 255);
    bw.Put((p << 4) | static_cast<uint32_t>(bestLen - 2), 13);
    for (size_t k = 0; k < bestLen; ++k) insert(i + k);
    i += bestLen;
  }
  return bw.Finish();
}

// ---------------------------------------------------------------------------
// SPB

bool SpbDecode(const uint8_t* in, size_t inSize, SpbImage& out) {
  BitReader br(in, inSize);
  if (!br.Have(32)) return false;
  int32_t width = static_cast<int32_t>(br.Take(16));
  int32_t height = static_cast<int32_t>(br.Take(16));
  if (width <= 0 || height <= 0 || width > kMaxSpbSide || height > kMaxSpbSide) return false;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t groups = (pixels - 1 + 3) / 4;
  // Each plane takes at least 8 bits and 3 per group: refuse pictures that
  // the data cannot hold before allocating them.
  if (uint64_t(inSize) * 8 < 32 + 3 * (8 + groups * 3)) return false;

  std::vector<uint8_t> plane(pixels);
  SpbImage img;
  img.width = width;
  img.height = height;
  img.pixels.assign(size_t(img.Stride()) * size_t(height), 0);
  for (int c = 0; c < 3; ++c) {
    if (!br.Have(8)) return false;
    uint8_t v = static_cast<uint8_t>(br.Take(8));
    plane[0] = v;
    uint64_t k = 1;
    for (uint64_t g = 0; g < groups; ++g) {
      if (!br.Have(3)) return false;
      uint32_t code = br.Peek(3);
      int w;
      if (code == 0) {
        w = 0;
        br.Skip(3);
      } else if (code == 7) {
        if (!br.Have(4)) return false;
        w = static_cast<int>(br.Take(4) & 1) + 1;
      } else {
        w = static_cast<int>(code) + 2;
        br.Skip(3);
      }
      if (w == 0) {
        for (int j = 0; j < 4 && k < pixels; ++j) plane[k++] = v;
        continue;
      }
      if (!br.Have(4 * w)) return false;
      for (int j = 0; j < 4; ++j) {
        uint32_t m = br.Take(w);
        if (w == 8) v = static_cast<uint8_t>(m);
        else if (m & 1) v = static_cast<uint8_t>(v + (m + 1) / 2);
        else v = static_cast<uint8_t>(v - m / 2);
        // The rest of the last group is read but not stored.
        if (k < pixels) plane[k++] = v;
      }
    }
    // Serpentine order back to rows: even rows left to right, odd rows back.
    const uint8_t* src = plane.data();
    for (int32_t y = 0; y < height; ++y, src += width) {
      uint8_t* row = img.pixels.data() + size_t(img.Stride()) * size_t(height - 1 - y) + c;
      if (y % 2 == 0) {
        for (int32_t x = 0; x < width; ++x) row[size_t(x) * 3] = src[x];
      } else {
        for (int32_t x = 0; x < width; ++x) row[size_t(width - 1 - x) * 3] = src[x];
      }
    }
  }
  out = std::move(img);
  return true;
}

std::string SpbEncode(const SpbImage& image) {
  BitWriter bw;
  const int32_t width = image.width, height = image.height;
  bw.Put(static_cast<uint32_t>(width), 16);
  bw.Put(static_cast<uint32_t>(height), 16);
  const size_t pixels = size_t(width) * size_t(height);
  std::vector<uint8_t> plane(pixels);
  for (int c = 0; c < 3; ++c) {
    uint8_t* dst = plane.data();
    for (int32_t y = 0; y < height; ++y, dst += width) {
      const uint8_t* row = image.pixels.data() + size_t(image.Stride()) * size_t(height - 1 - y) + c;
      for (int32_t x = 0; x < width; ++x) dst[x] = row[size_t(y % 2 == 0 ? x : width - 1 - x) * 3];
    }
    uint8_t v = plane[0];
    bw.Put(v, 8);
    for (size_t k = 1; k < pixels; k += 4) {
      // The widest difference of the group decides its width; 8 is raw.
      uint32_t m[4] = {0, 0, 0, 0};
      uint8_t raw[4] = {v, v, v, v};
      uint32_t most = 0;
      uint8_t cur = v;
      for (size_t j = 0; j < 4; ++j) {
        uint8_t next = k + j < pixels ? plane[k + j] : cur;
        int d = static_cast<int8_t>(static_cast<uint8_t>(next - cur));
        m[j] = d > 0 ? uint32_t(2 * d - 1) : uint32_t(-2 * d);
        raw[j] = next;
        most = std::max(most, m[j]);
        cur = next;
      }
      int w = 0;
      while (w < 8 && (most >> w) != 0) ++w;
      if (w == 0) bw.Put(0, 3);
      else if (w <= 2) bw.Put(0xE | uint32_t(w - 1), 4);
      else bw.Put(uint32_t(w - 2), 3);
      if (w > 0)
        for (int j = 0; j < 4; ++j) bw.Put(w == 8 ? raw[j] : m[j], w);
      v = cur;
    }
  }
  return bw.Finish();
}

}  // namespace zumret
