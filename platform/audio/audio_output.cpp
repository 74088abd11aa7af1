/*
 * Carries mixed sound out of the engine by two separate routes. A device pulls frames from the one
 * registered source through PullOutput, while WriteCapture appends frames to a WAV file between
 * OpenCapture and CloseCapture. Each route has its own mutex, so a slow disk write does not hold
 * the lock a device pull needs.
 */
#include "platform/audio/audio_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zumret::audio {

namespace {

std::mutex g_sourceMutex;
AudioSource* g_source = nullptr;
std::atomic<bool> g_realTime{false};

struct Capture {
  std::FILE* file = nullptr;
  uint64_t dataBytes = 0;
  bool failed = false;
};
std::mutex g_captureMutex;
Capture g_capture;

// RIFF sizes are 32-bit: the data stops growing a little below 4 GiB.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 3;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the data.
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, kMixChannels);
  Put32(h + 24, kMixRate);
  Put32(h + 28, kMixRate * kMixChannels * 2);
  Put16(h + 32, kMixChannels * 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace

void SetOutputSource(AudioSource* source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = source;
}

void PullOutput(int16_t* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  if (g_source) {
    // Mix runs with the mutex held, so a source must not call SetOutputSource or PullOutput from
    // inside it: the mutex is not recursive.
    g_source->Mix(out, frames);
  } else {
    std::memset(out, 0, static_cast<size_t>(frames) * kMixChannels * sizeof(int16_t));
  }
}

void SetRealTimeDevice(bool open) { g_realTime = open; }
bool HasRealTimeDevice() { return g_realTime; }

bool OpenCapture(const std::string& pathUtf8, std::string* error) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  if (g_capture.file) std::fclose(g_capture.file);
  g_capture = Capture{};
  std::FILE* f = std::fopen(pathUtf8.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot write " + pathUtf8 + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[44];
  // Reserves the 44 bytes with a data size of 0; CloseCapture writes the real sizes over them.
  WavHeader(header, 0);
  if (std::fwrite(header, 1, sizeof header, f) != sizeof header) {
    std::fclose(f);
    if (error) *error = "cannot write " + pathUtf8;
    return false;
  }
  g_capture.file = f;
  return true;
}

bool CaptureOpen() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  return g_capture.file != nullptr;
}

void WriteCapture(const int16_t* frames, size_t count) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Capture& c = g_capture;
  if (!c.file || c.failed) return;
  uint64_t bytes = static_cast<uint64_t>(count) * kMixChannels * sizeof(int16_t);
  // Near the limit only the 4-byte frames that still fit are kept: with 8 bytes of room, a call
  // with 100 frames stores 2. Once full, later calls store nothing, and this does not count as a
  // failure.
  if (c.dataBytes + bytes > kMaxDataBytes) bytes = (kMaxDataBytes - c.dataBytes) & ~uint64_t{3};
  if (bytes == 0) return;
  // Samples are stored little-endian, as the machine holds them.
  if (std::fwrite(frames, 1, bytes, c.file) != bytes) c.failed = true;
  c.dataBytes += bytes;
}

bool CloseCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Capture& c = g_capture;
  if (!c.file) return true;
  uint8_t header[44];
  WavHeader(header, static_cast<uint32_t>(c.dataBytes));
  // After a failed write the header is left alone, but the file is still closed below.
  bool ok = !c.failed && std::fseek(c.file, 0, SEEK_SET) == 0 &&
            std::fwrite(header, 1, sizeof header, c.file) == sizeof header;
  // Closing flushes what stdio still buffers, so a full disk may only show up here.
  if (std::fclose(c.file) != 0) ok = false;
  c = Capture{};
  return ok;
}

}  // namespace zumret::audio
