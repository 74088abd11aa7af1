// transmode and jpegmode: the loader's two script switches.
#include "core/commands.h"
#include "core/engine_state.h"
#include "lang/readers.h"

namespace zumret {

// A word other than leftup, copy or alpha leaves the mode as it was.
void cmd_transmode(EngineState& e) {
  SkipBlanks(e);
  std::string word;
  ReadToken(e, word);
  if (word == "leftup")
    e.images.defaultMode = kLeftUp;
  else if (word == "copy")
    e.images.defaultMode = kCopy;
  else if (word == "alpha")
    e.images.defaultMode = kAlpha;
}

void cmd_jpegmode(EngineState& e) { e.images.jpegMode = 1; }

namespace {
const CommandEntry rows[] = {
    {"transmode", cmd_transmode},
    {"jpegmode", cmd_jpegmode},
};
}  // namespace

extern const CommandTable kImageCommandTable = MakeTable("gfx/image_commands.cpp", rows);

}  // namespace zumret
