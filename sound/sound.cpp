#include "sound/sound.h"

#include "core/engine_state.h"

namespace zumret {

// The mixer, the players and the channels come with the sound code; the
// engine core already calls these at the points where sound starts, stops
// and is looked after.
void StartSound(EngineState& e) {}
void StopAllSound(EngineState& e, bool keepFades) {}
void ReleaseSound(EngineState& e) {}
void PlayVoiceMci(EngineState& e, const std::string& name) {}
void PlayVoiceChannel0(EngineState& e, const std::string& name) {}
void PlayVoiceMusic(EngineState& e, const std::string& name) {}
void StopVoiceOnClick(EngineState& e) {}
void SoundHousekeeping(EngineState& e) {}

}  // namespace zumret
