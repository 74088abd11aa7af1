// Movies over the game window: avi, mpegplay, mpegplay2 and movie. The
// picture is drawn into the window's framebuffer at the target rectangle as
// the movie's clock passes (the sound's clock while it plays with a device),
// and the sound plays on the mixer's movie stream at the BGM volume. A
// blocking movie pumps messages while it plays; an asynchronous one is
// drawn and looped from the sound housekeeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/movie_decoder.h"

namespace zumret {

struct EngineState;

struct MovieState {
  std::unique_ptr<video::MovieDecoder> decoder;
  std::string temp;  // the copy out of an archive, deleted when the movie ends
  video::MovieTarget target;
  int32_t click = 0, loop = 0, async = 0;  // the options of movie
  bool hasSound = false;
  std::shared_ptr<std::atomic<uint64_t>> soundFrames;  // frames of the sound mixed so far
  uint32_t startMs = 0;  // host clock at the movie's time 0
  // The sound clock with a device: the last position seen and when.
  int64_t soundMs = -1;
  uint32_t soundSeenAt = 0;
  int64_t lastClock = 0;
  std::shared_ptr<const video::MovieFrame> shown;
};

// Whether a movie exists (a blocking one inside its command, or an
// asynchronous one until movie stop).
bool MovieActive(EngineState& e);
// Ends any movie: stops its sound, deletes a temporary copy, clears the
// marks. The window is not repainted here.
void EndMovie(EngineState& e);
// Copies the frame a movie shows into the window's framebuffer, without
// presenting it: a repaint of the game's picture keeps the movie on top.
void DrawMovieFrame(EngineState& e);
// The timer tick: an asynchronous movie shows the frame due, and one that
// loops starts over when it has played to its end.
void MovieHousekeeping(EngineState& e);

}  // namespace zumret
