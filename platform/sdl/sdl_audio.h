// The SDL audio device: 44100 Hz stereo 16-bit, its callback pulling the
// engine's mix (platform/audio/audio_output.h) in real time.
#pragma once

#include <string>

namespace zumret {

// Opens the default output device and starts it. Call before the engine
// starts its sound, so that the engine leaves the timing to the device.
// False with the reason when there is no device: the game then runs silent,
// its sounds still timed by the clock.
bool OpenSdlAudio(std::string* error);
// Stops the device; the engine's sound has been released before.
void CloseSdlAudio();

}  // namespace zumret
