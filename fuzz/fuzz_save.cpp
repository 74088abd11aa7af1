// libFuzzer target: arbitrary bytes loaded as a save file into a running
// engine (the fields, the lookback pages, the resume position, the pictures
// the fields name). The damaged-save error and other script errors are
// fine; crashes, overruns and hangs are not. Pictures that are missing load
// quietly (noloaderror), so the whole restore runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_host.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/screen.h"
#include "lang/vars.h"
#include "platform/fonts/rasterizer.h"
#include "state/save.h"
#include "text/text_picture.h"
#include "text/window.h"

namespace {

using namespace zumret;

using FuzzHost = fuzz::SleepClockHost;
using fuzz::OutOfTime;

// Every character is a box (text pictures named by ":s" tags).
class BoxFont : public FontRasterizer {
 public:
  bool DrawCell(const FontSpec&, uint8_t, uint8_t, const CoverageTarget&, int32_t, int32_t) override { return true; }
};

FuzzHost g_host;
BoxFont g_font;

// Lines and colons for the resume position to find.
constexpr std::string_view kScript =
    "*define\ngame\n*start\nmov %0,1:mov %1,2:mov %2,3\n*a\nsavegame 1\n:::\nend\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  e.diag.noLoadError = 1;
  e.script.text = std::string(kScript);
  e.script.length = static_cast<int32_t>(kScript.size());
  // Two arrays, so that the array part is read too.
  ArrayVar a;
  a.number = 0;
  a.dimensions = 1;
  a.maxIndex[0] = 9;
  a.elementCount = 10;
  a.elements.assign(10, 0);
  e.vars.arrays.push_back(a);
  a.number = 1;
  e.vars.arrays.push_back(a);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    LoadSaveData(e, bytes, 1);
    // What was loaded is a state that saves again.
    TakeSavePoint(e);
  } catch (const FatalScriptError&) {
  } catch (const EngineExit&) {
  } catch (const OutOfTime&) {
  }
  return 0;
}
