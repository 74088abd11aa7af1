// The sound commands: the music players, the channels and the volumes.
#include <cstdlib>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "sound/mixer.h"
#include "sound/sound_internal.h"

namespace zumret {

namespace {

// Returning the string by value lets a read sit inside another call's argument list. The read
// still uses up one string argument of the command.
std::string ReadName(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

// The number is checked before the next comma is read, so a caller may use the result as a table
// index, as chvol does with e.ogg.channels[ch].
int32_t ReadChannelArg(EngineState& e) {
  const int32_t ch = ReadInteger(e);
  CheckChannel(e, ch);
  return ch;
}

// ---- the music players ----

void cmd_play(EngineState& e) { PlayMusicCommand(e, ReadName(e), true); }
void cmd_playonce(EngineState& e) { PlayMusicCommand(e, ReadName(e), false); }

// Stops what the CD and MIDI players hold and leaves the wave and the background music alone; stop
// covers those as well.
void cmd_playstop(EngineState& e) {
  StopCd(e, true);
  StopMidi(e);
}

void cmd_stop(EngineState& e) {
  StopCd(e, true);
  StopMidi(e);
  StopWave(e);
  StopBgm(e);
}

void cmd_wave(EngineState& e) {
  const std::string name = ReadName(e);
  // A sound started by wave, waveloop or dwaveloop clears this flag first; dwave leaves it as it
  // was.
  e.input.voiceStopOnClick = 0;
  PlayWave(e, name, false);
}

void cmd_waveloop(EngineState& e) {
  const std::string name = ReadName(e);
  e.input.voiceStopOnClick = 0;
  PlayWave(e, name, true);
}

void cmd_wavestop(EngineState& e) { StopWave(e); }

// The three flags are loop, saved and usePlay2, so mp3 and mp3save differ in the second alone.
// Neither splits off a "(number)" prefix; it stays in the name.
void cmd_mp3(EngineState& e) { StartBgm(e, ReadName(e), false, false, false, 0, std::string()); }
void cmd_mp3save(EngineState& e) { StartBgm(e, ReadName(e), false, true, false, 0, std::string()); }

// "(12.5)name": the number goes to the Ogg player's Play2, the text in the
// parentheses is kept with the music.
void cmd_mp3loop(EngineState& e) {
  std::string name = ReadName(e);
  std::string paren;
  bool number = false;
  double value = 0;
  // For "(12.5)name" the closing mark is at 5: paren becomes "12.5", value 12.5, and erasing 6
  // characters leaves "name". Without a ")" the name is passed on whole, opening mark included,
  // and Play2 is not asked for.
  if (!name.empty() && name[0] == '(') {
    const size_t close = name.find(')');
    if (close != std::string::npos) {
      paren = name.substr(1, close - 1);
      // strtod gives 0 for text that starts with no number, and number is still set, so the prefix
      // counts by its parentheses and not by its contents.
      value = std::strtod(paren.c_str(), nullptr);
      number = true;
      name.erase(0, close + 1);
    }
  }
  StartBgm(e, name, true, true, number, value, paren);
}

void cmd_mp3stop(EngineState& e) { StopBgm(e); }
// The fade commands just store a time in ms; no fade begins here.
void cmd_mp3fadeout(EngineState& e) { e.sound.bgmFadeOutMs = ReadInteger(e); }
void cmd_mp3fadein(EngineState& e) { e.sound.bgmFadeInMs = ReadInteger(e); }
void cmd_cdfadeout(EngineState& e) { e.sound.cdFadeOutMs = ReadInteger(e); }
void cmd_bgmdownmode(EngineState& e) { e.sound.bgmDownMode = ReadInteger(e) != 0 ? 1 : 0; }

// ---- the channels ----

void cmd_dwave(EngineState& e) {
  const int32_t ch = ReadChannelArg(e);
  ReadComma(e);
  // The channel and the comma are read in statements of their own because C++ leaves the order of
  // argument evaluation open. At most one read may sit inside the call.
  DWave(e, ch, ReadName(e), false);
}

void cmd_dwaveloop(EngineState& e) {
  const int32_t ch = ReadChannelArg(e);
  ReadComma(e);
  const std::string name = ReadName(e);
  e.input.voiceStopOnClick = 0;
  DWave(e, ch, name, true);
}

void cmd_dwaveload(EngineState& e) {
  const int32_t ch = ReadChannelArg(e);
  ReadComma(e);
  DWaveLoad(e, ch, ReadName(e));
}

void cmd_dwaveplay(EngineState& e) { DWavePlay(e, ReadChannelArg(e), false); }
void cmd_dwaveplayloop(EngineState& e) { DWavePlay(e, ReadChannelArg(e), true); }
void cmd_dwavestop(EngineState& e) { DWaveStop(e, ReadChannelArg(e)); }
// The mixer is made on first use, so this call, whose result is dropped, has it ready before the
// first sound.
void cmd_dsound(EngineState& e) { TheMixer(e); }

void cmd_loopbgm(EngineState& e) {
  const std::string intro = ReadName(e);
  ReadComma(e);
  const std::string loop = ReadName(e);
  StartLoopMusic(e, intro, loop);
}

void cmd_loopbgmstop(EngineState& e) { StopLoopMusic(e); }
void cmd_mode_wave_demo(EngineState& e) { e.sound.waveDemo = 1; }

// ---- the volumes ----

// An out-of-range volume is reported after it was stored and applied.
void CheckVolume(EngineState& e, int32_t v) {
  // Both ends are allowed: 0 and 100 pass, -1 and 101 are reported.
  if (v < 0 || v > 100) ErrorReport(e, "エラー", "ボリュームは０～１００です。");
}

// Volumes are kept as attenuations, the distance from 100: a volume of 70 is stored and applied as
// 30, and getvoicevol turns it back into 70.
void SetVoiceVolume(EngineState& e, int32_t v) {
  SyncSound(e);
  e.sound.voiceAttenuation = 100 - v;
  ApplyChannelAttenuation(e, kVoiceChannel, 100 - v);
  CheckVolume(e, v);
}

void SetEffectVolume(EngineState& e, int32_t v, int32_t lastChannel) {
  SyncSound(e);
  e.sound.effectAttenuation = 100 - v;
  // Starts at 1, so channel 0 keeps its attenuation, and includes lastChannel itself. A volume
  // given earlier to one of these channels by chvol is replaced.
  for (int32_t ch = 1; ch <= lastChannel; ++ch) ApplyChannelAttenuation(e, ch, 100 - v);
  CheckVolume(e, v);
}

void SetMusicVolume(EngineState& e, int32_t v) {
  e.sound.bgmAttenuation = 100 - v;
  // Ducking may move bgmAttenuation later; this second copy holds the level the script asked for.
  // Both must be set together.
  e.sound.normalBgmAttenuation = 100 - v;
  SetBgmAttenuation(e, 100 - v);
  CheckVolume(e, v);
}

void cmd_voicevol(EngineState& e) { SetVoiceVolume(e, ReadInteger(e)); }
void cmd_sevol(EngineState& e) { SetEffectVolume(e, ReadInteger(e), kLastEffectChannel); }
// Reaches to the end of the channel table, where sevol stops at kLastEffectChannel. Both store the
// same effectAttenuation, so getsevol reports whichever ran last.
void cmd_defsevol(EngineState& e) { SetEffectVolume(e, ReadInteger(e), kSoundChannels - 1); }
void cmd_mp3vol(EngineState& e) { SetMusicVolume(e, ReadInteger(e)); }

// chvol takes any value: -1 stops the channel.
void cmd_chvol(EngineState& e) {
  const int32_t ch = ReadChannelArg(e);
  ReadComma(e);
  const int32_t v = ReadInteger(e);
  // Both arguments have been read by now, so the script position is the same whether the channel
  // is stopped or its volume set.
  if (v == -1) {
    DWaveStop(e, ch);
    return;
  }
  SyncSound(e);
  if (e.ogg.playerLoaded && e.ogg.channels[ch]) {
    // The scale runs from 0 at volume 100 through -1250 at 50 to -2475 at 1. Volume 0 does not
    // follow it and gives -10000 instead of -2500.
    if (e.ogg.Volume) e.ogg.Volume(ch, v == 0 ? -10000 : 25 * v - 2500);
    return;
  }
  // The value goes to this channel alone and is not stored in e.sound, so getsevol and getvoicevol
  // do not show it.
  TheMixer(e).SetAttenuation(ch, 100 - v);
}

void cmd_getvoicevol(EngineState& e) {
  NumVar(e, ReadNumTarget(e, "getvoicevolの第一引数は数字変数です。")) = 100 - e.sound.voiceAttenuation;
}
void cmd_getsevol(EngineState& e) {
  NumVar(e, ReadNumTarget(e, "getsevolの第一引数は数字変数です。")) = 100 - e.sound.effectAttenuation;
}
void cmd_getmp3vol(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "getbgmvolの第一引数は数字変数です。");
  // Must come before the attenuation is read, or the script could get a level from before the last
  // ducking step.
  SyncSound(e);  // ducking may have moved it
  NumVar(e, v) = 100 - e.sound.bgmAttenuation;
}
void cmd_getcdvol(EngineState& e) {
  NumVar(e, ReadNumTarget(e, "getcdvolの第一引数は数字変数です。")) = static_cast<int32_t>(GetCdVolume(e));
}

void cmd_setcdvol(EngineState& e) { SetCdVolume(e, ReadInteger(e)); }
void cmd_setcdrestorevol(EngineState& e) { e.sound.cdRestoreVolume = ReadInteger(e); }
void cmd_resetcdrestorevol(EngineState& e) { e.sound.cdRestoreVolume = -1; }
void cmd_restorecdvol(EngineState& e) {
  // -1 means that no volume is set aside. The stored value is kept after use, so the command can
  // restore it again.
  if (e.sound.cdRestoreVolume != -1) SetCdVolume(e, e.sound.cdRestoreVolume);
}
void cmd_delbgmvol(EngineState& e) { e.sound.hideBgmSlider = 1; }
// Accepts the command name and does nothing; no argument is read.
void cmd_voltest(EngineState& e) {}

// Several names share one function: bgm is mp3loop, bgmonce is mp3, and mp3vol serves four names.
// The functions are local to this source, so a new command needs a row here to be reachable.
constexpr CommandEntry kRows[] = {
    {"bgm", cmd_mp3loop},
    {"bgmdownmode", cmd_bgmdownmode},
    {"bgmfadein", cmd_mp3fadein},
    {"bgmfadeout", cmd_mp3fadeout},
    {"bgmonce", cmd_mp3},
    {"bgmsave", cmd_mp3save},
    {"bgmstop", cmd_mp3stop},
    {"cdfadeout", cmd_cdfadeout},
    {"mp3", cmd_mp3},
    {"mp3fadein", cmd_mp3fadein},
    {"mp3fadeout", cmd_mp3fadeout},
    {"mp3loop", cmd_mp3loop},
    {"mp3save", cmd_mp3save},
    {"mp3stop", cmd_mp3stop},
    {"play", cmd_play},
    {"playonce", cmd_playonce},
    {"playstop", cmd_playstop},
    {"stop", cmd_stop},
    {"wave", cmd_wave},
    {"waveloop", cmd_waveloop},
    {"wavestop", cmd_wavestop},
    {"dsound", cmd_dsound},
    {"dwave", cmd_dwave},
    {"dwaveload", cmd_dwaveload},
    {"dwaveloop", cmd_dwaveloop},
    {"dwaveplay", cmd_dwaveplay},
    {"dwaveplayloop", cmd_dwaveplayloop},
    {"dwavestop", cmd_dwavestop},
    {"loopbgm", cmd_loopbgm},
    {"loopbgmstop", cmd_loopbgmstop},
    {"mode_wave_demo", cmd_mode_wave_demo},
    {"bgmvol", cmd_mp3vol},
    {"chvol", cmd_chvol},
    {"defbgmvol", cmd_mp3vol},
    {"defmp3vol", cmd_mp3vol},
    {"defsevol", cmd_defsevol},
    {"defvoicevol", cmd_voicevol},
    {"delbgmvol", cmd_delbgmvol},
    {"getbgmvol", cmd_getmp3vol},
    {"getcdvol", cmd_getcdvol},
    {"getmp3vol", cmd_getmp3vol},
    {"getsevol", cmd_getsevol},
    {"getvoicevol", cmd_getvoicevol},
    {"mp3vol", cmd_mp3vol},
    {"resetcdrestorevol", cmd_resetcdrestorevol},
    {"restorecdvol", cmd_restorecdvol},
    {"setcdrestorevol", cmd_setcdrestorevol},
    {"setcdvol", cmd_setcdvol},
    {"sevol", cmd_sevol},
    {"voicevol", cmd_voicevol},
    {"voltest", cmd_voltest},
};

}  // namespace

// A const at namespace scope is local to its source unless declared extern, which lets other
// sources link to the table.
extern const CommandTable kSoundCommandTable = MakeTable("sound/sound_commands.cpp", kRows);

}  // namespace zumret
