// The mixer: the table of 200 channels, each holding one whole decoded
// sound, and the streamed voices (background music, the wave player, MIDI,
// CD audio, a movie's sound), summed with their gains and clipped into
// 44100 Hz stereo frames. It is the one source the output pulls. Every
// method takes the mixer's lock, so the main thread, the audio thread and
// the device's callback may call them at any time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/decoders.h"

namespace zumret {

constexpr int kSoundChannels = 200;
constexpr int kVoiceChannel = 0;
constexpr int kLastEffectChannel = 197;
constexpr int kLastHousekeptChannel = 196;  // the timer releases finished one-shots up to here
constexpr int kSystemSoundChannel = 10;
constexpr int kLoopIntroChannel = 198;
constexpr int kLoopChannel = 199;

// A decoded sound in the mixer's format: interleaved 44100 Hz stereo.
using SoundFrames = std::vector<int16_t>;

// Volumes in hundredths of a decibel (0 full, -10000 silent), the scale the
// channels and the Ogg player take: -10000 for attenuation 100, else -25 per
// step of attenuation.
int32_t VolumeOfAttenuation(int32_t attenuation);
// Linear gain of such a volume; -10000 and below is silence.
double GainOfVolume(int32_t hundredthsDb);

enum class StreamSlot : int { kBgm, kWave, kMidi, kCd, kMovie };
constexpr int kStreamSlots = 5;

class Mixer : public audio::AudioSource {
 public:
  explicit Mixer(bool realTime) : realTime_(realTime) {}

  // Whether a device pulls the mix in real time (else the engine mixes by
  // its clock).
  bool realTime() const { return realTime_; }
  void Mix(int16_t* out, int frames) override;
  uint64_t FramesMixed() const { return framesMixed_; }
  // When nothing sounds, counts `frames` of silence as mixed; false (and
  // nothing done) otherwise.
  bool SkipIfIdle(uint64_t frames);

  // ---- the channels ----
  // Each channel keeps the last attenuation it was given, a stop flag that
  // the mixer sets when a one-shot plays to its end, and whether it holds a
  // sound (loaded), was last asked to loop and is playing.
  // A new sound at full volume and position 0 (the old one is released).
  void Load(int ch, std::shared_ptr<const SoundFrames> frames);
  // Clears the stop flag, sets loop and playing, applies `attenuation` when
  // it is >= 0, and starts the sound (if any) from its position.
  void Play(int ch, bool loop, int32_t attenuation);
  // Not playing; the sound is released.
  void Stop(int ch);
  // Remembers the attenuation; a loaded sound takes its volume unless the
  // volume lies outside -10000..0, which a buffer refuses.
  void SetAttenuation(int ch, int32_t attenuation);
  // False when not playing, looping or holding no sound; true until the
  // one-shot has ended, which releases the channel.
  bool IsPlaying(int ch);
  bool Loaded(int ch);
  bool Playing(int ch);
  bool Looping(int ch);
  int32_t Attenuation(int ch);
  // Stops every looping channel (one-shots go on).
  void StopLooping();
  // `to` (a higher channel) starts, looping, at the exact frame where the
  // one-shot on `from` ends: the loop music's intro hands over to its loop
  // without a gap. Forgotten when either channel stops or loads.
  void ChainOnEnd(int from, int to);
  // The loop music's handover, once the intro no longer plays: releases the
  // intro and marks the loop part playing and looping (starting it unless
  // the chain did). False while the intro still plays.
  bool HandOver(int intro, int loop);
  // The channel's sound (shared, not copied).
  std::shared_ptr<const SoundFrames> Sound(int ch);

  // ---- the streams ----
  // Puts a stream (mix format) in a slot at `gain`, playing; returns what
  // the slot held, to be destroyed outside the mixer's lock.
  std::unique_ptr<audio::PcmStream> SetStream(StreamSlot slot, std::unique_ptr<audio::PcmStream> stream,
                                              double gain);
  std::unique_ptr<audio::PcmStream> TakeStream(StreamSlot slot) { return SetStream(slot, nullptr, 0); }
  void SetStreamGain(StreamSlot slot, double gain);
  bool StreamPresent(StreamSlot slot);
  // Present and not yet at its end.
  bool StreamRunning(StreamSlot slot);
  bool StreamEnded(StreamSlot slot);
  // Plays the stream again from its start.
  void RewindStream(StreamSlot slot);

 private:
  struct Channel {
    int32_t attenuation = 0;
    bool stopSignalled = false;
    std::shared_ptr<const SoundFrames> sound;
    bool loop = false;
    bool playing = false;
    // The sound's own state.
    bool running = false;
    bool runLoop = false;
    size_t pos = 0;       // frame
    int32_t gain = 65536; // Q16
    int chainTo = -1;
    int startOffset = 0;  // frames into the block being mixed where a chained start begins
  };
  struct Stream {
    std::unique_ptr<audio::PcmStream> stream;
    int32_t gain = 65536;
    bool ended = false;
  };

  void StopLocked(int ch);
  void MixChannel(Channel& c, int frames);
  static bool Valid(int ch) { return ch >= 0 && ch < kSoundChannels; }

  const bool realTime_;
  std::mutex mutex_;
  std::array<Channel, kSoundChannels> channels_;
  std::array<Stream, kStreamSlots> streams_;
  std::vector<int32_t> acc_;
  std::vector<int16_t> scratch_;
  std::atomic<uint64_t> framesMixed_{0};
};

}  // namespace zumret
