// Transitions: effect numbers and durations, the table and its errors, the
// speed and skip rules, crossfade frames against the blend formula, and the
// mosaic out and in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/effect.h"
#include "gfx/effect_kernels.h"
#include "gfx/surface.h"
#include "lang/readers.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

// Records every presented window, and lets each frame cost virtual time.
class FrameHost : public test::FakeHost {
 public:
  // Virtual milliseconds added to the clock after each present; 0 makes drawing free, so just the
  // effect's own waits move the time.
  uint32_t costPerPresent = 0;
  struct Frame {
    uint32_t at;
    std::vector<uint8_t> pixels;
  };
  std::vector<Frame> frames;
  std::function<void(const FrameBuffer&)> watch;  // when set, frames are not kept
  // The time is taken before the cost is added, so `at` is the moment a present begins. The
  // rectangle is ignored and the whole window is copied, which lets tests check pixels outside the
  // changed area as well.
  void Present(const FrameBuffer& w, const Rect*) override {
    ++presents;
    if (watch)
      watch(w);
    else
      frames.push_back(Frame{now, w.pixels});
    now += costPerPresent;
  }
};

// The casts wrap modulo 256, giving byte patterns that depend on column, row and channel, so a
// shifted row, column or channel shows up as a mismatch. c is the byte's offset within a pixel.
uint8_t OldByte(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 3 + c * 50); }
uint8_t NewByte(int x, int y, int c) { return static_cast<uint8_t>(255 - x * 5 - y * 11 + c * 30); }

// Writes through Row(y), where y counts from the top, although the pixel storage itself runs
// bottom-up.
void Paint(Surface& s, uint8_t (*f)(int, int, int)) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < 3; ++c) s.Row(y)[x * 3 + c] = f(x, y, c);
}

class EffectTest : public ::testing::Test {
 protected:
  // Sets the state just before a transition: display and window hold the old picture, compose the
  // new one. Background gets the same bytes as compose, so rebuilding compose from the bare
  // background would not change the expected result. The window is filled by a raw copy, which
  // needs it resized to the display's dimensions first.
  void SetUp() override {
    e_ = &test::NewEngine();
    host_.screenW = e_->screen.width;
    host_.screenH = e_->screen.height;
    e_->host = &host_;
    ScreenState& s = e_->screen;
    Paint(s.display, OldByte);
    Paint(s.background, NewByte);
    Paint(s.compose, NewByte);
    e_->screen.window.Resize(s.width, s.height);
    std::memcpy(s.window.pixels.data(), s.display.pixels.data(), s.display.pixels.size());
  }
  // Runs `text` as the arguments of `word`.
  void Command(const char* word, std::string_view text) {
    test::SetScript(*e_, text);
    FindCommand(word)(*e_);
  }
  // Returns "title|message" of the fatal error, or an empty string when the command ends normally,
  // so a missing error fails the comparison.
  std::string ErrorOf(const char* word, std::string_view text) {
    auto f = test::CatchFatal([&] { Command(word, text); });
    return f ? f->title + "|" + f->message : "";
  }
  // Same result format as ErrorOf, but runs the effect arguments directly, with no command word
  // around them.
  std::string EffectArgsError(std::string_view text) {
    auto f = test::CatchFatal([&] { RunArgs(text); });
    return f ? f->title + "|" + f->message : "";
  }
  void RunArgs(std::string_view text) {
    test::SetScript(*e_, text);
    EffectArgs(*e_);
  }
  // Corners are inclusive, hence the - 1. RunArgs takes its area from this dirty rectangle and a
  // finished effect normally empties it, so it has to be marked again before the next run.
  void MarkAll() { MarkDirty(*e_, 0, 0, e_->screen.width - 1, e_->screen.height - 1); }
  // Compares raw storage, so it relies on both buffers having the same size and row order.
  bool WindowShows(const Surface& s) const {
    return std::memcmp(e_->screen.window.pixels.data(), s.pixels.data(), s.pixels.size()) == 0;
  }

  EngineState* e_ = nullptr;
  FrameHost host_;
};

TEST_F(EffectTest, NumberAloneUsesTheTableAndWithDurationIsTheType) {
  Command("effect", "5,1");
  MarkAll();
  RunArgs("5");  // table entry: instant, one frame, no pause
  EXPECT_EQ(host_.frames.size(), 1u);
  EXPECT_EQ(host_.now, 0u);
  EXPECT_TRUE(WindowShows(e_->screen.compose));
  EXPECT_TRUE(e_->screen.dirty.Empty());

  // The first effect left the new picture in display; without repainting, the comparison after the
  // comb would hold even if nothing had been copied.
  Paint(e_->screen.display, OldByte);
  host_.frames.clear();
  MarkAll();
  RunArgs("5,160");  // type 5: a comb of 16 passes of 10 ms, then the pause
  EXPECT_EQ(host_.frames.size(), 17u);
  // 16 passes of 10 ms, then the 30 ms pause that effectblank can change. The 17th frame is the
  // final copy of the new picture.
  EXPECT_EQ(host_.now, 160u + 30u);
  EXPECT_TRUE(std::memcmp(e_->screen.display.pixels.data(), e_->screen.compose.pixels.data(),
                          e_->screen.display.pixels.size()) == 0);

  // Number 0 alone leaves the change for later.
  host_.frames.clear();
  MarkAll();
  RunArgs("0");
  EXPECT_TRUE(host_.frames.empty());
  EXPECT_FALSE(e_->screen.dirty.Empty());
}

TEST_F(EffectTest, UndefinedAndUnknownEffectsAreErrors) {
  MarkAll();
  // 7 lies inside the table but was never defined, while 300 and -4 lie outside it; they end in
  // the same error.
  EXPECT_EQ(EffectArgsError("7"), "エラー|未定義のエフェクトを使いました");
  EXPECT_EQ(EffectArgsError("300"), "エラー|未定義のエフェクトを使いました");
  EXPECT_EQ(EffectArgsError("-4"), "エラー|未定義のエフェクトを使いました");
  MarkAll();
  // With a duration the number is a type and bypasses the table, so an unknown type gives a
  // different message from an undefined entry.
  EXPECT_EQ(EffectArgsError("20,100"), "エラー|不正なエフェクト番号です。EFFECT命令をチェックしてください。");
  MarkAll();
  EXPECT_EQ(EffectArgsError("15,100"), "エラー|エフェクトの三番目の画像指定がありません。");
  // 1 and 256 are the neighbours of the accepted range 2 to 255.
  EXPECT_EQ(ErrorOf("effect", "1,1"), "パラメータエラー|effect命令の第一パラメータは2～255です。");
  EXPECT_EQ(ErrorOf("effect", "256,1"), "パラメータエラー|effect命令の第一パラメータは2～255です。");
  EXPECT_EQ(ErrorOf("geteffectspeed", "$1"), "構文エラー|geteffectspeedの第一引数は数字変数です。");
}

TEST_F(EffectTest, CommandsStoreTheirSettings) {
  Command("effect", "9,18,400,\"mask.bmp\"");
  EXPECT_EQ(e_->effects.table[9].type, 18);
  EXPECT_EQ(e_->effects.table[9].duration, 400);
  EXPECT_EQ(e_->effects.table[9].mask, "mask.bmp");
  Command("effect", "9,10,200");  // redefinition drops the mask
  EXPECT_EQ(e_->effects.table[9].type, 10);
  EXPECT_EQ(e_->effects.table[9].mask, "");
  Command("windoweffect", "1");
  EXPECT_EQ(e_->effects.window.type, 1);
  Command("windoweffect", "15,300,\"m.bmp\"");
  EXPECT_EQ(e_->effects.window.duration, 300);
  EXPECT_EQ(e_->effects.window.mask, "m.bmp");
  Command("effectblank", "12");
  EXPECT_EQ(e_->effects.pause, 12);
  Command("effectcut", "");
  EXPECT_TRUE(e_->effects.cut);
  Command("seteffectspeed", "2");
  Command("geteffectspeed", "%7");
  EXPECT_EQ(e_->vars.numeric[7], 2);
}

// The 15 and 18 wipes fail without a mask at normal speed. Here they must end in one frame with no
// error and no pause, so the speed has to be considered before the mask is demanded.
TEST_F(EffectTest, SpeedTwoMakesMaskWipesInstantWithoutAMask) {
  Command("seteffectspeed", "2");
  for (const char* args : {"15,500", "18,500", "10,500"}) {
    Paint(e_->screen.display, OldByte);
    host_.frames.clear();
    host_.now = 0;
    MarkAll();
    RunArgs(args);
    EXPECT_EQ(host_.frames.size(), 1u) << args;
    EXPECT_EQ(host_.now, 0u) << args;
    EXPECT_TRUE(WindowShows(e_->screen.compose)) << args;
  }
}

TEST_F(EffectTest, SpeedAndSkipShortenTheDuration) {
  struct Case {
    int speed;
    bool skip, cut;
    uint32_t time;  // comb of 16 passes from 2560 ms, plus the pause (none when instant)
  };
  // Speed 1 halves the duration and skip mode divides it by 8: 2560 / 2 + 30 = 1310, 2560 / 8 + 30
  // = 350, and both together 2560 / 16 + 30 = 190. Skip with cut is instant, which drops the pause
  // too.
  for (const Case c : {Case{0, false, false, 2590}, Case{1, false, false, 1310}, Case{0, true, false, 350},
                       Case{0, true, true, 0}, Case{1, true, false, 190}}) {
    e_->effects.speed = c.speed;
    e_->effects.cut = c.cut;
    e_->input.skipMode = c.skip;
    host_.now = 0;
    MarkAll();
    RunArgs("2,2560");
    EXPECT_EQ(host_.now, c.time) << c.speed << c.skip << c.cut;
  }
}

// Replays the crossfade from the formulas: the level sequence, the bytes
// each frame writes (alternate halves) and the frame times.
void CheckCrossfade(EffectTest* t, FrameHost& host, EngineState& e, int32_t duration, uint32_t cost) {
  host.costPerPresent = cost;
  // Inclusive bounds, so 32 x 10 pixels, set away from the screen's edges so that changes on
  // either side would be noticed.
  const DirtyRect r{10, 20, 41, 29};
  PlayEffect(e, 10, duration, "", &r);
  const Surface& s = e.screen.display;
  std::vector<uint8_t> model(s.pixels.size());
  // PlayEffect has already overwritten display, so both source pictures are painted again into
  // copies of its size.
  Surface old = s;
  Paint(old, OldByte);
  model = old.pixels;
  Surface fresh = s;
  Paint(fresh, NewByte);
  const int stride = s.RowBytes();
  // The level starts at 1, not 0, so the first frame already differs slightly from the old
  // picture.
  int32_t a = 1;
  uint32_t clock = 0;
  size_t frame = 0;
  for (;; ++frame) {
    ASSERT_LT(frame, host.frames.size());
    EXPECT_EQ(host.frames[frame].at, clock) << frame;
    for (int y = r.top; y <= r.bottom; ++y) {
      // Storage is bottom-up: screen row y starts at (height - 1 - y) * stride.
      const size_t row = static_cast<size_t>(s.height - 1 - y) * stride + r.left * 3;
      // Even frames write the even bytes and odd frames the odd ones, counted from the rectangle's
      // left edge and by byte, not by pixel. The other half keeps the level of an earlier frame,
      // which is why model is carried from frame to frame.
      for (int i = static_cast<int>(frame & 1); i < (r.right - r.left + 1) * 3; i += 2)
        model[row + i] = static_cast<uint8_t>(AlphaTable[a][fresh.pixels[row + i]] +
                                              AlphaTable[255 - a][old.pixels[row + i]]);
    }
    ASSERT_EQ(host.frames[frame].pixels, model) << "frame " << frame << " level " << a;
    if (a == 255) break;
    // The step is the last frame's time as a share of 256 levels: 3 ms of 256 gives 3. When it
    // rounds to 0 the effect sleeps for the rest of duration / 256 and moves one level. A zero
    // duration uses 255 and so avoids the division.
    int32_t v = duration > 0 ? static_cast<int32_t>(cost * 256 / duration) : 255;
    clock += cost;
    if (v == 0) {
      if (duration / 256 > static_cast<int32_t>(cost)) clock += duration / 256 - cost;
      v = 1;
    }
    a = std::min(255, a + v);
  }
  // The common ending: the new picture, then the pause.
  ASSERT_EQ(host.frames.size(), frame + 2);
  // clock is the start of the last blended frame. One cost is for that frame, the other for the
  // closing copy, and 30 is the pause.
  EXPECT_EQ(host.now, clock + cost + cost + 30);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // Outside the rectangle the old picture must survive the closing copy, although compose
      // differs there as well.
      const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
      ASSERT_EQ(s.Row(y)[x * 3], inside ? NewByte(x, y, 0) : OldByte(x, y, 0)) << x << "," << y;
    }
  (void)t;
}

TEST_F(EffectTest, CrossfadeFramesFollowTheBlendFormula) {
  // 2000 / 256 gives 7 ms per level, so level 255 appears at 254 * 7 = 1778 ms.
  CheckCrossfade(this, host_, *e_, 2000, 0);  // the frame takes no time: level +1, sleep 7 ms
}

TEST_F(EffectTest, CrossfadeStepsByElapsedTime) {
  // Levels run 1, 4, 7 up to 253, then 256 is limited to 255: 86 blended frames.
  CheckCrossfade(this, host_, *e_, 256, 3);  // 3 ms frames: level +3
}

TEST_F(EffectTest, CrossfadeWithZeroDurationFinishes) {
  // Two blended frames, at levels 1 and 255, before the common ending.
  CheckCrossfade(this, host_, *e_, 0, 0);
}

TEST_F(EffectTest, MosaicOutThenIn) {
  ScreenState& s = e_->screen;
  MarkAll();
  RunArgs("16,600");
  ASSERT_EQ(host_.frames.size(), 6u);
  EXPECT_EQ(host_.now, 6u * 60u + 30u);  // six steps of d / 10
  // The window keeps the coarsest mosaic of the old picture: 160-pixel
  // blocks from the bottom-left corner, each its bottom-left pixel's colour.
  const FrameBuffer& w = s.window;
  for (int y : {0, 159, 160, 319, 479})
    for (int x : {0, 159, 160, 639}) {
      // Blocks are counted from the bottom. For y = 0 in 480 rows: 479 / 160 = 2, so by = 479 -
      // 320 = 159, the lowest row of the top block.
      const int by = s.height - 1 - ((s.height - 1 - y) / 160) * 160;
      const int bx = (x / 160) * 160;
      EXPECT_EQ(w.At(x, y)[1], OldByte(bx, by, 1)) << x << "," << y;
    }
  // Mosaic out leaves the area dirty because the new picture has not been shown; the mosaic in
  // below depends on this and needs no MarkAll.
  EXPECT_EQ(s.dirty.right, s.width - 1);
  EXPECT_EQ(s.dirty.bottom, s.height - 1);

  host_.frames.clear();
  RunArgs("17,600");
  ASSERT_EQ(host_.frames.size(), 7u);
  // The first frame of the mosaic in: 160-pixel blocks of the new picture.
  const auto& first = host_.frames.front().pixels;
  const int stride = s.display.RowBytes();
  // Storage row 100 is counted from the bottom, so it lies in the lowest block; column 200 belongs
  // to the block starting at 160.
  EXPECT_EQ(first[static_cast<size_t>(stride) * 100 + 200 * 3], NewByte(160, s.height - 1, 0));
  EXPECT_TRUE(WindowShows(s.compose));
  EXPECT_TRUE(s.dirty.Empty());
}

TEST_F(EffectTest, EveryTypeEndsShowingTheNewPicture) {
  // Left out are 1, which is instant and would fail the frame count, 15 and 18, which need a mask,
  // and 16, which ends on a mosaic.
  for (int type : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}) {
    Paint(e_->screen.display, OldByte);
    // Puts the old picture back in the window, so that the previous type's result cannot satisfy
    // the check.
    std::memcpy(e_->screen.window.pixels.data(), e_->screen.display.pixels.data(),
                e_->screen.display.pixels.size());
    host_.frames.clear();
    MarkAll();
    RunArgs(std::to_string(type) + ",320");
    EXPECT_GT(host_.frames.size(), 2u) << type;
    EXPECT_TRUE(WindowShows(e_->screen.compose)) << type;
    EXPECT_TRUE(std::memcmp(e_->screen.display.pixels.data(), e_->screen.compose.pixels.data(),
                            e_->screen.display.pixels.size()) == 0)
        << type;
  }
}

struct PluginCall {
  int calls = 0;
  int32_t duration = 0, left = 0, top = 0, width = 0, height = 0;
  std::string mask;
} g_plugin;

bool RecordPlugin(EngineState&, int32_t duration, const std::string& mask, int32_t left, int32_t top, int32_t width,
                  int32_t height) {
  // The members' order differs from the parameters': mask comes last here. The old count is read
  // before the record is replaced.
  g_plugin = PluginCall{g_plugin.calls + 1, duration, left, top, width, height, mask};
  return true;
}

TEST_F(EffectTest, PluginTypeHandsOverAndSpeedTwoBypassesIt) {
  SetEffectPluginHook(RecordPlugin);
  g_plugin = PluginCall{};
  MarkDirty(*e_, 10, 20, 700, 29);
  RunArgs("99,250,\"fx.dll/wave\"");
  EXPECT_EQ(g_plugin.calls, 1);
  EXPECT_EQ(g_plugin.duration, 250);
  EXPECT_EQ(g_plugin.mask, "fx.dll/wave");
  EXPECT_EQ(g_plugin.left, 10);
  // Columns 10 to 639 remain of the marked 10 to 700, which makes 640 - 10 = 630.
  EXPECT_EQ(g_plugin.width, 630);  // cut at the right edge
  EXPECT_EQ(g_plugin.height, 10);
  EXPECT_EQ(e_->screen.display.Row(25)[639 * 3], NewByte(639, 25, 0));
  EXPECT_EQ(e_->screen.display.Row(30)[639 * 3], OldByte(639, 30, 0));
  // Just the pause has passed: the engine does not wait out the 250 ms itself, and the recording
  // hook takes no virtual time.
  EXPECT_EQ(host_.now, 30u);
  EXPECT_TRUE(e_->screen.dirty.Empty());

  e_->effects.speed = 2;
  MarkAll();
  RunArgs("99,250,\"fx.dll/wave\"");
  // Still 1: at speed 2 the new picture is shown without calling the hook.
  EXPECT_EQ(g_plugin.calls, 1);
  EXPECT_TRUE(WindowShows(e_->screen.compose));
  // The hook is set outside the engine state, so it is removed here to keep later tests from
  // reaching RecordPlugin.
  SetEffectPluginHook(nullptr);
}

TEST_F(EffectTest, HoldShowsTheOldPictureAndLeavesTheScreenDirty) {
  MarkAll();
  RunArgs("90,500");
  EXPECT_EQ(host_.frames.size(), 10u);
  EXPECT_EQ(host_.now, 500u + 30u);
  EXPECT_EQ(e_->screen.window.At(5, 5)[0], OldByte(5, 5, 0));
  // The new picture was never shown, so the area must stay dirty for a later effect to show it.
  EXPECT_EQ(e_->screen.dirty.right, e_->screen.width - 1);
}

TEST_F(EffectTest, CombsTouchOnlyTheWindowUntilTheEnd) {
  const DirtyRect r{100, 50, 199, 149};
  PlayEffect(*e_, 2, 160, "", &r);
  ASSERT_EQ(host_.frames.size(), 17u);
  // After pass 0, columns 100, 116, ... of the rectangle show the new picture.
  const auto& f = host_.frames[0].pixels;
  const int stride = e_->screen.display.RowBytes();
  // Reads the first byte of a pixel by its screen position, turning y into the bottom-up storage
  // row.
  const auto at = [&](int x, int y) { return f[static_cast<size_t>(e_->screen.height - 1 - y) * stride + x * 3]; };
  EXPECT_EQ(at(116, 60), NewByte(116, 60, 0));
  EXPECT_EQ(at(117, 60), OldByte(117, 60, 0));
  // Row 150 is just below the inclusive bottom edge 149, and column 204 on the next line is right
  // of 199.
  EXPECT_EQ(at(116, 150), OldByte(116, 150, 0));
  EXPECT_EQ(at(204, 60), OldByte(204, 60, 0));
}

// Mask wipes with a 4 x 2 mask tiled over the screen: the hard wipe shows
// a pixel once the threshold reaches its mask value, the soft one blends
// it by level - mask until that passes 254.
class MaskWipeTest : public test::GameDirTest {};

TEST_F(MaskWipeTest, HardAndSoftWipesFollowTheMask) {
  EngineState& e = test::NewEngine();
  FrameHost host;
  e.host = &host;
  const uint8_t values[2][4] = {{0, 60, 128, 255}, {10, 200, 254, 1}};
  Surface mask;
  CreateSurface(mask, 4, 2, 24);
  // One byte per pixel is set; the checks on channel 2 below expect that byte to drive the other
  // channels too.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) mask.Row(y)[x * 3] = values[y][x];
  ASSERT_TRUE(SaveBmp(mask, "mask.bmp"));
  // 8 x 4 pixels repeat the 4 x 2 mask twice in each direction, so the tiling is tested too.
  const DirtyRect r{0, 0, 7, 3};
  for (int type : {15, 18}) {
    ScreenState& s = e.screen;
    Paint(s.display, OldByte);
    Paint(s.compose, NewByte);
    s.window.Resize(s.width, s.height);
    int frame = 0;
    // Each frame is checked as it is presented and then dropped, because keeping over 500 full
    // windows would cost hundreds of megabytes.
    host.watch = [&](const FrameBuffer& w) {
      // Hard: threshold frame + 1. Soft: level frame + 1.
      const int level = frame + 1;
      for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 7; ++x) {
          const int m = values[y % 2][x % 4];
          const uint8_t o = OldByte(x, y, 2), n = NewByte(x, y, 2);
          uint8_t want = o;
          if (type == 15) {
            if (m <= level && level < 255) want = n;
          } else {
            // At level 200 a mask value of 60 gives k = 140: AlphaTable[140] of the new byte plus
            // AlphaTable[115] of the old.
            const int k = level - m;
            if (k > 254)
              want = n;
            else if (k > 0)
              want = static_cast<uint8_t>(AlphaTable[k][n] + AlphaTable[255 - k][o]);
          }
          // The last present is the common ending, which shows the new picture whatever the mask
          // says, so it is checked after the loop instead.
          if (level <= (type == 15 ? 254 : 511)) {
            ASSERT_EQ(w.At(x, y)[2], want) << type << " frame " << frame << " " << x << "," << y;
          }
        }
      ++frame;
    };
    host.now = 0;
    PlayEffect(e, type, 512, "mask.bmp", &r);
    // The lambda refers to locals of this iteration and must not outlive them.
    host.watch = nullptr;
    EXPECT_EQ(frame, (type == 15 ? 254 : 511) + 1) << type;  // the frames, then the common ending
    // The mask is 255 here, a value the hard wipe's threshold never reaches, so just the common
    // ending can have shown this pixel.
    EXPECT_EQ(s.window.At(3, 0)[2], NewByte(3, 0, 2));
    EXPECT_EQ(s.display.Row(3)[3 * 3 + 2], NewByte(3, 3, 2));
  }
}

// Every kernel variant against the table formula, over row lengths around
// the vector widths, both halves and the extreme levels; the untouched
// half must keep its bytes.
TEST(EffectKernels, CrossfadeVariantsMatchTheTable) {
  // No engine is created in this test, so the table has to be filled before the kernels or the
  // expected values use it.
  InitAlphaTable();
  // Longer than the longest row tested, 1921 bytes, so a kernel writing past its row changes bytes
  // that are compared.
  std::vector<uint8_t> fresh(2000), old(2000), start(2000);
  uint32_t v = 99;
  for (size_t i = 0; i < fresh.size(); ++i) {
    v = v * 1103515245u + 12345u;
    fresh[i] = static_cast<uint8_t>(v >> 24);
    old[i] = static_cast<uint8_t>(v >> 16);
    start[i] = static_cast<uint8_t>(v >> 8);
  }
  // Pins extreme pairs, equal and opposite, at an even and an odd index so that both parities meet
  // one.
  fresh[0] = 255, old[0] = 255, fresh[1] = 0, old[1] = 255;
  for (EffectKernel k : {EffectKernel::kScalar, EffectKernel::kSse2, EffectKernel::kAvx2}) {
    // Variants unavailable on this machine are skipped, not failed.
    if (!HasEffectKernel(k)) continue;
    const CrossfadeRowFn f = CrossfadeKernel(k);
    for (int bytes : {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 1920, 1921})
      for (int parity : {0, 1})
        for (int a : {0, 1, 2, 127, 128, 254, 255}) {
          // A third pattern, neither old nor new, reveals a write to the half that must stay
          // untouched.
          std::vector<uint8_t> out = start;
          f(out.data(), fresh.data(), old.data(), bytes, parity, a);
          for (int i = 0; i < static_cast<int>(out.size()); ++i) {
            const uint8_t want = (i < bytes && (i & 1) == parity)
                                     ? static_cast<uint8_t>(AlphaTable[a][fresh[i]] + AlphaTable[255 - a][old[i]])
                                     : start[i];
            ASSERT_EQ(out[i], want) << static_cast<int>(k) << " bytes " << bytes << " parity " << parity
                                    << " a " << a << " at " << i;
          }
        }
  }
}

TEST(EffectKernels, SoftWipeVariantsMatchTheTable) {
  InitAlphaTable();
  std::vector<uint8_t> fresh(1000), old(1000), mask(1000);
  uint32_t v = 7;
  for (size_t i = 0; i < fresh.size(); ++i) {
    v = v * 1103515245u + 12345u;
    fresh[i] = static_cast<uint8_t>(v >> 24);
    old[i] = static_cast<uint8_t>(v >> 16);
    mask[i] = static_cast<uint8_t>(v >> 8);
  }
  for (EffectKernel k : {EffectKernel::kScalar, EffectKernel::kSse2}) {
    if (!HasEffectKernel(k)) continue;
    const SoftWipeRowFn f = SoftWipeKernel(k);
    for (int bytes : {0, 1, 15, 16, 17, 999})
      for (int a : {1, 100, 254, 255, 256, 300, 509, 511}) {
        // The output starts as the old picture, the state a wipe works on, so where a - mask is 0
        // or less it must still hold the old byte.
        std::vector<uint8_t> out = old;
        f(out.data(), fresh.data(), old.data(), mask.data(), bytes, a);
        for (int i = 0; i < static_cast<int>(out.size()); ++i) {
          // At a = 300 a mask of 40 gives 260 and the plain new byte, while a mask of 100 gives
          // 200 and a blend.
          const int kk = a - mask[i];
          uint8_t want = old[i];
          if (i < bytes && kk > 254)
            want = fresh[i];
          else if (i < bytes && kk > 0)
            want = static_cast<uint8_t>(AlphaTable[kk][fresh[i]] + AlphaTable[255 - kk][old[i]]);
          ASSERT_EQ(out[i], want) << static_cast<int>(k) << " bytes " << bytes << " a " << a << " at " << i;
        }
      }
  }
}

}  // namespace
}  // namespace zumret

namespace zumret {
namespace {

// A leftover speed of 2 would make the restarted game's effects instant.
TEST(EffectSpeed, ReturnsToNormalAtAGameReset) {
  EngineState& e = test::NewEngine();
  test::SetScript(e, "*start\n", true);
  e.effects.speed = 2;
  ResetGame(e);
  EXPECT_EQ(e.effects.speed, 0);
}

}  // namespace
}  // namespace zumret
