// The sound system: the 200 channels with the loop music and the audio
// thread, the wave player, MIDI, CD audio, the background music with its
// fades, the volumes, and the entry points the rest of the engine calls.
//
// Sound reaches the speakers through the Mixer (sound/mixer.h). With a real
// device the device's callback pulls the mix and the audio thread runs as a
// thread; otherwise (the headless host, tests) the engine mixes up to the
// host's clock whenever sound is looked at or changed (SyncSound), and the
// audio thread's passes run inside that at their own times, so every run
// sounds, and ends its sounds, the same way.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zumret {

struct EngineState;
class Mixer;
struct MovieState;

// One SoundPluginList entry: a sound expander ("library|ext").
struct SoundPluginEntry {
  std::string library;    // CP932
  std::string extension;  // lower case, without the dot
};

// Values the audio thread reads or writes while the main thread runs.
using SharedInt = std::atomic<int32_t>;

// Lives for the process; StopAllSound returns the players to idle.
struct SoundState {
  SoundState();
  ~SoundState();
  SoundState(const SoundState&) = delete;
  SoundState& operator=(const SoundState&) = delete;

  std::unique_ptr<Mixer> mixer;  // made by StartSound (or the first sound that needs it)

  // config.txt "cdfadeoff": CD stops are immediate.
  int32_t cdFadeOff = 0;

  // ---- volumes, as attenuations (0 full, 100 silent) ----
  SharedInt voiceAttenuation{0};
  SharedInt effectAttenuation{0};
  SharedInt bgmAttenuation{0};        // changed by fades and ducking
  SharedInt normalBgmAttenuation{0};  // what ducking returns to
  int32_t cdRestoreVolume = -1;       // -1 none
  int32_t hideBgmSlider = 0;          // delbgmvol
  uint32_t cdVolume = 65535;          // the CD volume control's raw value

  // Channels the Ogg player holds with a looping sound (ownership itself is
  // OggLibrary::channels).
  std::array<uint8_t, 200> pluginLoop{};

  // ---- settings ----
  int32_t waveDemo = 0;               // mode_wave_demo: sounds play while skipping
  SharedInt bgmDownMode{0};           // bgmdownmode: ducking on
  std::vector<SoundPluginEntry> plugins;  // SoundPluginList, filled by the plug-in list code

  // ---- fades (ms; 0 none) ----
  int32_t bgmFadeOutMs = 0;
  int32_t bgmFadeInMs = 0;
  int32_t cdFadeOutMs = 1000;
  SharedInt bgmFading{0};  // a BGM fade runs: no ducking meanwhile

  // ---- loop music (channels 198 and 199) under the sound lock ----
  std::recursive_mutex soundLock;
  SharedInt loopState{0};  // 0 none, 1 intro playing, 2 loop playing
  std::string loopIntroName, loopName;  // kept for save files
  std::string loopIntroTemp, loopTemp;  // temporary copies to delete
  bool loopFading = false;

  // ---- the wave player ----
  int32_t waveLoopMarker = 0;  // 1: the housekeeping restarts it
  int32_t waveLoop = 0;
  std::string wavePath;        // UTF-8 file being played
  std::string waveName;        // kept for save files
  std::string waveTemp;

  // ---- MIDI ----
  int32_t midiDevice = 0;  // 1 while a song is open
  int32_t midiLoop = 0;
  std::string midiName;
  std::string midiTemp;

  // ---- CD audio: tracks are cd/trackNN.{ogg,mp3,flac,wav} ----
  int32_t cdOpen = 0;
  int32_t cdTracks = 0;
  int32_t cdTrack = -1;  // current track, -1 none (saved)
  int32_t cdLoop = 0;
  int32_t cdPlaying = 0;
  int32_t cdTicks = 0;   // timer ticks counted while a looping track is stopped
  std::string cdDrivePath;  // folder of the tracks; empty: "cd" in the game directory

  // ---- background music ----
  std::string bgmName;  // saved
  int32_t bgmLoop = 0;
  SharedInt bgmViaPlugin{0};  // the Ogg player plays it on its channel 199
  std::string bgmTemp;
  int32_t bgmSaved = 0;       // save files remember it
  std::string bgmParenText;   // the "(...)" before the name given to bgm
  SharedInt bgmVoiceMode{0};  // set by the first "mv" voice for the rest of the run
  SharedInt moviePlaying{0};  // a movie's sound runs: no ducking
  std::unique_ptr<MovieState> movie;  // the movie shown, if any (sound/movie.h)

  // Housekeeping is held off while negative; each tick counts up toward 0.
  int32_t housekeepingHold = 0;

  // ---- the audio thread and the virtual clock ----
  int32_t audioThreadStarted = 0;
  std::atomic<bool> quit{false};
  std::thread thread;
  uint32_t lastDuckMs = 0;
  uint32_t clockMs = 0;        // host clock at the last sync
  uint64_t virtualMs = 0;      // ms since the mixer started
  uint64_t nextPassFrame = 0;  // when the next audio-thread pass is due
  bool syncing = false;
};

// Start-up: makes the mixer, on the device when the host opened one, and
// wires the wait, choice and button sounds.
void StartSound(EngineState& e);
// The thread's first start (game start); it runs until ReleaseSound.
void StartAudioThread(EngineState& e);
// Stops the loop music, CD, MIDI and background music (the BGM and CD with
// their fade-outs unless `keepFades` is false: then every stop is immediate
// and the fade times return to their start-up values, CD fade-out 1000 ms,
// BGM fades 0); clears every loop flag; with `stopLooping`, also stops a
// looping wave and every looping channel (one-shots go on).
void StopAllSound(EngineState& e, bool keepFades, bool stopLooping = true);
// Loading a save: every sound stops at once (the fade-out times are held
// at 0 meanwhile), the CD device closes, the wave player stops, looping
// channels are released and the Ogg player closes all its channels.
void StopSoundForLoad(EngineState& e);
// The window is destroyed: the CD restore volume is written back, the
// thread ends, every channel and player stops, the output is let go.
void ReleaseSound(EngineState& e);
// The three voice words of the dispatcher (the whole file name, CP932).
void PlayVoiceMci(EngineState& e, const std::string& name);
void PlayVoiceChannel0(EngineState& e, const std::string& name);
void PlayVoiceMusic(EngineState& e, const std::string& name);
// A left click stops the voice started by a "v" word.
void StopVoiceOnClick(EngineState& e);
// The 30 ms timer tick: finished one-shots are released; CD tracks, MIDI
// songs and the wave player restart when they loop.
void SoundHousekeeping(EngineState& e);

// The click, page, choice and menu sounds (CP932 name; empty does nothing).
void PlaySystemSound(EngineState& e, const std::string& name, bool loop = false);
// Whether the voice still sounds, for auto mode: the wave player's one-shot,
// channel 0, the Ogg player's channel 0, a voice of the music player.
bool SoundVoicePlaying(EngineState& e);
// The wave player (MCI wave).
void PlayWave(EngineState& e, const std::string& name, bool loop);
void StopWave(EngineState& e);
// CD audio: the menu and the CD drive dialog. Track 0 stops.
void PlayCdTrack(EngineState& e, int32_t track, bool loop);
// Stops the CD, with the CD fade-out when `fade` and a track plays.
void StopCd(EngineState& e, bool fade);
// The menu turned CD audio back on: a current track plays again.
void ResumeCd(EngineState& e);
// The menu turns CD audio off: the track stops (with its fade) and the
// device closes.
void CdAudioOff(EngineState& e);
// The BGM attenuation (also sets the loop music's channels).
void SetBgmAttenuation(EngineState& e, int32_t attenuation);
// The CD volume control (raw mixer value).
uint32_t GetCdVolume(EngineState& e);
void SetCdVolume(EngineState& e, int64_t value);

// Mixes up to the host's clock when no device keeps the time; the audio
// thread's passes run inside at their times. Every sound entry point calls it.
void SyncSound(EngineState& e);

}  // namespace zumret
