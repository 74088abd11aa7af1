// libFuzzer target: one display line of arbitrary bytes through the text
// engine, with the first byte choosing english mode, vertical writing, ruby,
// kinsoku and a clickstr list. Script errors are fine (they end the line);
// crashes, overruns and endless waits are not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/screen.h"
#include "lang/vars.h"
#include "platform/fonts/rasterizer.h"
#include "text/display.h"
#include "text/text_picture.h"
#include "text/window.h"

namespace {

using namespace zumret;

using FuzzHost = fuzz::SleepClockHost;
using fuzz::OutOfTime;

// Every character is a box, so the run does not depend on installed fonts.
class BoxFont : public FontRasterizer {
 public:
  bool DrawCell(const FontSpec& f, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x, int32_t y) override {
    if (!out.pixels || (!c1 && !c2)) return true;
    const int32_t w = f.vertical ? f.height : 2 * f.width, h = f.vertical ? 2 * f.width : f.height;
    const int32_t left = f.vertical ? x - w : x;
    for (int32_t r = y + h / 4; r < y + h - h / 4; ++r)
      for (int32_t c = left + w / 4; c < left + w - w / 4; ++c)
        if (r >= 0 && r < out.height && c >= 0 && c < out.width) out.pixels[r * out.stride + c] = 255;
    return true;
  }
};

FuzzHost g_host;
BoxFont g_font;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetTestMode(true);
  g_host.now = 0;
  ResetProcessState(&g_host);
  EngineState& e = Engine();
  BuildCommandIndex();
  InitAlphaTable();
  ResetVarDefinitions(e.vars);
  e.screen.width = 320;
  e.screen.height = 240;
  CreateScreenSurfaces(e);
  e.glyphs.rasterizer = &g_font;
  InstallTextPictures(e);
  ResetMessageWindow(e);
  ResetTextDisplay(e);
  e.script.text = "\n";
  e.script.length = 1;
  e.input.skipMode = 1;  // waits pass; timed waits still run on the clock

  const uint8_t flags = data[0];
  e.exec.englishMode = flags & 1;
  e.window.vertical = (flags >> 1) & 1;
  e.text.rubyOn = (flags >> 2) & 1;
  e.text.rubyOn2 = (flags >> 3) & 1;
  e.text.kinsokuOff = (flags >> 4) & 1;
  if (flags & 32) e.text.clickStr = "\x81\x42\x81\x41";  // 。、
  e.window.fontWidth = e.window.fontHeight = 8 + (flags >> 6) * 4;
  e.window.pitchX = e.window.fontWidth;
  e.window.pitchY = e.window.fontHeight + 2;
  e.window.charsPerLine = 20;
  e.window.lineCount = 12;
  e.window.textSpeed = 0;

  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    DisplayText(e, line);
  } catch (const FatalScriptError&) {
  } catch (const EngineExit&) {
  } catch (const OutOfTime&) {
  }
  return 0;
}
