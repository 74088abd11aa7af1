// Movies through the script: the picture at each moment, the sound, clicks,
// the position rectangle, asynchronous loops, archives and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "platform/fs/fs.h"
#include "sound/movie.h"
#include "sound/sound_internal.h"
#include "tests/unit/sound_media_test.h"

namespace zumret {
namespace {

using namespace soundtest;
namespace stdfs = std::filesystem;

std::string MovieFixture(const char* name) {
  return std::string(ZUMRET_SOURCE_DIR) + "/tests/fixtures/movie/" + name;
}

// The fixtures show a quarter second each of red, green, blue and white.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// Compares channel by channel and allows a difference of 48, since decoded colours aren't exact:
// 0xF01008 passes for red, while green differs by 255 in two channels. Bits above the low 24 are
// ignored, so Pixel's out-of-window value 0xFFFFFFFF would pass as white.
bool Near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(want >> shift & 0xFF);
    if (std::abs(a - b) > 48) return false;
  }
  return true;
}

std::string Hex(uint32_t c) {
  // Six digits is a minimum width; the out-of-window value prints eight, which still fits.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", c);
  return buf;
}

// The script commands block while a movie plays, so the picture has to be observed from inside
// them. The tests install a host probe, which is handed the current time at each poll, let it
// store pixels in samples_, and check those after the command returns. The probe is removed before
// its captured locals go out of scope.
class MovieTest : public SoundRig {
 protected:
  // The window's pixel (x, y) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    const FrameBuffer& w = e().screen.window;
    // No 0xRRGGBB pixel has the top byte set, so this value can't equal a real colour in an exact
    // comparison.
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) return 0xFFFFFFFFu;
    // The bytes lie in the order blue, green, red.
    const uint8_t* p = w.At(x, y);
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  // Samples pixel (x, y) at the first poll at or after each time (ms after
  // `base`).
  void Sample(uint32_t base, std::vector<uint32_t> times, int x, int y) {
    samples_.clear();
    // The times are captured by value because the probe runs after Sample has returned.
    host().probe = [this, base, times, x, y](uint32_t now) {
      // A sample is filed under the time asked for, not the time of the poll, and the count check
      // keeps the first one. After a long gap between polls, several times may receive the same
      // pixel.
      for (uint32_t t : times)
        if (now >= base + t && !samples_.count(t)) samples_[t] = Pixel(x, y);
    };
  }
  // Reading a missing key with [] inserts 0, which equals kBlack, so a check for black needs
  // separate proof that the sample was taken.
  std::map<uint32_t, uint32_t> samples_;
};

TEST_F(MovieTest, EachFormatShowsTheFrameOfItsTime) {
  for (const char* file : {"colours.avi", "colours.mpg", "colours.webm", "colours.mp4", "silent.avi"}) {
    SCOPED_TRACE(file);
    Put(file, ReadBytes(MovieFixture(file)));
    const uint32_t start = now();
    // These are the midpoints of the four quarter seconds, as far as possible from a change of
    // colour.
    Sample(start, {125, 375, 625, 875}, 320, 240);
    MustRun(std::string("mpegplay \"") + file + "\",0");
    host().probe = nullptr;
    const uint32_t want[] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) {
      // For i = 2 this gives 625, the middle of the blue quarter.
      const uint32_t t = 125 + 250 * static_cast<uint32_t>(i);
      // Without this stop, a sample that was never taken would be read as black.
      ASSERT_TRUE(samples_.count(t)) << t;
      EXPECT_TRUE(Near(samples_[t], want[i])) << t << " ms: " << Hex(samples_[t]);
    }
    // It ends with its last frame and the game's picture shows again.
    EXPECT_GE(now() - start, 950u);
    // The movie lasts about a second; the bounds leave 50 ms below that and 200 ms above for
    // starting and finishing.
    EXPECT_LE(now() - start, 1200u);
    EXPECT_FALSE(MovieActive(e()));
    EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kMovie));
    EXPECT_EQ(Pixel(320, 240), kBlack);
    EXPECT_EQ(e().sound.moviePlaying, 0);
  }
}

// Plays one movie at two volumes and compares the level of the same stretch of each pass in a
// single recording. The tone is counted over half a second, hence 440 expected sign changes.
TEST_F(MovieTest, TheSoundPlaysAtTheMusicVolume) {
  Put("m.avi", ReadBytes(MovieFixture("colours.avi")));
  MustRun("bgmvol 100");
  const uint32_t first = now();
  MustRun("mpegplay \"m.avi\",0");
  MustRun("bgmvol 50");
  const uint32_t second = now();
  MustRun("mpegplay \"m.avi\",0");
  const uint32_t end = now();
  // Runs the clock on after the movie, so that the recording holds the stretch read by the silence
  // check at the end.
  Advance(200);
  const std::vector<int16_t> out = Captured();
  // The stretch from 200 to 800 ms keeps clear of the start and end of the one-second movie.
  const double loud = LeftRms(out, Frame(first + 200), Frame(first + 800));
  const double quiet = LeftRms(out, Frame(second + 200), Frame(second + 800));
  // Also guards the ratio below, which would mean nothing if the first pass were silent.
  EXPECT_GT(loud, 1000);
  // Attenuation 50: -12.5 dB.
  EXPECT_NEAR(Db(quiet / loud), -12.5, 1.0);
  // A 440 Hz tone: 880 sign changes a second.
  EXPECT_NEAR(LeftCrossings(out, Frame(first + 200), Frame(first + 700)), 440, 20);
  // Measuring starts 50 ms after the command returned, which leaves room for sound already on its
  // way out.
  EXPECT_LT(LeftRms(out, Frame(end + 50), Frame(end + 200)), 1);
}

TEST_F(MovieTest, EachFormatCarriesItsSound) {
  const char* files[] = {"colours.avi", "colours.mpg", "colours.webm", "colours.mp4"};
  std::vector<uint32_t> starts;
  for (const char* file : files) {
    Put(file, ReadBytes(MovieFixture(file)));
    // The movies run one after another into one recording; these start times find each one's part
    // in it.
    starts.push_back(now());
    MustRun(std::string("mpegplay \"") + file + "\",0");
  }
  const std::vector<int16_t> out = Captured();
  for (size_t i = 0; i < starts.size(); ++i)
    EXPECT_GT(LeftRms(out, Frame(starts[i] + 200), Frame(starts[i] + 800)), 1000) << files[i];
}

// Runs each playing command in a clickable and an unclickable form and tells them apart by how
// long the command blocked.
TEST_F(MovieTest, AClickEndsOnlyAClickableMovie) {
  Put("m.mpg", ReadBytes(MovieFixture("colours.mpg")));
  struct Case {
    const char* line;
    bool ends;
  } cases[] = {
      {"mpegplay \"m.mpg\",1", true},      {"mpegplay \"m.mpg\",0", false},
      {"avi \"m.mpg\",1", true},           {"avi \"m.mpg\",0", false},
      {"movie \"m.mpg\",click", true},     {"movie \"m.mpg\"", false},
      {"mpegplay2 %1,\"m.mpg\",1", true},  {"mpegplay2 %1,\"m.mpg\",0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const uint32_t start = now();
    // The click is queued with future times before the command starts, since the test gets no turn
    // while the command blocks.
    host().Post(start + 300, Message{kMsgLButtonDown, 0, MakeLParam(5, 5)});
    host().Post(start + 310, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
    MustRun(c.line);
    const uint32_t took = now() - start;
    if (c.ends) {
      // The movie ends on the release at 310 ms, not on the press at 300; the upper bound leaves
      // 30 ms for the next poll.
      EXPECT_GE(took, 310u);
      EXPECT_LT(took, 340u);
    } else {
      // With clicks off the movie has to run its full second, less 50 ms of slack.
      EXPECT_GE(took, 950u);
    }
    EXPECT_EQ(e().input.leftClick, 0);  // cleared afterwards
    EXPECT_FALSE(MovieActive(e()));
  }
}

// A reset chosen from the menu ends mpegplay and movie; avi plays on.
TEST_F(MovieTest, AResetRequestEndsAllButAvi) {
  Put("m.avi", ReadBytes(MovieFixture("silent.avi")));
  struct Case {
    const char* line;
    bool ends;
  } cases[] = {{"mpegplay \"m.avi\",0", true}, {"movie \"m.avi\",loop", true}, {"avi \"m.avi\",0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const uint32_t start = now();
    uint32_t asked = 0;
    host().probe = [&](uint32_t t) {
      // The request is raised once, at the first poll from 300 ms on. Without the check on asked,
      // a poll after the executor had cleared the flag would raise it again.
      if (t >= start + 300 && !asked) {
        e().flags.resetRequested = 1;
        asked = t;
      }
    };
    // The executor makes the reset after the command: to *start, here.
    MustRun(std::string(c.line) + "\n*start");
    host().probe = nullptr;
    // A cleared flag shows that the executor carried out the reset, also for avi, where that waits
    // until the movie is over.
    EXPECT_EQ(e().flags.resetRequested, 0);
    // The looping movie has no end of its own, so coming back within 40 ms of the request can only
    // be due to the reset.
    if (c.ends) EXPECT_LT(now() - start, 340u);
    else EXPECT_GE(now() - start, 950u);
    EXPECT_FALSE(MovieActive(e()));
  }
}

TEST_F(MovieTest, AnAsynchronousLoopPlaysOnUntilStopped) {
  Put("m.avi", ReadBytes(MovieFixture("colours.avi")));
  MustRun("bgmdownmode 1");
  const uint32_t start = now();
  MustRun("movie \"m.avi\",async,loop");
  EXPECT_TRUE(MovieActive(e()));
  EXPECT_EQ(now(), start);  // the script goes on at once
  EXPECT_EQ(e().sound.moviePlaying, 1);
  // Each pass starts over at a timer tick after the last: within 30 ms.
  Sample(start, {125, 1375, 2625}, 320, 240);
  MustRun("wait 3000");
  host().probe = nullptr;
  EXPECT_TRUE(Near(samples_[125], kRed)) << Hex(samples_[125]);
  EXPECT_TRUE(Near(samples_[1375], kRed)) << Hex(samples_[1375]);
  EXPECT_TRUE(Near(samples_[2625], kGreen)) << Hex(samples_[2625]);
  EXPECT_TRUE(mixer().StreamRunning(StreamSlot::kMovie));
  // While a movie plays on, another is refused.
  auto f = Run("movie \"m.avi\"");
  // A refused command comes back from Run as an error object, and the checks below read through
  // it.
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "movie命令への指定が間違っています。");
  MustRun("movie stop");
  EXPECT_FALSE(MovieActive(e()));
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kMovie));
  EXPECT_EQ(e().sound.moviePlaying, 0);
  EXPECT_EQ(Pixel(320, 240), kBlack);  // repainted
  MustRun("movie stop");  // nothing left to stop
}

// The picture and the sound stream of an asynchronous movie must both be gone after StopAllSound,
// with no script command involved.
TEST_F(MovieTest, StopAllSoundEndsAMoviePlayingOn) {
  Put("m.avi", ReadBytes(MovieFixture("colours.avi")));
  MustRun("movie \"m.avi\",async");
  ASSERT_TRUE(MovieActive(e()));
  // A repaint of the game's picture keeps the movie on top.
  PaintWindow(e());
  EXPECT_TRUE(Near(Pixel(320, 240), kRed)) << Hex(Pixel(320, 240));
  StopAllSound(e(), true);
  EXPECT_FALSE(MovieActive(e()));
  EXPECT_FALSE(mixer().StreamPresent(StreamSlot::kMovie));
}

TEST_F(MovieTest, ABlockingLoopEndsOnAClick) {
  Put("m.avi", ReadBytes(MovieFixture("silent.avi")));
  const uint32_t start = now();
  // Just the release is posted, without a press before it. At 2500 ms the one-second movie is in
  // its third pass.
  host().Post(start + 2500, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
  // 1125 ms is 125 ms into the second pass, so red shows that the movie started over.
  Sample(start, {1125}, 320, 240);
  MustRun("movie \"m.avi\",loop,click");
  host().probe = nullptr;
  EXPECT_TRUE(Near(samples_[1125], kRed)) << Hex(samples_[1125]);
  // A loop doesn't end by itself, so the elapsed time must match the time of the click to within
  // 20 ms.
  EXPECT_NEAR(static_cast<double>(now() - start), 2500, 20);
}

TEST_F(MovieTest, ThePictureFillsItsRectangleOnly) {
  Put("m.avi", ReadBytes(MovieFixture("silent.avi")));
  // The numbers after pos are left, top, width and height, and the right and bottom edges are
  // exclusive: 100 + 200 = 300, so column 299 is inside and 300 outside. A rectangle at -50 with
  // size 100 shows on columns 0 to 49, which makes (50, 50) the first pixel past its corner.
  struct Case {
    const char* options;
    int inX, inY;    // a pixel inside the rectangle
    int outX, outY;  // one outside
  } cases[] = {
      {",pos,100,50,200,100", 110, 60, 99, 60},
      {",position,100,50,200,100", 299, 149, 300, 149},
      {",pos,600,440,100,100", 639, 479, 599, 479},  // partly off the screen
      {",pos,-50,-50,100,100", 0, 0, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const uint32_t start = now();
    samples_.clear();
    host().probe = [&](uint32_t t) {
      // Here the keys are plain indices, 0 for the inside pixel and 1 for the outside one. Both
      // are read at one poll, about 100 ms in, while the movie is still red.
      if (t >= start + 100 && !samples_.count(0)) {
        samples_[0] = Pixel(c.inX, c.inY);
        samples_[1] = Pixel(c.outX, c.outY);
      }
    };
    MustRun(std::string("movie \"m.avi\"") + c.options);
    host().probe = nullptr;
    EXPECT_TRUE(Near(samples_[0], kRed)) << Hex(samples_[0]);
    // A missing sample would also read as black; the red check above proves that the probe ran, as
    // it stores both together.
    EXPECT_EQ(samples_[1], kBlack);
  }
  // A rectangle wholly off the screen shows nothing but still plays.
  const uint32_t start = now();
  // Nothing can be sampled here, so the blocking time is the evidence that the movie ran through.
  MustRun("movie \"m.avi\",pos,5000,5000,100000,100000");
  EXPECT_GE(now() - start, 950u);
}

// In a 640x480 window avi fills the window; in a 1024x768 one the picture covers 800x600, so its
// last pixel is (799, 599).
TEST_F(MovieTest, AviPlacementFollowsTheWindowWidth) {
  Put("m.avi", ReadBytes(MovieFixture("silent.avi")));
  struct Case {
    int width, height;
    int inX, inY;  // the last pixel of the picture
  } cases[] = {{640, 480, 639, 479}, {1024, 768, 799, 599}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The new size has to be in the state before the surfaces are created from it, and the repaint
    // then gives the window its black background before the movie starts.
    e().screen.width = c.width;
    e().screen.height = c.height;
    CreateScreenSurfaces(e());
    PaintWindow(e());
    const uint32_t start = now();
    samples_.clear();
    host().probe = [&](uint32_t t) {
      if (t >= start + 100 && !samples_.count(0)) {
        samples_[0] = Pixel(c.inX, c.inY);
        samples_[1] = Pixel(c.inX + 1, c.inY);
        samples_[2] = Pixel(c.inX, c.inY + 1);
      }
    };
    MustRun("avi \"m.avi\",0");
    host().probe = nullptr;
    EXPECT_TRUE(Near(samples_[0], kRed)) << Hex(samples_[0]);
    // At width 640 the neighbouring pixels lie outside the window, where Pixel returns 0xFFFFFFFF
    // and not black.
    if (c.width != 640) {
      EXPECT_EQ(samples_[1], kBlack);
      EXPECT_EQ(samples_[2], kBlack);
    }
  }
}

TEST_F(MovieTest, Mpegplay2TellsWhetherTheMoviePlayed) {
  Put("m.mpg", ReadBytes(MovieFixture("colours.mpg")));
  Put("junk.mpg", std::string(5000, 'x'));
  // Both variables start at 7, so a 1 or a 0 afterwards must have been written by mpegplay2.
  // MustRun also requires that the junk file gives a 0 and no script error.
  MustRun("mov %1,7\nmpegplay2 %1,\"m.mpg\",0\nmov %2,7\nmpegplay2 %2,\"junk.mpg\",0");
  EXPECT_EQ(NumVar(e(), 1), 1);
  EXPECT_EQ(NumVar(e(), 2), 0);
}

TEST_F(MovieTest, BadInputIsReported) {
  Put("junk.avi", std::string(5000, 'x'));
  std::string big = ReadBytes(MovieFixture("silent.avi"));
  // The picture's size, in the stream format's bitmap header, made absurd.
  const size_t strf = big.find("strf");
  // Going on with npos would wrap round in the offset below and overwrite the start of the file.
  ASSERT_NE(strf, std::string::npos);
  for (int i = 0; i < 2; ++i) {
    const uint32_t v = 60000;
    // After the four letters "strf" come a four-byte chunk size and the header's own four-byte
    // size, so the width is at offset 12 and the height at 16. AVI stores them little-endian, and
    // the copy writes them in the machine's own byte order.
    std::memcpy(&big[strf + 12 + 4 * i], &v, 4);
  }
  Put("big.avi", big);
  struct Case {
    const char* line;
    const char* title;  // null: no error
    // Null next to a title accepts any text that isn't empty.
    const char* message;
  } cases[] = {
      {"movie \"m.avi\",fast", "エラー", "movie命令に与えるパラメータが間違っています。"},
      {"movie \"m.avi\",pos,1,2,3", "構文エラー", "コンマが必要なところにコンマが有りません。"},
      {"mpegplay2 $1,\"m.avi\",0", "構文エラー", "mpegplay2の第一引数は数字変数です。"},
      {"mpegplay \"none.mpg\",0", "ロードエラー", "ファイルnone.mpgを開けません。"},
      {"avi \"none.avi\",0", "ロードエラー", "ファイルnone.aviを開けません。"},
      {"movie \"none.avi\",click", "ロードエラー", "ファイルnone.aviを開けません。"},
      {"noloaderror\nmovie \"none.avi\",click\navi \"none.avi\",1\nmpegplay \"none.avi\",1", nullptr, nullptr},
      {"avi \"junk.avi\",0", "AVI Error 1", nullptr},
      {"mpegplay \"junk.avi\",0", "AVI Error 1", nullptr},
      {"avi \"big.avi\",0", "AVI Error 1", "zumret: the frame size 60000x60000 is too large"},
  };
  // The cases with wrong parameters name this file, so it has to exist for the error to come from
  // the parameters and not from a failed load.
  Put("m.avi", ReadBytes(MovieFixture("silent.avi")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The noloaderror case switches load errors off in the shared engine; without this reset the
    // setting would carry over into later cases.
    e().diag.noLoadError = 0;
    auto f = Run(c.line);
    if (!c.title) {
      EXPECT_FALSE(f) << f->title << ": " << f->message;
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, c.title);
    if (c.message) EXPECT_EQ(f->message, c.message);
    else EXPECT_FALSE(f->message.empty());
    // A command that failed must not leave a movie half started, which would also disturb the next
    // case.
    EXPECT_FALSE(MovieActive(e()));
  }
}

TEST_F(MovieTest, ADamagedMoviePlaysWhatItCanAndEnds) {
  const std::string whole = ReadBytes(MovieFixture("colours.mpg"));
  std::string flipped = whole;
  // The first 2000 bytes stay whole, so the damage falls on the body of the file. XOR with a
  // nonzero value changes each byte it touches.
  for (size_t i = 2000; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"half.mpg", whole.substr(0, whole.size() / 2)}, {"flipped.mpg", flipped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.bytes);
    const uint32_t start = now();
    // mpegplay2 puts its outcome in a variable, so a movie that can't be played needn't stop the
    // script. The value isn't checked, since either outcome is acceptable here.
    MustRun(std::string("mpegplay2 %1,\"") + c.name + "\",0");
    // The bound is what catches a decoder that hangs or waits on broken data.
    EXPECT_LE(now() - start, 1500u);
    EXPECT_FALSE(MovieActive(e()));
  }
}

TEST_F(MovieTest, AnArchivedMoviePlaysFromACopyThatIsDeletedAfterwards) {
  const std::string movie = ReadBytes(MovieFixture("silent.avi"));
  // Builds an archive with one entry by hand: the name with its terminating zero, a type byte,
  // then the data offset and two sizes as big-endian 32-bit numbers. The sizes are equal because
  // the data is stored as it is.
  std::string table = "op.avi";
  table.push_back('\0');
  table.push_back('\0');  // stored
  auto be32 = [&](uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) table.push_back(static_cast<char>(v >> sh));
  };
  // The offset counts from the start of the data area, not of the file, so the first entry has 0.
  be32(0);
  be32(static_cast<uint32_t>(movie.size()));
  be32(static_cast<uint32_t>(movie.size()));
  // The entry count, 1, in two big-endian bytes. The character list keeps the leading zero, at
  // which a string literal would end.
  std::string arc = {'\0', '\1'};
  // The data area follows a 6-byte header (count and this offset) and the table: 6 + (6 + 2 + 12)
  // = 26.
  const uint32_t offset = static_cast<uint32_t>(6 + table.size());
  for (int sh = 24; sh >= 0; sh -= 8) arc.push_back(static_cast<char>(offset >> sh));
  Put("arc.zra", arc + table + movie);
  const std::string copy = fs::TempDir() + "op.avi";
  bool seen = false;
  // The copy exists just while the command runs, so the probe remembers having seen it at any
  // poll.
  host().probe = [&](uint32_t) { seen = seen || stdfs::exists(copy); };
  const uint32_t start = now();
  // The archive opened by zra stays in use for the asynchronous movie further down.
  MustRun("zra\nmovie \"op.avi\"");
  host().probe = nullptr;
  EXPECT_GE(now() - start, 950u);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(stdfs::exists(copy));
  // An asynchronous one keeps its copy until it is stopped.
  MustRun("movie \"op.avi\",async");
  EXPECT_TRUE(stdfs::exists(copy));
  MustRun("movie stop");
  EXPECT_FALSE(stdfs::exists(copy));
}

// The assignments after the colon and on the last line show that the script resumes at the right
// place, both after swf with arguments and after a bare swf.
TEST_F(MovieTest, SwfPassesOverItsStatement) {
  MustRun("swf \"a.swf\",1,2 : mov %3,4\nswf\nmov %5,6");
  EXPECT_EQ(NumVar(e(), 3), 4);
  EXPECT_EQ(NumVar(e(), 5), 6);
}

}  // namespace
}  // namespace zumret
