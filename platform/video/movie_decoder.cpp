extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/video/movie_decoder.h"

namespace zumret::video {

namespace {

// The count is of refusals in a row: Work sets it back to 0 when the decoder takes a packet, so
// scattered damage is tolerated and the 257th refusal in a row ends the video.
constexpr int kMaxBadPackets = 256;
// A timestamp that jumps further than this past the last frame is damage:
// the frame follows the last one instead, so a movie never stalls for hours.
constexpr int64_t kMaxGapMs = 10000;
// Used when the stream states no frame rate; 40 ms is 25 frames a second.
constexpr int64_t kDefaultFrameMs = 40;

std::string ErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The product limit bites even when both sides pass: 8192x4320 is accepted, 8192x8192 is not.
bool SizeAcceptable(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxMovieSide && h <= kMaxMovieSide && int64_t{w} * h <= kMaxMoviePixels;
}

// The visible part of the target and the matching part of the source.
struct Placement {
  // A width of 0 means that no part of the target lies on the screen.
  int x = 0, y = 0, w = 0, h = 0;       // on the screen
  int cropL = 0, cropT = 0, cropR = 0, cropB = 0;  // off the source
};

// Cuts the target to the screen, then maps the cut back to source pixels. With left -100, width
// 200 and a source 50 wide, the visible columns are 0 to 100 of the screen, so x is 0, w is 100,
// cropL is 100 * 50 / 200 = 25 and cropR is 0.
Placement Place(const MovieTarget& t, int srcW, int srcH) {
  Placement p;
  if (t.width <= 0 || t.height <= 0 || srcW <= 0 || srcH <= 0) return p;
  const int64_t x0 = std::max<int64_t>(t.left, 0), y0 = std::max<int64_t>(t.top, 0);
  const int64_t x1 = std::min<int64_t>(t.left + t.width, t.screenWidth);
  const int64_t y1 = std::min<int64_t>(t.top + t.height, t.screenHeight);
  if (x1 <= x0 || y1 <= y0) return p;
  p.x = static_cast<int>(x0);
  p.y = static_cast<int>(y0);
  p.w = static_cast<int>(x1 - x0);
  p.h = static_cast<int>(y1 - y0);
  // Source columns under the visible columns (the edges rounded outward).
  auto lo = [](int64_t d, int64_t src, int64_t len) { return static_cast<int>(d * src / len); };
  // Rounding up keeps a source column that is partly visible. With 3 source columns over 10
  // pixels, visible pixels 4 to 5 give lo = 1 and hi = 2, so column 1 stays.
  auto hi = [](int64_t d, int64_t src, int64_t len) { return static_cast<int>((d * src + len - 1) / len); };
  const int sx0 = lo(x0 - t.left, srcW, t.width), sx1 = std::min(srcW, hi(x1 - t.left, srcW, t.width));
  const int sy0 = lo(y0 - t.top, srcH, t.height), sy1 = std::min(srcH, hi(y1 - t.top, srcH, t.height));
  p.cropL = sx0;
  // At least one source column is kept, so the crop cannot leave an empty picture for the scaler.
  p.cropR = srcW - std::max(sx1, sx0 + 1);
  p.cropT = sy0;
  p.cropB = srcH - std::max(sy1, sy0 + 1);
  return p;
}

// FFmpeg polls this during blocking reads and gives up on a non-zero result. `opaque` is the
// decoder's stop_, so StopWorker can join a worker that is stuck in a slow read.
int Interrupt(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

// The FFmpeg contexts belong to the worker while it runs; Open and Close touch them when no worker
// exists. The caller and the worker share queue_, eof_ and lastEnd_ under mutex_, while stop_ and
// skipBefore_ are atomic because the worker reads them without the lock.
class FfmpegMovie : public MovieDecoder {
 public:
  FfmpegMovie(std::string path, const MovieTarget& target) : path_(std::move(path)), target_(target) {}
  // The worker must be joined first: Close frees the contexts it decodes with.
  ~FfmpegMovie() override {
    StopWorker();
    Close();
  }

  // A failing step returns at once and leaves what was made so far in the members; the next Close
  // frees it.
  bool Open(MovieError* error) {
    // This setting is global to FFmpeg in the process, not tied to this movie.
    av_log_set_level(AV_LOG_QUIET);
    format_ = avformat_alloc_context();
    if (!format_) return Fail(error, 1, "zumret: out of memory");
    // The context is allocated by hand so that the callback is already in place while
    // avformat_open_input reads.
    format_->interrupt_callback.callback = Interrupt;
    format_->interrupt_callback.opaque = &stop_;
    int r = avformat_open_input(&format_, path_.c_str(), nullptr, nullptr);
    if (r < 0) {
      // avformat_open_input has freed the context on failure, so Close must not see the pointer
      // again.
      format_ = nullptr;
      return Fail(error, 1, ErrorText(r));
    }
    // Sizes the container states are checked before any frame is decoded.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* p = format_->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width != 0 || p->height != 0) &&
          !SizeAcceptable(p->width, p->height))
        return Fail(error, 1,
                    "zumret: the frame size " + std::to_string(p->width) + "x" + std::to_string(p->height) +
                        " is too large");
    }
    // FFmpeg expects one dictionary per stream known at this point. The limit reaches the decoders
    // it opens for probing, before codec_ exists, and the dictionaries stay ours to free.
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    for (AVDictionary*& d : options) av_dict_set_int(&d, "max_pixels", kMaxMoviePixels, 0);
    r = avformat_find_stream_info(format_, options.empty() ? nullptr : options.data());
    for (AVDictionary*& d : options) av_dict_free(&d);
    if (r < 0) return Fail(error, 1, ErrorText(r));
    // Some containers do not start at 0; Timing subtracts this so that the first frame shows near
    // 0.
    start_ = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;

    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    const AVCodec* audioDecoder = nullptr;
    info_.hasAudio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &audioDecoder, 0) >= 0 &&
                     audioDecoder != nullptr;
    if (stream_ >= 0 && decoder) {
      AVStream* st = format_->streams[stream_];
      // Probing may have found a size the header did not state, so it is checked once more.
      if (st->codecpar->width != 0 && !SizeAcceptable(st->codecpar->width, st->codecpar->height))
        return Fail(error, 1, "zumret: the frame size is too large");
      codec_ = avcodec_alloc_context3(decoder);
      if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0)
        return Fail(error, 2, "zumret: out of memory");
      codec_->max_pixels = kMaxMoviePixels;
      // Decoding stays on the worker thread alone.
      codec_->thread_count = 1;
      r = avcodec_open2(codec_, decoder, nullptr);
      if (r < 0) return Fail(error, 2, ErrorText(r));
      // A picture the scaler cannot convert for the screen is refused now,
      // not frame after frame.
      if (codec_->pix_fmt != AV_PIX_FMT_NONE && codec_->width > 0 && codec_->height > 0) {
        // The context is made just to see whether it can be; Deliver makes the one for the real
        // sizes.
        SwsContext* probe = sws_getContext(codec_->width, codec_->height, codec_->pix_fmt, 16, 16, AV_PIX_FMT_BGR24,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!probe) return Fail(error, 3, "zumret: the picture's pixel format cannot be converted");
        sws_freeContext(probe);
      }
      info_.hasVideo = true;
      info_.width = codec_->width;
      info_.height = codec_->height;
      // The average rate is preferred. For 30000/1001 frames a second, 1000 * 1001 / 30000 gives a
      // frame length of 33 ms.
      const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (rate.num > 0 && rate.den > 0)
        frameMs_ = std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, 1000);
    } else {
      // A movie without decodable video may still play as sound alone.
      stream_ = -1;
    }
    if (!info_.hasVideo && !info_.hasAudio) return Fail(error, 2, "zumret: no picture or sound to decode");
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return Fail(error, 2, "zumret: out of memory");
    return true;
  }

  // No worker runs yet, so eof_ needs no lock. A movie without video starts at its end, which
  // keeps a waiting FrameAt from sleeping forever.
  void StartWorker() {
    stop_ = false;
    eof_ = !info_.hasVideo;
    if (info_.hasVideo) worker_ = std::thread([this] { Work(); });
  }

  const MovieInfo& info() const override { return info_; }

  // A frame is handed out once: a second call at the same time returns null unless another frame
  // has become due. Waiting turns skipping off, so what is shown does not depend on decoding
  // speed.
  std::shared_ptr<const MovieFrame> FrameAt(int64_t ms, bool wait) override {
    std::unique_lock<std::mutex> lock(mutex_);
    skipBefore_ = wait ? std::numeric_limits<int64_t>::min() : ms;
    std::shared_ptr<const MovieFrame> due;
    for (;;) {
      // Keeps the last due frame and drops those before it: with starts 0, 40, 80 and 120, a call
      // at 90 returns the one at 80 and leaves 120 queued.
      while (!queue_.empty() && queue_.front()->startMs <= ms) {
        due = queue_.front();
        queue_.pop_front();
        changed_.notify_all();
      }
      // A queued frame that starts after `ms` proves that no better one can follow, since starts
      // ascend.
      if (!wait || !queue_.empty() || eof_) break;
      changed_.wait(lock);
    }
    if (due) lastEnd_ = due->endMs;
    return due;
  }

  // The queue is emptied by FrameAt, so this stays false until the caller has fetched the last
  // frames.
  bool VideoEnded(int64_t ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return eof_ && queue_.empty() && ms >= lastEnd_;
  }

  // Reopens the file by its path instead of seeking. serial_ runs on, so frames after a rewind do
  // not repeat earlier numbers.
  bool Rewind() override {
    StopWorker();
    Close();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
      lastEnd_ = 0;
      prevStart_ = prevEnd_ = 0;
      seenFrame_ = false;
    }
    info_ = MovieInfo{};
    MovieError ignored;
    // StopWorker left this true, and Interrupt would abort the reads in Open.
    stop_ = false;
    if (!Open(&ignored)) {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failed rewind counts as ended, so a waiting FrameAt returns.
      eof_ = true;
      return false;
    }
    StartWorker();
    return true;
  }

 private:
  bool Fail(MovieError* error, int step, std::string reason) {
    if (error) *error = MovieError{step, std::move(reason)};
    return false;
  }

  // May run twice, as in a Rewind followed by the destructor: the free calls accept null, and the
  // pointers are null afterwards.
  void Close() {
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    stream_ = -1;
  }

  void StopWorker() {
    stop_ = true;
    {
      // Taking the lock before notifying closes the gap in which the worker has tested stop_ but
      // is not yet asleep; it would miss the wake-up and the join would hang.
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  }

  // Takes finished frames until the decoder asks for input (EAGAIN), then feeds it one packet.
  // Deliver blocks this loop while the queue is full.
  void Work() {
    int bad = 0;
    bool draining = false;
    while (!stop_) {
      int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        Deliver(frame_);
        av_frame_unref(frame_);
        continue;
      }
      if (r == AVERROR_EOF || draining) break;
      if (r != AVERROR(EAGAIN)) break;
      r = av_read_frame(format_, packet_);
      if (r < 0) {
        // A null packet makes the decoder release the frames it still holds. Read errors come here
        // as well as the end of the file, so a truncated movie plays up to the break.
        avcodec_send_packet(codec_, nullptr);
        draining = true;
        continue;
      }
      if (packet_->stream_index == stream_) {
        if (avcodec_send_packet(codec_, packet_) < 0) {
          if (++bad > kMaxBadPackets) {
            av_packet_unref(packet_);
            break;
          }
        } else {
          bad = 0;
        }
      }
      av_packet_unref(packet_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached on each way out of the loop, since a waiting FrameAt depends on it.
    eof_ = true;
    changed_.notify_all();
  }

  // When the frame shows, kept in order and free of absurd gaps.
  void Timing(const AVFrame* f, int64_t* start, int64_t* end) {
    const AVStream* st = format_->streams[stream_];
    int64_t ms = prevEnd_;
    const int64_t pts = f->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
      // With a time base of 1/90000 and a start_ of 500000, pts 99000 is 1100 - 500 = 600 ms.
      const int64_t t = av_rescale_q(pts, st->time_base, AVRational{1, 1000}) - start_ / 1000;
      // After a frame at 80 to 120 ms, a time of 100 is taken, and so is 10120; 80 or 10121 is
      // replaced by 120. Starts therefore strictly ascend, which FrameAt relies on.
      if (!seenFrame_ ? t >= 0 && t <= kMaxGapMs : t > prevStart_ && t <= prevEnd_ + kMaxGapMs) ms = t;
      else if (!seenFrame_) ms = 0;
    }
    int64_t length = frameMs_;
    if (f->pkt_duration > 0)
      length = std::clamp<int64_t>(av_rescale_q(f->pkt_duration, st->time_base, AVRational{1, 1000}), 1, 1000);
    seenFrame_ = true;
    prevStart_ = ms;
    prevEnd_ = ms + length;
    *start = ms;
    *end = ms + length;
  }

  void Deliver(AVFrame* f) {
    auto out = std::make_shared<MovieFrame>();
    // Timing comes before the early returns, so a dropped frame still moves the clock for the next
    // one.
    Timing(f, &out->startMs, &out->endMs);
    out->serial = ++serial_;
    if (out->endMs <= skipBefore_.load()) return;  // late: never shown
    // The frame size can change in mid-stream, after the checks in Open.
    if (!SizeAcceptable(f->width, f->height)) return;
    const Placement p = Place(target_, f->width, f->height);
    out->x = p.x;
    out->y = p.y;
    // A frame wholly off the screen is queued without pixels, so timing and the end of the movie
    // still work.
    if (p.w > 0 && p.h > 0) {
      f->crop_left = static_cast<size_t>(p.cropL);
      f->crop_right = static_cast<size_t>(p.cropR);
      f->crop_top = static_cast<size_t>(p.cropT);
      f->crop_bottom = static_cast<size_t>(p.cropB);
      // Cropping moves the plane pointers and shrinks f->width and f->height, so the scaler reads
      // just the visible part. The flag permits unaligned pointers, which exact left edges may
      // need.
      if (av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED) < 0) return;
      // Reuses the context while sizes and format stay the same; otherwise the old one is freed,
      // so the result must replace sws_ even when it is null.
      sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), p.w, p.h,
                                  AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!sws_) return;
      out->width = p.w;
      out->height = p.h;
      out->bgr.resize(static_cast<size_t>(p.w) * p.h * 3);
      uint8_t* dst[4] = {out->bgr.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {p.w * 3, 0, 0, 0};
      if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Scaling is done before the lock is taken, so FrameAt is not held up by it. stop_ is part of
    // the condition because nobody may fetch frames during shutdown.
    changed_.wait(lock, [&] { return stop_ || queue_.size() < kFrameQueue; });
    if (stop_) return;
    queue_.push_back(std::move(out));
    changed_.notify_all();
  }

  const std::string path_;
  const MovieTarget target_;
  MovieInfo info_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int64_t start_ = 0;  // AV_TIME_BASE units
  int64_t frameMs_ = kDefaultFrameMs;
  // The worker's own.
  int64_t prevStart_ = 0, prevEnd_ = 0;
  bool seenFrame_ = false;
  uint64_t serial_ = 0;

  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> skipBefore_{std::numeric_limits<int64_t>::min()};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const MovieFrame>> queue_;
  bool eof_ = false;
  int64_t lastEnd_ = 0;
};

}  // namespace

// When Open fails, the destructor releases the half-opened movie. On success decoding begins at
// once and fills the queue before the first FrameAt.
std::unique_ptr<MovieDecoder> OpenMovie(const std::string& pathUtf8, const MovieTarget& target,
                                        MovieError* error) {
  auto movie = std::make_unique<FfmpegMovie>(pathUtf8, target);
  if (!movie->Open(error)) return nullptr;
  movie->StartWorker();
  return movie;
}

std::unique_ptr<audio::PcmStream> OpenMovieSound(const std::string& pathUtf8) {
  return audio::ToMixFormat(audio::OpenWithFfmpeg(audio::OpenFileReader(pathUtf8)));
}

bool WriteTestMovie(const std::string& pathUtf8, int w, int h, int frames,
                    void (*paint)(int frame, int w, int h, uint8_t* rgb)) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "mpeg", pathUtf8.c_str()) < 0 || !fmt) return false;
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  AVCodecContext* c = enc ? avcodec_alloc_context3(enc) : nullptr;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVFrame* yuv = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  // Failures from here on fall through to the shared cleanup at the end.
  bool ok = c && st && yuv && pkt;
  if (ok) {
    c->width = w;
    c->height = h;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    // Scales 4 Mbit/s at 1280x720 by area: 640x360 gets 1000000. The 64-bit start keeps the
    // product from overflowing int.
    c->bit_rate = int64_t{4000000} * w * h / (1280 * 720);
    ok = avcodec_open2(c, enc, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
    st->time_base = c->time_base;
  }
  if (ok) ok = avio_open(&fmt->pb, pathUtf8.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  if (ok) {
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = w;
    yuv->height = h;
    ok = av_frame_get_buffer(yuv, 0) >= 0;
    sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ok = ok && sws;
  }
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      // Packets are timed in frames, but writing the header may have changed the stream's time
      // base; at 1/90000, frame 1 becomes 3600.
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(fmt, pkt);
    }
  };
  for (int i = 0; ok && i < frames; ++i) {
    paint(i, w, h, rgb.data());
    // The encoder may still hold the last picture's buffer; this gives yuv a fresh one in that
    // case.
    ok = av_frame_make_writable(yuv) >= 0;
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {w * 3};
    sws_scale(sws, src, srcStride, 0, h, yuv->data, yuv->linesize);
    yuv->pts = i;
    ok = ok && avcodec_send_frame(c, yuv) >= 0;
    drain();
  }
  if (ok) {
    // The null frame flushes pictures the encoder has held back; they must be written before the
    // trailer.
    avcodec_send_frame(c, nullptr);
    drain();
    ok = av_write_trailer(fmt) >= 0;
  }
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&yuv);
  avcodec_free_context(&c);
  // avformat_free_context does not close the file, so that comes first.
  if (fmt && fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}

}  // namespace zumret::video
