// The sound decoders and the mixer, on bytes built here and on the small
// committed fixtures: what comes out at 44100 Hz stereo, how damaged input
// is refused, and how the mixer sums, scales and joins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/decoders.h"
#include "sound/mixer.h"
#include "tests/unit/sound_media_test.h"

namespace zumret {
namespace {

using namespace soundtest;

std::unique_ptr<audio::PcmStream> WavStream(const std::string& bytes) {
  return audio::OpenWav(audio::MemoryReader(std::make_shared<const std::string>(bytes)));
}

std::vector<int16_t> DecodeAll(std::unique_ptr<audio::PcmStream> s) {
  std::vector<int16_t> out;
  if (s) audio::DecodeToMix(*s, size_t{1} << 24, out);
  return out;
}

std::unique_ptr<audio::PcmStream> FixtureStream(const char* name) {
  return audio::OpenAnySound(audio::OpenFileReader(Fixture(name)));
}

WavSpec Extensible(const std::string& extra) {
  WavSpec w = Spec(0xFFFE, 1, 44100, 16);
  w.formatExtra = extra;
  return w;
}

TEST(SoundWav, SampleFormatsDecodeToTheSameFrames) {
  // One frame a kind: the value 0x4000 (half scale) in every sample layout.
  struct Case {
    const char* what;
    WavSpec spec;
    std::string frame;
  };
  std::string f32;
  float half = 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &half, 4);
  Le(f32, bits, 4);
  std::string ext;
  Le(ext, 22, 2);            // cbSize
  Le(ext, 16, 2);            // valid bits
  Le(ext, 4, 4);             // channel mask
  Le(ext, 1, 2);             // sub-format: PCM
  ext += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  const Case cases[] = {
      {"8-bit", Spec(1, 1, 44100, 8), std::string("\xC0", 1)},
      {"16-bit", Spec(1, 1, 44100, 16), std::string("\x00\x40", 2)},
      {"24-bit", Spec(1, 1, 44100, 24), std::string("\x00\x00\x40", 3)},
      {"32-bit", Spec(1, 1, 44100, 32), std::string("\x00\x00\x00\x40", 4)},
      {"float", Spec(3, 1, 44100, 32), f32},
      {"extensible", Extensible(ext), std::string("\x00\x40", 2)},
  };
  for (const Case& c : cases) {
    std::string data;
    for (int i = 0; i < 100; ++i) data += c.frame;
    std::vector<int16_t> out = DecodeAll(WavStream(WavBytes(c.spec, data)));
    ASSERT_EQ(out.size(), 200u) << c.what;
    EXPECT_NEAR(out[100], 0x4000, 1) << c.what;
    EXPECT_EQ(out[100], out[101]) << c.what << ": mono is heard on both sides";
  }
}

TEST(SoundWav, ChunksAreFoundByScanningAndATruncatedFilePlaysWhatItHas) {
  WavSpec spec;
  spec.channels = 2;
  spec.before = "LIST" + std::string("\x04\x00\x00\x00", 4) + "abcd" + "junkfm";  // a false start of "fmt "
  spec.dataSize = 4 * 1000;  // says 1000 frames, holds 250
  std::string data;
  for (int i = 0; i < 250; ++i) {
    Le(data, static_cast<uint16_t>(i), 2);
    Le(data, static_cast<uint16_t>(-i), 2);
  }
  std::vector<int16_t> out = DecodeAll(WavStream(WavBytes(spec, data) + "x"));  // plus half a frame
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(out[2 * 249], 249);
  EXPECT_EQ(out[2 * 249 + 1], -249);
}

TEST(SoundWav, DamagedFilesAreRefused) {
  const std::string ok = Pcm16(Constant(100, 10));
  auto big = WavSpec{};
  big.formatExtra = std::string(200, '\0');  // a format area over 144 bytes
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no fmt", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd"},
      {"fmt cut short", "RIFF\x10\0\0\0WAVEfmt \x10\0\0\0\x01\0"},
      {"no data", WavBytes(WavSpec{}, ok).substr(0, 36)},
      {"format too large", WavBytes(big, ok)},
      {"no channels", WavBytes(Spec(1, 0, 44100, 16), ok)},
      {"nine channels", WavBytes(Spec(1, 9, 44100, 16), ok)},
      {"rate 0", WavBytes(Spec(1, 1, 0, 16), ok)},
      {"12 bits", WavBytes(Spec(1, 1, 44100, 12), ok)},
      {"no whole frame", WavBytes(Spec(1, 2, 44100, 16), "ab")},
      {"unknown codec", WavBytes(Spec(0x7777, 1, 44100, 16), ok)},
  };
  for (const auto& [what, bytes] : cases) EXPECT_EQ(WavStream(bytes), nullptr) << what;
}

TEST(SoundWav, OtherRatesAndChannelsAreConverted) {
  // One second of a 1 kHz tone at 11025 Hz stereo becomes one second at
  // 44100 Hz with the tone intact.
  std::vector<int16_t> mono = Tone(1000, 11025, 11025, 10000), stereo;
  for (int16_t v : mono) stereo.insert(stereo.end(), {v, v});
  std::vector<int16_t> out = DecodeAll(WavStream(WavBytes(Spec(1, 2, 11025, 16), Pcm16(stereo))));
  ASSERT_NEAR(static_cast<double>(out.size()) / 2, 44100, 64);
  EXPECT_NEAR(LeftCrossings(out, 1000, 41100), 2 * 1000 * 40100 / 44100, 4);
  EXPECT_NEAR(Db(LeftRms(out, 1000, 41100) / (10000 / std::sqrt(2.0))), 0, 0.5);
}

TEST(SoundDecoders, FixturesDecodeToTheirTone) {
  // name, seconds, tone (Hz)
  struct Case {
    const char* name;
    double seconds;
    int hz;
  };
  const Case cases[] = {{"tone1k.ogg", 1, 1000}, {"tone1k.mp3", 1, 1000}, {"tone1k.flac", 0.5, 1000},
                        {"adpcm.wav", 0.5, 1000}, {"short.ogg", 0.25, 500}};
  for (const Case& c : cases) {
    std::vector<int16_t> out = DecodeAll(FixtureStream(c.name));
    const size_t frames = out.size() / 2;
    // MP3 adds its encoder's delay and padding.
    EXPECT_NEAR(static_cast<double>(frames), c.seconds * 44100, 2500) << c.name;
    const size_t from = 2205, to = static_cast<size_t>(c.seconds * 44100) - 2205;
    ASSERT_GT(frames, to) << c.name;
    const double expected = 2.0 * c.hz * double(to - from) / 44100;
    EXPECT_NEAR(LeftCrossings(out, from, to), expected, expected * 0.02 + 2) << c.name;
    EXPECT_GT(LeftRms(out, from, to), 1500) << c.name;  // the fixtures' tones peak at 1/8 of full scale
  }
}

TEST(SoundDecoders, ContentDecidesTheDecoder) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    audio::SoundFormat format;
  };
  const Case cases[] = {
      {"RIFF\0\0\0\0WAVE"s, audio::SoundFormat::kWav},
      {"RIFF\0\0\0\0AVI "s, audio::SoundFormat::kUnknown},
      {"OggS", audio::SoundFormat::kVorbis},
      {"MThd", audio::SoundFormat::kMidi},
      {"ID3\x03", audio::SoundFormat::kMp3},
      {"\xFF\xFB\x90\x00", audio::SoundFormat::kMp3},
      {"\xFF\xFB\xF0\x00", audio::SoundFormat::kUnknown},  // bitrate index 15 is no frame
      {"fLaC", audio::SoundFormat::kUnknown},
  };
  for (const Case& c : cases) {
    std::string head = c.head;
    head.resize(16, '\0');
    EXPECT_EQ(audio::SniffSoundFormat(reinterpret_cast<const uint8_t*>(head.data()), head.size()), c.format)
        << c.head;
  }
}

TEST(SoundDecoders, DamagedInputGivesNothingRatherThanNoise) {
  // Random bytes, and the fixtures cut or with their middle overwritten:
  // either refused, or the good part and then the end.
  std::string noise(20000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  EXPECT_EQ(audio::OpenAnySound(audio::BorrowedReader(reinterpret_cast<const uint8_t*>(noise.data()), noise.size())),
            nullptr);
  for (const char* name : {"tone1k.ogg", "tone1k.mp3", "tone1k.flac", "adpcm.wav", "song.mid"}) {
    const std::string whole = ReadBytes(Fixture(name));
    for (size_t cut : {size_t{0}, size_t{13}, whole.size() / 3}) {
      auto bytes = std::make_shared<const std::string>(whole.substr(0, cut));
      std::vector<int16_t> out = DecodeAll(audio::OpenAnySound(audio::MemoryReader(bytes)));
      EXPECT_LE(out.size(), size_t{2} * 44100 * 2) << name << " cut at " << cut;
    }
    std::string damaged = whole;
    for (size_t i = damaged.size() / 3; i < damaged.size() / 2; ++i) damaged[i] = noise[i];
    std::vector<int16_t> out =
        DecodeAll(audio::OpenAnySound(audio::MemoryReader(std::make_shared<const std::string>(damaged))));
    EXPECT_LE(out.size(), size_t{2} * 44100 * 2) << name << " damaged";
  }
}

TEST(SoundDecoders, StreamsLoopWithoutAGapAndRewind) {
  // 1000 frames of a ramp at 44100 Hz mono: looping gives the ramp again
  // straight after its last frame.
  std::vector<int16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 10);
  auto looped = audio::ToMixFormat(WavStream(MonoWav(ramp)), true);
  ASSERT_NE(looped, nullptr);
  std::vector<int16_t> out(2 * 2500);
  ASSERT_EQ(looped->Read(out.data(), 2500), 2500);
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(out[static_cast<size_t>(2 * i)], (i % 1000) * 10) << i;

  auto once = audio::ToMixFormat(WavStream(MonoWav(ramp)), false);
  EXPECT_EQ(once->Read(out.data(), 2500), 1000);
  EXPECT_EQ(once->Read(out.data(), 10), 0);
  ASSERT_TRUE(once->Rewind());
  EXPECT_EQ(once->Read(out.data(), 2500), 1000);
  EXPECT_EQ(out[2 * 999], 9990);
}

TEST(SoundDecoders, ARewoundStreamSoundsTheSameAgain) {
  // A loop is the same every time round, whichever decoder reads the file.
  for (const char* name : {"adpcm.wav", "tone1k.ogg", "tone1k.mp3", "tone1k.flac", "song.mid"}) {
    const std::string bytes = ReadBytes(Fixture(name));
    auto stream = audio::OpenAnySound(audio::MemoryReader(std::make_shared<const std::string>(bytes)));
    ASSERT_NE(stream, nullptr);
    std::vector<int16_t> first, second;
    ASSERT_TRUE(audio::DecodeToMix(*stream, size_t{1} << 22, first));
    ASSERT_TRUE(stream->Rewind()) << name;
    ASSERT_TRUE(audio::DecodeToMix(*stream, size_t{1} << 22, second));
    // A song's second time round begins under the reverb of the first, as
    // on a real synthesiser: the same length, not the same samples.
    if (std::string(name) == "song.mid")
      EXPECT_EQ(first.size(), second.size());
    else
      EXPECT_EQ(first, second) << name;
  }
}

TEST(SoundDecoders, AStreamThatChangesItsLayoutEnds) {
  // Mono MP3 frames followed by stereo ones: the first part plays, then the
  // stream ends (the converter was made for the first layout).
  const std::string bytes = ReadBytes(Fixture("tone1k.mp3")) + ReadBytes(Fixture("music.mp3"));
  for (bool viaFfmpeg : {false, true}) {
    auto in = audio::MemoryReader(std::make_shared<const std::string>(bytes));
    auto stream = viaFfmpeg ? audio::OpenWithFfmpeg(std::move(in)) : audio::OpenMp3(std::move(in));
    ASSERT_NE(stream, nullptr);
    std::vector<int16_t> out = DecodeAll(std::move(stream));
    EXPECT_LT(out.size() / 2, size_t{44100} * 3 / 2) << viaFfmpeg;
    EXPECT_GT(out.size() / 2, size_t{44100} * 3 / 4) << viaFfmpeg;
  }
}

TEST(SoundMidi, ASongRendersAndEndsAtItsLastTick) {
  if (audio::MidiSoundfontPath().empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  auto song = audio::ToMixFormat(audio::OpenMidi(audio::OpenFileReader(Fixture("song.mid"))));
  ASSERT_NE(song, nullptr);
  std::vector<int16_t> out = DecodeAll(std::move(song));
  // Two half-second notes: the last tick is at one second.
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 44100, 128);
  EXPECT_GT(LeftRms(out, 2205, 19845), 300);   // the first note
  EXPECT_GT(LeftRms(out, 24255, 41895), 300);  // the second
  // Not a MIDI file: refused.
  EXPECT_EQ(audio::OpenMidi(audio::MemoryReader(std::make_shared<const std::string>("MThd\0\0\0\6"))), nullptr);
}

// ---- the mixer ----

std::shared_ptr<const SoundFrames> Frames(const std::vector<int16_t>& mono) {
  auto f = std::make_shared<SoundFrames>();
  for (int16_t v : mono) f->insert(f->end(), {v, v});
  return f;
}

std::vector<int16_t> Pull(Mixer& m, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  m.Mix(out.data(), frames);
  return out;
}

TEST(SoundMixer, AttenuationFollowsTheLaw) {
  // -25 hundredths of a dB per step, silence at 100; volumes outside
  // -10000..0 are refused and the gain stays.
  struct Case {
    int32_t attenuation;
    double db;  // expected level; NAN: silent
  };
  const Case cases[] = {{0, 0}, {1, -0.25}, {50, -12.5}, {99, -24.75}, {100, NAN}, {400, -100}};
  const std::vector<int16_t> tone = Tone(1000, 44100, 44100, 20000);
  const double reference = LeftRms(Pull(*[&] {
    static Mixer m(false);
    m.Load(1, Frames(tone));
    m.Play(1, false, -1);
    return &m;
  }(), 44100), 0, 44100);
  for (const Case& c : cases) {
    Mixer m(false);
    m.Load(1, Frames(tone));
    m.Play(1, false, c.attenuation);
    const double rms = LeftRms(Pull(m, 44100), 0, 44100);
    if (std::isnan(c.db)) {
      EXPECT_EQ(rms, 0) << c.attenuation;
    } else if (c.db > -90) {
      EXPECT_NEAR(Db(rms / reference), c.db, 0.05) << c.attenuation;
    } else {
      EXPECT_LT(rms, 1) << c.attenuation;
    }
  }
  Mixer m(false);
  m.Load(1, Frames(tone));
  m.SetAttenuation(1, 20);
  m.SetAttenuation(1, -50);  // +12.5 dB: refused
  m.Play(1, false, -1);
  EXPECT_NEAR(Db(LeftRms(Pull(m, 44100), 0, 44100) / reference), -5, 0.05);
  EXPECT_EQ(m.Attenuation(1), -50);
}

TEST(SoundMixer, ChannelsAreSummedAndClippedNotWrapped) {
  Mixer m(false);
  m.Load(1, Frames(Constant(30000, 100)));
  m.Load(2, Frames(Constant(20000, 100)));
  m.Load(3, Frames(Constant(-30000, 50)));
  m.Load(4, Frames(Constant(-20000, 50)));
  m.Load(5, Frames(Constant(1000, 100)));
  for (int ch = 1; ch <= 5; ++ch) m.Play(ch, false, -1);
  std::vector<int16_t> out = Pull(m, 200);
  EXPECT_EQ(out[0], 1000);       // 30000 + 20000 - 30000 - 20000 + 1000: within range
  EXPECT_EQ(out[2 * 60], 32767);     // 51000
  EXPECT_EQ(out[2 * 150], 0);        // every sound has ended
  m.Load(6, Frames(Constant(-30000, 10)));
  m.Load(7, Frames(Constant(-30000, 10)));
  m.Play(6, false, -1);
  m.Play(7, false, -1);
  EXPECT_EQ(Pull(m, 10)[0], -32768);
}

TEST(SoundMixer, OneShotsEndAndSignalLoopsRepeat) {
  Mixer m(false);
  m.Load(3, Frames(Constant(100, 300)));
  m.Play(3, false, -1);
  EXPECT_TRUE(m.IsPlaying(3));
  Pull(m, 299);
  EXPECT_TRUE(m.IsPlaying(3));
  Pull(m, 1);
  EXPECT_FALSE(m.IsPlaying(3));  // noticed: the channel is released
  EXPECT_FALSE(m.Loaded(3));

  m.Load(4, Frames(Constant(100, 300)));
  m.Play(4, true, -1);
  std::vector<int16_t> out = Pull(m, 1000);
  EXPECT_EQ(out[2 * 999], 100);
  EXPECT_FALSE(m.IsPlaying(4));  // looping channels never count as playing
  EXPECT_TRUE(m.Loaded(4));
  // A channel asked to play with nothing loaded has nothing that could end.
  m.Play(5, false, -1);
  EXPECT_FALSE(m.IsPlaying(5));
}

TEST(SoundMixer, TheLoopPartStartsAtTheIntrosLastFrame) {
  // Intro: 1000 frames counting 1, 2, 3...; loop: 300 frames counting down
  // from -1. At every block size the join has no gap and no overlap.
  std::vector<int16_t> intro(1000), loop(300);
  for (int i = 0; i < 1000; ++i) intro[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  for (int i = 0; i < 300; ++i) loop[static_cast<size_t>(i)] = static_cast<int16_t>(-1 - i);
  for (int block : {1, 7, 64, 1000, 4096}) {
    Mixer m(false);
    m.Load(kLoopIntroChannel, Frames(intro));
    m.Load(kLoopChannel, Frames(loop));
    m.ChainOnEnd(kLoopIntroChannel, kLoopChannel);
    m.Play(kLoopIntroChannel, false, -1);
    std::vector<int16_t> all;
    while (all.size() < 2 * 2000) {
      std::vector<int16_t> part = Pull(m, block);
      all.insert(all.end(), part.begin(), part.end());
    }
    for (int i = 0; i < 2000; ++i) {
      const int16_t want = i < 1000 ? static_cast<int16_t>(i + 1) : static_cast<int16_t>(-1 - (i - 1000) % 300);
      ASSERT_EQ(all[static_cast<size_t>(2 * i)], want) << "block " << block << " frame " << i;
    }
    EXPECT_TRUE(m.HandOver(kLoopIntroChannel, kLoopChannel));
    EXPECT_TRUE(m.Looping(kLoopChannel));
    EXPECT_FALSE(m.Loaded(kLoopIntroChannel));
  }
}

}  // namespace
}  // namespace zumret
