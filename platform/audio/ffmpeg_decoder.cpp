// Everything the dedicated decoders do not take goes through FFmpeg: the
// input is read through the ByteReader by a custom I/O context, the first
// audio stream is decoded and converted to 44100 Hz 16-bit, mono or stereo.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

constexpr int kIoBuffer = 32768;
// Formats FFmpeg only guesses at are not taken: random bytes must not play
// as noise.
constexpr int kMinProbeScore = AVPROBE_SCORE_MAX / 4;
constexpr int kMaxBadPackets = 256;

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  size_t n = static_cast<ByteReader*>(opaque)->Read(buf, static_cast<size_t>(size));
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<ByteReader*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return in->Size();
  int64_t base = whence == SEEK_CUR ? in->Tell() : whence == SEEK_END ? in->Size() : 0;
  return in->Seek(base + offset) ? in->Tell() : -1;
}

class FfmpegStream : public PcmStream {
 public:
  explicit FfmpegStream(std::unique_ptr<ByteReader> in) : in_(std::move(in)) { rate_ = kMixRate; }
  ~FfmpegStream() override { Close(); }

  void Close() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    stream_ = -1;
  }

  bool Open() {
    av_log_set_level(AV_LOG_QUIET);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kIoBuffer, 0, in_.get(), ReadPacket, nullptr, SeekInput);
    if (!io_) {
      av_free(buffer);
      return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return false;
    }
    if (format_->probe_score < kMinProbeScore) return false;
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) return false;
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0) return false;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
    if (codec_->sample_rate < kMinStreamRate || codec_->sample_rate > kMaxStreamRate ||
        codec_->ch_layout.nb_channels < 1 || codec_->ch_layout.nb_channels > kMaxStreamChannels)
      return false;
    // Mono stays mono (ToMixFormat doubles it at full level); more
    // channels are mixed down to two.
    channels_ = codec_->ch_layout.nb_channels == 1 ? 1 : 2;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return packet_ && frame_;
  }

  int Read(int16_t* out, int frames) override {
    int done = 0;
    while (done < frames) {
      // What the resampler already holds comes first.
      const size_t width = static_cast<size_t>(channels_);
      if (!pending_.empty()) {
        const int n = std::min<int>(frames - done, static_cast<int>(pending_.size() / width) - pendingAt_);
        std::memcpy(out + static_cast<size_t>(done) * width, pending_.data() + static_cast<size_t>(pendingAt_) * width,
                    static_cast<size_t>(n) * width * sizeof(int16_t));
        pendingAt_ += n;
        done += n;
        if (static_cast<size_t>(pendingAt_) * width >= pending_.size()) {
          pending_.clear();
          pendingAt_ = 0;
        }
        continue;
      }
      if (ended_) break;
      if (!DecodeMore()) ended_ = true;
    }
    return done;
  }

  // Opened afresh: a demuxer's seek to the start does not always land
  // where its first read did, and a loop must sound the same every time.
  bool Rewind() override {
    Close();
    pending_.clear();
    pendingAt_ = 0;
    drained_ = false;
    ended_ = !in_->Seek(0) || !Open();
    return !ended_;
  }

 private:
  // Made for the first decoded frame: a decoder may report another layout
  // before it has decoded anything.
  bool MakeResampler(const AVFrame* f) {
    if (f->ch_layout.nb_channels < 1 || f->ch_layout.nb_channels > kMaxStreamChannels ||
        f->sample_rate < kMinStreamRate || f->sample_rate > kMaxStreamRate)
      return false;
    AVChannelLayout target;
    av_channel_layout_default(&target, channels_);
    AVChannelLayout inLayout;
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
      av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
      return false;
    inChannels_ = f->ch_layout.nb_channels;
    inRate_ = f->sample_rate;
    inFormat_ = f->format;
    int r = swr_alloc_set_opts2(&swr_, &target, AV_SAMPLE_FMT_S16, kMixRate, &inLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    return r >= 0 && swr_init(swr_) >= 0;
  }

  // Converts one frame (or, with null, what the resampler still holds).
  bool Convert(const AVFrame* f) {
    if (!swr_) return f == nullptr;  // nothing was decoded: nothing to flush
    const int in = f ? f->nb_samples : 0;
    const int room = swr_get_out_samples(swr_, in);
    if (room <= 0) return f != nullptr;
    std::vector<int16_t> buf(static_cast<size_t>(room) * channels_);
    uint8_t* outp = reinterpret_cast<uint8_t*>(buf.data());
    const int n = swr_convert(swr_, &outp, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, in);
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n) * channels_);
    pending_ = std::move(buf);
    pendingAt_ = 0;
    return true;
  }

  // Decodes until the resampler yields something; false at the end.
  bool DecodeMore() {
    int bad = 0;
    while (pending_.empty()) {
      int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        // The resampler was made for the first frame.
        if (!swr_ && !MakeResampler(frame_)) {
          av_frame_unref(frame_);
          return false;
        }
        if (frame_->ch_layout.nb_channels != inChannels_ || frame_->sample_rate != inRate_ ||
            frame_->format != inFormat_ || !frame_->extended_data) {
          av_frame_unref(frame_);
          return false;  // the layout changed mid-stream
        }
        const bool ok = Convert(frame_);
        av_frame_unref(frame_);
        if (!ok) return false;
        continue;
      }
      if (r == AVERROR_EOF) {
        if (drained_) return false;
        drained_ = true;
        if (!Convert(nullptr)) return false;
        return !pending_.empty();
      }
      if (r != AVERROR(EAGAIN)) return false;
      r = av_read_frame(format_, packet_);
      if (r < 0) {
        avcodec_send_packet(codec_, nullptr);  // drain
        continue;
      }
      if (packet_->stream_index == stream_ && avcodec_send_packet(codec_, packet_) < 0 && ++bad > kMaxBadPackets) {
        av_packet_unref(packet_);
        return false;
      }
      av_packet_unref(packet_);
    }
    return true;
  }

  std::unique_ptr<ByteReader> in_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  int stream_ = -1;
  int inChannels_ = 0, inRate_ = 0, inFormat_ = -1;  // what the resampler takes
  std::vector<int16_t> pending_;
  int pendingAt_ = 0;
  bool ended_ = false;
  bool drained_ = false;
};

}  // namespace

std::unique_ptr<PcmStream> OpenWithFfmpeg(std::unique_ptr<ByteReader> in) {
  if (!in) return nullptr;
  in->Seek(0);
  auto s = std::make_unique<FfmpegStream>(std::move(in));
  if (!s->Open()) return nullptr;
  return s;
}

}  // namespace zumret::audio
