// --record: the messages the engine receives, written as a headless events
// file ("@T event ...") so that a session can be replayed without a window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/host.h"

namespace zumret {

// Pointer moves closer together than this are thinned out.
constexpr uint32_t kRecordMoveGapMs = 15;

class EventRecorder {
 public:
  ~EventRecorder() { Close(); }

  // Creates (truncates) the file; false with a reason.
  bool Open(const std::string& path, std::string* error);
  bool active() const { return file_ != nullptr; }

  // One message as the engine receives it, at clock value `ms`.
  void Note(uint32_t ms, const Message& m);
  // The message box that just closed was answered with `id` (kIdOk ...).
  // Written with the time of the input before the box: the headless host
  // hands the next box the oldest answer that is due, and a replay reaches
  // the box sooner than this run did.
  void Answer(int id);
  // Writes what is held back and closes the file.
  void Close();

 private:
  struct Point {
    uint32_t ms;
    int x, y;
  };
  void Line(uint32_t ms, const std::string& event);
  void FlushMove();
  void FlushPress();
  void NoteChar(uint32_t ms, unsigned char c);

  FILE* file_ = nullptr;
  std::optional<Point> move_;   // a move held back by the thinning
  std::optional<Point> press_;  // a left press that may become a click
  std::optional<uint32_t> lastMoveMs_;
  uint32_t lastMs_ = 0;         // time of the latest line written
  int lead_ = -1;               // first byte of a two-byte character
};

// The events-file name of a virtual key ("enter", "f5", "a"); empty for keys
// the format cannot name.
std::string RecordKeyName(int vk);

}  // namespace zumret
