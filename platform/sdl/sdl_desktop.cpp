/*
 * Answers the host's questions about its surroundings and catches the signals that end the
 * program. The driver and renderer checks compare names, the latter asking the current OpenGL
 * context for its own. The full-screen check reads what the window manager has published on the
 * X11 root window. The signal part shares one flag: the handler sets it, the host polls it through
 * EndSignal and resets it with ClearEndSignal.
 */
#include "platform/sdl/sdl_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace zumret {

bool IsStandInVideoDriver(std::string_view driver) {
  return driver == "offscreen" || driver == "dummy";
}

// An empty request counts as none: "dummy" is refused when the request is null or "", and accepted
// when the request names a driver.
bool RefusesVideoDriver(std::string_view current, const char* requested) {
  return IsStandInVideoDriver(current) && (requested == nullptr || *requested == '\0');
}

bool IsSoftwareGl(std::string_view glRenderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (glRenderer.find(name) != std::string_view::npos) return true;
  return false;
}

bool RendererDrawsGlInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  // Comparing six characters also takes in SDL's "opengles" renderers.
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
      std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  // The renderer's context is current once it is made.
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetStringFn = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = getString(kGlRenderer);
  return name != nullptr && IsSoftwareGl(reinterpret_cast<const char*>(name));
}

bool HostPlacesFullScreen(std::string_view driver, bool windowManagerFullScreen) {
  return driver == "x11" && !windowManagerFullScreen;
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// libX11 is loaded with SDL; its functions are looked up rather than linked
// so that the host builds and runs where SDL brings no X11 at all.
struct XFunctions {
  Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
  int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                           unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
};

bool LoadXFunctions(XFunctions& x) {
  x.internAtom = reinterpret_cast<decltype(x.internAtom)>(dlsym(RTLD_DEFAULT, "XInternAtom"));
  x.getWindowProperty =
      reinterpret_cast<decltype(x.getWindowProperty)>(dlsym(RTLD_DEFAULT, "XGetWindowProperty"));
  x.free = reinterpret_cast<decltype(x.free)>(dlsym(RTLD_DEFAULT, "XFree"));
  return x.internAtom && x.getWindowProperty && x.free;
}

// The 32-bit items of a property of the root window (Xlib hands them out as longs).
std::vector<unsigned long> RootProperty(const XFunctions& x, Display* d, Atom property,
                                              Atom type) {
  std::vector<unsigned long> items;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 items are read. On a type mismatch Xlib still
  // reports Success, hence the check of the actual type.
  if (x.getWindowProperty(d, DefaultRootWindow(d), property, 0, 4096, False, type, &actual,
                          &format, &count, &after, &data) == Success &&
      data != nullptr && actual == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) items.push_back(static_cast<unsigned long>(values[i]));
  }
  // Xlib may hand out a buffer even when the result was rejected above, so it is freed on both
  // paths.
  if (data != nullptr) x.free(data);
  return items;
}

}  // namespace
#endif

// Whatever can't be found out (no window, no X11 information, no Xlib functions) gives true, which
// leaves placement to the window system. False needs an X11 display that was really asked.
bool WindowManagerDoesFullScreen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (window == nullptr) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  XFunctions x;
  if (!LoadXFunctions(x)) return true;
  Display* d = info.info.x11.display;
  // A window manager of the desktop protocol names its check window on the
  // root and lists the full-screen state among what it supports.
  const Atom check = x.internAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  const Atom supported = x.internAtom(d, "_NET_SUPPORTED", True);
  const Atom fullScreen = x.internAtom(d, "_NET_WM_STATE_FULLSCREEN", True);
  // The lookups pass True for "only if it exists", so a name that no client has ever registered
  // comes back as None, and no window manager can have announced it.
  if (check == None || supported == None || fullScreen == None) return false;
  const auto wm = RootProperty(x, d, check, XA_WINDOW);
  if (wm.empty() || wm[0] == None) return false;
  for (unsigned long atom : RootProperty(x, d, supported, XA_ATOM))
    if (atom == fullScreen) return true;
  return false;
#else
  (void)window;
  return true;
#endif
}

namespace {

volatile std::sig_atomic_t gEndSignal = 0;
// The three arrays share one index: entry i holds a signal, the action it had before, and whether
// our handler is in place.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[3];
bool gInstalled[3] = {};

// Keeps the first signal: SIGINT followed by SIGTERM still reads as SIGINT. A SIGINT after any
// noted signal, SIGTERM included, ends the process.
void OnEndSignal(int sig) {
  if (sig == SIGINT && gEndSignal != 0) {
    // Asked again while the orderly end has not come: end now.
    std::signal(SIGINT, SIG_DFL);
    // SIGINT is blocked while its own handler runs, so this one stays pending and takes the
    // default action once the handler returns.
    std::raise(SIGINT);
    return;
  }
  if (gEndSignal == 0) gEndSignal = sig;
}

}  // namespace

void InstallEndSignals() {
  for (int i = 0; i < 3; ++i) {
    // A repeated call must not save our own handler as the old action, or restoring would put it
    // back.
    if (gInstalled[i]) continue;
    struct sigaction old {};
    if (sigaction(kEndSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, so the host
    // notices the signal by polling.
    sa.sa_flags = SA_RESTART;
    if (sigaction(kEndSignals[i], &sa, &gOldActions[i]) == 0) gInstalled[i] = true;
  }
}

// Puts back just the handlers that were replaced and leaves a noted signal readable. Clearing the
// marks allows a later install.
void RestoreEndSignals() {
  for (int i = 0; i < 3; ++i) {
    if (!gInstalled[i]) continue;
    sigaction(kEndSignals[i], &gOldActions[i], nullptr);
    gInstalled[i] = false;
  }
}

int EndSignal() { return gEndSignal; }

// After this the next SIGINT counts as a first one again and is merely noted.
void ClearEndSignal() { gEndSignal = 0; }

}  // namespace zumret
