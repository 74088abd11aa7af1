// The global variables, the read marks, "envdata", the log files, and where
// the files of this folder go.
#include "state/global.h"

#include <algorithm>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "state/logs.h"
#include "state/save.h"
#include "ui/menu.h"

namespace zumret {

namespace {

// Both pointers are null until SetEnvSoundHooks runs. Until then capture and apply are skipped and
// the record in e.globals.envSound is the one used.
EnvSoundHooks gEnvSoundHooks;

// GlobalState::failedWrites bits.
enum : uint32_t {
  // Each file needs a bit of its own, or success with one file would clear the mark of another.
  kFailedReadMarks = 1u << 0,
  kFailedGlobals = 1u << 1,
  kFailedEnv = 1u << 2,
  kFailedFileLog = 1u << 3,
  kFailedLabelLog = 1u << 4,
};

// Rounds of ApplyEnvironment's dispatch: 2 ms of sleep and one message each.
constexpr int kEnvDispatchRounds = 100;

// Converted to CP932 because it is compared byte for byte with the stored font name, which is in
// that encoding.
std::string DefaultFontItemName() { return Utf8ToSjis("ＭＳ ゴシック"); }

// A failed write of a global file is said once, until a write of it works.
void WriteGlobalFile(EngineState& e, std::string_view name, std::string_view data, uint32_t bit) {
  std::string why;
  GlobalState& g = e.globals;
  if (WriteStateFile(name, {data}, &why)) {
    // Clearing the bit lets a later failure be reported again: fail, fail, work, fail gives two
    // messages.
    g.failedWrites &= ~bit;
    return;
  }
  if (g.failedWrites & bit) return;
  g.failedWrites |= bit;
  if (e.host) e.host->WriteDiagnostic("zumret: cannot write " + Sj(name) + ": " + why + "\n");
}

// The settings of "envdata" as they are now.
EnvData CaptureEnvironment(EngineState& e) {
  EnvData env;
  const MenuSettings& s = e.settings;
  env.fullScreen = e.app.fullScreen ? 1 : 0;
  env.soundOn = s.soundOn;
  env.textSpeedIndex = s.textSpeedIndex;
  env.pageMode = s.pageMode;
  const int item = s.currentFontItem;
  // The chosen item may lie outside the list or point to an empty entry; the default name is then
  // stored.
  if (item >= 0 && item < static_cast<int>(e.menu.fontFaces.size()) && !e.menu.fontFaces[item].empty())
    env.font = e.menu.fontFaces[item];
  else
    env.font = DefaultFontItemName();  // no face chosen in the font menu
  env.cdAudioOn = s.cdAudioOn;
  // The order matters: the kept record is copied first, then the hook puts the live values over
  // it. Without a hook the values read from the file survive the next write.
  env.sound = e.globals.envSound;
  if (gEnvSoundHooks.capture) gEnvSoundHooks.capture(e, env.sound);
  env.readSkipOnly = s.readSkipOnly;
  env.saveDir = e.saves.saveDir;
  env.autoTime = e.cursors.autoTime;
  return env;
}

// Reads the fields a short file holds and leaves the rest.
class EnvReader {
 public:
  // left_ is the full size of the data and does not shrink; Remaining() subtracts the position
  // from it.
  explicit EnvReader(std::string_view data) : s_(data), left_(data.size()) {}
  void Int(int32_t& v) {
    // An int needs four bytes. With 10 bytes of data, two ints are read and the third finds 2
    // left, so its variable is untouched. done_ then makes every later field be skipped too, even
    // a string that could start in those bytes.
    if (Remaining() < 4) {
      done_ = true;
      return;
    }
    s_.Int(v);
  }
  void Str(std::string& v) {
    if (Remaining() == 0) {
      done_ = true;
      return;
    }
    s_.Str(v);
  }
  bool Done() const { return done_; }

 private:
  size_t Remaining() const { return done_ ? 0 : left_ - s_.Position(); }
  StateSerializer s_;
  size_t left_;
  bool done_ = false;
};

}  // namespace

void SetEnvSoundHooks(const EnvSoundHooks& hooks) { gEnvSoundHooks = hooks; }

std::string InSaveDir(const EngineState& e, std::string_view name) {
  if (e.saves.saveDir.empty()) return std::string(name);
  return e.saves.saveDir + "\\" + std::string(name);
}

bool WriteStateFile(std::string_view sjisName, std::initializer_list<std::string_view> pieces, std::string* why) {
  // The save directory is made when the game has none yet.
  const std::string name(sjisName);
  // "save\kidoku.dat" splits at 4 and gives the directory "save". A separator at position 0 has no
  // directory name before it and is passed over.
  if (const size_t sep = name.find_last_of("\\/"); sep != std::string::npos && sep > 0) {
    const std::string dir = name.substr(0, sep);
    if (!fs::Exists(dir)) {
      const std::string path = fs::PathForCreate(dir);
      // The result is not looked at here; if the directory could not be made, opening the file
      // below reports it.
      if (!path.empty()) fs::MakeDirectories(path);
    }
  }
  const std::string path = fs::PathForCreate(name);
  if (path.empty()) {
    if (why) *why = "the name leaves the game's folders";
    return false;
  }
  fs::AtomicWriter w;
  if (!w.Open(path, why)) return false;
  for (std::string_view piece : pieces) w.Write(piece);
  // The pieces are written without a check of their own; success or failure is decided by this
  // call.
  return w.Commit(why);
}

// ---------------------------------------------------------------------------
// The global variables

std::string EncodeGlobalVariables(const VarStore& v) {
  std::string out;
  out.reserve(kGlobalBufferBytes);
  StateSerializer s(out);
  // A negative border counts as 0, and one at or above kVarCount writes nothing. With a border of
  // 4090 and 4096 variables, six pairs are written.
  for (int32_t n = std::max(v.globalBorder, 0); n < kVarCount; ++n) {
    int32_t value = v.numeric[n];
    s.Int(value);
    std::string& text = const_cast<std::string&>(v.str[n]);  // written, not changed
    s.Str(text);
  }
  return out;
}

// The file holds no variable numbers, so the border must be the one it was written with. Written
// from 200 and read from 1000, the value of variable 200 would land in variable 1000.
void DecodeGlobalVariables(std::string_view data, VarStore& v) {
  StateSerializer s(data);
  for (int32_t n = std::max(v.globalBorder, 0); n < kVarCount; ++n) {
    s.Int(v.numeric[n]);
    s.Str(v.str[n]);
  }
}

bool LoadGlobalVariables(EngineState& e) {
  std::string data;
  if (!fs::ReadFile(InSaveDir(e, kGlobalFileName), data)) return false;
  DecodeGlobalVariables(data, e.vars);
  return true;
}

// ---------------------------------------------------------------------------
// The read marks

void CreateReadMarks(EngineState& e) {
  std::vector<uint8_t>& marks = e.logs.readMarks;
  // A table made before (a definereset) keeps its marks in the file first.
  if (!marks.empty()) WriteGlobalFile(e, InSaveDir(e, kReadMarkFileName),
                                      std::string_view(reinterpret_cast<const char*>(marks.data()), marks.size()),
                                      kFailedReadMarks);
  // One byte per 8 units of script length: 8000 gives 1000 bytes, and so does 8007. A length below
  // 8 leaves the table empty, which the writers treat as not made. This clears the old marks, so
  // the write above must come first.
  marks.assign(static_cast<size_t>(std::max(e.script.length, 0)) / 8, 0);
  std::string data;
  // A longer file is cut to the table's size; a shorter one leaves the remaining marks at 0.
  if (!marks.empty() && fs::ReadFile(InSaveDir(e, kReadMarkFileName), data))
    std::copy_n(data.begin(), std::min(data.size(), marks.size()), marks.begin());
}

// ---------------------------------------------------------------------------
// "envdata"

std::string EncodeEnvironment(const EnvData& env) {
  std::string out;
  StateSerializer s(out);
  EnvData v = env;  // the serializer takes references
  // The fields carry no names in the file, so this order must match DecodeEnvironment line for
  // line. A new field can only go at the end if older files are to stay readable.
  s.Int(v.fullScreen);
  s.Int(v.soundOn);
  s.Int(v.textSpeedIndex);
  s.Int(v.pageMode);
  s.Str(v.font);
  s.Int(v.cdAudioOn);
  s.Str(v.sound.cdDrive);
  s.Int(v.sound.voiceAttenuation);
  s.Int(v.sound.effectAttenuation);
  s.Int(v.sound.normalBgmAttenuation);
  s.Int(v.readSkipOnly);
  s.Int(v.sound.bgmDownMode);
  s.Str(v.saveDir);
  // The reader takes a stored 0 as "no change", so a real 0 needs a value of its own.
  int32_t autoTime = v.autoTime == 0 ? kEnvAutoTimeZero : v.autoTime;
  s.Int(autoTime);
  return out;
}

void DecodeEnvironment(std::string_view data, EnvData& env) {
  EnvReader r(data);
  r.Int(env.fullScreen);
  r.Int(env.soundOn);
  r.Int(env.textSpeedIndex);
  r.Int(env.pageMode);
  r.Str(env.font);
  r.Int(env.cdAudioOn);
  r.Str(env.sound.cdDrive);
  r.Int(env.sound.voiceAttenuation);
  r.Int(env.sound.effectAttenuation);
  r.Int(env.sound.normalBgmAttenuation);
  r.Int(env.readSkipOnly);
  r.Int(env.sound.bgmDownMode);
  r.Str(env.saveDir);
  // 99999 stands for 0; a stored 0 leaves the time as it is.
  int32_t autoTime = 0;
  r.Int(autoTime);
  // 99999 sets 0, 500 sets 500, and 0 or a file that ended earlier keeps the caller's value.
  if (!r.Done() && autoTime != 0) env.autoTime = autoTime == kEnvAutoTimeZero ? 0 : autoTime;
}

void ReadEnvironmentEarly(EngineState& e) {
  std::string data;
  // Read by its plain name and not through InSaveDir, because the save directory is itself one of
  // the fields.
  if (!fs::ReadFile(kEnvFileName, data)) return;
  EnvData env;
  // Filled in first so that a file ending before this field keeps the present directory. The other
  // decoded fields are dropped here; ApplyEnvironment reads the file again for them.
  env.saveDir = e.saves.saveDir;
  DecodeEnvironment(data, env);
  e.saves.saveDir = env.saveDir;
}

void ApplyEnvironment(EngineState& e) {
  std::string data;
  if (!fs::ReadFile(kEnvFileName, data)) return;
  // Decoding starts from the present settings, so fields the file does not reach keep their
  // current values.
  EnvData env = CaptureEnvironment(e);
  DecodeEnvironment(data, env);

  e.globals.envSound = env.sound;
  if (gEnvSoundHooks.apply) gEnvSoundHooks.apply(e, env.sound);
  e.settings.readSkipOnly = env.readSkipOnly != 0 ? 1 : 0;
  e.saves.saveDir = env.saveDir;
  e.cursors.autoTime = env.autoTime;

  // The menu's own commands, so that its check marks follow.
  if (env.fullScreen == 1) PostCommand(e, kCmdFullScreen);
  if (env.soundOn == 0) PostCommand(e, kCmdSoundOff);
  if (env.cdAudioOn == 0) PostCommand(e, kCmdCdOff);
  if (env.readSkipOnly == 0) PostCommand(e, kCmdReadSkipOff);
  if (env.pageMode == 1) PostCommand(e, kCmdPageMode);
  // The three speed commands must have consecutive numbers: index 1 posts kCmdSpeedSlow + 1. An
  // index outside 0..2 leaves the speed alone.
  if (env.textSpeedIndex >= 0 && env.textSpeedIndex <= 2) PostCommand(e, kCmdSpeedSlow + env.textSpeedIndex);
  if (env.font == DefaultFontItemName()) {
    PostCommand(e, kCmdDefaultFont);
  } else {
    const std::vector<std::string>& faces = e.menu.fontFaces;
    // A font's menu command is its index in the list. The first match wins, and a font no longer
    // in the list posts nothing.
    for (size_t id = 0; id < faces.size(); ++id) {
      if (!faces[id].empty() && faces[id] == env.font) {
        PostCommand(e, static_cast<int>(id));
        break;
      }
    }
  }
  // Posted commands wait in the message queue, so the settings take hold during these rounds,
  // about 200 ms of sleep in all.
  for (int i = 0; i < kEnvDispatchRounds; ++i) PumpOne(e, PumpSleep::Before2);
}

// ---------------------------------------------------------------------------
// Writing them all

void WriteLogs(EngineState& e) {
  const LogState& l = e.logs;
  // A log that is off is not written, so a file from an earlier run is not replaced by an empty
  // log.
  if (l.fileLogOn) WriteGlobalFile(e, InSaveDir(e, kFileLogName), EncodeLog(l.fileLog), kFailedFileLog);
  if (l.labelLogOn) WriteGlobalFile(e, InSaveDir(e, kLabelLogName), EncodeLog(l.labelLog), kFailedLabelLog);
}

void WriteGlobalFiles(EngineState& e) {
  const std::vector<uint8_t>& marks = e.logs.readMarks;
  // Without a table the file is left alone, which keeps marks saved by an earlier run.
  if (!marks.empty())
    WriteGlobalFile(e, InSaveDir(e, kReadMarkFileName),
                    std::string_view(reinterpret_cast<const char*>(marks.data()), marks.size()), kFailedReadMarks);
  // A border at kVarCount leaves no global variables, and writing then would replace the file with
  // an empty one.
  if (e.globals.globalOn && e.vars.globalBorder < kVarCount)
    WriteGlobalFile(e, InSaveDir(e, kGlobalFileName), EncodeGlobalVariables(e.vars), kFailedGlobals);
  // Written on every call and outside the save directory, where ReadEnvironmentEarly looks for it.
  WriteGlobalFile(e, kEnvFileName, EncodeEnvironment(CaptureEnvironment(e)), kFailedEnv);
  WriteLogs(e);
}

// ---------------------------------------------------------------------------
// Where the files go

void ChooseFileHome(EngineState& e) {
  const std::string game = fs::GameDir();
  if (fs::DirectoryTakesFiles(game)) return;
  // "/games/demo" gives "demo". Without a slash find_last_of returns npos, and npos + 1 wraps to
  // 0, so the whole text is the name.
  std::string name = game.substr(game.find_last_of('/') + 1);
  // These names would make `home` the data directory itself or its parent, so a fixed name is
  // used.
  if (name.empty() || name == "." || name == "..") name = "game";
  const std::string home = fs::DataDir() + "/" + name;
  // Done before the host is tested, so files are redirected even when there is nowhere to print
  // the message.
  const bool redirected = fs::SetWriteRedirect(home);
  if (!e.host) return;
  if (!redirected) {
    e.host->WriteDiagnostic("zumret: the game directory " + game + " cannot be written, nor can " + home +
                            ": saves and settings will not be kept\n");
    return;
  }
  e.host->WriteDiagnostic("zumret: the game directory " + game +
                          " cannot be written; saves, settings, screenshots and logs go to " + fs::WriteRedirect() +
                          "\n");
}

}  // namespace zumret
