// WAV: the chunks are found by scanning the bytes, as the engine has always
// read them: the first "fmt " anywhere, its size and that many bytes of
// format, then the first "data" after it and its size. PCM (8, 16, 24 and 32
// bits, and 32- or 64-bit float) is decoded here; any other encoding (ADPCM,
// GSM, MP3 in WAV...) goes to FFmpeg with the whole file.
#include <algorithm>
#include <cstring>

#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

constexpr size_t kMaxFormatBytes = 144;  // the largest format area the loader keeps
constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads the input through a small buffer for the byte scan.
class Scanner {
 public:
  explicit Scanner(ByteReader& in) : in_(in) {}
  bool Next(uint8_t* c) {
    if (at_ == have_) {
      have_ = in_.Read(buf_, sizeof buf_);
      at_ = 0;
      if (have_ == 0) return false;
    }
    *c = buf_[at_++];
    return true;
  }
  // Position of the next byte Next() returns.
  int64_t Position() const { return in_.Tell() - static_cast<int64_t>(have_ - at_); }
  // After the four bytes of `tag`; false at the end of the input.
  bool Find(const char* tag) {
    int matched = 0;
    uint8_t c;
    while (Next(&c)) {
      if (c == static_cast<uint8_t>(tag[matched])) {
        if (++matched == 4) return true;
      } else {
        matched = c == static_cast<uint8_t>(tag[0]) ? 1 : 0;
      }
    }
    return false;
  }
  bool Take(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Next(&out[i])) return false;
    return true;
  }

 private:
  ByteReader& in_;
  uint8_t buf_[4096];
  size_t have_ = 0, at_ = 0;
};

enum class Sample { kU8, kS16, kS24, kS32, kF32, kF64 };

class WavPcmStream : public PcmStream {
 public:
  WavPcmStream(std::unique_ptr<ByteReader> in, int channels, int rate, Sample kind, int blockAlign,
               int64_t dataStart, int64_t dataBytes)
      : in_(std::move(in)), kind_(kind), block_(blockAlign), start_(dataStart), bytes_(dataBytes) {
    channels_ = channels;
    rate_ = rate;
    in_->Seek(start_);
  }

  int Read(int16_t* out, int frames) override {
    int done = 0;
    while (done < frames) {
      const int64_t left = bytes_ - consumed_;
      int64_t want = std::min<int64_t>(frames - done, left / block_);
      want = std::min<int64_t>(want, sizeof raw_ / block_);
      if (want <= 0) break;
      const size_t got = in_->Read(raw_, static_cast<size_t>(want * block_));
      const int whole = static_cast<int>(got / block_);
      consumed_ += got;
      Convert(raw_, whole, out + static_cast<size_t>(done) * channels_);
      done += whole;
      if (got < static_cast<size_t>(want * block_)) {
        bytes_ = consumed_;  // the file ended before the data did
        break;
      }
    }
    return done;
  }

  bool Rewind() override {
    consumed_ = 0;
    return in_->Seek(start_);
  }

 private:
  static int16_t Clamp(double v) {
    if (v >= 1.0) return 32767;
    if (v <= -1.0) return -32768;
    return static_cast<int16_t>(v * 32767.0);
  }

  void Convert(const uint8_t* p, int frames, int16_t* out) const {
    const size_t n = static_cast<size_t>(frames) * channels_;
    const int bytesPerSample = block_ / channels_;
    for (size_t i = 0; i < n; ++i, p += bytesPerSample) {
      switch (kind_) {
        case Sample::kU8: out[i] = static_cast<int16_t>((p[0] - 128) * 256); break;
        case Sample::kS16: out[i] = static_cast<int16_t>(Le16(p)); break;
        case Sample::kS24: out[i] = static_cast<int16_t>(Le16(p + 1)); break;
        case Sample::kS32: out[i] = static_cast<int16_t>(Le16(p + 2)); break;
        case Sample::kF32: {
          uint32_t bits = Le32(p);
          float f;
          std::memcpy(&f, &bits, 4);
          out[i] = f == f ? Clamp(f) : 0;
          break;
        }
        case Sample::kF64: {
          uint64_t bits = Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
          double d;
          std::memcpy(&d, &bits, 8);
          out[i] = d == d ? Clamp(d) : 0;
          break;
        }
      }
    }
  }

  std::unique_ptr<ByteReader> in_;
  Sample kind_;
  int block_;
  int64_t start_, bytes_;
  int64_t consumed_ = 0;
  uint8_t raw_[16384];
};

}  // namespace

std::unique_ptr<PcmStream> OpenWav(std::unique_ptr<ByteReader> in) {
  if (!in) return nullptr;
  in->Seek(0);
  Scanner scan(*in);
  uint8_t size4[4];
  if (!scan.Find("fmt ") || !scan.Take(size4, 4)) return nullptr;
  const uint32_t formatBytes = Le32(size4);
  if (formatBytes < 14 || formatBytes > kMaxFormatBytes) return nullptr;
  uint8_t fmt[kMaxFormatBytes] = {};
  if (!scan.Take(fmt, formatBytes)) return nullptr;
  if (!scan.Find("data") || !scan.Take(size4, 4)) return nullptr;
  const int64_t dataStart = scan.Position();
  const int64_t dataBytes = std::min<int64_t>(Le32(size4), in->Size() - dataStart);

  uint16_t tag = Le16(fmt);
  const int channels = Le16(fmt + 2);
  const uint32_t rate = Le32(fmt + 4);
  int blockAlign = Le16(fmt + 12);
  int bits = formatBytes >= 16 ? Le16(fmt + 14) : (channels ? blockAlign * 8 / channels : 0);
  if (tag == kTagExtensible && formatBytes >= 40) {
    // The sub-format GUID starts with the plain tag; samples are stored in
    // containers of `bits`, whatever their valid bits.
    tag = Le16(fmt + 24);
  }
  if (tag != kTagPcm && tag != kTagFloat) {
    in->Seek(0);
    return OpenWithFfmpeg(std::move(in));
  }
  if (channels < 1 || channels > kMaxStreamChannels || rate < kMinStreamRate || rate > kMaxStreamRate)
    return nullptr;
  Sample kind;
  if (tag == kTagFloat) {
    if (bits != 32 && bits != 64) return nullptr;
    kind = bits == 32 ? Sample::kF32 : Sample::kF64;
  } else {
    switch (bits) {
      case 8: kind = Sample::kU8; break;
      case 16: kind = Sample::kS16; break;
      case 24: kind = Sample::kS24; break;
      case 32: kind = Sample::kS32; break;
      default: return nullptr;
    }
  }
  // The block follows from the sample size; a header that says otherwise is
  // not trusted for reading.
  blockAlign = channels * (bits / 8);
  if (dataBytes < blockAlign) return nullptr;
  return std::make_unique<WavPcmStream>(std::move(in), channels, static_cast<int>(rate), kind, blockAlign,
                                        dataStart, dataBytes);
}

}  // namespace zumret::audio
