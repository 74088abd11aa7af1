// The files that belong to the installation rather than to one play-through:
// the global variables ("gloval.sav"), the read marks ("kidoku.dat") and the
// player's settings ("envdata"); and where every file of this folder goes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zumret {

struct EngineState;
struct VarStore;

constexpr const char* kGlobalFileName = "gloval.sav";
constexpr const char* kReadMarkFileName = "kidoku.dat";
constexpr const char* kEnvFileName = "envdata";
// The global-variable file is built in a buffer of this size; larger
// contents (many long strings) make it grow.
constexpr size_t kGlobalBufferBytes = 100000;
// An auto-mode time of 0 is stored as this in "envdata".
constexpr int32_t kEnvAutoTimeZero = 99999;

// Sound settings that "envdata" keeps. The sound code owns the live values;
// until it installs EnvSoundHooks they are kept here, so that a file read
// and written again keeps what it held.
struct EnvSound {
  std::string cdDrive;             // CP932; empty = the default device
  int32_t voiceAttenuation = 0;
  int32_t effectAttenuation = 0;
  int32_t normalBgmAttenuation = 0;
  int32_t bgmDownMode = 0;         // bgmdownmode
};
struct EnvSoundHooks {
  void (*capture)(EngineState&, EnvSound&) = nullptr;      // live values -> record
  void (*apply)(EngineState&, const EnvSound&) = nullptr;  // record -> live values
};
void SetEnvSoundHooks(const EnvSoundHooks& hooks);

// The fourteen fields of "envdata", in file order.
struct EnvData {
  int32_t fullScreen = 0;
  int32_t soundOn = 1;
  int32_t textSpeedIndex = 1;
  int32_t pageMode = 0;
  std::string font;  // CP932 face name chosen in the font menu
  int32_t cdAudioOn = 1;
  EnvSound sound;    // fields 7-10 and 12 (the CD drive, the attenuations, ducking)
  int32_t readSkipOnly = 1;
  std::string saveDir;  // CP932
  int32_t autoTime = 1000;  // as stored: 0 is written as kEnvAutoTimeZero
};
constexpr int32_t kEnvFields = 14;
std::string EncodeEnvironment(const EnvData& env);
// Fields the data ends before are left as they are in `env`, so that a file
// of fewer fields changes only the settings it holds.
void DecodeEnvironment(std::string_view data, EnvData& env);

// Lives for the process.
struct GlobalState {
  int32_t globalOn = 0;  // globalon: "gloval.sav" is written
  EnvSound envSound;     // what "envdata" held, while the sound code keeps no values of its own
  // Files whose last write failed: each failure is reported once until a
  // write of that file works again (the waits write the files often).
  uint32_t failedWrites = 0;
};

// The global-variable file: variables border..4095 as pairs of an int and a
// string. Decoding a short file gives 0 and empty strings for the rest.
std::string EncodeGlobalVariables(const VarStore& v);
void DecodeGlobalVariables(std::string_view data, VarStore& v);

// Start-up, in the order RunEngine calls them: the save directory from
// "envdata"; the global variables (false when there is no file, the caller
// clears them then); after the definition block the logs (ReadLogs) and the
// rest of "envdata", applied by posting the window's menu commands.
void ReadEnvironmentEarly(EngineState& e);
bool LoadGlobalVariables(EngineState& e);
void ApplyEnvironment(EngineState& e);

// Writes "kidoku.dat" (once kidokuskip made the table), "gloval.sav" (after
// globalon), "envdata" and the logs that are on. Called when the window is
// destroyed and by the long click and button waits.
void WriteGlobalFiles(EngineState& e);
// The name the waits and the destroy handling call it by.
inline void SaveGlobalFiles(EngineState& e) { WriteGlobalFiles(e); }

// kidokuskip: the table of script length / 8 bytes, filled from the file.
void CreateReadMarks(EngineState& e);

// A file of this folder under the save directory when one is set: "name" or
// "dir\name" (CP932).
std::string InSaveDir(const EngineState& e, std::string_view name);

// Where the files go when the game directory cannot be written: the data
// directory's "zumret/NAME" (NAME from the game directory's name). Called
// once at start-up, after the game directory was entered; says once on
// standard error where the files go.
void ChooseFileHome(EngineState& e);

// Writes a file of this folder whole (the pieces one after the other) or not
// at all: a temporary file beside it, synced and renamed over the old one.
// False with the reason in `why` when it failed; the old file is then as it
// was.
bool WriteStateFile(std::string_view sjisName, std::initializer_list<std::string_view> pieces, std::string* why);

}  // namespace zumret
