// The channels through the script: dwave and its family, volumes on the
// attenuation law, loop music with its sample-exact handover, ducking,
// system sounds, the Ogg libraries' contract, and the errors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.h"

#include "sound/sound_internal.h"
#include "tests/unit/sound_media_test.h"

namespace zumret {
namespace {

using namespace soundtest;
using test::Sjis;

class SoundChannels : public SoundRig {};

// A ramp of `frames` frames: frame i holds base + i.
std::vector<int16_t> Ramp(int frames, int base) {
  std::vector<int16_t> r(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) r[static_cast<size_t>(i)] = static_cast<int16_t>(base + i);
  return r;
}

TEST_F(SoundChannels, VolumesFollowTheAttenuationLaw) {
  // A 1 kHz tone on the voice and on an effect channel at several volumes:
  // each mixed 25 hundredths of a dB lower per step of attenuation.
  Put("tone.wav", MonoWav(Tone(1000, 44100, 44100, 16000)));
  const double full = 16000 / std::sqrt(2.0);
  struct Case {
    const char* setup;
    int ch;
    double db;
  };
  const Case cases[] = {{"sevol 50", 1, -12.5}, {"sevol 100", 2, 0}, {"sevol 90", 3, -2.5},
                        {"voicevol 50", 0, -12.5}, {"voicevol 80", 0, -5}, {"defsevol 20", 4, -20}};
  uint32_t at = 0;
  std::vector<std::pair<uint32_t, double>> expected;
  for (const Case& c : cases) {
    MustRun(std::string(c.setup) + "\ndwave " + std::to_string(c.ch) + ",\"tone.wav\"");
    expected.push_back({at, c.db});
    Advance(1000);
    at += 1000;
  }
  const std::vector<int16_t> out = Captured();
  ASSERT_EQ(out.size(), 2 * Frame(at));
  for (size_t i = 0; i < expected.size(); ++i) {
    const size_t from = Frame(expected[i].first) + 441, to = Frame(expected[i].first + 1000) - 441;
    EXPECT_NEAR(Db(LeftRms(out, from, to) / full), expected[i].second, 0.5) << cases[i].setup;
  }
}

TEST_F(SoundChannels, LoopingRepeatsUntilStoppedAtThatMoment) {
  Put("ramp.wav", MonoWav(Ramp(441, 1000)));  // 10 ms
  MustRun("dwaveloop 1,\"ramp.wav\"");
  Advance(250);
  MustRun("dwavestop 1");
  Advance(50);
  const std::vector<int16_t> out = Captured();
  const size_t stop = Frame(250);
  ASSERT_EQ(out.size(), 2 * Frame(300));
  for (size_t i = 0; i < stop; ++i) ASSERT_EQ(out[2 * i], 1000 + static_cast<int>(i % 441)) << i;
  for (size_t i = stop; i < out.size() / 2; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_FALSE(mixer().Loaded(1));
}

TEST_F(SoundChannels, OneShotsEndOnTheirOwnAndTheTimerReleasesThem) {
  Put("ramp.wav", MonoWav(Ramp(4410, 1)));  // 100 ms
  MustRun("dwave 5,\"ramp.wav\"\ndwave 0,\"ramp.wav\"");
  EXPECT_TRUE(SoundVoicePlaying(e()));
  MustRun("wait 150");
  EXPECT_FALSE(mixer().Playing(5));  // a timer tick released it
  EXPECT_FALSE(mixer().Loaded(5));
  EXPECT_FALSE(SoundVoicePlaying(e()));
  // A channel asked to play with nothing in it does not hold up auto mode.
  MustRun("dwaveplay 0");
  EXPECT_FALSE(SoundVoicePlaying(e()));
}

TEST_F(SoundChannels, LoadThenPlayAndEmptyNamesStop) {
  Put("ramp.wav", MonoWav(Ramp(4410, 1)));
  MustRun("dwaveload 7,\"ramp.wav\"");
  EXPECT_TRUE(mixer().Loaded(7));
  EXPECT_FALSE(mixer().Playing(7));
  MustRun("dwaveplayloop 7");
  EXPECT_TRUE(mixer().Looping(7));
  Advance(300);
  EXPECT_TRUE(mixer().Loaded(7));
  MustRun("dwave 7,\"\"");
  EXPECT_FALSE(mixer().Loaded(7));
  MustRun("dwaveloop 8,\"ramp.wav\"\ndwaveload 8,\"\"");
  EXPECT_FALSE(mixer().Loaded(8));
}

TEST_F(SoundChannels, SkipModeAndSoundOffOnlyStop) {
  Put("ramp.wav", MonoWav(Ramp(4410, 1)));
  MustRun("dwaveloop 1,\"ramp.wav\"");
  e().input.skipMode = 1;
  MustRun("dwave 1,\"ramp.wav\"");
  EXPECT_FALSE(mixer().Loaded(1));
  MustRun("mode_wave_demo\ndwave 1,\"ramp.wav\"");
  EXPECT_TRUE(mixer().Playing(1));
  e().input.skipMode = 0;
  e().settings.soundOn = 0;
  MustRun("dwave 1,\"ramp.wav\"");
  EXPECT_FALSE(mixer().Loaded(1));
}

TEST_F(SoundChannels, LoopMusicJoinsItsPartsSampleExactly) {
  // Intro 0.5 s counting up from 1, loop 0.3 s counting down from -1.
  Put("bgm/intro.wav", MonoWav(Ramp(22050, 1)));
  std::vector<int16_t> loop(13230);
  for (size_t i = 0; i < loop.size(); ++i) loop[i] = static_cast<int16_t>(-1 - static_cast<int>(i));
  Put("bgm/loop.wav", MonoWav(loop));
  for (const char* mode : {"bgmdownmode 0", "bgmdownmode 1"}) {
    MustRun(std::string(mode) + "\nloopbgm \"bgm\\intro.wav\",\"bgm\\loop.wav\"");
    EXPECT_EQ(e().sound.loopState, 1);
    Advance(499);
    EXPECT_EQ(e().sound.loopState, 1);
    Advance(11);  // the audio thread has seen the intro end
    EXPECT_EQ(e().sound.loopState, 2) << mode;
    EXPECT_FALSE(mixer().Loaded(kLoopIntroChannel));
    EXPECT_TRUE(mixer().Looping(kLoopChannel));
    Advance(1000);
    MustRun("loopbgmstop");
    EXPECT_EQ(e().sound.loopState, 0);
    EXPECT_TRUE(e().sound.loopIntroName.empty());
  }
  const std::vector<int16_t> out = Captured();
  ASSERT_GE(out.size(), 2 * Frame(3020));
  for (size_t start : {size_t{0}, Frame(1510)}) {
    for (size_t i = 0; i < Frame(1510); ++i) {
      const int want = i < 22050 ? static_cast<int>(i) + 1 : -1 - static_cast<int>((i - 22050) % 13230);
      ASSERT_EQ(out[2 * (start + i)], want) << "frame " << i;
    }
  }
}

TEST_F(SoundChannels, LoopMusicFadesOutOverTheBgmFadeTime) {
  Put("loop.wav", MonoWav(Constant(16000, 44100)));
  MustRun("bgmfadeout 1000\nloopbgm \"loop.wav\",\"loop.wav\"");
  Advance(200);
  const uint32_t start = now();
  MustRun("loopbgmstop");
  EXPECT_NEAR(static_cast<double>(now() - start), 1000, 30);
  Advance(100);
  const std::vector<int16_t> out = Captured();
  ASSERT_GT(out.size(), 2 * Frame(start + 1005));
  // A quarter of a dB quieter every 10 ms.
  for (uint32_t ms : {200u, 400u, 600u}) {
    const size_t at = Frame(start + ms + 5);
    EXPECT_NEAR(Db(std::abs(out[2 * at]) / 16000.0), -0.25 * (ms / 10 + 1), 0.3) << ms;
  }
  EXPECT_EQ(out[2 * Frame(start + 1005)], 0);
  EXPECT_EQ(mixer().Attenuation(kLoopChannel), 0);  // the next music starts at the normal level
}

TEST_F(SoundChannels, AVoiceDucksTheMusicAndItComesBack) {
  Put("music.wav", MonoWav(Constant(16000, 44100)));
  Put("voice.wav", MonoWav(Tone(440, 44100, 22050, 8000)));  // 0.5 s
  MustRun("bgmdownmode 1\nbgmvol 80\nbgm \"music.wav\"");
  Advance(100);
  EXPECT_EQ(e().sound.bgmAttenuation, 20);
  MustRun("dwave 0,\"voice.wav\"");
  std::vector<int32_t> seen;
  for (int i = 0; i < 100; ++i) {
    Advance(10);
    seen.push_back(e().sound.bgmAttenuation);
  }
  // Down in steps of 2 until the volume is half of 80, held while the voice
  // plays, then back in steps of 2.
  int32_t most = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(std::abs(seen[i] - seen[i - 1]), 2) << i;
    most = std::max(most, seen[i]);
  }
  EXPECT_EQ(most, 60);
  EXPECT_EQ(seen[40], 60);  // 0.41 s: still speaking
  EXPECT_EQ(seen.back(), 20);
  EXPECT_EQ(e().sound.normalBgmAttenuation, 20);
}

TEST_F(SoundChannels, SystemSoundsPlayOnChannelTen) {
  Put("click.wav", MonoWav(Ramp(4410, 1)));
  MustRun("clickvoice \"click.wav\",\"\"");
  host().Post(100, Message{kMsgLButtonUp, 0, 0});
  MustRun("click");
  EXPECT_TRUE(mixer().Playing(kSystemSoundChannel));
  PlaySystemSound(e(), "");  // an empty name leaves it alone
  EXPECT_TRUE(mixer().Playing(kSystemSoundChannel));
}

TEST_F(SoundChannels, VoiceWordsPlayOnChannelZeroAndTheWavePlayer) {
  Put("voice/a.wav", MonoWav(Ramp(44100, 1)));
  MustRun("dva");
  EXPECT_TRUE(mixer().IsPlaying(kVoiceChannel));
  MustRun("va");
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kWave));
  EXPECT_EQ(e().input.voiceStopOnClick, 1);
  host().Post(now() + 10, Message{kMsgLButtonUp, 0, 0});
  MustRun("wait 20");
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kWave));  // a click stops a "v" voice
  EXPECT_TRUE(mixer().IsPlaying(kVoiceChannel));           // not the other one
}

TEST_F(SoundChannels, OggLoadsNativelyWhateverItsCaseAndIsNotPadded) {
  Put("SHORT.OGG", ReadBytes(Fixture("short.ogg")));
  MustRun("dwaveloop 3,\"short.ogg\"");
  auto sound = mixer().Sound(3);
  ASSERT_NE(sound, nullptr);
  EXPECT_NEAR(static_cast<double>(sound->size()) / 2, 11025, 300);  // 0.25 s, not a second
}

TEST_F(SoundChannels, DamagedOrUnknownFilesAreQuiet) {
  Put("bad.wav", "RIFF....WAVEnothing here");
  Put("bad.ogg", std::string(5000, 'x'));
  MustRun("dwave 1,\"bad.wav\"\ndwave 2,\"bad.ogg\"");
  EXPECT_FALSE(mixer().Loaded(1));
  EXPECT_FALSE(mixer().Loaded(2));
}

TEST_F(SoundChannels, Errors) {
  Put("song.mid", ReadBytes(Fixture("song.mid")));
  struct Case {
    const char* script;
    const char* title;  // empty: no error
    const char* message;
  };
  const Case cases[] = {
      {"dwave 1,\"missing.wav\"", "ロードエラー", "ファイルmissing.wavを開けません。"},
      {"dwaveload 1,\"missing.wav\"", "ロードエラー", "ファイルmissing.wavを開けません。"},
      {"dwave 1,\"song.mid\"", "ロードエラー", "ファイルsong.midを開けません。"},
      {"loopbgm \"missing.wav\",\"x.wav\"", "ロードエラー", "ファイルmissing.wavを開けません。"},
      {"dwave 200,\"a.wav\"", "エラー", "チャンネルは０～１９９です。"},
      {"dwavestop -1", "エラー", "チャンネルは０～１９９です。"},
      {"chvol 200,50", "エラー", "チャンネルは０～１９９です。"},
      {"voicevol 101", "エラー", "ボリュームは０～１００です。"},
      {"sevol -1", "エラー", "ボリュームは０～１００です。"},
      {"bgmvol 200", "エラー", "ボリュームは０～１００です。"},
      {"getvoicevol 5", "構文エラー", "getvoicevolの第一引数は数字変数です。"},
      {"getsevol $1", "構文エラー", "getsevolの第一引数は数字変数です。"},
      {"getmp3vol 1", "構文エラー", "getbgmvolの第一引数は数字変数です。"},
      {"getbgmvol 1", "構文エラー", "getbgmvolの第一引数は数字変数です。"},
      {"getcdvol 1", "構文エラー", "getcdvolの第一引数は数字変数です。"},
  };
  for (const Case& c : cases) {
    auto fatal = Run(c.script);
    ASSERT_TRUE(fatal) << c.script;
    EXPECT_EQ(fatal->title, c.title) << c.script;
    EXPECT_EQ(fatal->message, c.message) << c.script;
  }
  // The volume is stored and applied before the error ends the run.
  EXPECT_EQ(e().sound.bgmAttenuation, -100);
  // nodv silences dwave alone; noloaderror silences every load.
  MustRun("nodv\ndwave 1,\"missing.wav\"\ndwave 1,\"song.mid\"");
  ASSERT_TRUE(Run("dwaveload 1,\"missing.wav\""));
  MustRun("noloaderror\ndwaveload 1,\"missing.wav\"\nloopbgm \"missing.wav\",\"x.wav\"");
}

// The Ogg player and decoder libraries, as a game would ship them; here
// their entries are functions of the test that record the calls.
std::vector<std::string> g_calls;
int g_openResult = 1;
std::string Call(const std::string& s) {
  g_calls.push_back(s);
  return s;
}
int FakeOpen(int ch, const char* path, int offset, int size) {
  std::string p(path);
  Call("Open " + std::to_string(ch) + " " + p.substr(p.find_last_of('/') + 1) + " " + std::to_string(offset) +
       " " + std::to_string(size));
  return g_openResult;
}
int FakeClose(int ch) { return Call("Close " + std::to_string(ch)).size() > 0; }
int FakePlay(int ch, int loop) { return Call("Play " + std::to_string(ch) + " " + std::to_string(loop)).size() > 0; }
int FakePlay2(int ch, double n) { return Call("Play2 " + std::to_string(ch) + " " + std::to_string(n)).size() > 0; }
int FakeVolume(int ch, int v) { return Call("Volume " + std::to_string(ch) + " " + std::to_string(v)).size() > 0; }
int FakeIsPlaying(int ch) { return 0x100; }  // a zero low byte: the voice has ended

int FakeOggOpen(const char*, int* channels, int* rate, int* bytes) {
  *channels = 1;
  *rate = 22050;
  *bytes = 2 * 2205;  // 0.1 s
  return 1;
}
int FakeOggDecode(void* out, int bytes) {
  auto* s = static_cast<int16_t*>(out);
  for (int i = 0; i < bytes / 2; ++i) s[i] = 5000;
  return bytes;
}
int FakeOggClose() { return 0; }

TEST_F(SoundChannels, TheOggPlayerTakesChannelsWhenItCan) {
  Put("tone.ogg", ReadBytes(Fixture("tone1k.ogg")));
  OggLibrary& o = e().ogg;
  o.playerLoaded = true;
  o.Open = &FakeOpen;
  o.Close = &FakeClose;
  o.Play = &FakePlay;
  o.Play2 = &FakePlay2;
  o.Volume = &FakeVolume;
  o.IsPlaying = &FakeIsPlaying;
  g_calls.clear();
  g_openResult = 1;
  MustRun("sevol 60\ndwaveloop 3,\"tone.ogg\"\nchvol 3,50\ndwaveplay 3\ndwavestop 3");
  const std::vector<std::string> want = {"Open 3 tone.ogg 0 0", "Volume 3 -1000", "Play 3 1", "Volume 3 -1250",
                                         "Volume 3 -1000", "Play 3 0", "Close 3"};
  EXPECT_EQ(g_calls, want);
  EXPECT_FALSE(mixer().Loaded(3));
  EXPECT_FALSE(SoundVoicePlaying(e()));
  // The player refuses: the sound plays on our own channel.
  g_openResult = 0;
  MustRun("dwave 4,\"tone.ogg\"");
  EXPECT_TRUE(mixer().Playing(4));
  EXPECT_EQ(o.channels[4], 0);
}

TEST_F(SoundChannels, TheOggDecoderLibraryDecodesForTheChannels) {
  Put("x.ogg", "not read by the fake library");
  OggLibrary& o = e().ogg;
  o.decoderLoaded = true;
  o.OggOpen = &FakeOggOpen;
  o.OggDecode = &FakeOggDecode;
  o.OggClose = &FakeOggClose;
  MustRun("dwave 2,\"x.ogg\"");
  auto sound = mixer().Sound(2);
  ASSERT_NE(sound, nullptr);
  EXPECT_NEAR(static_cast<double>(sound->size()) / 2, 4410, 64);  // 0.1 s at 44100 Hz, unpadded
  EXPECT_NEAR((*sound)[2000], 5000, 2);
}

// With a device the device's thread pulls the mix and the audio thread is a
// thread of its own, beside the main thread: the loop music still hands over.
// (Its passes are those of the virtual clock, tested above.)
class SoundDevice : public test::GameDirTest {};

TEST_F(SoundDevice, TheAudioThreadWorksBesideThePullingDevice) {
  EngineState& e = test::NewEngine();
  Put("intro.wav", MonoWav(Constant(100, 4410)));
  Put("loop.wav", MonoWav(Constant(200, 4410)));
  audio::SetRealTimeDevice(true);
  StartSound(e);
  ASSERT_TRUE(e.sound.mixer->realTime());
  test::SetScript(e, "\"intro.wav\",\"loop.wav\"\n", false);
  FindCommand("loopbgm")(e);
  // The device: pulls a second of sound; then the thread has its time.
  std::vector<int16_t> block(2048);
  int16_t last = 0;
  for (int i = 0; i < 44; ++i) {
    audio::PullOutput(block.data(), 1024);
    last = block[2046];
  }
  for (int i = 0; i < 400 && e.sound.loopState != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(e.sound.loopState, 2);
  EXPECT_EQ(last, 200);  // the loop part sounds
  ReleaseSound(e);
  audio::SetRealTimeDevice(false);
  EXPECT_FALSE(e.sound.thread.joinable());
  ResetProcessState(nullptr);
}

}  // namespace
}  // namespace zumret
