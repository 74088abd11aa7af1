// The engine folders reach SDL, fonts, codecs and the operating system only
// through platform/: no source under them includes those headers. app/ may
// include the platform hosts but not SDL itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZUMRET_SOURCE_DIR
#error "tests/CMakeLists.txt defines ZUMRET_SOURCE_DIR"
#endif

namespace zumret {
namespace {

namespace stdfs = std::filesystem;

// An included name is refused when it begins with the prefix, compared case by case. One entry can
// therefore name a single header ("png.h"), a family ("SDL" takes in SDL.h, SDL_ttf.h and
// SDL2/SDL.h) or, with a final slash, a whole directory ("sys/").
struct Forbidden {
  const char* prefix;  // an included name starting with this is refused
  // Violation returns this pointer as it stands, so it must outlive the call; the tables use
  // string literals.
  const char* what;
};

const std::vector<Forbidden> kSdl = {{"SDL", "SDL"}};

// The first matching entry gives the reported name. "FT_" is there for macro includes, where the
// header is named by a macro such as FT_FREETYPE_H rather than by a path.
const std::vector<Forbidden> kEngineForbidden = {
    {"SDL", "SDL"},
    {"ft2build.h", "FreeType"}, {"freetype", "FreeType"}, {"FT_", "FreeType"},
    {"fontconfig/", "fontconfig"},
    {"iconv.h", "iconv"},
    {"dlfcn.h", "POSIX"}, {"unistd.h", "POSIX"}, {"dirent.h", "POSIX"}, {"fcntl.h", "POSIX"},
    {"pthread.h", "POSIX"}, {"pwd.h", "POSIX"}, {"spawn.h", "POSIX"}, {"poll.h", "POSIX"},
    {"termios.h", "POSIX"}, {"semaphore.h", "POSIX"}, {"ftw.h", "POSIX"}, {"fts.h", "POSIX"},
    {"glob.h", "POSIX"}, {"fnmatch.h", "POSIX"}, {"libgen.h", "POSIX"}, {"netdb.h", "POSIX"},
    {"sys/", "POSIX"}, {"netinet/", "POSIX"}, {"arpa/", "POSIX"}, {"linux/", "Linux"},
    {"windows.h", "Windows"},
    {"turbojpeg.h", "libjpeg-turbo"}, {"jpeglib.h", "libjpeg"},
    {"png.h", "libpng"}, {"libpng", "libpng"},
    {"vorbis/", "Vorbis"}, {"ogg/", "Ogg"},
    {"mpg123.h", "mpg123"},
    {"fluidsynth", "FluidSynth"},
    {"libav", "FFmpeg"}, {"libswscale/", "FFmpeg"}, {"libswresample/", "FFmpeg"},
    {"imgui", "Dear ImGui"},
};

// The name in an #include line: `<x>` or `"x"` gives x, a macro include
// (`#include FT_FREETYPE_H`) gives the macro's name; nullopt for other lines.
std::optional<std::string> IncludedName(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  // The first character that isn't blank must be '#', which is why a commented-out include gives
  // no name.
  if (i == std::string_view::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  // substr stops at the end of the line, so a shorter directive just compares unequal.
  if (i == std::string_view::npos || line.substr(i, 7) != "include") return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string_view::npos) return std::nullopt;
  char open = line[i];
  if (open == '<' || open == '"') {
    char close = open == '<' ? '>' : '"';
    // The search starts after the opening character, because a quoted name opens and closes with
    // the same one.
    size_t end = line.find(close, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(i + 1, end - i - 1));
  }
  // A macro name ends at a blank or at the slash of a trailing comment; with neither, it runs to
  // the end of the line.
  size_t end = line.find_first_of(" \t/", i);
  return std::string(line.substr(i, end == std::string_view::npos ? end : end - i));
}

// Takes the name by value because leading "./" and "../" steps are cut off before matching:
// "../../SDL2/SDL.h" becomes "SDL2/SDL.h" and matches "SDL". The result is null when no rule
// matches.
const char* Violation(std::string name, const std::vector<Forbidden>& rules) {
  // "../../usr/include/SDL2/SDL.h" is SDL as well.
  while (name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0) name.erase(0, name.find('/') + 1);
  // rfind with position 0 tests the start of the name and nowhere else, so "platform/sdl/host.h"
  // isn't taken for a library header.
  for (const Forbidden& f : rules)
    if (name.rfind(f.prefix, 0) == 0) return f.what;
  return nullptr;
}

bool IsSource(const stdfs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".inc" || ext == ".ipp";
}

// Feeds sample lines through the same two functions as the folder scan, so a parser that stopped
// recognising includes fails here instead of making the scan pass quietly.
TEST(Layering, IncludeLinesAreClassified) {
  struct Case {
    const char* line;
    const char* what;  // null: allowed
  };
  const std::vector<Case> cases = {
      {"#include <SDL.h>", "SDL"},
      {"#include <SDL2/SDL_audio.h>", "SDL"},
      {"  #  include \"SDL_ttf.h\" // text", "SDL"},
      {"#include \"../../SDL2/SDL.h\"", "SDL"},
      {"#include FT_FREETYPE_H", "FreeType"},
      {"#include <ft2build.h>", "FreeType"},
      {"#include <fontconfig/fontconfig.h>", "fontconfig"},
      {"#include <iconv.h>", "iconv"},
      {"#include <sys/stat.h>", "POSIX"},
      {"#include <unistd.h>", "POSIX"},
      {"#include <dlfcn.h>", "POSIX"},
      {"#include <turbojpeg.h>", "libjpeg-turbo"},
      {"#include <libavformat/avformat.h>", "FFmpeg"},
      {"#include <vorbis/vorbisfile.h>", "Vorbis"},
      {"#include <imgui.h>", "Dear ImGui"},
      {"#include \"platform/host.h\"", nullptr},
      {"#include \"platform/sdl/host.h\"", nullptr},
      {"#include \"platform/fs/fs.h\"", nullptr},
      {"#include \"sound/mixer.h\"", nullptr},
      {"#include <cstdio>", nullptr},
      {"#include <string_view>", nullptr},
      {"// #include <SDL.h>", nullptr},
      {"#define INCLUDE_SDL 1", nullptr},
  };
  for (const Case& c : cases) {
    auto name = IncludedName(c.line);
    // A line without an include and an allowed include both end as null. EXPECT_STREQ accepts two
    // nulls and fails when just one side is null.
    const char* got = name ? Violation(*name, kEngineForbidden) : nullptr;
    EXPECT_STREQ(got, c.what) << c.line;
  }
}

TEST(Layering, EngineFoldersIncludeNoSystemOrLibraryHeaders) {
  const stdfs::path root = ZUMRET_SOURCE_DIR;
  // A wrong source directory would find nothing and pass: core/ must be there.
  ASSERT_TRUE(stdfs::is_directory(root / "core")) << root;

  struct Folder {
    const char* name;
    // Points at one of the tables above, which live as long as the program.
    const std::vector<Forbidden>* rules;
  };
  const std::vector<Folder> folders = {
      {"core", &kEngineForbidden},  {"lang", &kEngineForbidden},  {"text", &kEngineForbidden},
      {"gfx", &kEngineForbidden},   {"sound", &kEngineForbidden}, {"ui", &kEngineForbidden},
      {"state", &kEngineForbidden}, {"archive", &kEngineForbidden}, {"plugin", &kEngineForbidden},
      {"app", &kSdl},
  };
  std::vector<std::string> violations;
  // Counts the files opened, so that a scan which matched no source file can't pass as free of
  // violations.
  size_t scanned = 0;
  for (const Folder& folder : folders) {
    const stdfs::path dir = root / folder.name;
    // A folder that doesn't exist is passed over; without this check the iterator would throw.
    if (!stdfs::is_directory(dir)) continue;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++scanned;
      std::ifstream in(entry.path());
      std::string line;
      // The line number advances in the loop header, so it stays right when a line is skipped with
      // continue.
      for (int number = 1; std::getline(in, line); ++number) {
        auto name = IncludedName(line);
        if (!name) continue;
        if (const char* what = Violation(*name, *folder.rules))
          violations.push_back(stdfs::relative(entry.path(), root).string() + ":" +
                               std::to_string(number) + ": " + *name + " (" + what + ")");
      }
    }
  }
  EXPECT_GT(scanned, 0u);
  std::string report;
  // Violations are gathered first and reported together, so one run shows the full list.
  for (const std::string& v : violations) report += "  " + v + "\n";
  EXPECT_TRUE(violations.empty()) << "only platform/ may include these:\n" << report;
}

}  // namespace
}  // namespace zumret
