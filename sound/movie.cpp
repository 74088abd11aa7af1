#include "sound/movie.h"

#include <algorithm>
#include <cstring>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/audio/audio_output.h"
#include "sound/mixer.h"
#include "sound/sound_internal.h"

namespace zumret {

namespace {

// The sound clock is trusted this far past the last position a device
// pulled; beyond, the picture waits for the sound.
constexpr int64_t kSoundLeadMs = 200;

// Counts what the mixer has taken of the movie's sound: the sound's clock.
class CountedSound : public audio::PcmStream {
 public:
  CountedSound(std::unique_ptr<audio::PcmStream> inner, std::shared_ptr<std::atomic<uint64_t>> frames)
      : inner_(std::move(inner)), frames_(std::move(frames)) {
    channels_ = inner_->channels();
    rate_ = inner_->rate();
  }
  int Read(int16_t* out, int frames) override {
    const int n = inner_->Read(out, frames);
    if (n > 0) *frames_ += static_cast<uint64_t>(n);
    return n;
  }
  bool Rewind() override {
    *frames_ = 0;
    return inner_->Rewind();
  }

 private:
  std::unique_ptr<audio::PcmStream> inner_;
  std::shared_ptr<std::atomic<uint64_t>> frames_;
};

double MovieGain(int32_t attenuation) {
  if (attenuation <= 0) return 1.0;
  return GainOfVolume(attenuation >= 100 ? -9999 : -25 * attenuation);
}

MovieState* Current(EngineState& e) { return e.sound.movie.get(); }

bool RealTime(EngineState& e) { return e.sound.mixer && e.sound.mixer->realTime(); }

// Milliseconds of the movie: the host's clock, or, while the sound plays on
// a device, the sound's position (smoothed between the device's pulls).
int64_t MovieClock(EngineState& e, MovieState& m) {
  const uint32_t now = e.host->NowMs();
  int64_t clock = static_cast<uint32_t>(now - m.startMs);
  if (m.hasSound && RealTime(e) && e.sound.mixer->StreamRunning(StreamSlot::kMovie)) {
    const int64_t pos = static_cast<int64_t>(audio::MsForFrames(m.soundFrames->load()));
    if (pos != m.soundMs) {
      m.soundMs = pos;
      m.soundSeenAt = now;
    }
    clock = m.soundMs + std::min<int64_t>(static_cast<uint32_t>(now - m.soundSeenAt), kSoundLeadMs);
    // The host's clock follows the sound, so the picture goes on from here
    // once the sound has ended.
    m.startMs = now - static_cast<uint32_t>(clock);
  }
  m.lastClock = std::max(m.lastClock, clock);
  return m.lastClock;
}

bool Copy(FrameBuffer& w, const video::MovieFrame& f) {
  if (f.width <= 0 || f.height <= 0 || f.x + f.width > w.width || f.y + f.height > w.height) return false;
  if (f.bgr.size() < static_cast<size_t>(f.width) * f.height * 3) return false;
  const size_t row = static_cast<size_t>(f.width) * 3;
  for (int y = 0; y < f.height; ++y) std::memcpy(w.At(f.x, f.y + y), f.bgr.data() + row * y, row);
  return true;
}

void Blit(EngineState& e, const video::MovieFrame& f) {
  FrameBuffer& w = e.screen.window;
  if (w.width != e.screen.width || w.height != e.screen.height) PaintWindow(e);
  if (!Copy(w, f)) return;
  const Rect dirty{f.x, f.y, f.x + f.width - 1, f.y + f.height - 1};
  e.host->Present(w, &dirty);
}

// Draws the frame due now; with `again` the frame shown is drawn once more
// (the game may have drawn over it). With no device the worker is waited
// for, so a run shows the same frames at the same times every time.
void ShowDueFrame(EngineState& e, MovieState& m, bool again) {
  SyncSound(e);
  const int64_t clock = MovieClock(e, m);
  auto frame = m.decoder->FrameAt(clock, !RealTime(e));
  if (frame) {
    m.shown = std::move(frame);
    Blit(e, *m.shown);
  } else if (again && m.shown) {
    Blit(e, *m.shown);
  }
}

bool Completed(EngineState& e, MovieState& m) {
  SyncSound(e);
  if (!m.decoder->VideoEnded(MovieClock(e, m))) return false;
  return !m.hasSound || !e.sound.mixer->StreamRunning(StreamSlot::kMovie);
}

void Restart(EngineState& e, MovieState& m) {
  SyncSound(e);
  m.decoder->Rewind();
  if (m.hasSound) e.sound.mixer->RewindStream(StreamSlot::kMovie);
  m.startMs = e.host->NowMs();
  m.soundMs = -1;
  m.lastClock = 0;
}

// "ファイル%sを開けません。" unless noloaderror; false (nothing to play)
// when the name is missing.
bool ResolveMovie(EngineState& e, const std::string& name, std::string* path, std::string* temp) {
  const Found found = FindSoundFile(e, name, path);
  if (found == Found::kMissing) {
    if (e.diag.noLoadError) return false;
    CannotOpenSound(e, name);
  }
  if (found == Found::kTemp) *temp = *path;
  return true;
}

// Opens the movie and starts it: picture, sound at the BGM attenuation,
// the playing and active marks. Without `quiet` a movie that cannot be
// played is the fatal "AVI Error N" with the decoder's reason; with it the
// command gives up (false). The temporary copy is the movie's from here.
bool StartMovie(EngineState& e, const std::string& path, std::string temp, const video::MovieTarget& target,
                bool quiet) {
  EndMovie(e);
  video::MovieError error;
  std::unique_ptr<video::MovieDecoder> decoder;
  if (target.screenWidth <= 0 || target.screenHeight <= 0)
    error = video::MovieError{4, "zumret: the window has no picture to show the movie in"};
  else
    decoder = video::OpenMovie(path, target, &error);
  if (!decoder) {
    RemoveTempCopy(temp);
    if (quiet) return false;
    ErrorReport(e, "AVI Error " + std::to_string(error.step), error.reason);
  }
  auto m = std::make_unique<MovieState>();
  m->temp = std::move(temp);
  m->target = target;
  m->soundFrames = std::make_shared<std::atomic<uint64_t>>(0);
  Mixer& mixer = TheMixer(e);
  SyncSound(e);
  if (decoder->info().hasAudio) {
    if (auto sound = video::OpenMovieSound(path)) {
      m->hasSound = true;
      mixer.SetStream(StreamSlot::kMovie, std::make_unique<CountedSound>(std::move(sound), m->soundFrames),
                      MovieGain(e.sound.bgmAttenuation));
    }
  }
  m->decoder = std::move(decoder);
  m->startMs = e.host->NowMs();
  e.sound.movie = std::move(m);
  e.sound.moviePlaying = 1;
  return true;
}

void Repaint(EngineState& e) { PaintWindow(e); }

// The wait of a blocking movie. It pumps one message or sleeps a little,
// never past the moment before the next frame is due, so input that
// arrives at a time sees the frame of that time. Ends at the movie's end
// (a looping one starts over unless clicked away or reset), on a click when
// `clickable`, on a reset request when `resettable`, or when the movie was
// ended from inside (the program closing).
void PlayBlocking(EngineState& e, bool clickable, bool resettable, bool loop) {
  InputState& in = e.input;
  const int32_t suspended = e.flags.paintSuspended;
  e.flags.paintSuspended = 1;
  struct Restore {
    EngineState& e;
    int32_t value;
    ~Restore() { e.flags.paintSuspended = value; }
  } restore{e, suspended};
  MovieState* m = Current(e);
  while (m && !e.flags.closing) {
    ShowDueFrame(e, *m, false);
    const bool handled = PumpOne(e, PumpSleep::None);
    m = Current(e);
    if (!m) break;
    if (clickable && in.leftClick) break;
    if (resettable && e.flags.resetRequested) break;
    if (Completed(e, *m)) {
      if (!loop) break;
      Restart(e, *m);
      continue;
    }
    if (!handled) {
      int64_t next = 5;
      if (m->shown) next = std::clamp<int64_t>(m->shown->endMs - m->lastClock - 1, 1, 5);
      e.host->SleepMs(static_cast<uint32_t>(next));
    }
  }
}

std::string ReadName(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

video::MovieTarget WholeWindow(EngineState& e) {
  video::MovieTarget t;
  t.width = t.screenWidth = e.screen.width;
  t.height = t.screenHeight = e.screen.height;
  return t;
}

// The end of a blocking movie: the click flag is cleared and the game's
// picture shows again.
void FinishBlocking(EngineState& e) {
  EndMovie(e);
  e.input.leftClick = 0;
  Repaint(e);
}

// mpegplay and mpegplay2: the whole window, blocking. False when the movie
// could not be played (only with `quiet`).
bool PlayWholeWindow(EngineState& e, const std::string& name, int32_t click, bool quiet) {
  std::string path, temp;
  if (!ResolveMovie(e, name, &path, &temp)) return true;
  if (!StartMovie(e, path, temp, WholeWindow(e), quiet)) return false;
  PlayBlocking(e, click != 0, true, false);
  FinishBlocking(e);
  return true;
}

void cmd_avi(EngineState& e) {
  const std::string name = ReadName(e);
  ReadComma(e);
  const int32_t click = ReadInteger(e);
  std::string path, temp;
  if (!ResolveMovie(e, name, &path, &temp)) return;
  // The picture goes to 640 x 480 in a window 640 wide, else to 800 x 600.
  video::MovieTarget t = WholeWindow(e);
  t.width = e.screen.width == 640 ? 640 : 800;
  t.height = e.screen.width == 640 ? 480 : 600;
  StartMovie(e, path, temp, t, false);
  PlayBlocking(e, click != 0, false, false);
  FinishBlocking(e);
}

void cmd_mpegplay(EngineState& e) {
  const std::string name = ReadName(e);
  ReadComma(e);
  const int32_t click = ReadInteger(e);
  PlayWholeWindow(e, name, click, false);
}

void cmd_mpegplay2(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "mpegplay2の第一引数は数字変数です。");
  ReadComma(e);
  const std::string name = ReadName(e);
  ReadComma(e);
  const int32_t click = ReadInteger(e);
  const bool played = PlayWholeWindow(e, name, click, true);
  NumVar(e, var) = played ? 1 : 0;
  e.input.leftClick = 0;
}

void cmd_movie(EngineState& e) {
  ScriptImage& s = e.script;
  const int32_t start = s.pos;
  std::string word;
  ReadToken(e, word);
  if (word == "stop") {
    if (!MovieActive(e)) return;
    EndMovie(e);
    e.input.leftClick = 0;
    Repaint(e);
    return;
  }
  s.pos = start;
  if (MovieActive(e) && Current(e)->async) {
    // While a movie plays on, only its stop is understood.
    ErrorReport(e, "エラー", "movie命令への指定が間違っています。");
  }
  const std::string name = ReadName(e);
  video::MovieTarget t = WholeWindow(e);
  int32_t click = 0, loop = 0, async = 0;
  std::string path, temp;
  const bool found = ResolveMovie(e, name, &path, &temp);
  while (SkipBlanks(e) == ',') {
    ++s.pos;
    ReadToken(e, word);
    if (word == "position" || word == "pos") {
      ReadComma(e);
      t.left = ReadInteger(e);
      ReadComma(e);
      t.top = ReadInteger(e);
      ReadComma(e);
      t.width = ReadInteger(e);
      ReadComma(e);
      t.height = ReadInteger(e);
    } else if (word == "click") {
      click = 1;
    } else if (word == "loop") {
      loop = 1;
    } else if (word == "async") {
      async = 1;
    } else {
      RemoveTempCopy(temp);
      ErrorReport(e, "エラー", "movie命令に与えるパラメータが間違っています。");
    }
  }
  if (!found) return;
  StartMovie(e, path, temp, t, false);
  MovieState& m = *Current(e);
  m.click = click;
  m.loop = loop;
  m.async = async;
  if (async) {
    ShowDueFrame(e, m, false);
    return;
  }
  PlayBlocking(e, click != 0, true, loop != 0);
  FinishBlocking(e);
}

// The rest of the statement is passed over: up to the line's end or a ":"
// outside quotes.
void cmd_swf(EngineState& e) {
  ScriptImage& s = e.script;
  bool quoted = false;
  for (unsigned char c; (c = s.Cur()) != '\0' && c != '\n'; ++s.pos) {
    if (c == '"') quoted = !quoted;
    else if (c == ':' && !quoted) break;
  }
}

constexpr CommandEntry kRows[] = {
    {"avi", cmd_avi},
    {"mpegplay", cmd_mpegplay},
    {"mpegplay2", cmd_mpegplay2},
    {"movie", cmd_movie},
    {"swf", cmd_swf},
};

}  // namespace

extern const CommandTable kMovieCommandTable = MakeTable("sound/movie.cpp", kRows);

bool MovieActive(EngineState& e) { return Current(e) != nullptr; }

void EndMovie(EngineState& e) {
  SoundState& s = e.sound;
  std::unique_ptr<MovieState> m = std::move(s.movie);
  s.moviePlaying = 0;
  if (!m) return;
  if (s.mixer) {
    SyncSound(e);
    s.mixer->TakeStream(StreamSlot::kMovie);
  }
  m->decoder.reset();  // the worker ends before its file goes
  RemoveTempCopy(m->temp);
}

void DrawMovieFrame(EngineState& e) {
  MovieState* m = Current(e);
  if (m && m->shown) Copy(e.screen.window, *m->shown);
}

void MovieHousekeeping(EngineState& e) {
  MovieState* m = Current(e);
  if (!m || !m->async) return;
  if (m->loop && Completed(e, *m)) Restart(e, *m);
  ShowDueFrame(e, *m, true);
}

}  // namespace zumret
