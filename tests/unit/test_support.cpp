#include "tests/unit/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/commands.h"
#include "core/engine_state.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "text/choice.h"
#include "text/text_picture.h"

namespace zumret::test {

namespace {
FakeHost* g_host = nullptr;
}

void FakeHost::SleepMs(uint32_t ms) {
  now += ms;
  if (now > timeLimit) throw std::runtime_error("the script waited past the test's time limit");
}

void FakeHost::PollEvents(MessageQueue& q) {
  while (!events.empty() && static_cast<int32_t>(now - events.front().first) >= 0) {
    q.items.push_back(events.front().second);
    events.pop_front();
  }
}

void FakeHost::WaitEvents(MessageQueue& q, uint32_t maxMs) {
  if (!events.empty()) {
    uint32_t due = events.front().first;
    uint32_t wait = static_cast<int32_t>(due - now) > 0 ? due - now : 0;
    SleepMs(wait < maxMs ? wait : maxMs);
  } else {
    SleepMs(maxMs);
  }
  PollEvents(q);
}

int FakeHost::MessageBox(const std::string& text, const std::string& title, MbButtons b, MbIcon) {
  boxes.push_back(title + "|" + text);
  if (!answers.empty()) {
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  return (b == MbButtons::YesNo || b == MbButtons::YesNoCancel) ? kIdYes : kIdOk;
}

void GameDirTest::SetUp() {
  saved_ = std::filesystem::current_path();
  std::string templ = (std::filesystem::temp_directory_path() / "zumret-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = std::filesystem::canonical(templ);
  std::string error;
  ASSERT_TRUE(fs::EnterGameDir(dir_.string(), &error)) << error;
}

void GameDirTest::TearDown() {
  std::filesystem::current_path(saved_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  fs::InvalidateCache();
}

void ScheduledHost::Post(uint32_t at, const Message& m) {
  auto it = events.begin();
  while (it != events.end() && static_cast<int32_t>(it->first - at) <= 0) ++it;
  events.insert(it, {at, m});
}

void ScheduledHost::PollEvents(MessageQueue& q) {
  ApplyKeys();
  FakeHost::PollEvents(q);
  if (probe) probe(now);
}

void ScheduledHost::ApplyKeys() {
  for (auto it = keys.begin(); it != keys.end();) {
    if (static_cast<int32_t>(now - it->at) >= 0) {
      held[it->vk] = it->down;
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
}

void GameDirTest::Put(const std::string& name, std::string_view bytes) {
  std::filesystem::path p = dir_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::InvalidateCache();
}

namespace {

void FillBox(const CoverageTarget& out, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!out.pixels) return;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, out.width);
  y1 = std::min<int64_t>(y1, out.height);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) out.pixels[y * out.stride + x] = 255;
}

}  // namespace

bool FakeRasterizer::DrawCell(const FontSpec& font, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x,
                              int32_t y) {
  ++calls;
  const int64_t h = font.height, w = font.width;
  const bool lead = (c1 >= 0x81 && c1 <= 0x9F) || (c1 >= 0xE0 && c1 <= 0xFC);
  if (font.vertical) {
    // The cell spans x - h .. x - 1 across and 2w down.
    if (lead && c2) {
      FillBox(out, x - h + h / 6, y + w / 3, x - h / 6, y + 2 * w - w / 3);
    } else {
      if (c1) FillBox(out, x - h + h / 6, y + w / 6, x - h / 6, y + w - w / 6);
      if (c2) FillBox(out, x - h + h / 6, y + w + w / 6, x - h / 6, y + 2 * w - w / 6);
    }
    return true;
  }
  if (lead && c2) {
    FillBox(out, x + w / 3, y + h / 6, x + 2 * w - w / 3, y + h - h / 6);
  } else {
    if (c1) FillBox(out, x + w / 6, y + h / 6, x + w - w / 6, y + h - h / 6);
    if (c2) FillBox(out, x + w + w / 6, y + h / 6, x + 2 * w - w / 6, y + h - h / 6);
  }
  return true;
}

FakeRasterizer& FakeFonts() {
  static FakeRasterizer fake;
  return fake;
}

EngineState& NewEngine() {
  SetTestMode(true);
  delete g_host;
  g_host = new FakeHost();
  ResetProcessState(g_host);
  EngineState& e = Engine();
  BuildCommandIndex();
  InitAlphaTable();
  ResetVarDefinitions(e.vars);
  CreateScreenSurfaces(e);
  e.glyphs.rasterizer = &FakeFonts();
  InstallTextPictures(e);
  InstallChoiceHooks(e);
  InstallPluginHooks(e);
  return e;
}

FakeHost& Host() { return *g_host; }

void SetScript(EngineState& e, std::string_view text, bool labels) {
  ClearWordMemo(e);
  e.script.text.assign(text.data(), text.size());
  e.script.length = static_cast<int32_t>(text.size());
  e.script.pos = 0;
  e.script.fromTextFiles = 1;
  for (int32_t& f : e.script.fileEnd) f = 0;
  e.script.fileEnd[0] = e.script.length;  // one file holds the whole text
  e.script.fileEnd[kScriptFiles - 1] = 16777215;
  e.labels.Clear();
  if (labels) {
    BuildLabelTable(e);
    e.script.pos = 0;
  }
}

std::optional<FatalScriptError> CatchFatal(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalScriptError& err) {
    return err;
  }
  return std::nullopt;
}

std::string Sjis(std::string_view utf8) { return Utf8ToSjis(utf8); }

static void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
static void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}

// A 24-bit BMP whose pixel (x, y from the top) is colour(x, y) as 0xRRGGBB.
std::string Bmp24(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  const int rowBytes = (w * 3 + 3) & ~3;
  std::string s = "BM";
  Put32(s, 54 + rowBytes * h);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(w));
  Put32(s, static_cast<uint32_t>(h));
  Put16(s, 1);
  Put16(s, 24);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      row.push_back(static_cast<char>(c & 0xFF));
      row.push_back(static_cast<char>(c >> 8 & 0xFF));
      row.push_back(static_cast<char>(c >> 16 & 0xFF));
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    s += row;
  }
  return s;
}


}  // namespace zumret::test

namespace zumret::test {

namespace {

// A temporary game directory holding the script as 0.txt; the working
// directory is restored when it goes.
struct TempGame {
  std::filesystem::path old, dir;
  explicit TempGame(std::string_view script) {
    old = std::filesystem::current_path();
    char tmpl[] = "/tmp/zumret-test-XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir / "0.txt", std::ios::binary).write(script.data(), static_cast<std::streamsize>(script.size()));
  }
  ~TempGame() {
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

RunResult RunScript(EngineState& e, std::string_view text, uint64_t maxStatements) {
  TempGame game(text);
  std::string error;
  fs::EnterGameDir(game.dir.string(), &error);
  RunResult r;
  e.exec.statementLimit = maxStatements;
  try {
    DefinitionPass(e);
    for (;;) {
      ResetGame(e);
      StatementExecutor(e, 0);
      if (!e.flags.redefineRequested) break;
      DefinitionPass(e);
    }
  } catch (const FatalScriptError& f) {
    r.fatal = f;
    r.exitCode = 1;
  } catch (const EngineExit& x) {
    r.exitCode = x.code;
  }
  return r;
}

}  // namespace zumret::test
