// libFuzzer target: the WAV reader (chunk scan, PCM decoding, the hand-over
// of other encodings to FFmpeg) and the conversion to the mixer's format,
// on arbitrary bytes. What it decodes is a whole number of stereo frames
// within the bound, and decodes the same again after a rewind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio/decoders.h"

namespace {
constexpr size_t kMaxFrames = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret::audio;
  auto stream = OpenWav(BorrowedReader(data, size));
  if (!stream) return 0;
  if (stream->channels() < 1 || stream->channels() > kMaxStreamChannels || stream->rate() < kMinStreamRate ||
      stream->rate() > kMaxStreamRate)
    std::abort();
  std::vector<int16_t> first, second;
  DecodeToMix(*stream, kMaxFrames, first);
  if (first.size() % 2 != 0 || first.size() > 2 * kMaxFrames) std::abort();
  if (stream->Rewind()) {
    DecodeToMix(*stream, kMaxFrames, second);
    if (second != first) std::abort();
  }
  return 0;
}
