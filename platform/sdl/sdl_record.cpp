/*
 * Writes window messages as text lines of the form "@time event". Three things are held back until
 * a later message settles them: a left press that may become a click, a mouse move that follows
 * another too soon, and the first byte of a two-byte character. Other messages first flush a
 * waiting press or move, so the lines keep the order of the input. Input the format cannot express
 * goes into the file as a line starting with #.
 */
#include "platform/sdl/sdl_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text/sjis.h"

namespace zumret {
namespace {

// Unshifted characters of the OEM keys, as the events format names them.
struct OemKey {
  int vk;
  char c;
};
constexpr OemKey kOemKeys[] = {{0xBA, ';'}, {0xBB, '='}, {0xBC, ','},  {0xBD, '-'},
                               {0xBE, '.'}, {0xBF, '/'}, {0xC0, '`'},  {0xDB, '['},
                               {0xDC, '\\'}, {0xDD, ']'}, {0xDE, '\''}};

struct NamedKey {
  int vk;
  const char* name;
};
constexpr NamedKey kNamedKeys[] = {
    {kVkSpace, "space"},   {kVkReturn, "enter"},    {kVkEscape, "escape"}, {kVkTab, "tab"},
    {kVkBack, "backspace"}, {kVkUp, "up"},          {kVkDown, "down"},     {kVkLeft, "left"},
    {kVkRight, "right"},   {kVkPrior, "pageup"},    {kVkNext, "pagedown"}, {kVkInsert, "insert"},
    {kVkDelete, "delete"}, {kVkHome, "home"},       {kVkEnd, "end"},       {kVkControl, "ctrl"},
    {kVkMenu, "alt"},      {kVkShift, "shift"},
};

// Control characters the format writes by the name of their key.
const char* ControlCharName(unsigned char c) {
  switch (c) {
    case ' ': return "space";
    case '\r': return "enter";
    case 0x1B: return "escape";
    case '\t': return "tab";
    case 0x08: return "backspace";
    default: return nullptr;
  }
}

// Any id other than yes, no and cancel is written as "ok".
const char* AnswerWord(int id) {
  switch (id) {
    case kIdYes: return "yes";
    case kIdNo: return "no";
    case kIdCancel: return "cancel";
    default: return "ok";
  }
}

}  // namespace

// Letters and digits have virtual keys equal to their ASCII capitals and digits, so 0x51 gives
// "q"; kVkF1 + 4 gives "f5". An empty result tells Note that the key has no name.
std::string RecordKeyName(int vk) {
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  if (vk >= kVkF1 && vk <= kVkF12) return "f" + std::to_string(vk - kVkF1 + 1);
  for (const NamedKey& k : kNamedKeys)
    if (k.vk == vk) return k.name;
  for (const OemKey& k : kOemKeys)
    if (k.vk == vk) return std::string(1, k.c);
  return {};
}

// Finishes a recording still open before starting the new one, and overwrites an existing file at
// the path. The buffering mode has to be set before the first write to the stream. The error
// pointer may be null.
bool EventRecorder::Open(const std::string& path, std::string* error) {
  Close();
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    if (error) *error = "cannot create the record file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Line-buffered: a session that ends in a crash still leaves its input.
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  std::fputs("# zumret session, recorded input (headless events file)\n", file_);
  return true;
}

void EventRecorder::Close() {
  if (file_ == nullptr) return;
  // A press or move still held back would be missing from the file if it were closed first.
  FlushPress();
  FlushMove();
  std::fclose(file_);
  file_ = nullptr;
}

void EventRecorder::Line(uint32_t ms, const std::string& event) {
  // Remembers the latest time written, which Answer uses because it is given none.
  lastMs_ = std::max(lastMs_, ms);
  std::fprintf(file_, "@%u %s\n", static_cast<unsigned>(ms), event.c_str());
}

void EventRecorder::FlushMove() {
  if (!move_) return;
  Line(move_->ms, "move " + std::to_string(move_->x) + " " + std::to_string(move_->y));
  lastMoveMs_ = move_->ms;
  move_.reset();
}

void EventRecorder::FlushPress() {
  if (!press_) return;
  Line(press_->ms, "down " + std::to_string(press_->x) + " " + std::to_string(press_->y));
  press_.reset();
}

// Needs messages in the order they happened. At most one of press_ and move_ is waiting at a time:
// a press is stored only after the move is flushed, and a move only after the press is.
void EventRecorder::Note(uint32_t ms, const Message& m) {
  if (file_ == nullptr) return;
  const int x = LParamX(m.lParam), y = LParamY(m.lParam);
  const std::string at = std::to_string(x) + " " + std::to_string(y);

  if (m.id == kMsgMouseMove) {
    // A hand that shakes while holding the button still clicks.
    if (press_ && press_->x == x && press_->y == y) return;
    // The pointer left the spot of the press, so this is a drag: the "down" line must come before
    // the move.
    FlushPress();
    // Moves inside the gap overwrite each other and only the newest is kept. It is written when
    // another kind of message arrives, so a click or key still follows the pointer's last
    // position.
    if (lastMoveMs_ && ms - *lastMoveMs_ < kRecordMoveGapMs) {
      move_ = Point{ms, x, y};
      return;
    }
    // The current move replaces the one waiting, which is now out of date.
    move_.reset();
    Line(ms, "move " + at);
    lastMoveMs_ = ms;
    return;
  }
  if (m.id == kMsgChar && lead_ >= 0) {
    // The second byte of a character comes right after the first.
    const char pair[2] = {static_cast<char>(lead_), static_cast<char>(m.wParam & 0xFF)};
    lead_ = -1;
    std::fprintf(file_, "# @%u char %s (the events format has no non-ASCII characters)\n",
                 static_cast<unsigned>(ms), SjisToUtf8(std::string_view(pair, 2)).c_str());
    return;
  }
  // A lead byte counts only if the next message, moves aside, is its second byte; otherwise it is
  // dropped.
  lead_ = -1;

  // Press and release at one spot become a single line with the time of the release: down at 1000
  // and up at 1080 on 30 40 give "@1080 click 30 40". A release elsewhere finds the press already
  // flushed, or flushes it below, and is written as "up".
  if (m.id == kMsgLButtonUp && press_ && press_->x == x && press_->y == y) {
    press_.reset();
    FlushMove();
    Line(ms, "click " + at);
    return;
  }
  FlushPress();
  FlushMove();

  switch (m.id) {
    case kMsgLButtonDown:
      press_ = Point{ms, x, y};
      break;
    case kMsgLButtonUp:
      Line(ms, "up " + at);
      break;
    case kMsgRButtonUp:
      // The format has only press-and-release for the right button; the
      // engine acts on the release.
      Line(ms, "rclick " + at);
      break;
    case kMsgMouseWheel:
      // The wheel distance is the signed high word: 0xFF880000 gives 0xFF88, which the cast turns
      // into -120. Without the cast it would read 65416.
      Line(ms, "wheel " + std::to_string(static_cast<int16_t>(m.wParam >> 16)));
      break;
    case kMsgKeyDown: case kMsgSysKeyDown: case kMsgKeyUp: case kMsgSysKeyUp: {
      const bool down = m.id == kMsgKeyDown || m.id == kMsgSysKeyDown;
      const std::string name = RecordKeyName(static_cast<int>(m.wParam));
      if (name.empty()) {
        std::fprintf(file_, "# @%u %s 0x%02X (no name in the events format)\n",
                     static_cast<unsigned>(ms), down ? "keydown" : "keyup",
                     static_cast<unsigned>(m.wParam));
      } else {
        Line(ms, (down ? "keydown " : "keyup ") + name);
      }
      break;
    }
    case kMsgChar:
      NoteChar(ms, static_cast<unsigned char>(m.wParam & 0xFF));
      break;
    case kMsgCommand:
      // The low word holds the command's identifier; the high word is cut off.
      Line(ms, "menu " + std::to_string(m.wParam & 0xFFFF));
      break;
    case kMsgClose:
    case kMsgDestroy:  // a signal: a replay closes, and its box takes yes
      Line(ms, "quit");
      break;
    default:
      break;
  }
}

void EventRecorder::NoteChar(uint32_t ms, unsigned char c) {
  // Nothing is written yet for a lead byte. For 0x82 followed by 0xA0, Note joins the two and
  // writes one character as UTF-8.
  if (IsSjisLead(c)) {
    lead_ = c;
    return;
  }
  // Tested before the printable range, which leaves out the space, so a space is written by name.
  if (const char* name = ControlCharName(c)) {
    Line(ms, std::string("char ") + name);
  } else if (c > ' ' && c < 0x7F) {
    Line(ms, std::string("char ") + static_cast<char>(c));
  } else {
    const char one = static_cast<char>(c);
    std::fprintf(file_, "# @%u char %s (not in the events format)\n", static_cast<unsigned>(ms),
                 SjisToUtf8(std::string_view(&one, 1)).c_str());
  }
}

void EventRecorder::Answer(int id) {
  if (file_ == nullptr) return;
  FlushPress();
  FlushMove();
  // The answer carries the time of the last event line, so it never goes back in time.
  Line(lastMs_, std::string("answer ") + AnswerWord(id));
}

}  // namespace zumret
