// Ogg Vorbis through libvorbisfile, read through the ByteReader.
#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

size_t ReadCb(void* ptr, size_t size, size_t nmemb, void* source) {
  if (size == 0) return 0;
  auto* in = static_cast<ByteReader*>(source);
  return in->Read(ptr, size * nmemb) / size;
}

int SeekCb(void* source, ogg_int64_t offset, int whence) {
  auto* in = static_cast<ByteReader*>(source);
  int64_t base = whence == SEEK_CUR ? in->Tell() : whence == SEEK_END ? in->Size() : 0;
  return in->Seek(base + offset) ? 0 : -1;
}

long TellCb(void* source) { return static_cast<long>(static_cast<ByteReader*>(source)->Tell()); }

class VorbisStream : public PcmStream {
 public:
  explicit VorbisStream(std::unique_ptr<ByteReader> in) : in_(std::move(in)) {}
  ~VorbisStream() override {
    if (open_) ov_clear(&vf_);
  }

  bool Open() {
    ov_callbacks cb{ReadCb, SeekCb, nullptr, TellCb};
    // A failed open has cleared the structure already; clearing it again
    // is harmless and frees what some failure paths of the library keep.
    open_ = true;
    if (ov_open_callbacks(in_.get(), &vf_, nullptr, 0, cb) != 0) return false;
    const vorbis_info* info = ov_info(&vf_, -1);
    if (!info || info->channels < 1 || info->channels > kMaxStreamChannels || info->rate < kMinStreamRate ||
        info->rate > kMaxStreamRate)
      return false;
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    return true;
  }

  int Read(int16_t* out, int frames) override {
    if (ended_) return 0;
    int done = 0;
    int errors = 0;
    while (done < frames) {
      int section = 0;
      const int bytes = (frames - done) * channels_ * 2;
      long got = ov_read(&vf_, reinterpret_cast<char*>(out + static_cast<size_t>(done) * channels_), bytes, 0, 2,
                         1, &section);
      if (got == OV_HOLE && ++errors < 64) continue;  // a damaged page: go on after it
      if (got <= 0) {
        ended_ = true;
        break;
      }
      // A chained stream whose next link has another layout ends here.
      const vorbis_info* info = ov_info(&vf_, section);
      if (!info || info->channels != channels_) {
        ended_ = true;
        break;
      }
      done += static_cast<int>(got / (channels_ * 2));
    }
    return done;
  }

  bool Rewind() override {
    ended_ = false;
    if (ov_seekable(&vf_)) return ov_raw_seek(&vf_, 0) == 0;
    ended_ = true;
    return false;
  }

 private:
  std::unique_ptr<ByteReader> in_;
  OggVorbis_File vf_{};
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<PcmStream> OpenVorbis(std::unique_ptr<ByteReader> in) {
  if (!in) return nullptr;
  in->Seek(0);
  auto s = std::make_unique<VorbisStream>(std::move(in));
  if (!s->Open()) return nullptr;
  return s;
}

}  // namespace zumret::audio
