// Key, Button, Selection and Stage as scripts see them: written movies read and set the
// natives and trace what they answer, with keys and stage changes offered through the
// host's entries between frames.
#include "engine/core/ScriptMovieRig.h"

#include "core/display/SObject.h"
#include "core/natives/KeyNatives.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/RichEdit.h"
#include "support/BlockFont.h"
#include "support/Placements.h"
#include "swf/TextTags.h"

#include <algorithm>
#include <string>
#include <vector>

namespace inputnatives {

using scriptrig::FramesMovie;
using scriptrig::Lines;

std::string Get(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
std::string Member(const std::string& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\n";
}
std::string SetMember(const std::string& object, const std::string& name, const std::string& value) {
  return object + "push \"" + name + "\"\n" + value + "setMember\n";
}
std::string Trace(const std::string& value) { return value + "trace\n"; }
std::string Call(const std::string& object, const std::string& method, const std::string& args, int argc) {
  return args + "push " + std::to_string(argc) + "\n" + object + "push \"" + method + "\"\ncallMethod\n";
}
std::string Text(const std::string& text) { return "push \"" + text + "\"\n"; }

const std::string kStage = Get("Stage");
const std::string kKey = Get("Key");

// What the host's full-screen callback answers, and how often it was asked with what.
int16_t gFullScreenAnswer = 1;
std::vector<uint16_t> gFullScreenRequests;
int16_t SetFullScreen(PX_Object*, uint16_t on) {
  gFullScreenRequests.push_back(on);
  return gFullScreenAnswer;
}

class InputNativesTest : public scriptrig::ScriptMovieTest {
 protected:
  void SetUp() override {
    gFullScreenRequests.clear();
    gFullScreenAnswer = 1;
    host.DeviceControl().SetFullScreen = &SetFullScreen;
    scriptrig::ScriptMovieTest::SetUp();
  }
  void OfferKey(uint32_t code, uint32_t event) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyEvent(handle, &key, event);
  }
};

// The scale mode reads back by its name whatever case it was given in; any text naming no
// other mode shows all. The alignment keeps its letters in the order L, T, R, B.
TEST_F(InputNativesTest, StageModesReadBackTheirCanonicalNames) {
  struct Row {
    const char* property;
    const char* given;
    const char* expected;
  };
  const Row rows[] = {
      {"scaleMode", "NOBORDER", "noBorder"},
      {"scaleMode", "exactfit", "exactFit"},
      {"scaleMode", "noScale", "noScale"},
      {"scaleMode", "showall", "showAll"},
      {"scaleMode", "bogus", "showAll"},
      {"align", "bt", "TB"},
      {"align", "xyz", ""},
      {"align", "rLbT", "LTRB"},
      {"align", "", ""},
  };
  std::string program;
  Lines expected;
  for (const Row& row : rows) {
    program += SetMember(kStage, row.property, Text(row.given)) + Trace(Member(kStage, row.property));
    expected.push_back(row.expected);
  }
  EXPECT_EQ(Play(FramesMovie(8, {program})), expected);
}

TEST_F(InputNativesTest, StageModeChangesReachTheDisplayState) {
  const std::string program = SetMember(kStage, "scaleMode", Text("noScale")) + SetMember(kStage, "align", Text("BR"));
  Play(FramesMovie(8, {program}));
  EXPECT_EQ(player->display.stageMode & 0xFu, 3u);
  EXPECT_EQ(player->display.stageMode & 0xF0u, 0xA0u);
}

// The stage size is what the player reports; writing it changes nothing.
TEST_F(InputNativesTest, StageSizeIsReadOnly) {
  const std::string program = Trace(Member(kStage, "width")) + Trace(Member(kStage, "height")) +
                              SetMember(kStage, "width", "push 5\n") + SetMember(kStage, "height", "push 7\n") +
                              Trace(Member(kStage, "width")) + Trace(Member(kStage, "height"));
  EXPECT_EQ(Play(FramesMovie(8, {program})), (Lines{"200", "150", "200", "150"}));
}

// The display state follows the host's answer; the host is asked only for a change, and a
// text naming no state asks nothing.
TEST_F(InputNativesTest, DisplayStateFollowsTheHostsAnswer) {
  const std::string show = Trace(Member(kStage, "displayState"));
  auto set = [](const char* state) { return SetMember(kStage, "displayState", Text(state)); };
  const std::string program =
      show + set("FULLSCREEN") + show + set("fullScreen") + show + set("normal") + show + set("other") + show;
  EXPECT_EQ(Play(FramesMovie(8, {program})), (Lines{"normal", "fullScreen", "fullScreen", "normal", "normal"}));
  EXPECT_EQ(gFullScreenRequests, (std::vector<uint16_t>{1, 0}));
}

TEST_F(InputNativesTest, RefusedFullScreenStaysNormal) {
  gFullScreenAnswer = 0;
  const std::string program =
      SetMember(kStage, "displayState", Text("fullScreen")) + Trace(Member(kStage, "displayState"));
  EXPECT_EQ(Play(FramesMovie(8, {program})), (Lines{"normal"}));
  EXPECT_EQ(gFullScreenRequests, (std::vector<uint16_t>{1}));
}

// The host's stage resize reaches every Stage listener once.
TEST_F(InputNativesTest, StageResizeCallsEveryListener) {
  auto listener = [](const std::string& name) {
    return "push \"" + name + "\", 0, \"Object\"\nnewObject\nsetVariable\n" +
           SetMember(Get(name), "onResize", "function () {\npush \"" + name + " resized\"\ntrace\n}\n") +
           Call(kStage, "addListener", Get(name), 1) + "pop\n";
  };
  // Without scaling the stage is as large as the display, so a new display rectangle resizes it.
  Feed(FramesMovie(8, {listener("a") + listener("b") + SetMember(kStage, "scaleMode", Text("noScale")), "", "stop"}));
  Tick(2);
  host.debugTexts.clear();
  ZI_Rect rect = {0, 320, 0, 240};
  ZI_SetDisplayRect(handle, &rect);
  Tick(2);
  const Lines lines = Traces();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "a resized"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "b resized"), 1);
}

// getAscii and getCode from the last key the host offered; isToggled never answers true. A tick after a
// key only answers it, the next one plays a frame.
TEST_F(InputNativesTest, KeyAsciiOfTheLastKey) {
  const std::string show = Trace(Call(kKey, "getAscii", "", 0)) + Trace(Call(kKey, "getCode", "", 0)) +
                           Trace(Call(kKey, "isToggled", "push 20\n", 1));
  Feed(FramesMovie(8, {"", show, show, show, show + "stop\n"}));
  Tick();
  for (uint32_t code : {18u, 6u, 14u}) {
    OfferKey(code, ZI_KeyDown);
    Tick(2);
  }
  OfferKey('a', ZI_KeyDown);
  Tick(2);
  EXPECT_EQ(Traces(), (Lines{"9", "9", "false", "127", "46", "false", "0", "38", "false", "97", "65", "false"}));
}

// A movie whose second frame places a named button showing a square at depth 3 and runs the
// program. The first frame runs a script, so that the button finds its class when it is made.
scriptrig::Bytes NamedButtonMovie(const std::string& program) {
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  swf::Shape square;
  square.Rectangle(0, 0, 400, 400);
  swf::Button2Definition button;
  button.id = 2;
  swf::ButtonRecord record;
  record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
  record.characterId = 1;
  button.records = {record};
  swf::Placement place;
  place.depth = 3;
  place.characterId = 2;
  place.name = "b";
  movie.Add(swf::DefineShape(1, swf::Rect{0, 0, 400, 400}, square)).Add(swf::DefineButton2(button));
  movie.Add(swf::DoAction(scriptrig::Assemble("push 1\npop\nend"))).Add(swf::ShowFrame());
  movie.Add(swf::PlaceObject2(place)).Add(swf::DoAction(scriptrig::Assemble(program + "stop\nend")));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// A button reads no tab index until one is set; null and undefined take it away again, and a
// number is truncated. Its depth counts from the first script depth; the prototype is no
// button and answers nothing.
TEST_F(InputNativesTest, ButtonTabIndexAndDepth) {
  const std::string b = Get("b");
  const std::string show = Trace(Member(b, "tabIndex"));
  const std::string program = show + SetMember(b, "tabIndex", "push 4\n") + show +
                              SetMember(b, "tabIndex", "push 2.75\n") + show + SetMember(b, "tabIndex", "push null\n") +
                              show + SetMember(b, "tabIndex", "push -3\n") + show +
                              SetMember(b, "tabIndex", "push undefined\n") + show + Trace(Call(b, "getDepth", "", 0)) +
                              Trace(Call(Member(Get("Button"), "prototype"), "getDepth", "", 0));
  EXPECT_EQ(Play(NamedButtonMovie(program), 3),
            (Lines{"undefined", "4", "2", "undefined", "-3", "undefined", "-16381", "undefined"}));
}

// Two input fields showing "abcdefgh": "tf" (named, bound to "entry") and an unnamed one
// bound to "other", placed before the frames that run the programs.
std::vector<swf::Tag> InputFields() {
  auto field = [](uint16_t id, const char* variable) {
    swf::EditTextDefinition text;
    text.id = id;
    text.bounds = {0, 0, 1600, 400};
    text.useOutlines = true;
    text.fontId = 1;
    text.fontHeight = 256;
    text.variableName = variable;
    text.initialText = "abcdefgh";
    return swf::DefineEditText(text);
  };
  swf::Placement named = NewPlacement(2, 1, swf::Matrix::Translate(200, 200));
  named.name = "tf";
  swf::Placement unnamed = NewPlacement(3, 2, swf::Matrix::Translate(200, 1000));
  return {BlockFont(1, {uint16_t('a'), uint16_t('b')}), field(2, "entry"), field(3, "other"), swf::PlaceObject2(named),
          swf::PlaceObject2(unnamed)};
}

const std::string kSelection = Get("Selection");
std::string Indexes() {
  return Trace(Call(kSelection, "getBeginIndex", "", 0)) + Trace(Call(kSelection, "getEndIndex", "", 0)) +
         Trace(Call(kSelection, "getCaretIndex", "", 0));
}
std::string SetFocus(const std::string& target) { return Trace(Call(kSelection, "setFocus", target, 1)); }
std::string SetSelection(int begin, int end) {
  return Call(kSelection, "setSelection", "push " + std::to_string(end) + ", " + std::to_string(begin) + "\n", 2) +
         "pop\n";
}
std::string GetFocus() { return Trace(Call(kSelection, "getFocus", "", 0)); }

// The run and caret are the focused field's: -1 before any field has the focus, then what
// setSelection gave, in either order; the caret is where the run ends. A run beyond the
// text stops at its end. A field named by script is named by its own path.
TEST_F(InputNativesTest, SelectionIndexesFollowTheFocusedField) {
  const std::string program = Indexes() + SetFocus(Text("tf")) + Indexes() + SetSelection(2, 5) + Indexes() +
                              SetSelection(6, 1) + Indexes() + SetSelection(3, 40) + Indexes() + GetFocus() + "stop\n";
  EXPECT_EQ(
      Play(FramesMovie(8, {"", program}, InputFields()), 3),
      (Lines{"-1", "-1", "-1", "true", "0", "0", "0", "2", "5", "5", "1", "6", "1", "3", "8", "8", "_level0.tf"}));
}

// A text that names no timeline names the field bound to that variable; in a movie whose
// fields have no timelines of their own getFocus names such a field by its variable.
// setSelection wants exactly two arguments, and focus taken away leaves no run.
TEST_F(InputNativesTest, FocusByTheVariableAFieldShows) {
  const std::string program = SetFocus(Text("other")) + GetFocus() + SetSelection(1, 2) +
                              Call(kSelection, "setSelection", "push 7, 6, 5\n", 3) + "pop\n" + Indexes() +
                              SetFocus(Text("nothing")) + GetFocus() + SetFocus("push null\n") + GetFocus() +
                              Indexes() + "stop\n";
  EXPECT_EQ(
      Play(FramesMovie(5, {"", program}, InputFields()), 3),
      (Lines{"true", "_level0.other", "1", "2", "2", "false", "_level0.other", "true", "null", "-1", "-1", "-1"}));
}

// When the display list puts one field in place of the focused one (a rewound timeline
// keeps the field it had), the focus follows and the field that stays gets the run and the
// scroll the focused one had.
TEST_F(InputNativesTest, TheFocusPassesToASubstitutedFieldWithItsSelectionAndScroll) {
  auto field = [](uint16_t id) {
    swf::EditTextDefinition text;
    text.id = id;
    text.bounds = {0, 0, 1600, 400};
    text.useOutlines = true;
    text.multiline = true;
    text.fontId = 1;
    text.fontHeight = 256;
    text.initialText = "ab\rab\rab\rab\rab\rab";
    return swf::DefineEditText(text);
  };
  swf::Placement first = NewPlacement(2, 1, swf::Matrix::Translate(200, 200));
  first.name = "tf";
  swf::Placement second = NewPlacement(3, 2, swf::Matrix::Translate(200, 1000));
  second.name = "tf2";
  const std::string program = SetFocus(Text("tf")) + SetSelection(4, 7) + SetMember(Get("tf"), "scroll", "push 3\n") +
                              Indexes() + Trace(Member(Get("tf"), "scroll")) + "stop\n";
  EXPECT_EQ(Play(FramesMovie(8, {program},
                             {BlockFont(1, {uint16_t('a'), uint16_t('b')}), field(2), field(3),
                              swf::PlaceObject2(first), swf::PlaceObject2(second)}),
                 1),
            (Lines{"true", "4", "7", "7", "3"}));
  CoreNavigation& navigation = player->Navigation();
  SObject* focused = navigation.FocusObject();
  ASSERT_NE(focused, nullptr);
  SObject* other = nullptr;
  for (SObject* o = focused->parent->bottomChild; o; o = o->above) {
    if (o->name && std::string(o->name) == "tf2") other = o;
  }
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other->text, nullptr);
  navigation.NotifyObjectSubstituted(focused, other);
  EXPECT_EQ(navigation.FocusObject(), other);
  EXPECT_EQ(other->text->SelectionAnchor(), 4);
  EXPECT_EQ(other->text->Caret(), 7);
  EXPECT_EQ(other->text->VScrollIndex(), 2);
}

// While the player watches for it, a focus change made by a script is noted; a refused one
// is not.
TEST_F(InputNativesTest, ScriptFocusChangesAreNotedWhenWatched) {
  Feed(FramesMovie(8, {"", SetFocus(Text("nothing")), SetFocus(Text("tf")) + "stop\n"}, InputFields()));
  Tick();
  player->Navigation().navigationFlags = CoreNavigation::kWatchScriptFocus;
  Tick();
  EXPECT_EQ(player->Navigation().navigationFlags, CoreNavigation::kWatchScriptFocus);
  Tick();
  EXPECT_EQ(Traces(), (Lines{"false", "true"}));
  EXPECT_EQ(player->Navigation().navigationFlags,
            CoreNavigation::kWatchScriptFocus | CoreNavigation::kFocusChangedByScript);
}

TEST(KeyAsciiTest, TableOfHostCodes) {
  const struct {
    uint32_t code;
    int32_t ascii;
  } rows[] = {{6, 127}, {18, 9},  {300, 9}, {19, 27}, {1, 0},    {2, 0},   {14, 0},  {15, 0},
              {302, 0}, {303, 0}, {304, 0}, {256, 0}, {4000, 0}, {13, 13}, {32, 32}, {126, 126}};
  for (const auto& row : rows) {
    ZI_KeyId key = {nullptr, row.code};
    EXPECT_EQ(AsciiOfHostKey(&key), row.ascii) << row.code;
  }
  EXPECT_EQ(AsciiOfHostKey(nullptr), 0);
}

}  // namespace inputnatives
