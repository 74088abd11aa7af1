// Save points, saving and loading slots, and the slot queries.
#include "state/save.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/bmp.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/image.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "state/global.h"
#include "state/logs.h"
#include "text/display.h"
#include "text/log.h"
#include "text/wait.h"
#include "text/window.h"

namespace zumret {

namespace {

// Either pointer may be null; both are tested before they are called.
MusicSaveHooks gMusicHooks;
SavePointProbe gSavePointProbe = nullptr;

[[noreturn]] void DamagedSave(EngineState& e) { ErrorReport(e, "エラー", "セーブデータが壊れています。"); }

// The file's part B: the lookback pages (oldest first), the second list (always
// empty), and the save point as line breaks before it and the colons back to
// the start of its line (the character at the position included).
void AppendPartB(EngineState& e) {
  SaveState& sv = e.saves;
  StateSerializer s(sv.buffer);
  int32_t pages = static_cast<int32_t>(e.log.pages.size());
  s.Int(pages);
  for (std::string& page : e.log.pages) s.Str(page, kSavePageBytes);
  int32_t none = 0;
  s.Int(none);
  const ScriptImage& script = e.script;
  // The position may equal the script length, one past the last character, so the colon scan below
  // starts at length - 1 at the latest.
  const int32_t pos = std::clamp(sv.savePointPos, 0, script.length);
  const char* text = script.text.c_str();
  int32_t lines = static_cast<int32_t>(std::count(text, text + pos, '\n'));
  int32_t colons = 0;
  // In "ab\ncd:ef:gh" with the position on "g" (9), this gives 1 line and 2 colons. ResumePosition
  // goes to 3 after the line break, then to 6 and 9 after the colons. A position on the second
  // colon (8) also counts 2 and resumes at 9, just past it.
  for (int32_t p = std::min(pos, script.length - 1); p >= 0 && text[p] != '\n'; --p)
    if (text[p] == ':') ++colons;
  s.Int(lines);
  s.Int(colons);
}

void ReadPartB(EngineState& e, StateSerializer& s, int32_t& lines, int32_t& colons) {
  TextLog& log = e.log;
  int32_t pages = 0;
  s.Int(pages);
  std::string page;
  const size_t keep = static_cast<size_t>(std::max(log.pageLimit, 0));
  // The count is not trusted beyond what the file holds.
  for (int32_t i = 0; i < pages && !s.AtEnd(); ++i) {
    s.Str(page, kSavePageBytes);
    // The page has been read by now even if none are kept, because the fields after it are found
    // only by reading through it.
    if (keep == 0) continue;
    // Dropping the oldest page leaves the newest ones when the file holds more than the limit.
    // Pages and tags are pushed and popped together so that their indexes keep matching.
    if (log.pages.size() == keep) {
      log.pages.pop_front();
      log.tags.pop_front();
    }
    log.pages.push_back(page);
    log.tags.emplace_back();
  }
  int32_t others = 0;
  s.Int(others);
  // Read only to get past them to the line and colon counts.
  for (int32_t i = 0; i < others && !s.AtEnd(); ++i) s.Str(page, kSavePageBytes);
  s.Int(lines);
  s.Int(colons);
}

// Past `lines` line breaks from the start, then past `colons` colons.
int32_t ResumePosition(EngineState& e, int32_t lines, int32_t colons) {
  const ScriptImage& script = e.script;
  if (lines < 0 || colons < 0) DamagedSave(e);
  const char* text = script.text.c_str();
  const char* end = text + script.length;
  const char* p = text;
  for (int32_t i = 0; i < lines; ++i) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    // memchr also gives null when p has reached the end, so a count larger than the script can
    // satisfy ends here. DamagedSave does not return, which is why p can be advanced below.
    if (!p) DamagedSave(e);
    ++p;
  }
  for (int32_t i = 0; i < colons; ++i) {
    p = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
    if (!p) DamagedSave(e);
    ++p;
  }
  return static_cast<int32_t>(p - text);
}

// "*bgcpy": the copied screen comes back from the slot's screenshot; a
// missing or unreadable one leaves it black.
void LoadCopiedScreen(EngineState& e, int32_t slot) {
  ScreenState& sc = e.screen;
  ResetSurface(sc.background);
  CreateSurface(sc.background, sc.width, sc.height, 24);
  FillSurface(sc.background, 0, 0, sc.width, sc.height, 0);
  std::string data;
  Surface shot;
  if (fs::ReadFile(ScreenshotName(e, slot), data) &&
      DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), shot) && shot.bits == 24) {
    // The screenshot may differ in size from the screen; only the area both share is copied, and
    // the rest stays black.
    CopyToSurface(sc.background, 0, 0, std::min(shot.width, sc.width), std::min(shot.height, sc.height), shot, 0,
                  0);
  }
  e.compose.backgroundName = "*bgcpy";
}

void RestoreBackground(EngineState& e, int32_t slot) {
  // A copy, because the calls below receive the whole engine state, which holds the original.
  const std::string name = e.compose.backgroundName;
  if (name == "*bgcpy") {
    LoadCopiedScreen(e, slot);
  } else if (name.empty()) {
    SetBackgroundColour(e, "black");
  } else if (!SetBackgroundColour(e, name)) {
    SetBackgroundImage(e, name);
  }
}

// Loads `name` into `s` and gives it back the cell and opacity the file had.
void Reload(EngineState& e, Surface& s, const std::string& name) {
  // Taken before the surface is reset or loaded and put back afterwards, also when the name is
  // empty.
  const int32_t cell = s.currentCell, opacity = s.opacity;
  if (name.empty()) {
    ResetSurface(s);
  } else {
    LoadImage(e, s, name);
  }
  s.currentCell = cell;
  s.opacity = opacity;
}

// Step 5 of a load: every picture the fields name.
void RestoreScreen(EngineState& e, int32_t slot) {
  CursorState& c = e.cursors;
  const char* const defaults[2] = {kDefaultCursor0, kDefaultCursor1};
  // The setting is changed for the two cursor pictures only; the pictures loaded further down
  // follow the game's own value.
  const int32_t dummies = e.images.dummyImages;
  e.images.dummyImages = 1;  // a cursor picture that is missing is invisible, as at a reset
  for (int i = 0; i < 2; ++i) {
    ClickCursor& k = c.cursors[i];
    if (k.spec.empty()) k.spec = defaults[i];
    LoadImage(e, k.surface, k.spec);
  }
  e.images.dummyImages = dummies;
  c.kind = 0;

  MessageWindow& w = e.window;
  // A backColour of -1 selects a picture for the window; with any other value the old picture is
  // released. With -1 and no name, backImage is left alone.
  if (w.backColour == -1 && !e.saves.windowImage.empty()) {
    LoadImage(e, w.backImage, e.saves.windowImage);
  } else if (w.backColour != -1) {
    ReleaseSurface(w.backImage);
  }
  w.inComposition = w.shown ? 1 : 0;

  ScreenState& sc = e.screen;
  // Cleared before the background is restored, so nothing drawn before the load remains on these
  // surfaces.
  for (Surface* s : {&sc.display, &sc.compose, &sc.previous}) FillSurface(*s, 0, 0, s->width, s->height, 0);
  std::fill(sc.window.pixels.begin(), sc.window.pixels.end(), 0);
  RestoreBackground(e, slot);

  for (StandingPicture& p : e.compose.standing) Reload(e, p.surface, p.name);
  for (SpriteSlot& sp : e.sprites.sprites) Reload(e, sp.surface, sp.name);
  for (Sprite2Slot& sp : e.sprites.sprites2) {
    Reload(e, sp.surface, sp.name);
    // Unlike the other sprites, these start at cell 0 whatever cell Reload has just put back.
    sp.surface.currentCell = 0;
  }
  if (e.saves.buttonImage.empty()) {
    ReleaseSurface(e.buttons.picture);
  } else {
    LoadImage(e, e.buttons.picture, e.saves.buttonImage);
  }
}

// The text of the page goes; the game resumes at the start of the page.
void ClearTextForLoad(EngineState& e) {
  FlushLog(e);
  MessageWindow& w = e.window;
  w.column = w.line = 0;
  w.drawnColumn = w.drawnLine = 0;
  ClearTextLayer(e);
  ForgetLinks(e);
  e.text.skipToPageEnd = 0;
  e.text.atEndOfScriptLine = 0;
  ExecState& x = e.exec;
  x.newPagePending = 0;
  x.textCallPending = 0;
  x.textCallWait = 0;
  x.tagText.clear();
}

void ReportSaveFailure(EngineState& e, const std::string& name, const std::string& why) {
  // Without a host there is nobody to tell; the caller still gets its failure result.
  if (!e.host) return;
  e.host->MessageBox("zumret: the game could not be saved: cannot write " + Sj(name) + ": " + why, "zumret",
                     MbButtons::Ok, MbIcon::Warning);
}

}  // namespace

void SetMusicSaveHooks(const MusicSaveHooks& hooks) { gMusicHooks = hooks; }
void SetSavePointProbe(SavePointProbe probe) { gSavePointProbe = probe; }

std::string SaveFileName(const EngineState& e, int32_t slot) {
  return InSaveDir(e, "save" + std::to_string(slot) + ".dat");
}

std::string ScreenshotName(const EngineState& e, int32_t slot) {
  return InSaveDir(e, "save" + std::to_string(slot) + ".ss");
}

void ResetSaveSettings(EngineState& e) {
  SaveState& sv = e.saves;
  sv.slotCount = kDefaultSaveSlots;
  sv.slotName = Utf8ToSjis("しおり");
  sv.saveTitle = Utf8ToSjis("＜セーブ＞");
  sv.loadTitle = Utf8ToSjis("＜ロード＞");
  sv.haveSavePoint = 0;
  sv.partBAppended = 0;
  sv.assembled = 0;
  // The sections are emptied below, so the next save point has to write all five.
  sv.lightChanged = sv.heavyChanged = 1;
  for (std::string& section : sv.sections) section.clear();
  sv.buffer.clear();
}

void TakeSavePoint(EngineState& e) {
  // With both flags set no section is skipped, whatever the executor has noted.
  e.saves.lightChanged = e.saves.heavyChanged = 1;
  TakeStatementSavePoint(e);
}

void TakeStatementSavePoint(EngineState& e) {
  SaveState& sv = e.saves;
  ++e.exec.savePoints;
  sv.savePointPos = e.script.pos;
  sv.haveSavePoint = 1;
  // Both are reset even if part A has not changed, because part B depends on the position, which
  // has. SaveBufferOf then puts the buffer together again when a save asks for it.
  sv.partBAppended = 0;
  sv.assembled = 0;
  if (!sv.lightChanged && !sv.heavyChanged) {  // part A is what it was
    if (gSavePointProbe) gSavePointProbe(e);
    return;
  }
  if (gMusicHooks.capture) {
    // The hook fills a copy, so that a change in the music can be seen by comparison. Music has no
    // flag of its own and is stored with the heavy sections, hence heavyChanged.
    SavedMusic now = sv.music;
    gMusicHooks.capture(e, now);
    if (!(now == sv.music)) {
      sv.music = std::move(now);
      sv.heavyChanged = 1;
    }
  }
  auto write = [&](SaveSection section) {
    std::string& out = sv.sections[static_cast<int>(section)];
    out.clear();
    StateSerializer s(out);
    SerializeSection(e, s, section);
  };
  // Tested after the music capture, which may have set it. The two light sections are written in
  // either case, since at least one flag was set to get here.
  if (sv.heavyChanged) {
    write(SaveSection::kHead);
    write(SaveSection::kMiddle);
    write(SaveSection::kTail);
  }
  write(SaveSection::kLocals);
  write(SaveSection::kArrays);
  sv.lightChanged = sv.heavyChanged = 0;
  if (gSavePointProbe) gSavePointProbe(e);
}

// The buffer of the last save point: its sections, then part B once.
const std::string& SaveBufferOf(EngineState& e) {
  SaveState& sv = e.saves;
  if (!sv.assembled) {
    // Reserved once so that refilling does not reallocate; clear() sets only the size to 0.
    if (sv.buffer.capacity() < kSaveBufferBytes) sv.buffer.reserve(kSaveBufferBytes);
    sv.buffer.clear();
    // The array follows the order of SaveSection, which is the order of the file.
    for (const std::string& section : sv.sections) sv.buffer += section;
    sv.assembled = 1;
    sv.partBAppended = 0;
  }
  // A second save from the same save point reuses these bytes. Part B therefore shows the lookback
  // pages as they were at the first save, not at the save point itself.
  if (!sv.partBAppended) {
    AppendPartB(e);
    sv.partBAppended = 1;
  }
  return sv.buffer;
}

bool WriteSaveFile(EngineState& e, int32_t slot, const std::string* caption) {
  SaveState& sv = e.saves;
  // Before the first save point (errorsave in the definition block) the
  // game is saved where it stands.
  if (!sv.haveSavePoint) TakeSavePoint(e);
  const std::string& buffer = SaveBufferOf(e);
  const std::string name = SaveFileName(e, slot);
  std::string tail;
  // The caption goes into a separate piece and not into the buffer, so the next save from this
  // save point does not inherit it. A caption of Day 3 is stored as "Day 3"*.
  if (caption) tail = "\"" + *caption + "\"*";
  std::string why;
  const bool ok = WriteStateFile(name, {buffer, tail}, &why);
  // Set before the early return, so that a script sees the failure as well. A screenshot that
  // cannot be written is reported but leaves this at 0.
  e.pluginResults.intResult = ok ? 0 : 1;
  if (!ok) {
    ReportSaveFailure(e, name, why);
    return false;
  }

  const std::string shot = ScreenshotName(e, slot);
  if (e.compose.backgroundName == "*bgcpy") {
    if (!SaveBmp(e.screen.background, shot)) ReportSaveFailure(e, shot, "the picture cannot be written");
  } else if (fs::Exists(shot)) {
    // Without a copied screen, a screenshot from an earlier save in this slot no longer belongs to
    // it.
    fs::RemoveFile(shot);
  }
  return true;
}

bool ReadSaveFile(EngineState& e, int32_t slot) {
  std::string data;
  // The file is read before anything in the game is touched, so a missing slot leaves the running
  // game as it is.
  if (!fs::ReadFile(SaveFileName(e, slot), data)) return false;
  LoadSaveData(e, data, slot);
  ShowLoadedGame(e);
  return true;
}

void LoadSaveData(EngineState& e, std::string_view data, int32_t slot) {
  StopAllSound(e, false);
  ClearTextForLoad(e);
  SaveState& sv = e.saves;
  // Cleared first because a file may carry no window image; a name from the game before would
  // otherwise be loaded by RestoreScreen.
  sv.windowImage.clear();
  sv.buttonImage.clear();
  StateSerializer s(data);
  SerializeState(e, s);
  int32_t lines = 0, colons = 0;
  ReadPartB(e, s, lines, colons);
  sv.reservedU = 0;
  // The counts are applied to the script now in memory. Out of range, they end in the damaged-save
  // error, after the fields have already been replaced.
  e.script.pos = ResumePosition(e, lines, colons);

  // Needs the fields read above, since it loads the pictures they name.
  RestoreScreen(e, slot);
  if (gMusicHooks.restore) gMusicHooks.restore(e, sv.music);
  // The stored sections still describe the game before the load, so the next save point must
  // rewrite them all.
  sv.lightChanged = sv.heavyChanged = 1;
}

void ShowLoadedGame(EngineState& e) {
  Redraw(e, nullptr);
  PlayEffect(e, 1, 0, "", nullptr);
  PaintWindow(e);
  // Taken before the loadgosub call is pushed, so this snapshot holds the resume position and a
  // stack without that call.
  TakeSavePoint(e);

  ExecState& x = e.exec;
  if (x.loadgosubOn && !x.loadgosubLabel.empty()) {
    CallStack& st = e.stack;
    if (st.depth >= kCallStackSize)
      ErrorReport(e, "スタックエラー", "gosub文のせいでスタックが溢れました。");
    // The return address is the resume position, so the game goes on there once the subroutine
    // returns.
    st.entries[st.depth++] = e.script.pos;
    const std::string label = x.loadgosubLabel;
    JumpToLabel(e, label);
  }
}

void SaveGameForError(EngineState& e) {
  // An error raised while this save runs must not come back here.
  static bool saving = false;
  if (saving) return;
  // The destructor clears the flag on every way out of the function, so a later error can save
  // again.
  struct Guard {
    Guard() { saving = true; }
    ~Guard() { saving = false; }
  } guard;
  WriteSaveFile(e, kErrorSaveSlot);
}

// A negative size stands for a missing file; an empty file counts as an existing slot.
bool SaveSlotExists(const EngineState& e, int32_t slot) { return fs::FileSize(SaveFileName(e, slot)) >= 0; }

std::string CaptionOf(std::string_view file) {
  const size_t n = file.size();
  if (n < 3 || file[n - 1] != '*') return {};
  // From the byte three before the end back to the quote that opens it.
  size_t open = n - 3;
  while (file[open] != '"') {
    if (open == 0) return {};
    --open;
  }
  const size_t close = file.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(file.substr(open + 1, close - open - 1));
}

bool SaveSlotCaption(const EngineState& e, int32_t slot, std::string& caption) {
  caption.clear();
  std::string data;
  if (!fs::ReadFile(SaveFileName(e, slot), data)) return false;
  // An empty caption with a true result means the slot exists but holds no caption.
  caption = CaptionOf(data);
  return true;
}

bool SaveSlotTime(const EngineState& e, int32_t slot, SaveTime& out) {
  fs::FileTime t;
  if (!fs::ModificationTime(SaveFileName(e, slot), t)) return false;
  // 2024 becomes 124.
  out.year = t.year - 1900;
  out.month = t.month;
  out.day = t.day;
  out.hour = t.hour;
  out.minute = t.minute;
  return true;
}

void SetSaveDir(EngineState& e, std::string dir) {
  // One trailing backslash goes; a 0x5C that is the second byte of a
  // two-byte character stays.
  if (!dir.empty() && dir.back() == '\\') {
    bool trail = false;
    for (size_t i = 0; i + 1 < dir.size(); ++i) {
      if (IsSjisLead(static_cast<unsigned char>(dir[i]))) {
        // For a directory of the two bytes 0x95 0x5C, the lead byte is at 0 and 0 + 2 is the size,
        // so the last byte belongs to the character and stays. In "data\" no lead byte is found
        // and the backslash goes.
        if (i + 2 == dir.size()) trail = true;
        ++i;
      }
    }
    if (!trail) dir.pop_back();
  }
  SaveState& sv = e.saves;
  if (dir == sv.saveDir) return;
  // The log files move along.
  const std::string oldDir = sv.saveDir;
  for (const char* log : {kFileLogName, kLabelLogName}) {
    const std::string from = InSaveDir(e, log);
    std::string data;
    if (!fs::ReadFile(from, data)) continue;
    // InSaveDir builds its path from saveDir, so the new directory is set just for the write and
    // then taken back; the next log must still be read from the old one.
    sv.saveDir = dir;
    std::string why;
    // The old file goes only once the new one is written. If writing fails it stays where it was,
    // and the directory changes all the same.
    if (WriteStateFile(InSaveDir(e, log), {data}, &why)) fs::RemoveFile(from);
    sv.saveDir = oldDir;
  }
  sv.saveDir = std::move(dir);
}

}  // namespace zumret
