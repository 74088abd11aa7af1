// The functions the program exports to plug-ins (declared for plug-ins in
// include/zumret/plugin.h), and the handles the plug-ins are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/zumret/plugin.h"

namespace zumret {

struct EngineState;
struct Surface;

// The instance handle of ZumrPlugInMain: a dlsym handle that finds the
// program's exports (RTLD_DEFAULT, null on glibc).
void* ProgramInstance();
// The main window as plug-ins see it: an opaque pointer.
void* ProgramWindow(EngineState& e);
// Device contexts of the screen surfaces and of the window's framebuffer,
// refreshed each time they are handed out.
ZumrDC* SurfaceDC(Surface& s, ZumrDC& dc);
ZumrDC* WindowDC(EngineState& e);

// GetPicture of an spi library, as the image loader calls it.
bool LoadPluginPicture(EngineState& e, const std::string& library, const std::string& path, const uint8_t* data,
                       size_t size, Surface& out);

}  // namespace zumret
