// The plug-in commands: arc, spi, soundpressplgin (the plug-in lists) and
// exec_dll, setlayer, layermessage, dllfont.
#include <cstring>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/image_state.h"
#include "lang/readers.h"
#include "plugin/exports.h"
#include "plugin/library.h"

namespace zumret {

namespace {

void LowerAscii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

// The argument is read before the limit is tested. The whole entry is put in lower case, the
// library name as well as the extension after a bar.
void AppendToList(EngineState& e, std::vector<std::string>& list, const char* tooMany) {
  std::string entry;
  ReadString(e, entry);
  if (list.size() >= kMaxPluginListEntries) ErrorReport(e, "エラー", tooMany);
  LowerAscii(entry);
  list.push_back(entry);
}

// "library|ext" split at the first bar; an entry without one has no extension.
std::pair<std::string, std::string> SplitBar(const std::string& entry) {
  // "a.spi|png" gives "a.spi" and "png"; a later bar stays in the extension.
  const size_t bar = entry.find('|');
  if (bar == std::string::npos) return {entry, {}};
  return {entry.substr(0, bar), entry.substr(bar + 1)};
}

}  // namespace

void cmd_arc(EngineState& e) { AppendToList(e, Plugins(e).archiveList, "SPI設定が多すぎます。"); }

void cmd_spi(EngineState& e) {
  PluginState& p = Plugins(e);
  AppendToList(e, p.imageList, "SPI設定が多すぎます。");
  // The entry just appended is read back, so the image loader gets the lower-case form. The
  // plug-in is thus registered twice, in the list and with LoadPluginPicture as its loader.
  auto [library, ext] = SplitBar(p.imageList.back());
  e.images.plugins.push_back(ImagePluginEntry{library, ext, &LoadPluginPicture});
}

void cmd_soundpressplgin(EngineState& e) {
  AppendToList(e, Plugins(e).soundList, "Sound press plug-in設定が多すぎます。");
}

void cmd_exec_dll(EngineState& e) {
  std::string text;
  ReadString(e, text);
  const LibraryText t = SplitLibraryText(text);
  auto main = reinterpret_cast<int32_t (*)(void*, void*, const char*, int32_t*, char*)>(
      ResolveLibrary(e, t.library, "ZumrPlugInMain"));
  // The call below relies on ErrorReport not returning, as `main` is null here.
  if (!main) ErrorReport(e, "エラー", "exec_dllへのDLL指定が不正です");
  PluginResults& r = e.pluginResults;
  char buffer[256] = {};
  // At most 255 bytes go in, so the zeroed buffer always ends in a zero when the plug-in reads it;
  // a longer text is cut.
  std::memcpy(buffer, r.stringResult.data(), std::min<size_t>(r.stringResult.size(), 255));
  // Window painting is marked as suspended just for the length of the call.
  e.flags.paintSuspended = 1;
  // The integer result is changed in place, while the text goes through the buffer and is copied
  // back afterwards.
  const int32_t result = main(ProgramInstance(), ProgramWindow(e), t.arguments.c_str(), &r.intResult, buffer);
  e.flags.paintSuspended = 0;
  buffer[255] = 0;  // a plug-in that filled the whole buffer still gives a text
  r.stringResult.assign(buffer, strnlen(buffer, sizeof buffer));
  // Just the value 1 asks for a repaint, and without a host there is no window to paint.
  if (result == 1 && e.host) PaintWindow(e);
}

// The arguments are read in script order: layer number, interval, then the text with library and
// arguments. The number is checked before it indexes the table.
void cmd_setlayer(EngineState& e) {
  const int32_t n = ReadInteger(e);
  if (n < 0 || n >= kLayerSlots) ErrorReport(e, "エラー", "レイヤ番号が不正です");
  LayerSlot& l = Plugins(e).layers[static_cast<size_t>(n)];
  ReadComma(e);
  l.interval = ReadInteger(e);
  ReadComma(e);
  std::string text;
  ReadString(e, text);
  const LibraryText t = SplitLibraryText(text);
  l.arguments = t.arguments;
  // The five functions are looked up one by one and stored without a test, so a caller has to
  // check for null, as layermessage does with Message.
  l.Initialize = reinterpret_cast<void (*)(const char*)>(ResolveLibrary(e, t.library, "Initialize"));
  l.Finalize = reinterpret_cast<void (*)()>(ResolveLibrary(e, t.library, "Finalize"));
  l.Draw = reinterpret_cast<void (*)(uint8_t*, int32_t*)>(ResolveLibrary(e, t.library, "Draw"));
  l.Timer = reinterpret_cast<int32_t (*)()>(ResolveLibrary(e, t.library, "Timer"));
  l.Message = reinterpret_cast<int32_t (*)(const char*, int32_t*, char*)>(ResolveLibrary(e, t.library, "Message"));
}

void cmd_layermessage(EngineState& e) {
  const int32_t n = ReadInteger(e);
  ReadComma(e);
  std::string message;
  ReadString(e, message);
  // The slot table has 32 entries: any other number names a layer without
  // a message function.
  LayerSlot* l = n >= 0 && n < kLayerSlots ? &Plugins(e).layers[static_cast<size_t>(n)] : nullptr;
  if (!l || !l->Message) ErrorReport(e, "エラー", "そのレイヤにはメッセージ関数がありません。");
  PluginResults& r = e.pluginResults;
  char buffer[256] = {};
  std::memcpy(buffer, r.stringResult.data(), std::min<size_t>(r.stringResult.size(), 255));
  // The same buffer exchange as in exec_dll, but any non-zero answer counts as a change, and the
  // screen is marked dirty instead of being painted at once.
  const int32_t changed = l->Message(message.c_str(), &r.intResult, buffer);
  buffer[255] = 0;
  r.stringResult.assign(buffer, strnlen(buffer, sizeof buffer));
  if (changed) MarkDirty(e, 0, 0, e.screen.width, e.screen.height);
}

void cmd_dllfont(EngineState& e) {
  std::string library;
  ReadString(e, library);
  // An empty name leaves the current font function in place.
  if (library.empty()) return;
  Plugins(e).font = reinterpret_cast<FontEntry>(ResolveLibrary(e, library, "Font"));
}

// A const object at namespace scope is private to its file unless declared extern, and the table
// has to be reachable from others.
extern const CommandTable kPluginCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"arc", cmd_arc},
    {"spi", cmd_spi},
    {"soundpressplgin", cmd_soundpressplgin},
    {"exec_dll", cmd_exec_dll},
    {"setlayer", cmd_setlayer},
    {"layermessage", cmd_layermessage},
    {"dllfont", cmd_dllfont},
};
}  // namespace
extern const CommandTable kPluginCommandTable = MakeTable("plugin/commands.cpp", kRows);

}  // namespace zumret
