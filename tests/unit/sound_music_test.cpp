// The music players through the script: background music with its fades
// and voice mode, the wave player, MIDI, CD tracks, stop and StopAllSound,
// the CD volume and the volume queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/executor.h"
#include "platform/fs/fs.h"
#include "sound/sound_internal.h"
#include "tests/unit/sound_media_test.h"

namespace zumret {
namespace {

using namespace soundtest;

// Sounds are judged in two ways: by the engine's state right after a script, and by the mixed
// samples. Captured() closes the capture file, so a test calls it once, after its last step that
// mixes, and finds a moment by its time from the start.
class SoundMusic : public SoundRig {
 protected:
  // Scripts hand their results to the test through numeric variables, as getcdvol %1 followed by
  // Var(1).
  int32_t Var(int n) { return NumVar(e(), n); }
};

TEST_F(SoundMusic, MusicOfEveryFormatStreams) {
  struct Case {
    const char* file;
    const char* fixture;
  };
  const Case cases[] = {{"a.ogg", "tone1k.ogg"}, {"b.mp3", "tone1k.mp3"}, {"c.flac", "tone1k.flac"},
                        {"d.wav", "adpcm.wav"}, {"e.mid", "song.mid"}};
  // The tracks follow one another in a single capture. Track i starts at 300 * i ms because the
  // next bgmonce takes over the same stream, so c.flac, with i = 2, fills 600 to 900 ms.
  for (const Case& c : cases) {
    Put(c.file, ReadBytes(Fixture(c.fixture)));
    MustRun(std::string("bgmonce \"") + c.file + "\"");
    EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kBgm)) << c.file;
    EXPECT_EQ(e().sound.bgmName, c.file);
    Advance(300);
  }
  const std::vector<int16_t> out = Captured();
  // The loudness window stays 50 ms away from both ends of a track's slot, so neither a start nor
  // a change of track counts.
  for (size_t i = 0; i < 5; ++i) {
    // Without a soundfont the song is still expected to run as a stream, but its sound cannot be
    // judged.
    if (i == 4 && audio::MidiSoundfontPath().empty()) continue;
    EXPECT_GT(LeftRms(out, Frame(300 * i + 50), Frame(300 * i + 250)), 300) << cases[i].file;
  }
}

TEST_F(SoundMusic, LoopingMusicStartsOverWithoutAGap) {
  // 4410 samples last 100 ms, so 1000 ms holds ten rounds. The ramp runs from 1 to 4410 and never
  // holds 0, so a silent frame, a lost one or a repeated one breaks the sequence.
  std::vector<int16_t> ramp(4410);
  for (int i = 0; i < 4410; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  Put("loop.wav", MonoWav(ramp));
  MustRun("bgm \"loop.wav\"");
  Advance(1000);
  const std::vector<int16_t> out = Captured();
  // Frame 4409 must be 4410 and frame 4410 must be 1 again. An ASSERT stops at the first wrong
  // frame instead of reporting all that follow it.
  for (size_t i = 0; i < Frame(1000); ++i) ASSERT_EQ(out[2 * i], static_cast<int>(i % 4410) + 1) << i;
  EXPECT_TRUE(e().sound.bgmLoop);
  EXPECT_TRUE(e().sound.bgmSaved);
}

TEST_F(SoundMusic, FadeOutStepsAQuarterDecibelEveryTenMilliseconds) {
  Put("music.wav", MonoWav(Constant(16000, 44100)));
  // A fade of 1000 ms over 100 volume steps gives 10 ms a step. At a quarter decibel each, the
  // last step is 25 dB down.
  MustRun("bgmfadeout 1000\nbgm \"music.wav\"");
  Advance(100);
  const uint32_t start = now();
  // The fade holds the script, and the host's clock runs on during it, so the difference in now()
  // is the length of the fade.
  MustRun("bgmstop");
  EXPECT_NEAR(static_cast<double>(now() - start), 1000, 30);
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kBgm));
  EXPECT_EQ(e().sound.bgmAttenuation, 0);  // back to where the fade began
  EXPECT_TRUE(e().sound.bgmName.empty());
  Advance(100);
  const std::vector<int16_t> out = Captured();
  // The capture holds two samples per frame, hence the factor 2. The frames read below must exist
  // before they are indexed.
  ASSERT_GT(out.size(), 2 * Frame(start + 1010));
  for (uint32_t step : {1u, 20u, 40u, 80u}) {
    // Looks at the middle of a step: step 40 covers 390 to 400 ms after the start, is read at 395
    // ms and should be 10 dB down.
    const size_t at = Frame(start + 10 * (step - 1) + 5);
    EXPECT_NEAR(Db(out[2 * at] / 16000.0), -0.25 * step, 0.2) << step;
  }
  // The attenuation is back at 0 by now, so silence here shows that the stream was stopped before
  // the volume came back.
  EXPECT_EQ(out[2 * Frame(start + 1005)], 0);
}

TEST_F(SoundMusic, FadeInStartsSilentAndReachesTheVolume) {
  Put("music.wav", MonoWav(Constant(16000, 44100)));
  // Volume 80 is attenuation 20. The fade runs from attenuation 100 down to that, not to 0.
  MustRun("bgmvol 80\nbgmfadein 500");
  const uint32_t start = now();
  MustRun("bgm \"music.wav\"");
  EXPECT_NEAR(static_cast<double>(now() - start), 500, 20);
  EXPECT_EQ(e().sound.bgmAttenuation, 20);
  Advance(50);
  const std::vector<int16_t> out = Captured();
  // The first step is true silence, although 100 steps of a quarter decibel would leave the music
  // audible at 25 dB down.
  EXPECT_EQ(out[2 * Frame(start + 2)], 0);
  // Half of the 500 ms has passed, so the attenuation is halfway between 100 and 20: 60, or 15 dB
  // down. After the end it stays at 20, or 5 dB down.
  EXPECT_NEAR(Db(out[2 * Frame(start + 250)] / 16000.0), -0.25 * 60, 0.6);
  EXPECT_NEAR(Db(out[2 * Frame(start + 520)] / 16000.0), -5, 0.1);
}

TEST_F(SoundMusic, SkippingFadesEightTimesFaster) {
  Put("music.wav", MonoWav(Constant(16000, 44100)));
  MustRun("bgmfadeout 800\nbgm \"music.wav\"");
  e().input.skipMode = 1;
  const uint32_t start = now();
  MustRun("bgmstop");
  // 800 ms divided by 8 is 100 ms.
  EXPECT_NEAR(static_cast<double>(now() - start), 100, 20);
}

TEST_F(SoundMusic, VoiceModeSpeaksAtTheVoiceVolumeAndStopsAtOnce) {
  Put("voice/a.mp3", ReadBytes(Fixture("tone1k.mp3")));
  // The command mva carries the file name in itself: what follows "mv" is looked up as
  // voice/a.mp3.
  MustRun("bgmvol 90\nvoicevol 50\nbgmfadeout 1000\nmva");
  EXPECT_EQ(e().sound.bgmVoiceMode, 1);
  EXPECT_TRUE(SoundVoicePlaying(e()));
  const uint32_t start = now();
  MustRun("bgmstop");
  EXPECT_EQ(now(), start);  // no fade in voice mode
  // The stop above ended the first clip, so it is started again, this time to run to its own end.
  MustRun("mva");
  Advance(1200);
  EXPECT_FALSE(SoundVoicePlaying(e()));  // ended: seen complete and stopped
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kBgm));
  // bgmvol 90 is attenuation 10. Had voice mode written its volume here, voicevol 50 would have
  // left 50.
  EXPECT_EQ(e().sound.bgmAttenuation, 10);  // volumes in voice mode are not the music's
}

TEST_F(SoundMusic, TheWavePlayerLoopsFromTheTimerTick) {
  Put("ramp.wav", MonoWav(Constant(1000, 4410)));  // 100 ms
  MustRun("waveloop \"ramp.wav\"\nwait 400");
  const std::vector<int16_t> out = Captured();
  // Playing, a gap of at most one timer tick, playing again.
  EXPECT_EQ(out[2 * Frame(50)], 1000);
  // 0 can stand for "not found" because the search begins at 100 ms, well past frame 0.
  size_t resumed = 0;
  for (size_t i = Frame(100); i < Frame(200); ++i)
    if (out[2 * i] == 1000) {
      resumed = i;
      break;
    }
  ASSERT_GT(resumed, 0u);
  // The clip ends at 100 ms and the rig's timer ticks every 30 ms, so the restart is due by 130
  // ms. One more millisecond allows for rounding.
  EXPECT_LE(resumed, Frame(131));
}

TEST_F(SoundMusic, MidiSongsLoopFromTheTimerTickAndPlayOnce) {
  if (audio::MidiSoundfontPath().empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  // The name on disk and the one in the script differ in case, so the lookup has to ignore it.
  Put("song.MID", ReadBytes(Fixture("song.mid")));
  MustRun("play \"song.mid\"\nwait 1500");
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kMidi));  // started again after its last tick
  // The wait must outlast the song, or StreamEnded below would not hold yet. With midiLoop at 0
  // the tick leaves the ended song alone.
  MustRun("playonce \"song.mid\"\nwait 1100");
  EXPECT_TRUE(mixer().StreamEnded(StreamSlot::kMidi));
  EXPECT_EQ(e().sound.midiLoop, 0);
  const std::vector<int16_t> out = Captured();
  // Capture time counts from the first play command, so this window lies in its 1500 ms wait,
  // before playonce.
  EXPECT_GT(LeftRms(out, Frame(1050), Frame(1400)), 300);  // the second time round
}

TEST_F(SoundMusic, CdTracksFollowTheTrackRules) {
  // The two names differ in case and both must count as tracks, which cdTracks shows.
  Put("cd/track01.ogg", ReadBytes(Fixture("tone1k.ogg")));
  Put("cd/Track02.OGG", ReadBytes(Fixture("short.ogg")));
  MustRun("play \"*2\"");
  EXPECT_EQ(e().sound.cdTracks, 2);
  EXPECT_EQ(e().sound.cdTrack, 2);
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kCd));
  Advance(100);
  MustRun("cdfadeout 0\nplayonce \"*3\"");  // past the last track: the last one plays
  // cdTrack keeps the number that was asked for, 3, though the sound comes from track 2.
  EXPECT_EQ(e().sound.cdTrack, 3);
  Advance(100);
  const std::vector<int16_t> out = Captured();
  // Track 2 is the 500 Hz tone, in both requests.
  EXPECT_NEAR(LeftCrossings(out, Frame(10), Frame(90)), 80, 3);
  // A 500 Hz tone changes sign 1000 times a second, so 80 ms give 80 crossings. A 1 kHz tone would
  // give 160.
  EXPECT_NEAR(LeftCrossings(out, Frame(110), Frame(190)), 80, 3);
}

TEST_F(SoundMusic, ADiscOfOneTrackPlaysItAndLoopsAfterItsEnd) {
  Put("cd/track01.ogg", ReadBytes(Fixture("short.ogg")));
  MustRun("play \"*1\"");
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kCd));
  // One round ends at 250 ms and a second would end at 500 ms, so a stream still running at 400 ms
  // has been restarted.
  MustRun("wait 400");  // 0.25 s long: it has ended and started again
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kCd));
  EXPECT_EQ(e().sound.cdTrack, 1);
}

TEST_F(SoundMusic, TheCdFadeBlocksOnlyWhileATrackPlays) {
  Put("cd/track01.ogg", ReadBytes(Fixture("tone1k.ogg")));
  uint32_t start = now();
  MustRun("playstop\nstop");
  EXPECT_EQ(now(), start);  // nothing playing: at once
  MustRun("setcdvol 40000\nplay \"*1\"");
  start = now();
  // No cdfadeout was given, so the start-up fade time of 1000 ms applies. The sum is 990 + 1000 =
  // 1990 ms.
  MustRun("playstop\ngetcdvol %1");
  // 99 steps of a hundredth of the fade time, then a second for the drive.
  EXPECT_EQ(now() - start, 99u * 10 + 1000);
  EXPECT_EQ(Var(1), 40000);  // the volume is back
  EXPECT_EQ(e().sound.cdTrack, -1);
  // This switch takes away the whole delay, the second for the drive as well as the fade steps.
  e().sound.cdFadeOff = 1;
  MustRun("play \"*1\"");
  start = now();
  MustRun("playstop");
  EXPECT_EQ(now(), start);
  // Turned off, the CD plays nothing.
  e().settings.cdAudioOn = 0;
  MustRun("play \"*1\"");
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kCd));
}

TEST_F(SoundMusic, StopEndsTheMusicButNotTheChannels) {
  Put("a.wav", MonoWav(Constant(1000, 44100)));
  Put("cd/track01.wav", MonoWav(Constant(1000, 44100)));
  Put("song.mid", ReadBytes(Fixture("song.mid")));
  // The four music players have a stream slot each and can sound together. dwaveloop uses a
  // numbered mixer channel instead, which is why stop passes it by.
  MustRun("dwaveloop 1,\"a.wav\"\nwaveloop \"a.wav\"\nbgm \"a.wav\"\nplay \"song.mid\"\nplay \"*1\"");
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kCd));
  MustRun("cdfadeout 0\nstop");
  for (StreamSlot slot : {StreamSlot::kBgm, StreamSlot::kWave, StreamSlot::kMidi, StreamSlot::kCd})
    EXPECT_FALSE(mixer().StreamPresent(slot)) << static_cast<int>(slot);
  EXPECT_TRUE(mixer().Playing(1));
}

TEST_F(SoundMusic, AResetStopsEverythingThatLoopsAndKeepsOneShots) {
  Put("a.wav", MonoWav(Constant(1000, 44100)));
  // Four seconds, because the two fades of the reset take two. A one-second clip would have ended
  // by itself before channel 2 is checked.
  Put("long.wav", MonoWav(Constant(1000, 4 * 44100)));
  Put("song.mid", ReadBytes(Fixture("song.mid")));
  MustRun("dwaveloop 1,\"a.wav\"\ndwave 2,\"long.wav\"\nwaveloop \"a.wav\"\nbgm \"a.wav\"\nplay \"song.mid\"\n"
          "loopbgm \"a.wav\",\"a.wav\"\nbgmfadeout 1000");
  // The scripts that Run builds have no *start label, so one is put in place before the reset.
  test::SetScript(e(), "*start\n", true);
  const uint32_t start = now();
  auto fatal = test::CatchFatal([&] { ResetGame(e()); });
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(now() - start, 2000u);  // the loop music, then the music, each over the fade time
  EXPECT_FALSE(mixer().Loaded(1));
  EXPECT_TRUE(mixer().Playing(2));
  EXPECT_EQ(e().sound.loopState, 0);
  for (StreamSlot slot : {StreamSlot::kBgm, StreamSlot::kWave, StreamSlot::kMidi})
    EXPECT_FALSE(mixer().StreamPresent(slot)) << static_cast<int>(slot);
  EXPECT_EQ(e().sound.bgmFadeOutMs, 1000);  // a reset keeps the fade settings
}

TEST_F(SoundMusic, TheErrorRoutineStopsEverythingAtOnce) {
  // What the fatal error and the window's destruction call: no fade, and the
  // fade times back at their start-up values for the next definition pass.
  Put("a.wav", MonoWav(Constant(1000, 44100)));
  Put("cd/track01.wav", MonoWav(Constant(1000, 44100)));
  MustRun("bgmfadeout 1000\nbgmfadein 300\ncdfadeout 500\nbgm \"a.wav\"\nplay \"*1\"\nloopbgm \"a.wav\",\"a.wav\"\n"
          "dwaveloop 3,\"a.wav\"");
  const uint32_t start = now();
  StopAllSound(e(), false);
  // Fades of 1000 and 500 ms are set, yet the clock must not move.
  EXPECT_EQ(now(), start);
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kBgm));
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kCd));
  EXPECT_FALSE(mixer().Loaded(3));
  EXPECT_EQ(e().sound.loopState, 0);
  EXPECT_EQ(e().sound.bgmFadeOutMs, 0);
  EXPECT_EQ(e().sound.bgmFadeInMs, 0);
  // The start-up value for the CD is 1000 ms, while both music fades go back to 0.
  EXPECT_EQ(e().sound.cdFadeOutMs, 1000);
}

TEST_F(SoundMusic, LoadingASaveStopsEverythingAtOnceAndKeepsTheFades) {
  Put("a.wav", MonoWav(Constant(1000, 44100)));
  Put("cd/track01.wav", MonoWav(Constant(1000, 44100)));
  MustRun("bgmfadeout 1000\ncdfadeout 500\nbgm \"a.wav\"\nplay \"*1\"\nloopbgm \"a.wav\",\"a.wav\"\n"
          "dwaveloop 3,\"a.wav\"\ndwave 4,\"a.wav\"\nwave \"a.wav\"");
  const uint32_t start = now();
  // Differs from a reset in taking no time, and from StopAllSound in leaving the fade times as the
  // script set them. One-shots on channels play on, but the wave player is stopped even when it
  // does not loop.
  StopSoundForLoad(e());
  EXPECT_EQ(now(), start);
  for (StreamSlot slot : {StreamSlot::kBgm, StreamSlot::kWave, StreamSlot::kCd})
    EXPECT_FALSE(mixer().StreamPresent(slot)) << static_cast<int>(slot);
  EXPECT_FALSE(mixer().Loaded(3));
  EXPECT_TRUE(mixer().Playing(4));
  EXPECT_EQ(e().sound.bgmFadeOutMs, 1000);
  EXPECT_EQ(e().sound.cdFadeOutMs, 500);
}

TEST_F(SoundMusic, VolumeQueriesAndTheCdVolume) {
  // getmp3vol reads the same volume as getbgmvol. A CD volume below 0 is raised to 0.
  MustRun("bgmvol 100\ngetbgmvol %1\nbgmvol 0\ngetmp3vol %2\nvoicevol 30\ngetvoicevol %3\nsevol 70\ngetsevol %4\n"
          "setcdvol -5\ngetcdvol %5");
  EXPECT_EQ(Var(1), 100);
  EXPECT_EQ(Var(2), 0);
  EXPECT_EQ(e().sound.bgmAttenuation, 100);
  EXPECT_EQ(Var(3), 30);
  EXPECT_EQ(Var(4), 70);
  EXPECT_EQ(Var(5), 0);
  // resetcdrestorevol withdraws the 999, so the first restorecdvol leaves 1234 alone. The 777 is
  // not withdrawn, and the second one applies it.
  MustRun("setcdvol 1234\nsetcdrestorevol 999\nresetcdrestorevol\nrestorecdvol\ngetcdvol %6\n"
          "setcdrestorevol 777\nrestorecdvol\ngetcdvol %7\ndelbgmvol\nvoltest");
  EXPECT_EQ(Var(6), 1234);
  EXPECT_EQ(Var(7), 777);
  EXPECT_EQ(e().sound.hideBgmSlider, 1);
}

TEST_F(SoundMusic, ChannelVolumesAndStops) {
  Put("a.wav", MonoWav(Constant(16000, 44100)));
  // A channel volume of -1 is no volume: it stops the channel and unloads its sound.
  MustRun("dwaveloop 5,\"a.wav\"\nchvol 5,50\ndwaveloop 6,\"a.wav\"\nchvol 6,-1\ndefsevol 40");
  EXPECT_EQ(mixer().Attenuation(5), 60);  // defsevol reaches every channel after chvol
  EXPECT_FALSE(mixer().Loaded(6));
  EXPECT_EQ(mixer().Attenuation(199), 60);
  // The clock has not moved since the start, so the capture holds channel 5 at this last volume
  // alone. 75 is attenuation 25, or 6.25 dB down.
  MustRun("chvol 5,75");
  Advance(100);
  const std::vector<int16_t> out = Captured();
  EXPECT_NEAR(Db(out[2 * Frame(50)] / 16000.0), -6.25, 0.05);
}

TEST_F(SoundMusic, MissingFilesOfThePlayers) {
  struct Case {
    const char* script;
    const char* name;
  };
  // The message names the file as the script gives it. For the voice commands it names the path
  // they build, with a backslash: v and dv look for .wav, mv for .mp3.
  const Case cases[] = {{"wave \"w.wav\"", "w.wav"},         {"waveloop \"w.wav\"", "w.wav"},
                        {"bgm \"m.ogg\"", "m.ogg"},          {"mp3 \"m.mp3\"", "m.mp3"},
                        {"mp3save \"m.mp3\"", "m.mp3"},      {"play \"s.mid\"", "s.mid"},
                        {"playonce \"s.mid\"", "s.mid"},     {"vmissing", "voice\\missing.wav"},
                        {"mvmissing", "voice\\missing.mp3"}, {"dvmissing", "voice\\missing.wav"}};
  for (const Case& c : cases) {
    auto fatal = Run(c.script);
    ASSERT_TRUE(fatal) << c.script;
    EXPECT_EQ(fatal->title, "ロードエラー");
    EXPECT_EQ(fatal->message, std::string("ファイル") + c.name + "を開けません。") << c.script;
  }
  Put("x.xyz", "whatever");
  // The file exists here, but the error is the same as for a missing one.
  auto fatal = Run("wave \"x.xyz\"");  // no expander for the extension
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "ファイルx.xyzを開けません。");
  // After noloaderror the same failures pass without a fatal error and the script goes on.
  MustRun("noloaderror\nwave \"w.wav\"\nbgm \"m.ogg\"\nplay \"s.mid\"\nwave \"x.xyz\"\nvmissing\nmvmissing");
}

TEST_F(SoundMusic, AnExpanderWithoutItsEntryGivesUpQuietly) {
  // A library that is there but exports no "expand".
  std::filesystem::copy_file(ZUMRET_FAKE_OGG, dir_ / "xyzexp.so");
  // The library was copied in without Put, so what fs has cached about the directory must be
  // dropped before the lookup.
  fs::InvalidateCache();
  Put("x.xyz", "whatever");
  // Ties the extension to the library. The script names a .dll, while the file on disk is the .so.
  e().sound.plugins.push_back({"xyzexp.dll", "xyz"});
  // With an expander registered, its failure raises no error even without noloaderror. The sound
  // is just not loaded.
  MustRun("wave \"x.xyz\"\ndwave 1,\"x.xyz\"");
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kWave));
  EXPECT_FALSE(mixer().Loaded(1));
}

// The Ogg player plays the music on its channel 199.
std::vector<std::string> g_calls;
// These functions stand in for the player library. They note their arguments in g_calls and report
// success, so the test can compare the order of calls as text.
int Open(int ch, const char*, int, int) {
  g_calls.push_back("Open " + std::to_string(ch));
  return 1;
}
int Close(int ch) {
  g_calls.push_back("Close " + std::to_string(ch));
  return 1;
}
int Play(int ch, int loop) {
  g_calls.push_back("Play " + std::to_string(ch) + " " + std::to_string(loop));
  return 1;
}
int Play2(int ch, double n) {
  char b[64];
  // One decimal is enough to show that 12.5 arrives as a fraction.
  std::snprintf(b, sizeof b, "Play2 %d %.1f", ch, n);
  g_calls.push_back(b);
  return 1;
}
int Volume(int ch, int v) {
  g_calls.push_back("Volume " + std::to_string(ch) + " " + std::to_string(v));
  return 1;
}

TEST_F(SoundMusic, TheOggPlayerPlaysTheMusic) {
  Put("m.ogg", ReadBytes(Fixture("tone1k.ogg")));
  OggLibrary& o = e().ogg;
  o.playerLoaded = true;
  o.Open = &Open;
  o.Close = &Close;
  o.Play = &Play;
  o.Play2 = &Play2;
  o.Volume = &Volume;
  // The list is global and outlives a test, so it is emptied first.
  g_calls.clear();
  MustRun("bgmvol 60\nbgm \"(12.5)m.ogg\"");
  EXPECT_EQ(e().sound.bgmParenText, "12.5");
  EXPECT_EQ(e().sound.bgmName, "m.ogg");
  MustRun("mp3 \"m.ogg\"\nbgmvol 50");
  // The volume is in hundredths of a decibel, 25 for a step: bgmvol 60 is attenuation 40, or
  // -1000. It is set before playing starts. The number in parentheses selects Play2, a name
  // without one plain Play, and the old file is closed before the next is opened. The first bgmvol
  // makes no call, as no music is open yet.
  const std::vector<std::string> want = {"Open 199",  "Volume 199 -1000", "Play2 199 12.5",  "Close 199",
                                         "Open 199",  "Volume 199 -1000", "Play 199 0",      "Volume 199 -1250"};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(e().sound.bgmParenText, "");
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kBgm));
}

}  // namespace
}  // namespace zumret
