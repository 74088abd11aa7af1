// The single-file players: the wave player, MIDI, CD audio tracks and the
// background music (through the game's Ogg player when it ships one, else
// streamed by our decoders), with the fades of the music and the CD.
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "platform/audio/decoders.h"
#include "platform/fs/fs.h"
#include "sound/mixer.h"
#include "sound/sound_internal.h"

namespace zumret {

namespace {

const char* const kCdExtensions[] = {"ogg", "mp3", "flac", "wav"};
constexpr int kMaxCdTrack = 99;
constexpr uint32_t kCdSettleMs = 1000;  // the pause after a faded CD stop before its volume returns

std::unique_ptr<audio::PcmStream> OpenStream(const std::string& pathUtf8, const std::string& name, bool loop) {
  auto stream = audio::OpenAnySound(audio::OpenFileReader(pathUtf8), LowerExtension(name) == "mp3");
  return audio::ToMixFormat(std::move(stream), loop);
}

// The music's volume: -9999 hundredths of a dB for attenuation 100.
double MusicGain(int32_t attenuation) {
  if (attenuation <= 0) return 1.0;
  return GainOfVolume(attenuation >= 100 ? -9999 : -25 * attenuation);
}

double CdGain(uint32_t value) { return std::min<uint32_t>(value, 65535) / 65535.0; }

// A file of the players: on disk, or extracted from the archives; missing
// files raise the load error unless noloaderror is in force (then false).
bool ResolvePlayerFile(EngineState& e, const std::string& name, std::string* path, std::string* temp) {
  const Found found = FindSoundFile(e, name, path);
  if (found == Found::kMissing) {
    if (e.diag.noLoadError) return false;
    CannotOpenSound(e, name);
  }
  if (found == Found::kTemp) *temp = *path;
  return true;
}

struct FadeFlag {
  explicit FadeFlag(SoundState& s) : s_(s) { s_.bgmFading = 1; }
  ~FadeFlag() { s_.bgmFading = 0; }
  SoundState& s_;
};

// A music fade step by step: each step sets the volume, sleeps 2 ms and
// handles at most one window message, then sleeps the rest of the step. A
// step that overran (`slack` ms or less left) sleeps `overrunSleep` ms and
// doubles both the step's size and its time. False when the program closes.
bool FadeStep(EngineState& e, uint32_t begin, uint32_t* step, int32_t* size, const FadeRule& rule) {
  e.host->SleepMs(2);
  PumpOne(e, PumpSleep::None);
  if (e.flags.closing) return false;
  const uint32_t used = e.host->NowMs() - begin;
  if (used + rule.slack < *step) {
    e.host->SleepMs(*step - used);
  } else {
    e.host->SleepMs(rule.overrunSleep);
    *size *= 2;
    *step *= 2;
  }
  return true;
}

// The music's fade-out: up from its attenuation to silence.
void FadeOutMusic(EngineState& e, uint32_t time, const FadeRule& rule) {
  FadeFlag flag(e.sound);
  FadeUp(e, e.sound.bgmAttenuation, time, rule, [&](int32_t a) { SetBgmAttenuation(e, a); });
}

// Down from silence to `target`, which is set at the end.
void FadeInMusic(EngineState& e, int32_t target) {
  SoundState& s = e.sound;
  const uint32_t time = FadeTime(e, s.bgmFadeInMs);
  {
    FadeFlag flag(s);
    uint32_t step = target >= 100 || time == 0 ? 10 : time / static_cast<uint32_t>(100 - target);
    int32_t size = 1;
    for (int32_t a = 100;;) {
      const uint32_t begin = e.host->NowMs();
      SetBgmAttenuation(e, a);
      // At least 1 ms of sleep after the message: a step with nothing left
      // counts as overrun.
      if (!FadeStep(e, begin, &step, &size, FadeRule{0, 0, 1})) break;
      a -= size;
      if (a <= target) break;
    }
  }
  SetBgmAttenuation(e, target);
}

void OpenCd(EngineState& e) {
  SoundState& s = e.sound;
  s.cdTracks = 0;
  const std::string dir = s.cdDrivePath.empty() ? std::string("cd") : s.cdDrivePath;
  for (int n = kMaxCdTrack; n >= 1 && s.cdTracks == 0; --n) {
    for (const char* ext : kCdExtensions) {
      char file[32];
      std::snprintf(file, sizeof file, "\\track%02d.%s", n, ext);
      if (fs::FileSize(dir + file) >= 0) {
        s.cdTracks = n;
        break;
      }
    }
  }
  s.cdOpen = 1;
}

std::string CdTrackPath(EngineState& e, int32_t track) {
  const std::string dir = e.sound.cdDrivePath.empty() ? std::string("cd") : e.sound.cdDrivePath;
  for (const char* ext : kCdExtensions) {
    char file[32];
    std::snprintf(file, sizeof file, "\\track%02d.%s", track, ext);
    if (auto path = fs::Resolve(dir + file)) return *path;
  }
  return std::string();
}

// A track beyond the last plays the last; a disc of one track plays it.
void StartCdTrack(EngineState& e) {
  SoundState& s = e.sound;
  Mixer& m = TheMixer(e);
  if (!s.cdOpen) OpenCd(e);
  m.TakeStream(StreamSlot::kCd);
  if (s.cdTracks < 1 || s.cdTrack < 1) return;
  const std::string path = CdTrackPath(e, std::min(s.cdTrack, s.cdTracks));
  if (path.empty()) return;
  auto stream = OpenStream(path, path, false);
  if (!stream) return;
  m.SetStream(StreamSlot::kCd, std::move(stream), CdGain(s.cdVolume));
  s.cdPlaying = 1;
}

}  // namespace

uint32_t FadeTime(EngineState& e, int32_t ms) {
  const uint32_t t = static_cast<uint32_t>(std::max(ms, 0));
  return Skipping(e) ? t / 8 : t;
}

void FadeUp(EngineState& e, int32_t start, uint32_t time, const FadeRule& rule,
            const std::function<void(int32_t)>& apply) {
  uint32_t step = start >= 100 || time == 0 ? 10 : std::max(rule.minStep, time / static_cast<uint32_t>(100 - start));
  int32_t size = 1;
  for (int32_t a = start; a < 100;) {
    const uint32_t begin = e.host->NowMs();
    a = std::min(100, a + size);
    apply(a);
    if (!FadeStep(e, begin, &step, &size, rule)) break;
  }
}

// ---- the wave player ----

void PlayWave(EngineState& e, const std::string& name, bool loop) {
  SoundState& s = e.sound;
  SyncSound(e);
  StopWave(e);
  if (name.empty() || !e.settings.soundOn || SkipSilences(e)) return;
  std::string path, temp;
  if (!ResolvePlayerFile(e, name, &path, &temp)) return;
  if (!ExpandUnlessDirect(e, name, {"wav"}, "Zumrtmp.wav", e.diag.noLoadError, &path, &temp)) return;
  s.waveLoop = loop;
  s.waveName = name;
  s.wavePath = path;
  s.waveTemp = temp;
  // Like the device it stands for, the player says nothing when it cannot
  // play the file.
  if (auto stream = OpenStream(path, name, false)) TheMixer(e).SetStream(StreamSlot::kWave, std::move(stream), 1.0);
  s.waveLoopMarker = loop ? 1 : 0;
}

void StopWave(EngineState& e) {
  SoundState& s = e.sound;
  SyncSound(e);
  if (s.mixer) s.mixer->TakeStream(StreamSlot::kWave);
  s.waveLoopMarker = 0;
  s.waveName.clear();
  s.wavePath.clear();
  RemoveTempCopy(s.waveTemp);
}

// ---- MIDI ----

// The extension test for "mid" ignores letter case.
void PlayMidi(EngineState& e, const std::string& name, bool loop) {
  SoundState& s = e.sound;
  SyncSound(e);
  StopMidi(e);
  if (name.empty()) return;
  s.midiName = name;
  std::string path, temp;
  if (!ResolvePlayerFile(e, name, &path, &temp)) return;
  if (!ExpandUnlessDirect(e, name, {"mid"}, "Zumrtmp.mid", e.diag.noLoadError, &path, &temp)) return;
  s.midiTemp = temp;
  auto stream = audio::ToMixFormat(audio::OpenMidi(audio::OpenFileReader(path)));
  if (!stream) return;
  TheMixer(e).SetStream(StreamSlot::kMidi, std::move(stream), 1.0);
  s.midiDevice = 1;
  s.midiLoop = loop;
}

void StopMidi(EngineState& e) {
  SoundState& s = e.sound;
  SyncSound(e);
  if (s.mixer) s.mixer->TakeStream(StreamSlot::kMidi);
  RemoveTempCopy(s.midiTemp);
  s.midiDevice = 0;
  s.midiName.clear();
}

void PlayMusicCommand(EngineState& e, const std::string& arg, bool loop) {
  if (!arg.empty() && arg[0] == '*') {
    PlayCdTrack(e, static_cast<int32_t>(std::strtol(arg.c_str() + 1, nullptr, 10)), loop);
    return;
  }
  PlayMidi(e, arg, loop);
}

// ---- CD audio ----

void PlayCdTrack(EngineState& e, int32_t track, bool loop) {
  SoundState& s = e.sound;
  SyncSound(e);
  if (!e.settings.cdAudioOn) return;
  if (track <= 0) {
    StopCd(e, true);
    return;
  }
  if (track != s.cdTrack || !TheMixer(e).StreamRunning(StreamSlot::kCd)) {
    StopCd(e, true);
    s.cdTrack = track;
    s.cdLoop = loop;
    StartCdTrack(e);
  }
}

// The fade lowers the volume in 99 steps, stops the track, waits for the
// drive to settle and puts the volume back. It runs only while a track
// plays: with nothing playing every stop returns at once.
void StopCd(EngineState& e, bool fade) {
  SoundState& s = e.sound;
  SyncSound(e);
  const bool playing = s.mixer && s.mixer->StreamRunning(StreamSlot::kCd);
  if (fade && playing && s.cdFadeOutMs > 0 && !s.cdFadeOff) {
    const uint32_t volume = GetCdVolume(e);
    const uint32_t step = std::max(1, s.cdFadeOutMs / 100);
    for (int k = 99; k >= 1; --k) {
      SetCdVolume(e, static_cast<int64_t>(uint64_t{volume} * static_cast<uint32_t>(k) / 100));
      e.host->SleepMs(step);
    }
    SyncSound(e);
    s.mixer->TakeStream(StreamSlot::kCd);
    e.host->SleepMs(kCdSettleMs);
    SetCdVolume(e, volume);
  } else if (s.mixer) {
    s.mixer->TakeStream(StreamSlot::kCd);
  }
  s.cdTrack = -1;
  s.cdPlaying = 0;
  s.cdTicks = 0;
}

void ResumeCd(EngineState& e) {
  SoundState& s = e.sound;
  if (s.cdTrack < 0) return;
  const int32_t track = s.cdTrack;
  s.cdTrack = -2;
  PlayCdTrack(e, track, s.cdLoop);
}

void CdAudioOff(EngineState& e) {
  StopCd(e, true);
  e.sound.cdOpen = 0;
}

uint32_t GetCdVolume(EngineState& e) { return e.sound.cdVolume; }

void SetCdVolume(EngineState& e, int64_t value) {
  SoundState& s = e.sound;
  SyncSound(e);
  s.cdVolume = static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFFFF));
  if (s.mixer) s.mixer->SetStreamGain(StreamSlot::kCd, CdGain(s.cdVolume));
}

// ---- background music ----

void SetBgmAttenuation(EngineState& e, int32_t attenuation) {
  SoundState& s = e.sound;
  SyncSound(e);
  if (!s.bgmVoiceMode) s.bgmAttenuation = attenuation;
  if (s.bgmViaPlugin) {
    if (e.ogg.Volume) e.ogg.Volume(kLoopChannel, VolumeOfAttenuation(attenuation));
    return;
  }
  Mixer& m = TheMixer(e);
  m.SetAttenuation(kLoopIntroChannel, attenuation);
  m.SetAttenuation(kLoopChannel, attenuation);
  m.SetStreamGain(StreamSlot::kBgm, MusicGain(attenuation));
  if (s.moviePlaying) m.SetStreamGain(StreamSlot::kMovie, MusicGain(attenuation));
}

void StartBgm(EngineState& e, const std::string& name, bool loop, bool saved, bool usePlay2, double number,
              const std::string& paren) {
  SoundState& s = e.sound;
  SyncSound(e);
  StopBgm(e);
  s.bgmLoop = 0;
  if (name.empty()) return;
  s.bgmName = name;
  s.bgmSaved = saved;
  s.bgmParenText = paren;
  OggLibrary& o = e.ogg;
  if (o.playerLoaded && o.Open) {
    bool opened = false;
    if (fs::FileSize(name) >= 0) {
      std::string path;
      FindSoundFile(e, name, &path);
      opened = o.Open(kLoopChannel, path.c_str(), 0, 0) != 0;
    } else {
      ArchiveEntry entry;
      if (ArchiveLookup(e, name, &entry) >= 0)
        opened = o.Open(kLoopChannel, entry.archivePath.c_str(), static_cast<int>(entry.offset),
                        static_cast<int>(entry.decodedSize)) != 0;
    }
    if (opened) {
      s.bgmViaPlugin = 1;
      auto play = [&] {
        if (usePlay2 && o.Play2) o.Play2(kLoopChannel, number);
        else if (o.Play) o.Play(kLoopChannel, loop ? 1 : 0);
      };
      const int32_t target = s.bgmAttenuation;
      if (s.bgmFadeInMs > 0) {
        SetBgmAttenuation(e, 100);
        play();
        FadeInMusic(e, target);
      } else {
        SetBgmAttenuation(e, target);
        play();
      }
      s.bgmLoop = loop;
      return;
    }
  }
  std::string path, temp;
  if (!ResolvePlayerFile(e, name, &path, &temp)) return;
  s.bgmTemp = temp;
  auto stream = OpenStream(path, name, loop);
  if (!stream) return;
  const int32_t target = s.bgmAttenuation;
  // In voice mode the player speaks at the voice volume, at once; that
  // volume is the stream's alone and leaves the loop music as it is.
  if (s.bgmVoiceMode) {
    TheMixer(e).SetStream(StreamSlot::kBgm, std::move(stream), MusicGain(s.voiceAttenuation));
  } else {
    const bool fadeIn = s.bgmFadeInMs > 0;
    const int32_t first = fadeIn ? 100 : target;
    TheMixer(e).SetStream(StreamSlot::kBgm, std::move(stream), MusicGain(first));
    SetBgmAttenuation(e, first);
    if (fadeIn) FadeInMusic(e, target);
  }
  s.bgmLoop = loop;
}

void StopBgm(EngineState& e) {
  SoundState& s = e.sound;
  SyncSound(e);
  OggLibrary& o = e.ogg;
  const bool nested = s.bgmFading != 0;  // a stop from inside a fade's message handling
  if (s.bgmViaPlugin) {
    const int32_t before = s.bgmAttenuation;
    // The player's steps last at least 10 ms; one with 4 ms or less left
    // sleeps 5 ms and doubles.
    if (s.bgmFadeOutMs > 0 && !nested) FadeOutMusic(e, FadeTime(e, s.bgmFadeOutMs), FadeRule{10, 4, 5});
    s.bgmLoop = 0;
    if (o.Close) o.Close(kLoopChannel);
    s.bgmViaPlugin = 0;
    s.bgmName.clear();
    SetBgmAttenuation(e, before);
    return;
  }
  if (!s.mixer || !s.mixer->StreamPresent(StreamSlot::kBgm)) {
    RemoveTempCopy(s.bgmTemp);
    s.bgmName.clear();
    return;
  }
  const int32_t before = s.bgmAttenuation;
  const bool fade = s.bgmFadeOutMs > 0 && !s.bgmVoiceMode && !nested;
  if (fade) FadeOutMusic(e, FadeTime(e, s.bgmFadeOutMs), FadeRule{0, 0, 1});
  SyncSound(e);
  s.mixer->TakeStream(StreamSlot::kBgm);
  // Back to the level before the fade once the music is gone, so the fade's
  // end is never heard at full volume.
  if (fade) SetBgmAttenuation(e, before);
  RemoveTempCopy(s.bgmTemp);
  s.bgmName.clear();
}

}  // namespace zumret
