// The text log: the current page's text as shown, and the committed pages
// the lookback reads; and the lookback's own settings.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

constexpr size_t kLogPageBytes = 4999;  // the current page's text (plus its terminator)
constexpr size_t kLogTagBytes = 255;
constexpr int32_t kDefaultLogPages = 16;           // maxkaisoupage
// The most pages kept whatever maxkaisoupage says: a page holds up to 5000
// bytes, so this bounds the log at 50 MB, and no player reads back further.
constexpr int32_t kMaxLogPages = 10000;
constexpr uint32_t kDefaultLookbackColour = 0xFFFF40;  // lookbackcolor

// How the lookback looks and sounds. Set by the definition block's commands;
// ResetLookbackSettings gives the colour, the voice and the default buttons
// back at every definition pass; a game reset keeps all of it.
struct LookbackSettings {
  uint32_t colour = kDefaultLookbackColour;  // 0xRRGGBB
  std::string voice;                         // page-turn sound, CP932; empty = none
  // Buttons: up highlighted, up normal, down highlighted, down normal. An
  // image that is missing leaves its button out.
  Surface upOn, upOff, downOn, downOff;
  int32_t buttonsLoaded = 0;  // lookbackbutton ran: the default files are not loaded
  // lookbacksp: two sprites serve as the buttons instead (-1 = not set).
  int32_t spriteUp = -1, spriteDown = -1;
  // The sounds the lookback asked for, newest last (the sound code plays
  // them; tests read them).
  std::string lastSound;
  uint64_t soundsRequested = 0;
};

// The log lives for the whole run; ResetGame empties it (FlushLog) and turns
// logging on. Committed pages never change.
struct TextLog {
  int32_t logging = 1;
  std::string current;   // CP932: cells, ruby marks "(" "/" ")", line breaks
  std::string currentTag;
  int32_t changed = 0;   // text was appended since the last commit
  int32_t full = 0;      // an append did not fit: the rest of the page is not logged
  std::deque<std::string> pages;  // oldest first
  std::deque<std::string> tags;   // in step with pages
  int32_t pageLimit = kDefaultLogPages;  // maxkaisoupage as set; kMaxLogPages at most take effect
  LookbackSettings view;
};

// Appends while logging is on. An append that does not fit whole is
// dropped, and so is everything after it on the same page: the log keeps a
// prefix of the page, never half a cell.
void LogAppend(EngineState& e, std::string_view bytes);
void LogLineBreak(EngineState& e);
// The tag of the current page (the name of a tagged display line), cut to
// 255 bytes on a character boundary; ignored while logging is off.
void SetLogTag(EngineState& e, std::string_view tag);
void CommitLogPage(EngineState& e);
void FlushLog(EngineState& e);
// Page 0 = the current page, 1 = the newest committed one; false when absent.
bool GetLogPage(const EngineState& e, int32_t page, std::string& out);
bool GetLogTag(const EngineState& e, int32_t page, std::string& out);
// The number of committed pages.
int32_t LogPageCount(const EngineState& e);

}  // namespace zumret
