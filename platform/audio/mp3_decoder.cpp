// MP3 through libmpg123 in feed mode: the decoder is handed the bytes the
// ByteReader gives, so it never reads a file behind the reader's back.
#include <mpg123.h>

#include <mutex>

#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

// The first frame must turn up within this many bytes (tags included).
constexpr int64_t kMaxBytesBeforeFirstFrame = int64_t{4} << 20;

class Mp3Stream : public PcmStream {
 public:
  explicit Mp3Stream(std::unique_ptr<ByteReader> in) : in_(std::move(in)) {}
  ~Mp3Stream() override {
    if (mh_) mpg123_delete(mh_);
  }

  bool Open() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    return NewHandle() && Start();
  }

  int Read(int16_t* out, int frames) override {
    if (ended_) return 0;
    int done = 0;
    while (done < frames && !ended_) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(frames - done) * channels_ * 2;
      int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out + static_cast<size_t>(done) * channels_), want,
                          &got);
      done += static_cast<int>(got / (static_cast<size_t>(channels_) * 2));
      if (r == MPG123_NEED_MORE) {
        if (!Feed()) ended_ = true;
      } else if (r == MPG123_NEW_FORMAT) {
        long rate = 0;
        int ch = 0, enc = 0;
        mpg123_getformat(mh_, &rate, &ch, &enc);
        if (rate != rate_ || ch != channels_) ended_ = true;  // a stream that changes its layout ends
      } else if (r != MPG123_OK) {
        ended_ = true;
      }
    }
    return done;
  }

  // A fresh decoder: it reports the format again and decodes exactly as the
  // first time.
  bool Rewind() override {
    mpg123_delete(mh_);
    mh_ = nullptr;
    ended_ = false;
    if (!in_->Seek(0) || !NewHandle() || !Start()) {
      ended_ = true;
      return false;
    }
    return true;
  }

 private:
  bool NewHandle() {
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) return false;
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return true;
  }

  bool Feed() {
    uint8_t buf[8192];
    size_t n = in_->Read(buf, sizeof buf);
    if (n == 0) return false;
    return mpg123_feed(mh_, buf, n) == MPG123_OK;
  }

  // Opens the feed and decodes up to the first frame, which gives the format.
  bool Start() {
    if (mpg123_open_feed(mh_) != MPG123_OK) return false;
    const int64_t startPos = in_->Tell();
    for (;;) {
      size_t got = 0;
      unsigned char probe[1];
      int r = mpg123_read(mh_, probe, 0, &got);
      if (r == MPG123_NEW_FORMAT) {
        long rate = 0;
        int ch = 0, enc = 0;
        if (mpg123_getformat(mh_, &rate, &ch, &enc) != MPG123_OK || ch < 1 || ch > 2 || rate < kMinStreamRate ||
            rate > kMaxStreamRate)
          return false;
        if (channels_ != 0 && (channels_ != ch || rate_ != rate)) return false;
        channels_ = ch;
        rate_ = static_cast<int>(rate);
        return true;
      }
      if (r != MPG123_NEED_MORE && r != MPG123_OK) return false;
      if (in_->Tell() - startPos > kMaxBytesBeforeFirstFrame || !Feed()) return false;
    }
  }

  std::unique_ptr<ByteReader> in_;
  mpg123_handle* mh_ = nullptr;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<PcmStream> OpenMp3(std::unique_ptr<ByteReader> in) {
  if (!in) return nullptr;
  in->Seek(0);
  auto s = std::make_unique<Mp3Stream>(std::move(in));
  if (!s->Open()) return nullptr;
  return s;
}

}  // namespace zumret::audio
