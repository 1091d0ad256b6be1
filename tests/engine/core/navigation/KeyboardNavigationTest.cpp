// Keyboard navigation driven through the host's key entries: written movies with a layout of
// buttons and clips acting as buttons trace every transition, and the tests check the order
// the selection visits them in, how keys reach handlers and listeners, and the focus ring.
#include "engine/core/ScriptMovieRig.h"

#include "core/navigation/CoreNavigation.h"
#include "core/navigation/PlatformKeyboardNavigation.h"
#include "swf/ButtonTags.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/ShapeWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace keynavtest {

using scriptrig::Assemble;
using scriptrig::Lines;

// Host key codes.
constexpr uint32_t kLeft = 1;
constexpr uint32_t kRight = 2;
constexpr uint32_t kEnter = 13;
constexpr uint32_t kUp = 14;
constexpr uint32_t kDown = 15;
constexpr uint32_t kTab = 18;
constexpr uint32_t kSpace = 32;
// What the host sends for shift-tab.
constexpr uint32_t kBackTab = 26;
constexpr uint32_t kFourWay = ZI_CreateFourWayKeys | ZI_CreateExtendedInterface;

constexpr uint16_t kSquareId = 1;

// One control of a layout: a button or a clip acting as a button, at a pixel position.
struct Control {
  std::string name;
  bool clip;
  int x;
  int y;
  int size = 20;
  // A clip with key-down and key-up clip events instead of button events: no button.
  bool keyEvents = false;
  // Runs when the control is pressed, after its trace.
  std::string handler = "";
};

swf::Bytes TraceLine(const std::string& text, const std::string& then = "") {
  return Assemble("push \"" + text + "\"\ntrace\n" + then + "\nend");
}

// Buttons trace their transitions from their condition actions; clips from their clip events.
void AddControl(swf::SwfMovie& movie, const Control& control, uint16_t id, uint16_t depth) {
  swf::Placement place;
  place.depth = depth;
  place.characterId = id;
  place.name = control.name;
  const double scale = control.size / 20.0;
  place.matrix = swf::Matrix::Scale(int32_t(scale * 0x10000), int32_t(scale * 0x10000), control.x * 20, control.y * 20);
  const std::string& n = control.name;
  if (control.clip) {
    swf::Placement square;
    square.depth = 1;
    square.characterId = kSquareId;
    movie.Add(swf::DefineSprite(id, {swf::PlaceObject2(square), swf::ShowFrame()}));
    swf::ClipActions actions;
    if (control.keyEvents) {
      actions.records = {{swf::kEventKeyDown, 0, TraceLine(n + " keyDown")},
                         {swf::kEventKeyUp, 0, TraceLine(n + " keyUp")}};
      place.clipActions = actions;
      movie.Add(swf::PlaceObject2(place));
      return;
    }
    actions.records = {{swf::kEventRollOver, 0, TraceLine(n + " rollOver")},
                       {swf::kEventRollOut, 0, TraceLine(n + " rollOut")},
                       {swf::kEventPress, 0, TraceLine(n + " press", control.handler)},
                       {swf::kEventRelease, 0, TraceLine(n + " release")}};
    place.clipActions = actions;
  } else {
    swf::Button2Definition button;
    button.id = id;
    swf::ButtonRecord record;
    record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
    record.characterId = kSquareId;
    button.records = {record};
    button.actions = {{swf::KeyCondition(5), TraceLine(n + " insert")},
                      {swf::kCondIdleToOverUp, TraceLine(n + " rollOver")},
                      {swf::kCondOverUpToIdle, TraceLine(n + " rollOut")},
                      {swf::kCondOverUpToOverDown, TraceLine(n + " press", control.handler)},
                      {swf::kCondOverDownToOverUp, TraceLine(n + " release")}};
    movie.Add(swf::DefineButton2(button));
  }
  movie.Add(swf::PlaceObject2(place));
}

// A 200 x 150 pixel movie whose second frame places the controls, runs setup and stops. A
// script runs in the first frame, so that the buttons find their class when they are made.
scriptrig::Bytes Layout(const std::vector<Control>& controls, const std::string& setup = "",
                        bool thirdFrameRemovesAll = false, int version = 8) {
  swf::SwfMovie movie(uint8_t(version), scriptrig::kMovieStage);
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  movie.Add(swf::DefineShape(kSquareId, swf::Rect{0, 0, 400, 400}, square));
  movie.Add(swf::DoAction(Assemble("push 1\npop\nend"))).Add(swf::ShowFrame());
  uint16_t id = 10;
  uint16_t depth = 1;
  for (const Control& control : controls) AddControl(movie, control, id++, depth++);
  movie.Add(swf::DoAction(Assemble(setup + "\nstop\nend")));
  movie.Add(swf::ShowFrame());
  if (thirdFrameRemovesAll) {
    for (uint16_t d = 1; d < depth; ++d) movie.Add(swf::RemoveObject2(d));
    movie.Add(swf::DoAction(Assemble("stop\nend"))).Add(swf::ShowFrame());
  }
  return movie.Write();
}

class KeyboardNavigationTest : public scriptrig::ScriptMovieTest {
 protected:
  // The movie plays into a frame buffer of the stage's size: navigation looks for controls in
  // the part of the stage that is drawn.
  void Start(uint32_t creationFlags, const scriptrig::Bytes& movie) {
    StartKeepingTraces(creationFlags, movie);
    host.debugTexts.clear();
  }
  void StartKeepingTraces(uint32_t creationFlags, const scriptrig::Bytes& movie) {
    block.globals->SetCreationFlags(creationFlags);
    ASSERT_EQ(ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4), 1);
    Feed(movie);
    Tick(3);
  }
  // A key as the host sends it: down, press and up, then a tick runs them.
  void Press(uint32_t code) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyPressEvent(handle, &key);
    Tick();
  }
  // The names the selection visits, one key each.
  Lines Visit(uint32_t code, int count) {
    Lines names;
    for (int i = 0; i < count; ++i) {
      Press(code);
      names.push_back(Selected());
    }
    return names;
  }
  PlatformKeyboardNavigation& Keyboard() { return *player->Navigation().keyboardNavigation; }
  void PressRemovesEverything(bool clip);
  Lines Take() {
    Lines lines = Traces();
    host.debugTexts.clear();
    return lines;
  }
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);

  std::string Selected() {
    SObject* object = player->Navigation().SelectedObject();
    return object && object->name ? object->name : "";
  }
};

// Four-way keys: the first down selects the top-most, then left-most control; arrows move to
// the nearest control in their direction.
TEST_F(KeyboardNavigationTest, FourWayArrowsMoveToTheNearestControl) {
  Start(kFourWay, Layout({{"a", false, 10, 40},
                          {"b", true, 60, 40},
                          {"c", false, 140, 40},
                          {"d", false, 12, 10},
                          {"e", true, 60, 100}}));
  Press(kDown);
  EXPECT_EQ(Selected(), "d");
  EXPECT_EQ(Take(), (Lines{"d rollOver"}));
  Press(kDown);
  EXPECT_EQ(Selected(), "a");
  EXPECT_EQ(Take(), (Lines{"d rollOut", "a rollOver"}));
  Press(kRight);
  EXPECT_EQ(Selected(), "b");
  Press(kRight);
  EXPECT_EQ(Selected(), "c");
  Press(kLeft);
  EXPECT_EQ(Selected(), "b");
  Press(kDown);
  EXPECT_EQ(Selected(), "e");
  EXPECT_EQ(Take(), (Lines{"a rollOut", "b rollOver", "b rollOut", "c rollOver", "c rollOut", "b rollOver", "b rollOut",
                           "e rollOver"}));
}

// Right looks only at controls to the right: one far below it (more than eight times further
// across than along) is never chosen, while down reaches it.
TEST_F(KeyboardNavigationTest, ControlsFarAcrossTheMoveAreNeverChosen) {
  Start(kFourWay, Layout({{"a", false, 10, 10}, {"g", false, 16, 120}}));
  EXPECT_EQ(Visit(kDown, 1), (Lines{"a"}));
  EXPECT_EQ(Visit(kRight, 2), (Lines{"a", "a"}));
  EXPECT_EQ(Visit(kDown, 1), (Lines{"g"}));
  EXPECT_EQ(Visit(kUp, 1), (Lines{"a"}));
}

// A stage larger than the display: moving to a control beyond the display's right edge pans
// the view so that the control is shown with a margin.
TEST_F(KeyboardNavigationTest, TheViewPansToShowTheSelection) {
  Start(kFourWay, Layout({{"a", false, 10, 10}, {"far", false, 170, 10}},
                         "push \"Stage\"\ngetVariable\npush \"scaleMode\", \"noScale\"\nsetMember\n"
                         "push \"Stage\"\ngetVariable\npush \"align\", \"TL\"\nsetMember"));
  ZI_Rect display = {0, 100, 0, 75};
  ZI_SetDisplayRect(handle, &display);
  Tick();
  EXPECT_EQ(Visit(kDown, 1), (Lines{"a"}));
  const int32_t before = player->display.camera.tx;
  EXPECT_EQ(Visit(kRight, 1), (Lines{"far"}));
  EXPECT_LT(player->display.camera.tx, before);
  SRECT screen;
  ASSERT_TRUE(player->Navigation().selectedControl.CalculateScreenRect(&screen));
  EXPECT_LE(screen.xmax, 100);
  EXPECT_GE(screen.xmin, 0);
}

// Tab order by tab index visits 1, 2, 3 and wraps; shift-tab goes back.
TEST_F(KeyboardNavigationTest, TabIndexesOrderTabAndShiftTab) {
  auto tabIndex = [](const char* name, int index) {
    return std::string("push \"") + name + "\"\ngetVariable\npush \"tabIndex\", " + std::to_string(index) +
           "\nsetMember\n";
  };
  Start(0, Layout({{"three", false, 10, 10}, {"one", false, 60, 60}, {"two", false, 110, 10}},
                  tabIndex("three", 3) + tabIndex("one", 1) + tabIndex("two", 2)));
  EXPECT_EQ(Visit(kTab, 4), (Lines{"one", "two", "three", "one"}));
  EXPECT_EQ(Visit(kBackTab, 4), (Lines{"three", "two", "one", "three"}));
}

// Without tab indexes tab goes through the rows of controls, each left to right; so does the
// down key without four-way keys, and up goes back.
TEST_F(KeyboardNavigationTest, RowsAreVisitedLeftToRight) {
  Start(0, Layout({{"r2b", false, 80, 70},
                   {"r1c", false, 150, 10},
                   {"r1a", true, 10, 12},
                   {"r2a", false, 30, 72},
                   {"r1b", false, 80, 8}}));
  EXPECT_EQ(Visit(kTab, 6), (Lines{"r1a", "r1b", "r1c", "r2a", "r2b", "r1a"}));
  EXPECT_EQ(Visit(kDown, 2), (Lines{"r1b", "r1c"}));
  EXPECT_EQ(Visit(kUp, 3), (Lines{"r1b", "r1a", "r2b"}));
}

// Enter and space press and release the selected button and the selected clip as a pointer
// would, with the same transitions.
TEST_F(KeyboardNavigationTest, EnterAndSpacePressTheSelection) {
  Start(kFourWay, Layout({{"a", false, 10, 10}, {"m", true, 60, 10}}));
  Press(kDown);
  Take();
  Press(kEnter);
  EXPECT_EQ(Take(), (Lines{"a press", "a release"}));
  Press(kSpace);
  EXPECT_EQ(Take(), (Lines{"a press", "a release"}));
  Press(kRight);
  EXPECT_EQ(Take(), (Lines{"a rollOut", "m rollOver"}));
  Press(kEnter);
  EXPECT_EQ(Take(), (Lines{"m press", "m release"}));
}

// A key held down presses again: the entry offers a down before each repeated press, and the
// second press is marked repeated; a new down after the up counts from one again.
TEST_F(KeyboardNavigationTest, ASecondPressOfAHeldKeyIsRepeated) {
  Start(kFourWay, Layout({{"a", false, 10, 10}}));
  ZI_KeyId key = {nullptr, 'x'};
  const int32_t code = 'X';
  ZI_OfferKeyEvent(handle, &key, ZI_KeyDown);
  ZI_OfferKeyEvent(handle, &key, ZI_KeyPress);
  Tick();
  EXPECT_TRUE(Keyboard().IsDown(code));
  EXPECT_EQ(Keyboard().PressCount(code), 1);
  EXPECT_EQ(player->Navigation().currentKey.flags & GlintKey::kRepeated, 0);
  ZI_OfferKeyEvent(handle, &key, ZI_KeyPress);
  Tick();
  EXPECT_EQ(Keyboard().PressCount(code), 2);
  EXPECT_NE(player->Navigation().currentKey.flags & GlintKey::kRepeated, 0);
  ZI_OfferKeyEvent(handle, &key, ZI_KeyUp);
  Tick();
  EXPECT_FALSE(Keyboard().IsDown(code));
  EXPECT_EQ(Keyboard().PressCount(code), 0);
  ZI_OfferKeyEvent(handle, &key, ZI_KeyDown);
  ZI_OfferKeyEvent(handle, &key, ZI_KeyPress);
  Tick();
  EXPECT_EQ(Keyboard().PressCount(code), 1);
  EXPECT_EQ(player->Navigation().currentKey.flags & GlintKey::kRepeated, 0);
}

// A script that sets object.name to a function of one argument (in r1), tracing its text and
// what the given program adds to it.
std::string Handler(const std::string& object, const std::string& name, const std::string& text,
                    const std::string& values = "") {
  return "push \"" + object + "\"\ngetVariable\npush \"" + name + "\"\nfunction2 (value:r1) {\npush \"" + text +
         "\"\n" + values + "trace\n}\nsetMember\n";
}
// Adds " " + Key.method(args) to the text on the stack; args is a program that pushes the
// arguments and their count.
std::string KeyAnswer(const std::string& method, const std::string& args = "push 0\n") {
  return "push \" \"\nadd2\n" + args + "push \"Key\"\ngetVariable\npush \"" + method + "\"\ncallMethod\nadd2\n";
}
const std::string kIsDownOfCode =
    KeyAnswer("isDown", "push 0, \"Key\"\ngetVariable\npush \"getCode\"\ncallMethod\npush 1\n");

// Each key reaches the clip events of every clip and the key methods of the focused clip,
// then the Key listeners, once; the listeners read what Key answers for it.
TEST_F(KeyboardNavigationTest, KeysReachClipEventsMethodsAndListenersOnce) {
  const std::string answers = KeyAnswer("getCode") + KeyAnswer("getAscii");
  std::string setup = "push \"listener\", 0, \"Object\"\nnewObject\nsetVariable\n" +
                      Handler("listener", "onKeyDown", "listener down", answers + kIsDownOfCode) +
                      Handler("listener", "onKeyUp", "listener up", kIsDownOfCode) +
                      "push \"listener\"\ngetVariable\npush 1, \"Key\"\ngetVariable\npush \"addListener\"\n"
                      "callMethod\npop\n" +
                      Handler("f", "onKeyDown", "f onKeyDown") + Handler("f", "onKeyUp", "f onKeyUp") +
                      "push \"f\"\ngetVariable\npush \"focusEnabled\", true\nsetMember\n"
                      "push \"f\", 1, \"Selection\"\ngetVariable\npush \"setFocus\"\ncallMethod\npop\n";
  Start(kFourWay, Layout({{"k", true, 10, 100, 20, true}, {"f", true, 60, 10, 20, true}}, setup));
  ASSERT_EQ(Selected(), "f");
  const struct {
    uint32_t code;
    const char* scriptCode;
    const char* ascii;
  } keys[] = {{6, "46", "127"}, {kUp, "38", "0"}, {'a', "65", "97"}};
  for (const auto& key : keys) {
    host.debugTexts.clear();
    ZI_KeyId id = {nullptr, key.code};
    ZI_OfferKeyEvent(handle, &id, ZI_KeyDown);
    Tick();
    const std::string down = std::string("listener down ") + key.scriptCode + " " + key.ascii + " true";
    EXPECT_EQ(Take(), (Lines{"f keyDown", "f onKeyDown", "k keyDown", down})) << key.code;
    ZI_OfferKeyEvent(handle, &id, ZI_KeyUp);
    Tick();
    EXPECT_EQ(Take(), (Lines{"f keyUp", "f onKeyUp", "k keyUp", "listener up false"})) << key.code;
  }
}

const std::string kAddValue = "push r1\nadd2\n";

std::string TraceCall(const std::string& object, const std::string& method, const std::string& args = "push 0\n") {
  return args + "push \"" + object + "\"\ngetVariable\npush \"" + method + "\"\ncallMethod\ntrace\n";
}

// Script focus: a clip takes it only when it acts as a button or is focusEnabled; the clips
// hear onKillFocus and onSetFocus, getFocus names the focused object, null takes the focus
// away. No text field has the focus, so the selection indexes are -1.
TEST_F(KeyboardNavigationTest, SelectionMovesTheFocusByScript) {
  const std::string setup =
      Handler("plain", "onSetFocus", "plain set ", "push r1\nadd2\n") +
      Handler("plain", "onKillFocus", "plain kill ", "push r1\nadd2\n") + TraceCall("Selection", "getBeginIndex") +
      TraceCall("Selection", "getEndIndex") + TraceCall("Selection", "getCaretIndex") +
      TraceCall("Selection", "setFocus", "push \"plain\", 1\n") +
      "push \"plain\"\ngetVariable\npush \"focusEnabled\", true\nsetMember\n" +
      TraceCall("Selection", "setFocus", "push \"plain\", 1\n") + TraceCall("Selection", "getFocus") +
      TraceCall("Selection", "setFocus", "push \"btn\", 1\n") + TraceCall("Selection", "getFocus") +
      TraceCall("Selection", "setFocus", "push null, 1\n") + TraceCall("Selection", "getFocus") +
      TraceCall("Selection", "setFocus") + TraceCall("Selection", "setFocus", "push \"nowhere\", 1\n");
  StartKeepingTraces(kFourWay, Layout({{"plain", true, 10, 10, 20, true}, {"btn", false, 60, 10}}, setup));
  // The buttons' transitions run after the frame's script.
  // getFocus names the clip a focused object sits in; these sit in the level itself, which no
  // clip holds.
  EXPECT_EQ(Traces(), (Lines{"-1", "-1", "-1", "false", "plain set null", "true", "null", "plain kill _level0.btn",
                             "true", "null", "true", "null", "false", "false", "btn rollOver", "btn rollOut"}));
}

// getFocus names the nearest clip that holds the focused object, not the object itself: a
// button in "menu" and a focusable clip in "menu.box" name "menu"; the button in "menu.box"
// names "menu.box".
TEST_F(KeyboardNavigationTest, GetFocusNamesTheClipThatHoldsTheFocus) {
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  movie.Add(swf::DefineShape(kSquareId, swf::Rect{0, 0, 400, 400}, square));
  movie.Add(swf::DoAction(Assemble("push 1\npop\nend"))).Add(swf::ShowFrame());
  swf::Button2Definition button;
  button.id = 10;
  swf::ButtonRecord record;
  record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
  record.characterId = kSquareId;
  button.records = {record};
  movie.Add(swf::DefineButton2(button));
  auto place = [](uint16_t id, uint16_t depth, const char* name, int x) {
    swf::Placement p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    p.matrix = swf::Matrix::Translate(x * 20, 200);
    return swf::PlaceObject2(p);
  };
  movie.Add(swf::DefineSprite(11, {place(10, 1, "inner", 0), place(kSquareId, 2, "", 30), swf::ShowFrame()}));
  movie.Add(swf::DefineSprite(12, {place(10, 1, "inner", 0), place(11, 2, "box", 40), swf::ShowFrame()}));
  movie.Add(place(12, 1, "menu", 10));
  const std::string focus =
      "push \"menu.box\"\ngetVariable\npush \"focusEnabled\", true\nsetMember\n" +
      TraceCall("Selection", "setFocus", "push \"menu.inner\", 1\n") + TraceCall("Selection", "getFocus") +
      TraceCall("Selection", "setFocus", "push \"menu.box\", 1\n") + TraceCall("Selection", "getFocus") +
      TraceCall("Selection", "setFocus", "push \"menu.box.inner\", 1\n") + TraceCall("Selection", "getFocus");
  movie.Add(swf::DoAction(Assemble(focus + "\nstop\nend"))).Add(swf::ShowFrame());
  StartKeepingTraces(kFourWay, movie.Write());
  EXPECT_EQ(Traces(), (Lines{"true", "_level0.menu", "true", "_level0.menu", "true", "_level0.menu.box"}));
}

// A control whose press takes every control off the stage, pressed with Enter: its release
// and the keys that follow find nothing to select, and nothing is read from what went.
void KeyboardNavigationTest::PressRemovesEverything(bool clip) {
  const std::string removeAll = "setTarget \"/\"\ngotoFrame 2\nsetTarget \"\"";
  Start(kFourWay, Layout({{"p", clip, 10, 10, 20, false, removeAll}, {"b", false, 60, 10}}, "", true));
  EXPECT_EQ(Visit(kDown, 1), (Lines{"p"}));
  Take();
  Press(kEnter);
  EXPECT_EQ(Take(), (Lines{"p press"}));
  for (uint32_t code : {kRight, kDown, kEnter, kLeft, kUp, kSpace}) Press(code);
  EXPECT_EQ(Selected(), "");
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(KeyboardNavigationTest, AButtonRemovedByItsOwnPress) { PressRemovesEverything(false); }
TEST_F(KeyboardNavigationTest, AClipRemovedByItsOwnPress) { PressRemovesEverything(true); }

// Keys the host should not send: codes outside every table, names that are no soft keys, and
// thousands of events queued in one tick. They are refused or run to their end, and the
// player goes on.
TEST_F(KeyboardNavigationTest, HostileKeys) {
  Start(kFourWay, Layout({{"a", false, 10, 10}, {"b", true, 60, 10}}));
  const uint32_t codes[] = {0u, 7u, 9u, 27u, 200u, 255u, 256u, 4000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t code : codes) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyPressEvent(handle, &key);
  }
  for (const char* name : {"soft13", "Soft1", "soft", "soft0", "soft3", "", "soft12x"}) {
    ZI_Text text = {const_cast<char*>(name), uint16_t(ZI_CStringEncodingForm), uint32_t(std::strlen(name))};
    ZI_KeyId key = {&text, 5};
    ZI_OfferKeyPressEvent(handle, &key);
  }
  Tick();
  // Events pile up between ticks: arrows, Enter and characters, held and never released.
  for (int i = 0; i < 1500; ++i) {
    ZI_KeyId key = {nullptr, i % 3 == 0 ? kRight : i % 3 == 1 ? kLeft : uint32_t('a' + i % 26)};
    ZI_OfferKeyEvent(handle, &key, i % 5 == 0 ? ZI_KeyDown : ZI_KeyPress);
  }
  Tick();
  Tick();
  EXPECT_FALSE(player->Tick().Halted());
  EXPECT_FALSE(Selected().empty());
  EXPECT_EQ(player->Events().Head(), nullptr);
}

// After a stage resize, content up to version 6 gets the insert key in the key handlers of
// its controls: the first that takes it runs, once. Later content does not.
TEST_F(KeyboardNavigationTest, InsertKeyAfterAStageResize) {
  for (int version : {6, 8}) {
    TearDown();
    SetUp();
    // Without scaling the stage is as large as the display: a new display resizes it.
    Start(kFourWay, Layout({{"a", true, 10, 10}, {"b", false, 60, 10}, {"c", false, 110, 10}},
                           "push \"Stage\"\ngetVariable\npush \"scaleMode\", \"noScale\"\nsetMember", false, version));
    ZI_Rect display = {0, 120, 0, 90};
    ZI_SetDisplayRect(handle, &display);
    Tick(2);
    Lines inserts;
    for (const std::string& line : Traces()) {
      if (line.find("insert") != std::string::npos) inserts.push_back(line);
    }
    EXPECT_EQ(inserts, version <= 6 ? Lines{"b insert"} : Lines{}) << version;
  }
}

// Many rows, each a small button: tab goes down them one by one, whatever their number.
TEST_F(KeyboardNavigationTest, ManyRowsInOrder) {
  std::vector<Control> controls;
  Lines expected;
  for (int row = 39; row >= 0; --row) {
    controls.push_back({"r" + std::to_string(row), false, row % 2 == 0 ? 10 : 100, 3 * row, 2});
  }
  for (int row = 0; row < 40; ++row) expected.push_back("r" + std::to_string(row));
  Start(0, Layout(controls));
  EXPECT_EQ(Visit(kTab, 40), expected);
}

}  // namespace keynavtest
