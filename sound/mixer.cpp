/*
 * Sums the running channels and streams into a 32-bit accumulator, then clamps the total to 16-bit
 * stereo. A channel keeps two states apart: playing is what the engine asked for, running is
 * whether the mixing still takes frames from it. When a one-shot runs out, mixing clears running
 * and raises stopSignalled, and a later IsPlaying or HandOver call does the release. The mutex is
 * not recursive, so code already holding it goes through StopLocked rather than Stop.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zumret {

namespace {

constexpr int32_t kUnity = 65536;

// Capping at 1.0 keeps sample times gain within 32 bits in Accumulate. The negated test also turns
// NaN into 0. A gain of 0.5 gives 32768.
int32_t Q16(double gain) {
  if (!(gain > 0)) return 0;
  return static_cast<int32_t>(std::lround(std::min(gain, 1.0) * kUnity));
}

void Accumulate(int32_t* acc, const int16_t* src, size_t samples, int32_t gain) {
  if (gain == kUnity) {
    for (size_t i = 0; i < samples; ++i) acc[i] += src[i];
  } else {
    for (size_t i = 0; i < samples; ++i) acc[i] += (src[i] * gain) >> 16;
  }
}

}  // namespace

// The last step is a jump: 99 gives -2475, 100 gives -10000.
int32_t VolumeOfAttenuation(int32_t attenuation) { return attenuation == 100 ? -10000 : -25 * attenuation; }

// For example, attenuation 80 is volume -2000, a gain of 0.1, which Q16 rounds to 6554.
double GainOfVolume(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

bool Mixer::SkipIfIdle(uint64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Channel& c : channels_)
    if (c.running) return false;
  for (const Stream& s : streams_)
    if (s.stream && !s.ended) return false;
  framesMixed_ += frames;
  return true;
}

// Needs the lock held and a sound with at least one frame, since a looping sound of length 0 would
// never advance i. A loop may wrap several times in a block: with 100 frames, position 90 and a
// block of 50, it takes 10, wraps, then takes 40.
void Mixer::MixChannel(Channel& c, int frames) {
  const SoundFrames& data = *c.sound;
  const size_t length = data.size() / 2;
  // The offset counts for one block only. If it equals the block's size, nothing is mixed now and
  // the sound begins at frame 0 of the next block.
  int i = std::min(c.startOffset, frames);
  c.startOffset = 0;
  while (i < frames) {
    const size_t take = std::min<size_t>(static_cast<size_t>(frames - i), length - c.pos);
    Accumulate(acc_.data() + static_cast<size_t>(i) * 2, data.data() + c.pos * 2, take * 2, c.gain);
    c.pos += take;
    i += static_cast<int>(take);
    if (c.pos < length) break;
    c.pos = 0;
    if (c.runLoop) continue;
    c.running = false;
    c.stopSignalled = true;
    // If an intro has 200 frames left in a block of 512, the next channel gets offset 200. Mix
    // visits channels in ascending order, so it reaches that higher channel later in the same pass
    // and fills the remaining 312 frames.
    if (c.chainTo >= 0) {
      Channel& next = channels_[static_cast<size_t>(c.chainTo)];
      c.chainTo = -1;
      if (next.sound && !next.sound->empty()) {
        next.running = true;
        next.runLoop = true;
        next.pos = 0;
        next.stopSignalled = false;
        next.startOffset = i;
      }
    }
    break;
  }
}

void Mixer::Mix(int16_t* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t samples = static_cast<size_t>(frames) * 2;
  acc_.assign(samples, 0);
  bool any = false;
  for (Channel& c : channels_) {
    if (!c.running || !c.sound || c.sound->empty()) continue;
    MixChannel(c, frames);
    any = true;
  }
  for (Stream& s : streams_) {
    if (!s.stream || s.ended) continue;
    scratch_.resize(samples);
    int got = 0;
    // A stream may deliver less than asked, so reading goes on until the block is full or Read
    // gives nothing. Just the frames received are added, as the rest of scratch_ may hold another
    // stream's samples.
    while (got < frames) {
      const int n = s.stream->Read(scratch_.data() + static_cast<size_t>(got) * 2, frames - got);
      if (n <= 0) break;
      got += n;
    }
    Accumulate(acc_.data(), scratch_.data(), static_cast<size_t>(got) * 2, s.gain);
    if (got < frames) s.ended = true;
    any = true;
  }
  if (!any) {
    std::memset(out, 0, samples * sizeof(int16_t));
  } else {
    // Clamping comes after the whole sum, so loud voices can still cancel out: 30000 + 10000 -
    // 15000 gives 25000, while 40000 alone would become 32767.
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::clamp(acc_[i], -32768, 32767));
  }
  framesMixed_ += static_cast<uint64_t>(frames);
}

void Mixer::Load(int ch, std::shared_ptr<const SoundFrames> frames) {
  if (!Valid(ch)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& c = channels_[static_cast<size_t>(ch)];
  StopLocked(ch);
  c.sound = std::move(frames);
  c.gain = kUnity;
  c.pos = 0;
}

void Mixer::Play(int ch, bool loop, int32_t attenuation) {
  if (!Valid(ch)) return;
  // Must come before the lock below, because SetAttenuation takes the same mutex and would
  // deadlock.
  if (attenuation >= 0) SetAttenuation(ch, attenuation);
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& c = channels_[static_cast<size_t>(ch)];
  c.stopSignalled = false;
  c.loop = loop;
  c.playing = true;
  if (c.sound && !c.sound->empty()) {
    c.running = true;
    c.runLoop = loop;
    c.startOffset = 0;
  }
}

// The caller holds the lock. The loop flag, attenuation and stopSignalled keep their values.
void Mixer::StopLocked(int ch) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  c.playing = false;
  c.running = false;
  c.sound.reset();
  c.pos = 0;
  c.chainTo = -1;
  // Without this, a lower channel's end would start whatever sound had been loaded here since.
  for (Channel& other : channels_)
    if (other.chainTo == ch) other.chainTo = -1;
}

void Mixer::Stop(int ch) {
  if (!Valid(ch)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked(ch);
}

void Mixer::SetAttenuation(int ch, int32_t attenuation) {
  if (!Valid(ch)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& c = channels_[static_cast<size_t>(ch)];
  c.attenuation = attenuation;
  if (!c.sound) return;
  // Computed in 64 bits so a huge attenuation can't overflow before the range check. Values from
  // 101 to 400 pass (400 gives -10000, silence); 401 is refused and the old gain stays.
  const int64_t volume = attenuation == 100 ? -10000 : -25 * int64_t{attenuation};
  if (volume < -10000 || volume > 0) return;  // out of the buffer's range: refused, as a device would
  c.gain = Q16(GainOfVolume(static_cast<int32_t>(volume)));
}

// Asking has a side effect: the first call after a one-shot's end releases its sound.
bool Mixer::IsPlaying(int ch) {
  if (!Valid(ch)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& c = channels_[static_cast<size_t>(ch)];
  // A channel asked to play without a sound has nothing that could end: it
  // does not count as playing, or a wait for it would never end.
  if (!c.playing || c.loop || !c.sound) return false;
  if (!c.stopSignalled) return true;
  StopLocked(ch);
  return false;
}

bool Mixer::Loaded(int ch) {
  if (!Valid(ch)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_[static_cast<size_t>(ch)].sound != nullptr;
}

bool Mixer::Playing(int ch) {
  if (!Valid(ch)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_[static_cast<size_t>(ch)].playing;
}

bool Mixer::Looping(int ch) {
  if (!Valid(ch)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_[static_cast<size_t>(ch)].loop;
}

int32_t Mixer::Attenuation(int ch) {
  if (!Valid(ch)) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_[static_cast<size_t>(ch)].attenuation;
}

void Mixer::StopLooping() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int ch = 0; ch < kSoundChannels; ++ch) {
    Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.sound && c.loop && c.playing) StopLocked(ch);
  }
}

void Mixer::ChainOnEnd(int from, int to) {
  // The target must be higher, or Mix would already have passed it in the block where the chain
  // fires.
  if (!Valid(from) || !Valid(to) || to <= from) return;
  std::lock_guard<std::mutex> lock(mutex_);
  channels_[static_cast<size_t>(from)].chainTo = to;
}

bool Mixer::HandOver(int intro, int loop) {
  if (!Valid(intro) || !Valid(loop)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& a = channels_[static_cast<size_t>(intro)];
  if (a.playing && a.sound && a.running) return false;
  // Read before StopLocked, which resets chainTo.
  const bool chained = a.chainTo == loop;
  StopLocked(intro);
  Channel& b = channels_[static_cast<size_t>(loop)];
  b.loop = true;
  b.playing = true;
  // A loop part the chain already started keeps its position; setting it to 0 again would audibly
  // restart it.
  if (!b.running && b.sound && !b.sound->empty() && !chained) {
    b.stopSignalled = false;
    b.running = true;
    b.runLoop = true;
    b.pos = 0;
  }
  b.runLoop = true;
  return true;
}

std::shared_ptr<const SoundFrames> Mixer::Sound(int ch) {
  if (!Valid(ch)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller's share keeps the samples alive even if the channel is stopped afterwards.
  return channels_[static_cast<size_t>(ch)].sound;
}

std::unique_ptr<audio::PcmStream> Mixer::SetStream(StreamSlot slot, std::unique_ptr<audio::PcmStream> stream,
                                                   double gain) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stream& s = streams_[static_cast<size_t>(slot)];
  std::unique_ptr<audio::PcmStream> old = std::move(s.stream);
  s.stream = std::move(stream);
  s.gain = Q16(gain);
  // Cleared so that a new stream is heard even if the previous one had run out.
  s.ended = false;
  return old;
}

void Mixer::SetStreamGain(StreamSlot slot, double gain) {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_[static_cast<size_t>(slot)].gain = Q16(gain);
}

bool Mixer::StreamPresent(StreamSlot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[static_cast<size_t>(slot)].stream != nullptr;
}

bool Mixer::StreamRunning(StreamSlot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Stream& s = streams_[static_cast<size_t>(slot)];
  return s.stream && !s.ended;
}

bool Mixer::StreamEnded(StreamSlot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Stream& s = streams_[static_cast<size_t>(slot)];
  return s.stream && s.ended;
}

void Mixer::RewindStream(StreamSlot slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stream& s = streams_[static_cast<size_t>(slot)];
  if (!s.stream) return;
  // If rewinding fails the stream stays marked as ended, and Mix goes on skipping it.
  s.ended = !s.stream->Rewind();
}

}  // namespace zumret
