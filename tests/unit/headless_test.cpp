// The headless host: events files, delivery by virtual time, message-box
// answers and input texts, the idle end, and the pictures it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bmp.h"
#include "platform/headless/headless_host.h"

namespace zumret {
namespace {

namespace fsys = std::filesystem;

Message M(uint32_t id, uint32_t w = 0, int32_t l = 0) { return Message{id, w, l}; }
constexpr int32_t kUp = static_cast<int32_t>(0xC0000001u);    // lParam of a key release
constexpr int32_t kAltDown = 0x20000001;                        // key press with Alt held
constexpr int32_t kAltUp = static_cast<int32_t>(0xE0000001u);  // key release with Alt held

std::string Show(const std::vector<Message>& ms) {
  std::string s;
  char buf[64];
  for (const Message& m : ms) {
    std::snprintf(buf, sizeof buf, "{%#x %#x %#x} ", m.id, m.wParam, static_cast<uint32_t>(m.lParam));
    s += buf;
  }
  return s;
}

std::vector<Message> Drain(MessageQueue& q) {
  std::vector<Message> out(q.items.begin(), q.items.end());
  q.items.clear();
  return out;
}

HeadlessOptions Quiet() {
  HeadlessOptions o;
  o.idleMs = 0xFFFFFFFFu;  // no idle end unless a test asks for one
  return o;
}

// Messages posted by the first poll after loading `events`.
std::vector<Message> Posted(const std::string& events) {
  HeadlessHost host(Quiet());
  EXPECT_TRUE(host.LoadEvents(events)) << host.error();
  MessageQueue q;
  host.PollEvents(q);
  return Drain(q);
}

// Runs a test body in a fresh temporary directory, then goes back.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zumret_headless_XXXXXX";
    path_ = ::mkdtemp(tmpl);
    old_ = fsys::current_path();
    fsys::current_path(path_);
  }
  ~TempDir() {
    fsys::current_path(old_);
    std::error_code ec;
    fsys::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  fsys::path old_;
};

FrameBuffer Pattern(int w, int h, uint8_t seed) {
  FrameBuffer fb;
  fb.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = fb.At(x, y);
      p[0] = static_cast<uint8_t>(seed + x);
      p[1] = static_cast<uint8_t>(seed + 7 * y);
      p[2] = static_cast<uint8_t>(seed ^ (x * 31 + y));
    }
  return fb;
}

bool SamePicture(const FrameBuffer& a, const FrameBuffer& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.At(0, y), b.At(0, y), static_cast<size_t>(a.width) * 3) != 0) return false;
  return true;
}

// --- events: one line, its messages ---

TEST(HeadlessEvents, EachEventPostsItsWindowsMessages) {
  const int32_t p = MakeLParam(10, 20);
  struct Case {
    const char* line;
    std::vector<Message> want;
  } cases[] = {
      {"click 10 20", {M(kMsgLButtonDown, 1, p), M(kMsgLButtonUp, 0, p)}},
      {"rclick -5 700", {M(kMsgRButtonDown, 2, MakeLParam(-5, 700)), M(kMsgRButtonUp, 0, MakeLParam(-5, 700))}},
      {"down 10 20", {M(kMsgLButtonDown, 1, p)}},
      {"up 10 20", {M(kMsgLButtonUp, 0, p)}},
      {"move 10 20", {M(kMsgMouseMove, 0, p)}},
      {"wheel -120", {M(kMsgMouseWheel, 0xFF880000u, 0)}},
      {"wheel 240", {M(kMsgMouseWheel, 240u << 16, 0)}},
      {"key space", {M(kMsgKeyDown, kVkSpace, 1), M(kMsgChar, ' ', 1), M(kMsgKeyUp, kVkSpace, kUp)}},
      {"key enter", {M(kMsgKeyDown, kVkReturn, 1), M(kMsgChar, '\r', 1), M(kMsgKeyUp, kVkReturn, kUp)}},
      {"Key ESCAPE", {M(kMsgKeyDown, kVkEscape, 1), M(kMsgChar, 0x1B, 1), M(kMsgKeyUp, kVkEscape, kUp)}},
      {"key tab", {M(kMsgKeyDown, kVkTab, 1), M(kMsgChar, '\t', 1), M(kMsgKeyUp, kVkTab, kUp)}},
      {"key a", {M(kMsgKeyDown, 'A', 1), M(kMsgChar, 'a', 1), M(kMsgKeyUp, 'A', kUp)}},
      {"key N", {M(kMsgKeyDown, 'N', 1), M(kMsgChar, 'N', 1), M(kMsgKeyUp, 'N', kUp)}},
      {"key 7", {M(kMsgKeyDown, '7', 1), M(kMsgChar, '7', 1), M(kMsgKeyUp, '7', kUp)}},
      {"key ?", {M(kMsgKeyDown, 0xBF, 1), M(kMsgChar, '?', 1), M(kMsgKeyUp, 0xBF, kUp)}},
      {"key up", {M(kMsgKeyDown, kVkUp, 1), M(kMsgKeyUp, kVkUp, kUp)}},
      {"key pagedown", {M(kMsgKeyDown, kVkNext, 1), M(kMsgKeyUp, kVkNext, kUp)}},
      {"key insert", {M(kMsgKeyDown, kVkInsert, 1), M(kMsgKeyUp, kVkInsert, kUp)}},
      {"key f1", {M(kMsgKeyDown, kVkF1, 1), M(kMsgKeyUp, kVkF1, kUp)}},
      {"key F12", {M(kMsgKeyDown, kVkF12, 1), M(kMsgKeyUp, kVkF12, kUp)}},
      {"key f10", {M(kMsgSysKeyDown, kVkF10, 1), M(kMsgSysKeyUp, kVkF10, kUp)}},
      {"key alt", {M(kMsgSysKeyDown, kVkMenu, kAltDown), M(kMsgSysKeyUp, kVkMenu, kUp)}},
      {"key ctrl", {M(kMsgKeyDown, kVkControl, 1), M(kMsgKeyUp, kVkControl, kUp)}},
      {"keydown shift", {M(kMsgKeyDown, kVkShift, 1)}},
      {"keyup z", {M(kMsgKeyUp, 'Z', kUp)}},
      {"char n", {M(kMsgChar, 'n', 1)}},
      {"char space", {M(kMsgChar, ' ', 1)}},
      {"char enter", {M(kMsgChar, '\r', 1)}},
      {"menu 40006", {M(kMsgCommand, 40006, 0)}},
      {"quit", {M(kMsgClose)}},
      {"answer yes", {}},
      {"input some text", {}},
      {"  click   10\t20  ", {M(kMsgLButtonDown, 1, p), M(kMsgLButtonUp, 0, p)}},
  };
  for (const Case& c : cases) {
    const std::vector<Message> got = Posted(std::string("@0 ") + c.line + "\n");
    EXPECT_EQ(Show(got), Show(c.want)) << c.line;
  }
}

TEST(HeadlessEvents, HeldKeysAndButtonsShapeLaterMessages) {
  struct Case {
    const char* events;
    std::vector<Message> want;
  } cases[] = {
      // Alt+Enter: every key is a system key while Alt is held, and types nothing
      {"@0 keydown alt\n+0 key enter\n+0 keyup alt\n",
       {M(kMsgSysKeyDown, kVkMenu, kAltDown), M(kMsgSysKeyDown, kVkReturn, kAltDown),
        M(kMsgSysKeyUp, kVkReturn, kAltUp), M(kMsgSysKeyUp, kVkMenu, kUp)}},
      // Ctrl turns letters into control codes and swallows other printables
      {"@0 keydown ctrl\n+0 key a\n+0 key 1\n+0 key enter\n",
       {M(kMsgKeyDown, kVkControl, 1), M(kMsgKeyDown, 'A', 1), M(kMsgChar, 0x01, 1),
        M(kMsgKeyUp, 'A', kUp), M(kMsgKeyDown, '1', 1), M(kMsgKeyUp, '1', kUp),
        M(kMsgKeyDown, kVkReturn, 1), M(kMsgChar, '\r', 1), M(kMsgKeyUp, kVkReturn, kUp)}},
      // a drag: the button flag rides on moves and the wheel at the pointer
      {"@0 down 5 5\n+0 move 6 7\n+0 wheel 120\n+0 up 6 7\n",
       {M(kMsgLButtonDown, 1, MakeLParam(5, 5)), M(kMsgMouseMove, 1, MakeLParam(6, 7)),
        M(kMsgMouseWheel, (120u << 16) | 1, MakeLParam(6, 7)), M(kMsgLButtonUp, 0, MakeLParam(6, 7))}},
      {"@0 keydown shift\n+0 keydown ctrl\n+0 click 1 2\n",
       {M(kMsgKeyDown, kVkShift, 1), M(kMsgKeyDown, kVkControl, 1),
        M(kMsgLButtonDown, 0x0D, MakeLParam(1, 2)), M(kMsgLButtonUp, 0x0C, MakeLParam(1, 2))}},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(Posted(c.events)), Show(c.want)) << c.events;
}

TEST(HeadlessEvents, MalformedLinesNameTheLineAndTheFault) {
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"@500 click 1", "click needs X and Y"},
      {"@500 click 1 2 3", "unexpected '3' after click"},
      {"@500 move 1 99999", "number 99999 out of range (-32768 to 32767)"},
      {"@500 click a 2", "bad number 'a'"},
      {"@500 down 1 12345678901", "bad number '12345678901'"},
      {"@500 wheel", "wheel needs a delta (120 a notch)"},
      {"@500 wheel 1.5", "bad number '1.5'"},
      {"@500 key", "key needs a key name"},
      {"@500 key foo", "unknown key 'foo'"},
      {"@500 keydown f13", "unknown key 'f13'"},
      {"@500 key \xE3\x81\x82", "unknown key '\xE3\x81\x82'"},
      {"@500 char", "char needs a character"},
      {"@500 char up", "char takes one ASCII character or space, enter, escape, tab, backspace"},
      {"@500 char ab", "char takes one ASCII character or space, enter, escape, tab, backspace"},
      {"@500 menu 70000", "number 70000 out of range (0 to 65535)"},
      {"@500 menu -1", "bad number '-1'"},
      {"@500 answer maybe", "answer takes yes, no, ok or cancel"},
      {"@500 answer", "answer takes yes, no, ok or cancel"},
      {"@500 shot   ", "shot needs a file name"},
      {"@500 input caf\xC3", "input text is not valid UTF-8"},
      {"@500 input \xC0\xAF", "input text is not valid UTF-8"},
      {"@500 quit now", "unexpected 'now' after quit"},
      {"@500 jump 1 2", "unknown event 'jump'"},
      {"@500", "missing event after the time"},
      {"click 1 2", "a line starts with @TIME or +TIME (ms), not 'click'"},
      {"@x quit", "bad time '@x'"},
      {"+ quit", "bad time '+'"},
      {"@-5 quit", "bad time '@-5'"},
      {"@99999999999 quit", "bad time '@99999999999'"},
      {"@4294967296 quit", "time 4294967296 beyond 4294967295 ms"},
      {"+4294967295 quit", "time 4294967395 beyond 4294967295 ms"},
      {"@99 quit", "time 99 is before the previous event (100)"},
      {"@500 char \x01", "control character in the line"},
      {std::string("@500 input a\0b", 14), "control character in the line"},
      {"@500 input " + std::string(5000, 'x'), "line longer than 4096 bytes"},
      {"@500 key " + std::string(100000, 'k'), "line longer than 4096 bytes"},
      {"@500 key " + std::string(3000, 'k'), "unknown key '" + std::string(40, 'k') + "...'"},
  };
  for (const Case& c : cases) {
    HeadlessHost host(Quiet());
    // the faulty line is line 3, behind a comment and a good event
    EXPECT_FALSE(host.LoadEvents("# header\n@100 click 1 1\n" + c.line + "\n@200 quit\n"));
    EXPECT_EQ(host.error(), "events file line 3: " + c.error) << c.line.substr(0, 60);
    // all or nothing: the good line before the fault is not loaded either
    EXPECT_EQ(host.pendingEvents(), 0u);
    MessageQueue q;
    host.SleepMs(1000);
    host.PollEvents(q);
    EXPECT_TRUE(q.Empty());
  }
}

TEST(HeadlessEvents, ArbitraryTextNeverBreaksTheParser) {
  // lines glued from fragments of real syntax and odd bytes
  const char* parts[] = {"@", "+", "0", "4294967295", "99999999999", "-", " ", "\t", "click",
                         "key", "char", "input", "shot", "wheel", "menu", "answer", "f1", "#",
                         "\r", "\n", "\xEF\xBB\xBF", "\xC3", "\xE3\x81\x82", "\xFF", "yes", "quit"};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = static_cast<int>(next() >> 16) % 24;
    for (int i = 0; i < n; ++i) text += parts[(next() >> 16) % std::size(parts)];
    std::vector<HeadlessEvent> events;
    std::string error;
    if (!ParseHeadlessEvents(text, &events, &error)) {
      EXPECT_EQ(error.rfind("events file line ", 0), 0u) << text;
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST(HeadlessEvents, ReadsTheFileNamedInTheOptions) {
  TempDir dir;
  std::ofstream("good.txt") << "@10 quit\n";
  std::ofstream("bad.txt") << "@10 quit\n@20 bounce\n";
  {
    HeadlessOptions o = Quiet();
    o.eventsFile = "good.txt";
    HeadlessHost host(o);
    EXPECT_EQ(host.error(), "");
    EXPECT_EQ(host.pendingEvents(), 1u);
  }
  {
    HeadlessOptions o = Quiet();
    o.eventsFile = "bad.txt";
    EXPECT_EQ(HeadlessHost(o).error(), "events file line 2: unknown event 'bounce'");
  }
  {
    HeadlessOptions o = Quiet();
    o.eventsFile = "missing.txt";
    EXPECT_EQ(HeadlessHost(o).error(), "events file missing.txt: cannot be read");
  }
  {
    HeadlessOptions o = Quiet();
    o.eventsFile = dir.path();  // a directory
    EXPECT_NE(HeadlessHost(o).error(), "");
  }
}

// --- delivery by virtual time ---

TEST(HeadlessDelivery, EventsArriveWhenTheClockReachesThem) {
  HeadlessHost host(Quiet());
  // BOM, CRLF, comments, blank lines; "+" counts from the previous event
  ASSERT_TRUE(host.LoadEvents("\xEF\xBB\xBF# start\r\n@1000 click 1 1\r\n\r\n  # indented\n"
                              "+500 key space\n+0 menu 40001\n@2000 quit"))
      << host.error();
  MessageQueue q;
  EXPECT_EQ(host.NowMs(), 0u);
  host.SleepMs(999);
  EXPECT_EQ(host.NowMs(), 999u);
  host.PollEvents(q);
  EXPECT_TRUE(q.Empty());

  host.SleepMs(1);
  host.PollEvents(q);
  EXPECT_EQ(Drain(q).size(), 2u);  // the click

  // the wait stops at the next event, and both events of 1500 come in one poll
  host.WaitEvents(q, 10000);
  EXPECT_EQ(host.NowMs(), 1500u);
  std::vector<Message> got = Drain(q);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].id, static_cast<uint32_t>(kMsgCommand));

  host.WaitEvents(q, 100);  // bounded by the maximum
  EXPECT_EQ(host.NowMs(), 1600u);
  EXPECT_TRUE(q.Empty());
  host.WaitEvents(q, 0xFFFFFFFFu);
  EXPECT_EQ(host.NowMs(), 2000u);
  EXPECT_EQ(Show(Drain(q)), Show({M(kMsgClose)}));
  EXPECT_EQ(host.pendingEvents(), 0u);

  host.WaitEvents(q, 50);  // nothing left: the full maximum
  EXPECT_EQ(host.NowMs(), 2050u);
  host.WaitEvents(q, 0);
  EXPECT_EQ(host.NowMs(), 2050u);
}

TEST(HeadlessDelivery, OverdueEventsComeAtOnceWithoutMovingTheClock) {
  HeadlessHost host(Quiet());
  ASSERT_TRUE(host.LoadEvents("@10 char a\n@20 char b\n@30 char c\n"));
  host.SleepMs(25);
  MessageQueue q;
  host.WaitEvents(q, 1000);
  EXPECT_EQ(host.NowMs(), 25u);
  EXPECT_EQ(Show(Drain(q)), Show({M(kMsgChar, 'a', 1), M(kMsgChar, 'b', 1)}));
}

TEST(HeadlessDelivery, HeldKeysAndPointer) {
  HeadlessHost host(Quiet());
  ASSERT_TRUE(host.LoadEvents("@10 keydown shift\n@20 key z\n@30 keyup shift\n"
                              "@40 down 3 4\n@50 up 5 6\n@60 click 7 8\n@70 keydown ctrl\n+0 key ctrl\n"));
  MessageQueue q;
  auto at = [&](uint32_t t) {
    host.SleepMs(t - host.NowMs());
    host.PollEvents(q);
  };
  EXPECT_TRUE(host.HasFocus());
  at(10);
  EXPECT_TRUE(host.KeyHeld(kVkShift));
  at(20);
  // a pressed-and-released key reads as held for the millisecond it came in
  EXPECT_TRUE(host.KeyHeld('Z'));
  host.PollEvents(q);
  EXPECT_TRUE(host.KeyHeld('Z'));
  host.SleepMs(1);
  EXPECT_FALSE(host.KeyHeld('Z'));
  EXPECT_TRUE(host.KeyHeld(kVkShift));
  at(30);
  EXPECT_FALSE(host.KeyHeld(kVkShift));
  at(40);
  int x = 0, y = 0;
  host.PointerPos(&x, &y);
  EXPECT_EQ(x * 100 + y, 304);
  EXPECT_TRUE(host.KeyHeld(kVkLButton));
  at(50);
  EXPECT_FALSE(host.KeyHeld(kVkLButton));
  host.PointerPos(&x, &y);
  EXPECT_EQ(x * 100 + y, 506);
  at(60);
  EXPECT_TRUE(host.KeyHeld(kVkLButton));
  host.SleepMs(1);
  EXPECT_FALSE(host.KeyHeld(kVkLButton));
  at(70);
  // "key" after "keydown" releases the key
  host.SleepMs(1);
  EXPECT_FALSE(host.KeyHeld(kVkControl));
  host.SetPointerPos(-20, 900);
  host.PointerPos(&x, &y);
  EXPECT_EQ(x, -20);
  EXPECT_EQ(y, 900);
  EXPECT_FALSE(host.KeyHeld(-1));
  EXPECT_FALSE(host.KeyHeld(256));
  EXPECT_FALSE(host.KeyHeld(1 << 20));
}

// --- message boxes and input texts ---

TEST(HeadlessReplies, AnswersGoToTheNextMessageBoxes) {
  HeadlessHost host(Quiet());
  ASSERT_TRUE(host.LoadEvents("@0 answer no\n@0 answer ok\n@0 answer cancel\n@100 answer yes\n"));
  MessageQueue q;
  host.PollEvents(q);
  EXPECT_TRUE(q.Empty());
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.MessageBox("t1", "T1", MbButtons::YesNo, MbIcon::Question), kIdNo);
  // "ok" does not fit yes/no: used up, and the default (first) button wins
  EXPECT_EQ(host.MessageBox("終了しますか？", "終了確認", MbButtons::YesNo, MbIcon::Question), kIdYes);
  EXPECT_EQ(host.MessageBox("t3", "T3", MbButtons::OkCancel, MbIcon::None), kIdCancel);
  // the yes of 100 ms is not due yet
  EXPECT_EQ(host.MessageBox("t4", "T4", MbButtons::YesNoCancel, MbIcon::None), kIdYes);
  EXPECT_EQ(host.MessageBox("t5\n", "T5", MbButtons::Ok, MbIcon::None), kIdOk);
  // due but not yet polled: the box still takes it, and the poll does not repeat it
  host.SleepMs(100);
  EXPECT_EQ(host.MessageBox("t6", "T6", MbButtons::YesNo, MbIcon::None), kIdYes);
  host.PollEvents(q);
  EXPECT_EQ(host.MessageBox("t7", "T7", MbButtons::YesNo, MbIcon::None), kIdYes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "終了確認\n終了しますか？\nT4\nt4\nT5\nt5\nT7\nt7\n");
}

TEST(HeadlessReplies, InputTextsAreTakenInOrder) {
  HeadlessHost host(Quiet());
  ASSERT_TRUE(host.LoadEvents("@0 input 山田 太郎\n@0 input  leading space kept \n@50 input\n"));
  std::string s;
  ASSERT_TRUE(host.TakeInput(&s));
  EXPECT_EQ(s, "山田 太郎");
  ASSERT_TRUE(host.TakeInput(&s));
  EXPECT_EQ(s, " leading space kept ");
  EXPECT_FALSE(host.TakeInput(&s));  // the empty text of 50 ms is not due
  host.SleepMs(50);
  s = "x";
  ASSERT_TRUE(host.TakeInput(&s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(host.TakeInput(&s));
}

TEST(HeadlessReplies, FatalsAndDiagnosticsGoToStandardError) {
  HeadlessHost host(Quiet());
  testing::internal::CaptureStderr();
  host.ReportFatal("ラベルエラー", "ラベル*nowhereは存在しません");
  host.WriteDiagnostic("trace line\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ラベルエラー\nラベル*nowhereは存在しません\ntrace line\n");
}

// --- idle end ---

int DestroysIn(MessageQueue& q) {
  int n = 0;
  for (const Message& m : q.items) n += m.id == kMsgDestroy;
  q.items.clear();
  return n;
}

TEST(HeadlessIdle, EndsOnceTheCounterStopsForIdleMs) {
  HeadlessOptions o;
  o.idleMs = 1000;
  HeadlessHost host(o);
  uint64_t statements = 0;
  host.SetActivityCounter(&statements);
  MessageQueue q;
  for (int i = 0; i < 50; ++i) {  // 5 s of activity keeps the run alive
    ++statements;
    host.SleepMs(100);
    host.PollEvents(q);
    ASSERT_EQ(DestroysIn(q), 0) << host.NowMs();
  }
  const uint32_t lastWork = host.NowMs() - 100;  // the last change came before that sleep
  while (host.NowMs() < lastWork + 1000) {
    host.PollEvents(q);
    ASSERT_EQ(DestroysIn(q), 0) << host.NowMs();
    host.SleepMs(10);
  }
  host.PollEvents(q);
  EXPECT_EQ(DestroysIn(q), 1);
  EXPECT_TRUE(host.idleEnded());
  host.SleepMs(100000);
  host.PollEvents(q);
  host.WaitEvents(q, 5);
  EXPECT_EQ(DestroysIn(q), 0);  // exactly once
}

TEST(HeadlessIdle, WaitsForTheLastEventAndWakesAtTheDeadline) {
  HeadlessOptions o;
  o.idleMs = 1000;
  HeadlessHost host(o);
  ASSERT_TRUE(host.LoadEvents("@5000 click 1 1\n"));
  uint64_t statements = 7;
  host.SetActivityCounter(&statements);
  MessageQueue q;
  host.SleepMs(4000);  // quiet, but an event is still to come
  host.PollEvents(q);
  EXPECT_EQ(DestroysIn(q), 0);
  host.WaitEvents(q, 0xFFFFFFFFu);
  EXPECT_EQ(host.NowMs(), 5000u);
  EXPECT_EQ(q.items.size(), 2u);
  EXPECT_EQ(DestroysIn(q), 0);  // quiet time counts from the delivery
  host.WaitEvents(q, 0xFFFFFFFFu);
  EXPECT_EQ(host.NowMs(), 6000u);
  EXPECT_EQ(DestroysIn(q), 1);
}

TEST(HeadlessIdle, ALongSleepEndsTheRun) {
  HeadlessHost host;  // default 60000 ms
  uint64_t statements = 0;
  host.SetActivityCounter(&statements);
  MessageQueue q;
  ++statements;
  host.SleepMs(59999);
  host.PollEvents(q);
  EXPECT_EQ(DestroysIn(q), 0);
  host.SleepMs(1);
  host.PollEvents(q);
  EXPECT_EQ(DestroysIn(q), 1);
}

// An event far ahead costs a few thousand turns of a click wait (the
// engine's turn: poll, then wait up to 5 ms on an empty queue), not one a
// step of 5 ms: once quiet for the idle time the clock goes on to the event.
TEST(HeadlessIdle, AFarEventIsReachedAtOnceWhileTheEngineWaits) {
  HeadlessOptions o;
  o.idleMs = 1000;
  HeadlessHost host(o);
  ASSERT_TRUE(host.LoadEvents("@4294967295 click 1 1\n"));
  uint64_t statements = 1;
  host.SetActivityCounter(&statements);
  MessageQueue q;
  int turns = 0;
  while (q.Empty() && turns < 100000) {
    host.PollEvents(q);
    if (q.Empty()) host.WaitEvents(q, 5);
    ++turns;
  }
  ASSERT_FALSE(q.Empty()) << "still waiting after " << turns << " turns, at " << host.NowMs();
  EXPECT_EQ(q.items.front().id, kMsgLButtonDown);
  EXPECT_EQ(host.NowMs(), 4294967295u);
  EXPECT_LT(turns, 1000);
}

// A timed wait sleeps: its sleeps never jump, however far the next event is.
TEST(HeadlessIdle, SleepsKeepTheirLengthBeforeAFarEvent) {
  HeadlessOptions o;
  o.idleMs = 1000;
  HeadlessHost host(o);
  ASSERT_TRUE(host.LoadEvents("@4000000000 click 1 1\n"));
  uint64_t statements = 1;
  host.SetActivityCounter(&statements);
  MessageQueue q;
  for (int i = 0; i < 1000; ++i) host.SleepMs(2);
  host.PollEvents(q);
  EXPECT_EQ(host.NowMs(), 2000u);
  EXPECT_TRUE(q.Empty());
}

// --- how a run ends ---

// A run whose pictures could not be written, that ran out of time, or that
// ended idle while that counts as failure, ends with the status that says so.
TEST(HeadlessEnd, FinalStatusAndItsMessage) {
  struct Case {
    const char* what;
    HeadlessOptions options;
    const char* events;
    int engineStatus;
    int expected;
    std::string stderrHas;
  };
  HeadlessOptions idleFails = Quiet();
  idleFails.idleMs = 100;
  idleFails.idleExitStatus = 3;
  HeadlessOptions badDump = Quiet();
  badDump.dumpFile = "/nonexistent-dir/end.bmp";
  const Case cases[] = {
      {"a shot that cannot be written", Quiet(), "@10 shot nodir/x.bmp\n", 0, 1,
       "zumret: cannot write nodir/x.bmp: No such file or directory\n"},
      {"a dump that cannot be written", badDump, "", 0, 1,
       "zumret: cannot write /nonexistent-dir/end.bmp: No such file or directory\n"},
      {"a fatal error keeps its status", badDump, "", 1, 1, "zumret: cannot write"},
      {"an idle end that counts as failure", idleFails, "", 0, 3,
       "zumret: idle end at 0.txt line:7: no statement for 100 ms after the last event\n"},
      {"an idle end, by default a success", Quiet(), "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::internal::CaptureStderr();
    {
      HeadlessHost host(c.options);
      host.SetPositionSource([] { return std::string("0.txt line:7"); });
      ASSERT_TRUE(host.LoadEvents(c.events));
      uint64_t statements = 1;
      host.SetActivityCounter(&statements);
      MessageQueue q;
      host.WaitEvents(q, 1000);
      host.WaitEvents(q, 1000);
      host.Shutdown();
      const std::string err = testing::internal::GetCapturedStderr();
      if (c.stderrHas.empty()) EXPECT_EQ(err, "");
      else EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
      EXPECT_EQ(host.FinalStatus(c.engineStatus), c.expected);
    }
  }
}

// The real-time limit: once it has passed, the host asks the engine to end
// (a busy loop sees it through CloseRequested, a wait through the destroy
// message), names the script position and makes the status 3.
TEST(HeadlessEnd, TimeLimit) {
  HeadlessOptions o = Quiet();
  o.timeoutMs = 1;
  HeadlessHost host(o);
  host.SetPositionSource([] { return std::string("2.txt line:9"); });
  testing::internal::CaptureStderr();
  while (!host.CloseRequested()) {
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zumret: timed out at 2.txt line:9\n");
  EXPECT_TRUE(host.CloseRequested());
  MessageQueue q;
  host.PollEvents(q);
  host.PollEvents(q);
  EXPECT_EQ(DestroysIn(q), 1);
  EXPECT_EQ(host.FinalStatus(0), kTimedOutStatus);
  EXPECT_EQ(host.FinalStatus(1), kTimedOutStatus);

  HeadlessHost unlimited(Quiet());
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(unlimited.CloseRequested());
  EXPECT_EQ(unlimited.FinalStatus(0), 0);
}

// --- pictures ---

TEST(HeadlessPictures, ShotWritesThePresentedFrameWithTheDirtyRectangleOnly) {
  TempDir dir;
  HeadlessHost host(Quiet());
  ASSERT_TRUE(host.LoadEvents("@10 shot  pic one.bmp \n@20 shot nodir/x.bmp\n"));
  FrameBuffer fb = Pattern(5, 4, 40);  // 15 bytes a row, padded to 16
  host.Present(fb, nullptr);
  const FrameBuffer first = fb;
  // rows 0 and 1 change, but only columns 2-3 of row 0 are reported dirty
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) fb.At(x, y)[1] = 0xEE;
  const Rect rowZero{2, 0, 3, 0};
  host.Present(fb, &rowZero);
  EXPECT_EQ(host.presentCount(), 2);
  EXPECT_EQ(0, std::memcmp(host.frame().At(2, 0), fb.At(2, 0), 6));
  EXPECT_EQ(0, std::memcmp(host.frame().At(0, 0), first.At(0, 0), 6));
  EXPECT_EQ(0, std::memcmp(host.frame().At(4, 0), first.At(4, 0), 3));
  for (int y = 1; y < 4; ++y) EXPECT_EQ(0, std::memcmp(host.frame().At(0, y), first.At(0, y), 15)) << y;
  // a dirty rectangle reaching outside the picture is clipped
  const Rect wide{-100, -100, 1000, 1000};
  FrameBuffer expected = fb;
  expected.At(4, 3)[0] = 1;
  host.Present(expected, &wide);

  MessageQueue q;
  host.WaitEvents(q, 1000);
  FrameBuffer read;
  ASSERT_TRUE(ReadBmp24("pic one.bmp", read));
  EXPECT_TRUE(SamePicture(read, expected));
  EXPECT_FALSE(host.outputFailed());
  host.WaitEvents(q, 1000);  // a directory that does not exist: reported, no crash
  EXPECT_TRUE(host.outputFailed());
}

TEST(HeadlessPictures, DumpAtShutdown) {
  TempDir dir;
  fsys::create_directory("game");
  {
    HeadlessOptions o = Quiet();
    o.dumpFile = "end.bmp";  // named before the game directory becomes current
    HeadlessHost host(o);
    fsys::current_path("game");
    host.SetScreenSize(320, 240);
    host.SetScreenSize(0, -5);  // ignored
    host.Shutdown();             // nothing presented: black at the screen size
    fsys::current_path("..");
    FrameBuffer read;
    ASSERT_TRUE(ReadBmp24("end.bmp", read));
    EXPECT_EQ(read.width, 320);
    EXPECT_EQ(read.height, 240);
    EXPECT_TRUE(std::all_of(read.pixels.begin(), read.pixels.end(), [](uint8_t b) { return b == 0; }));
    fsys::remove("end.bmp");
    host.Shutdown();  // once only
    EXPECT_FALSE(fsys::exists("end.bmp"));
  }
  {
    HeadlessOptions o = Quiet();
    o.dumpFile = "frame.bmp";
    HeadlessHost host(o);
    const FrameBuffer fb = Pattern(31, 17, 3);
    host.Present(fb, nullptr);
    host.Shutdown();
    FrameBuffer read;
    ASSERT_TRUE(ReadBmp24("frame.bmp", read));
    EXPECT_TRUE(SamePicture(read, fb));
  }
  // only the two pictures: no temporary file left behind
  int files = 0;
  for (const auto& e : fsys::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // end.bmp was removed above; frame.bmp stays
}

// --- BMP files ---

TEST(Bmp, HeaderAndRowLayout) {
  const FrameBuffer fb = Pattern(5, 2, 9);
  const std::string b = EncodeBmp24(fb);
  ASSERT_EQ(b.size(), 54u + 16 * 2);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
  };
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), 54u + 32);  // file size
  EXPECT_EQ(u32(10), 54u);      // pixel offset
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 5u);
  EXPECT_EQ(u32(22), 2u);       // positive: bottom-up
  EXPECT_EQ(u32(26), 1u | 24u << 16);
  EXPECT_EQ(u32(30), 0u);
  // the first stored row is the bottom one, and padding is zero
  EXPECT_EQ(0, std::memcmp(b.data() + 54, fb.At(0, 1), 15));
  EXPECT_EQ(b[54 + 15], '\0');

  // a wider stride than needed is written with the standard padding
  FrameBuffer wide;
  wide.width = 5;
  wide.height = 2;
  wide.stride = 40;
  wide.pixels.assign(80, 0x55);
  const std::string w = EncodeBmp24(wide);
  ASSERT_EQ(w.size(), 54u + 32);
  EXPECT_EQ(w[54 + 14], '\x55');
  EXPECT_EQ(w[54 + 15], '\0');

  FrameBuffer bad;
  EXPECT_EQ(EncodeBmp24(bad), "");
  bad.Resize(4, 4);
  bad.pixels.resize(10);
  EXPECT_EQ(EncodeBmp24(bad), "");
  EXPECT_FALSE(WriteBmp24("/tmp/zumret_never_written.bmp", bad));
  EXPECT_FALSE(fsys::exists("/tmp/zumret_never_written.bmp"));
}

TEST(Bmp, TopDownFilesReadAsTheSamePicture) {
  const FrameBuffer fb = Pattern(3, 4, 77);
  std::string b = EncodeBmp24(fb);
  // flip the rows and negate the height
  std::string flipped = b.substr(0, 54);
  for (int r = 3; r >= 0; --r) flipped += b.substr(54 + 12 * r, 12);
  const int32_t h = -4;
  std::memcpy(flipped.data() + 22, &h, 4);
  FrameBuffer a, c;
  ASSERT_TRUE(DecodeBmp24(reinterpret_cast<const uint8_t*>(b.data()), b.size(), a));
  ASSERT_TRUE(DecodeBmp24(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size(), c));
  EXPECT_TRUE(SamePicture(a, fb));
  EXPECT_TRUE(SamePicture(c, fb));
}

TEST(Bmp, RejectsWhatIsNotAnUncompressed24BitPicture) {
  const std::string good = EncodeBmp24(Pattern(6, 5, 1));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::string s = good;
    for (size_t i = 0; i < bytes.size(); ++i) s[at + i] = static_cast<char>(bytes[i]);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"signature", with(0, {'B', 'A'})},
      {"32 bits", with(28, {32, 0})},
      {"8 bits", with(28, {8, 0})},
      {"compressed", with(30, {1, 0, 0, 0})},
      {"two planes", with(26, {2, 0})},
      {"width 0", with(18, {0, 0, 0, 0})},
      {"negative width", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"height 0", with(22, {0, 0, 0, 0})},
      {"huge width", with(18, {0x00, 0x00, 0x01, 0x00})},
      {"height INT_MIN", with(22, {0, 0, 0, 0x80})},
      {"core header", with(14, {12, 0, 0, 0})},
      {"info size beyond file", with(14, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"pixel offset inside header", with(10, {20, 0, 0, 0})},
      {"pixel offset beyond file", with(10, {0xFF, 0xFF, 0, 0})},
      {"more rows than bytes", with(22, {6, 0, 0, 0})},
      {"max dimensions, no pixels", with(18, {0x00, 0x40, 0, 0, 0x00, 0x40, 0, 0})},
      {"truncated", good.substr(0, good.size() - 1)},
      {"headers only", good.substr(0, 54)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    FrameBuffer out;
    out.Resize(1, 1);
    EXPECT_FALSE(DecodeBmp24(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out))
        << c.what;
    EXPECT_EQ(out.width, 1) << c.what;  // untouched
  }
  // every prefix, and every single header byte set to every extreme value:
  // never a crash, and whatever parses is consistent
  for (size_t n = 0; n <= good.size(); ++n) {
    FrameBuffer out;
    const bool ok = DecodeBmp24(reinterpret_cast<const uint8_t*>(good.data()), n, out);
    EXPECT_EQ(ok, n == good.size()) << n;
  }
  for (size_t at = 0; at < 54; ++at)
    for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      const std::string s = with(at, {v});
      FrameBuffer out;
      if (DecodeBmp24(reinterpret_cast<const uint8_t*>(s.data()), s.size(), out)) {
        EXPECT_EQ(out.pixels.size(), static_cast<size_t>(out.stride) * out.height);
      }
    }
}

TEST(Bmp, FilesThatCannotBeRead) {
  TempDir dir;
  FrameBuffer out;
  EXPECT_FALSE(ReadBmp24("missing.bmp", out));
  EXPECT_FALSE(ReadBmp24(dir.path(), out));
  std::ofstream("text.bmp") << "BM not really";
  EXPECT_FALSE(ReadBmp24("text.bmp", out));
  EXPECT_FALSE(WriteBmp24("", Pattern(2, 2, 0)));
  EXPECT_FALSE(WriteBmp24("no/such/dir/x.bmp", Pattern(2, 2, 0)));
  // overwriting an existing picture replaces it
  ASSERT_TRUE(WriteBmp24("p.bmp", Pattern(2, 2, 0)));
  ASSERT_TRUE(WriteBmp24("p.bmp", Pattern(3, 1, 5)));
  ASSERT_TRUE(ReadBmp24("p.bmp", out));
  EXPECT_TRUE(SamePicture(out, Pattern(3, 1, 5)));
}

}  // namespace
}  // namespace zumret
