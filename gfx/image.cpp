#include "gfx/image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "archive/archive.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/bmp.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/png.h"
#include "platform/fs/fs.h"
#include "state/logs.h"

namespace zumret {

namespace {

constexpr const char* kTitleError = "エラー";
constexpr const char* kTitleLoad = "ロードエラー";
constexpr int32_t kMaxNumber = 99999999;  // longer digit runs saturate here

[[noreturn]] void TagError(EngineState& e) { ErrorReport(e, "タグエラー", "タグの指定がおかしいです。"); }

// An image specification string as a byte cursor; a NUL byte or the end reads as 0.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  unsigned char Peek() const { return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0; }
  bool AtEnd() const { return Peek() == 0; }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') ++pos;
  }
  std::string_view Rest() const { return pos < text.size() ? text.substr(pos) : std::string_view{}; }
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Blanks, an optional minus and decimal digits; no digits reads as 0.
int32_t ReadNum(Cursor& c) {
  c.SkipBlanks();
  bool negative = false;
  if (c.Peek() == '-') {
    negative = true;
    ++c.pos;
  }
  int64_t v = 0;
  while (IsDigit(c.Peek())) {
    v = std::min<int64_t>(v * 10 + (c.Peek() - '0'), kMaxNumber);
    ++c.pos;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

void ExpectComma(EngineState& e, Cursor& c) {
  c.SkipBlanks();
  if (c.Peek() != ',') TagError(e);
  ++c.pos;
}

int HexValue(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Six hexadecimal digits at the cursor (just after '#') as 0xRRGGBB, with the
// colour reader's error for anything else.
uint32_t ReadHexColour(EngineState& e, Cursor& c) {
  uint32_t v = 0;
  for (int i = 0; i < 6; ++i) {
    const int d = HexValue(c.Peek());
    if (d < 0)
      ErrorReport(e, "構文エラー",
                  "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。");
    v = v << 4 | static_cast<uint32_t>(d);
    ++c.pos;
  }
  return v;
}

void ParseFilters(EngineState& e, Cursor& c, ImageSpec& out) {
  ++c.pos;  // '<'
  for (;;) {
    while (c.Peek() == ' ' || c.Peek() == '\t' || c.Peek() == ',') ++c.pos;
    const unsigned char ch = c.Peek();
    if (ch == '>') {
      ++c.pos;
      return;
    }
    if (ch == 'B' || ch == 'b') {
      ++c.pos;
      out.hasBrightness = true;
      out.brightness = ReadNum(c);
    } else if (ch == 'R' || ch == 'r') {
      ++c.pos;
      if (c.Peek() != 'g' && c.Peek() != 'G') TagError(e);
      ++c.pos;
      if (c.Peek() != 'b' && c.Peek() != 'B') TagError(e);
      ++c.pos;
      out.hasMultiply = true;
      out.mulRed = ReadNum(c);
      ExpectComma(e, c);
      out.mulGreen = ReadNum(c);
      ExpectComma(e, c);
      out.mulBlue = ReadNum(c);
    } else {
      TagError(e);  // also the end of the text before '>'
    }
  }
}

// "/" cells "," (ms | "<" t1 … tn ">") "," kind; the cursor is on the '/'.
void ParseCells(EngineState& e, Cursor& c, ImageSpec& out) {
  ++c.pos;
  int32_t cells = ReadNum(c);
  if (cells > kMaxCells) TagError(e);
  cells = std::max(cells, 1);  // no cell count leaves one cell rather than dividing by zero
  ExpectComma(e, c);
  out.cellCount = cells;
  out.cellTimes.clear();
  c.SkipBlanks();
  if (c.Peek() == '<') {
    ++c.pos;
    for (;;) {
      const unsigned char ch = c.Peek();
      if (ch == 0) TagError(e);
      if (ch == '>') {
        ++c.pos;
        break;
      }
      if (IsDigit(ch)) {
        const int32_t t = ReadNum(c);
        if (static_cast<int32_t>(out.cellTimes.size()) < cells) out.cellTimes.push_back(t);
      } else {
        ++c.pos;  // any other byte separates the times
      }
    }
    out.cellTimes.resize(static_cast<size_t>(cells), 0);
    out.cellTime = -1;
  } else {
    out.cellTime = ReadNum(c);
  }
  ExpectComma(e, c);
  out.animationKind = ReadNum(c);
  if (out.animationKind == 3) {
    out.cellTime = kCellTimeNever;
    out.cellTimes.clear();
  }
}

// ":s" [ "/" W "," H "," S ["," T] ";" ] colours text; the cursor is behind 's'.
void ParseTextImage(EngineState& e, Cursor& c, ImageSpec& out) {
  TextImageSpec& t = out.textImage;
  if (c.Peek() == '/') {
    ++c.pos;
    t.hasSize = true;
    t.fontWidth = ReadNum(c);
    ExpectComma(e, c);
    t.fontHeight = ReadNum(c);
    ExpectComma(e, c);
    t.spacing = ReadNum(c);
    c.SkipBlanks();
    if (c.Peek() == ',') {
      ++c.pos;
      t.hasType = true;
      t.type = ReadNum(c);
      c.SkipBlanks();
    }
    if (c.Peek() != ';') TagError(e);
    ++c.pos;
  }
  while (c.Peek() == '#' && static_cast<int>(t.colours.size()) < kMaxTextImageColours) {
    ++c.pos;
    t.colours.push_back(ReadHexColour(e, c));
  }
  if (t.colours.empty()) ErrorReport(e, kTitleError, "画像タグ:sの次は色指定#rrggbbです。");
  if (c.Peek() == '$' && c.pos + 1 < c.text.size() && IsDigit(static_cast<unsigned char>(c.text[c.pos + 1]))) {
    ++c.pos;
    const int32_t n = ReadNum(c);
    t.text = n >= 0 && n < kVarCount ? e.vars.str[n] : std::string();
  } else {
    t.text = std::string(c.Rest());
  }
}

void ParseTag(EngineState& e, Cursor& c, ImageSpec& out) {
  ++c.pos;  // ':'
  out.hasTag = true;
  c.SkipBlanks();
  switch (c.Peek()) {
    case 'a': out.mode = kAlpha; ++c.pos; break;
    case 'c': out.mode = kCopy; ++c.pos; break;
    case 'l': out.mode = kLeftUp; ++c.pos; break;
    case 'r': out.mode = kRightUp; ++c.pos; break;
    case '#': {
      ++c.pos;
      const uint32_t rgb = ReadHexColour(e, c);
      out.mode = kColorKey;
      out.keyRed = static_cast<int32_t>(rgb >> 16 & 0xFF);
      out.keyGreen = static_cast<int32_t>(rgb >> 8 & 0xFF);
      out.keyBlue = static_cast<int32_t>(rgb & 0xFF);
      break;
    }
    case '!':
      ++c.pos;
      out.mode = kColorKey;
      out.keyIndex = ReadNum(c);
      break;
    case 'm':
      ++c.pos;
      out.mode = kCopy;
      out.hasMask = true;
      while (!c.AtEnd() && c.Peek() != '/' && c.Peek() != ';')
        out.maskName.push_back(static_cast<char>(c.text[c.pos++]));
      break;
    case 's':
      ++c.pos;
      out.isText = true;
      ParseTextImage(e, c, out);
      return;
    default:
      break;  // an unknown letter keeps the default mode
  }
  for (;;) {
    const unsigned char ch = c.Peek();
    if (ch == 0) TagError(e);  // the tag never reached its ';'
    if (ch == ';') {
      ++c.pos;
      return;
    }
    if (ch == '/') {
      ParseCells(e, c, out);
      continue;
    }
    ++c.pos;
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

// The text after the last '.', lower-cased; empty without a dot.
std::string Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

bool ReadUtf8File(const std::string& path, std::string& out) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > fs::kMaxReadSize) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  in.read(out.data(), size);
  if (in.gcount() != size) {
    out.clear();
    return false;
  }
  return true;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// kFailed: a quiet load held an error back; the surface is emptied.
enum class Outcome { kContinue, kStop, kFailed };

// Every error of a load goes through here: reported (which ends the game),
// or held back while a quiet load runs.
Outcome Fail(EngineState& e, const char* title, const std::string& message) {
  if (e.images.quietLoad) return Outcome::kFailed;
  ErrorReport(e, title, message);
}

// ---- the size a header declares, read before anything is decoded ----

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// The info header's width and height (a negative height is a top-down
// picture), where the BMP reader takes them: no signature is asked for.
bool BmpDeclares(const uint8_t* p, size_t n, int64_t& w, int64_t& h) {
  if (n < 26) return false;
  w = static_cast<int32_t>(Le32(p + 18));
  const int64_t height = static_cast<int32_t>(Le32(p + 22));
  h = height < 0 ? -height : height;
  return true;
}

bool PngDeclares(const uint8_t* p, size_t n, int64_t& w, int64_t& h) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 24 || std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  w = Be32(p + 16);
  h = Be32(p + 20);
  return true;
}

// The first frame header (SOF0 … SOF15) among the segments before the scan.
bool JpegDeclares(const uint8_t* p, size_t n, int64_t& w, int64_t& h) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 2 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t m = p[i + 1];
    if (m == 0xFF) {  // a fill byte before the marker
      ++i;
      continue;
    }
    i += 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a segment
    if (m == 0xD9 || m == 0xDA || i + 2 > n) return false;
    const size_t length = Be16(p + i);
    if (length < 2) return false;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (length < 7 || i + 7 > n) return false;
      h = Be16(p + i + 3);
      w = Be16(p + i + 5);
      return true;
    }
    i += length;
  }
  return false;
}

// The most bytes a BMP with this header can need: the headers, the largest
// palette and the rows (the side limit checked already).
uint64_t BmpBytesDeclared(const std::string& bytes) {
  const uint8_t* p = Bytes(bytes);
  int64_t w = 0, h = 0;
  if (bytes.size() < 30 || !BmpDeclares(p, bytes.size(), w, h) || w <= 0) return bytes.size();
  const uint64_t bits = std::min<uint32_t>(static_cast<uint32_t>(p[28] | p[29] << 8), 32);
  const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
  return 14 + 124 + 256 * 4 + rowBytes * static_cast<uint64_t>(h);
}

enum class Format { kBmp, kJpeg, kAny };

// A picture whose header declares more pixels on a side than a surface may
// hold is refused before it is decoded. kAny knows the formats by their
// signatures (the bytes an image plug-in is given).
Outcome CheckDeclaredSize(EngineState& e, std::string_view name, Format format, const uint8_t* p, size_t n) {
  int64_t w = 0, h = 0;
  const bool declared = format == Format::kBmp    ? BmpDeclares(p, n, w, h)
                        : format == Format::kJpeg ? JpegDeclares(p, n, w, h)
                                                  : JpegDeclares(p, n, w, h) || PngDeclares(p, n, w, h) ||
                                                        (n >= 2 && p[0] == 'B' && p[1] == 'M' && BmpDeclares(p, n, w, h));
  if (!declared || (w <= kMaxSurfaceSide && h <= kMaxSurfaceSide)) return Outcome::kContinue;
  return Fail(e, kTitleLoad,
              "zumret: " + Sj(name) + " declares " + std::to_string(w) + " x " + std::to_string(h) +
                  " pixels; a picture may have at most " + std::to_string(kMaxSurfaceSide) + " on a side");
}
Outcome CheckDeclaredSize(EngineState& e, std::string_view name, Format format, const std::string& bytes) {
  return CheckDeclaredSize(e, name, format, Bytes(bytes), bytes.size());
}

// What an image plug-in handed back is held to the same limit.
Outcome CheckPluginPicture(EngineState& e, std::string_view name, Surface& s) {
  if (!s.exists || (s.width <= kMaxSurfaceSide && s.height <= kMaxSurfaceSide)) return Outcome::kContinue;
  const std::string size = std::to_string(s.width) + " x " + std::to_string(s.height);
  ResetSurface(s);
  return Fail(e, kTitleLoad,
              "zumret: " + Sj(name) + ": the image plug-in gave " + size + " pixels; a picture may have at most " +
                  std::to_string(kMaxSurfaceSide) + " on a side");
}

void PictureToSurface(const codec::Picture& pic, Surface& s) {
  CreateSurface(s, pic.width, pic.height, 24);
  const size_t n = std::min(s.pixels.size(), pic.pixels.size());
  std::memcpy(s.pixels.data(), pic.pixels.data(), n);
}

Outcome JpegError(EngineState& e) { return Fail(e, kTitleError, "JPEGがロード出来ません。OLEが使えません"); }

Outcome DecodeJpegInto(EngineState& e, const std::string& bytes, Surface& s) {
  codec::Picture pic;
  if (!codec::DecodeJpeg(Bytes(bytes), bytes.size(), pic)) return JpegError(e);
  PictureToSurface(pic, s);
  return Outcome::kContinue;
}

bool Silent(const EngineState& e) { return e.images.jpegMode || e.diag.noLoadError; }

void DummyImage(Surface& s) { CreateSurface(s, 2, 2, 24); }

Outcome CannotOpen(EngineState& e, std::string_view name) {
  return Fail(e, kTitleLoad, "ファイル" + Sj(name) + "を開けません。");
}

// The registered plug-ins first, then the built-in decoders that stand for
// plug-ins; each matching entry is offered the picture in turn.
std::vector<ImagePluginEntry> PluginsFor(const EngineState& e, std::string_view ext) {
  static const ImagePluginEntry kBuiltIn[] = {{"", "png", &LoadPngPicture}};
  std::vector<ImagePluginEntry> out;
  for (const ImagePluginEntry& p : e.images.plugins)
    if (p.load && p.extension == ext) out.push_back(p);
  for (const ImagePluginEntry& p : kBuiltIn)
    if (p.extension == ext) out.push_back(p);
  return out;
}

// A file on disk. `sjisName` is set for files of the game directory, else
// `path` (UTF-8) names a temporary copy; `name` gives the extension.
Outcome LoadLoose(EngineState& e, Surface& s, std::string_view name, const std::string* sjisName,
                  const std::string& path) {
  const std::string ext = Extension(name);
  auto read = [&](std::string& bytes) {
    return sjisName ? fs::ReadFile(*sjisName, bytes) : ReadUtf8File(path, bytes);
  };
  std::string bytes;
  if (ext == "jpg" || ext == "jpeg") {
    if (!read(bytes)) return JpegError(e);
    if (CheckDeclaredSize(e, name, Format::kJpeg, bytes) == Outcome::kFailed) return Outcome::kFailed;
    return DecodeJpegInto(e, bytes, s);
  }
  if (ext == "spb") {
    SpbDecodeFile(e, sjisName ? std::string_view(*sjisName) : std::string_view(path), s);
  } else if (ext == "bmp") {
    if (read(bytes)) {
      if (CheckDeclaredSize(e, name, Format::kBmp, bytes) == Outcome::kFailed) return Outcome::kFailed;
      DecodeBmp(Bytes(bytes), bytes.size(), s);
    }
  } else {
    const std::vector<ImagePluginEntry> plugins = PluginsFor(e, ext);
    if (plugins.empty()) return Silent(e) ? Outcome::kContinue : CannotOpen(e, name);
    // The plug-in reads the file itself; the loader looks at its header first.
    if (read(bytes) && CheckDeclaredSize(e, name, Format::kAny, bytes) == Outcome::kFailed) return Outcome::kFailed;
    plugins.front().load(e, plugins.front().library, path, nullptr, 0, s);
    return CheckPluginPicture(e, name, s);
  }
  return Outcome::kContinue;
}

// The name through ExtractToTemp, then as a loose temporary file.
Outcome ExtractAndLoad(EngineState& e, Surface& s, const std::string& name, std::string& tempPath) {
  std::string path;
  if (ExtractToTemp(e, name, &path)) {
    tempPath = path;
    return LoadLoose(e, s, name, nullptr, path);
  }
  if (e.images.dummyImages) {
    DummyImage(s);
    return Outcome::kContinue;
  }
  if (Silent(e)) return Outcome::kStop;
  return CannotOpen(e, name);
}

Outcome NotInArchives(EngineState& e, Surface& s, const std::string& name) {
  if (e.images.dummyImages) {
    DummyImage(s);
    return Outcome::kContinue;
  }
  if (Silent(e)) return Outcome::kContinue;
  return Fail(e, kTitleError, "ZRAアーカイブからファイル" + Sj(name) + "がみつかりません");
}

Outcome FindAndDecode(EngineState& e, Surface& s, const std::string& name, std::string& tempPath) {
  RecordFileLog(e, name);
  if (fs::FileSize(name) >= 0) {
    const std::optional<std::string> path = fs::Resolve(name);
    return LoadLoose(e, s, name, &name, path ? *path : std::string());
  }
  if (!ArchiveInUse(e)) return ExtractAndLoad(e, s, name, tempPath);

  const std::string ext3 = Lower(name.size() >= 3 ? std::string_view(name).substr(name.size() - 3) : name);
  ArchiveEntry entry;
  const bool found = ArchiveLookup(e, name, &entry) >= 0;
  if (ext3 == "jpg" || ext3 == "bmp") {
    if (!found) return NotInArchives(e, s, name);
    std::string bytes;
    if (ext3 == "jpg") {
      if (!ArchiveReadStored(e, entry, bytes)) return JpegError(e);
      if (CheckDeclaredSize(e, name, Format::kJpeg, bytes) == Outcome::kFailed) return Outcome::kFailed;
      return DecodeJpegInto(e, bytes, s);
    }
    if (entry.kind == 1) {
      SpbDecodeEntry(e, entry, s);
    } else if (entry.kind == 0) {
      return Fail(e, kTitleError, "BMPが圧縮されていません");
    } else if (ArchiveReadBytes(e, entry, bytes)) {
      if (CheckDeclaredSize(e, name, Format::kBmp, bytes) == Outcome::kFailed) return Outcome::kFailed;
      // The decode buffer holds the decoded size and 20 bytes more, zeroed:
      // a stream that ends a little early still gives the whole picture. The
      // padding goes no further than the picture the header declares, so an
      // entry that claims a huge decoded size allocates nothing for it.
      const uint64_t padded = std::min<uint64_t>(entry.decodedSize, BmpBytesDeclared(bytes));
      bytes.resize(std::max<size_t>(bytes.size(), static_cast<size_t>(padded)) + 20, '\0');
      DecodeBmp(Bytes(bytes), bytes.size(), s);
    }
    return Outcome::kContinue;
  }
  if (!found) return ExtractAndLoad(e, s, name, tempPath);
  const std::vector<ImagePluginEntry> plugins = PluginsFor(e, ext3);
  if (plugins.empty()) {
    if (e.images.dummyImages) {
      DummyImage(s);
      return Outcome::kContinue;
    }
    if (e.images.jpegMode) return Outcome::kStop;
    // noloaderror keeps the message back; the empty surface is still reported.
    if (e.diag.noLoadError) return Outcome::kContinue;
    return CannotOpen(e, name);
  }
  std::string bytes;
  if (ArchiveReadStored(e, entry, bytes)) {
    if (CheckDeclaredSize(e, name, Format::kAny, bytes) == Outcome::kFailed) return Outcome::kFailed;
    for (const ImagePluginEntry& p : plugins)
      if (p.load(e, p.library, std::string(), Bytes(bytes), bytes.size(), s) && s.exists)
        return CheckPluginPicture(e, name, s);
  }
  ResetSurface(s);
  return ExtractAndLoad(e, s, name, tempPath);
}

void RemoveTemp(std::string& tempPath) {
  if (tempPath.empty()) return;
  std::error_code ec;
  std::filesystem::remove(tempPath, ec);
  tempPath.clear();
}

// One colour byte of (x, y) as 24-bit, through the palette for 8-bit.
const uint8_t* PixelBgr(const Surface& s, int32_t x, int32_t y) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  if (x < 0 || y < 0 || x >= s.width || y >= s.height || !s.exists) return kBlack;
  if (s.bits == 24) return s.Row(y) + x * 3;
  if (s.bits == 8) {
    const size_t index = s.Row(y)[x];
    return index * 4 + 3 <= s.palette.size() ? s.palette.data() + index * 4 : kBlack;
  }
  return kBlack;
}

// The picture left, the mask's top-left part of the same size right.
Outcome CombineMask(EngineState& e, Surface& s, std::string_view name, const std::string& maskName) {
  if (int64_t{s.width} * 2 > kMaxSurfaceSide)
    return Fail(e, kTitleLoad,
                "zumret: " + Sj(name) + " with its mask would be " + std::to_string(int64_t{s.width} * 2) + " x " +
                    std::to_string(s.height) + " pixels; a picture may have at most " +
                    std::to_string(kMaxSurfaceSide) + " on a side");
  Surface mask;
  LoadImage(e, mask, maskName);
  if (e.images.quietLoad && !mask.exists) return Outcome::kFailed;
  Surface out;
  CreateSurface(out, s.width * 2, s.height, 24);
  for (int32_t y = 0; y < s.height; ++y) {
    uint8_t* d = out.Row(y);
    for (int32_t x = 0; x < s.width; ++x) std::memcpy(d + x * 3, PixelBgr(s, x, y), 3);
    for (int32_t x = 0; x < s.width; ++x) std::memcpy(d + (s.width + x) * 3, PixelBgr(mask, x, y), 3);
  }
  s.pixels = std::move(out.pixels);
  s.charge = std::move(out.charge);  // the doubled picture is what counts now
  s.palette.clear();
  s.width = out.width;
  s.bits = 24;
  s.paletteEntries = 0;
  s.imageSize = out.imageSize;
  s.info = out.info;
  s.mode = kAlpha;
  return Outcome::kContinue;
}

Outcome ApplyFilters(EngineState& e, Surface& s, const ImageSpec& p) {
  if (!p.hasBrightness && !p.hasMultiply) return Outcome::kContinue;
  if (!s.exists) return Outcome::kContinue;
  if (s.bits != 24) return Fail(e, kTitleError, "フルカラー画像以外ではフィルタはかけられません");
  const int32_t columns = std::min(CellWidth(s), s.width);
  auto scale = [](uint8_t v, int32_t n) {
    const int64_t r = static_cast<int64_t>(v) * n / 255;
    return static_cast<uint8_t>(std::clamp<int64_t>(r, 0, 255));
  };
  for (int32_t y = 0; y < s.height; ++y) {
    uint8_t* row = s.Row(y);
    for (int32_t x = 0; x < columns; ++x) {
      uint8_t* px = row + x * 3;
      if (p.hasBrightness)
        for (int i = 0; i < 3; ++i) px[i] = scale(px[i], p.brightness);
      if (p.hasMultiply) {
        px[0] = scale(px[0], p.mulBlue);
        px[1] = scale(px[1], p.mulGreen);
        px[2] = scale(px[2], p.mulRed);
      }
    }
  }
  return Outcome::kContinue;
}

void ApplyTag(Surface& s, const ImageSpec& p) {
  s.mode = p.mode;
  s.keyRed = p.keyRed;
  s.keyGreen = p.keyGreen;
  s.keyBlue = p.keyBlue;
  s.keyIndex = p.keyIndex;
  s.cellCount = p.cellCount;
  s.cellTime = p.cellTime;
  s.cellTimes = p.cellTimes;
  s.animationKind = p.animationKind;
  s.currentCell = 0;
}

void LoadText(EngineState& e, Surface& s, const ImageSpec& p, std::string_view spec) {
  // The text code draws the pixels; without it the surface stays empty.
  if (e.images.buildTextImage) e.images.buildTextImage(e, p.textImage, s);
  const uint32_t start = s.animationStart;
  ApplyTag(s, p);
  s.animationStart = start;
  s.mode = kAlpha;
  s.premultiplied = 1;
  s.cellCount = static_cast<int32_t>(p.textImage.colours.size());
  s.cellTime = kCellTimeNever;
  s.cellTimes.clear();
  s.animationKind = 3;
  s.name = std::string(spec);
}

}  // namespace

void ParseImageSpec(EngineState& e, std::string_view text, ImageSpec& out) {
  out = ImageSpec{};
  out.mode = e.images.defaultMode;
  Cursor c{text.substr(0, text.find('\0'))};
  if (c.Peek() == '*') {
    out.placeholder = true;
    out.mode = kLeftUp;
    return;
  }
  if (c.Peek() == '<') ParseFilters(e, c, out);
  if (c.Peek() == ':') {
    ParseTag(e, c, out);
    if (out.isText) return;
  }
  out.fileName = std::string(c.Rest());
}

std::string JpegRetryName(std::string_view name) {
  std::string out(name);
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos) return out;
  static const char kFrom[] = "bmp", kTo[] = "jpg";
  for (size_t i = 0; i < 3 && dot + 1 + i < out.size(); ++i)
    if (out[dot + 1 + i] == kFrom[i]) out[dot + 1 + i] = kTo[i];
  return out;
}

void LoadImage(EngineState& e, Surface& s, std::string_view specText) {
  const std::string_view spec = specText.substr(0, specText.find('\0'));
  if (s.name == spec) {
    s.currentCell = 0;
    return;
  }
  ResetSurface(s);
  s.name = std::string(spec);
  s.mode = e.images.defaultMode;

  ImageSpec p;
  ParseImageSpec(e, spec, p);
  if (p.placeholder) {
    CreateSurface(s, 1, 1, 24);
    s.mode = kLeftUp;
    s.name = std::string(spec);
    return;
  }
  // The animation clock starts when the tag is read, before any decoding.
  const uint32_t start = e.host ? e.host->NowMs() : 0;
  s.animationStart = start;
  if (p.isText) {
    LoadText(e, s, p, spec);
    return;
  }

  // A quiet load that failed leaves no picture and no name, so that a later
  // load of the same name tries again.
  auto failed = [&s] { ResetSurface(s); };
  std::string tempPath;
  Outcome outcome = Outcome::kFailed;
  // A picture past the memory limits names the file it came from.
  GuardPicture(e, spec, [&] { outcome = FindAndDecode(e, s, p.fileName, tempPath); });
  RemoveTemp(tempPath);
  if (outcome == Outcome::kFailed) return failed();
  if (e.images.jpegMode && !s.exists) {
    const std::string retry = JpegRetryName(p.fileName);
    if (retry != p.fileName) {
      ResetSurface(s);
      outcome = FindAndDecode(e, s, retry, tempPath);
      RemoveTemp(tempPath);
      if (outcome == Outcome::kFailed) return failed();
    }
    if (!s.exists && Fail(e, "ロードエラー(JPEGMODE)", Sj(retry)) == Outcome::kFailed) return failed();
  }
  ApplyTag(s, p);
  s.animationStart = start;
  s.name = std::string(spec);
  if (outcome == Outcome::kStop) return;

  if (p.hasMask && s.exists) {
    if (s.cellCount > 1 &&
        Fail(e, kTitleError, "画像指定タグ:mファイル名のときは複数セル画像はサポートしていません。") ==
            Outcome::kFailed)
      return failed();
    if (CombineMask(e, s, p.fileName, p.maskName) == Outcome::kFailed) return failed();
  }
  if (!e.images.jpegMode && !s.exists && Fail(e, kTitleError, "ロード失敗!") == Outcome::kFailed) return failed();
  if (ApplyFilters(e, s, p) == Outcome::kFailed) return failed();
}

bool SurfaceFromDib(EngineState& e, std::string_view name, const uint8_t* info, size_t infoBytes,
                    const uint8_t* bits, size_t bitsBytes, Surface& out) {
  constexpr size_t kFileHeader = 14, kInfoHeader = 40;
  if (!info || infoBytes < kInfoHeader || (!bits && bitsBytes > 0)) return false;
  // As a BMP file: a zeroed file header, the info header and its palette,
  // then the rows, so that the BMP reader's checks and conversions apply.
  std::string file(kFileHeader, '\0');
  file.append(reinterpret_cast<const char*>(info), kInfoHeader);
  if (CheckDeclaredSize(e, name, Format::kBmp, file) != Outcome::kContinue) return false;
  const uint32_t depth = static_cast<uint32_t>(info[14] | info[15] << 8);
  const uint32_t used = Le32(info + 32);
  // The palette the BMP reader will look for: colours-used entries, or the
  // depth's default count.
  const uint64_t entries = used ? used : depth <= 8 ? uint64_t{1} << depth : 0;
  const uint64_t paletteBytes = entries * 4;
  if (infoBytes - kInfoHeader < paletteBytes) return false;
  // The palette follows the 40 bytes, whatever size the header names.
  file[kFileHeader] = 40;
  file[kFileHeader + 1] = file[kFileHeader + 2] = file[kFileHeader + 3] = 0;
  file.append(reinterpret_cast<const char*>(info + kInfoHeader), static_cast<size_t>(paletteBytes));
  if (bitsBytes) file.append(reinterpret_cast<const char*>(bits), bitsBytes);
  Surface s;
  if (!DecodeBmp(Bytes(file), file.size(), s)) return false;
  out = std::move(s);
  return true;
}

bool LoadPngPicture(EngineState& e, const std::string& library, const std::string& path, const uint8_t* data,
                    size_t size, Surface& out) {
  std::string bytes;
  if (!data) {
    if (!ReadUtf8File(path, bytes)) return false;
    data = Bytes(bytes);
    size = bytes.size();
  }
  codec::Picture pic;
  if (!codec::DecodePng(data, size, pic)) return false;
  PictureToSurface(pic, out);
  return true;
}

}  // namespace zumret
