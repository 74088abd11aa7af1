// The dialog boxes: message boxes, the input dialog's checks and cancel
// rules, and the settings dialogs of the menu.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "lang/vars.h"
#include "platform/headless/headless_host.h"
#include "test_support.h"
#include "ui/dialog.h"

namespace zumret {
namespace {

using test::Sjis;

// Answers input dialogs from a list (nullopt: Escape) and slider dialogs
// with fixed positions; remembers what each dialog showed.
class DialogHost : public test::FakeHost {
 public:
  std::vector<std::optional<std::string>> inputs;
  size_t nextInput = 0;
  std::vector<InputDialogModel> shown;
  std::vector<int> sliderValues;  // empty: leave the sliders alone
  std::vector<SliderDialogModel> sliderDialogs;
  bool person = true;

  std::vector<std::string> fieldTexts;  // the text field's text each time it was shown
  TextFieldModel* field = nullptr;
  void SetTextField(TextFieldModel* m) override {
    if (m != nullptr) fieldTexts.push_back(m->text);
    field = m;
  }

  std::vector<ChoiceDialogModel> choices;
  int choose = -1;  // -1: cancel
  bool ChoiceDialog(ChoiceDialogModel& m) override {
    choices.push_back(m);
    if (choose < 0) return false;
    m.selected = choose;
    return true;
  }

  EngineState* engine = nullptr;
  std::vector<bool> timerDuringBox;
  int MessageBox(const std::string& text, const std::string& title, MbButtons b, MbIcon i) override {
    if (engine != nullptr) timerDuringBox.push_back(engine->app.timerRunning);
    return FakeHost::MessageBox(text, title, b, i);
  }

  bool AsksPerson() const override { return person; }
  bool InputDialog(const InputDialogModel& m, std::string* text) override {
    shown.push_back(m);
    if (nextInput >= inputs.size()) {
      // More dialogs than answers would loop for ever in a real run.
      ADD_FAILURE() << "input dialog opened once too often";
      person = false;
      return false;
    }
    const std::optional<std::string>& a = inputs[nextInput++];
    if (!a) return false;
    *text = *a;
    return true;
  }
  void SliderDialog(SliderDialogModel& m,
                    const std::function<void(const SliderDialogModel&)>& onChange) override {
    sliderDialogs.push_back(m);
    if (sliderValues.empty()) return;
    for (size_t i = 0; i < m.sliders.size() && i < sliderValues.size(); ++i)
      m.sliders[i].value = sliderValues[i];
    if (onChange) onChange(m);
  }
};

struct DialogFixture : ::testing::Test {
  void SetUp() override {
    e_ = &test::NewEngine();
    e_->host = &host_;
  }
  void TearDown() override { e_->host = &test::Host(); }
  test::RunResult Run(const std::string& body) {
    return test::RunScript(*e_, Sjis("*define\ngame\n*start\n" + body + "\nend\n"));
  }
  EngineState* e_ = nullptr;
  DialogHost host_;
};

using Inputs = std::vector<std::optional<std::string>>;

// Each refused entry shows its message box and opens the dialog again with
// what was typed; the first entry that passes is stored.
TEST_F(DialogFixture, InputChecksRefuseUntilAnEntryPasses) {
  std::string manyA;
  for (int i = 0; i < 150; ++i) manyA += "あ";  // 300 bytes of CP932
  struct Case {
    const char* name;
    std::string line;
    Inputs inputs;
    std::vector<std::string> boxes;
    std::string want;  // CP932 text or the decimal number
  } cases[] = {
      {"number with a leading minus", "inputnum %0,\"n\"", {"-12"}, {}, "-12"},
      {"minus inside, then empty", "inputnum %0,\"n\"", {"1-2", ""},
       {"数値入力|数値を入力してください。"}, "0"},
      {"plus sign and letters refused", "inputnum %0,\"n\"", {"+3", "1a", "7"},
       {"数値入力|数値を入力してください。", "数値入力|数値を入力してください。"}, "7"},
      {"twenty digits hold at the top", "inputnum %0,\"n\"", {"12345678901234567890"}, {}, "2147483647"},
      {"twenty digits below zero", "inputnum %0,\"n\"", {"-99999999999999999999"}, {}, "-2147483648"},
      {"lone minus", "inputnum %0,\"n\"", {"-"}, {}, "0"},
      {"five bytes over four", "inputstr $0,\"p\",4,0", {"ああa", "ab"},
       {"文字列入力|文字列が長すぎます。"}, "ab"},
      {"a negative length is the field's", "inputstr $0,\"p\",-1,0", {"abc"}, {}, "abc"},
      {"empty text", "inputstr $0,\"p\",10,0", {"", "x"}, {"文字列入力|文字列を入力してください。"}, "x"},
      {"half-width under the full-width flag", "inputstr $0,\"p\",10,1", {"aあ", "あｱ", "あい"},
       {"文字列入力|全て全角文字で入力してください。", "文字列入力|全て全角文字で入力してください。"},
       Sjis("あい")},
      {"a character CP932 lacks", "inputstr $0,\"p\",10,0", {"a😀", "ok"},
       {"文字列入力|「😀」はShift-JISにない文字です。"}, "ok"},
      {"control characters dropped", "inputstr $0,\"p\",10,0", {"a\tb\n\x1b"}, {}, "ab"},
      {"Escape without a default is ignored", "inputstr $0,\"p\",10,0", {std::nullopt, "z"}, {}, "z"},
      {"Escape takes the default text", "input $0,\"p\",\"def\",10,0", {std::nullopt}, {}, "def"},
      {"Enter keeps an edited default", "input $0,\"p\",\"def\",10,0", {"new"}, {}, "new"},
      {"over-long input is cut between characters", "inputstr $0,\"p\",1000,1", {manyA}, {},
       Sjis(manyA).substr(0, 254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    host_.inputs = c.inputs;
    host_.person = true;
    test::RunResult r = Run(c.line);
    ASSERT_FALSE(r.fatal) << r.fatal->message;
    EXPECT_EQ(host_.nextInput, c.inputs.size());
    EXPECT_EQ(host_.boxes, c.boxes);
    if (c.line.find('%') != std::string::npos)
      EXPECT_EQ(std::to_string(NumVar(*e_, 0)), c.want);
    else
      EXPECT_EQ(StrVar(*e_, 0), c.want);
    host_ = DialogHost{};
  }
}

TEST_F(DialogFixture, InputDialogShowsPromptDefaultCaptionAndSizes) {
  host_.inputs = {"a", "5"};
  ASSERT_FALSE(Run("input $0,\"名前\",\"太郎\",8,0\ninputnum %1,\"数\",60,30,45,15").fatal);
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_EQ(host_.shown[0].caption, "文字列入力");
  EXPECT_EQ(host_.shown[0].prompt, "名前");
  EXPECT_EQ(host_.shown[0].text, "太郎");
  EXPECT_EQ(host_.shown[0].dialogWidth, 0);  // no sizes: the host's layout
  EXPECT_EQ(host_.shown[1].caption, "数値入力");
  EXPECT_TRUE(host_.shown[1].text.empty());
  // Points at 96 dots per inch.
  EXPECT_EQ(host_.shown[1].dialogWidth, 80);
  EXPECT_EQ(host_.shown[1].dialogHeight, 40);
  EXPECT_EQ(host_.shown[1].editWidth, 60);
  EXPECT_EQ(host_.shown[1].editHeight, 20);
  EXPECT_EQ(NumVar(*e_, 1), 5);
}

// Without a person, a cancel with no default text cannot be answered: the
// entry is empty rather than the run hanging.
TEST_F(DialogFixture, UnansweredInputWithoutPersonEndsEmpty) {
  host_.person = false;
  host_.inputs = {std::nullopt};
  StrVar(*e_, 0) = "old";
  ASSERT_FALSE(Run("inputstr $0,\"p\",10,0").fatal);
  EXPECT_EQ(StrVar(*e_, 0), "");
  EXPECT_NE(host_.diagnostics.find("zumret: the input dialog was cancelled"), std::string::npos);
}

TEST_F(DialogFixture, MessageBoxesStoreTheirAnswers) {
  struct Case {
    const char* line;
    int answer;
    int want;
  } cases[] = {
      {"yesnobox %0,\"本当？\",\"確認\"", kIdYes, 1},
      {"yesnobox %0,\"本当？\",\"確認\"", kIdNo, 0},
      {"okcancelbox %0,\"本当？\",\"確認\"", kIdOk, 1},
      {"okcancelbox %0,\"本当？\",\"確認\"", kIdCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host_ = DialogHost{};
    host_.answers = {c.answer};
    NumVar(*e_, 0) = 7;
    ASSERT_FALSE(Run(c.line).fatal);
    EXPECT_EQ(NumVar(*e_, 0), c.want);
    EXPECT_EQ(host_.boxes, std::vector<std::string>{"確認|本当？"});
  }
  host_ = DialogHost{};
  host_.engine = e_;
  ASSERT_FALSE(Run("mesbox \"こんにちは\",\"挨拶\"").fatal);
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"挨拶|こんにちは"});
  // The window's timer stops for the box and runs again at 30 ms after it.
  EXPECT_EQ(host_.timerDuringBox, std::vector<bool>{false});
  EXPECT_TRUE(e_->app.timerRunning);
  EXPECT_EQ(e_->app.timerPeriod, 30u);
}

TEST_F(DialogFixture, WrongTargetsAreSyntaxErrors) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"yesnobox $0,\"a\",\"b\"", "yesnoboxの引数は数字変数です。"},
      {"okcancelbox $0,\"a\",\"b\"", "okcancelboxの引数は数字変数です。"},
      {"inputstr %0,\"a\",4,0", "inputstrの第一引数は文字変数です。"},
      {"input %0,\"a\",\"b\",4,0", "inputの第一引数は文字変数です。"},
      {"inputnum $0,\"a\"", "inputnumの第一引数は数字変数です。"},
      {"textfield %0,0,0,9,9,8,8,0", "textfield命令の第一引数は文字列変数です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::RunResult r = Run(c.line);
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.fatal->title, std::string(c.line).starts_with("textfield") ? "エラー" : "構文エラー");
    EXPECT_EQ(r.fatal->message, c.message);
    EXPECT_TRUE(host_.shown.empty());
  }
}

// Tab, Enter and Escape end the field's own wait; Escape first empties a
// field that has text. getret tells Tab from the others.
TEST_F(DialogFixture, TextFieldKeys) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string want;
    int32_t getret;
  } cases[] = {
      {"Enter keeps the text", {kVkReturn}, "abc", 0},
      {"Tab keeps the text and says so", {kVkTab}, "abc", 1},
      {"Escape empties, a second Escape ends", {kVkEscape, kVkEscape}, "", 0},
      {"other keys go to the field", {'A', kVkLeft, kVkReturn}, "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = DialogHost{};
    SetUp();
    uint32_t at = 100;
    for (int vk : c.keys) {
      host_.events.push_back({at, Message{kMsgKeyDown, static_cast<uint32_t>(vk), 1}});
      host_.events.push_back({at, Message{kMsgKeyUp, static_cast<uint32_t>(vk), 1}});
      at += 100;
    }
    test::RunResult r = Run("mov $0,\"abc\"\nmov %1,9\ntextfield $0,10,20,209,49,12,24,0\ngetret %1");
    ASSERT_FALSE(r.fatal) << r.fatal->message;
    EXPECT_EQ(StrVar(*e_, 0), c.want);
    EXPECT_EQ(NumVar(*e_, 1), c.getret);
    EXPECT_EQ(host_.fieldTexts, std::vector<std::string>{"abc"});
    EXPECT_EQ(host_.field, nullptr);  // hidden again
    EXPECT_TRUE(host_.boxes.empty());
  }
}

TEST_F(DialogFixture, TextFieldRefusesHalfWidthUnderTheFlag) {
  // Enter with a half-width letter: refused and the field stays; Escape
  // empties it and the next Enter stores the empty text.
  for (uint32_t at : {100u, 200u, 300u})
    host_.events.push_back({at, Message{kMsgKeyDown, static_cast<uint32_t>(at == 200 ? kVkEscape : kVkReturn), 1}});
  ASSERT_FALSE(Run("mov $0,\"あa\"\ntextfield $0,0,0,99,29,12,24,1").fatal);
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"文字列入力|全て全角文字で入力してください。"});
  EXPECT_EQ(StrVar(*e_, 0), "");
}

TEST(DialogText, CutNeverSplitsACharacter) {
  const std::string s = Sjis("aあい");  // 1 + 2 + 2 bytes
  EXPECT_EQ(CutSjis(s, 5), s);
  EXPECT_EQ(CutSjis(s, 4), Sjis("aあ"));
  EXPECT_EQ(CutSjis(s, 2), "a");
  EXPECT_EQ(CutSjis(std::string("\x82", 1), 5), std::string("\x82", 1));  // a lone lead byte is one
}

TEST_F(DialogFixture, SpeedSlidersClampBeforeShowing) {
  // Before automode_time2 both ends are 0: the wait time becomes 0.
  e_->cursors.autoTime = 1000;
  ShowAutoSpeedDialog(*e_);
  ASSERT_EQ(host_.sliderDialogs.size(), 1u);
  EXPECT_EQ(host_.sliderDialogs[0].caption, "オートモード速度設定");
  EXPECT_EQ(host_.sliderDialogs[0].sliders[0].value, 0);
  EXPECT_EQ(e_->cursors.autoTime, 0);

  struct Case {
    int32_t before, moved, shown, after;
  } cases[] = {
      {5, -1, 10, 10},   // below the minimum: shown at the minimum
      {90, -1, 50, 50},  // above the maximum
      {20, 35, 20, 35},  // moved by the player
      {20, 99, 20, 50},  // a host that overshoots is held to the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    host_.sliderDialogs.clear();
    host_.sliderValues = c.moved < 0 ? std::vector<int>{} : std::vector<int>{c.moved};
    e_->text.speedSliderMin = 10;
    e_->text.speedSliderMax = 50;
    e_->window.textSpeed = c.before;
    ShowTextSpeedDialog(*e_);
    ASSERT_EQ(host_.sliderDialogs.size(), 1u);
    EXPECT_EQ(host_.sliderDialogs[0].sliders[0].value, c.shown);
    EXPECT_EQ(host_.sliderDialogs[0].sliders[0].leftText, "速い");
    EXPECT_EQ(e_->window.textSpeed, c.after);
    EXPECT_EQ(e_->text.menuSpeeds[0], c.after);
  }
}

TEST_F(DialogFixture, VolumeDialogSetsWhatTheGettersRead) {
  host_.sliderValues = {30, 40, 50};  // attenuations: top = loud
  ASSERT_FALSE(Run("voicevol 100\nsevol 100\nbgmvol 100").fatal);
  ShowVolumeDialog(*e_);
  ASSERT_EQ(host_.sliderDialogs.size(), 1u);
  const SliderDialogModel& m = host_.sliderDialogs[0];
  EXPECT_EQ(m.caption, "ボリュームの設定");
  EXPECT_EQ(m.sliders[0].label, "ボイス");
  EXPECT_EQ(m.sliders[0].value, 0);
  struct Getter {
    const char* word;
    int32_t want;
  } getters[] = {{"getvoicevol", 70}, {"getsevol", 60}, {"getbgmvol", 50}};
  for (const Getter& g : getters) {
    SCOPED_TRACE(g.word);
    test::SetScript(*e_, "%0\n");
    CommandFn fn = FindCommand(g.word);
    ASSERT_NE(fn, nullptr);
    fn(*e_);
    EXPECT_EQ(NumVar(*e_, 0), g.want);
  }
  EXPECT_EQ(e_->sound.normalBgmAttenuation, 50);
}

TEST_F(DialogFixture, HiddenBgmSliderKeepsTheBgm) {
  host_.sliderValues = {10, 20, 90};
  ASSERT_FALSE(Run("bgmvol 80\ndelbgmvol").fatal);
  ShowVolumeDialog(*e_);
  ASSERT_EQ(host_.sliderDialogs.size(), 1u);
  EXPECT_FALSE(host_.sliderDialogs[0].sliders[2].enabled);
  EXPECT_EQ(e_->sound.voiceAttenuation, 10);
  EXPECT_EQ(e_->sound.bgmAttenuation, 20);
}

struct CdDialogTest : test::GameDirTest {
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &test::NewEngine();
    e_->host = &host_;
  }
  void TearDown() override {
    e_->host = &test::Host();
    GameDirTest::TearDown();
  }
  EngineState* e_ = nullptr;
  DialogHost host_;
};

TEST_F(CdDialogTest, ListsTheTrackSetsUnderCd) {
  Put("cd/track01.ogg", "x");
  Put("cd/disc2/track01.ogg", "x");
  Put("cd/disc1/track02.wav", "x");
  Put("cd/notes/readme.txt", "x");  // no tracks: not a disc
  e_->sound.cdDrivePath = "cd\\disc2";
  host_.choose = 0;
  ShowCdDriveDialog(*e_);
  ASSERT_EQ(host_.choices.size(), 1u);
  EXPECT_EQ(host_.choices[0].caption, "ＣＤドライブ選択");
  EXPECT_EQ(host_.choices[0].entries, (std::vector<std::string>{"デフォルト", "cd\\disc1", "cd\\disc2"}));
  EXPECT_EQ(host_.choices[0].selected, 2);  // the current folder
  EXPECT_EQ(e_->sound.cdDrivePath, "");     // "デフォルト" is the cd folder itself

  host_.choose = 1;
  ShowCdDriveDialog(*e_);
  EXPECT_EQ(e_->sound.cdDrivePath, "cd\\disc1");
  host_.choose = -1;  // cancel changes nothing
  ShowCdDriveDialog(*e_);
  EXPECT_EQ(e_->sound.cdDrivePath, "cd\\disc1");
}

TEST_F(CdDialogTest, SaysSoWhenThereIsNoTrackSet) {
  Put("cd/track01.ogg", "x");
  ShowCdDriveDialog(*e_);
  EXPECT_TRUE(host_.choices.empty());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].rfind("ＣＤドライブ選択|", 0), 0u);
}

// The headless host answers from its events: `input` texts type and enter,
// a missing one cancels; sliders take comma-separated numbers.
TEST(HeadlessDialogs, AnswersFromEvents) {
  HeadlessHost h;
  ASSERT_TRUE(h.LoadEvents("@0 input 太郎\n@0 input 5,,300\n@0 answer cancel\n"));
  InputDialogModel m;
  std::string text;
  EXPECT_TRUE(h.InputDialog(m, &text));
  EXPECT_EQ(text, "太郎");
  SliderDialogModel s;
  s.sliders.resize(3);
  s.sliders[1].value = 7;
  int changes = 0;
  h.SliderDialog(s, [&](const SliderDialogModel&) { ++changes; });
  EXPECT_EQ(s.sliders[0].value, 5);
  EXPECT_EQ(s.sliders[1].value, 7);    // empty field: unchanged
  EXPECT_EQ(s.sliders[2].value, 100);  // held to the range
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(h.pendingEvents(), 0u);
  EXPECT_FALSE(h.InputDialog(m, &text));  // nothing queued: cancelled
  ChoiceDialogModel c;
  c.entries = {"デフォルト", "disc2"};
  ASSERT_TRUE(h.LoadEvents("@0 input disc2\n@0 answer cancel\n"));
  EXPECT_FALSE(h.ChoiceDialog(c));
  EXPECT_EQ(c.selected, 1);
}

}  // namespace
}  // namespace zumret
