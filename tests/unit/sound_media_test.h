// Sound media for the sound tests: WAV files built sample by sample, the
// committed fixtures, and measures of what the mixer produced.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/executor.h"
#include "core/window.h"
#include "gfx/button.h"
#include "platform/audio/audio_output.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "tests/unit/test_support.h"
#include "text/choice.h"
#include "text/wait.h"

namespace zumret::soundtest {

inline std::string Fixture(const char* name) {
  return std::string(ZUMRET_SOURCE_DIR) + "/tests/fixtures/sound/" + name;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// A RIFF WAV: `before` goes between "WAVE" and "fmt " (other chunks, junk);
// `formatExtra` after the 16 bytes of format; `dataSize` overrides the data
// chunk's size field (a truncated file says more than it holds).
struct WavSpec {
  uint16_t tag = 1;
  int channels = 1;
  int rate = 44100;
  int bits = 16;
  std::string before;
  std::string formatExtra;
  int64_t dataSize = -1;
};

inline WavSpec Spec(uint16_t tag, int channels, int rate, int bits) {
  WavSpec w;
  w.tag = tag;
  w.channels = channels;
  w.rate = rate;
  w.bits = bits;
  return w;
}

inline std::string WavBytes(const WavSpec& w, const std::string& data) {
  std::string fmt;
  Le(fmt, w.tag, 2);
  Le(fmt, static_cast<uint32_t>(w.channels), 2);
  Le(fmt, static_cast<uint32_t>(w.rate), 4);
  const int block = w.channels * w.bits / 8;
  Le(fmt, static_cast<uint32_t>(w.rate * block), 4);
  Le(fmt, static_cast<uint32_t>(block), 2);
  Le(fmt, static_cast<uint32_t>(w.bits), 2);
  fmt += w.formatExtra;
  std::string body = "WAVE" + w.before + "fmt ";
  Le(body, static_cast<uint32_t>(fmt.size()), 4);
  body += fmt + "data";
  Le(body, static_cast<uint32_t>(w.dataSize >= 0 ? w.dataSize : static_cast<int64_t>(data.size())), 4);
  body += data;
  std::string out = "RIFF";
  Le(out, static_cast<uint32_t>(body.size()), 4);
  return out + body;
}

inline std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) Le(s, static_cast<uint16_t>(v), 2);
  return s;
}

// A mono 16-bit 44100 Hz WAV of these samples.
inline std::string MonoWav(const std::vector<int16_t>& samples) { return WavBytes(WavSpec{}, Pcm16(samples)); }

inline std::vector<int16_t> Tone(double hz, int rate, int frames, double amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

inline std::vector<int16_t> Constant(int16_t value, int frames) {
  return std::vector<int16_t>(static_cast<size_t>(frames), value);
}

// RMS of the left channel of interleaved stereo frames [from, to).
inline double LeftRms(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(stereo[2 * i]) * stereo[2 * i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// Sign changes of the left channel in [from, to): twice the frequency per
// second of frames.
inline int LeftCrossings(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((stereo[2 * i - 2] < 0) != (stereo[2 * i] < 0)) ++n;
  return n;
}

// The frames of a 44-byte-header PCM WAV (the capture's own layout).
inline std::vector<int16_t> CapturedFrames(const std::string& path) {
  const std::string b = ReadBytes(path);
  std::vector<int16_t> out;
  if (b.size() < 44) return out;
  out.resize((b.size() - 44) / 2);
  std::memcpy(out.data(), b.data() + 44, out.size() * 2);
  return out;
}

// A fresh engine with its sound started in a temporary game directory, on
// a host whose clock moves only when the script waits or the test says so.
// Everything mixed goes to a capture file, read back by Captured().
class SoundRig : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &test::NewEngine();
    host_ = std::make_unique<test::ScheduledHost>();
    e_->host = host_.get();
    capture_ = (dir_ / "capture.wav").string();
    ASSERT_TRUE(audio::OpenCapture(capture_, nullptr));
    StartSound(*e_);
    StartTimer(*e_, 30);
  }
  void TearDown() override {
    audio::CloseCapture();
    SetWaitSoundHooks(nullptr, nullptr);
    SetChoiceSoundHook(nullptr);
    ButtonHooks hooks = CurrentButtonHooks();
    hooks.voicePlaying = nullptr;
    hooks.playChannel = nullptr;
    SetButtonHooks(hooks);
    ResetProcessState(nullptr);  // the engine goes before its host
    GameDirTest::TearDown();
  }

  EngineState& e() { return *e_; }
  test::ScheduledHost& host() { return *host_; }
  Mixer& mixer() { return *e_->sound.mixer; }
  uint32_t now() const { return host_->now; }

  // Runs script lines and stops after them, leaving every sound as it is.
  // The fatal error they raised, if any.
  std::optional<FatalScriptError> Run(const std::string& lines) {
    test::SetScript(*e_, lines + "\n*zz_stop\ngoto *zz_stop\n", true);
    e_->exec.statementLimit = e_->exec.statements + 20000;
    try {
      StatementExecutor(*e_, 0);
    } catch (const EngineExit&) {
    } catch (const FatalScriptError& f) {
      return f;
    }
    e_->exec.statementLimit = 0;
    return std::nullopt;
  }
  void MustRun(const std::string& lines) {
    auto f = Run(lines);
    ASSERT_FALSE(f) << f->title << ": " << f->message;
  }
  // Moves the clock on and mixes up to it.
  void Advance(uint32_t ms) {
    host_->now += ms;
    SyncSound(*e_);
  }
  // Everything mixed from time 0 up to now, as stereo frames.
  std::vector<int16_t> Captured() {
    SyncSound(*e_);
    audio::CloseCapture();
    return CapturedFrames(capture_);
  }
  static size_t Frame(uint32_t ms) { return static_cast<size_t>(audio::FramesForMs(ms)); }

 private:
  EngineState* e_ = nullptr;
  std::unique_ptr<test::ScheduledHost> host_;
  std::string capture_;
};

}  // namespace zumret::soundtest
