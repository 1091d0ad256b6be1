// Buttons and clips acting as buttons driven by pointer events through the host's input entry,
// on a painted stage: which transitions their actions trace, which state's children show, and
// what the "Mouse" listeners and the global mouse clip events receive.
#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/DisplayList.h"
#include "foundation/Allocator.h"
#include "core/navigation/GlintKey.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "support/PaintedStage.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace buttoninput {

using Lines = std::vector<std::string>;

// The opaque colours that stage.Pixel returns for the fills of StateShapes, so one pixel tells
// which state a button or clip shows.
constexpr uint32_t kRed = 0xFFFF0000u;    // up
constexpr uint32_t kGreen = 0xFF00FF00u;  // over
constexpr uint32_t kBlue = 0xFF0000FFu;   // down
constexpr uint32_t kWhite = 0xFFFFFFFFu;  // the stage

// The button sits at (20..40, 10..30) pixels; only its left half (20..30) is its hit area.
struct Spot {
  int32_t x;
  int32_t y;
};
// The hit shape is 10 pixels wide and starts at x = 20, so x = 25 lies inside it and inside the
// visible square.
constexpr Spot kOnHitArea{25, 20};
// A second point in the hit area, so that a move between the two changes the position without
// leaving the button.
constexpr Spot kOnHitAreaToo{27, 22};
// At x = 35 the point is past the hit area's right edge at 30 but still on the 20-pixel state
// shapes. It serves both as a place that must not react and as the pixel sampled for the state
// colour.
constexpr Spot kOnVisibleOnly{35, 20};
constexpr Spot kAway{70, 40};

// The transitions in the order of the condition bits, by the names the actions trace.
const char* const kTransitions[] = {"RollOver", "RollOut",        "Press",      "Release",  "DragOut",
                                    "DragOver", "ReleaseOutside", "MBDragOver", "MBDragOut"};

// Assembles a program and adds the closing "end" itself, so callers leave it out. An assembly
// error is reported with its text as a test failure, but the bytes are still returned and the test
// goes on.
swf::Bytes Program(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

// The line goes between quotes as it stands, so it must hold no quote or backslash of its own.
swf::Bytes TraceProgram(const std::string& line) { return Program("push \"" + line + "\"\ntrace"); }

// Sizes are in twips, 20 to the pixel, so the default 400 gives 20 pixels. The width alone can be
// changed; the height stays at 400.
swf::Tag Square(uint16_t id, swf::Color color, int32_t width = 400) {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(0, 0, width, 400);
  return swf::DefineShape(id, {0, 0, width, 400}, shape);
}

// Shapes 1 red, 2 green, 3 blue (20 x 20 pixels) and 4, the hit shape (10 x 20 pixels).
std::vector<swf::Tag> StateShapes() {
  return {Square(1, {255, 0, 0}), Square(2, {0, 255, 0}), Square(3, {0, 0, 255}), Square(4, {0, 0, 0}, 200)};
}

// Gives each state one record whose character id and depth are both its index plus one. Up
// therefore shows shape 1 (red), over shape 2 (green) and down shape 3 (blue), while shape 4
// serves as the hit test. The order of states here must match the ids in StateShapes.
std::vector<swf::ButtonRecord> StateRecords() {
  std::vector<swf::ButtonRecord> records(4);
  const uint8_t states[] = {swf::kButtonUp, swf::kButtonOver, swf::kButtonDown, swf::kButtonHitTest};
  for (int i = 0; i < 4; ++i) {
    records[i].states = states[i];
    records[i].characterId = uint16_t(i + 1);
    records[i].depth = uint16_t(i + 1);
  }
  return records;
}

enum class ButtonKind { kButton2, kMenuButton2, kButton1 };

// Builds a one-frame movie with the button on the root clip at depth 1. The frame script runs
// before the closing stop, and a line break is put between them, so a script need not end with
// one.
swf::Bytes ButtonMovie(ButtonKind kind, const std::string& frameScript = "") {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({255, 255, 255}));
  for (swf::Tag& tag : StateShapes()) movie.Add(tag);
  if (kind == ButtonKind::kButton1) {
    // A DefineButton carries a single action list with no conditions, which is why it can trace
    // nothing but "Release".
    movie.Add(swf::DefineButton(10, StateRecords(), TraceProgram("Release")));
  } else {
    swf::Button2Definition button;
    button.id = 10;
    button.trackAsMenu = kind == ButtonKind::kMenuButton2;
    button.records = StateRecords();
    // Bit n of the condition gets the program that traces kTransitions[n]. Bit 2 gives the
    // condition 4 and traces "Press", bit 3 gives 8 and traces "Release". Changing the order of
    // the names would make every expected trace in these tests wrong.
    for (int bit = 0; bit < 9; ++bit) {
      button.actions.push_back(swf::ButtonCondAction{uint16_t(1u << bit), TraceProgram(kTransitions[bit])});
    }
    movie.Add(swf::DefineButton2(button));
  }
  swf::Placement place;
  place.depth = 1;
  place.characterId = 10;
  // 400 and 200 twips are 20 and 10 pixels, which is where the constants of the points above
  // expect the button.
  place.matrix = swf::Matrix::Translate(400, 200);
  place.name = "button";
  movie.Add(swf::PlaceObject2(place));
  movie.Add(swf::DoAction(Program(frameScript + "\nstop"))).Add(swf::ShowFrame());
  return movie.Write();
}

class ButtonInput : public ::testing::Test {
 protected:
  // The callback is put in place before Open, so it is already there for whatever asks for the
  // capabilities while the player starts.
  void SetUp() override {
    // The device has a mouse: the library makes "Mouse" a broadcaster.
    stage.host.DeviceControl().GetDeviceCapabilities = [](PX_Object*) { return uint16_t(PlayerScreen::kDeviceMouse); };
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
  }

  // Loads the movie, reports a mouse to the player and ticks until the frame script has run. A
  // failed ASSERT in here ends this helper but not the test that called it.
  void Start(const swf::Bytes& movie) {
    ASSERT_TRUE(stage.Load(movie, "file:///movies/button.swf"));
    SetDeviceCapabilities(stage.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) stage.Tick();
    ASSERT_TRUE(stage.player->Tick().PlayerStarted());
    // Whatever was traced while loading is left behind, so the first NewTraces of a test starts at
    // its own events.
    traced = TraceCount();
  }

  size_t TraceCount() const { return stage.host.debugTexts.size(); }

  // The trace lines since the last call.
  Lines NewTraces() {
    Lines lines;
    const std::string open = "trace(\"";
    for (size_t i = traced; i < stage.host.debugTexts.size(); ++i) {
      const std::string& text = stage.host.debugTexts[i];
      // Keeps the lines of the form trace("...") and strips the wrapping. For trace("Press") the
      // size is 14; without the 7 characters in front and the 2 behind, 5 remain, which is
      // "Press". Other debug texts are passed over.
      if (text.rfind(open, 0) == 0) lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
    }
    // The mark moves past the skipped texts too, so a later call does not look at them again.
    traced = stage.host.debugTexts.size();
    return lines;
  }

  // Offers one pointer event as the host does and lets a tick run it.
  void Offer(Spot at, uint32_t code) {
    // The position is in stage pixels. The call has to report 1 for the event as taken, and the
    // tick after it runs the event and the actions it queues, so traces and pixels can be checked
    // right after Offer returns.
    EXPECT_EQ(ZI_OfferMouseEvent(stage.player->Handle(), at.x, at.y, code), 1);
    stage.Tick();
  }
  void Move(Spot at) { Offer(at, ZI_MouseMove); }
  void Down(Spot at) { Offer(at, ZI_MouseDown); }
  void Up(Spot at) { Offer(at, ZI_MouseUp); }

  // Samples a point that all three state shapes cover but the hit area does not, so the colour
  // depends on the button's state alone.
  uint32_t ButtonPixel() const { return stage.Pixel(kOnVisibleOnly.x, kOnVisibleOnly.y); }

  PaintedStage stage;
  size_t traced = 0;
};

// Takes one button through up, over, down, over and up again, and checks after each event both the
// trace and the colour. The steps build on each other, as every event starts from the state the
// one before it left.
TEST_F(ButtonInput, AButton2TracesEachTransitionAndShowsEachStatesChildren) {
  Start(ButtonMovie(ButtonKind::kButton2));
  EXPECT_EQ(ButtonPixel(), kRed) << "the up state shows at once";
  EXPECT_EQ(stage.Pixel(kAway.x, kAway.y), kWhite);

  // The point is on the red shape, yet nothing may happen: the hit record decides what counts as
  // the button, not the shapes that show.
  Move(kOnVisibleOnly);
  EXPECT_EQ(NewTraces(), Lines{}) << "outside the hit record the button is not hit";
  EXPECT_EQ(ButtonPixel(), kRed);

  Move(kOnHitArea);
  EXPECT_EQ(NewTraces(), Lines{"RollOver"});
  EXPECT_EQ(ButtonPixel(), kGreen);
  Down(kOnHitArea);
  EXPECT_EQ(NewTraces(), Lines{"Press"});
  EXPECT_EQ(ButtonPixel(), kBlue);
  Down(kOnHitArea);
  EXPECT_EQ(NewTraces(), Lines{}) << "a second press while down does nothing";
  Up(kOnHitArea);
  EXPECT_EQ(NewTraces(), Lines{"Release"});
  EXPECT_EQ(ButtonPixel(), kGreen);
  Move(kAway);
  EXPECT_EQ(NewTraces(), Lines{"RollOut"});
  EXPECT_EQ(ButtonPixel(), kRed);
}

// One sequence of pointer events for a fresh button, with the traces expected from the whole
// sequence and the colour expected at its end.
struct DragCase {
  const char* name;
  ButtonKind kind;
  std::vector<std::pair<uint32_t, Spot>> events;
  Lines traces;
  uint32_t pixelAfter;
};

TEST_F(ButtonInput, PressingDraggingAndReleasingFollowTheButtonStateMachine) {
  // The colour tells the final state where the traces cannot. A DefineButton released outside
  // traces nothing but must be red again. For the menu button, a press away from it followed by a
  // move onto it sends "MBDragOver" and takes it down, so the release there sends "Release" and
  // leaves it over, which is green.
  const DragCase cases[] = {
      {"drag out and release outside",
       ButtonKind::kButton2,
       {{ZI_MouseMove, kOnHitArea}, {ZI_MouseDown, kOnHitArea}, {ZI_MouseMove, kAway}, {ZI_MouseUp, kAway}},
       {"RollOver", "Press", "DragOut", "ReleaseOutside"},
       kRed},
      {"drag out, back in and release",
       ButtonKind::kButton2,
       {{ZI_MouseMove, kOnHitArea},
        {ZI_MouseDown, kOnHitArea},
        {ZI_MouseMove, kAway},
        {ZI_MouseMove, kOnHitArea},
        {ZI_MouseUp, kOnHitArea}},
       {"RollOver", "Press", "DragOut", "DragOver", "Release"},
       kGreen},
      {"a held move inside stays a press",
       ButtonKind::kButton2,
       {{ZI_MouseMove, kOnHitArea}, {ZI_MouseDown, kOnHitArea}, {ZI_MouseMove, kOnHitAreaToo}},
       {"RollOver", "Press"},
       kBlue},
      {"a press away from the pointer moves there first",
       ButtonKind::kButton2,
       {{ZI_MouseMove, kAway}, {ZI_MouseDown, kOnHitArea}},
       {"RollOver", "Press"},
       kBlue},
      {"a release while up only moves",
       ButtonKind::kButton2,
       {{ZI_MouseMove, kAway}, {ZI_MouseUp, kOnHitArea}},
       {"RollOver"},
       kGreen},
      {"a menu button dragged over while up",
       ButtonKind::kMenuButton2,
       {{ZI_MouseMove, kAway}, {ZI_MouseDown, kAway}, {ZI_MouseMove, kOnHitArea}, {ZI_MouseUp, kOnHitArea}},
       {"MBDragOver", "Release"},
       kGreen},
      {"a menu button dragged out while down",
       ButtonKind::kMenuButton2,
       {{ZI_MouseMove, kOnHitArea}, {ZI_MouseDown, kOnHitArea}, {ZI_MouseMove, kAway}},
       {"RollOver", "Press", "MBDragOut"},
       kRed},
      {"a DefineButton acts on release only",
       ButtonKind::kButton1,
       {{ZI_MouseMove, kOnHitArea}, {ZI_MouseDown, kOnHitArea}, {ZI_MouseUp, kOnHitArea}},
       {"Release"},
       kGreen},
      {"a DefineButton released outside",
       ButtonKind::kButton1,
       {{ZI_MouseMove, kOnHitArea}, {ZI_MouseDown, kOnHitArea}, {ZI_MouseMove, kAway}, {ZI_MouseUp, kAway}},
       {},
       kRed},
      {"a DefineButton dragged out and back",
       ButtonKind::kButton1,
       {{ZI_MouseDown, kOnHitArea}, {ZI_MouseMove, kAway}, {ZI_MouseMove, kOnHitArea}, {ZI_MouseUp, kOnHitArea}},
       {"Release"},
       kGreen},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a player of its own and not the fixture's stage, so no pressed button or
    // pointer position carries over from the case before.
    PaintedStage fresh;
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(ButtonMovie(c.kind), "file:///movies/button.swf"));
    SetDeviceCapabilities(fresh.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) fresh.Tick();
    const size_t before = fresh.host.debugTexts.size();
    for (const auto& [code, at] : c.events) {
      EXPECT_EQ(ZI_OfferMouseEvent(fresh.player->Handle(), at.x, at.y, code), 1);
      fresh.Tick();
    }
    Lines lines;
    for (size_t i = before; i < fresh.host.debugTexts.size(); ++i) {
      const std::string& text = fresh.host.debugTexts[i];
      // The same unwrapping as in NewTraces, with 9 being the 7 characters in front plus the 2
      // behind. For trace("DragOut") the size is 16, and 16 - 9 leaves the 7 letters of the name.
      if (text.rfind("trace(\"", 0) == 0) lines.push_back(text.substr(7, text.size() - 9));
    }
    EXPECT_EQ(lines, c.traces);
    EXPECT_EQ(fresh.Pixel(kOnVisibleOnly.x, kOnVisibleOnly.y), c.pixelAfter);
  }
}

// A frame script whose handler traces its own name on the object in register 1.
std::string TracingHandler(const std::string& method, const std::string& line) {
  // The object must already be in register 1 when this piece runs. The pieces leave nothing on the
  // stack, so several can follow each other for the same object.
  return "push r1, \"" + method + "\"\nfunction2 () {\npush \"" + line + "\"\ntrace\n}\nsetMember\n";
}

TEST_F(ButtonInput, MouseListenersAndTheDoubledClipEventsOfAPressOnAControl) {
  // A "Mouse" listener, and mouse methods on the root clip (which get the global clip events).
  std::string script = "push 0, \"Object\"\nnewObject\nstoreRegister r1\npop\n";
  // These three handlers go on the listener object, which is in register 1 at this point.
  script += TracingHandler("onMouseDown", "onMouseDown") + TracingHandler("onMouseUp", "onMouseUp") +
            TracingHandler("onMouseMove", "onMouseMove");
  // The argument is pushed first, then the argument count 1, the object and the method name, which
  // is the order callMethod takes them in.
  script += "push r1, 1, \"Mouse\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
  // Register 1 now changes from the listener to the root clip. The listener has to be registered
  // before this, since the script keeps no other hold on it. The "root" prefix tells the clip's
  // traces from the listener's.
  script += "push \"_root\"\ngetVariable\nstoreRegister r1\npop\n";
  script += TracingHandler("onMouseDown", "root onMouseDown") + TracingHandler("onMouseUp", "root onMouseUp");
  Start(ButtonMovie(ButtonKind::kButton2, script));
  Move(kOnHitArea);
  EXPECT_EQ(NewTraces(), (Lines{"onMouseMove", "RollOver"}));
  Down(kOnHitArea);
  // Over the control the clip's handler runs twice for one press, and both runs come between the
  // listener's call and the button's own action.
  EXPECT_EQ(NewTraces(), (Lines{"onMouseDown", "root onMouseDown", "root onMouseDown", "Press"}));
  Up(kOnHitArea);
  EXPECT_EQ(NewTraces(), (Lines{"root onMouseUp", "root onMouseUp", "Release", "onMouseUp"}))
      << "the release runs the button's actions before the listeners hear of it";
  // The pointer was still over the button, so this press first makes the move: the listener hears
  // of it and the button rolls out. The press itself then meets no control.
  Down(kAway);
  EXPECT_EQ(NewTraces(), (Lines{"onMouseMove", "RollOut", "onMouseDown", "root onMouseDown"}))
      << "away from a control the clip event comes once";
}

// A clip whose object handles onPress, onRelease, onRollOver and onRollOut acts as a button: it
// is hit over the invisible clip its hitArea names (60..70, 10..30 pixels), not over its own
// shapes, and shows its _up, _over and _down frames.
swf::Bytes ClipButtonMovie(const std::string& extraScript = "") {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({255, 255, 255}));
  for (swf::Tag& tag : StateShapes()) movie.Add(tag);
  std::vector<swf::Tag> frames;
  const char* const labels[] = {"_up", "_over", "_down"};
  // Frame i shows shape i + 1, so "_up" is red, "_over" green and "_down" blue, the same colours
  // as the button's states.
  for (uint16_t i = 0; i < 3; ++i) {
    swf::Placement shape;
    shape.depth = 1;
    // From the second frame on, depth 1 is already taken, so the placement is marked as a move and
    // its character id replaces the shape there. The first frame has nothing to replace and places
    // anew.
    shape.move = i > 0;
    shape.characterId = uint16_t(i + 1);
    frames.push_back(swf::FrameLabel(labels[i]));
    frames.push_back(swf::PlaceObject2(shape));
    // Every frame stops, so the clip stays on the frame it was last sent to and does not run on
    // through the other states.
    frames.push_back(swf::DoAction(Program("stop")));
    frames.push_back(swf::ShowFrame());
  }
  movie.Add(swf::DefineSprite(20, frames));
  swf::Placement areaShape;
  areaShape.depth = 1;
  areaShape.characterId = 4;
  // A clip holding the 10 by 20 pixel shape, which the script below makes the hit area.
  movie.Add(swf::DefineSprite(21, {swf::PlaceObject2(areaShape), swf::ShowFrame()}));
  swf::Placement clip;
  clip.depth = 1;
  clip.characterId = 20;
  clip.matrix = swf::Matrix::Translate(400, 200);
  clip.name = "clip";
  movie.Add(swf::PlaceObject2(clip));
  swf::Placement area;
  area.depth = 2;
  area.characterId = 21;
  // 1200 and 200 twips put it at (60, 10) pixels, well clear of the visible clip, which ends at x
  // = 40. A hit on one can't be taken for a hit on the other.
  area.matrix = swf::Matrix::Translate(1200, 200);
  area.name = "area";
  movie.Add(swf::PlaceObject2(area));
  // Register 1 holds the clip for the handlers that follow and for the hitArea assignment.
  std::string script = "push \"clip\"\ngetVariable\nstoreRegister r1\npop\n";
  for (const char* method : {"onPress", "onRelease", "onRollOver", "onRollOut"})
    script += TracingHandler(method, method);
  // getVariable turns the name "area" on top of the stack into the clip itself, so hitArea is set
  // to the clip and not to a string.
  script += "push r1, \"hitArea\", \"area\"\ngetVariable\nsetMember\n";
  script += "push \"area\"\ngetVariable\npush \"_visible\", false\nsetMember\n";
  // The extra script runs after the handlers and the hit area are set, so it may use register 1
  // for something else. It must end with a line break, because "stop" is joined straight onto it.
  movie.Add(swf::DoAction(Program(script + extraScript + "stop"))).Add(swf::ShowFrame());
  return movie.Write();
}

TEST_F(ButtonInput, AClipWithButtonHandlersActsAsAButtonOverItsHitArea) {
  Start(ClipButtonMovie());
  // Inside the area clip at 60..70, 10..30, and far from the clip whose colour ButtonPixel reads.
  const Spot onArea{65, 20};
  EXPECT_EQ(ButtonPixel(), kRed);
  EXPECT_EQ(stage.Pixel(onArea.x, onArea.y), kWhite) << "the hit area is invisible";
  Move(kOnHitArea);
  EXPECT_EQ(NewTraces(), Lines{}) << "the clip's own shape is not its hit area";
  Move(onArea);
  EXPECT_EQ(NewTraces(), Lines{"onRollOver"});
  EXPECT_EQ(ButtonPixel(), kGreen);
  Down(onArea);
  EXPECT_EQ(NewTraces(), Lines{"onPress"});
  EXPECT_EQ(ButtonPixel(), kBlue);
  Up(onArea);
  EXPECT_EQ(NewTraces(), Lines{"onRelease"});
  EXPECT_EQ(ButtonPixel(), kGreen);
  Move(kAway);
  EXPECT_EQ(NewTraces(), Lines{"onRollOut"});
  EXPECT_EQ(ButtonPixel(), kRed);
}

// Dragging: "outer" sits at (10, 5) pixels scaled twice; its clip "inner" at (5, 5) in it, so on
// stage at (20, 15) with a 10-pixel square. A press on inner runs the drag start the case
// gives. "target" is a named clip at (60..80, 20..40); a bare shape lies at (85..105, 0..20).
swf::Bytes DragMovie(const std::string& startDrag) {
  // The stage is 100 by 50 pixels. With the clips nested and the outer one scaled, a drag has to
  // convert between stage and parent coordinates, which an unscaled clip on the root would not
  // show.
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({255, 255, 255}));
  swf::Shape small;
  small.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 100, 100);
  movie.Add(swf::DefineShape(1, {0, 0, 100, 100}, small)).Add(Square(2, {0, 255, 0}));
  // A null name leaves the placement unnamed, which the bare shape on the root clip needs.
  auto place = [](uint16_t depth, uint16_t id, swf::Matrix m, const char* name) {
    swf::Placement p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    if (name) p.name = name;
    return swf::PlaceObject2(p);
  };
  movie.Add(swf::DefineSprite(30, {place(1, 1, swf::Matrix::Identity(), nullptr), swf::ShowFrame()}));
  movie.Add(swf::DefineSprite(31, {place(1, 30, swf::Matrix::Translate(100, 100), "inner"), swf::ShowFrame()}));
  movie.Add(swf::DefineSprite(32, {place(1, 2, swf::Matrix::Identity(), nullptr), swf::ShowFrame()}));
  // Inner's origin on stage is 200 + 2 * 100 = 400 by 100 + 2 * 100 = 300 twips, or (20, 15)
  // pixels. Its square of 100 twips grows to 200, so it covers 20..30 by 15..25.
  movie.Add(place(1, 31, swf::Matrix::Scale(0x20000, 0x20000, 200, 100), "outer"));
  movie.Add(place(2, 32, swf::Matrix::Translate(1200, 400), "target"));
  movie.Add(place(3, 2, swf::Matrix::Translate(1700, 0), nullptr));
  std::string script = "push \"outer\"\ngetVariable\npush \"inner\"\ngetMember\nstoreRegister r1\npop\n";
  // The given text holds just the pushes for startDrag, which is added here. The drag therefore
  // begins inside inner's onPress handler, while the press is being handled.
  script += "push r1, \"onPress\"\nfunction2 () {\n" + startDrag + "\nstartDrag\n}\nsetMember\n";
  movie.Add(swf::DoAction(Program(script + "stop"))).Add(swf::ShowFrame());
  return movie.Write();
}

struct DragObjectCase {
  const char* name;
  std::string startDrag;  // the operands of startDrag
  Spot to;
  SPOINT originTwips;  // where inner's origin ends on stage
  // Follows from the stage origin by undoing outer's matrix: an origin of (1000, 700) gives (1000
  // - 200) / 2 = 400 and (700 - 100) / 2 = 300.
  SPOINT localTwips;   // inner's translation in outer
};

TEST_F(ButtonInput, ADraggedClipFollowsThePointerWithinItsConstraint) {
  // The press at (22, 17) pixels is 40 twips right of and below inner's origin, so a move to (52,
  // 37), or (1040, 740) twips, puts the origin at (1000, 700). The constraint is in pixels of
  // outer's space: its right and bottom edges of 10 are 200 twips. A move to (95, 45) asks for
  // (830, 380) there and is held at (200, 200), which is (600, 500) on stage.
  const DragObjectCase cases[] = {
      {"the offset from the press is kept", "push 0, 0, \"/outer/inner\"", {52, 37}, {1000, 700}, {400, 300}},
      {"lock-centre puts the origin under the pointer",
       "push 0, 1, \"/outer/inner\"",
       {52, 37},
       {1040, 740},
       {420, 320}},
      {"the constraint holds it in its rectangle",
       "push 0, 0, 10, 10, 1, 0, \"/outer/inner\"",
       {95, 45},
       {600, 500},
       {200, 200}},
      {"inside the constraint it follows",
       "push 0, 0, 10, 10, 1, 0, \"/outer/inner\"",
       {26, 21},
       {480, 380},
       {140, 140}},
  };
  for (const DragObjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaintedStage fresh;
    fresh.host.DeviceControl().GetDeviceCapabilities = [](PX_Object*) { return uint16_t(PlayerScreen::kDeviceMouse); };
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(DragMovie(c.startDrag), "file:///movies/drag.swf"));
    SetDeviceCapabilities(fresh.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) fresh.Tick();
    PX_Object* handle = fresh.player->Handle();
    // Every case moves onto inner and presses at the same point, so the offset between pointer and
    // origin is the same and the cases differ in the drag alone.
    for (const auto& [code, at] : std::vector<std::pair<uint32_t, Spot>>{
             {ZI_MouseMove, {22, 17}}, {ZI_MouseDown, {22, 17}}, {ZI_MouseMove, c.to}}) {
      EXPECT_EQ(ZI_OfferMouseEvent(handle, at.x, at.y, code), 1);
      fresh.Tick();
    }
    CoreNavigation& navigation = fresh.player->Navigation();
    // The button is still held, so the drag started by the press must be running here; a null
    // would mean that onPress did not run or found no such clip.
    SObject* inner = navigation.DragObject();
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->name, nullptr);
    EXPECT_STREQ(inner->name, "inner");
    EXPECT_EQ(inner->mat.tx, c.localTwips.x);
    EXPECT_EQ(inner->mat.ty, c.localTwips.y);
    SPOINT origin{0, 0};
    // Converts the point in place, from inner's own space to the stage, and so checks the whole
    // chain of matrices and not just the translation compared above.
    fresh.player->Screen().LocalToGlobalPt(inner, &origin, false);
    EXPECT_EQ(origin.x, c.originTwips.x);
    EXPECT_EQ(origin.y, c.originTwips.y);
  }
}

// The drag uses lock-centre, so inner's origin is exactly at the pointer and the points below can
// be chosen from the positions of the other clips alone.
TEST_F(ButtonInput, TheDropTargetNamesTheClipUnderTheDraggedOneInSlashSyntax) {
  Start(DragMovie("push 0, 1, \"/outer/inner\""));
  Move({22, 17});
  Down({22, 17});
  SObject* inner = stage.player->Navigation().DragObject();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(CoreNavigation::DropTarget(inner), nullptr) << "nothing but the stage under it";
  // Lies in "target" at 60..80 by 20..40, the one named clip there besides the dragged one.
  Move({65, 25});
  ASSERT_NE(CoreNavigation::DropTarget(inner), nullptr);
  EXPECT_STREQ(CoreNavigation::DropTarget(inner), "/target");
  // Lies in the bare shape at 85..105 by 0..20, so something is hit, but it belongs to the root
  // clip.
  Move({95, 10});
  EXPECT_EQ(CoreNavigation::DropTarget(inner), nullptr) << "a shape on the root clip, which has no name";
  Up({95, 10});
  EXPECT_EQ(stage.player->Navigation().DragObject(), inner) << "the drag lasts until stopDrag";
}

// One row of the table: a starting state and an event, and what must follow from them. A null in
// sent also means that ProcessButtonEvent must return false.
struct TransitionCase {
  int state;
  int event;
  bool menu;
  int stateAfter;
  const char* sent;  // the transition whose actions run, or null
};

// The button state machine as one table: (state, event) -> (state, transition sent), for an
// ordinary and a menu button.
TEST_F(ButtonInput, TheButtonStateMachineMovesAndSendsAsItsTableSays) {
  using C = SControl;
  // The menu rows show where the two kinds part. From up, a drag over leaves an ordinary button up
  // but takes a menu button down with "MBDragOver". From down, a drag out leaves an ordinary
  // button over and a menu button up. The last two rows give event numbers outside the table, 9
  // and -1, which must change and send nothing.
  const TransitionCase cases[] = {
      {C::kStateUp, C::kEventRollOver, false, C::kStateOver, "RollOver"},
      {C::kStateUp, C::kEventRollOut, false, C::kStateUp, nullptr},
      {C::kStateUp, C::kEventPressed, false, C::kStateDown, "Press"},
      {C::kStateUp, C::kEventReleased, false, C::kStateOver, "Release"},
      {C::kStateUp, C::kEventDragOut, false, C::kStateUp, nullptr},
      {C::kStateUp, C::kEventDragOver, false, C::kStateUp, nullptr},
      {C::kStateUp, C::kEventReleasedOutside, false, C::kStateUp, nullptr},
      {C::kStateOver, C::kEventRollOver, false, C::kStateOver, nullptr},
      {C::kStateOver, C::kEventRollOut, false, C::kStateUp, "RollOut"},
      {C::kStateOver, C::kEventPressed, false, C::kStateDown, "Press"},
      {C::kStateOver, C::kEventReleased, false, C::kStateOver, nullptr},
      {C::kStateOver, C::kEventDragOut, false, C::kStateOver, "DragOut"},
      {C::kStateOver, C::kEventDragOver, false, C::kStateDown, "DragOver"},
      {C::kStateOver, C::kEventReleasedOutside, false, C::kStateUp, "ReleaseOutside"},
      {C::kStateDown, C::kEventRollOver, false, C::kStateOver, "RollOver"},
      {C::kStateDown, C::kEventRollOut, false, C::kStateUp, "RollOut"},
      {C::kStateDown, C::kEventPressed, false, C::kStateDown, nullptr},
      {C::kStateDown, C::kEventReleased, false, C::kStateOver, "Release"},
      {C::kStateDown, C::kEventDragOut, false, C::kStateOver, "DragOut"},
      {C::kStateDown, C::kEventDragOver, false, C::kStateDown, nullptr},
      {C::kStateDown, C::kEventReleasedOutside, false, C::kStateUp, "ReleaseOutside"},
      {C::kStateUp, C::kEventDragOver, true, C::kStateDown, "MBDragOver"},
      {C::kStateOver, C::kEventDragOver, true, C::kStateOver, nullptr},
      {C::kStateDown, C::kEventDragOut, true, C::kStateUp, "MBDragOut"},
      {C::kStateOver, C::kEventDragOut, true, C::kStateOver, nullptr},
      {C::kStateOver, C::kEventReleasedOutside, true, C::kStateOver, nullptr},
      {C::kStateDown, C::kEventReleasedOutside, true, C::kStateUp, "ReleaseOutside"},
      {C::kStateUp, 9, false, C::kStateUp, nullptr},
      {C::kStateOver, -1, true, C::kStateOver, nullptr},
  };
  // Whether a button is a menu button is fixed in its definition, so each kind needs a movie of
  // its own, and the rows of that kind then share its button.
  for (bool menu : {false, true}) {
    PaintedStage fresh;
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(ButtonMovie(menu ? ButtonKind::kMenuButton2 : ButtonKind::kButton2), "file:///b.swf"));
    for (int i = 0; i < 4; ++i) fresh.Tick();
    CorePlayer* player = fresh.player;
    // 1 is the depth at which ButtonMovie places the button.
    SObject* button = player->DisplayObjects().FindObject(player->RootMovie().rootObject, 1);
    ASSERT_NE(button, nullptr);
    for (const TransitionCase& c : cases) {
      if (c.menu != menu) continue;
      SCOPED_TRACE(std::string(SControl::StringForButtonState(c.state)) + " " + SControl::StringForEventType(c.event) +
                   (menu ? " menu" : ""));
      // Puts the button into the row's starting state whatever the row before left, so rows can be
      // added or reordered freely.
      player->Navigation().UpdateButtonState(button, c.state);
      SControl control(&player->Navigation(), button);
      // Counted after the state is set, so that texts from setting it up would not be taken for
      // the event's.
      const size_t before = fresh.host.debugTexts.size();
      // The return value must say whether a transition was sent, which is not the same as a change
      // of state: a menu button that is over returns false on a drag out, an ordinary one sends
      // "DragOut" and stays over.
      EXPECT_EQ(control.ProcessButtonEvent(c.event), c.sent != nullptr);
      fresh.Tick();  // runs the queued actions
      EXPECT_EQ(button->buttonState, c.stateAfter);
      Lines sent;
      for (size_t i = before; i < fresh.host.debugTexts.size(); ++i) sent.push_back(fresh.host.debugTexts[i]);
      // Compares the raw debug texts with no filter, so a second action or any other message fails
      // the row as well.
      EXPECT_EQ(sent, c.sent ? Lines{std::string("trace(\"") + c.sent + "\")"} : Lines{});
    }
  }
}

// A handler of one argument that traces its name and the argument.
std::string TracingHandler1(const std::string& method) {
  // The argument arrives in register 2 and is joined to the name as a string, so onSetFocus called
  // with null traces "onSetFocus null". Like TracingHandler, it needs the object in register 1.
  return "push r1, \"" + method + "\"\nfunction2 (a:r2) {\npush \"" + method + " \", r2\nadd2\ntrace\n}\nsetMember\n";
}

// Asks the navigation, inside the tick, to select nothing.
class DeselectEvent : public DelayedInvokeEvent {
 public:
  // Keeps both pointers without owning them, so the navigation and the flag must outlive the tick
  // that runs the event.
  DeselectEvent(CoreNavigation* navigation, bool* changed) : navigation_(navigation), changed_(changed) {}
  // The result is stored because the test cannot see the return value of a call made inside the
  // tick.
  void Invoke() override { *changed_ = navigation_->SelectControl(nullptr); }

 private:
  CoreNavigation* navigation_;
  bool* changed_;
};

TEST_F(ButtonInput, TheSelectionTellsItsClipsAndTheSelectionListenersAndFollowsHidingAndScript) {
  // The focus handlers go on the clip. Register 1 is then reused for the listener, which is safe
  // to do since the clip's handlers are already set.
  std::string script = "push \"clip\"\ngetVariable\nstoreRegister r1\npop\n" + TracingHandler1("onSetFocus") +
                       TracingHandler1("onKillFocus");
  script += "push 0, \"Object\"\nnewObject\nstoreRegister r1\npop\n";
  // The listener takes two arguments, the selection before and the one after, and traces both, so
  // "listener null _level0.clip" reads as a change from nothing to the clip.
  script +=
      "push r1, \"onSetFocus\"\nfunction2 (a:r2, b:r3) {\npush \"listener \", r2\nadd2\npush \" \"\nadd2\n"
      "push r3\nadd2\ntrace\n}\nsetMember\n";
  script += "push r1, 1, \"Selection\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
  Start(ClipButtonMovie(script));
  const Spot onArea{65, 20};
  CoreNavigation& navigation = stage.player->Navigation();
  SObject* clip = stage.player->DisplayObjects().FindObject(stage.player->RootMovie().rootObject, 1);
  ASSERT_NE(clip, nullptr);
  Move(onArea);
  // Rolling over selects the clip. The clip hears of it first, then the listener, and the
  // roll-over handler runs last.
  EXPECT_EQ(NewTraces(), (Lines{"onSetFocus null", "listener null _level0.clip", "onRollOver"}));
  EXPECT_EQ(navigation.SelectedObject(), clip);

  // Script takes the focus away, from inside a tick as script would.
  bool changed = false;
  // The event is made with the player's own allocator and handed to its queue; the test does not
  // free it.
  ASSERT_TRUE(stage.player->Events().AddDelayedEvent(
      AllocatorNew<DeselectEvent>(stage.player->MainAllocator(), &navigation, &changed), false));
  stage.Tick();
  EXPECT_TRUE(changed);
  // The same order as when it was gained: the clip, the listener with old and new swapped, then
  // the roll-out, although the pointer has not moved.
  EXPECT_EQ(NewTraces(), (Lines{"onKillFocus null", "listener _level0.clip null", "onRollOut"}));
  EXPECT_EQ(navigation.SelectedObject(), nullptr);
  EXPECT_EQ(navigation.mode, CoreNavigation::kModeMouse);
  EXPECT_FALSE(navigation.SelectControl(nullptr)) << "nothing was selected";

  // The pointer is still over the clip but nothing is selected, so it has to leave and come back
  // to select the clip again. The traces of that are thrown away.
  Move(kAway);
  Move(onArea);
  NewTraces();
  ASSERT_EQ(navigation.SelectedObject(), clip);
  // Clears the flag directly on the object, so the test must also give the notice that follows.
  // The cast is there because ~ works on an int and the flags are 8 bits wide.
  clip->flags &= uint8_t(~SObject::kVisible);
  navigation.NotifyObjectHidden(clip);
  EXPECT_EQ(navigation.SelectedObject(), nullptr) << "a hidden selection is let go";
  // Letting go of the selection also takes the button back to up, so it would not stay in the over
  // state while hidden.
  EXPECT_EQ(clip->buttonState, SControl::kStateUp);
}

// Press steps count one user event each; the information is cleared when the steps end.
TEST_F(ButtonInput, APressCountsOneUserEvent) {
  Start(ButtonMovie(ButtonKind::kButton2));
  // Taken after loading and compared by difference, so the test does not depend on where the count
  // starts.
  const uint32_t before = stage.player->Input().UserEventSequence();
  Move(kOnHitArea);
  EXPECT_EQ(stage.player->Input().UserEventSequence(), before) << "moves are not user events";
  Down(kOnHitArea);
  EXPECT_EQ(stage.player->Input().UserEventSequence(), before + 1);
  Up(kOnHitArea);
  EXPECT_EQ(stage.player->Input().UserEventSequence(), before + 1) << "a release is not counted";
  EXPECT_EQ(stage.player->Input().EventCode(), 0u);
  EXPECT_EQ(stage.player->Input().EventKeyId(), nullptr);
}

TEST_F(ButtonInput, AKeyConditionGivesItsActionsForItsKeyOnly) {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  for (swf::Tag& tag : StateShapes()) movie.Add(tag);
  swf::Button2Definition button;
  button.id = 10;
  button.records = StateRecords();
  // One pointer condition and two key conditions on the same button, so a key must pick out its
  // own action and leave the others alone.
  button.actions = {swf::ButtonCondAction{swf::kCondOverDownToOverUp, TraceProgram("Release")},
                    swf::ButtonCondAction{swf::KeyCondition(13), TraceProgram("Enter")},
                    swf::ButtonCondAction{swf::KeyCondition(1), TraceProgram("Left")}};
  movie.Add(swf::DefineButton2(button));
  swf::Placement place;
  place.depth = 1;
  place.characterId = 10;
  movie.Add(swf::PlaceObject2(place)).Add(swf::DoAction(Program("stop"))).Add(swf::ShowFrame());
  Start(movie.Write());
  CoreNavigation& navigation = stage.player->Navigation();
  SControl control(&navigation, stage.player->DisplayObjects().FindObject(stage.player->RootMovie().rootObject, 1));
  ASSERT_NE(control.object, nullptr);
  GlintKey key;
  // 13 and 1 have actions. 14 belongs to no condition, and 0 checks that the "Release" condition,
  // which names no key, is not taken as a match.
  for (uint32_t code : {13u, 1u, 14u, 0u}) {
    SCOPED_TRACE(code);
    key.id.code = code;
    // The return value says whether an action was found for the key. Its trace is looked for after
    // the tick, which runs what was pushed.
    const bool handled = navigation.PushKeyPressHandler(&control, &key);
    EXPECT_EQ(handled, code == 13 || code == 1);
    stage.Tick();
    EXPECT_EQ(NewTraces(), code == 13 ? Lines{"Enter"} : code == 1 ? Lines{"Left"} : Lines{});
  }
  SControl none(&navigation, nullptr);
  // A control without an object has no conditions to search and gives null.
  EXPECT_EQ(navigation.GetKeyPressHandler(&none, &key), nullptr);
}

// The pointer as _xmouse and _ymouse read it: pixels in the space of the clip asked, for the
// root and for a clip moved by (20, 10) and doubled, on a stage that shows the movie at its
// own size and on one that shows a movie twice as large at half size.
TEST(PointerProperties, XMouseAndYMouseArePixelsOfTheClipsOwnSpace) {
  // Adds a comma to the string or number on top of the stack, for use between the two coordinates.
  const std::string both = "push \",\"\nadd2\n";
  auto pair = [&both](const std::string& target) {
    // Property 20 is _xmouse and 21 is _ymouse. For 50 and 30 the stack goes from 50 to "50," and
    // then to "50,30", so each call leaves one string.
    return "push \"" + target + "\", 20\ngetProperty\n" + both + "push \"" + target + "\", 21\ngetProperty\nadd2\n";
  };
  const std::string listener =
      "push 0, \"Object\"\nnewObject\nstoreRegister r1\npop\n"
      "push r1, \"onMouseMove\"\nfunction2 () {\n" +
      pair("_level0") + "push \" \"\nadd2\n" + pair("_level0.mc") +
      "add2\ntrace\n}\n"
      "setMember\npush r1, 1, \"Mouse\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n"
      "stop\n";
  // The values for the clip come from undoing its matrix: (50 - 20) / 2 = 15 and (30 - 10) / 2 =
  // 10. The far corner gives (99 - 20) / 2 = 39.5, which shows that fractions are kept. At half
  // size the stage point (50, 30) is first (100, 60) in the movie, and then (40, 25) in the clip.
  const struct {
    const char* name;
    int32_t scale;  // movie pixels per stage pixel
    Spot at;
    const char* traced;
  } cases[] = {
      {"at its own size", 1, {50, 30}, "50,30 15,10"},
      {"at its own size, far corner", 1, {99, 49}, "99,49 39.5,19.5"},
      {"at half size", 2, {50, 30}, "100,60 40,25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stage keeps its size while the movie grows to 200 by 100 pixels at scale 2, so it is
    // shown at half size.
    swf::SwfMovie movie(7, {0, 0, 2000 * c.scale, 1000 * c.scale});
    movie.Add(swf::SetBackgroundColor({255, 255, 255}));
    // The clip is empty, as its matrix alone decides what it reads for the pointer.
    movie.Add(swf::DefineSprite(20, {swf::ShowFrame()}));
    swf::Placement place;
    place.depth = 1;
    place.characterId = 20;
    place.matrix = swf::Matrix::Scale(0x20000, 0x20000, 400, 200);
    place.name = "mc";
    movie.Add(swf::PlaceObject2(place));
    movie.Add(swf::DoAction(Program(listener))).Add(swf::ShowFrame());
    PaintedStage stage;
    stage.host.DeviceControl().GetDeviceCapabilities = [](PX_Object*) { return uint16_t(PlayerScreen::kDeviceMouse); };
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/pointer.swf"));
    SetDeviceCapabilities(stage.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) stage.Tick();
    const size_t before = stage.host.debugTexts.size();
    EXPECT_EQ(ZI_OfferMouseEvent(stage.player->Handle(), c.at.x, c.at.y, ZI_MouseMove), 1);
    stage.Tick();
    Lines lines;
    for (size_t i = before; i < stage.host.debugTexts.size(); ++i) {
      const std::string& text = stage.host.debugTexts[i];
      if (text.rfind("trace(\"", 0) == 0) lines.push_back(text.substr(7, text.size() - 9));
    }
    // One move must run the listener exactly once, so a second trace would fail the case too.
    EXPECT_EQ(lines, Lines{c.traced});
  }
}

}  // namespace buttoninput
