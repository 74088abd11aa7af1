// The statement executor: one statement per turn, read in place from the
// script text (no tokenised copy: scripts may rewrite themselves and saves
// and read marks address the text by byte position).
#include "core/executor.h"

#include <cstring>
#include <string>

#include "core/commands.h"
#include "archive/archive.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "lang/readers.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

constexpr unsigned char kFullWidthSpace[2] = {0x81, 0x40};
constexpr uint64_t kCloseCheckMask = 255;  // ask the host every 256 statements

// The depth is checked before the write, and ErrorReport does not return, so a full stack is not
// written past its last entry.
void PushReturn(EngineState& e, int32_t position, const char* overflowMessage) {
  if (e.stack.depth >= kCallStackSize) ErrorReport(e, "スタックエラー", overflowMessage);
  e.stack.entries[e.stack.depth++] = position;
}

// Runs before each statement is read, so a jump made here decides which statement this turn
// executes. State 0 jumps to the trap's label; state 1 just becomes 2, which records that the trap
// fired and leaves the position alone.
void PollTraps(EngineState& e) {
  TrapState& t = e.traps;
  if (t.timerTrapActive) {
    if (!t.timerTrapLabel.empty() && e.host->NowMs() >= t.timerTrapDeadline) {
      if (t.timerTrapState == 1) {
        t.timerTrapState = 2;
      } else if (t.timerTrapState == 0) {
        // The jump uses a copy of the label. Clearing the trap's own label afterwards is what
        // makes it fire once, since an empty label is skipped above.
        std::string label = t.timerTrapLabel;
        JumpToLabel(e, label);
        t.timerTrapLabel.clear();
      }
    }
    // An active timer trap shuts out the click trap below, even before its deadline or after its
    // label has been cleared.
    return;
  }
  if (t.trapLabel.empty()) return;

  bool fire = false, byMessage = false;
  if (!t.trapRightOnly) {
    e.host->PollEvents(e.queue);
    if (e.queue.RemoveFirst(kMsgLButtonUp)) fire = byMessage = true;
  }
  if (!fire) {
    InputState& in = e.input;
    // A left click or skip mode counts unless the trap is for the right button alone; a right
    // click counts when either right-button switch is set.
    fire = (!t.trapRightOnly && in.leftClick) || (t.trapOnSkip && !t.trapRightOnly && in.skipMode) ||
           (in.rightClick && (t.trapOnRight || t.trapRightOnly));
  }
  if (!fire) return;
  if (t.trapState == 1) {
    t.trapState = 2;
    e.input.leftClick = e.input.rightClick = 0;
  } else if (t.trapState == 0) {
    std::string label = t.trapLabel;
    JumpToLabel(e, label);
    t.trapLabel.clear();
    if (!byMessage) e.input.leftClick = e.input.rightClick = 0;
  }
}

// Keeps one bit per byte of script text: position 19 is bit 3 of byte 2. An empty mark array means
// that no marks are kept.
void ReadMark(EngineState& e) {
  std::vector<uint8_t>& marks = e.logs.readMarks;
  if (marks.empty()) return;
  uint32_t pos = static_cast<uint32_t>(e.script.pos);
  size_t byte = pos / 8;
  uint8_t bit = static_cast<uint8_t>(1u << (pos % 8));
  bool inside = byte < marks.size();
  // The bit is tested before it is set below; the other way round every statement would look read
  // and skip mode would not stop at new text. A position outside the array counts as unread.
  if (e.settings.readSkipOnly && (!inside || !(marks[byte] & bit))) e.input.skipMode = 0;
  if (inside) marks[byte] |= bit;
}

bool AtPageStart(const EngineState& e) { return e.window.column == 0 && e.window.line == 0; }

// The start of a new page before display text.
void StartNewPage(EngineState& e) {
  ExecState& x = e.exec;
  x.newPagePending = 0;
  e.window.column = 0;
  e.window.line = 0;
  // The log takes the finished page before ClearPage runs, and the save point comes last so that
  // it belongs to the new page.
  CommitLogPage(e);
  ClearPage(e);
  if (x.savePointsOn && !x.savePointTaken) {
    TakeSavePoint(e);
    x.savePointTaken = 1;
  }
}

// Appends the full-width decimal form of v: "－" for a negative value, then
// the digits of the magnitude without leading zeros.
void AppendFullWidthNumber(std::string& out, int32_t v) {
  // Widened to 64 bits so that the lowest 32-bit value can be negated without overflow.
  int64_t m = v;
  if (m < 0) {
    out += "\x81\x7C";
    m = -m;
  }
  char digits[16];
  int n = 0;
  // Digits come out lowest first and are written back in reverse. For -25 the array holds 5, 2 and
  // the output after the sign is 82 51 82 54. The loop body runs at least once, so 0 gives one
  // digit.
  do {
    digits[n++] = static_cast<char>(m % 10);
    m /= 10;
  } while (m > 0);
  while (n > 0) {
    out += '\x82';
    out += static_cast<char>(0x4F + digits[--n]);
  }
}

// Copies the line raw, without expanding variables, and leaves the line end unread for the
// statement loop.
void EnglishLine(EngineState& e) {
  NoteSavedStateChange(e.saves, StateTouch::kAny);
  ScriptImage& s = e.script;
  ++s.pos;  // the ">" or "["
  std::string line;
  unsigned char c;
  while ((c = s.Cur()) != '\n' && c != '\r' && c != '\0' && c != '@' && c != '\\') {
    line += static_cast<char>(c);
    ++s.pos;
  }
  // The padding goes in before the wait mark, so the text in front of the mark has an even length:
  // ">abc@" is displayed as "abc @".
  if (line.size() % 2) line += ' ';
  if (c == '@' || c == '\\') {
    line += static_cast<char>(c);
    ++s.pos;
  }
  DisplayText(e, line);
}

// The return position must be pushed before the jump moves the script position. pretextDone tells
// DisplayTextStatement that the routine has been called for this text, so that it shows the text
// instead of calling again.
void CallPretext(EngineState& e, int32_t returnPos) {
  ExecState& x = e.exec;
  PushReturn(e, returnPos, "pretextgosub処理のせいでスタックが溢れました。");
  std::string label = x.pretextgosubLabel;
  JumpToLabel(e, label);
  x.savePointsOn = 0;
  x.pretextDone = 1;
}

void TaggedText(EngineState& e) {
  NoteSavedStateChange(e.saves, StateTouch::kAny);
  ScriptImage& s = e.script;
  ExecState& x = e.exec;
  if (x.newPagePending) StartNewPage(e);
  // For "[[name]]" this moves to the second bracket, so the tag is "name" and the pushed position
  // is that of the second bracket.
  if (s.At(s.pos + 1) == '[') ++s.pos;  // a doubled bracket counts as one
  int32_t bracket = s.pos;
  // The tag runs to the next "]"; a "]" that is the second byte of a
  // two-byte character does not end it.
  x.tagText.clear();
  int32_t p = bracket + 1;
  for (unsigned char c; (c = s.At(p)) != '\0' && c != ']'; ++p) {
    x.tagText += static_cast<char>(c);
    if (IsSjisLead(c) && s.At(p + 1) != '\0') x.tagText += static_cast<char>(s.At(++p));
  }
  SetLogTag(e, x.tagText);
  CallPretext(e, bracket);
}

// "【" ... "】" become "[[" ... "]]" in the script text itself.
void RewriteBrackets(EngineState& e) {
  // Two bytes replace two bytes, so label, save and read-mark positions in the text stay valid.
  // Without a closing bracket just the opening one changes.
  ScriptImage& s = e.script;
  s.text[s.pos] = '[';
  s.text[s.pos + 1] = '[';
  for (int32_t p = s.pos + 2; s.At(p) != '\0'; ++p) {
    unsigned char c = s.At(p);
    if (c == 0x81 && s.At(p + 1) == 0x7A) {
      s.text[p] = ']';
      s.text[p + 1] = ']';
      break;
    }
    // Steps over the second byte so that the closing bracket is matched on character boundaries.
    if (IsSjisLead(c) && s.At(p + 1) != '\0') ++p;
  }
}

void DisplayTextStatement(EngineState& e) {
  NoteSavedStateChange(e.saves, StateTouch::kAny);
  ScriptImage& s = e.script;
  ExecState& x = e.exec;
  if (x.newPagePending) StartNewPage(e);
  // The pretext routine is called for text at the start of a line; text further along a line is
  // shown directly. The save point has to be taken before CallPretext, which switches save points
  // off.
  if (!x.pretextDone && x.pretextgosubOn &&
      (s.pos == 0 || s.At(s.pos - 1) == '\n' || s.At(s.pos - 1) == '\r')) {
    if (!x.savePointTaken && !x.defining && AtPageStart(e) && x.savePointsOn) {
      TakeSavePoint(e);
      x.savePointTaken = 1;
    }
    x.tagText.clear();
    // The pushed position is the start of this text, so the text can be read again after the
    // routine.
    CallPretext(e, s.pos);
    return;
  }
  if (x.defining)
    ErrorReport(e, "定義ブロックエラー", "*defineブロックには、表示文はおけません。");
  // Cleared once the text is about to be shown, so the next line calls the pretext routine again.
  x.pretextDone = 0;

  std::string line;
  bool endedAtLineEnd = GatherDisplayTextInto(e, line);
  if (endedAtLineEnd) {
    if (x.linePageMode) {
      line += '\\';
    } else if (x.linePage2Mode) {
      line += (e.window.line < e.window.lineCount - x.clickStrLines) ? '@' : '\\';
    }
  }
  DisplayText(e, line);
  if (x.resetAfterWait) ResetGame(e);
}

void CommandStatement(EngineState& e) {
  ExecState& x = e.exec;
  // The fast path: a word run before at this position skips the scan and both lookups. Positions
  // share slots, so the full position and the text's address are compared too. A pending reset,
  // the debug window and tracing take the long way, because CommandDispatcher handles them.
  if (!x.wordMemo.empty()) {
    const WordMemo& m = x.wordMemo[e.script.pos & (kWordMemoSlots - 1)];
    if (m.pos == e.script.pos && m.base == e.script.text.c_str() && !x.resetAfterWait &&
        !e.diag.window.open && !e.diag.traceToStderr) {
      e.script.pos = m.next;
      NoteSavedStateChange(e.saves, m.touch);
      // The handler may clear the memo, as AddUserCommand does, so m must not be used after this
      // call.
      m.fn(e);
      if (e.diag.window.open && e.diag.window.step)
        e.host->MessageBox("ステップ実行中", "ステップ実行", MbButtons::Ok, MbIcon::None);
      return;
    }
  }
  // A word written in lower case is passed as a view of the script text (the
  // text does not move while the command runs); others are folded by ReadToken.
  ScriptImage& s = e.script;
  const char* t = s.text.c_str();
  const int32_t p = s.pos;
  int32_t q = p;
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(t[q]);
    if ((c >= 'a' && c <= 'z') || c == '_' || (q > p && c >= '0' && c <= '9')) { ++q; continue; }
    break;
  }
  const unsigned char stop = static_cast<unsigned char>(t[q]);
  // s.pos has not moved yet, so ReadToken reads the word again from its first letter.
  if ((stop >= 'A' && stop <= 'Z') || q - p > kMaxTokenLength) {
    ReadToken(e, x.word);
    CommandDispatcher(e, x.word);
  } else {
    const std::string_view word(t + p, static_cast<size_t>(q - p));
    while (t[q] == ' ' || t[q] == '\t') ++q;
    // The handler reads its arguments from here: for "mov %1,5" the position is now at the "%".
    s.pos = q;
    // Words with a leading "_" and user commands stay out of the memo, since the fast path
    // bypasses the dispatcher code that treats them specially.
    if (word[0] != '_' && !IsUserCommand(e, word)) {
      StateTouch touch = StateTouch::kAny;
      if (CommandFn fn = FindCommand(word, &touch)) {
        // Allocated on first need, and again after ClearWordMemo has emptied it.
        if (x.wordMemo.empty()) x.wordMemo.resize(kWordMemoSlots);
        x.wordMemo[p & (kWordMemoSlots - 1)] = WordMemo{t, p, q, fn, touch};
      }
    }
    CommandDispatcher(e, word);
  }
  if (e.diag.window.open && e.diag.window.step)
    e.host->MessageBox("ステップ実行中", "ステップ実行", MbButtons::Ok, MbIcon::None);
}

}  // namespace

// Gathers display text; true when the line ended at a line feed or NUL.
bool GatherDisplayTextInto(EngineState& e, std::string& line) {
  ScriptImage& s = e.script;
  ExecState& x = e.exec;
  line.clear();
  bool literal = false;
  std::string value;
  for (;;) {
    unsigned char c = s.Cur();
    // Two-byte characters are taken whole before the switch, because a second byte can have the
    // same value as "@", a backslash or a brace.
    if (IsSjisLead(c)) {
      line += static_cast<char>(c);
      ++s.pos;
      if (s.Cur() != '\0') {
        line += static_cast<char>(s.Cur());
        ++s.pos;
      }
      continue;
    }
    switch (c) {
      case '\0':
        return true;
      case '\n':
        if (!x.pageTagMode) return true;
        {
          // Pads to a full row: with 20 characters per line, 10 bytes of text gain 15 full-width
          // spaces. An empty line gains none. The minimum of 1 prevents a division by zero.
          int32_t per = e.window.charsPerLine > 0 ? e.window.charsPerLine : 1;
          while (((line.size() + 1) / 2) % per != 0) line.append(reinterpret_cast<const char*>(kFullWidthSpace), 2);
        }
        ++s.pos;
        continue;
      case '{':
        // Between braces the variable signs and wait marks are copied as plain bytes; the braces
        // themselves stay in the text.
        literal = true;
        line += '{';
        ++s.pos;
        continue;
      case '}':
        literal = false;
        line += '}';
        ++s.pos;
        continue;
      default:
        break;
    }
    if (literal) {
      line += static_cast<char>(c);
      ++s.pos;
      continue;
    }
    // The mark stays in the text, and false tells the caller not to add a page mark of its own.
    // With both modes off it is copied like any other byte.
    if ((c == '@' || c == '\\') && (x.textgosubOn || x.pageTagMode)) {
      line += static_cast<char>(c);
      ++s.pos;
      return false;
    }
    if (c == '$') {
      // The value is appended as it stands; marks inside it are not interpreted here.
      ReadStringTerm(e, value);
      line += value;
      continue;
    }
    // A "!" two bytes back keeps the sign literal, so the "%" in "!s%3" is copied and not read as
    // a variable.
    if ((c == '%' || c == '?') && !(s.pos >= 2 && s.At(s.pos - 2) == '!')) {
      AppendFullWidthNumber(line, ReadNumber(e));
      continue;
    }
    line += static_cast<char>(c);
    ++s.pos;
  }
}

void GatherDisplayText(EngineState& e, std::string& line) { GatherDisplayTextInto(e, line); }

// A defining run starts at "define" and lasts until a command sets gameStarted. Otherwise
// execution goes on from the current position, which ResetGame has set to "start".
void StatementExecutor(EngineState& e, int defining) {
  ScriptImage& s = e.script;
  ExecState& x = e.exec;
  x.defining = defining;
  if (defining) {
    JumpToLabel(e, "define");
    e.traps.trapLabel.clear();
    x.gameStarted = 0;
  }
  SkipBlanks(e);
  if (e.flags.redefineRequested) return;

  do {
    ++x.statements;
    // A limit of 0 means no limit.
    if (x.statementLimit && x.statements > x.statementLimit) ExitProcess(e, -1);
    // A loop that never waits never pumps messages: every few hundred
    // statements the host is asked whether the user wants to end (the close
    // box, a time limit), and the game ends as after a confirmed close.
    if ((x.statements & kCloseCheckMask) == 0 && e.host->CloseRequested()) CloseWindowNow(e);
    // Cleared every turn; the save point code in this file tests it to avoid taking a second one
    // for the same statement.
    x.savePointTaken = 0;
    if (e.flags.resetRequested) {
      ResetGame(e);
      e.flags.resetRequested = 0;
    }
    // Traps may move the position, so they come before the save point and the read mark, which
    // then apply to the statement that will run.
    PollTraps(e);
    if (!defining && x.savePointsOn && AtPageStart(e)) {
      TakeStatementSavePoint(e);
      x.savePointTaken = 1;
    }
    ReadMark(e);

    unsigned char c = s.Cur();
    switch (c) {
      case '\0':
        ErrorReport(e, "スクリプトエラー", "ファイルの終端に達しました。");
      case ' ': case '\t': case '\n': case ':': case '~':
        ++s.pos;
        break;
      case '*': {
        std::string& name = x.word;
        ReadLabel(e, name);
        RecordLabelLog(e, name);
        break;
      }
      case ';': {
        const char* p = s.text.c_str() + s.pos;
        // Stops at the line feed or at the final NUL, so a comment on the last line does not run
        // past the text.
        s.pos += static_cast<int32_t>(std::strcspn(p, "\n"));
        break;
      }
      case '[':
        if (x.pretextgosubOn) { TaggedText(e); break; }
        [[fallthrough]];
      case '>':
        if (x.englishMode) EnglishLine(e);
        else DisplayTextStatement(e);
        break;
      default:
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
          CommandStatement(e);
          // A definition run ends as soon as a command has started the game; closing ends either
          // kind of run.
          if ((defining && x.gameStarted) || e.flags.closing) return;
        } else if (c == 0x81 && s.At(s.pos + 1) == 0x79 && x.pretextgosubOn && x.fullWidthBrackets) {
          RewriteBrackets(e);
          TaggedText(e);
        } else {
          DisplayTextStatement(e);
        }
        break;
    }
  } while (!e.flags.redefineRequested);
}

void ClearWordMemo(EngineState& e) { e.exec.wordMemo.clear(); }

void AddUserCommand(EngineState& e, const std::string& name) {
  // A built-in of the same name may already be memoised, and the fast path would go on running it
  // instead of the new user command.
  ClearWordMemo(e);
  e.exec.userCommands.push_back(name);
  e.exec.userCommandSet.insert(name);
}

bool IsUserCommand(const EngineState& e, std::string_view word) {
  return !e.exec.userCommandSet.empty() &&
         e.exec.userCommandSet.find(word) != e.exec.userCommandSet.end();
}

// Returns the game to its start while keeping what the definition block set up. RunEngine calls it
// before each game run; the executor and dispatcher call it for requested resets.
void ResetGame(EngineState& e) {
  ExecState& x = e.exec;
  // Must be cleared, or the dispatcher would reset again at the next command instead of running
  // it.
  x.resetAfterWait = 0;
  NoteSavedStateChange(e.saves, StateTouch::kAny);
  CloseCsvFile(e);
  StopAllSound(e, true);
  // The archive index is built at the first game start with archives in use.
  BuildArchiveIndex(e);
  // The message window and the log: run-time defaults. The text settings
  // of the definition block stay; the page's links and waits do not.
  ResetMessageWindow(e);
  ForgetLinks(e);
  e.text.skipToPageEnd = 0;
  e.text.atEndOfScriptLine = 0;
  x.textCallPending = 0;
  x.textCallWait = 0;
  e.input.skipMode = 0;
  e.input.leftClick = e.input.rightClick = 0;
  e.log.logging = 1;
  FlushLog(e);
  x.newPagePending = 0;
  x.pretextDone = 0;
  x.savePointsOn = 1;
  x.rightClickEnabled = 1;
  e.saves.reservedU = 0;
  e.saves.music = SavedMusic{};  // all sound stopped (the sound code's record, when it keeps one, says the same)
  x.tagText.clear();
  e.traps.trapLabel.clear();
  e.traps.timerTrapLabel.clear();
  for (Surface* surface : {&e.screen.display, &e.screen.compose, &e.screen.background, &e.screen.previous})
    FillSurface(*surface, 0, 0, surface->width, surface->height, 0);
  ResetComposition(e);
  ResetDrawState(e);
  ResetButtons(e);
  e.effects.speed = 0;
  std::fill(e.screen.window.pixels.begin(), e.screen.window.pixels.end(), 0);
  // Variables from globalBorder upwards keep their values across a reset.
  ClearVariables(e.vars, 0, e.vars.globalBorder);
  JumpToLabel(e, "start");
  // Pending returns belong to the abandoned run, so the stack is emptied.
  e.stack.depth = 0;
}

}  // namespace zumret
