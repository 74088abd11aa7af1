// libFuzzer target: the Ogg Vorbis, MP3, MIDI (FluidSynth's loader from
// memory) and FFmpeg decoders and the choice by content, on arbitrary
// bytes. The first byte picks the decoder; at most two seconds are decoded,
// looping streams included, so a hostile song cannot run for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/audio/decoders.h"

namespace {
constexpr int kMaxFrames = 2 * 44100;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret::audio;
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  auto in = BorrowedReader(data + 1, size - 1);
  std::unique_ptr<PcmStream> s;
  switch (pick % 5) {
    case 0: s = OpenVorbis(std::move(in)); break;
    case 1: s = OpenMp3(std::move(in)); break;
    case 2: s = OpenMidi(std::move(in)); break;
    case 3: s = OpenWithFfmpeg(std::move(in)); break;
    default: s = OpenAnySound(std::move(in), pick & 0x80); break;
  }
  if (!s) return 0;
  auto mix = ToMixFormat(std::move(s), (pick & 0x40) != 0);
  if (!mix) return 0;
  std::vector<int16_t> out(2 * 4096);
  for (int done = 0, rounds = 0; done < kMaxFrames && rounds < 2;) {
    const int n = mix->Read(out.data(), 4096);
    if (n < 0 || n > 4096) std::abort();
    done += n;
    if (n == 0) {
      ++rounds;
      if (!mix->Rewind()) break;
    }
  }
  return 0;
}
