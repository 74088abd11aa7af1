// The sound entry points the engine core calls.
#pragma once

#include <string>

namespace zumret {

struct EngineState;

struct SoundState {
  int32_t cdFadeOff = 0;   // "cdfadeoff" in config.txt: CD stops are immediate
  int32_t audioThreadStarted = 0;
};

void StartSound(EngineState& e);
void StopAllSound(EngineState& e, bool keepFades);
void ReleaseSound(EngineState& e);
// The three voice words of the dispatcher (name without the prefix, CP932).
void PlayVoiceMci(EngineState& e, const std::string& name);
void PlayVoiceChannel0(EngineState& e, const std::string& name);
void PlayVoiceMusic(EngineState& e, const std::string& name);
// A left click stops the voice started by a "v" word.
void StopVoiceOnClick(EngineState& e);
// Steps 1-6 of the 30 ms timer tick.
void SoundHousekeeping(EngineState& e);

}  // namespace zumret
