/*
 * Plays a list of timed events against the engine on a simulated clock, with no window or player.
 * ParseHeadlessEvents turns the text into events; PollEvents hands those that are due to Deliver,
 * which posts window messages, updates the key state, queues dialog replies or writes a picture.
 * The clock moves on in SleepMs, WaitEvents and WaitForInput, so long waits cost little real time.
 * A run ends through a posted destroy message, either when the events are used up and the activity
 * counter has stood still for the idle time, or when the real-time limit has passed. Shutdown
 * writes the last picture and closes the sound capture, so FinalStatus knows of their failures
 * only when it is called afterwards.
 */
#include "platform/headless/headless_host.h"

#include "platform/audio/audio_output.h"

#include <ctime>

#include "platform/time_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/bmp.h"

namespace zumret {
namespace {

using Kind = HeadlessEvent::Kind;

// Button and modifier flags that Windows puts in the wParam of mouse messages.
constexpr uint32_t kMkLButton = 0x0001, kMkRButton = 0x0002, kMkShift = 0x0004,
                   kMkControl = 0x0008;
// lParam of key messages: repeat count 1; releases also set the "was down"
// and "transition" bits; bit 29 says Alt is held.
constexpr uint32_t kKeyPressBits = 0x00000001, kKeyReleaseBits = 0xC0000001,
                   kAltContextBit = 0x20000000;
// Highest time in milliseconds that a line may reach, about 49.7 days. ParseLine tests it after a
// relative time has been added, so a chain of "+" lines is bound by it too.
constexpr uint64_t kMaxEventTime = 0xFFFFFFFFu;

// --- parsing ---

struct KeyName {
  const char* name;
  int vk;
  int ch;  // character the key types, -1 for none
};

// Names are in lower case because ParseKeyName lowers the token before comparing. The rows whose
// character is not -1 are also the names the `char` event accepts. Function keys are computed in
// ParseKeyName instead.
const KeyName kKeyNames[] = {
    {"space", kVkSpace, ' '},      {"enter", kVkReturn, '\r'},   {"escape", kVkEscape, 0x1B},
    {"tab", kVkTab, '\t'},         {"backspace", kVkBack, 0x08}, {"up", kVkUp, -1},
    {"down", kVkDown, -1},         {"left", kVkLeft, -1},        {"right", kVkRight, -1},
    {"pageup", kVkPrior, -1},      {"pagedown", kVkNext, -1},    {"insert", kVkInsert, -1},
    {"delete", kVkDelete, -1},     {"home", kVkHome, -1},        {"end", kVkEnd, -1},
    {"ctrl", kVkControl, -1},      {"alt", kVkMenu, -1},         {"shift", kVkShift, -1},
};

// The US-layout key of a printable ASCII character: letters and digits are
// their own codes, punctuation sits on the OEM keys (shifted marks on the
// key of their unshifted partner).
int VkOfChar(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  // The position in the string is the digit on the same key: '!' is at index 1 and gives '1', '('
  // at index 9 gives '9'.
  static const char kShiftedDigits[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; ++i)
    if (kShiftedDigits[i] == c) return '0' + i;
  struct Oem { const char* chars; int vk; };
  static const Oem kOem[] = {{";:", 0xBA}, {"=+", 0xBB}, {",<", 0xBC}, {"-_", 0xBD},
                             {".>", 0xBE}, {"/?", 0xBF}, {"`~", 0xC0}, {"[{", 0xDB},
                             {"\\|", 0xDC}, {"]}", 0xDD}, {"'\"", 0xDE}};
  for (const Oem& o : kOem)
    if (o.chars[0] == c || o.chars[1] == c) return o.vk;
  // Reached for space, control characters and bytes outside ASCII; the other printable characters
  // are covered above.
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only and ignores the locale, so the bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Quotes a token for an error message, shortened so that a huge token does
// not make a huge message.
std::string Quote(std::string_view s) {
  if (s.size() > 40) return "'" + std::string(s.substr(0, 40)) + "...'";
  return "'" + std::string(s) + "'";
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // The lead byte fixes the length. C0 and C1 are left out because they could only start
    // overlong two-byte forms, which is why the check after the loop needs no case for one extra
    // byte.
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    // The bytes left include the lead byte, so they must outnumber the continuation bytes: a
    // three-byte lead with two bytes left gives 2 <= 2 and fails. Without this the loop would read
    // past the end.
    if (s.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // overlong forms, surrogates, beyond U+10FFFF
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Reads the rest of one line token by token.
class LineReader {
 public:
  // Keeps a view, not a copy: the line must outlive the reader and the tokens it returns.
  explicit LineReader(std::string_view line) : rest_(line) {}

  // Returns an empty view at the end of the line, which is how callers recognise a missing
  // argument and how ParseLine checks that nothing is left over.
  std::string_view Token() {
    SkipSpace();
    size_t n = 0;
    while (n < rest_.size() && !IsSpace(rest_[n])) ++n;
    std::string_view t = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return t;
  }
  // After the event word: the text behind exactly one separator, so that
  // `input` can keep leading spaces.
  std::string_view RestAfterSeparator() {
    // With "input", a space and then "  hi", one space is removed and the text keeps its other
    // two.
    if (!rest_.empty() && IsSpace(rest_[0])) rest_.remove_prefix(1);
    std::string_view r = rest_;
    rest_ = {};
    return r;
  }
  // Inner spaces stay, so a file name may contain them. The rest is used up, and the check for
  // leftover tokens in ParseLine then finds nothing.
  std::string_view RestTrimmed() {
    SkipSpace();
    std::string_view r = rest_;
    while (!r.empty() && IsSpace(r.back())) r.remove_suffix(1);
    rest_ = {};
    return r;
  }

 private:
  void SkipSpace() {
    while (!rest_.empty() && IsSpace(rest_[0])) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

// Decimal number with an optional sign (when `allowSign`). At most ten
// digits, so the value always fits before the range check.
bool ParseNumber(std::string_view t, bool allowSign, int64_t lo, int64_t hi, int64_t* value,
                 std::string* why) {
  std::string_view digits = t;
  bool negative = false;
  if (allowSign && !digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // The limit counts leading zeros, so eleven digits are refused even for a small value. Ten nines
  // still fit in 64 bits, so the loop below cannot overflow. The sign has already been removed and
  // is not counted.
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    *why = "bad number " + Quote(t);
    return false;
  }
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < lo || v > hi) {
    *why = "number " + std::string(t) + " out of range (" + std::to_string(lo) + " to " +
           std::to_string(hi) + ")";
    return false;
  }
  *value = v;
  return true;
}

// Looks for a single character first, then a named key, then f1 to f12. The character is kept as
// written, so "a" and "A" give the same key code but type different letters. On false, `vk` and
// `ch` are untouched.
bool ParseKeyName(std::string_view t, int* vk, int* ch) {
  if (t.size() == 1) {
    const char c = t[0];
    const int v = (c > ' ' && c < 0x7F) ? VkOfChar(c) : -1;
    if (v < 0) return false;
    *vk = v;
    *ch = static_cast<unsigned char>(c);
    return true;
  }
  const std::string name = Lower(t);
  for (const KeyName& k : kKeyNames) {
    if (name == k.name) {
      *vk = k.vk;
      *ch = k.ch;
      return true;
    }
  }
  // A lone "f" was handled above as the letter key. "f12" parses 12 and gives kVkF1 + 11; "f13"
  // fails the range check and the name counts as unknown.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int64_t n = 0;
    std::string ignored;
    if (ParseNumber(std::string_view(name).substr(1), false, 1, 12, &n, &ignored)) {
      *vk = kVkF1 + static_cast<int>(n) - 1;
      *ch = -1;
      return true;
    }
  }
  return false;
}

// The arguments of one event after its word. False with `why` on a fault.
bool ParseArguments(Kind kind, std::string_view word, LineReader& r, HeadlessEvent* ev,
                    std::string* why) {
  switch (kind) {
    case Kind::Click: case Kind::RClick: case Kind::Down: case Kind::Up: case Kind::Move: {
      // Two declarators of one declaration are evaluated from left to right, so the first token is
      // X and the second Y.
      const std::string_view x = r.Token(), y = r.Token();
      if (x.empty() || y.empty()) {
        *why = std::string(word) + " needs X and Y";
        return false;
      }
      int64_t vx, vy;
      if (!ParseNumber(x, true, -32768, 32767, &vx, why) ||
          !ParseNumber(y, true, -32768, 32767, &vy, why))
        return false;
      ev->a = static_cast<int>(vx);
      ev->b = static_cast<int>(vy);
      return true;
    }
    case Kind::Wheel: {
      const std::string_view n = r.Token();
      int64_t v;
      if (n.empty()) {
        *why = "wheel needs a delta (120 a notch)";
        return false;
      }
      // The signed 16-bit range matters: Deliver packs the delta into the upper half of wParam.
      if (!ParseNumber(n, true, -32768, 32767, &v, why)) return false;
      ev->a = static_cast<int>(v);
      return true;
    }
    case Kind::Key: case Kind::KeyDown: case Kind::KeyUp: {
      const std::string_view name = r.Token();
      if (name.empty()) {
        *why = std::string(word) + " needs a key name";
        return false;
      }
      // For key events `a` holds the key code and `b` the character it types, or -1. DeliverKey
      // relies on this.
      if (!ParseKeyName(name, &ev->a, &ev->b)) {
        *why = "unknown key " + Quote(name);
        return false;
      }
      return true;
    }
    case Kind::Char: {
      const std::string_view c = r.Token();
      int vk, ch = -1;
      // A longer token must name a key that types something: "enter" gives 13, while "up" is a
      // known key with character -1 and is refused below. The key code itself is not used.
      const bool named = c.size() > 1 && ParseKeyName(c, &vk, &ch);
      if (c.size() == 1 && c[0] > ' ' && c[0] < 0x7F) {
        ch = static_cast<unsigned char>(c[0]);
      } else if (!named || ch < 0) {
        *why = c.empty() ? "char needs a character"
                         : "char takes one ASCII character or space, enter, escape, tab, backspace";
        return false;
      }
      ev->a = ch;
      return true;
    }
    case Kind::Menu: {
      const std::string_view id = r.Token();
      int64_t v;
      if (id.empty()) {
        *why = "menu needs a command id";
        return false;
      }
      if (!ParseNumber(id, false, 0, 65535, &v, why)) return false;
      ev->a = static_cast<int>(v);
      return true;
    }
    case Kind::Answer: {
      const std::string a = Lower(r.Token());
      if (a == "yes") ev->a = kIdYes;
      else if (a == "no") ev->a = kIdNo;
      else if (a == "ok") ev->a = kIdOk;
      else if (a == "cancel") ev->a = kIdCancel;
      else {
        *why = "answer takes yes, no, ok or cancel";
        return false;
      }
      return true;
    }
    case Kind::Input: {
      // Empty text is accepted, so a bare "input" queues an empty string as a reply.
      const std::string_view text = r.RestAfterSeparator();
      if (!ValidUtf8(text)) {
        *why = "input text is not valid UTF-8";
        return false;
      }
      ev->text = std::string(text);
      return true;
    }
    case Kind::Shot: {
      const std::string_view file = r.RestTrimmed();
      if (file.empty()) {
        *why = "shot needs a file name";
        return false;
      }
      ev->text = std::string(file);
      return true;
    }
    case Kind::Quit:
      return true;
  }
  return false;
}

struct EventWord {
  const char* word;
  Kind kind;
};
const EventWord kEventWords[] = {
    {"click", Kind::Click},     {"rclick", Kind::RClick}, {"down", Kind::Down},
    {"up", Kind::Up},           {"move", Kind::Move},     {"wheel", Kind::Wheel},
    {"key", Kind::Key},         {"keydown", Kind::KeyDown}, {"keyup", Kind::KeyUp},
    {"char", Kind::Char},       {"menu", Kind::Menu},     {"answer", Kind::Answer},
    {"input", Kind::Input},     {"shot", Kind::Shot},     {"quit", Kind::Quit},
};

// One non-blank, non-comment line. `previous` is the time of the event
// before it (0 for the first).
bool ParseLine(std::string_view line, uint64_t previous, HeadlessEvent* ev, std::string* why) {
  LineReader r(line);
  const std::string_view time = r.Token();
  // Reading time[0] needs a non-empty token. ParseHeadlessEvents ensures it by passing the line
  // from its first non-blank character on.
  if (time[0] != '@' && time[0] != '+') {
    *why = "a line starts with @TIME or +TIME (ms), not " + Quote(time);
    return false;
  }
  const std::string_view digits = time.substr(1);
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    *why = "bad time " + Quote(time);
    return false;
  }
  uint64_t t = 0;
  for (char c : digits) t = t * 10 + static_cast<uint64_t>(c - '0');
  // "+500" after an event at 1000 gives 1500. Ten digits plus a previous time within kMaxEventTime
  // cannot overflow 64 bits, so the limit can be tested after the addition.
  if (time[0] == '+') t += previous;
  if (t > kMaxEventTime) {
    *why = "time " + std::to_string(t) + " beyond " + std::to_string(kMaxEventTime) + " ms";
    return false;
  }
  // Equal times are allowed and keep the order of the file. The list must not go backwards,
  // because PollEvents and TakeDueReplies stop at the first event that is not yet due.
  if (t < previous) {
    *why = "time " + std::to_string(t) + " is before the previous event (" +
           std::to_string(previous) + ")";
    return false;
  }
  ev->time = t;

  const std::string_view word = r.Token();
  if (word.empty()) {
    *why = "missing event after the time";
    return false;
  }
  const std::string lower = Lower(word);
  const EventWord* found = nullptr;
  for (const EventWord& w : kEventWords)
    if (lower == w.word) found = &w;
  if (found == nullptr) {
    *why = "unknown event " + Quote(word);
    return false;
  }
  ev->kind = found->kind;
  if (!ParseArguments(ev->kind, lower, r, ev, why)) return false;
  // `input` and `shot` have consumed the whole line by now, so this catches surplus words after
  // the other events, such as a third number after "click 10 20".
  const std::string_view extra = r.Token();
  if (!extra.empty()) {
    *why = "unexpected " + Quote(extra) + " after " + lower;
    return false;
  }
  return true;
}

}  // namespace

// All or nothing: events gather in a local list and reach `out` only when every line has parsed.
// The first bad line ends the work with `out` empty and `error` naming the line, counted from 1
// with blank and comment lines included.
bool ParseHeadlessEvents(std::string_view text, std::vector<HeadlessEvent>* out,
                         std::string* error) {
  out->clear();
  error->clear();
  std::vector<HeadlessEvent> events;
  // Skips a UTF-8 byte order mark, which would otherwise stand before the "@" or "+" of the first
  // line.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  uint64_t previous = 0;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Must come before the control character check, which would refuse the CR of a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string why;
    if (line.size() > kMaxEventLineBytes) {
      why = "line longer than " + std::to_string(kMaxEventLineBytes) + " bytes";
    } else if (std::any_of(line.begin(), line.end(), [](char c) {
                 // Where char is signed, bytes from 0x80 up are negative and would pass for
                 // control characters; the cast lets UTF-8 text through.
                 const unsigned char u = static_cast<unsigned char>(c);
                 return (u < 0x20 && c != '\t') || u == 0x7F;
               })) {
      why = "control character in the line";
    } else {
      size_t first = 0;
      while (first < line.size() && IsSpace(line[first])) ++first;
      // Comment lines get here only after the length and control character checks, so those apply
      // to them as well. `previous` stays, and the next "+" counts from the last real event.
      if (first == line.size() || line[first] == '#') continue;
      HeadlessEvent ev;
      if (ParseLine(line.substr(first), previous, &ev, &why)) {
        previous = ev.time;
        events.push_back(std::move(ev));
        continue;
      }
    }
    *error = "events file line " + std::to_string(lineNo) + ": " + why;
    return false;
  }
  *out = std::move(events);
  return true;
}

// --- the host ---

HeadlessHost::HeadlessHost(HeadlessOptions options) : options_(std::move(options)) {
  // When the capture cannot be opened, the constructor stops with error_ set and no events are
  // loaded.
  if (!options_.audioOut.empty()) {
    std::string err;
    if (!audio::OpenCapture(options_.audioOut, &err)) {
      error_ = err;
      return;
    }
  }
  if (!options_.dumpFile.empty()) {
    // The picture is written at Shutdown, when the working directory may have become the game
    // directory, so a relative name is tied to the present directory here. If that fails the name
    // stays as given.
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(options_.dumpFile, ec);
    if (!ec) options_.dumpFile = abs.string();
  }
  if (options_.eventsFile.empty()) return;
  std::ifstream in(options_.eventsFile, std::ios::binary);
  std::string text;
  if (in) {
    // Read by blocks with a cap: the file may be a pipe, and may be huge.
    char block[65536];
    while (in && text.size() <= kMaxEventFileBytes) {
      in.read(block, sizeof block);
      text.append(block, static_cast<size_t>(in.gcount()));
    }
  }
  // Reading up to the end sets both the fail and the end flag, so `in` is false after a complete
  // file too. Failure without the end flag means that the file did not open or a read broke off.
  if (!in && !in.eof()) {
    error_ = "events file " + options_.eventsFile + ": cannot be read";
  } else if (text.size() > kMaxEventFileBytes) {
    error_ = "events file " + options_.eventsFile + ": larger than " +
             std::to_string(kMaxEventFileBytes >> 20) + " MB";
  } else {
    LoadEvents(text);
  }
}

// Replaces the whole list and starts at its beginning; the clock is not reset. After a parse error
// the list is empty and error_ holds the message, while success clears error_.
bool HeadlessHost::LoadEvents(std::string_view text) {
  std::vector<HeadlessEvent> events;
  const bool ok = ParseHeadlessEvents(text, &events, &error_);
  events_ = std::move(events);
  next_ = 0;
  return ok;
}

// Events taken early by TakeDueReplies still lie beyond next_, marked done, so the distance to the
// end of the list would count too many.
size_t HeadlessHost::pendingEvents() const {
  size_t n = 0;
  for (size_t i = next_; i < events_.size(); ++i)
    if (!events_[i].done) ++n;
  return n;
}

// Moves next_ past events already taken as replies. The pointer refers into events_ and is valid
// until LoadEvents replaces the list.
const HeadlessEvent* HeadlessHost::NextPending() {
  while (next_ < events_.size() && events_[next_].done) ++next_;
  return next_ < events_.size() ? &events_[next_] : nullptr;
}

// The counter is polled rather than reported: a value that differs from the last one seen means
// the engine did something since, and the quiet time starts again at the present clock.
void HeadlessHost::NoteActivity() {
  if (counter_ != nullptr && *counter_ != lastCount_) {
    lastCount_ = *counter_;
    quietSince_ = std::max(quietSince_, clock_);
  }
}

// The pointer is kept and read on later calls, so the counter must stay alive until another one or
// null is set. Its present value becomes the baseline and does not count as activity.
void HeadlessHost::SetActivityCounter(const uint64_t* counter) {
  counter_ = counter;
  if (counter_ != nullptr) lastCount_ = *counter_;
  quietSince_ = std::max(quietSince_, clock_);
}

void HeadlessHost::SleepMs(uint32_t ms) {
  // Statements run before the sleep, so a change of the counter belongs to
  // the time the sleep starts.
  NoteActivity();
  // There is no queue here to post to, so the result is dropped. timedOut_ stays set, and the next
  // PollEvents posts the destroy message.
  CheckTimeout();
  clock_ += ms;
}

void HeadlessHost::PollEvents(MessageQueue& queue) {
  NoteActivity();
  // CheckTimeout keeps returning true once the time is up; the flag limits this to one destroy
  // message.
  if (CheckTimeout() && !timeoutDestroyPosted_) {
    // Waits pump messages: the destroy message ends them as the idle end does.
    queue.Post(kMsgDestroy);
    timeoutDestroyPosted_ = true;
  }
  // next_ moves on before delivery, so each event is delivered once. Events marked done were
  // already handed to a dialog and are passed over. Each delivery restarts the quiet time.
  while (next_ < events_.size() && events_[next_].time <= clock_) {
    const HeadlessEvent& ev = events_[next_++];
    if (ev.done) continue;
    Deliver(ev, queue);
    quietSince_ = std::max(quietSince_, clock_);
  }
  // Takes one input per call, so the engine can handle the Return key before the next text
  // replaces this one.
  if (textField_ != nullptr && !inputs_.empty()) {
    // An `input` for the text field is typed into it and entered.
    textField_->text = std::move(inputs_.front());
    inputs_.pop_front();
    Trace("text field: entered \"" + textField_->text + "\"");
    queue.Post(kMsgKeyDown, static_cast<uint32_t>(kVkReturn), 0);
  }
  // With an idle time of 1000 and the last activity at 5000, the end comes at clock 6000, provided
  // no event is pending. An event delivered in this same call has just moved quietSince_, so it
  // postpones the end.
  if (!destroyPosted_ && NextPending() == nullptr && clock_ - quietSince_ >= options_.idleMs) {
    if (options_.idleExitStatus != 0)
      Say("zumret: idle end at " + Position() + ": no statement for " + std::to_string(options_.idleMs) +
          " ms after the last event");
    queue.Post(kMsgDestroy);
    destroyPosted_ = true;
  }
}

void HeadlessHost::WaitEvents(MessageQueue& queue, uint32_t maxMs) {
  NoteActivity();
  uint64_t target = clock_ + maxMs;
  if (const HeadlessEvent* ev = NextPending()) {
    // Quiet for the idle time, the engine waits for input: the clock goes on
    // to the next event at once rather than in the engine's small steps, so
    // an event far ahead costs no real time.
    const bool waitingForInput = clock_ - quietSince_ >= options_.idleMs;
    // At clock 1000 with a step of 10 and an event at 60000, the clock goes to 1010 while the
    // engine is still active, but straight to 60000 once it has been quiet for the idle time. The
    // max keeps an overdue event from turning the clock back.
    target = waitingForInput ? std::max(clock_, ev->time) : std::min(target, std::max(clock_, ev->time));
  } else if (!destroyPosted_) {
    // the idle end is an event too: wake for it
    target = std::min(target, std::max(clock_, quietSince_ + options_.idleMs));
  }
  clock_ = target;
  PollEvents(queue);
}

// Once true it stays true, and the message is printed once. A limit of 0 switches the check off.
bool HeadlessHost::CheckTimeout() {
  if (options_.timeoutMs == 0 || timedOut_) return timedOut_;
  // The real clock is read on every 64th call: a call costs little, but the
  // engine makes many.
  if ((clockChecks_++ & 63) != 0) return false;
  const auto spent = std::chrono::steady_clock::now() - started_;
  if (spent < std::chrono::milliseconds(options_.timeoutMs)) return false;
  timedOut_ = true;
  Say("zumret: timed out at " + Position());
  return true;
}

bool HeadlessHost::CloseRequested() {
  clockChecks_ = 0;  // a busy loop asks seldom: look at the real clock now
  return CheckTimeout();
}

std::string HeadlessHost::Position() const {
  return position_ ? position_() : std::string("an unknown place");
}

// The order is the priority: a timeout hides the engine's own status, which hides a failed output,
// and the idle status is used when nothing else went wrong.
int HeadlessHost::FinalStatus(int engineStatus) const {
  if (timedOut_) return kTimedOutStatus;
  if (engineStatus != 0) return engineStatus;
  if (outputFailed_) return 1;
  if (destroyPosted_) return options_.idleExitStatus;
  return 0;
}

bool HeadlessHost::KeyHeld(int vk) {
  if (vk < 0 || vk >= 256) return false;
  // A momentary press stores the clock plus one, so 0 can mean "not pressed" even at clock 0. A
  // key pressed at 500 stores 501 and reads as held until the clock leaves 500, which lets a
  // script that polls keys see a press whose release is already posted.
  return held_[vk] || momentary_[vk] == clock_ + 1;
}

// Also clears a press left by an earlier `down` or `keydown`, since the click or key that calls
// this ends with a release.
void HeadlessHost::PressMomentarily(int vk) {
  held_[vk] = false;
  momentary_[vk] = clock_ + 1;
}

// Reads held_ alone, not the momentary presses. A click therefore adds its own button to the press
// message in Deliver, and the release message goes out without it.
uint32_t HeadlessHost::MouseFlags() const {
  uint32_t f = 0;
  if (held_[kVkLButton]) f |= kMkLButton;
  if (held_[kVkRButton]) f |= kMkRButton;
  if (held_[kVkShift]) f |= kMkShift;
  if (held_[kVkControl]) f |= kMkControl;
  return f;
}

void HeadlessHost::Deliver(const HeadlessEvent& ev, MessageQueue& q) {
  switch (ev.kind) {
    case Kind::Click: case Kind::RClick: {
      const bool left = ev.kind == Kind::Click;
      const int vk = left ? kVkLButton : kVkRButton;
      pointerX_ = ev.a;
      pointerY_ = ev.b;
      const int32_t lp = MakeLParam(ev.a, ev.b);
      PressMomentarily(vk);
      q.Post(left ? kMsgLButtonDown : kMsgRButtonDown,
             MouseFlags() | (left ? kMkLButton : kMkRButton), lp);
      q.Post(left ? kMsgLButtonUp : kMsgRButtonUp, MouseFlags(), lp);
      break;
    }
    case Kind::Down: case Kind::Up:
      pointerX_ = ev.a;
      pointerY_ = ev.b;
      held_[kVkLButton] = ev.kind == Kind::Down;
      // Drops a momentary press made at the same clock, which would otherwise make KeyHeld report
      // the button as down right after an `up`.
      momentary_[kVkLButton] = 0;
      q.Post(ev.kind == Kind::Down ? kMsgLButtonDown : kMsgLButtonUp, MouseFlags(),
             MakeLParam(ev.a, ev.b));
      break;
    case Kind::Move:
      pointerX_ = ev.a;
      pointerY_ = ev.b;
      q.Post(kMsgMouseMove, MouseFlags(), MakeLParam(ev.a, ev.b));
      break;
    case Kind::Wheel:
      // The delta goes through 16 bits so that its sign does not spill: -120 becomes 0xFF88 in the
      // upper half, with the button flags below. The position is that of the last pointer event.
      q.Post(kMsgMouseWheel, (static_cast<uint32_t>(static_cast<uint16_t>(ev.a)) << 16) | MouseFlags(),
             MakeLParam(pointerX_, pointerY_));
      break;
    case Kind::Key: case Kind::KeyDown: case Kind::KeyUp:
      DeliverKey(ev, q);
      break;
    case Kind::Char:
      if (textField_ != nullptr) {  // the field has the focus: the character is typed there
        // Enter, tab, escape and backspace are dropped here rather than edited into the text or
        // posted as messages.
        if (ev.a >= 0x20 && ev.a < 0x7F) textField_->text += static_cast<char>(ev.a);
        break;
      }
      q.Post(kMsgChar, static_cast<uint32_t>(ev.a), static_cast<int32_t>(kKeyPressBits));
      break;
    case Kind::Menu:
      q.Post(kMsgCommand, static_cast<uint32_t>(ev.a), 0);
      break;
    case Kind::Answer:
      // Replies wait in their queues until a dialog, a message box or, for inputs, the text field
      // takes them.
      answers_.push_back(ev.a);
      break;
    case Kind::Input:
      inputs_.push_back(ev.text);
      break;
    case Kind::Shot:
      WriteShot(ev.text);
      break;
    case Kind::Quit:
      // Posts a close message, whereas the idle end and the timeout post the destroy message
      // directly.
      q.Post(kMsgClose);
      break;
  }
}

void HeadlessHost::DeliverKey(const HeadlessEvent& ev, MessageQueue& q) {
  const int vk = ev.a;
  // As on Windows: Alt and F10 are system keys, and so is every key while
  // Alt is held (that is how Alt+Enter reaches the accelerator); system
  // keys type no character.
  const bool altHeld = held_[kVkMenu] && vk != kVkMenu;
  const bool sys = vk == kVkMenu || vk == kVkF10 || altHeld;
  const uint32_t downId = sys ? kMsgSysKeyDown : kMsgKeyDown;
  const uint32_t upId = sys ? kMsgSysKeyUp : kMsgKeyUp;
  // The press of Alt itself carries the Alt bit, but its release does not, because Alt is no
  // longer held by then.
  const uint32_t downBits = kKeyPressBits | ((altHeld || vk == kVkMenu) ? kAltContextBit : 0);
  const uint32_t upBits = kKeyReleaseBits | (altHeld ? kAltContextBit : 0);

  if (ev.kind == Kind::KeyDown) {
    // `keydown` changes the state and posts the press without a character message; typing a
    // character takes a `key` or `char` event.
    held_[vk] = true;
    momentary_[vk] = 0;
    q.Post(downId, static_cast<uint32_t>(vk), static_cast<int32_t>(downBits));
    return;
  }
  if (ev.kind == Kind::KeyUp) {
    held_[vk] = false;
    momentary_[vk] = 0;
    q.Post(upId, static_cast<uint32_t>(vk), static_cast<int32_t>(upBits));
    return;
  }
  q.Post(downId, static_cast<uint32_t>(vk), static_cast<int32_t>(downBits));
  int ch = sys ? -1 : ev.b;
  // With Ctrl held a letter types its control code and other printable
  // characters type nothing.
  if (ch > ' ' && held_[kVkControl]) {
    // Clearing bit 0x20 makes a letter upper case and the low five bits are its control code: 'c'
    // is 0x63, then 0x43, then 3. Enter and space are not above ' ' and keep their characters.
    const int upper = ch & ~0x20;
    ch = (upper >= 'A' && upper <= 'Z') ? (upper & 0x1F) : -1;
  }
  if (ch >= 0) q.Post(kMsgChar, static_cast<uint32_t>(ch), static_cast<int32_t>(kKeyPressBits));
  q.Post(upId, static_cast<uint32_t>(vk), static_cast<int32_t>(upBits));
  PressMomentarily(vk);
}

void HeadlessHost::PointerPos(int* x, int* y) {
  if (x != nullptr) *x = pointerX_;
  if (y != nullptr) *y = pointerY_;
}

void HeadlessHost::SetPointerPos(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
}

void HeadlessHost::SetScreenSize(int width, int height) {
  // WriteShot uses this size for a black picture when nothing has been presented, so it must be
  // one that a BMP can have. Other sizes are ignored and the old one stays.
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return;
  screenW_ = width;
  screenH_ = height;
}

bool HeadlessHost::SetFullScreen(bool on) {
  fullScreen_ = on;
  return true;
}

// Keeps a copy of the window for WriteShot. `dirty` has inclusive edges counted from the top; null
// means that the whole window changed.
void HeadlessHost::Present(const FrameBuffer& window, const Rect* dirty) {
  if (window.width <= 0 || window.height <= 0 || window.stride < window.width * 3 ||
      window.pixels.size() < static_cast<size_t>(window.stride) * window.height)
    return;
  ++presents_;
  const bool sameShape = frame_.width == window.width && frame_.height == window.height &&
                         frame_.stride == window.stride &&
                         frame_.pixels.size() == window.pixels.size();
  // Copying just the changed part works only when the kept frame has the same size and layout;
  // otherwise the whole window replaces it.
  if (dirty == nullptr || !sameShape) {
    frame_ = window;
    return;
  }
  const int top = std::max(dirty->top, 0);
  const int bottom = std::min(dirty->bottom, window.height - 1);
  const int left = std::max(dirty->left, 0);
  const int right = std::min(dirty->right, window.width - 1);
  if (top > bottom || left > right) return;
  if (left == 0 && right == window.width - 1) {
    // Rows top..bottom (from the top) are stored bottom-up: one block.
    const size_t first = static_cast<size_t>(window.height - 1 - bottom) * window.stride;
    const size_t bytes = static_cast<size_t>(bottom - top + 1) * window.stride;
    std::copy_n(window.pixels.begin() + static_cast<std::ptrdiff_t>(first), bytes,
                frame_.pixels.begin() + static_cast<std::ptrdiff_t>(first));
    return;
  }
  // A narrow rectangle (one character) copies just its columns.
  const size_t bytes = static_cast<size_t>(right - left + 1) * 3;
  for (int y = top; y <= bottom; ++y) std::memcpy(frame_.At(left, y), window.At(left, y), bytes);
}

// Dialogs run without polling, so due replies are fetched here, past clicks or keys still waiting
// before them in the list. Those stay pending; the `done` mark stops PollEvents from delivering
// the replies a second time.
void HeadlessHost::TakeDueReplies() {
  for (size_t i = next_; i < events_.size() && events_[i].time <= clock_; ++i) {
    HeadlessEvent& ev = events_[i];
    if (ev.done) continue;
    if (ev.kind == Kind::Answer) answers_.push_back(ev.a);
    else if (ev.kind == Kind::Input) inputs_.push_back(ev.text);
    else continue;
    ev.done = true;
    quietSince_ = std::max(quietSince_, clock_);
  }
}

bool HeadlessHost::TakeInput(std::string* utf8) {
  TakeDueReplies();
  if (inputs_.empty()) return false;
  if (utf8 != nullptr) *utf8 = std::move(inputs_.front());
  inputs_.pop_front();
  return true;
}

int HeadlessHost::MessageBox(const std::string& textUtf8, const std::string& titleUtf8,
                             MbButtons buttons, MbIcon) {
  TakeDueReplies();
  const bool okFirst = buttons == MbButtons::Ok || buttons == MbButtons::OkCancel;
  const int deflt = okFirst ? kIdOk : kIdYes;
  // One queued answer is used up per box even when the box lacks that button. A "cancel" given to
  // a yes/no box is dropped, the text is printed and the result is yes.
  if (!answers_.empty()) {
    const int a = answers_.front();
    answers_.pop_front();
    bool fits = false;
    switch (buttons) {
      case MbButtons::Ok: fits = a == kIdOk; break;
      case MbButtons::OkCancel: fits = a == kIdOk || a == kIdCancel; break;
      case MbButtons::YesNo: fits = a == kIdYes || a == kIdNo; break;
      case MbButtons::YesNoCancel: fits = a == kIdYes || a == kIdNo || a == kIdCancel; break;
    }
    if (fits) {
      Trace(titleUtf8 + ": answered " + std::to_string(a));
      return a;
    }
  }
  PrintBox(titleUtf8, textUtf8);
  return deflt;
}

// On false `answer` is left alone, so callers preset the value that stands for no answer.
bool HeadlessHost::TakeCloseAnswer(int* answer) {
  TakeDueReplies();
  if (answers_.empty()) return false;
  *answer = answers_.front();
  answers_.pop_front();
  return true;
}

void HeadlessHost::Trace(const std::string& line) {
  if (options_.trace) Say("zumret: " + line);
}

bool HeadlessHost::WaitForInput(std::string* utf8) {
  if (TakeInput(utf8)) return true;
  // A dialog waits for its player: when the next event is an input, the
  // clock goes on to it.
  const HeadlessEvent* ev = NextPending();
  // If a click or another kind of event comes next, the clock stays where it is and the dialog
  // goes on without input, as skipping to a later input would pass over that event.
  if (ev == nullptr || ev->kind != Kind::Input) return false;
  clock_ = std::max(clock_, ev->time);
  return TakeInput(utf8);
}

bool HeadlessHost::InputDialog(const InputDialogModel& model, std::string* textUtf8) {
  std::string text;
  if (!WaitForInput(&text)) {
    Trace(model.caption + ": cancelled (no input queued)");
    return false;
  }
  Trace(model.caption + ": entered \"" + text + "\"");
  if (textUtf8 != nullptr) *textUtf8 = std::move(text);
  return true;
}

// The input is a list of numbers separated by commas, in slider order: "10,,30" sets the first and
// third slider and leaves the second. Sliders beyond the end of the list keep their values.
void HeadlessHost::SliderDialog(SliderDialogModel& model,
                                const std::function<void(const SliderDialogModel&)>& onChange) {
  std::string text;
  if (WaitForInput(&text)) {
    size_t start = 0;
    for (SliderModel& s : model.sliders) {
      if (start > text.size()) break;
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      const std::string field = text.substr(start, end - start);
      start = end + 1;
      char* stop = nullptr;
      const long v = std::strtol(field.c_str(), &stop, 10);
      // A disabled slider still uses up its field, so the numbers after it stay lined up with
      // their sliders.
      if (field.empty() || stop == field.c_str() || !s.enabled) continue;
      // std::clamp needs an upper bound not below the lower one; the inner max provides it when a
      // slider's max is less than its min.
      s.value = static_cast<int>(std::clamp<long>(v, s.min, std::max(s.min, s.max)));
    }
    if (onChange) onChange(model);
  }
  int answer = kIdOk;
  // The answer is taken off the queue so that the next box does not receive it; its value has no
  // effect here.
  TakeCloseAnswer(&answer);
  std::string values;
  for (const SliderModel& s : model.sliders) values += (values.empty() ? "" : ",") + std::to_string(s.value);
  Trace(model.caption + ": closed at " + values);
}

bool HeadlessHost::ChoiceDialog(ChoiceDialogModel& model) {
  std::string text;
  if (WaitForInput(&text)) {
    // Accepts the text of an entry or its index from 0. The loop does not stop at a match, so the
    // last one wins, and text that fits nothing keeps the present selection.
    for (size_t i = 0; i < model.entries.size(); ++i)
      if (model.entries[i] == text || std::to_string(i) == text) model.selected = static_cast<int>(i);
  }
  int answer = kIdOk;
  TakeCloseAnswer(&answer);
  // Anything but "cancel" accepts, including "no" and a missing answer. The selection stays in the
  // model even after a cancel.
  const bool ok = answer != kIdCancel;
  Trace(model.caption + (ok ? ": chose " + std::to_string(model.selected) : std::string(": cancelled")));
  return ok;
}

void HeadlessHost::PrintBox(const std::string& title, const std::string& text) {
  std::string out = title + "\n" + text;
  // The newline between title and text is always there, so back() has a character to read even
  // when both are empty.
  if (out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void HeadlessHost::ReportFatal(const std::string& titleUtf8, const std::string& textUtf8) {
  PrintBox(titleUtf8, textUtf8);
}

void HeadlessHost::WriteDiagnostic(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

void HeadlessHost::Say(const std::string& line) { WriteDiagnostic(line + "\n"); }

void HeadlessHost::WriteShot(const std::string& path) {
  // Cleared first so that a value left by an earlier call is not reported: if it is still 0 after
  // a failure, no system call gave a reason and the message blames the encoding.
  errno = 0;
  bool ok;
  if (frame_.width > 0) {
    ok = WriteBmp24(path, frame_);
  } else {
    FrameBuffer black;
    black.Resize(screenW_, screenH_);
    ok = WriteBmp24(path, black);
  }
  if (!ok) {
    // Saved before the message is built and printed, since those steps may change errno.
    const int error = errno;
    outputFailed_ = true;
    Say("zumret: cannot write " + path + ": " +
        (error != 0 ? std::string(std::strerror(error)) : std::string("the picture could not be encoded")));
  }
}

void HeadlessHost::Shutdown() {
  // Further calls do nothing, so the picture is written and the capture closed once.
  if (shutDown_) return;
  shutDown_ = true;
  if (!options_.dumpFile.empty()) WriteShot(options_.dumpFile);
  if (!options_.audioOut.empty() && !audio::CloseCapture()) {
    outputFailed_ = true;
    Say("zumret: cannot write " + options_.audioOut + ": the sound could not be written");
  }
}

DateTime HeadlessHost::LocalDateTime() {
  std::tm base{};
  // tm_year counts from 1900. Together with the simulated clock this gives the same dates in every
  // run: at clock 90000 it is 00:01:30 on 1 January 2000. timegm and gmtime_r keep the machine's
  // time zone out of it.
  base.tm_year = 100;  // 2000
  base.tm_mon = 0;
  base.tm_mday = 1;
  std::time_t t = timegm(&base) + static_cast<std::time_t>(clock_ / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DateTimeFromTm(tm);
}

}  // namespace zumret
