/*
 * Feeds the engine's mix to one SDL output device. Opening starts the audio subsystem, then the
 * device, then unpauses it, and from then on SDL calls for samples on its own thread. The two
 * globals record how far opening got, so closing undoes just that.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include "platform/audio/audio_output.h"

namespace zumret {

namespace {

SDL_AudioDeviceID g_device = 0;
bool g_subsystem = false;

void Callback(void*, Uint8* stream, int bytes) {
  // The size covers both channels at 2 bytes a sample, so 4096 bytes ask for 1024 frames.
  audio::PullOutput(reinterpret_cast<int16_t*>(stream), bytes / (audio::kMixChannels * 2));
}

}  // namespace

bool OpenSdlAudio(std::string* error) {
  if (g_device != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  g_subsystem = true;
  SDL_AudioSpec want{};
  want.freq = audio::kMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = audio::kMixChannels;
  want.samples = 1024;  // 23 ms a pull
  want.callback = Callback;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_device == 0) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_subsystem = false;
    return false;
  }
  // Set while the device is still paused, before the first pull can come.
  audio::SetRealTimeDevice(true);
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void CloseSdlAudio() {
  if (g_device != 0) {
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
  }
  audio::SetRealTimeDevice(false);
  if (g_subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_subsystem = false;
  }
}

}  // namespace zumret
