#include "sound/sound.h"

#include <chrono>

#include "core/engine_state.h"
#include "gfx/button.h"
#include "platform/audio/audio_output.h"
#include "sound/mixer.h"
#include "sound/movie.h"
#include "sound/sound_internal.h"
#include "state/global.h"
#include "text/choice.h"
#include "text/wait.h"

namespace zumret {

namespace {

constexpr int kSyncChunk = 4096;  // frames mixed at a time by the virtual clock

bool VoicePlayingHook(EngineState& e) { return SoundVoicePlaying(e); }
void SystemSoundHook(EngineState& e, const std::string& name) { PlaySystemSound(e, name, false); }
// Button "s" items: a file on a channel, an empty name stops it.
void ButtonChannelHook(EngineState& e, int32_t ch, const std::string& file) { DWave(e, ch, file, false); }

void InstallHooks() {
  SetWaitSoundHooks(&VoicePlayingHook, &SystemSoundHook);
  SetChoiceSoundHook(&SystemSoundHook);
  ButtonHooks hooks = CurrentButtonHooks();
  hooks.voicePlaying = &VoicePlayingHook;
  hooks.playChannel = &ButtonChannelHook;
  SetButtonHooks(hooks);
}

// With a device the audio thread keeps the device's pace: it looks at the
// channels every 5 ms while it has work, every 50 ms otherwise.
void ThreadMain(EngineState* e) {
  SoundState& s = e->sound;
  while (!s.quit) {
    const uint32_t wait = AudioThreadPass(*e, e->host->NowMs());
    for (uint32_t slept = 0; slept < wait && !s.quit; slept += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(5, wait - slept)));
  }
}

void StopThread(SoundState& s) {
  s.quit = true;
  if (s.thread.joinable()) s.thread.join();
}

}  // namespace

SoundState::SoundState() = default;

SoundState::~SoundState() {
  StopThread(*this);
  if (mixer && mixer->realTime()) audio::SetOutputSource(nullptr);
}

Mixer& TheMixer(EngineState& e) {
  SoundState& s = e.sound;
  if (!s.mixer) {
    s.mixer = std::make_unique<Mixer>(audio::HasRealTimeDevice());
    // Frame 0 of the mix is time 0 of the host's clock: the first sync
    // mixes the silence before now.
    s.clockMs = e.host ? e.host->NowMs() : 0;
    s.virtualMs = s.clockMs;
    s.nextPassFrame = audio::FramesForMs(s.virtualMs);
    if (s.mixer->realTime()) audio::SetOutputSource(s.mixer.get());
    StartAudioThread(e);
  }
  return *s.mixer;
}

// The player's sound settings that "envdata" keeps are the live ones.
static void CaptureEnvSound(EngineState& e, EnvSound& r) {
  const SoundState& s = e.sound;
  r.cdDrive = s.cdDrivePath;
  r.voiceAttenuation = s.voiceAttenuation;
  r.effectAttenuation = s.effectAttenuation;
  r.normalBgmAttenuation = s.normalBgmAttenuation;
  r.bgmDownMode = s.bgmDownMode;
}

static void ApplyEnvSound(EngineState& e, const EnvSound& r) {
  SoundState& s = e.sound;
  s.cdDrivePath = r.cdDrive;
  s.voiceAttenuation = r.voiceAttenuation;
  s.effectAttenuation = r.effectAttenuation;
  s.normalBgmAttenuation = r.normalBgmAttenuation;
  s.bgmDownMode = r.bgmDownMode;
  SetBgmAttenuation(e, r.normalBgmAttenuation);
}

void StartSound(EngineState& e) {
  TheMixer(e);
  InstallHooks();
  SetEnvSoundHooks(EnvSoundHooks{&CaptureEnvSound, &ApplyEnvSound});
}

// The thread is started once and runs until the sound is released. Without
// a device its passes run inside SyncSound, on the virtual clock.
void StartAudioThread(EngineState& e) {
  SoundState& s = e.sound;
  if (s.audioThreadStarted || !s.mixer) return;
  s.audioThreadStarted = 1;
  if (s.mixer->realTime() && e.host) s.thread = std::thread(ThreadMain, &e);
}

void SyncSound(EngineState& e) {
  SoundState& s = e.sound;
  if (!s.mixer || s.mixer->realTime() || s.syncing || !e.host || s.quit) return;
  const uint32_t now = e.host->NowMs();
  s.virtualMs += static_cast<uint32_t>(now - s.clockMs);
  s.clockMs = now;
  Mixer& m = *s.mixer;
  const uint64_t target = audio::FramesForMs(s.virtualMs);
  if (m.FramesMixed() >= target) return;
  s.syncing = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{s.syncing};
  const bool capture = audio::CaptureOpen();
  int16_t buffer[kSyncChunk * 2];
  while (m.FramesMixed() < target) {
    const uint64_t at = m.FramesMixed();
    // Nothing plays and the audio thread's passes would change nothing: the
    // clock jumps (a far event must not cost one pass per 50 virtual ms).
    const bool passesIdle = s.loopState != 1 &&
                            (s.bgmDownMode == 0 || s.moviePlaying || s.bgmFading ||
                             s.bgmAttenuation == s.normalBgmAttenuation);
    if (!capture && s.audioThreadStarted && passesIdle && m.SkipIfIdle(target - at)) {
      const uint64_t step = audio::FramesForMs(s.bgmDownMode != 0 ? 5 : 50);
      if (s.nextPassFrame < target) s.nextPassFrame += (target - s.nextPassFrame + step - 1) / step * step;
      break;
    }
    if (s.audioThreadStarted && at >= s.nextPassFrame) {
      const uint64_t passMs = audio::MsForFrames(s.nextPassFrame);
      const uint32_t wait = AudioThreadPass(e, static_cast<uint32_t>(passMs));
      s.nextPassFrame = audio::FramesForMs(passMs + wait);
    }
    uint64_t end = target;
    if (s.audioThreadStarted) end = std::min(end, std::max(s.nextPassFrame, at + 1));
    if (!capture && m.SkipIfIdle(end - at)) continue;
    const int n = static_cast<int>(std::min<uint64_t>(end - at, kSyncChunk));
    m.Mix(buffer, n);
    if (capture) audio::WriteCapture(buffer, static_cast<size_t>(n));
  }
}

uint32_t AudioThreadPass(EngineState& e, uint32_t nowMs) {
  SoundState& s = e.sound;
  Mixer& m = *s.mixer;
  if (s.quit) return 50;
  const bool ducking = s.bgmDownMode != 0;
  if (ducking && !s.moviePlaying && !s.bgmFading) {
    int32_t c = s.bgmAttenuation;
    const int32_t n = s.normalBgmAttenuation;
    const bool due = static_cast<uint32_t>(nowMs - s.lastDuckMs) > 8;
    bool changed = false;
    // A voice the Ogg player plays is not on channel 0 here and does not count.
    if (m.IsPlaying(kVoiceChannel)) {
      if (due && 100 - c > (100 - n) / 2) {
        c += 2;
        if (100 - c < (100 - n) / 4) c = 100 - (100 - n) / 2;
        changed = true;
      }
    } else if (c != n && due) {
      c = std::max(c - 2, n);
      changed = true;
    }
    if (changed) {
      SetBgmAttenuation(e, c);
      s.lastDuckMs = nowMs;
    }
  }
  // The mixer has started the loop part at the intro's last frame; what is
  // left is the bookkeeping. It waits while the main thread holds the lock
  // (starting or stopping the loop music), and ducking does not wait for it.
  if (s.loopState == 1) {
    std::unique_lock<std::recursive_mutex> lock(s.soundLock, std::try_to_lock);
    if (lock.owns_lock() && s.loopState == 1 && m.HandOver(kLoopIntroChannel, kLoopChannel)) s.loopState = 2;
  }
  return ducking || s.loopState == 1 ? 5 : 50;
}

void StopAllSound(EngineState& e, bool keepFades, bool stopLooping) {
  SoundState& s = e.sound;
  SyncSound(e);
  if (!keepFades) s.bgmFadeOutMs = s.bgmFadeInMs = s.cdFadeOutMs = 0;
  StopLoopMusic(e);
  s.cdLoop = s.midiLoop = s.waveLoop = s.bgmLoop = 0;
  StopCd(e, true);
  StopMidi(e);
  if (stopLooping) {
    if (s.waveLoopMarker) StopWave(e);
    if (s.mixer) s.mixer->StopLooping();
    OggLibrary& o = e.ogg;
    for (int ch = 0; ch < kSoundChannels; ++ch) {
      if (!o.playerLoaded || !o.channels[ch] || !s.pluginLoop[static_cast<size_t>(ch)]) continue;
      if (o.Close) o.Close(ch);
      o.channels[ch] = 0;
      s.pluginLoop[static_cast<size_t>(ch)] = 0;
    }
  }
  StopBgm(e);
  EndMovie(e);
  s.cdOpen = 0;  // the CD device closes; the next track looks at the disc again
  if (!keepFades) s.cdFadeOutMs = 1000;  // the start-up value for the next definition pass
}

void StopSoundForLoad(EngineState& e) {
  SoundState& s = e.sound;
  const int32_t bgmFade = s.bgmFadeOutMs, cdFade = s.cdFadeOutMs;
  s.bgmFadeOutMs = s.cdFadeOutMs = 0;
  StopAllSound(e, true, true);
  s.bgmFadeOutMs = bgmFade;
  s.cdFadeOutMs = cdFade;
  StopWave(e);
  OggLibrary& o = e.ogg;
  if (o.playerLoaded) {
    for (int ch = 0; ch < kSoundChannels; ++ch) {
      if (o.Close) o.Close(ch);
      o.channels[ch] = 0;
    }
    s.pluginLoop.fill(0);
  }
}

void ReleaseSound(EngineState& e) {
  SoundState& s = e.sound;
  if (!s.mixer || s.quit) return;
  SyncSound(e);  // the run's sound up to its last moment
  if (s.cdRestoreVolume != -1) SetCdVolume(e, s.cdRestoreVolume);
  StopThread(s);
  Mixer& m = *s.mixer;
  for (int ch = 0; ch < kSoundChannels; ++ch) m.Stop(ch);
  for (int slot = 0; slot < kStreamSlots; ++slot) m.TakeStream(static_cast<StreamSlot>(slot));
  s.waveLoopMarker = s.midiDevice = s.cdPlaying = 0;
  s.loopState = 0;
  // The Ogg player has been finalised: nothing may call it any more.
  s.bgmViaPlugin = 0;
  s.pluginLoop.fill(0);
  for (int& owned : e.ogg.channels) owned = 0;
  s.bgmName.clear();
  RemoveTempCopy(s.waveTemp);
  RemoveTempCopy(s.midiTemp);
  RemoveTempCopy(s.bgmTemp);
  RemoveTempCopy(s.loopIntroTemp);
  RemoveTempCopy(s.loopTemp);
  if (m.realTime()) audio::SetOutputSource(nullptr);
}

void PlayVoiceMci(EngineState& e, const std::string& name) { PlayWave(e, name, false); }

void PlayVoiceChannel0(EngineState& e, const std::string& name) { DWave(e, kVoiceChannel, name, false); }

// The first "mv" voice puts the music player into voice mode for the rest of
// the run: it then plays at the voice volume and stops without a fade.
void PlayVoiceMusic(EngineState& e, const std::string& name) {
  e.sound.bgmVoiceMode = 1;
  StartBgm(e, name, false, false, false, 0, std::string());
}

void StopVoiceOnClick(EngineState& e) { StopWave(e); }

bool SoundVoicePlaying(EngineState& e) {
  SoundState& s = e.sound;
  if (!s.mixer || s.quit) return false;
  SyncSound(e);
  Mixer& m = *s.mixer;
  // A looping wave is music, not a voice to wait for.
  if (!s.waveLoopMarker && m.StreamRunning(StreamSlot::kWave)) return true;
  if (m.IsPlaying(kVoiceChannel)) return true;
  OggLibrary& o = e.ogg;
  if (o.playerLoaded && o.IsPlaying && (o.IsPlaying(kVoiceChannel) & 0xFF) != 0) return true;
  if (s.bgmVoiceMode && !s.bgmViaPlugin && m.StreamPresent(StreamSlot::kBgm)) {
    if (m.StreamRunning(StreamSlot::kBgm)) return true;
    StopBgm(e);  // the voice has ended: it is stopped once seen complete
  }
  return false;
}

void SoundHousekeeping(EngineState& e) {
  SoundState& s = e.sound;
  if (!s.mixer || s.quit) return;
  SyncSound(e);
  if (s.housekeepingHold < 0) {
    ++s.housekeepingHold;
    return;
  }
  Mixer& m = *s.mixer;
  for (int ch = 0; ch <= kLastHousekeptChannel; ++ch)
    if (m.Playing(ch) && !m.Looping(ch) && !m.IsPlaying(ch)) m.Stop(ch);

  // A looping CD track that played to its end starts again at once, as on
  // the completion notice of a real drive; one that could not start is
  // tried again after 10 more ticks.
  if (s.cdLoop && s.cdTrack >= 0 && !m.StreamRunning(StreamSlot::kCd)) {
    const bool completed = m.StreamEnded(StreamSlot::kCd);
    if (completed || ++s.cdTicks > 10) {
      s.cdTicks = 0;
      const int32_t track = s.cdTrack;
      const int32_t fade = s.cdFadeOutMs;
      s.cdFadeOutMs = 0;
      s.cdTrack = -2;  // differs from every track: the replay is not skipped
      PlayCdTrack(e, track, true);
      s.cdFadeOutMs = fade;
    }
  }
  if (s.midiLoop && s.midiDevice && m.StreamEnded(StreamSlot::kMidi)) m.RewindStream(StreamSlot::kMidi);
  // Looping background music starts over inside its stream, without the gap
  // a restart would leave; nothing is left to do for it here.
  if (s.waveLoopMarker && m.StreamEnded(StreamSlot::kWave)) m.RewindStream(StreamSlot::kWave);
  MovieHousekeeping(e);
}

}  // namespace zumret
