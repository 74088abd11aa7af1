// The StateSerializer and the walk of part A of a save file. The walk is the
// one description of the layout: the save point runs it writing, a load runs
// it reading, so the two cannot drift apart.
#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/text/sjis.h"
#include "state/save.h"

namespace zumret {

namespace {

// What text sprites are named: their pictures cannot be made again from a
// name, so save files keep them as empty names.
constexpr std::string_view kTextSpriteName = "bklg";

// The largest character boundary at or below `limit`: a lead byte is never
// split from its trail byte.
size_t CharBoundary(std::string_view s, size_t limit) {
  // A text within the limit is kept whole, even if its last byte is a lead byte without a trail
  // byte.
  if (s.size() <= limit) return s.size();
  size_t i = 0;
  // The walk starts at the front because a trail byte can look like a lead byte when seen alone.
  // With limit 3 and two double-byte characters, next is 2, then 4, which is past the limit, so 2
  // is returned.
  while (i < s.size()) {
    const size_t next = i + (IsSjisLead(static_cast<unsigned char>(s[i])) ? 2 : 1);
    if (next > limit) break;
    i = next;
  }
  return i;
}

[[noreturn]] void DamagedSave(EngineState& e) { ErrorReport(e, "エラー", "セーブデータが壊れています。"); }

// erasetextwindow: 0 keeps the window, 1 takes it off at scene changes, 2 as
// 1 but ld and tal keep it. One int in the file.
int32_t EraseFlag(const MessageWindow& w) { return w.keepOnStanding ? 2 : w.eraseMode; }
// Undoes EraseFlag: 2 sets both fields to 1, while another value clears keepOnStanding and goes to
// eraseMode as it is.
void SetEraseFlag(MessageWindow& w, int32_t v) {
  w.keepOnStanding = v == 2 ? 1 : 0;
  w.eraseMode = v == 2 ? 1 : v;
}

// When writing, the empty name goes through a local string, so the live sprite keeps its own name
// after a save.
void SpriteName(StateSerializer& s, std::string& name) {
  if (s.Reading()) {
    s.Str(name);
    if (name == kTextSpriteName) name.clear();
    return;
  }
  if (name == kTextSpriteName) {
    std::string none;
    s.Str(none);
  } else {
    s.Str(name);
  }
}

void Cursors(EngineState& e, StateSerializer& s) {
  const char* const defaults[2] = {kDefaultCursor0, kDefaultCursor1};
  for (int i = 0; i < 2; ++i) {
    std::string& spec = e.cursors.cursors[i].spec;
    if (s.Reading()) {
      s.Str(spec);
    } else if (spec == defaults[i]) {
      std::string none;  // the built-in picture is kept as an empty name
      s.Str(none);
    } else {
      s.Str(spec);
    }
  }
}

// The order of calls is the file layout. SerializeSection reads the marker before calling this,
// because the image name is in the file only when the marker is above 0; a wrong choice here
// shifts every later field.
void Window(EngineState& e, StateSerializer& s, int32_t marker) {
  MessageWindow& w = e.window;
  EffectEntry& fx = e.effects.window;
  s.Int(fx.type);
  s.Int(fx.duration);
  s.Str(fx.mask);
  s.Int(w.textX);
  s.Int(w.textY);
  s.Int(w.charsPerLine);
  s.Int(w.lineCount);
  s.Int(w.fontWidth);
  s.Int(w.fontHeight);
  s.Int(w.pitchX);
  s.Int(w.pitchY);
  s.Int(w.backColour);
  s.Int(w.textSpeed);
  s.Int(w.left);
  s.Int(w.top);
  s.Int(w.right);
  s.Int(w.bottom);
  if (marker > 0) {
    // The surface's own name says what it holds; a load reads the name aside
    // and loads it afterwards.
    if (s.Reading()) s.Str(e.saves.windowImage);
    else s.Str(w.backImage.name);
  }
}

void Pictures(EngineState& e, StateSerializer& s) {
  ComposeState& c = e.compose;
  s.Str(c.backgroundName);
  // Standing pictures are stored by column, every name and then every x, while the sprites below
  // are stored one record after another. Merging these loops would change the layout.
  for (StandingPicture& p : c.standing) s.Str(p.name);
  for (StandingPicture& p : c.standing) s.Int(p.x);
  for (StandingPicture& p : c.standing) s.Int(p.y);
  for (StandingPicture& p : c.standing) s.Int(p.surface.currentCell);
  for (StandingPicture& p : c.standing) s.Int(p.surface.opacity);
  for (SpriteSlot& sp : e.sprites.sprites) {
    SpriteName(s, sp.name);
    s.Int(sp.x);
    s.Int(sp.y);
    s.Int(sp.visible);
    s.Int(sp.surface.currentCell);
    s.Int(sp.surface.opacity);
  }
}

void Variables(EngineState& e, StateSerializer& s) {
  VarStore& v = e.vars;
  // The border itself is not stored in this section, so a load must run with the border the save
  // had, or the call stack is read from the wrong place. The clamp keeps n below kVarCount.
  const int32_t border = std::clamp(v.globalBorder, 0, kVarCount);
  for (int32_t n = 0; n < border; ++n) {
    s.Int(v.numeric[n]);
    s.Str(v.str[n]);
  }
  CallStack& st = e.stack;
  s.Int(st.depth);
  // Checked after the transfer and before the entries are indexed, since a load takes the depth
  // from the file. A depth equal to kCallStackSize is still valid.
  if (st.depth < 0 || st.depth > kCallStackSize) DamagedSave(e);
  for (int32_t i = 0; i < st.depth; ++i) s.Int(st.entries[i]);
}

void Music(EngineState& e, StateSerializer& s) {
  SavedMusic& m = e.saves.music;
  s.Str(m.midiName);
  s.Str(m.waveName);
  s.Int(m.cdTrack);
  s.Int(m.midiLoop);
  s.Int(m.waveLoop);
  s.Int(m.cdLoop);
  s.Int(m.bgmLoop);
  s.Int(m.bgmSaved);
  // The BGM name only when save files keep it and the player is not busy
  // with voices.
  if (s.Reading() || (m.bgmSaved && !m.bgmVoiceMode)) {
    s.Str(m.bgmName);
  } else {
    // A string is written in this case too, because a load reads one whatever bgmSaved says.
    std::string none;
    s.Str(none);
  }
}

// No count is stored: both directions walk the same entries. A bar takes seven 4-byte values and a
// number six.
void BarsAndNumbers(EngineState& e, StateSerializer& s) {
  for (BarEntry& b : e.draw.bars) {
    s.Int(b.value);
    s.Int(b.x);
    s.Int(b.y);
    s.Int(b.width);
    s.Int(b.height);
    s.Int(b.maximum);
    s.Colour(b.colour);
  }
  for (NumberEntry& n : e.draw.numbers) {
    s.Int(n.value);
    s.Int(n.x);
    s.Int(n.y);
    s.Int(n.digitWidth);
    s.Int(n.height);
    s.Colour(n.colour);
  }
}

void Sprites2(EngineState& e, StateSerializer& s) {
  for (Sprite2Slot& sp : e.sprites.sprites2) {
    SpriteName(s, sp.name);
    s.Int(sp.x);
    s.Int(sp.y);
    s.Int(sp.scaleX);
    s.Int(sp.scaleY);
    s.Int(sp.angle);
    s.Int(sp.visible);
    s.Int(sp.additive);
    s.Int(sp.surface.opacity);
  }
}

}  // namespace

void StateSerializer::ReadInt(int32_t& v) {
  // Too few bytes give 0 and move to the end, so the reads after it give 0 or empty text as well.
  // The first test keeps the unsigned subtraction from wrapping.
  if (pos_ > in_.size() || in_.size() - pos_ < 4) {
    v = 0;
    pos_ = in_.size();
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + pos_);
  // Lowest byte first: 01 02 00 00 gives 513. The bytes are unsigned so that one above 0x7F does
  // not spread its sign into the others.
  v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  pos_ += 4;
}

void StateSerializer::Flag(bool& v) {
  int32_t i = v ? 1 : 0;
  Int(i);
  v = i != 0;
}

void StateSerializer::Colour(uint32_t& v) {
  int32_t i = static_cast<int32_t>(v);
  Int(i);
  // Only the low 24 bits stay: 0xFF123456 becomes 0x123456. The live value is masked when writing
  // too.
  v = static_cast<uint32_t>(i) & 0xFFFFFF;
}

void StateSerializer::WriteLongStr(const std::string& s, size_t maxBytes) {
  std::string_view v(s);
  // The text ends at its first NUL, because ReadStr would take the rest for the next field.
  // maxBytes does not count the closing NUL.
  v = v.substr(0, v.find('\0'));
  out_->append(v.data(), CharBoundary(v, maxBytes));
  out_->push_back('\0');
}

void StateSerializer::ReadStr(std::string& s, size_t maxBytes) {
  s.clear();
  if (pos_ >= in_.size()) return;
  const char* start = in_.data() + pos_;
  const size_t left = in_.size() - pos_;
  const void* nul = std::memchr(start, '\0', left);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : left;
  const std::string_view text(start, length);
  s.assign(text.data(), CharBoundary(text, maxBytes));
  // Moves past the whole stored text even when s got less of it. "abcdef" read with maxBytes 4
  // gives "abcd" but moves 7 bytes, so the next field starts in the right place.
  pos_ += nul ? length + 1 : length;
}

void SerializeSection(EngineState& e, StateSerializer& s, SaveSection section) {
  MessageWindow& w = e.window;
  TextState& t = e.text;
  SavedMusic& m = e.saves.music;
  switch (section) {
    case SaveSection::kHead:
      // Goes first because Window and the middle section both decide by it; the sections must
      // therefore run in order on one serializer.
      s.Int(s.marker);
      s.Int(w.bold);
      s.Int(w.shadow);
      s.Int(t.lineCells);
      s.Int(e.exec.rightClickEnabled);
      s.Int(w.textR);
      s.Int(w.textG);
      s.Int(w.textB);
      Cursors(e, s);
      Window(e, s, s.marker);
      for (ClickCursor& k : e.cursors.cursors) s.Int(k.relative);
      for (ClickCursor& k : e.cursors.cursors) s.Int(k.offsetX);
      for (ClickCursor& k : e.cursors.cursors) s.Int(k.offsetY);
      Pictures(e, s);
      return;
    case SaveSection::kLocals:
      Variables(e, s);
      return;
    case SaveSection::kMiddle: {
      DrawState& d = e.draw;
      s.Flag(d.monochrome);
      s.Int(d.tintRed);
      s.Int(d.tintGreen);
      s.Int(d.tintBlue);
      s.Int(d.negative);
      Music(e, s);
      s.Int(w.shown);
      s.Int(w.textMode);
      if (s.marker > 0) BarsAndNumbers(e, s);
      // Written as 0; a load reads the value and drops it.
      int32_t reserved = 0;
      s.Int(reserved);
      s.Flag(e.compose.allSpritesHidden);
      s.Int(e.log.logging);
      if (s.Reading()) {
        s.Str(e.saves.buttonImage);
      } else {
        s.Str(e.buttons.picture.name);
      }
      return;
    }
    case SaveSection::kArrays:
      // Element counts come from the live arrays, not the file, so a load needs the arrays in
      // their saved sizes before this section.
      for (ArrayVar& a : e.vars.arrays)
        for (int32_t& element : a.elements) s.Int(element);
      return;
    case SaveSection::kTail: {
      s.Int(e.effects.speed);
      int32_t erase = EraseFlag(w);
      s.Int(erase);
      if (s.Reading()) SetEraseFlag(w, erase);
      s.Str(m.loopIntroName);
      s.Str(m.loopName);
      s.Int(t.rubyOn);
      s.Int(t.rubyWidth);
      s.Int(t.rubyHeight);
      s.Str(t.rubyFont);
      s.Int(t.rubyOn2);
      Sprites2(e, s);
      s.Int(e.saves.reservedU);
      s.Int(e.exec.pretextDone);
      // Also stored in the head, as allSpritesHidden is in the middle section; on a load the later
      // copy wins.
      s.Int(t.lineCells);
      s.Int(e.saves.reservedU);
      s.Flag(e.compose.allSpritesHidden);
      s.Flag(e.compose.allRotatingHidden);
      s.Int(m.bgmNumbered);
      s.Str(m.bgmNumberText);
      return;
    }
  }
}

void SerializeState(EngineState& e, StateSerializer& s) {
  for (SaveSection section : {SaveSection::kHead, SaveSection::kLocals, SaveSection::kMiddle, SaveSection::kArrays,
                              SaveSection::kTail})
    SerializeSection(e, s, section);
}

}  // namespace zumret
