// libFuzzer target: the events-file parser of the headless host on arbitrary
// text, and the host delivering what it accepted.
//
// A refused file gives "events file line N: ..." and no events. An accepted
// one has its times in order and within 32 bits; written out again in the
// same syntax it parses to the same events; and the host delivers every one
// of them as the messages it documents, with its clock never going back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless_host.h"

namespace {

using namespace zumret;
using Kind = HeadlessEvent::Kind;

// One event in events-file syntax, or "" for the kinds that are not written
// back (keys: the parser keeps the virtual key, not the name).
std::string Format(const HeadlessEvent& ev) {
  std::string s = "@" + std::to_string(ev.time) + " ";
  const std::string xy = std::to_string(ev.a) + " " + std::to_string(ev.b);
  switch (ev.kind) {
    case Kind::Click: return s + "click " + xy;
    case Kind::RClick: return s + "RCLICK " + xy;
    case Kind::Down: return s + "down\t" + xy;
    case Kind::Up: return s + "up " + xy;
    case Kind::Move: return s + "move " + xy;
    case Kind::Wheel: return s + "wheel " + std::to_string(ev.a);
    case Kind::Char:
      if (ev.a > ' ' && ev.a < 0x7F) return s + "char " + std::string(1, static_cast<char>(ev.a));
      return "";
    case Kind::Menu: return s + "menu " + std::to_string(ev.a);
    case Kind::Answer:
      switch (ev.a) {
        case kIdYes: return s + "answer yes";
        case kIdNo: return s + "answer No";
        case kIdOk: return s + "answer ok";
        case kIdCancel: return s + "answer cancel";
      }
      std::abort();
    case Kind::Input: return s + "input " + ev.text;
    case Kind::Shot: return s + "shot " + ev.text;
    case Kind::Quit: return s + "quit";
    case Kind::Key: case Kind::KeyDown: case Kind::KeyUp: return "";
  }
  std::abort();
}

bool Same(const HeadlessEvent& a, const HeadlessEvent& b) {
  return a.time == b.time && a.kind == b.kind && a.a == b.a && (a.kind == Kind::Char || a.b == b.b) &&
         a.text == b.text;
}

bool Posted(uint32_t id) {
  switch (id) {
    case kMsgLButtonDown: case kMsgLButtonUp: case kMsgRButtonDown: case kMsgRButtonUp: case kMsgMouseMove:
    case kMsgMouseWheel: case kMsgKeyDown: case kMsgKeyUp: case kMsgSysKeyDown: case kMsgSysKeyUp: case kMsgChar:
    case kMsgCommand: case kMsgClose: case kMsgDestroy:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<HeadlessEvent> events;
  std::string error;
  if (!ParseHeadlessEvents(text, &events, &error)) {
    if (!events.empty() || error.rfind("events file line ", 0) != 0) std::abort();
    return 0;
  }
  if (!error.empty()) std::abort();

  std::string again;
  std::vector<HeadlessEvent> written;
  bool shots = false;
  uint64_t previous = 0;
  for (const HeadlessEvent& ev : events) {
    if (ev.time < previous || ev.time > 0xFFFFFFFFu) std::abort();
    if (ev.kind == Kind::Shot ? ev.text.empty() : ev.kind != Kind::Input && !ev.text.empty()) std::abort();
    if (ev.text.size() > kMaxEventLineBytes) std::abort();
    previous = ev.time;
    shots = shots || ev.kind == Kind::Shot;
    const std::string line = Format(ev);
    // Absolute times can make a line longer than it was, past the limit.
    if (line.empty() || line.size() > kMaxEventLineBytes) continue;
    again += line + (written.size() % 2 ? "\r\n" : "\n");
    written.push_back(ev);
  }
  std::vector<HeadlessEvent> reparsed;
  if (!ParseHeadlessEvents(again, &reparsed, &error) || reparsed.size() != written.size()) std::abort();
  for (size_t i = 0; i < written.size(); ++i)
    if (!Same(written[i], reparsed[i])) std::abort();

  // Delivery; a shot would write a file, so inputs with shots stop here.
  if (shots || events.size() > 4096) return 0;
  HeadlessHost host;
  if (!host.LoadEvents(text) || !host.error().empty() || host.pendingEvents() != events.size()) std::abort();
  MessageQueue q;
  uint32_t last = host.NowMs();
  size_t messages = 0;
  for (size_t turn = 0; turn < 2 * events.size() + 4 && host.pendingEvents() > 0; ++turn) {
    host.WaitEvents(q, 0x7FFFFFFF);
    const uint32_t now = host.NowMs();
    if (now < last && host.pendingEvents() > 0) std::abort();  // the clock only wraps past the last event
    last = now;
    for (const Message& m : q.items)
      if (!Posted(m.id)) std::abort();
    messages += q.items.size();
    q.items.clear();
    std::string input;
    while (host.TakeInput(&input)) {
    }
    for (int vk = 0; vk < 256; vk += 7) host.KeyHeld(vk);
  }
  if (host.pendingEvents() != 0 || messages > 4 * events.size() + 1) std::abort();
  return 0;
}
