// The dialog boxes: the message boxes, the text and number input dialog and
// the settings dialogs of the menu (text speed, auto-mode speed, volumes).
// The host draws them (platform/host.h); the checks, the messages and what
// the answers change live here.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

// Longest text taken out of the input field, in bytes.
constexpr size_t kMaxInputBytes = 255;

// One request of `input`, `inputstr` or `inputnum`. Texts are CP932.
struct InputRequest {
  std::string prompt;
  std::string defaultText;
  int32_t maxLength = 0;   // bytes; -1: the number dialog
  bool fullWidth = false;  // every character must be double-byte
  bool sized = false;      // the four sizes below were given (points)
  int32_t dialogWidth = 0, dialogHeight = 0, editWidth = 0, editHeight = 0;
};

// Cuts CP932 text to at most `maxBytes` bytes, never inside a character.
std::string CutSjis(const std::string& sjis, size_t maxBytes);
// The refusal message (UTF-8) for an entry, or empty when it passes.
std::string CheckInputEntry(const InputRequest& r, const std::string& sjis);
// True when every character begins with a double-byte lead byte.
bool AllFullWidth(const std::string& sjis);
// The value of an entry the number check passed; empty and "-" give 0, and
// a value beyond the 32-bit range is held at its end.
int32_t InputNumberValue(const std::string& sjis);
// Runs the dialog until an entry passes or a cancel is taken; the CP932 result.
std::string RunInputDialog(EngineState& e, const InputRequest& r);

// The menu's settings dialogs.
void ShowTextSpeedDialog(EngineState& e);
void ShowAutoSpeedDialog(EngineState& e);
void ShowVolumeDialog(EngineState& e);
// Lists the track sets under "cd"; says so when there is none.
void ShowCdDriveDialog(EngineState& e);

}  // namespace zumret
