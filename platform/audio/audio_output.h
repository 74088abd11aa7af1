// The sound output of the process. The engine's mixer is one pulled source
// of 44100 Hz stereo 16-bit frames. A host with a real device (the SDL audio
// callback) pulls it from the device's thread as the device plays; without
// one the engine mixes by its own clock as virtual time passes and hands the
// frames to the capture, when a host opened one (headless --audio-out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zumret::audio {

constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;

// Frames of mix format that `ms` milliseconds span (exact: 44.1 per ms).
constexpr uint64_t FramesForMs(uint64_t ms) { return ms * 441 / 10; }
constexpr uint64_t MsForFrames(uint64_t frames) { return frames * 10 / 441; }

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills `frames` interleaved stereo frames (left, right).
  virtual void Mix(int16_t* out, int frames) = 0;
};

// The source a device pulls; null gives silence. Changing it waits until a
// pull in progress has finished, so a source may be destroyed afterwards.
void SetOutputSource(AudioSource* source);
// What a device callback calls: the source's frames, or silence.
void PullOutput(int16_t* out, int frames);

// A host that opened a device pulling in real time says so before the
// engine starts its sound; the engine then leaves the timing to the device.
void SetRealTimeDevice(bool open);
bool HasRealTimeDevice();

// The capture of virtually timed sound, a WAV file of 44100 Hz stereo 16-bit
// PCM. The header's sizes are written when it closes.
bool OpenCapture(const std::string& pathUtf8, std::string* error);
bool CaptureOpen();
void WriteCapture(const int16_t* frames, size_t count);
// Completes and closes the file; false when any write failed. Does nothing
// (true) when no capture is open.
bool CloseCapture();

}  // namespace zumret::audio
