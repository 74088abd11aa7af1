// The mixer's format: streams of any layout and rate are converted to 44100
// Hz stereo by libswresample; looping happens below the converter, so the
// join of a loop is as smooth as any other point of the sound.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

constexpr int kChunk = 1024;

// Mono stays mono here and is doubled afterwards: a mono sound plays at full
// level on both sides, as a device plays it, not 3 dB down as a centre
// channel would be mixed.
SwrContext* MakeSwr(int channels, int rate) {
  AVChannelLayout out, in;
  av_channel_layout_default(&out, channels == 1 ? 1 : 2);
  av_channel_layout_default(&in, channels);
  SwrContext* swr = nullptr;
  int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kMixRate, &in, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (r < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  return swr;
}

class MixStream : public PcmStream {
 public:
  MixStream(std::unique_ptr<PcmStream> source, bool loop) : src_(std::move(source)), loop_(loop) {
    channels_ = kMixChannels;
    rate_ = kMixRate;
    direct_ = src_->rate() == kMixRate && src_->channels() <= 2;
    in_.resize(static_cast<size_t>(kChunk) * src_->channels());
  }
  ~MixStream() override { swr_free(&swr_); }

  bool Init() {
    if (direct_) return true;
    swr_ = MakeSwr(src_->channels(), src_->rate());
    return swr_ != nullptr;
  }

  int Read(int16_t* out, int frames) override {
    return direct_ ? ReadDirect(out, frames) : ReadConverted(out, frames);
  }

  bool Rewind() override {
    ended_ = flushed_ = false;
    if (!src_->Rewind()) {
      ended_ = true;
      return false;
    }
    if (!direct_) {
      swr_free(&swr_);
      if (!Init()) {
        ended_ = true;
        return false;
      }
    }
    return true;
  }

 private:
  // Source frames, starting over at the end when looping. A source that
  // gives nothing right after a rewind has nothing to loop.
  int ReadSource(int16_t* out, int frames) {
    int n = src_->Read(out, frames);
    if (n > 0 || !loop_) return n;
    if (!src_->Rewind()) return 0;
    return src_->Read(out, frames);
  }

  int ReadDirect(int16_t* out, int frames) {
    if (ended_) return 0;
    int done = 0;
    const bool mono = src_->channels() == 1;
    while (done < frames) {
      const int want = std::min(kChunk, frames - done);
      int16_t* dst = out + static_cast<size_t>(done) * 2;
      const int n = ReadSource(mono ? in_.data() : dst, want);
      if (n <= 0) {
        ended_ = true;
        break;
      }
      if (mono) {
        for (int i = 0; i < n; ++i) dst[2 * i] = dst[2 * i + 1] = in_[static_cast<size_t>(i)];
      }
      done += n;
    }
    return done;
  }

  // Converted frames; mono ones are converted in place of the stereo ones
  // they become and doubled at the end.
  int ReadConverted(int16_t* out, int frames) {
    const bool mono = src_->channels() == 1;
    const int done = mono ? ConvertInto(out + frames, frames) : ConvertInto(out, frames);
    if (mono) {
      const int16_t* m = out + frames;
      for (int i = 0; i < done; ++i) out[2 * i] = out[2 * i + 1] = m[i];
    }
    return done;
  }

  // Frames of the converter's output layout (one or two channels) into out.
  int ConvertInto(int16_t* out, int frames) {
    const int width = src_->channels() == 1 ? 1 : 2;
    int done = 0;
    auto dst = [&] { return reinterpret_cast<uint8_t*>(out + static_cast<size_t>(done) * width); };
    while (done < frames) {
      // What the converter holds: a non-null input of no frames takes it
      // without flushing.
      const uint8_t* none = reinterpret_cast<const uint8_t*>(in_.data());
      uint8_t* to = dst();
      int n = swr_convert(swr_, &to, frames - done, &none, 0);
      if (n < 0) break;
      done += n;
      if (done >= frames) break;
      if (ended_) {
        if (flushed_) break;
        flushed_ = true;
        to = dst();
        n = swr_convert(swr_, &to, frames - done, nullptr, 0);
        if (n > 0) done += n;
        break;
      }
      const int got = ReadSource(in_.data(), kChunk);
      if (got <= 0) {
        ended_ = true;
        continue;
      }
      const uint8_t* src = reinterpret_cast<const uint8_t*>(in_.data());
      to = dst();
      n = swr_convert(swr_, &to, frames - done, &src, got);
      if (n < 0) break;
      done += n;
    }
    return done;
  }

  std::unique_ptr<PcmStream> src_;
  bool loop_;
  bool direct_ = false;
  bool ended_ = false, flushed_ = false;
  SwrContext* swr_ = nullptr;
  std::vector<int16_t> in_;
};

// A decoded block as a stream, for ConvertToMix.
class BlockStream : public PcmStream {
 public:
  BlockStream(const int16_t* data, size_t frames, int channels, int rate) : data_(data), frames_(frames) {
    channels_ = channels;
    rate_ = rate;
  }
  int Read(int16_t* out, int frames) override {
    const size_t n = std::min(static_cast<size_t>(frames), frames_ - at_);
    std::memcpy(out, data_ + at_ * channels_, n * channels_ * sizeof(int16_t));
    at_ += n;
    return static_cast<int>(n);
  }
  bool Rewind() override {
    at_ = 0;
    return true;
  }

 private:
  const int16_t* data_;
  size_t frames_;
  size_t at_ = 0;
};

bool StartsWith(const uint8_t* p, size_t n, const char* tag) {
  const size_t len = std::strlen(tag);
  return n >= len && std::memcmp(p, tag, len) == 0;
}

}  // namespace

std::unique_ptr<PcmStream> ToMixFormat(std::unique_ptr<PcmStream> source, bool loop) {
  if (!source || source->channels() < 1 || source->channels() > kMaxStreamChannels ||
      source->rate() < kMinStreamRate || source->rate() > kMaxStreamRate)
    return nullptr;
  auto s = std::make_unique<MixStream>(std::move(source), loop);
  if (!s->Init()) return nullptr;
  return s;
}

bool DecodeToMix(PcmStream& source, size_t maxFrames, std::vector<int16_t>& out) {
  out.clear();
  struct Borrowed : PcmStream {
    explicit Borrowed(PcmStream& s) : s_(s) {
      channels_ = s.channels();
      rate_ = s.rate();
    }
    int Read(int16_t* o, int f) override { return s_.Read(o, f); }
    bool Rewind() override { return s_.Rewind(); }
    PcmStream& s_;
  };
  std::unique_ptr<PcmStream> mix = ToMixFormat(std::make_unique<Borrowed>(source));
  if (!mix) return false;
  size_t frames = 0;
  for (;;) {
    const size_t want = std::min<size_t>(16384, maxFrames - frames);
    if (want == 0) break;
    out.resize((frames + want) * 2);
    const int n = mix->Read(out.data() + frames * 2, static_cast<int>(want));
    if (n <= 0) break;
    frames += static_cast<size_t>(n);
  }
  out.resize(frames * 2);
  out.shrink_to_fit();
  return frames > 0;
}

bool ConvertToMix(const int16_t* in, size_t frames, int channels, int rate, size_t maxFrames,
                  std::vector<int16_t>& out) {
  BlockStream block(in, frames, channels, rate);
  return DecodeToMix(block, maxFrames, out);
}

SoundFormat SniffSoundFormat(const uint8_t* p, size_t n) {
  if (StartsWith(p, n, "RIFF") && n >= 12 && std::memcmp(p + 8, "WAVE", 4) == 0) return SoundFormat::kWav;
  if (StartsWith(p, n, "OggS")) return SoundFormat::kVorbis;
  if (StartsWith(p, n, "MThd")) return SoundFormat::kMidi;
  if (StartsWith(p, n, "ID3")) return SoundFormat::kMp3;
  // An MPEG audio frame header: 11 sync bits, a layer, a usable bitrate and rate.
  if (n >= 4 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 &&
      (p[2] & 0x0C) != 0x0C)
    return SoundFormat::kMp3;
  return SoundFormat::kUnknown;
}

std::unique_ptr<PcmStream> OpenAnySound(std::unique_ptr<ByteReader> in, bool mp3Hint) {
  if (!in) return nullptr;
  uint8_t head[16] = {};
  in->Seek(0);
  const size_t n = in->Read(head, sizeof head);
  in->Seek(0);
  SoundFormat format = SniffSoundFormat(head, n);
  if (format == SoundFormat::kUnknown && mp3Hint) format = SoundFormat::kMp3;
  // Each decoder takes the reader; when it refuses the input, FFmpeg gets a
  // second look at the same bytes (Ogg FLAC or Opus, MP3 after junk...).
  struct Shared : ByteReader {
    explicit Shared(ByteReader& r) : r_(r) {}
    size_t Read(void* o, size_t k) override { return r_.Read(o, k); }
    bool Seek(int64_t p) override { return r_.Seek(p); }
    int64_t Tell() const override { return r_.Tell(); }
    int64_t Size() const override { return r_.Size(); }
    ByteReader& r_;
  };
  std::unique_ptr<PcmStream> s;
  switch (format) {
    case SoundFormat::kWav: s = OpenWav(std::make_unique<Shared>(*in)); break;
    case SoundFormat::kVorbis: s = OpenVorbis(std::make_unique<Shared>(*in)); break;
    case SoundFormat::kMp3: s = OpenMp3(std::make_unique<Shared>(*in)); break;
    case SoundFormat::kMidi: s = OpenMidi(std::make_unique<Shared>(*in)); break;
    case SoundFormat::kUnknown: break;
  }
  if (s) {
    // The stream borrowed the reader: keep the reader alive beside it.
    struct Owning : PcmStream {
      Owning(std::unique_ptr<ByteReader> r, std::unique_ptr<PcmStream> s) : r_(std::move(r)), s_(std::move(s)) {
        channels_ = s_->channels();
        rate_ = s_->rate();
      }
      ~Owning() override { s_.reset(); }
      int Read(int16_t* o, int f) override { return s_->Read(o, f); }
      bool Rewind() override { return s_->Rewind(); }
      std::unique_ptr<ByteReader> r_;
      std::unique_ptr<PcmStream> s_;
    };
    return std::make_unique<Owning>(std::move(in), std::move(s));
  }
  if (format == SoundFormat::kMidi) return nullptr;
  in->Seek(0);
  return OpenWithFfmpeg(std::move(in));
}

}  // namespace zumret::audio
