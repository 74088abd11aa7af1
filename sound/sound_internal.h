// What the sound files share among themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sound/mixer.h"
#include "sound/sound.h"

namespace zumret {

struct EngineState;

// The mixer, made on first use.
Mixer& TheMixer(EngineState& e);

// "ファイル%sを開けません。" / "ロードエラー" for a CP932 name.
[[noreturn]] void CannotOpenSound(EngineState& e, const std::string& name);
// A channel number outside the table is refused.
void CheckChannel(EngineState& e, int32_t ch);
// The text after the last "." of the name, lowered (empty without one).
std::string LowerExtension(std::string_view name);
// Skip mode keeps sounds from starting unless mode_wave_demo is in force.
bool SkipSilences(EngineState& e);
// Skip mode, or the skip key held: fades run eight times as fast.
bool Skipping(EngineState& e);

// Fade times are divided by 8 while skipping.
uint32_t FadeTime(EngineState& e, int32_t ms);
// How a fade's steps run: at least `minStep` ms each; a step with `slack`
// ms or less left over sleeps `overrunSleep` ms and doubles its size and time.
struct FadeRule {
  uint32_t minStep, slack, overrunSleep;
};
// Raises an attenuation from `start` to 100 over `time` ms in steps of 1
// (10 ms a step when `start` is 100 or `time` 0), calling `apply` at each;
// every step handles one window message. Ends early when the program closes.
void FadeUp(EngineState& e, int32_t start, uint32_t time, const FadeRule& rule,
            const std::function<void(int32_t)>& apply);

// Where a sound file is found: on disk, or copied out of the archives into
// the temporary directory (the copy is the caller's to delete).
enum class Found { kDisk, kTemp, kMissing };
Found FindSoundFile(EngineState& e, const std::string& name, std::string* pathUtf8);
void RemoveTempCopy(std::string& pathUtf8);

// The sound expanders of SoundPluginList: converts the file into
// TempDir + `target` ("Zumrtmp.wav", "Zumrtmp.mid").
enum class Expanded { kNoEntry, kFailed, kDone };
Expanded ExpandSound(EngineState& e, const std::string& pathUtf8, const std::string& ext, const char* target,
                     std::string* outUtf8);
// A file whose extension is none of `direct` is expanded: *path and *temp
// become the expanded copy (the earlier copy is deleted). Without an entry
// for the extension the load error is raised unless `silent`. False when
// the file cannot be used.
bool ExpandUnlessDirect(EngineState& e, const std::string& name, std::initializer_list<const char*> direct,
                        const char* target, bool silent, std::string* path, std::string* temp);

// The channel operations the commands share.
bool LoadChannel(EngineState& e, int32_t ch, const std::string& pathUtf8, const std::string& name);
void DWave(EngineState& e, int32_t ch, const std::string& name, bool loop);
void DWaveLoad(EngineState& e, int32_t ch, const std::string& name);
void DWavePlay(EngineState& e, int32_t ch, bool loop);
void DWaveStop(EngineState& e, int32_t ch);
// Applies an attenuation to a channel: through the Ogg player when it holds
// the channel, else to the mixer's channel.
void ApplyChannelAttenuation(EngineState& e, int32_t ch, int32_t attenuation);
void StartLoopMusic(EngineState& e, const std::string& intro, const std::string& loop);
void StopLoopMusic(EngineState& e);

// The players of music.
void PlayMidi(EngineState& e, const std::string& name, bool loop);
void StopMidi(EngineState& e);
void PlayMusicCommand(EngineState& e, const std::string& arg, bool loop);  // play / playonce
// The background music: `paren` is the text of a "(number)" prefix, used
// with the Ogg player's Play2.
void StartBgm(EngineState& e, const std::string& name, bool loop, bool saved, bool usePlay2, double number,
              const std::string& paren);
void StopBgm(EngineState& e);

// One pass of the audio thread at `nowMs` of its clock; the ms until the
// next pass.
uint32_t AudioThreadPass(EngineState& e, uint32_t nowMs);

}  // namespace zumret
