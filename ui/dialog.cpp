// The dialog boxes and the commands that open them.
#include "ui/dialog.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <vector>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

namespace zumret {

namespace {

constexpr const char* kTextCaption = "文字列入力";
constexpr const char* kNumberCaption = "数値入力";
// Points to pixels on a 96-dpi screen.
constexpr int32_t kDpi = 96;

std::string ReadText(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

// Control characters never reach a variable: the field is one line.
std::string WithoutControls(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The unsigned type matters: as signed chars, the UTF-8 bytes from 0x80 up would be negative,
  // fail the test and be dropped.
  for (unsigned char c : utf8)
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

// 72 points are 96 pixels, so 9 points give 12 and 10 give 13, rounded down. The product is taken
// in 64 bits because a script may pass any number; negative sizes become 0 and large ones stop at
// 8192.
int Points(int32_t pt) { return static_cast<int>(std::clamp<int64_t>(int64_t{pt} * kDpi / 72, 0, 8192)); }

}  // namespace

// Walks character by character and stops before the one that would pass the limit. With a limit of
// 4, one single-byte and two double-byte characters end at 1 + 2 = 3 bytes. A lead byte at the
// very end counts as one byte.
std::string CutSjis(const std::string& sjis, size_t maxBytes) {
  size_t i = 0;
  while (i < sjis.size()) {
    const size_t len = IsSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return sjis.substr(0, i);
}

// Steps by two and looks at first bytes only. The first single-byte character always falls on such
// a position, since all before it took two bytes. Empty text passes.
bool AllFullWidth(const std::string& sjis) {
  for (size_t i = 0; i < sjis.size(); i += 2)
    if (!IsSjisLead(static_cast<unsigned char>(sjis[i]))) return false;
  return true;
}

// For numbers, empty text and a lone "-" pass, and InputNumberValue turns them into 0. Text must
// not be empty, and its limit counts bytes: a maxLength of 10 takes five double-byte characters.
// The first rule broken picks the message.
std::string CheckInputEntry(const InputRequest& r, const std::string& sjis) {
  if (r.maxLength == -1) {
    for (size_t i = 0; i < sjis.size(); ++i) {
      const char c = sjis[i];
      if (!(c >= '0' && c <= '9') && !(c == '-' && i == 0)) return "数値を入力してください。";
    }
    return {};
  }
  if (sjis.empty()) return "文字列を入力してください。";
  if (static_cast<int64_t>(sjis.size()) > r.maxLength) return "文字列が長すぎます。";
  if (r.fullWidth && !AllFullWidth(sjis)) return "全て全角文字で入力してください。";
  return {};
}

int32_t InputNumberValue(const std::string& sjis) {
  size_t i = 0;
  const bool negative = !sjis.empty() && sjis[0] == '-';
  if (negative) i = 1;
  int64_t v = 0;
  for (; i < sjis.size() && sjis[i] >= '0' && sjis[i] <= '9'; ++i) {
    v = v * 10 + (sjis[i] - '0');
    // The cap is 2147483648, one above INT32_MAX, so that a negative entry can still reach
    // INT32_MIN. "-9999999999" gives -2147483648, and "2147483648" gives 2147483647 through the
    // clamp below.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;  // held: no overflow
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string RunInputDialog(EngineState& e, const InputRequest& r) {
  const bool numeric = r.maxLength == -1;
  InputDialogModel model;
  model.caption = numeric ? kNumberCaption : kTextCaption;
  model.prompt = SjisToUtf8(r.prompt);
  model.text = SjisToUtf8(r.defaultText);
  model.numeric = numeric;
  if (r.sized) {
    model.dialogWidth = Points(r.dialogWidth);
    model.dialogHeight = Points(r.dialogHeight);
    model.editWidth = Points(r.editWidth);
    model.editHeight = Points(r.editHeight);
  }
  for (;;) {
    std::string typed;
    if (!e.host->InputDialog(model, &typed)) {
      // A cancel hands the default back as it is, without the length and width checks that a typed
      // entry goes through.
      if (!r.defaultText.empty()) return r.defaultText;
      // An empty default text ignores the cancel. Nobody can type into a
      // host without a person: the entry then stays empty.
      if (!e.host->AsksPerson()) {
        e.host->WriteDiagnostic("zumret: the input dialog was cancelled with nothing queued: the entry is empty\n");
        return {};
      }
      continue;
    }
    typed = WithoutControls(typed);
    std::string sjis;
    size_t bad = 0, badLength = 0;
    std::string message;
    // `bad` and `badLength` are used as a byte range in the UTF-8 text, so the message can quote
    // the character that has no CP932 form.
    if (!Utf8ToSjisExact(typed, sjis, &bad, &badLength)) {
      message = "「" + typed.substr(bad, badLength) + "」はShift-JISにない文字です。";
    } else {
      // The cut comes before the check, so a limit above 255 bytes never leads to a refusal for
      // length: with maxLength 300, a 400-byte entry is shortened to 255 and passes.
      sjis = CutSjis(sjis, kMaxInputBytes);
      message = CheckInputEntry(r, sjis);
      if (message.empty()) return sjis;
    }
    e.host->MessageBox(message, model.caption, MbButtons::Ok, MbIcon::Error);
    model.text = typed;  // the dialog stays with what was typed
  }
}

namespace {

// The script's message boxes hold the window's timer while they are up.
int ScriptBox(EngineState& e, const std::string& text, const std::string& title, MbButtons buttons) {
  KillTimer(e);
  const int answer = e.host->MessageBox(SjisToUtf8(text), SjisToUtf8(title), buttons, MbIcon::None);
  StartTimer(e, 30);
  return answer;
}

void cmd_mesbox(EngineState& e) {
  const std::string text = ReadText(e);
  ReadComma(e);
  const std::string title = ReadText(e);
  ScriptBox(e, text, title, MbButtons::Ok);
}

// `yes` is the button id that stores 1; any other answer stores 0. The script gives the variable
// first, then text and title, and the reads must keep that order.
void AskBox(EngineState& e, const char* message, MbButtons buttons, int yes) {
  const int32_t n = ReadNumTarget(e, message);
  ReadComma(e);
  const std::string text = ReadText(e);
  ReadComma(e);
  const std::string title = ReadText(e);
  NumVar(e, n) = ScriptBox(e, text, title, buttons) == yes ? 1 : 0;
}

void cmd_yesnobox(EngineState& e) { AskBox(e, "yesnoboxの引数は数字変数です。", MbButtons::YesNo, kIdYes); }
void cmd_okcancelbox(EngineState& e) {
  AskBox(e, "okcancelboxの引数は数字変数です。", MbButtons::OkCancel, kIdOk);
}

// The four optional sizes, read only when a comma follows.
void ReadSizes(EngineState& e, InputRequest& r) {
  // The comma is only looked at here and read by ReadComma. Once it is there, all four sizes are
  // read; without it `sized` stays false and the model keeps its own sizes.
  if (SkipBlanks(e) != ',') return;
  ReadComma(e);
  r.sized = true;
  r.dialogWidth = ReadInteger(e);
  ReadComma(e);
  r.dialogHeight = ReadInteger(e);
  ReadComma(e);
  r.editWidth = ReadInteger(e);
  ReadComma(e);
  r.editHeight = ReadInteger(e);
}

// Reads the arguments in script order, then runs the dialog. Without a default, as for inputstr, a
// cancel just opens the dialog again as long as a person can answer.
void TextInput(EngineState& e, const char* message, bool withDefault) {
  const int32_t n = ReadStrTarget(e, message);
  InputRequest r;
  ReadComma(e);
  r.prompt = ReadText(e);
  if (withDefault) {
    ReadComma(e);
    r.defaultText = ReadText(e);
  }
  ReadComma(e);
  r.maxLength = ReadInteger(e);
  // A negative length (-1 is the number dialog's mark) limits the text to
  // what the field holds, so that the dialog can still be answered.
  if (r.maxLength < 0) r.maxLength = static_cast<int32_t>(kMaxInputBytes);
  ReadComma(e);
  r.fullWidth = ReadInteger(e) == 1;
  ReadSizes(e, r);
  const std::string result = RunInputDialog(e, r);
  StrVar(e, n) = result;
}

void cmd_inputstr(EngineState& e) { TextInput(e, "inputstrの第一引数は文字変数です。", false); }
void cmd_input(EngineState& e) { TextInput(e, "inputの第一引数は文字変数です。", true); }

void cmd_inputnum(EngineState& e) {
  const int32_t n = ReadNumTarget(e, "inputnumの第一引数は数字変数です。");
  InputRequest r;
  // This value turns RunInputDialog and CheckInputEntry to their number rules. The default text
  // stays empty, so a cancel is ignored; on a host without a person the result is empty and the
  // variable becomes 0.
  r.maxLength = -1;
  ReadComma(e);
  r.prompt = ReadText(e);
  ReadSizes(e, r);
  NumVar(e, n) = InputNumberValue(RunInputDialog(e, r));
}

// ---- textfield: an edit field inside the main window ----

bool InsideField(const Rect& r, int32_t lParam) {
  const int x = LParamX(lParam), y = LParamY(lParam);
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Takes the field's keys out of the queue before the window sees them:
// Tab, Enter and Escape act here, typed characters and clicks inside the
// field belong to the field.
void FilterFieldMessages(EngineState& e, TextFieldModel& field) {
  auto& items = e.queue.items;
  for (auto it = items.begin(); it != items.end();) {
    // A copy, because erasing the message below would leave a reference dangling.
    const Message m = *it;
    bool take = false;
    if (m.id == kMsgKeyDown || m.id == kMsgKeyUp || m.id == kMsgChar) {
      take = true;
      if (m.id == kMsgKeyDown) {
        if (m.wParam == kVkTab) {
          // Tab and Enter both finish the entry; the result 1 lets the script tell Tab from Enter,
          // for which the 0 set by cmd_textfield stays. leftClick serves as the signal that the
          // entry is finished.
          e.pluginResults.intResult = 1;
          e.input.leftClick = 1;
        } else if (m.wParam == kVkReturn) {
          e.input.leftClick = 1;
        } else if (m.wParam == kVkEscape) {
          // Escape first empties the field, and the raised revision marks that the text was
          // changed from this side. On an empty field it finishes the entry like Enter.
          if (!field.text.empty()) {
            field.text.clear();
            ++field.revision;
          } else {
            e.input.leftClick = 1;
          }
        }
      }
    } else if ((m.id == kMsgLButtonDown || m.id == kMsgLButtonUp) && InsideField(field.rect, m.lParam)) {
      take = true;
    }
    it = take ? items.erase(it) : it + 1;
    // The entry is taken before any later key acts on the field.
    if (e.input.leftClick) return;
  }
}

// Hides the field however the command ends (the window may be destroyed).
struct FieldGuard {
  EngineState& e;
  // The guard is declared after the field in cmd_textfield, so it is destroyed first and the host
  // lets go of the pointer while the model still exists. This also holds when an exception leaves
  // the command.
  ~FieldGuard() { e.host->SetTextField(nullptr); }
};

void cmd_textfield(EngineState& e) {
  const int32_t n = ReadStrTarget(e, "textfield命令の第一引数は文字列変数です", "エラー");
  int32_t v[7];
  for (int32_t& x : v) {
    ReadComma(e);
    x = ReadInteger(e);
  }
  const bool fullWidth = v[6] == 1;
  e.pluginResults.intResult = 0;
  TextFieldModel field;
  // The right and bottom edges are raised to the left and top if they lie before them, so the
  // rectangle never has a negative size.
  field.rect = Rect{v[0], v[1], std::max(v[0], v[2]), std::max(v[1], v[3])};
  field.fontWidth = v[4];
  field.fontHeight = v[5];
  field.text = SjisToUtf8(StrVar(e, n));
  // A click left over from before would otherwise finish the entry on the first pass.
  e.input.leftClick = 0;
  e.host->SetTextField(&field);
  FieldGuard guard{e};
  for (;;) {
    e.host->SleepMs(2);
    e.host->PollEvents(e.queue);
    FilterFieldMessages(e, field);
    // Only a message that went through the filter reaches the window: the
    // pump polls first but takes the front of the queue.
    const bool handled = !e.input.leftClick && !e.queue.Empty() && PumpOne(e, PumpSleep::None);
    if (!handled || !e.input.leftClick) {
      AnimationStep(e);
      e.host->SleepMs(1);
      if (!handled && e.queue.Empty()) e.host->WaitEvents(e.queue, 5);
    }
    if (!e.input.leftClick) continue;
    // Cleared before the checks, so that a refused entry goes back to editing with its text still
    // in the field. Unlike in the input dialog, an empty field is accepted.
    e.input.leftClick = 0;
    std::string sjis;
    size_t bad = 0, badLength = 0;
    const std::string typed = WithoutControls(field.text);
    if (!Utf8ToSjisExact(typed, sjis, &bad, &badLength)) {
      e.host->MessageBox("「" + typed.substr(bad, badLength) + "」はShift-JISにない文字です。", kTextCaption,
                         MbButtons::Ok, MbIcon::Error);
      continue;
    }
    sjis = CutSjis(sjis, kMaxInputBytes);
    if (fullWidth && !AllFullWidth(sjis)) {
      e.host->MessageBox("全て全角文字で入力してください。", kTextCaption, MbButtons::Ok, MbIcon::Error);
      continue;
    }
    StrVar(e, n) = sjis;
    return;
  }
}

}  // namespace

// ---- the settings dialogs of the menu ----

namespace {

// Unlike std::clamp, this may be called with lo above hi: with 50 and 20, a value of 30 becomes 50
// and one of 60 becomes 20. The speed dialogs pass their limits without checking the order.
int32_t Clamped(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

SliderModel SpeedSlider(const char* label, int32_t lo, int32_t hi, int32_t value) {
  SliderModel s;
  s.label = label;
  s.min = lo;
  // Keeps the range valid when the limits are reversed: 50 and 20 give a slider fixed at 50.
  s.max = std::max(lo, hi);
  s.value = value;
  s.leftText = "速い";
  s.rightText = "遅い";
  return s;
}

}  // namespace

void ShowTextSpeedDialog(EngineState& e) {
  const int32_t lo = e.text.speedSliderMin, hi = e.text.speedSliderMax;
  int32_t& speed = e.window.textSpeed;
  speed = Clamped(speed, lo, hi);  // below the minimum first, then above the maximum
  SliderDialogModel m;
  m.caption = "文字表示設定";
  m.sliders.push_back(SpeedSlider("表示速度", lo, hi, speed));
  // No callback is passed, so moving the slider changes nothing until the dialog closes. The value
  // then left in the model is taken over, whatever the way of closing.
  e.host->SliderDialog(m, nullptr);
  const int32_t v = Clamped(m.sliders[0].value, lo, std::max(lo, hi));
  speed = v;
  e.text.menuSpeeds[0] = v;  // what textspeeddefault restores
}

void ShowAutoSpeedDialog(EngineState& e) {
  const int32_t lo = e.cursors.autoSliderMin, hi = e.cursors.autoSliderMax;
  int32_t& time = e.cursors.autoTime;
  time = Clamped(time, lo, hi);
  SliderDialogModel m;
  m.caption = "オートモード速度設定";
  m.sliders.push_back(SpeedSlider("オートモード速度", lo, hi, time));
  e.host->SliderDialog(m, nullptr);
  time = Clamped(m.sliders[0].value, lo, std::max(lo, hi));
}

namespace {

// Applies the three positions of the volume dialog (attenuations).
void ApplyVolumes(EngineState& e, const SliderDialogModel& m, bool closing) {
  SyncSound(e);
  const int32_t voice = Clamped(m.sliders[0].value, 0, 100);
  const int32_t effect = Clamped(m.sliders[1].value, 0, 100);
  const int32_t bgm = Clamped(m.sliders[2].value, 0, 100);
  e.sound.voiceAttenuation = voice;
  e.sound.effectAttenuation = effect;
  e.sound.bgmAttenuation = bgm;
  // The last two mixer channels take the BGM level, channel 0 the voice level, and channels 1 to
  // kLastEffectChannel the effect level.
  TheMixer(e).SetAttenuation(kSoundChannels - 2, bgm);
  TheMixer(e).SetAttenuation(kSoundChannels - 1, bgm);
  ApplyChannelAttenuation(e, 0, voice);
  for (int32_t ch = 1; ch <= kLastEffectChannel; ++ch) ApplyChannelAttenuation(e, ch, effect);
  // While the dialog is open, the normal BGM level is left alone if bgmVoiceMode is on and no
  // movie plays; otherwise it follows the slider. Closing sets it in every case.
  if (closing || !(e.sound.bgmVoiceMode != 0 && e.sound.moviePlaying == 0)) {
    e.sound.normalBgmAttenuation = bgm;
    SetBgmAttenuation(e, bgm);
  }
}

}  // namespace

void ShowVolumeDialog(EngineState& e) {
  SyncSound(e);
  SliderDialogModel m;
  m.caption = "ボリュームの設定";
  m.vertical = true;
  const char* labels[3] = {"ボイス", "効果音", "ＢＧＭ"};
  // The order must match the slider indexes that ApplyVolumes reads: voice, effects, BGM. The
  // values are also kept to restore the BGM slider further down.
  const int32_t values[3] = {e.sound.voiceAttenuation, e.sound.effectAttenuation, e.sound.bgmAttenuation};
  for (int i = 0; i < 3; ++i) {
    SliderModel s;
    s.label = labels[i];
    s.min = 0;
    s.max = 100;
    s.value = Clamped(values[i], 0, 100);
    m.sliders.push_back(s);
  }
  if (e.sound.hideBgmSlider != 0) m.sliders[2].enabled = false;
  e.host->SliderDialog(m, [&e](const SliderDialogModel& now) { ApplyVolumes(e, now, false); });
  // With the BGM slider disabled, its starting value is put back, so the final ApplyVolumes cannot
  // take over another one.
  if (e.sound.hideBgmSlider != 0) m.sliders[2].value = Clamped(values[2], 0, 100);
  ApplyVolumes(e, m, true);
}

// ---- the CD drive dialog ----

std::vector<std::string> CdTrackSets(const std::string& gameDir) {
  // Each folder under "cd" that holds a track file is a disc of its own; the
  // files directly in "cd" are the default one.
  std::vector<std::string> sets;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::path(gameDir) / "cd";
  std::filesystem::directory_iterator it(root, ec), end;
  // A missing "cd" folder sets the error code, so the loop does not run and the list stays empty
  // instead of an exception being thrown.
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    bool hasTrack = false;
    // A separate error code: a folder that cannot be read is passed over without ending the outer
    // walk.
    std::error_code inner;
    std::filesystem::directory_iterator files(it->path(), inner);
    for (; !inner && files != end && !hasTrack; files.increment(inner)) {
      const std::string name = files->path().filename().string();
      // Something must follow the five letters: "track01.ogg" counts, "track" alone and
      // "Track01.ogg" do not.
      hasTrack = name.size() > 5 && (name.compare(0, 5, "track") == 0 || name.compare(0, 5, "TRACK") == 0);
    }
    // Folder names the script's code page cannot hold are left out.
    std::string sjis;
    size_t bad = 0, badLength = 0;
    const std::string name = it->path().filename().string();
    if (hasTrack && Utf8ToSjisExact(name, sjis, &bad, &badLength)) sets.push_back("cd\\" + sjis);
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

void ShowCdDriveDialog(EngineState& e) {
  const std::vector<std::string> sets = CdTrackSets(fs::GameDir());
  if (sets.empty()) {
    e.host->MessageBox("cd フォルダに曲のセット（フォルダ）がありません。既定の cd フォルダを使います。",
                       "ＣＤドライブ選択", MbButtons::Ok, MbIcon::Information);
    return;
  }
  ChoiceDialogModel m;
  m.caption = "ＣＤドライブ選択";
  m.entries.push_back("デフォルト");
  for (const std::string& s : sets) m.entries.push_back(SjisToUtf8(s));
  // Entry 0 is the default folder, so sets[i] stands at i + 1. A stored folder that is no longer
  // found leaves the default selected.
  m.selected = 0;
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i] == e.sound.cdDrivePath) m.selected = static_cast<int>(i + 1);
  if (!e.host->ChoiceDialog(m)) return;
  const int pick = std::clamp(m.selected, 0, static_cast<int>(sets.size()));
  SoundState& s = e.sound;
  // Saved before StopCd runs and cdTrack is reset, so that the same track can start again from the
  // new folder. A track of 0 or less starts nothing.
  const int32_t track = s.cdTrack;
  const int32_t loop = s.cdLoop;
  StopCd(e, false);
  s.cdTrack = -1;
  s.cdDrivePath = pick == 0 ? std::string() : sets[pick - 1];
  s.cdOpen = 0;  // opened again with the new folder at the next play
  if (track > 0) PlayCdTrack(e, track, loop != 0);
}

namespace {

constexpr CommandEntry kRows[] = {
    {"input", cmd_input},
    {"inputnum", cmd_inputnum},
    {"inputstr", cmd_inputstr},
    {"mesbox", cmd_mesbox},
    {"okcancelbox", cmd_okcancelbox},
    {"textfield", cmd_textfield},
    {"yesnobox", cmd_yesnobox},
};

}  // namespace

// A const object at namespace scope is private to its source file by default; `extern` makes the
// table visible to the linker.
extern const CommandTable kDialogCommandTable = MakeTable("ui/dialog.cpp", kRows);

}  // namespace zumret
