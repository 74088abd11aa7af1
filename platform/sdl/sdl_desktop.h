// What the SDL host needs to know of the desktop around it: whether the
// video driver SDL opened is a real display, whether the window manager
// places full-screen windows, and the signals that end the program.
#pragma once

#include <string>
#include <string_view>

struct SDL_Window;
struct SDL_Renderer;

namespace zumret {

// The last line the program prints when there is no display to open.
inline constexpr const char* kNoDisplayMessage =
    "zumret: cannot open a window (no display); use --headless";

// SDL's drivers that show nothing: offscreen and dummy. SDL falls back to
// them when no display opens; they are taken only when the user names one
// in SDL_VIDEODRIVER (tests, tools).
bool IsStandInVideoDriver(std::string_view driver);
bool RefusesVideoDriver(std::string_view current, const char* requested);

// OpenGL drawn by the processor (Mesa's llvmpipe, softpipe, swrast: a
// machine without a graphics driver) costs more for each frame than SDL's
// own software renderer. By the GL_RENDERER string; and for a renderer.
bool IsSoftwareGl(std::string_view glRenderer);
bool RendererDrawsGlInSoftware(SDL_Renderer* renderer);

// Who puts a full-screen window over the whole desktop. SDL asks the
// window manager; on X11 without one that speaks the desktop protocol
// nobody would, and the host moves and sizes the window itself. Auto
// decides by HostPlacesFullScreen.
enum class FullScreenPlacement { Auto, WindowSystem, Host };
bool HostPlacesFullScreen(std::string_view driver, bool windowManagerFullScreen);
// Whether a window manager that handles full-screen requests runs for this
// window's display. True where the question does not arise (not X11).
bool WindowManagerDoesFullScreen(SDL_Window* window);

// SIGTERM, SIGINT and SIGHUP end the program in order: the handlers only
// note the signal, the host reads it. Signals ignored at start (nohup)
// stay ignored. A second SIGINT while the first is pending ends at once.
void InstallEndSignals();
void RestoreEndSignals();
// The signal that asks the program to end, 0 while none has come.
int EndSignal();
void ClearEndSignal();

}  // namespace zumret
