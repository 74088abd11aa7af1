// MIDI through FluidSynth with a General MIDI soundfont, rendered without an
// audio driver. The player runs on the synthesiser's sample clock, so the
// rendering is the same on every run; a song ends at its last tick (the
// player would report it as playing for seconds of silent release after).
#include <fluidsynth.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

constexpr int kRenderBlock = 64;  // the synthesiser's own block: ticks advance per block

// Synthesisers with the soundfont loaded, kept for the next song: loading
// the soundfont takes far longer than a song's start should.
struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

std::mutex g_poolMutex;
// Kept for the life of the process (never destroyed, so never leaked).
std::vector<Synth>& Pool() {
  static auto* pool = new std::vector<Synth>;
  return *pool;
}

void SilenceLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

bool TakeSynth(Synth* out) {
  {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!Pool().empty()) {
      *out = Pool().back();
      Pool().pop_back();
      return true;
    }
  }
  const std::string& font = MidiSoundfontPath();
  if (font.empty()) return false;
  SilenceLog();
  Synth s;
  s.settings = new_fluid_settings();
  if (!s.settings) return false;
  fluid_settings_setnum(s.settings, "synth.sample-rate", kMixRate);
  fluid_settings_setnum(s.settings, "synth.gain", 0.5);
  fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth || fluid_synth_sfload(s.synth, font.c_str(), 1) == FLUID_FAILED) {
    if (s.synth) delete_fluid_synth(s.synth);
    delete_fluid_settings(s.settings);
    return false;
  }
  *out = s;
  return true;
}

void ReturnSynth(const Synth& s) {
  fluid_synth_system_reset(s.synth);
  std::lock_guard<std::mutex> lock(g_poolMutex);
  Pool().push_back(s);
}

// The header a Standard MIDI File starts with: "MThd", length 6, format
// 0-2, at least one track, a non-zero division.
bool LooksLikeMidi(const std::string& b) {
  if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return false;
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  const uint32_t len = at(4) << 24 | at(5) << 16 | at(6) << 8 | at(7);
  const int format = at(8) << 8 | at(9);
  const int tracks = at(10) << 8 | at(11);
  const int division = at(12) << 8 | at(13);
  return len >= 6 && format <= 2 && tracks >= 1 && division != 0;
}

class MidiStream : public PcmStream {
 public:
  MidiStream(std::string bytes, const Synth& s) : bytes_(std::move(bytes)), synth_(s) {
    channels_ = 2;
    rate_ = kMixRate;
  }
  ~MidiStream() override {
    StopPlayer();
    ReturnSynth(synth_);
  }

  bool Start() {
    StopPlayer();
    fluid_synth_system_reset(synth_.synth);
    ended_ = false;
    player_ = new_fluid_player(synth_.synth);
    if (!player_) return false;
    if (fluid_player_add_mem(player_, bytes_.data(), bytes_.size()) != FLUID_OK ||
        fluid_player_play(player_) != FLUID_OK) {
      StopPlayer();
      return false;
    }
    return true;
  }

  int Read(int16_t* out, int frames) override {
    int done = 0;
    while (done < frames && !ended_ && player_) {
      const int n = std::min(kRenderBlock, frames - done);
      int16_t* p = out + static_cast<size_t>(done) * 2;
      fluid_synth_write_s16(synth_.synth, n, p, 0, 2, p, 1, 2);
      done += n;
      const int total = fluid_player_get_total_ticks(player_);
      if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE ||
          (total > 0 && fluid_player_get_current_tick(player_) >= total))
        ended_ = true;
    }
    return done;
  }

  bool Rewind() override { return Start(); }

 private:
  void StopPlayer() {
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
  }

  std::string bytes_;
  Synth synth_;
  fluid_player_t* player_ = nullptr;
  bool ended_ = false;
};

}  // namespace

const std::string& MidiSoundfontPath() {
  static const std::string path = [] {
    const char* candidates[] = {std::getenv("ZUMRET_SOUNDFONT"), "/usr/share/sounds/sf2/TimGM6mb.sf2",
                                "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    for (const char* c : candidates) {
      if (c && *c && fluid_is_soundfont(c)) return std::string(c);
    }
    return std::string();
  }();
  return path;
}

std::unique_ptr<PcmStream> OpenMidi(std::unique_ptr<ByteReader> in) {
  if (!in || in->Size() > kMaxMidiBytes) return nullptr;
  in->Seek(0);
  std::string bytes(static_cast<size_t>(in->Size()), '\0');
  bytes.resize(in->Read(bytes.data(), bytes.size()));
  if (!LooksLikeMidi(bytes)) return nullptr;
  Synth s;
  if (!TakeSynth(&s)) return nullptr;
  auto stream = std::make_unique<MidiStream>(std::move(bytes), s);
  if (!stream->Start()) return nullptr;
  return stream;
}

}  // namespace zumret::audio
