// The focus ring: its snapped geometry for each quality and control kind, and the pixels a
// painted stage shows for it around a button selected with a key, in the host's colour and
// as the script setting takes it away.
#include "core/display/FocusRing.h"

#include "core/CorePlayer.h"
#include "public/ZI_Fncs.h"
#include "support/PaintedStage.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

namespace focusring {

constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kRed = 0xFFFF0000u;

TEST(FocusRingGeometryTest, SnapsToTheNearestWholePixel) {
  const struct {
    int32_t value;
    int32_t step;
    int32_t snapped;
  } rows[] = {{0, 4, 0},
              {1, 4, 0},
              {2, 4, 4},
              {3, 4, 4},
              {5, 4, 4},
              {6, 4, 8},
              {-1, 4, 0},
              {-2, 4, 0},
              {-3, 4, -4},
              {7, 2, 8},
              {6, 2, 6},
              {9, 1, 9},
              {-2147483647, 4, INT32_MIN},
              {2147483647, 4, 2147483644}};
  for (const auto& row : rows) {
    int32_t v = row.value;
    FocusRing::SnapCoordinate(&v, row.step);
    EXPECT_EQ(v, row.snapped) << row.value << " by " << row.step;
  }
}

// The ring is two pixels wide at every quality; a text field's reaches a pixel further right
// and down, and at quality 0 the ring of other controls sits a pixel lower and further right.
TEST(FocusRingGeometryTest, OuterRectangleByQualityAndControl) {
  const struct {
    int quality;
    int control;
    SRECT focus;
    SRECT outer;
  } rows[] = {
      {2, 1, {82, 161, 40, 120}, {76, 172, 32, 128}}, {2, 2, {82, 161, 40, 120}, {76, 176, 32, 132}},
      {1, 1, {21, 40, 10, 30}, {18, 46, 6, 34}},      {0, 1, {20, 40, 10, 30}, {19, 43, 9, 33}},
      {0, 2, {20, 40, 10, 30}, {18, 43, 8, 33}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FocusRing::Width(row.quality), 2 << row.quality);
    const SRECT outer = FocusRing::OuterRect(row.focus, row.control, row.quality);
    EXPECT_EQ(outer.xmin, row.outer.xmin) << row.quality << "/" << row.control;
    EXPECT_EQ(outer.xmax, row.outer.xmax) << row.quality << "/" << row.control;
    EXPECT_EQ(outer.ymin, row.outer.ymin) << row.quality << "/" << row.control;
    EXPECT_EQ(outer.ymax, row.outer.ymax) << row.quality << "/" << row.control;
  }
  SRECT empty;
  RectSetEmpty(&empty);
  SRECT bounds;
  FocusRing::BoundsForRect(empty, 2, &bounds);
  EXPECT_TRUE(RectIsEmpty(&bounds));
}

// Buttons showing red squares at (20.5..40.5, 10..30) and 40 pixels further right on a blue
// stage; the first is selected with the down key at quality 2.
class FocusRingPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    stage.block.globals->SetCreationFlags(ZI_CreateFourWayKeys | ZI_CreateExtendedInterface);
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
    swf::Button2Definition button;
    button.id = 2;
    swf::ButtonRecord record;
    record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
    record.characterId = 1;
    button.records = {record};
    swf::Placement place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "b";
    place.matrix = swf::Matrix::Translate(410, 200);
    swf::Placement second = place;
    second.depth = 2;
    second.name = "c";
    second.matrix = swf::Matrix::Translate(1210, 200);
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(swf::DefineShape(1, {0, 0, 400, 400}, square))
        .Add(swf::DefineButton2(button))
        .Add(swf::PlaceObject2(place))
        .Add(swf::PlaceObject2(second))
        .Add(swf::ShowFrame());
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/button.swf"));
    ASSERT_TRUE(stage.InstallBuffer());
    stage.Tick();
    stage.player->Screen().SetQuality(2);
    stage.Tick();
    ASSERT_EQ(stage.player->Screen().DirtyRegions().Shift(), 2);
  }
  void Press(uint32_t code) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyPressEvent(stage.player->Handle(), &key);
    stage.Tick();
  }
  void SelectTheButton() {
    Press(kDownKey);
    ASSERT_NE(stage.player->Navigation().SelectedObject(), nullptr);
  }
  int32_t SetColor(std::vector<const char*> items) {
    return stage.player->RunHostCommand2("setfocusrectcolor", const_cast<char**>(items.data()), uint16_t(items.size()),
                                         nullptr, nullptr);
  }

  static constexpr uint32_t kDownKey = 15;
  static constexpr uint32_t kRightKey = 2;
  PaintedStage stage;
};

TEST_F(FocusRingPaintTest, TwoPixelRingAroundTheSelectedButton) {
  ASSERT_EQ(stage.Pixel(19, 20), kBlue);
  SelectTheButton();
  // Outer pixels 19..42 by 8..31: bars of two pixels snapped to whole pixels, the button
  // inside untouched.
  const struct {
    int x, y;
    uint32_t color;
  } probes[] = {{18, 20, kBlue},   {19, 20, kYellow}, {20, 20, kYellow}, {21, 20, kRed},    {41, 20, kYellow},
                {42, 20, kYellow}, {43, 20, kBlue},   {30, 7, kBlue},    {30, 8, kYellow},  {30, 9, kYellow},
                {30, 10, kRed},    {30, 29, kRed},    {30, 30, kYellow}, {30, 31, kYellow}, {30, 32, kBlue},
                {19, 8, kYellow},  {42, 31, kYellow}};
  for (const auto& probe : probes) {
    EXPECT_EQ(stage.Pixel(probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
  }
}

// The host's colour command repaints the ring; _focusrect = false takes it away and the
// button shows alone.
TEST_F(FocusRingPaintTest, HostColourAndScriptSettingRepaintTheRing) {
  SelectTheButton();
  ASSERT_EQ(stage.Pixel(19, 20), kYellow);
  EXPECT_EQ(SetColor({"255", "0", "0"}), 1);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(19, 20), kRed);
  EXPECT_EQ(stage.Pixel(30, 8), kRed);
  stage.player->Screen().SetFocusRectShown(false);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(19, 20), kBlue);
  EXPECT_EQ(stage.Pixel(30, 8), kBlue);
  EXPECT_FALSE(stage.player->Screen().Ring().IsShown());
  stage.player->Screen().SetFocusRectShown(true);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(30, 8), kRed);
}

// The ring moves with the selection: its old place is background again.
TEST_F(FocusRingPaintTest, TheRingFollowsTheSelection) {
  SelectTheButton();
  ASSERT_EQ(stage.Pixel(19, 20), kYellow);
  Press(kRightKey);
  EXPECT_EQ(stage.Pixel(19, 20), kBlue);
  EXPECT_EQ(stage.Pixel(30, 8), kBlue);
  EXPECT_EQ(stage.Pixel(59, 20), kYellow);
  EXPECT_EQ(stage.Pixel(70, 8), kYellow);
  EXPECT_EQ(stage.Pixel(70, 20), kRed);
}

// A ring far outside the 16-bit device range is drawn clamped, without reading or writing
// outside the buffer; where it was is repainted when it goes.
TEST_F(FocusRingPaintTest, HugeRectanglesAreClamped) {
  SelectTheButton();
  CoreNavigation& navigation = stage.player->Navigation();
  navigation.focusRect = SRECT{-2000000000, 2000000000, -2000000000, 2000000000};
  stage.player->Screen().DirtyRegions().InvalidateView();
  stage.Tick();
  EXPECT_EQ(stage.Pixel(5, 5), kBlue);
  navigation.focusRect = SRECT{40, 2000000000, 40, 2000000000};
  stage.Tick();
  EXPECT_EQ(stage.Pixel(5, 5), kBlue);
}

}  // namespace focusring
