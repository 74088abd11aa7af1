// Sound: the mixer with 32 channels playing, pulled as a device pulls it
// (1024 frames at a time), and decoding Ogg Vorbis, MP3 and MIDI to the
// mixer's 44100 Hz stereo. Each reports "audio_s_per_s", seconds of sound
// made per second of one core: its inverse is the fraction of a core that
// playing in real time takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/decoders.h"
#include "sound/mixer.h"

namespace zumret {
namespace {

std::string FixturePath(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/../tests/fixtures/sound/" + name;
}

void BM_Mix32Channels(benchmark::State& state) {
  Mixer m(false);
  // Ten seconds of a different tone on each channel, at different volumes,
  // half of them looping.
  for (int ch = 1; ch <= 32; ++ch) {
    auto frames = std::make_shared<SoundFrames>(size_t{2} * 441000);
    for (size_t i = 0; i < 441000; ++i) {
      const auto v = static_cast<int16_t>(3000 * std::sin(i * 0.01 * ch));
      (*frames)[2 * i] = (*frames)[2 * i + 1] = v;
    }
    m.Load(ch, frames);
    m.Play(ch, ch % 2 == 0, ch % 4 == 0 ? 0 : ch);
  }
  std::vector<int16_t> out(2048);
  for (auto _ : state) {
    for (int block = 0; block < 44100 / 1024 + 1; ++block) m.Mix(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 44.0 * 1024 / 44100,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix32Channels)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state, const char* name, double seconds) {
  const std::string path = FixturePath(name);
  std::vector<int16_t> out;
  for (auto _ : state) {
    auto stream = audio::OpenAnySound(audio::OpenFileReader(path));
    if (!stream || !audio::DecodeToMix(*stream, size_t{1} << 24, out)) {
      state.SkipWithError("cannot decode the fixture");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}

void BM_DecodeOgg(benchmark::State& state) { Decode(state, "music.ogg", 3); }
void BM_DecodeMp3(benchmark::State& state) { Decode(state, "music.mp3", 3); }
void BM_RenderMidi(benchmark::State& state) {
  if (audio::MidiSoundfontPath().empty()) {
    state.SkipWithError("no General MIDI soundfont installed");
    return;
  }
  Decode(state, "song.mid", 1);
}
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMidi)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumret
