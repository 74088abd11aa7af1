// The lookback: committed log pages drawn again in the message window in the
// lookback colour, paged with the wheel, the arrow and page keys or the two
// buttons at the window's right edge.
//
// A log page holds the cells as shown (two bytes each), the ruby marks
// "(" "/" ")" and a line break for every explicit line end; the page is laid
// out again with the text engine's rules (look-ahead, kinsoku, wrapping,
// ruby) so that its lines break where they broke when it was shown.
#include "text/lookback.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/image.h"
#include "gfx/sprite.h"
#include "platform/text/sjis.h"
#include "text/display.h"
#include "text/glyph.h"
#include "text/layout.h"
#include "text/log.h"
#include "text/window.h"
#include "sound/sound.h"

namespace zumret {

namespace {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

constexpr uint32_t kKeyRepeatMs = 125;  // paging keys while held

// ---- one page of log text ----

class LogPageRun {
 public:
  LogPageRun(EngineState& e, const std::string& text, uint32_t colour)
      : e_(e), p_(text.data()), end_(text.data() + text.size()), colour_(colour) {}

  void Run();

 private:
  enum class Ruby { None, Base, Reading };

  bool English() const { return e_.exec.englishMode != 0; }
  const char* LineEnd(const char* from) const;
  void BeginLine();
  void StartPen();
  void WrapPen();
  bool NextRow();
  void Wrap();
  void LineBreak();
  void PrintCell();
  void Advance();
  void RubyStart();
  void RubyReading();
  void RubyEnd();

  EngineState& e_;
  const char* p_;
  const char* const end_;
  const uint32_t colour_;

  GlyphFont font_;
  int shadow_ = 0;
  int32_t areaLeft_ = 0, areaTop_ = 0, areaRight_ = -1, areaBottom_ = -1;
  int32_t column_ = 0, line_ = 0;  // the lookback's own text position
  int32_t x_ = 0, y_ = 0;
  int32_t rubyW_ = 0, rubyH_ = 0;
  bool rubyLayout_ = false;
  bool wrappedLast_ = false;
  bool stop_ = false;  // the page has no room left

  Ruby ruby_ = Ruby::None;
  const char* rubyBase_ = nullptr;
  int32_t rubyX_ = 0, rubyY_ = 0;
  int32_t excess_ = 0;
  int32_t baseWidth_ = 0;
  std::string reading_;
  std::string lookAhead_;
};

void LogPageRun::Run() {
  const MessageWindow& w = e_.window;
  if (!WindowArea(e_, areaLeft_, areaTop_, areaRight_, areaBottom_)) return;
  rubyW_ = RubyCellWidth(e_);
  rubyH_ = RubyCellHeight(e_);
  font_ = WindowGlyphFont(e_);
  shadow_ = w.shadow ? (w.shadowOffsetSet ? 2 : 1) : 0;
  BeginLine();
  while (!stop_ && p_ < end_ && *p_ != '\0') {
    const char c = *p_;
    if (c == '\n') {
      ++p_;
      LineBreak();
      continue;
    }
    if (English()) {
      PrintCell();
      continue;
    }
    switch (c) {
      case '(':
        if (ruby_ == Ruby::None) RubyStart();
        else PrintCell();
        break;
      case '/':
        if (ruby_ == Ruby::Base) RubyReading();
        else PrintCell();
        break;
      case ')':
        if (ruby_ != Ruby::None) RubyEnd();
        else PrintCell();
        break;
      default:
        PrintCell();
        break;
    }
  }
  ShowDisplayBlock(e_, areaLeft_, areaTop_, areaRight_ - areaLeft_ + 1, areaBottom_ - areaTop_ + 1);
}

// A logged line is what one display line put on the page: the look-ahead
// stops at its end, as the text engine's stopped at the end of the line.
const char* LogPageRun::LineEnd(const char* from) const {
  const void* nl = std::memchr(from, '\n', static_cast<size_t>(end_ - from));
  return nl ? static_cast<const char*>(nl) : end_;
}

// Ruby layout is decided per display line: with rubyon2 only a line that
// holds ruby reserves the room above its rows.
void LogPageRun::BeginLine() {
  const TextState& t = e_.text;
  const char* lineEnd = LineEnd(p_);
  rubyLayout_ = !English() && (t.rubyOn || (t.rubyOn2 && std::memchr(p_, '(', static_cast<size_t>(lineEnd - p_))));
  StartPen();
}

void LogPageRun::StartPen() {
  const MessageWindow& w = e_.window;
  int64_t x, y;
  if (!w.vertical) {
    x = int64_t{w.textX} + int64_t{w.pitchX} * column_;
    y = int64_t{w.textY} + int64_t{w.pitchY} * line_;
    if (rubyLayout_) {
      y += int64_t{w.pitchY} - w.fontHeight;
      if (e_.text.rubyOn2) y += rubyH_;
    }
  } else {
    x = int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - line_ - 1);
    y = int64_t{w.textY} + int64_t{w.pitchY} * column_;
    if (rubyLayout_) x += int64_t{w.fontWidth} - w.pitchX;
  }
  x_ = Clamp32(x);
  y_ = Clamp32(y);
}

void LogPageRun::WrapPen() {
  const MessageWindow& w = e_.window;
  int64_t x, y;
  if (!w.vertical) {
    x = int64_t{w.textX} + int64_t{w.pitchX} * column_;
    if (rubyLayout_ && e_.text.rubyOn2) {
      y = int64_t{w.textY} + (int64_t{w.pitchY} + rubyH_) * line_ + rubyH_;
    } else {
      y = int64_t{w.textY} + int64_t{w.pitchY} * line_;
      if (rubyLayout_) y += int64_t{w.pitchY} - w.fontHeight;
    }
  } else {
    y = int64_t{w.textY} + int64_t{w.pitchY} * column_;
    x = int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - line_ - 1);
    if (rubyLayout_) x += int64_t{w.fontWidth} - w.pitchX;
  }
  x_ = Clamp32(x);
  y_ = Clamp32(y);
}

// A page that no longer fits the window (its geometry changed since it was
// shown) is drawn as far as it fits.
bool LogPageRun::NextRow() {
  const MessageWindow& w = e_.window;
  if (line_ < INT32_MAX) ++line_;
  column_ = 0;
  if (line_ >= (w.vertical ? w.charsPerLine : w.lineCount)) stop_ = true;
  return !stop_;
}

// The automatic wrap: the indentation that followed it on the page was
// logged as a line break and full-width spaces, which come next.
void LogPageRun::Wrap() {
  if (!NextRow()) return;
  WrapPen();
  wrappedLast_ = true;
}

void LogPageRun::LineBreak() {
  // A ruby never runs across a line end.
  ruby_ = Ruby::None;
  reading_.clear();
  const bool afterWrap = wrappedLast_;
  wrappedLast_ = false;
  if (!afterWrap && !NextRow()) return;
  BeginLine();
}

void LogPageRun::PrintCell() {
  if (ruby_ == Ruby::Reading) {
    const size_t n = (p_ + 1 < end_ && p_[1] != '\0') ? 2 : 1;
    reading_.append(p_, n);
    p_ += n;
    return;
  }
  const MessageWindow& w = e_.window;
  const unsigned char c1 = static_cast<unsigned char>(p_[0]);
  const unsigned char c2 = p_ + 1 < end_ ? static_cast<unsigned char>(p_[1]) : 0;
  if (c1 == 0 || c2 == 0) {
    stop_ = true;
    return;
  }
  p_ += 2;
  wrappedLast_ = false;
  const int64_t x = x_, y = y_;
  const bool visible = !(x + w.pitchX < areaLeft_ || y + w.pitchY < areaTop_ || x > areaRight_ || y > areaBottom_);
  if (visible) {
    const GlyphCell& cell = CellCoverage(e_, font_, c1, c2);
    BlendCell(e_, cell, e_.screen.display, x_, y_, colour_, false, shadow_, w.shadowDX, w.shadowDY);
  }
  Advance();
}

void LogPageRun::Advance() {
  const MessageWindow& w = e_.window;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + w.pitchX);
  else y_ = Clamp32(int64_t{y_} + w.pitchY);
  if (column_ < INT32_MAX) ++column_;
  ScanLookAheadInto(e_, p_, LineEnd(p_), nullptr, lookAhead_);
  const int64_t m = KinsokuBytes(e_, lookAhead_) / 2;
  if (!w.vertical) {
    if (int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - 1) < int64_t{x_} + m * w.pitchX) Wrap();
  } else {
    if (int64_t{w.textY} + int64_t{w.pitchY} * (int64_t{w.lineCount} - 1) < int64_t{y_} + m * w.pitchY) Wrap();
  }
}

void LogPageRun::RubyStart() {
  const MessageWindow& w = e_.window;
  ++p_;
  bool wrap = false;
  const int32_t excess = RubyExcess(e_, MeasureRuby(p_, LineEnd(p_)), x_, rubyW_, rubyH_, &wrap);
  if (wrap) Wrap();
  excess_ = excess;
  rubyX_ = x_;
  rubyY_ = y_;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + excess_ / 2);
  else y_ = Clamp32(int64_t{y_} + excess_ / 2);
  rubyBase_ = p_;
  baseWidth_ = 0;
  reading_.clear();
  ruby_ = Ruby::Base;
}

void LogPageRun::RubyReading() {
  const int64_t baseBytes = p_ - rubyBase_;
  baseWidth_ = Clamp32(int64_t{excess_} + ((baseBytes + 1) * e_.window.pitchX) / 2);
  ++p_;
  ruby_ = Ruby::Reading;
}

void LogPageRun::RubyEnd() {
  const MessageWindow& w = e_.window;
  ++p_;
  if (w.pitchX != 0) column_ = Clamp32(int64_t{column_} + excess_ / w.pitchX);
  const int32_t rest = excess_ - excess_ / 2;
  if (!w.vertical) x_ = Clamp32(int64_t{x_} + rest);
  else y_ = Clamp32(int64_t{y_} + rest);
  if (ruby_ == Ruby::Reading && !reading_.empty())
    DrawRubyReading(e_, rubyX_, rubyY_, reading_, baseWidth_, colour_, false);
  ruby_ = Ruby::None;
  reading_.clear();
}

// ---- sprites as buttons (lookbacksp) ----

// The sprite buttons of the lookback: their rectangles for the pointer, and
// their visible flag and cell (1 while the pointer is over them) per page.
bool LookbackSpriteRect(EngineState& e, int32_t sprite, DirtyRect& out) { return SpriteRect(e, sprite, out); }

void SetLookbackSprite(EngineState& e, int32_t sprite, bool visible, int32_t cell) {
  SetSpriteVisible(e, sprite, visible);
  if (sprite < 0 || sprite >= kSpriteCount) return;
  // Only a change of cell restarts the animation and marks the sprite.
  if (e.sprites.sprites[static_cast<size_t>(sprite)].surface.currentCell != cell) SetSpriteCell(e, sprite, cell);
}

// The fifth sound of menuselectvoice ("refusal"), played when there is no
// page to show. The right-click menu's sounds are not kept yet.
std::string MenuRefusalVoice(const EngineState& e) { return std::string(); }

// ---- the viewer ----

class Viewer {
 public:
  explicit Viewer(EngineState& e) : e_(e), v_(e.log.view) {}
  void Run();

 private:
  // What a button image covers on the screen, and the pixels it hides.
  struct Drawn {
    Surface under;
    int32_t x = 0, y = 0;
    bool onScreen = false;
  };
  struct KeyRepeat {
    bool active = false;
    uint32_t last = 0;
  };

  bool UsesSprites() const { return v_.spriteUp >= 0 || v_.spriteDown >= 0; }
  bool HasPage(int32_t p) const { return p >= 1 && p <= LogPageCount(e_); }
  bool OverUp(int x, int y);
  bool OverDown(int x, int y);
  bool InSprite(int32_t sprite, int x, int y);

  void ShowPage(bool first);
  void TurnTo(int32_t p);
  void UpdateHover(int x, int y);
  void ShowButtons();
  void ShowButton(Drawn& d, bool shown, Surface& image, bool atBottom);
  void RestoreButtons();
  void Restore(Drawn& d);
  void ShowSprites();
  bool Fires(KeyRepeat& k, bool pressed, uint32_t now);
  void Keys(int pressedKey);
  void WaitEscapeReleased();
  void PlayWindowEffect(bool windowEffect);
  void Close();

  EngineState& e_;
  LookbackSettings& v_;
  int32_t page_ = 1;
  bool wasShown_ = false;
  bool overUp_ = false, overDown_ = false;
  Drawn up_, down_;
  KeyRepeat older_, newer_;
};

// The pointer is over a button inside the normal image's rectangle, whether
// or not the button is shown on this page.
bool Viewer::OverUp(int x, int y) {
  if (UsesSprites()) return InSprite(v_.spriteUp, x, y);
  const MessageWindow& w = e_.window;
  const Surface& s = v_.upOff;
  const int64_t cw = s.exists ? CellWidth(s) : 0, h = s.exists ? s.height : 0;
  return int64_t{w.right} - cw < x && x < w.right && w.top < y && y < int64_t{w.top} + h;
}

bool Viewer::OverDown(int x, int y) {
  if (UsesSprites()) return InSprite(v_.spriteDown, x, y);
  const MessageWindow& w = e_.window;
  const Surface& s = v_.downOff;
  const int64_t cw = s.exists ? CellWidth(s) : 0, h = s.exists ? s.height : 0;
  return int64_t{w.right} - cw < x && x < w.right && int64_t{w.bottom} - h < y && y < w.bottom;
}

bool Viewer::InSprite(int32_t sprite, int x, int y) {
  DirtyRect r;
  if (sprite < 0 || !LookbackSpriteRect(e_, sprite, r)) return false;
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

void Viewer::PlayWindowEffect(bool windowEffect) {
  int32_t l, t, r, b;
  const bool area = WindowArea(e_, l, t, r, b);
  const DirtyRect rect{l, t, r + 2, b + 2};
  const EffectEntry& we = e_.effects.window;
  if (windowEffect) PlayEffect(e_, we.type, we.duration, we.mask, area ? &rect : nullptr);
  else PlayEffect(e_, 1, 0, "", area ? &rect : nullptr);
}

// The window without its page text, the log page in the lookback colour
// over it, and the buttons.
void Viewer::ShowPage(bool first) {
  MessageWindow& w = e_.window;
  std::string text;
  GetLogPage(e_, page_, text);
  RestoreButtons();
  if (first) {
    wasShown_ = w.shown != 0;
    HideWindow(e_);
  }
  w.inComposition = 1;
  e_.text.lookbackShown = 1;
  if (UsesSprites()) ShowSprites();
  Redraw(e_, nullptr);
  PlayWindowEffect(first);
  DrawLogText(e_, text, v_.colour);
  if (!UsesSprites()) ShowButtons();
}

void Viewer::TurnTo(int32_t p) {
  if (p == page_ || !HasPage(p)) return;
  page_ = p;
  PlayLookbackSound(e_, v_.voice);
  ShowPage(false);
}

void Viewer::UpdateHover(int x, int y) {
  const bool up = OverUp(x, y), down = OverDown(x, y);
  if (up == overUp_ && down == overDown_) return;
  overUp_ = up;
  overDown_ = down;
  // Sprite cells change the composed scene: the page is shown again over it.
  if (UsesSprites()) ShowPage(false);
  else ShowButtons();
}

void Viewer::ShowButtons() {
  RestoreButtons();
  ShowButton(up_, HasPage(page_ + 1), overUp_ ? v_.upOn : v_.upOff, false);
  ShowButton(down_, page_ > 1, overDown_ ? v_.downOn : v_.downOff, true);
}

// At the window's top-right (up) or bottom-right (down) corner, after the
// screen under it was kept.
void Viewer::ShowButton(Drawn& d, bool shown, Surface& image, bool atBottom) {
  if (!shown || !image.exists) return;
  const MessageWindow& w = e_.window;
  const int32_t cw = CellWidth(image), h = image.height;
  if (cw <= 0 || h <= 0) return;
  const int64_t x = int64_t{w.right} - cw, y = atBottom ? int64_t{w.bottom} - h : int64_t{w.top};
  const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  const int64_t r = std::min<int64_t>(x + cw, e_.screen.width), b = std::min<int64_t>(y + h, e_.screen.height);
  if (l >= r || t >= b) return;
  Surface& display = e_.screen.display;
  CreateSurface(d.under, static_cast<int32_t>(r - l), static_cast<int32_t>(b - t), 24);
  CopyToSurface(d.under, 0, 0, d.under.width, d.under.height, display, static_cast<int32_t>(l),
                static_cast<int32_t>(t));
  d.x = static_cast<int32_t>(l);
  d.y = static_cast<int32_t>(t);
  d.onScreen = true;
  DrawSurface(e_, image, display, nullptr, static_cast<int32_t>(x), static_cast<int32_t>(y));
  ShowDisplayBlock(e_, d.x, d.y, d.under.width, d.under.height);
}

void Viewer::Restore(Drawn& d) {
  if (!d.onScreen) return;
  CopyToSurface(e_.screen.display, d.x, d.y, d.under.width, d.under.height, d.under, 0, 0);
  ShowDisplayBlock(e_, d.x, d.y, d.under.width, d.under.height);
  d.onScreen = false;
}

// The later one first, in case the two overlap.
void Viewer::RestoreButtons() {
  Restore(down_);
  Restore(up_);
}

void Viewer::ShowSprites() {
  if (v_.spriteUp >= 0) SetLookbackSprite(e_, v_.spriteUp, HasPage(page_ + 1), overUp_ ? 1 : 0);
  if (v_.spriteDown >= 0) SetLookbackSprite(e_, v_.spriteDown, page_ > 1, overDown_ ? 1 : 0);
}

// A key acts when it goes down and then every 125 ms while it is held.
bool Viewer::Fires(KeyRepeat& k, bool pressed, uint32_t now) {
  const bool fire = pressed && (!k.active || now - k.last >= kKeyRepeatMs);
  if (fire) k.last = now;
  k.active = pressed;
  return fire;
}

// `pressedKey`: the key of the key-down message just handled (0 for none).
// The held state catches the repeats; the message catches a press that was
// over before the keyboard was looked at.
void Viewer::Keys(int pressedKey) {
  Host& h = *e_.host;
  const uint32_t now = h.NowMs();
  const bool older = pressedKey == kVkUp || pressedKey == kVkPrior || h.KeyHeld(kVkUp) || h.KeyHeld(kVkPrior);
  const bool newer = pressedKey == kVkDown || pressedKey == kVkNext || h.KeyHeld(kVkDown) || h.KeyHeld(kVkNext);
  if (Fires(older_, older, now)) TurnTo(page_ + 1);
  if (Fires(newer_, newer, now)) TurnTo(page_ - 1);
}

void Viewer::WaitEscapeReleased() {
  while (e_.host->KeyHeld(kVkEscape) && !e_.flags.closing && !e_.flags.resetRequested)
    PumpOne(e_, PumpSleep::IfEmpty5);
}

void Viewer::Run() {
  InputState& in = e_.input;
  in.leftClick = 0;
  in.rightClick = 0;
  int px = -1, py = -1;
  e_.host->PointerPos(&px, &py);
  overUp_ = OverUp(px, py);
  overDown_ = OverDown(px, py);
  ShowPage(true);
  e_.queue.RemoveAll(kMsgLButtonUp);
  e_.queue.RemoveAll(kMsgChar);

  bool done = false;
  while (!done && !e_.flags.resetRequested && !e_.flags.closing) {
    // The key of a key-down message is not kept by the window procedure:
    // look at the message before it is handled.
    e_.host->PollEvents(e_.queue);
    int pressedKey = 0;
    if (!e_.queue.Empty() && e_.queue.items.front().id == kMsgKeyDown)
      pressedKey = static_cast<int>(e_.queue.items.front().wParam);
    if (PumpOne(e_, PumpSleep::IfEmpty5)) {
      const AppContext& a = e_.app;
      if (a.lastMessage == kMsgMouseMove) {
        UpdateHover(a.lastParam, a.mouseY);
      } else if (a.lastMessage == kMsgMouseWheel) {
        // A positive delta is a turn away from the player: further back.
        if (a.lastParam > 0) TurnTo(page_ + 1);
        else if (a.lastParam < 0) TurnTo(page_ - 1);
      }
    } else {
      pressedKey = 0;
    }
    Keys(pressedKey);
    if (in.leftClick) {
      in.leftClick = 0;
      // A button release tells where it happened; Space and Enter act where
      // the pointer last moved.
      if (e_.app.lastMessage == kMsgLButtonUp) UpdateHover(in.clickX, in.clickY);
      if (overUp_) TurnTo(page_ + 1);
      else if (overDown_) TurnTo(page_ - 1);
      else done = true;
    }
    if (!done && (in.rightClick || pressedKey == kVkEscape || e_.host->KeyHeld(kVkEscape))) {
      WaitEscapeReleased();
      done = true;
    }
  }
  if (!e_.flags.closing) Close();
}

// The window comes back with the current page's text from the text layer.
void Viewer::Close() {
  MessageWindow& w = e_.window;
  RestoreButtons();
  e_.text.lookbackShown = 0;
  if (wasShown_ && w.eraseMode) HideWindow(e_);
  w.inComposition = 1;
  if (v_.spriteUp >= 0) SetLookbackSprite(e_, v_.spriteUp, false, 0);
  if (v_.spriteDown >= 0) SetLookbackSprite(e_, v_.spriteDown, false, 0);
  Redraw(e_, nullptr);
  PlayWindowEffect(true);
  // What closed the viewer must not also end the wait that opened it.
  e_.input.leftClick = 0;
  e_.input.rightClick = 0;
}

// A default button picture may be missing or unreadable: it then stays
// empty and that button is left out. The loader holds back every error of
// the load, the jpegmode retry's too.
void LoadOptionalImage(EngineState& e, Surface& s, const char* name) {
  int32_t& quiet = e.images.quietLoad;
  const int32_t saved = quiet;
  quiet = 1;
  LoadImage(e, s, name);
  quiet = saved;
}

}  // namespace

void DrawLogText(EngineState& e, const std::string& text, uint32_t colour) {
  LogPageRun run(e, text, colour);
  run.Run();
}

void ShowLookback(EngineState& e) {
  if (LogPageCount(e) == 0) {
    PlayLookbackSound(e, MenuRefusalVoice(e));
    return;
  }
  Viewer viewer(e);
  viewer.Run();
}

void LoadLookbackButtons(EngineState& e) {
  LookbackSettings& v = e.log.view;
  if (v.buttonsLoaded) return;
  LoadOptionalImage(e, v.upOn, "uoncur.bmp");
  LoadOptionalImage(e, v.upOff, "uoffcur.bmp");
  LoadOptionalImage(e, v.downOn, "doncur.bmp");
  LoadOptionalImage(e, v.downOff, "doffcur.bmp");
}

void ResetLookbackSettings(EngineState& e) {
  LookbackSettings& v = e.log.view;
  v.colour = kDefaultLookbackColour;
  v.voice.clear();
  v.buttonsLoaded = 0;
}

// The sound code plays these through its system-sound player; until then
// the request is only noted.
void PlayLookbackSound(EngineState& e, const std::string& name) {
  if (name.empty()) return;
  LookbackSettings& v = e.log.view;
  v.lastSound = name;
  ++v.soundsRequested;
  PlaySystemSound(e, name);
}

}  // namespace zumret
