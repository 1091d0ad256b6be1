// Buttons and clips acting as buttons driven by pointer events through the host's input entry,
// on a painted stage: which transitions their actions trace, which state's children show, and
// what the "Mouse" listeners and the global mouse clip events receive.
#include "core/CorePlayer.h"
#include "platform/public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "support/PaintedStage.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kRed = 0xFFFF0000u;    // up
constexpr uint32_t kGreen = 0xFF00FF00u;  // over
constexpr uint32_t kBlue = 0xFF0000FFu;   // down
constexpr uint32_t kWhite = 0xFFFFFFFFu;  // the stage

// The button sits at (20..40, 10..30) pixels; only its left half (20..30) is its hit area.
struct Spot {
  int32_t x;
  int32_t y;
};
constexpr Spot kOnHitArea{25, 20};
constexpr Spot kOnHitAreaToo{27, 22};
constexpr Spot kOnVisibleOnly{35, 20};
constexpr Spot kAway{70, 40};

// The transitions in the order of the condition bits, by the names the actions trace.
const char* const kTransitions[] = {"RollOver", "RollOut",        "Press",      "Release",  "DragOut",
                                    "DragOver", "ReleaseOutside", "MBDragOver", "MBDragOut"};

swf::Bytes Program(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

swf::Bytes TraceProgram(const std::string& line) { return Program("push \"" + line + "\"\ntrace"); }

swf::Tag Square(uint16_t id, swf::Color color, int32_t width = 400) {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(0, 0, width, 400);
  return swf::DefineShape(id, {0, 0, width, 400}, shape);
}

// Shapes 1 red, 2 green, 3 blue (20 x 20 pixels) and 4, the hit shape (10 x 20 pixels).
std::vector<swf::Tag> StateShapes() {
  return {Square(1, {255, 0, 0}), Square(2, {0, 255, 0}), Square(3, {0, 0, 255}), Square(4, {0, 0, 0}, 200)};
}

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

swf::Bytes ButtonMovie(ButtonKind kind, const std::string& frameScript = "") {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({255, 255, 255}));
  for (swf::Tag& tag : StateShapes()) movie.Add(tag);
  if (kind == ButtonKind::kButton1) {
    movie.Add(swf::DefineButton(10, StateRecords(), TraceProgram("Release")));
  } else {
    swf::Button2Definition button;
    button.id = 10;
    button.trackAsMenu = kind == ButtonKind::kMenuButton2;
    button.records = StateRecords();
    for (int bit = 0; bit < 9; ++bit) {
      button.actions.push_back(swf::ButtonCondAction{uint16_t(1u << bit), TraceProgram(kTransitions[bit])});
    }
    movie.Add(swf::DefineButton2(button));
  }
  swf::Placement place;
  place.depth = 1;
  place.characterId = 10;
  place.matrix = swf::Matrix::Translate(400, 200);
  place.name = "button";
  movie.Add(swf::PlaceObject2(place));
  movie.Add(swf::DoAction(Program(frameScript + "\nstop"))).Add(swf::ShowFrame());
  return movie.Write();
}

class ButtonInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device has a mouse: the library makes "Mouse" a broadcaster.
    stage.host.DeviceControl().GetDeviceCapabilities = [](PX_Object*) { return uint16_t(CorePlayer::kDeviceMouse); };
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
  }

  void Start(const swf::Bytes& movie) {
    ASSERT_TRUE(stage.Load(movie, "file:///movies/button.swf"));
    SetDeviceCapabilities(stage.player, CorePlayer::kDeviceMouse);
    for (int i = 0; i < 4; ++i) stage.Tick();
    ASSERT_TRUE(stage.player->tick.playerStarted);
    traced = TraceCount();
  }

  size_t TraceCount() const { return stage.host.debugTexts.size(); }

  // The trace lines since the last call.
  Lines NewTraces() {
    Lines lines;
    const std::string open = "trace(\"";
    for (size_t i = traced; i < stage.host.debugTexts.size(); ++i) {
      const std::string& text = stage.host.debugTexts[i];
      if (text.rfind(open, 0) == 0) lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
    }
    traced = stage.host.debugTexts.size();
    return lines;
  }

  // Offers one pointer event as the host does and lets a tick run it.
  void Offer(Spot at, uint32_t code) {
    EXPECT_EQ(ZI_OfferMouseEvent(stage.player->Handle(), at.x, at.y, code), 1);
    stage.Tick();
  }
  void Move(Spot at) { Offer(at, ZI_MouseMove); }
  void Down(Spot at) { Offer(at, ZI_MouseDown); }
  void Up(Spot at) { Offer(at, ZI_MouseUp); }

  uint32_t ButtonPixel() const { return stage.Pixel(kOnVisibleOnly.x, kOnVisibleOnly.y); }

  PaintedStage stage;
  size_t traced = 0;
};

TEST_F(ButtonInput, AButton2TracesEachTransitionAndShowsEachStatesChildren) {
  Start(ButtonMovie(ButtonKind::kButton2));
  EXPECT_EQ(ButtonPixel(), kRed) << "the up state shows at once";
  EXPECT_EQ(stage.Pixel(kAway.x, kAway.y), kWhite);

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

struct DragCase {
  const char* name;
  ButtonKind kind;
  std::vector<std::pair<uint32_t, Spot>> events;
  Lines traces;
  uint32_t pixelAfter;
};

TEST_F(ButtonInput, PressingDraggingAndReleasingFollowTheButtonStateMachine) {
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
    PaintedStage fresh;
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(ButtonMovie(c.kind), "file:///movies/button.swf"));
    SetDeviceCapabilities(fresh.player, CorePlayer::kDeviceMouse);
    for (int i = 0; i < 4; ++i) fresh.Tick();
    const size_t before = fresh.host.debugTexts.size();
    for (const auto& [code, at] : c.events) {
      EXPECT_EQ(ZI_OfferMouseEvent(fresh.player->Handle(), at.x, at.y, code), 1);
      fresh.Tick();
    }
    Lines lines;
    for (size_t i = before; i < fresh.host.debugTexts.size(); ++i) {
      const std::string& text = fresh.host.debugTexts[i];
      if (text.rfind("trace(\"", 0) == 0) lines.push_back(text.substr(7, text.size() - 9));
    }
    EXPECT_EQ(lines, c.traces);
    EXPECT_EQ(fresh.Pixel(kOnVisibleOnly.x, kOnVisibleOnly.y), c.pixelAfter);
  }
}

// A frame script whose handler traces its own name on the object in register 1.
std::string TracingHandler(const std::string& method, const std::string& line) {
  return "push r1, \"" + method + "\"\nfunction2 () {\npush \"" + line + "\"\ntrace\n}\nsetMember\n";
}

TEST_F(ButtonInput, MouseListenersAndTheDoubledClipEventsOfAPressOnAControl) {
  // A "Mouse" listener, and mouse methods on the root clip (which get the global clip events).
  std::string script = "push 0, \"Object\"\nnewObject\nstoreRegister r1\npop\n";
  script += TracingHandler("onMouseDown", "onMouseDown") + TracingHandler("onMouseUp", "onMouseUp") +
            TracingHandler("onMouseMove", "onMouseMove");
  script += "push r1, 1, \"Mouse\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
  script += "push \"_root\"\ngetVariable\nstoreRegister r1\npop\n";
  script += TracingHandler("onMouseDown", "root onMouseDown") + TracingHandler("onMouseUp", "root onMouseUp");
  Start(ButtonMovie(ButtonKind::kButton2, script));
  Move(kOnHitArea);
  EXPECT_EQ(NewTraces(), (Lines{"onMouseMove", "RollOver"}));
  Down(kOnHitArea);
  EXPECT_EQ(NewTraces(), (Lines{"onMouseDown", "root onMouseDown", "root onMouseDown", "Press"}));
  Up(kOnHitArea);
  EXPECT_EQ(NewTraces(), (Lines{"root onMouseUp", "root onMouseUp", "Release", "onMouseUp"}))
      << "the release runs the button's actions before the listeners hear of it";
  Down(kAway);
  EXPECT_EQ(NewTraces(), (Lines{"onMouseMove", "RollOut", "onMouseDown", "root onMouseDown"}))
      << "away from a control the clip event comes once";
}

}  // namespace
