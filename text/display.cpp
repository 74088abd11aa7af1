// The text display engine: one display line into the message window, cell by
// cell at the text speed, with its in-text controls, line breaking with
// kinsoku, clickstr waits, ruby, inline links and braces.
//
// A cell is always two bytes: a full-width character, or two half-width
// characters drawn together. The line is read between its begin and its end
// (or its first NUL); nothing past the end is ever read.
#include "text/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "lang/readers.h"
#include "lang/vars.h"
#include "platform/text/sjis.h"
#include "text/glyph.h"
#include "text/layout.h"
#include "text/log.h"
#include "text/wait.h"
#include "text/window.h"

namespace zumret {

namespace {

constexpr int32_t kUseLinkBase = -2000;  // nextLink: take the base set by textbtnstart
constexpr int64_t kValueCap = 1000000000;  // digits in text saturate here

const std::string& DefaultLineHead() {
  static const std::string list = Utf8ToSjis("、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』");
  return list;
}

const std::string& DefaultLineTail() {
  static const std::string list = Utf8ToSjis("（［｛「『");
  return list;
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Decimal digits at q (none: false); the value saturates at kValueCap.
bool ReadDigits(const char*& q, const char* end, int64_t& value) {
  if (q >= end || !IsDigit(static_cast<unsigned char>(*q))) return false;
  value = 0;
  while (q < end && IsDigit(static_cast<unsigned char>(*q))) {
    value = std::min<int64_t>(value * 10 + (*q - '0'), kValueCap);
    ++q;
  }
  return true;
}

bool SkipKeyHeld(EngineState& e) {
  if (!e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

uint32_t WindowTextColour(const MessageWindow& w) {
  return (static_cast<uint32_t>(w.textR & 255) << 16) | (static_cast<uint32_t>(w.textG & 255) << 8) |
         static_cast<uint32_t>(w.textB & 255);
}

void SetWindowTextColour(MessageWindow& w, uint32_t colour) {
  w.textR = static_cast<int32_t>((colour >> 16) & 255);
  w.textG = static_cast<int32_t>((colour >> 8) & 255);
  w.textB = static_cast<int32_t>(colour & 255);
}

void CopyWindowArea(EngineState& e) {
  int32_t l, t, r, b;
  if (WindowArea(e, l, t, r, b)) ShowDisplayBlock(e, l, t, r - l + 1, b - t + 1);
}

void KeepDisplayedLine(EngineState& e, const std::string& line) {
  TextState& t = e.text;
  if (t.displayed.size() >= kKeptDisplayLines) t.displayed.erase(t.displayed.begin());
  t.displayed.push_back(line);
  ++t.displayCount;
  if (e.diag.traceToStderr && e.host) e.host->WriteDiagnostic("text: " + SjisToUtf8(line) + "\n");
}

// One call of DisplayText: the pen, the ruby and link in progress and the
// per-call flags. Handlers return false when the call ends (the line was
// finished, or a wait jumped away and the rest of the line is dropped).
class LineRun {
 public:
  LineRun(EngineState& e, const std::string& line, bool textgosubAllowed)
      : e_(e), begin_(line.data()), p_(line.data()), end_(line.data() + line.size()),
        textgosubAllowed_(textgosubAllowed) {}

  void Run();

 private:
  enum class Ruby { None, Base, Reading };

  bool English() const { return e_.exec.englishMode != 0; }
  bool TextgosubActive() const { return textgosubAllowed_ && e_.exec.textgosubOn; }
  unsigned char Peek(int32_t k) const { return k < end_ - p_ ? static_cast<unsigned char>(p_[k]) : 0; }

  void StartPen();
  void WrapPen();
  void Wrap();
  void SetInstant();

  bool PrintCell();
  void CharacterDelay(uint32_t start);
  void Advance();
  bool ClickStr(unsigned char c1, unsigned char c2);
  int32_t ResumePosition() const;

  bool ClickWait(int32_t resumePos);
  bool PageWait(int32_t resumePos);
  void CallTextgosub(char kind, int32_t resumePos);

  bool Bang();
  int32_t ControlValue();
  bool ColourFollows() const;
  void Colour();
  void ColourEntry();
  void RubyStart();
  void RubyReading();
  void RubyEnd();
  void LinkStart();
  void LinkEnd();
  void Braces();
  bool Continuation();
  void EndOfLine();

  EngineState& e_;
  const char* const begin_;
  const char* p_;
  const char* const end_;
  const bool textgosubAllowed_;

  int32_t x_ = 0, y_ = 0;  // the pen: top-left of the next cell
  int32_t rubyW_ = 0, rubyH_ = 0;
  bool rubyLayout_ = false;
  bool instant_ = false;
  bool restInstant_ = false;
  bool pageWaited_ = false;
  bool literalNext_ = false;
  bool drawn_ = false;
  bool wrappedLast_ = false;  // the last printed cell was followed by a wrap

  Ruby ruby_ = Ruby::None;
  const char* rubyBase_ = nullptr;  // first byte of the base
  int32_t rubyX_ = 0, rubyY_ = 0;
  int32_t excess_ = 0;
  int32_t baseWidth_ = 0;
  std::string reading_;

  bool inLink_ = false;
  TextLink link_;

  std::string lookAhead_;
  bool waitFollows_ = false;
};

void LineRun::StartPen() {
  const MessageWindow& w = e_.window;
  int64_t x, y;
  if (!w.vertical) {
    x = int64_t{w.textX} + int64_t{w.pitchX} * w.column;
    y = int64_t{w.textY} + int64_t{w.pitchY} * w.line;
    if (rubyLayout_) {
      y += int64_t{w.pitchY} - w.fontHeight;
      if (e_.text.rubyOn2) y += rubyH_;
    }
  } else {
    x = int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - w.line - 1);
    y = int64_t{w.textY} + int64_t{w.pitchY} * w.column;
    if (rubyLayout_) x += int64_t{w.fontWidth} - w.pitchX;
  }
  x_ = Clamp32(x);
  y_ = Clamp32(y);
}

// The pen after an automatic wrap. With ruby on 2 the rows below the first
// are spaced by pitchY plus the ruby height.
void LineRun::WrapPen() {
  const MessageWindow& w = e_.window;
  int64_t x, y;
  if (!w.vertical) {
    x = int64_t{w.textX} + int64_t{w.pitchX} * w.column;
    if (rubyLayout_ && e_.text.rubyOn2) {
      y = int64_t{w.textY} + (int64_t{w.pitchY} + rubyH_) * w.line + rubyH_;
    } else {
      y = int64_t{w.textY} + int64_t{w.pitchY} * w.line;
      if (rubyLayout_) y += int64_t{w.pitchY} - w.fontHeight;
    }
  } else {
    y = int64_t{w.textY} + int64_t{w.pitchY} * w.column;
    x = int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - w.line - 1);
    if (rubyLayout_) x += int64_t{w.fontWidth} - w.pitchX;
  }
  x_ = Clamp32(x);
  y_ = Clamp32(y);
}

void LineRun::Wrap() {
  WrapLine(e_);
  WrapPen();
  wrappedLast_ = true;
}

// "!s" may change the speed in the middle of a line: cells drawn while the
// line was instant are shown before it stops being instant, and a line that
// becomes instant is shown at its waits and its end.
void LineRun::SetInstant() {
  const bool now = EffectiveTextSpeed(e_) == 0;
  if (instant_ && !now && drawn_) CopyWindowArea(e_);
  instant_ = now;
}

void LineRun::Run() {
  MessageWindow& w = e_.window;
  TextState& t = e_.text;
  rubyW_ = RubyCellWidth(e_);
  rubyH_ = RubyCellHeight(e_);
  rubyLayout_ = !English() && (t.rubyOn || (t.rubyOn2 && std::memchr(begin_, '(', end_ - begin_)));
  if (w.column == 0 && w.line == 0) w.vertical = w.verticalPending;
  t.lineCells = Clamp32(static_cast<int64_t>((end_ - begin_) / 2));
  StartPen();
  int32_t al, at, ar, ab;
  if (!WindowArea(e_, al, at, ar, ab)) return;
  if (!w.shown) ShowWindow(e_);
  e_.glyphs.lineFont = WindowGlyphFont(e_);
  instant_ = EffectiveTextSpeed(e_) == 0;

  for (;;) {
    if (p_ >= end_ || *p_ == '\0') {
      EndOfLine();
      return;
    }
    const unsigned char c = static_cast<unsigned char>(*p_);
    bool go = true;
    if (English()) {
      // Only the waits, tab and '_' keep their meaning; everything else prints.
      switch (c) {
        case '\t':
          ++p_;
          break;
        case '@':
          ++p_;
          go = ClickWait(-1);
          break;
        case '\\':
          ++p_;
          go = PageWait(-1);
          break;
        case '_':
          ++p_;
          if (Peek(0) == '@' || Peek(0) == '\\') go = PrintCell();
          else literalNext_ = true;
          break;
        default:
          go = PrintCell();
          break;
      }
    } else {
      switch (c) {
        case '\t':
        case ' ':
          ++p_;
          break;
        case '!':
          go = Bang();
          break;
        case '#':
          // Only "#" and six hexadecimal digits change the colour; any
          // other "#" is text ("courtroom #1").
          if (ColourFollows()) Colour();
          else go = PrintCell();
          break;
        case '&':
          ColourEntry();
          break;
        case '(':
          if (ruby_ == Ruby::None) RubyStart();
          else go = PrintCell();
          break;
        case '/':
          if (ruby_ == Ruby::Base) RubyReading();
          else if (ruby_ == Ruby::None) go = Continuation();
          else go = PrintCell();
          break;
        case ')':
          if (ruby_ != Ruby::None) RubyEnd();
          else go = PrintCell();
          break;
        case '<':
          LinkStart();
          break;
        case '>':
          if (inLink_) LinkEnd();
          else go = PrintCell();
          break;
        case '@':
          ++p_;
          go = ClickWait(-1);
          break;
        case '\\':
          ++p_;
          go = PageWait(-1);
          break;
        case '_':
          ++p_;
          if (Peek(0) == '@' || Peek(0) == '\\') ++p_;
          else literalNext_ = true;
          break;
        case '{':
          Braces();
          break;
        default:
          go = PrintCell();
          break;
      }
    }
    if (!go) return;
  }
}

bool LineRun::PrintCell() {
  MessageWindow& w = e_.window;
  const unsigned char c1 = Peek(0);
  const unsigned char c2 = Peek(1);
  const char* cell = p_;

  if (ruby_ == Ruby::Reading) {
    // The reading is drawn over the base at ')'; here it is only kept and logged.
    const int32_t n = (p_ + 1 < end_ && c2 != 0) ? 2 : 1;
    reading_.append(cell, static_cast<size_t>(n));
    LogAppend(e_, std::string_view(cell, static_cast<size_t>(n)));
    p_ += n;
    return true;
  }

  if (w.textMode == 0) ErrorReport(e_, "エラー！", "textmodeが非表示設定なのに文字を書こうとしました。");
  const int64_t x = x_, y = y_;
  if (x < 0 || y < 0 || x + w.fontWidth >= e_.screen.width || y + w.fontHeight >= e_.screen.height || x < w.left ||
      y < w.top || x + w.fontWidth >= w.right || y + w.fontHeight >= w.bottom)
    ErrorReport(e_, "エラー！", "文字がウィンドウからはみ出ました");
  int32_t al, at, ar, ab;
  const bool visible = WindowArea(e_, al, at, ar, ab) && !(x + w.pitchX < al || y + w.pitchY < at || x > ar || y > ab);
  if (c1 == 0 || c2 == 0) return false;
  p_ += 2;
  wrappedLast_ = false;

  LogAppend(e_, std::string_view(cell, 2));
  const uint32_t start = e_.host->NowMs();
  if (visible) {
    if (inLink_) {
      // Link text is drawn in the link colour; the window keeps the text colour.
      const uint32_t saved = WindowTextColour(w);
      SetWindowTextColour(w, e_.text.linkColour);
      DrawGlyph(e_, x_, y_, c1, c2);
      SetWindowTextColour(w, saved);
    } else {
      DrawGlyph(e_, x_, y_, c1, c2);
    }
  }
  drawn_ = true;
  CharacterDelay(start);
  Advance();
  const bool go = ClickStr(c1, c2);
  literalNext_ = false;
  return go;
}

void LineRun::CharacterDelay(uint32_t start) {
  if (instant_ || e_.text.skipToPageEnd || e_.input.skipMode || restInstant_) return;
  const int32_t d = EffectiveTextSpeed(e_);
  if (d <= 0) return;
  while (e_.host->NowMs() - start < static_cast<uint32_t>(d) && !e_.flags.closing && !e_.flags.resetRequested) {
    const bool handled = PumpOne(e_, PumpSleep::IfEmpty5);
    const bool enterChar = e_.app.lastMessage == kMsgChar && e_.app.lastParam == '\r';
    if ((handled && e_.input.leftClick) || SkipKeyHeld(e_) || enterChar) {
      // leftClick stays set: the next click wait clears it.
      restInstant_ = true;
      if (e_.cursors.clickSkipPage) e_.text.skipToPageEnd = 1;
      return;
    }
    AnimationStep(e_);
  }
}

void LineRun::Advance() {
  MessageWindow& w = e_.window;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + w.pitchX);
  else y_ = Clamp32(int64_t{y_} + w.pitchY);
  w.drawnColumn = w.column;
  w.drawnLine = w.line;
  if (w.column < INT32_MAX) ++w.column;
  ScanLookAheadInto(e_, p_, end_, &waitFollows_, lookAhead_);
  const int64_t m = KinsokuBytes(e_, lookAhead_) / 2;
  if (!w.vertical) {
    if (int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - 1) < int64_t{x_} + m * w.pitchX) Wrap();
  } else {
    if (int64_t{w.textY} + int64_t{w.pitchY} * (int64_t{w.lineCount} - 1) < int64_t{y_} + m * w.pitchY) Wrap();
  }
}

// A clickstr character waits, unless another one or a wait follows at once.
bool LineRun::ClickStr(unsigned char c1, unsigned char c2) {
  const std::string& list = e_.text.clickStr;
  if (list.empty() || literalNext_ || waitFollows_) return true;
  if (lookAhead_.size() >= 2 &&
      InCharList(list, static_cast<unsigned char>(lookAhead_[0]), static_cast<unsigned char>(lookAhead_[1])))
    return true;
  if (!InCharList(list, c1, c2)) return true;
  const MessageWindow& w = e_.window;
  const int32_t resume = TextgosubActive() ? ResumePosition() : -1;
  if (int64_t{w.line} < int64_t{w.lineCount} - e_.exec.clickStrLines) return ClickWait(resume);
  return PageWait(resume);
}

// Where the script goes on after a textgosub routine called at a clickstr
// character: just after that character. The rest of the line came from the
// script text before the read position; when the text was changed on the way
// (variables expanded, a line-page mark appended) the same count of bytes is
// taken back.
int32_t LineRun::ResumePosition() const {
  const ScriptImage& s = e_.script;
  const int32_t pos = std::clamp(s.pos, 0, s.length);
  const int64_t rest = end_ - p_;
  const char* text = s.text.c_str();
  auto matches = [&](int64_t n) { return n <= pos && std::memcmp(text + pos - n, p_, static_cast<size_t>(n)) == 0; };
  if (rest <= pos && matches(rest)) return Clamp32(pos - rest);
  const char last = rest > 0 ? p_[rest - 1] : 0;
  if ((last == '@' || last == '\\') && matches(rest - 1)) return Clamp32(pos - (rest - 1));
  return Clamp32(std::max<int64_t>(0, pos - rest));
}

bool LineRun::ClickWait(int32_t resumePos) {
  MessageWindow& w = e_.window;
  if (e_.settings.pageMode || e_.text.skipToPageEnd || w.textMode == 0) return true;
  if (instant_) CopyWindowArea(e_);
  if (TextgosubActive()) {
    CallTextgosub('@', resumePos);
    return false;
  }
  SetCursorPosition(e_, 0, x_, y_);
  const bool interrupted = WaitClick(e_, 0);
  e_.glyphs.lineFont = WindowGlyphFont(e_);
  restInstant_ = false;
  return !interrupted;
}

bool LineRun::PageWait(int32_t resumePos) {
  MessageWindow& w = e_.window;
  e_.text.skipToPageEnd = 0;
  w.vertical = w.verticalPending;
  if (w.textMode == 0) return true;
  if (instant_) CopyWindowArea(e_);
  if (TextgosubActive()) {
    CallTextgosub('\\', resumePos);
    return false;
  }
  SetCursorPosition(e_, 1, x_, y_);
  const bool interrupted = WaitClick(e_, 1);
  e_.glyphs.lineFont = WindowGlyphFont(e_);
  restInstant_ = false;
  if (interrupted) return false;
  CommitLogPage(e_);
  ClearPage(e_);
  // The new page starts where a line at column 0, line 0 starts (with the
  // ruby and vertical offsets of this line).
  StartPen();
  pageWaited_ = true;
  return true;
}

void LineRun::CallTextgosub(char kind, int32_t resumePos) {
  CallStack& st = e_.stack;
  if (st.depth >= kCallStackSize) ErrorReport(e_, "スタックエラー", "textgosub処理のせいでスタックが溢れました。");
  ScriptImage& s = e_.script;
  const int32_t pos = std::clamp(resumePos >= 0 ? resumePos : s.pos, 0, s.length);
  st.entries[st.depth++] = pos;
  ExecState& x = e_.exec;
  x.textCallPending = 1;
  x.textCallWait = kind;
  const unsigned char next = s.At(pos);
  e_.text.atEndOfScriptLine = (next == '\n' || next == '\r' || next == '\0') ? 1 : 0;
  const std::string label = x.textgosubLabel;
  JumpToLabel(e_, label);
}

// "!d", "!w", "!s", "!sd"; any other '!' is dropped.
bool LineRun::Bang() {
  const unsigned char c = Peek(1);
  if (c == 'd' || c == 'w') {
    p_ += 2;
    const int32_t ms = std::max(ControlValue(), 0);
    return !WaitTime(e_, ms, c == 'd');
  }
  if (c == 's') {
    if (Peek(2) == 'd') {
      p_ += 3;
      DefaultTextSpeed(e_);
    } else {
      p_ += 2;
      e_.window.textSpeed = ControlValue();
    }
    SetInstant();
    return true;
  }
  ++p_;
  return true;
}

// The number after "!d", "!w" or "!s": digits, or '%' and a variable number
// (the executor leaves "!w%1" to the text engine).
int32_t LineRun::ControlValue() {
  int64_t v = 0;
  if (Peek(0) == '%') {
    ++p_;
    int64_t n = 0;
    ReadDigits(p_, end_, n);
    return NumVar(e_, Clamp32(n));
  }
  ReadDigits(p_, end_, v);
  return Clamp32(v);
}

bool LineRun::ColourFollows() const {
  for (int32_t k = 1; k <= 6; ++k) {
    const unsigned char c = Peek(k);
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// At '#' and six hexadecimal digits (ColourFollows).
void LineRun::Colour() {
  char digits[7] = {};
  std::memcpy(digits, p_ + 1, 6);
  SetWindowTextColour(e_.window, ReadColour(e_, digits));
  p_ += 7;
}

// "&n": an entry of the colour table; a number past the table changes nothing.
void LineRun::ColourEntry() {
  ++p_;
  int64_t n = 0;
  ReadDigits(p_, end_, n);
  if (n < static_cast<int64_t>(e_.window.colourTable.size()))
    SetWindowTextColour(e_.window, e_.window.colourTable[static_cast<size_t>(n)]);
}

void LineRun::RubyStart() {
  MessageWindow& w = e_.window;
  LogAppend(e_, "(");
  ++p_;
  bool wrap = false;
  const int32_t excess = RubyExcess(e_, MeasureRuby(p_, end_), x_, rubyW_, rubyH_, &wrap);
  if (wrap) Wrap();
  excess_ = excess;
  // The reading spans the base and the excess on both sides of it.
  rubyX_ = x_;
  rubyY_ = y_;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + excess_ / 2);
  else y_ = Clamp32(int64_t{y_} + excess_ / 2);
  rubyBase_ = p_;
  baseWidth_ = 0;
  reading_.clear();
  ruby_ = Ruby::Base;
}

void LineRun::RubyReading() {
  const int64_t baseBytes = p_ - rubyBase_;
  baseWidth_ = Clamp32(int64_t{excess_} + ((baseBytes + 1) * e_.window.pitchX) / 2);
  LogAppend(e_, "/");
  ++p_;
  ruby_ = Ruby::Reading;
}

void LineRun::RubyEnd() {
  MessageWindow& w = e_.window;
  LogAppend(e_, ")");
  ++p_;
  if (w.pitchX != 0) w.column = Clamp32(int64_t{w.column} + excess_ / w.pitchX);
  const int32_t rest = excess_ - excess_ / 2;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + rest);
  else y_ = Clamp32(int64_t{y_} + rest);
  if (ruby_ == Ruby::Reading && !reading_.empty())
    DrawRubyReading(e_, rubyX_, rubyY_, reading_, baseWidth_, WindowTextColour(w), true);
  ruby_ = Ruby::None;
  reading_.clear();
}

// "<n text>": the link number n, or the next one. The text up to '>' is taken
// two bytes at a time, as the cells are printed.
void LineRun::LinkStart() {
  TextState& t = e_.text;
  ++p_;
  int64_t n = 0;
  int32_t number;
  if (ReadDigits(p_, end_, n)) {
    number = Clamp32(n);
    t.nextLink = number;
  } else {
    number = t.nextLink == kUseLinkBase ? t.linkBase : t.nextLink;
    t.nextLink = number < INT32_MAX ? number + 1 : number;
  }
  link_ = TextLink{};
  link_.number = number;
  link_.x = x_;
  link_.y = y_;
  for (const char* q = p_; q < end_ && *q != '\0' && *q != '>';) {
    const size_t n = q + 1 < end_ ? 2 : 1;
    link_.text.append(q, n);
    q += n;
  }
  CutAtCharacter(link_.text, kLinkTextBytes);
  inLink_ = true;
}

// The link is recorded while the page's table has room; further links on
// the page are drawn in the link colour but are no text buttons.
void LineRun::LinkEnd() {
  const MessageWindow& w = e_.window;
  TextState& t = e_.text;
  ++p_;
  link_.endX = wrappedLast_ ? Clamp32(int64_t{w.textX} + int64_t{w.pitchX} * w.charsPerLine - 1) : Clamp32(int64_t{x_} - 1);
  link_.value.clear();
  if (t.links.size() < static_cast<size_t>(kMaxLinks)) t.links.push_back(std::move(link_));
  link_ = TextLink{};
  inLink_ = false;
}

// "{%n,value,$n,text}": assignments; blanks and line breaks between the
// bytes do not count.
void LineRun::Braces() {
  const char* q = p_ + 1;
  auto fail = [this]() { ErrorReport(e_, "エラー", "表示文中の{}の指定が間違っています。"); };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto skip = [&]() {
    while (q < end_ && blank(*q)) ++q;
  };
  for (;;) {
    skip();
    if (q >= end_) fail();
    if (*q == '}') break;
    const char kind = *q;
    if (kind != '%' && kind != '$') fail();
    ++q;
    skip();
    int64_t n = 0;
    if (!ReadDigits(q, end_, n)) fail();
    skip();
    if (q >= end_ || *q != ',') fail();
    ++q;
    skip();
    if (kind == '%') {
      const bool negative = q < end_ && *q == '-';
      if (negative) ++q;
      int64_t v = 0;
      if (!ReadDigits(q, end_, v)) fail();
      NumVar(e_, Clamp32(n)) = Clamp32(negative ? -v : v);
    } else {
      std::string text;
      while (q < end_ && *q != '\0' && *q != ',' && *q != '}') {
        if (blank(*q)) {
          ++q;
        } else if (IsSjisLead(static_cast<unsigned char>(*q)) && q + 1 < end_) {
          text.append(q, 2);
          q += 2;
        } else {
          text += *q++;
        }
      }
      CutAtCharacter(text, kMaxStringValue);
      StrVar(e_, Clamp32(n)) = std::move(text);
    }
    skip();
    if (q < end_ && *q == ',') {
      ++q;
      continue;
    }
    if (q < end_ && *q == '}') break;
    fail();
  }
  p_ = q + 1;  // after the '}'
}

// '/' at the end of a line: the next display line goes on in the same row.
bool LineRun::Continuation() {
  if (p_ + 1 < end_ && p_[1] != '\0')
    ErrorReport(e_, "エラー", "表示文中の、/の次は改行文字でなければなりません。");
  if (instant_ && drawn_) CopyWindowArea(e_);
  return false;
}

void LineRun::EndOfLine() {
  if (!pageWaited_ && e_.window.column != 0) NewLine(e_);
  if (instant_ && drawn_) CopyWindowArea(e_);
}

void DisplayLine(EngineState& e, const std::string& line, bool textgosubAllowed) {
  KeepDisplayedLine(e, line);
  // A copy: braces may assign the very string variable the line came from.
  const std::string text = line;
  LineRun run(e, text, textgosubAllowed);
  run.Run();
}

}  // namespace

// ---- shared layout ----

RubyGroup MeasureRuby(const char* p, const char* end) {
  auto step = [&](const char* q) { return (IsSjisLead(static_cast<unsigned char>(*q)) && q + 1 < end) ? 2 : 1; };
  RubyGroup g;
  const char* q = p;
  while (q < end && *q != '\0' && *q != '/' && *q != ')') q += step(q);
  g.baseBytes = q - p;
  if (q < end && *q == '/') {
    const char* r = ++q;
    while (q < end && *q != '\0' && *q != ')') q += step(q);
    g.readingBytes = q - r;
  }
  return g;
}

int32_t RubyExcess(const EngineState& e, const RubyGroup& g, int32_t x, int32_t rubyWidth, int32_t rubyHeight,
                   bool* wrap) {
  const MessageWindow& w = e.window;
  const int64_t chars = g.baseBytes / 2;
  int64_t excess = 0;
  *wrap = false;
  if (!w.vertical) {
    const int64_t width = g.readingBytes / 2 * rubyWidth;
    const int64_t limit = int64_t{w.textX} + int64_t{w.pitchX} * w.charsPerLine;
    if (chars * w.pitchX < width) {
      *wrap = int64_t{x} + w.pitchX + width >= limit;
      excess = width - chars * w.fontWidth;
    } else {
      *wrap = int64_t{x} + w.pitchX * (chars + 1) >= limit;
    }
  } else {
    const int64_t height = g.readingBytes / 2 * rubyHeight;
    if (chars * w.fontHeight < height) excess = height - chars * w.fontHeight;
  }
  return Clamp32(std::clamp<int64_t>(excess, -kValueCap, kValueCap));
}

bool InCharList(const std::string& list, unsigned char c1, unsigned char c2) {
  const char* s = list.data();
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (static_cast<unsigned char>(s[i]) == c1 && static_cast<unsigned char>(s[i + 1]) == c2) return true;
  return false;
}

void CutAtCharacter(std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes) return;
  size_t i = 0;
  while (i < maxBytes) {
    const size_t n = (IsSjisLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    if (i + n > maxBytes) break;
    i += n;
  }
  s.resize(i);
}

// Full-width characters are copied, those of a ruby reading left out, those
// of a ruby base replaced by the first line-tail entry so that a base is
// never split from what precedes it.
void ScanLookAheadInto(const EngineState& e, const char* p, const char* end, bool* waitFollows, std::string& out) {
  out.clear();
  bool follows = false;
  const bool english = e.exec.englishMode != 0;
  const std::string& tail = e.text.lineTail;
  static const std::string kOpenBracket = Utf8ToSjis("（");
  const std::string& marker = tail.size() >= 2 ? tail : kOpenBracket;
  enum { kNone, kBase, kReading } state = kNone;
  for (int32_t n = 0; n < kLookAheadChars && p < end && *p != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsSjisLead(c) && p + 1 < end && p[1] != '\0') {
      if (state == kBase) out.append(marker, 0, 2);
      else if (state == kNone) out.append(p, 2);
      p += 2;
      continue;
    }
    if (!english) {
      if (c == '(') state = kBase;
      else if (c == '/') state = kReading;
      else if (c == ')') state = kNone;
    }
    if ((c == '@' || c == '\\') && out.empty()) follows = true;
    ++p;
  }
  if (waitFollows) *waitFollows = follows;
}

std::string ScanLookAhead(const EngineState& e, const char* p, const char* end, bool* waitFollows) {
  std::string out;
  ScanLookAheadInto(e, p, end, waitFollows, out);
  return out;
}

int32_t KinsokuBytes(const EngineState& e, const std::string& lookAhead) {
  const TextState& t = e.text;
  if (t.kinsokuOff) return 0;
  const auto at = [&](size_t i) { return static_cast<unsigned char>(lookAhead[i]); };
  size_t m = 0;
  while (lookAhead.size() >= m + 4) {
    if (InCharList(t.lineTail, at(m), at(m + 1)) || InCharList(t.lineHead, at(m + 2), at(m + 3))) m += 2;
    else break;
  }
  return static_cast<int32_t>(m);
}

int32_t RubyCellWidth(const EngineState& e) {
  return e.text.rubyWidth < 0 ? e.window.fontWidth / 2 : e.text.rubyWidth;
}

int32_t RubyCellHeight(const EngineState& e) {
  return e.text.rubyHeight < 0 ? e.window.fontHeight / 2 : e.text.rubyHeight;
}

void DrawRubyReading(EngineState& e, int32_t x, int32_t y, const std::string& reading, int32_t baseWidth,
                     uint32_t colour, bool layer) {
  const MessageWindow& w = e.window;
  const int32_t rw = std::min(RubyCellWidth(e), kMaxSurfaceSide / 3);
  const int32_t rh = std::min(RubyCellHeight(e), kMaxSurfaceSide / 3);
  if (rw <= 0 || rh <= 0 || reading.empty()) return;
  const std::string& face = e.text.rubyFont.empty() ? w.fontName : e.text.rubyFont;
  GlyphFont font = MakeGlyphFont(face, rw, rh, true, w.vertical != 0);
  font.doubleDraw = w.bold != 0;
  const int shadow = w.shadow ? 3 : 0;
  const int64_t bytes = static_cast<int64_t>(reading.size());
  const int64_t chars = (bytes + 1) / 2;

  int64_t step, indent, px, py;
  if (!w.vertical) {
    step = 2 * int64_t{baseWidth} / (bytes + 1);
    indent = step > rw ? (step - rw) / 2 : 0;
    px = int64_t{x} + indent;
    py = int64_t{y} - rh;
  } else {
    step = bytes / 2 > 0 ? int64_t{baseWidth} / (bytes / 2) / 2 : rh;
    if (step < rh) step = rh;
    indent = step > rh ? (step - rh) / 2 : 0;
    px = int64_t{x} + w.fontWidth;
    py = int64_t{y} + indent;
  }
  for (size_t i = 0; i < reading.size(); i += 2) {
    const unsigned char c1 = static_cast<unsigned char>(reading[i]);
    const unsigned char c2 = i + 1 < reading.size() ? static_cast<unsigned char>(reading[i + 1]) : 0;
    // Pen positions far off the screen are not drawn (BlendCell clips the rest).
    if (std::abs(px) < kValueCap && std::abs(py) < kValueCap) {
      const GlyphCell& cell = CellCoverage(e, font, c1, c2);
      BlendCell(e, cell, e.screen.display, static_cast<int32_t>(px), static_cast<int32_t>(py), colour, layer,
                shadow, 0, 0);
    }
    if (!w.vertical) px += step;
    else py += step;
  }
  if (!w.vertical) {
    const int64_t width = std::max<int64_t>(step * chars, baseWidth) + 1;
    ShowDisplayBlock(e, x, Clamp32(int64_t{y} - rh), Clamp32(width), rh);
  } else {
    ShowDisplayBlock(e, Clamp32(int64_t{x} + w.fontWidth), y, rw + 1, Clamp32(step * chars));
  }
}

void DrawRuby(EngineState& e, int32_t x, int32_t y, const std::string& reading, uint32_t colour) {
  // Without a base the reading keeps its own width: one ruby cell a character.
  const int64_t width = int64_t{RubyCellWidth(e)} * (static_cast<int64_t>(reading.size()) + 1) / 2;
  DrawRubyReading(e, x, y, reading, Clamp32(width), colour, true);
}

// ---- the engine's entry points ----

void DisplayText(EngineState& e, const std::string& line) { DisplayLine(e, line, true); }

// The wait a textgosub routine was called at, shown again after its return.
// It is a plain wait: calling the routine again from here would return here
// again without end.
void ShowPendingTextWait(EngineState& e) {
  ExecState& x = e.exec;
  if (!x.textCallPending) return;
  x.textCallPending = 0;
  const char kind = x.textCallWait;
  x.textCallWait = 0;
  if (kind == '@' || kind == '\\') DisplayLine(e, std::string(1, kind), false);
}

void DefaultTextSpeed(EngineState& e) {
  e.window.textSpeed = e.text.speedDialogInMenu ? e.text.menuSpeeds[0] : -1;
}

int32_t EffectiveTextSpeed(const EngineState& e) {
  const int32_t speed = e.window.textSpeed;
  if (speed != -1) return speed;
  return e.text.menuSpeeds[std::clamp(e.settings.textSpeedIndex, 0, 2)];
}

void ForgetLinks(EngineState& e) {
  e.text.links.clear();
  e.text.nextLink = kUseLinkBase;
}

void ResetTextDisplay(EngineState& e) {
  TextState& t = e.text;
  t.menuSpeeds[0] = 40;
  t.menuSpeeds[1] = 10;
  t.menuSpeeds[2] = 0;
  t.speedDialogInMenu = 0;
  t.speedSliderMin = 0;
  t.speedSliderMax = 100;
  t.kinsokuOff = 0;
  t.lineHead = DefaultLineHead();
  t.lineTail = DefaultLineTail();
  t.clickStr.clear();
  e.exec.clickStrLines = 0;
  t.skipToPageEnd = 0;
  t.rubyOn = 0;
  t.rubyOn2 = 0;
  t.rubyWidth = -1;
  t.rubyHeight = -1;
  t.rubyFont.clear();
  t.lineCells = 0;
  t.atEndOfScriptLine = 0;
  t.linkColour = 0xFFFF00;
  t.linkBase = 0;
  ForgetLinks(e);
}

}  // namespace zumret
