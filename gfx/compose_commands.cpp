// The scene commands: background, standing pictures, layer switches and
// screenshots.
#include <algorithm>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "lang/readers.h"
#include "platform/fonts/rasterizer.h"
#include "platform/text/sjis.h"
#include "text/glyph.h"
#include "text/window.h"

namespace zumret {

namespace {

// createdummy's label: the file name in black at (0, 180), in a gothic face
// 100 pixels high with half-width characters 50 wide, heavy weight.
void DrawDummyLabel(EngineState& e, Surface& s, const std::string& name) {
  constexpr int32_t kTop = 180, kHeight = 100, kHalf = 50;
  FontSpec font;
  font.face = Utf8ToSjis("ＭＳ ゴシック");
  font.height = kHeight;
  font.width = kHalf;
  font.bold = true;
  std::vector<uint8_t> coverage(static_cast<size_t>(s.width) * kHeight, 0);
  const CoverageTarget target{coverage.data(), s.width, kHeight, s.width};
  FontRasterizer& r = Rasterizer(e);
  int32_t x = 0;
  for (size_t i = 0; i < name.size() && x < s.width; ++i) {
    const uint8_t c = static_cast<uint8_t>(name[i]);
    if (IsSjisLead(c) && i + 1 < name.size()) {
      r.DrawCell(font, c, static_cast<uint8_t>(name[++i]), target, x, 0);
      x += 2 * kHalf;
    } else {
      r.DrawCell(font, c, 0, target, x, 0);
      x += kHalf;
    }
  }
  for (int32_t y = 0; y < kHeight && kTop + y < s.height; ++y) {
    uint8_t* row = s.Row(kTop + y);
    const uint8_t* a = coverage.data() + static_cast<size_t>(y) * s.width;
    for (int32_t j = 0; j < s.width; ++j)
      if (a[j]) row[j * 3] = row[j * 3 + 1] = row[j * 3 + 2] = static_cast<uint8_t>(255 - a[j]);
  }
}

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The position letter of ld and cl (one ASCII letter, or none).
unsigned char ReadPositionLetter(EngineState& e) {
  const unsigned char c = SkipBlanks(e);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    ++e.script.pos;
    return c;
  }
  return 0;
}

void MarkScreen(EngineState& e) { MarkDirty(e, 0, 0, e.screen.width, e.screen.height); }

}  // namespace

void cmd_bg(EngineState& e) {
  HideWindowForSceneChange(e, false);
  ScriptImage& s = e.script;
  std::string arg;
  if (SkipBlanks(e) == '"') {
    ReadString(e, arg);
    GuardPicture(e, arg, [&] { SetBackgroundImage(e, arg); });
  } else {
    const int32_t start = s.pos;
    std::string word;
    if (s.Cur() == '#') {
      int32_t n = 1;
      while (n < 7 && IsHex(s.At(start + n))) ++n;
      if (n == 7) {
        word.assign(s.text, static_cast<size_t>(start), 7);
        s.pos = start + 7;
        SkipBlanks(e);
      }
    } else {
      ReadToken(e, word);
    }
    bool colour = false;
    GuardPicture(e, "", [&] { colour = SetBackgroundColour(e, word); });
    if (!colour) {
      s.pos = start;
      ReadString(e, arg);
      GuardPicture(e, arg, [&] { SetBackgroundImage(e, arg); });
    }
  }
  for (StandingPicture& p : e.compose.standing) {
    ResetSurface(p.surface);
    p.name.clear();
  }
  MarkScreen(e);
  ReadComma(e);
  EffectArgs(e);
}

// An unknown position letter still reads (and ignores) the image argument,
// so that the effect arguments are read where they stand.
void cmd_ld(EngineState& e) {
  HideWindowForSceneChange(e, true);
  const int position = StandingPositionOf(ReadPositionLetter(e));
  ReadComma(e);
  std::string spec;
  ReadString(e, spec);
  if (position >= 0) GuardPicture(e, spec, [&] { LoadStandingPicture(e, position, spec); });
  ReadComma(e);
  EffectArgs(e);
}

void cmd_cl(EngineState& e) {
  HideWindowForSceneChange(e, true);
  const unsigned char letter = ReadPositionLetter(e);
  if (letter == 'a' || letter == 'A') {
    for (int i = 0; i < kStandingPictures; ++i) ClearStandingPicture(e, i);
  } else if (const int position = StandingPositionOf(letter); position >= 0) {
    ClearStandingPicture(e, position);
  }
  ReadComma(e);
  EffectArgs(e);
}

void cmd_print(EngineState& e) { EffectArgs(e); }

// The whole screen again, shown by the instant transition.
void cmd_repaint(EngineState& e) {
  const ScreenState& s = e.screen;
  const DirtyRect whole{0, 0, s.width - 1, s.height - 1};
  Redraw(e, &whole);
  PlayEffect(e, 1, 0, "", &whole);
}

// An out-of-range value is stored before the error is reported.
void cmd_humanz(EngineState& e) {
  const int32_t z = ReadInteger(e);
  e.compose.humanZ = z;
  if (z < 0 || z > kMaxHumanZ) ErrorReport(e, "エラー", "humanz指定が範囲外です。");
}

void cmd_humanpos(EngineState& e) {
  ComposeState& c = e.compose;
  for (int i = 0; i < kStandingPictures; ++i) {
    if (i > 0) ReadComma(e);
    c.standing[static_cast<size_t>(i)].centre = ClampCoordinate(ReadInteger(e));
  }
  c.centresSet = true;
}

// Letters other than l, c, r are ignored; at most three are kept.
void cmd_humanorder(EngineState& e) {
  std::string text;
  ReadString(e, text);
  std::string& order = e.compose.order;
  order.clear();
  for (const char ch : text) {
    const int position = StandingPositionOf(static_cast<unsigned char>(ch));
    if (position >= 0 && order.size() < static_cast<size_t>(kStandingPictures))
      order.push_back(static_cast<char>(position));
  }
  MarkScreen(e);
  ReadComma(e);
  EffectArgs(e);
}

// The background colour is made at the window's size: a side beyond what a
// picture may have is held to that.
void cmd_bgalia(EngineState& e) {
  ComposeState& c = e.compose;
  c.bgX = ReadInteger(e);
  ReadComma(e);
  c.bgY = ReadInteger(e);
  ReadComma(e);
  c.bgWidth = std::min(ReadInteger(e), kMaxSurfaceSide);
  ReadComma(e);
  c.bgHeight = std::min(ReadInteger(e), kMaxSurfaceSide);
}

void cmd_sphide(EngineState& e) {
  ComposeState& c = e.compose;
  c.hideFirst = ReadInteger(e);
  ReadComma(e);
  c.hideLast = ReadInteger(e);
  MarkScreen(e);
}

// Nothing is marked: the sprites come back at the next redraw of their area.
void cmd_spresume(EngineState& e) {
  e.compose.hideFirst = 9999;
  e.compose.hideLast = -9999;
}

void cmd_allsphide(EngineState& e) {
  e.compose.allSpritesHidden = true;
  MarkScreen(e);
}

void cmd_allspresume(EngineState& e) {
  e.compose.allSpritesHidden = false;
  MarkScreen(e);
}

void cmd_allsp2hide(EngineState& e) {
  e.compose.allRotatingHidden = true;
  MarkScreen(e);
}

void cmd_allsp2resume(EngineState& e) {
  e.compose.allRotatingHidden = false;
  MarkScreen(e);
}

// A size outside 1..kMaxSurfaceSide leaves no screenshot rather than a
// surface the allocator cannot make.
void cmd_getscreenshot(EngineState& e) {
  const int32_t width = ReadInteger(e);
  ReadComma(e);
  const int32_t height = ReadInteger(e);
  Surface& shot = e.compose.screenshot;
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    ResetSurface(shot);
    return;
  }
  GuardPicture(e, "", [&] { ScaleBox(e.screen.display, shot, width, height); });
}

void cmd_savescreenshot(EngineState& e) {
  std::string name;
  ReadString(e, name);
  SaveBmp(e.compose.screenshot, name);
  ResetSurface(e.compose.screenshot);
}

void cmd_savescreenshot2(EngineState& e) {
  std::string name;
  ReadString(e, name);
  SaveBmp(e.compose.screenshot, name);
}

void cmd_deletescreenshot(EngineState& e) { ResetSurface(e.compose.screenshot); }

void cmd_createdummy(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface dummy;
  CreateSurface(dummy, 640, 480, 24);
  FillSurface(dummy, 0, 0, dummy.width, dummy.height, 0xFFFFFF);
  DrawDummyLabel(e, dummy, name);
  SaveBmp(dummy, name);
}

namespace {
const CommandEntry rows[] = {
    {"bg", cmd_bg},
    {"ld", cmd_ld},
    {"cl", cmd_cl},
    {"print", cmd_print},
    {"repaint", cmd_repaint},
    {"humanz", cmd_humanz},
    {"humanpos", cmd_humanpos},
    {"humanorder", cmd_humanorder},
    {"bgalia", cmd_bgalia},
    {"sphide", cmd_sphide},
    {"spresume", cmd_spresume},
    {"allsphide", cmd_allsphide},
    {"allspresume", cmd_allspresume},
    {"allsp2hide", cmd_allsp2hide},
    {"allsp2resume", cmd_allsp2resume},
    {"getscreenshot", cmd_getscreenshot},
    {"savescreenshot", cmd_savescreenshot},
    {"savescreenshot2", cmd_savescreenshot2},
    {"deletescreenshot", cmd_deletescreenshot},
    {"createdummy", cmd_createdummy},
};
}  // namespace

extern const CommandTable kComposeCommandTable = MakeTable("gfx/compose_commands.cpp", rows);

}  // namespace zumret
