// Save files: the save point snapshot (SaveBuffer), the one StateSerializer
// that writes and reads every saved field, and the save, load and slot
// queries the commands, the right-click menu and the error routine use.
//
// File layout (32-bit little-endian ints; strings as their bytes and a 0):
// part A, the serializer's walk of the state at the save point; part B,
// appended at the first save after the save point (lookback pages, an empty
// second list, the resume position as line and colon counts); and an
// optional caption of savegame2: '"', the text, '"', '*'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/commands.h"  // StateTouch

namespace zumret {

struct EngineState;

constexpr size_t kSaveBufferBytes = 130000;
constexpr int32_t kErrorSaveSlot = 999;
constexpr int32_t kDefaultSaveSlots = 9;
// A string field is read up to its 0 byte; this much of it is kept (a
// string variable holds no more). The format's own strings are under 256
// bytes; longer ones are written whole, so nothing the game held is lost.
constexpr size_t kSaveStringBytes = 2047;
// Lookback pages hold up to 4999 bytes of text.
constexpr size_t kSavePageBytes = 8191;

// The sound fields of a save file (the MIDI and wave names, the music
// state, the BGM, the loop music and the BGM number). The sound code owns
// the live values and installs MusicSaveHooks: `capture` fills the record
// at a save point, `restore` starts what a loaded record names (step 6 of a
// load). Until it does, the record is what was loaded last, kept as it is.
struct SavedMusic {
  std::string midiName, waveName;  // CP932
  int32_t cdTrack = -1;            // -1 = none
  int32_t midiLoop = 0, waveLoop = 0, cdLoop = 0, bgmLoop = 0;
  int32_t bgmSaved = 0;            // bgmsave / mp3save: save files keep the BGM
  int32_t bgmVoiceMode = 0;        // the music player plays voices: the BGM is not kept
  std::string bgmName;
  std::string loopIntroName, loopName;  // loopbgm
  int32_t bgmNumbered = 0;         // the BGM was started with a number in parentheses
  std::string bgmNumberText;
  bool operator==(const SavedMusic&) const = default;
};
struct MusicSaveHooks {
  void (*capture)(EngineState&, SavedMusic&) = nullptr;
  void (*restore)(EngineState&, const SavedMusic&) = nullptr;
};
void SetMusicSaveHooks(const MusicSaveHooks& hooks);

// The file's part A, in its order, in five sections. A save point rewrites
// the sections whose fields may have changed since the last one: after
// separators, labels, comments and commands that only move the read
// position none; after commands that only touch variables, arrays and the
// stack the two light ones (kLocals, kArrays); after anything else all.
enum class SaveSection { kHead, kLocals, kMiddle, kArrays, kTail };
constexpr int kSaveSections = 5;

// The buffer lives for the process and is refilled at every save point; the
// slot settings are reset at every definition pass.
struct SaveState {
  std::string sections[kSaveSections];  // part A of the last save point
  std::string buffer;         // the SaveBuffer: the sections, then part B once appended
                              // (capacity kSaveBufferBytes; grows only for larger states)
  int32_t assembled = 0;      // the buffer holds the sections of the last save point
  int32_t partBAppended = 0;  // part B follows part A in the buffer
  // What may have changed since the last save point (NoteSavedStateChange).
  int32_t lightChanged = 1, heavyChanged = 1;
  int32_t haveSavePoint = 0;  // a save point was taken since the script was loaded
  int32_t savePointPos = 0;   // the script position of the save point
  std::string saveDir;        // CP932, no trailing "\"; empty = the game directory
  int32_t slotCount = kDefaultSaveSlots;  // savenumber
  std::string slotName, saveTitle, loadTitle;  // savename (CP932)
  // A value the format keeps twice (A69) that a reset and a load set to 0.
  int32_t reservedU = 0;
  SavedMusic music;
  // The window and button pictures a file names, read aside by the
  // serializer and loaded by the restore (empty: none).
  std::string windowImage, buttonImage;
};

// Reads and writes the fields of one file. Writing appends to a buffer;
// reading takes them from a file's bytes, where an int that is not there
// reads as 0 and a string that breaks off is what was there. Used in both
// directions by the same walk, so the two cannot disagree.
class StateSerializer {
 public:
  explicit StateSerializer(std::string& out) : out_(&out) {}
  explicit StateSerializer(std::string_view in) : in_(in) {}

  bool Reading() const { return out_ == nullptr; }
  // The writing halves are inline: a save point writes some 30000 fields.
  void Int(int32_t& v) {
    if (!out_) return ReadInt(v);
    const uint32_t u = static_cast<uint32_t>(v);
    const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                           static_cast<char>(u >> 24)};
    out_->append(bytes, 4);
  }
  void Flag(bool& v);
  void Colour(uint32_t& v);
  // Writes the bytes before the first 0, at most `maxBytes` (cut on a
  // character boundary); reads up to the 0, keeping `maxBytes`.
  void Str(std::string& s, size_t maxBytes = kSaveStringBytes) {
    if (!out_) return ReadStr(s, maxBytes);
    if (s.size() > maxBytes || s.find('\0') != std::string::npos) return WriteLongStr(s, maxBytes);
    out_->append(s.data(), s.size() + 1);  // with the 0 that ends every std::string
  }
  // Reading: nothing is left to read.
  bool AtEnd() const { return pos_ >= in_.size(); }
  size_t Position() const { return out_ ? out_->size() : pos_; }

  // The file's format marker as read (written as 1): 0 or less means a
  // file without the window image, the bars and the numbers.
  int32_t marker = 1;

 private:
  void ReadInt(int32_t& v);
  void ReadStr(std::string& s, size_t maxBytes);
  void WriteLongStr(const std::string& s, size_t maxBytes);

  std::string* out_ = nullptr;
  std::string_view in_;
  size_t pos_ = 0;
};

// The walk of part A over the engine's state, section by section or whole.
// Reading sets the fields only; the load then reloads what they name.
void SerializeSection(EngineState& e, StateSerializer& s, SaveSection section);
void SerializeState(EngineState& e, StateSerializer& s);

// A save point: the snapshot of the whole state.
void TakeSavePoint(EngineState& e);
// The executor's save point before a statement: the sections that may have
// changed since the last one, as NoteSavedStateChange has been told.
void TakeStatementSavePoint(EngineState& e);
// Tests: called after every statement save point, to hold its snapshot
// against a whole one.
using SavePointProbe = void (*)(EngineState& e);
void SetSavePointProbe(SavePointProbe probe);

// The executor ran a command that may change `touch` (FindCommand's), or
// showed text (kAny).
inline void NoteSavedStateChange(SaveState& sv, StateTouch touch) {
  if (touch == StateTouch::kPosition) return;
  sv.lightChanged = 1;
  if (touch == StateTouch::kAny) sv.heavyChanged = 1;
}

// The SaveBuffer of the last save point: part A, and part B, appended at the
// first call after the save point; what a save writes.
const std::string& SaveBufferOf(EngineState& e);

// Writes slot n (with `caption`, savegame2, when not null). Sets the result
// register (0 written, 1 failed); a failure is reported to the player.
bool WriteSaveFile(EngineState& e, int32_t slot, const std::string* caption = nullptr);
// Loads slot n; false (nothing happens) when it does not exist. A resume
// position outside the script is the damaged-save error.
bool ReadSaveFile(EngineState& e, int32_t slot);
// The two halves of a load: the state from a file's bytes (steps 2-6: the
// fields, the resume position, the pictures and the music; `slot` names
// the screenshot of a copied screen), then the screen shown, a new save
// point and the loadgosub call.
void LoadSaveData(EngineState& e, std::string_view data, int32_t slot);
void ShowLoadedGame(EngineState& e);
// errorsave: the game saved into slot 999 before an error ends the process.
void SaveGameForError(EngineState& e);

// Slots for the commands and the save/load screen.
std::string SaveFileName(const EngineState& e, int32_t slot);    // "save%d.dat" (in the save directory)
std::string ScreenshotName(const EngineState& e, int32_t slot);  // "save%d.ss"
bool SaveSlotExists(const EngineState& e, int32_t slot);
// The caption savegame2 appended; false when the file cannot be read.
bool SaveSlotCaption(const EngineState& e, int32_t slot, std::string& caption);
struct SaveTime {
  int32_t year = 0;  // since 1900
  int32_t month = 0, day = 0, hour = 0, minute = 0;
};
// The local time of the file's last change; false when it does not exist.
bool SaveSlotTime(const EngineState& e, int32_t slot, SaveTime& out);
// The caption of a file's bytes (what getsavestr returns).
std::string CaptionOf(std::string_view file);

// The definition pass: slot count and the save/load screen texts back to
// their defaults.
void ResetSaveSettings(EngineState& e);
// savedir: the save directory (the log files move into it).
void SetSaveDir(EngineState& e, std::string dir);

}  // namespace zumret
