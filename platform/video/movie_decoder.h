// The movie decoder: FFmpeg reads the file (AVI, MPEG-1/2, WebM, MP4 and
// whatever else it knows), a worker thread decodes the video and scales each
// frame into the part of the target rectangle that lies on the screen, and
// hands it over through a small bounded queue. The sound is decoded apart,
// by the sound system (OpenMovieSound), from its own reading of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/decoders.h"

namespace zumret::video {

// Frames larger than this are refused before anything is allocated for them.
constexpr int kMaxMovieSide = 8192;
constexpr int64_t kMaxMoviePixels = int64_t{8192} * 4320;
// Frames decoded ahead of the one shown.
constexpr size_t kFrameQueue = 4;

// Where the movie goes: a rectangle of the screen (it may reach outside).
struct MovieTarget {
  int64_t left = 0, top = 0, width = 0, height = 0;
  int screenWidth = 0, screenHeight = 0;
};

// One frame, already scaled: the visible part of the target rectangle, at
// (x, y) of the screen, rows top-down, 24-bit blue, green, red.
struct MovieFrame {
  int64_t startMs = 0, endMs = 0;  // when it is shown, from the movie's start
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> bgr;
  uint64_t serial = 0;  // counts the frames of a decoder
};

struct MovieInfo {
  bool hasVideo = false;
  bool hasAudio = false;
  int width = 0, height = 0;
};

// Why a movie cannot be played; the number is the step that failed: 1 the
// file cannot be opened or read as a movie, 2 it holds nothing that can be
// decoded, 3 the picture cannot be converted for the screen.
struct MovieError {
  int step = 0;
  std::string reason;  // UTF-8
};

class MovieDecoder {
 public:
  virtual ~MovieDecoder() = default;
  virtual const MovieInfo& info() const = 0;
  // The frame to show at `ms` (from the start): the last one that starts at
  // or before it. With `wait` the worker is waited for until that frame is
  // certain (reproducible runs); without, what has been decoded is taken and
  // frames already late are skipped. Null while no frame is due.
  virtual std::shared_ptr<const MovieFrame> FrameAt(int64_t ms, bool wait) = 0;
  // Every frame has been decoded and `ms` is past the end of the last one.
  virtual bool VideoEnded(int64_t ms) = 0;
  // From the first frame again; false when the file cannot be read again.
  virtual bool Rewind() = 0;
};

// Opens the movie and starts its worker. Null with *error filled when the
// movie cannot be played.
std::unique_ptr<MovieDecoder> OpenMovie(const std::string& pathUtf8, const MovieTarget& target,
                                        MovieError* error);

// The movie's sound in the mixer's format, or null when it has none.
std::unique_ptr<audio::PcmStream> OpenMovieSound(const std::string& pathUtf8);

// Writes a movie for tests and benchmarks: `frames` frames of w x h at 25
// a second (MPEG-1 video in an MPEG program stream), each pictured by
// `paint` (frame number, row-major RGB24 buffer). False when it cannot.
bool WriteTestMovie(const std::string& pathUtf8, int w, int h, int frames,
                    void (*paint)(int frame, int w, int h, uint8_t* rgb));

}  // namespace zumret::video
