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

constexpr uint16_t kSquareId = 1;

// One control of a layout: a button or a clip acting as a button, at a pixel position.
struct Control {
  std::string name;
  bool clip;
  int x;
  int y;
  int size = 20;
};

swf::Bytes TraceLine(const std::string& text) { return Assemble("push \"" + text + "\"\ntrace\nend"); }

// Buttons trace their transitions from their condition actions; clips from their clip events.
void AddControl(swf::SwfMovie& movie, const Control& control, uint16_t id, uint16_t depth) {
  swf::Placement place;
  place.depth = depth;
  place.characterId = id;
  place.name = control.name;
  const double scale = control.size / 20.0;
  place.matrix = swf::Matrix::Scale(int32_t(scale * 0x10000), int32_t(scale * 0x10000), control.x * 20,
                                             control.y * 20);
  const std::string& n = control.name;
  if (control.clip) {
    swf::Placement square;
    square.depth = 1;
    square.characterId = kSquareId;
    movie.Add(swf::DefineSprite(id, {swf::PlaceObject2(square), swf::ShowFrame()}));
    swf::ClipActions actions;
    actions.records = {{swf::kEventRollOver, 0, TraceLine(n + " rollOver")},
                       {swf::kEventRollOut, 0, TraceLine(n + " rollOut")},
                       {swf::kEventPress, 0, TraceLine(n + " press")},
                       {swf::kEventRelease, 0, TraceLine(n + " release")}};
    place.clipActions = actions;
  } else {
    swf::Button2Definition button;
    button.id = id;
    swf::ButtonRecord record;
    record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
    record.characterId = kSquareId;
    button.records = {record};
    button.actions = {{swf::kCondIdleToOverUp, TraceLine(n + " rollOver")},
                      {swf::kCondOverUpToIdle, TraceLine(n + " rollOut")},
                      {swf::kCondOverUpToOverDown, TraceLine(n + " press")},
                      {swf::kCondOverDownToOverUp, TraceLine(n + " release")}};
    movie.Add(swf::DefineButton2(button));
  }
  movie.Add(swf::PlaceObject2(place));
}

// A 200 x 150 pixel movie with the controls; the first frame runs setup, the second stops.
scriptrig::Bytes Layout(const std::vector<Control>& controls, const std::string& setup = "") {
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  movie.Add(swf::DefineShape(kSquareId, swf::Rect{0, 0, 400, 400}, square));
  uint16_t id = 10;
  uint16_t depth = 1;
  for (const Control& control : controls) AddControl(movie, control, id++, depth++);
  if (!setup.empty()) movie.Add(swf::DoAction(Assemble(setup + "\nend")));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble("stop\nend")));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

class KeyboardNavigationTest : public scriptrig::ScriptMovieTest {
 protected:
  // The movie plays into a frame buffer of the stage's size: navigation looks for controls in
  // the part of the stage that is drawn.
  void Start(uint32_t creationFlags, const scriptrig::Bytes& movie) {
    block.globals->SetCreationFlags(creationFlags);
    ASSERT_EQ(ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4), 1);
    Feed(movie);
    Tick(2);
    host.debugTexts.clear();
  }
  // A key as the host sends it: down, press and up, then a tick runs them.
  void Press(uint32_t code, uint32_t flags = 0) {
    ZI_KeyId key = {nullptr, code};
    (void)flags;
    ZI_OfferKeyPressEvent(handle, &key);
    Tick();
  }
  Lines Take() {
    Lines lines = Traces();
    host.debugTexts.clear();
    return lines;
  }
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);

  std::string Selected() {
    SObject* object = player->navigation.SelectedObject();
    return object && object->name ? object->name : "";
  }
};

// Four-way keys: the first down selects the top-most, then left-most control; arrows move to
// the nearest control in their direction.
TEST_F(KeyboardNavigationTest, FourWayArrowsMoveToTheNearestControl) {
  Start(ZI_CreateFourWayKeys | ZI_CreateExtendedInterface,
        Layout({{"a", false, 10, 40}, {"b", true, 60, 40}, {"c", false, 140, 40}, {"d", false, 12, 10},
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
  EXPECT_EQ(Take(), (Lines{"a rollOut", "b rollOver", "b rollOut", "c rollOver", "c rollOut", "b rollOver",
                           "b rollOut", "e rollOver"}));
}

}  // namespace keynavtest
