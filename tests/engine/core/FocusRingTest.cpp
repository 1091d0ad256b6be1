// The focus ring: its snapped geometry for each quality and control kind, and the pixels a
// painted stage shows for it as it appears, changes colour, moves and goes.
#include "core/FocusRing.h"

#include "platform/public/ZI_Fncs.h"
#include "support/PaintedStage.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"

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
  } rows[] = {{0, 4, 0},   {1, 4, 0},  {2, 4, 4},  {3, 4, 4},   {5, 4, 4}, {6, 4, 8},
              {-1, 4, 0},  {-2, 4, 0}, {-3, 4, -4}, {7, 2, 8},  {6, 2, 6}, {9, 1, 9},
              {-2147483647, 4, INT32_MIN}, {2147483647, 4, 2147483644}};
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
      {2, 1, {82, 161, 40, 120}, {76, 172, 32, 128}},
      {2, 2, {82, 161, 40, 120}, {76, 176, 32, 132}},
      {1, 1, {21, 40, 10, 30}, {18, 46, 6, 34}},
      {0, 1, {20, 40, 10, 30}, {19, 43, 9, 33}},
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

class FocusRingPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255})).Add(swf::ShowFrame());
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/blue.swf"));
    ASSERT_TRUE(stage.InstallBuffer());
    stage.Tick();
    stage.player->SetQuality(2);
    stage.Tick();
  }
  FocusRing& Ring() { return stage.player->focusRing; }
  void Show(const SRECT& rect) { Ring().Show(stage.player->dirtyList, rect, 1, stage.player->dirtyList.Shift()); }
  // The ring around pixels (21..40, 10..29), given in quarter pixels off the grid.
  static constexpr SRECT kAround = {82, 161, 40, 120};

  PaintedStage stage;
};

TEST_F(FocusRingPaintTest, TwoPixelRingAroundTheRectangle) {
  ASSERT_EQ(stage.player->dirtyList.Shift(), 2);
  ASSERT_EQ(stage.Pixel(30, 20), kBlue);
  Show(kAround);
  stage.Tick();
  // Outer pixels 19..42 by 8..31: bars of two pixels, the inside untouched.
  const struct {
    int x, y;
    uint32_t color;
  } probes[] = {{18, 20, kBlue},    {19, 20, kYellow}, {20, 20, kYellow}, {21, 20, kBlue},   {40, 20, kBlue},
                {41, 20, kYellow},  {42, 20, kYellow}, {43, 20, kBlue},   {30, 7, kBlue},    {30, 8, kYellow},
                {30, 9, kYellow},   {30, 10, kBlue},   {30, 29, kBlue},   {30, 30, kYellow}, {30, 31, kYellow},
                {30, 32, kBlue},    {19, 8, kYellow},  {42, 31, kYellow}, {30, 20, kBlue}};
  for (const auto& probe : probes) {
    EXPECT_EQ(stage.Pixel(probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
  }
}

TEST_F(FocusRingPaintTest, ColourChangeMoveAndClearRepaint) {
  Show(kAround);
  stage.Tick();
  ASSERT_EQ(stage.Pixel(19, 20), kYellow);
  EXPECT_TRUE(Ring().SetColor(stage.player->dirtyList, SRGB{255, 0, 0, 255}, 2));
  EXPECT_FALSE(Ring().SetColor(stage.player->dirtyList, SRGB{255, 0, 0, 255}, 2));
  stage.Tick();
  EXPECT_EQ(stage.Pixel(19, 20), kRed);
  // Moved 40 pixels right: the old place is background again.
  Show(SRECT{kAround.xmin + 160, kAround.xmax + 160, kAround.ymin, kAround.ymax});
  stage.Tick();
  EXPECT_EQ(stage.Pixel(19, 20), kBlue);
  EXPECT_EQ(stage.Pixel(59, 20), kRed);
  Ring().Clear(stage.player->dirtyList, 2);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(59, 20), kBlue);
  EXPECT_FALSE(Ring().IsShown());
}

// A ring far outside the 16-bit device range is drawn clamped, without reading or writing
// outside the buffer.
TEST_F(FocusRingPaintTest, HugeRectanglesAreClamped) {
  Show(SRECT{-2000000000, 2000000000, -2000000000, 2000000000});
  stage.Tick();
  Show(SRECT{40, 2000000000, 40, 2000000000});
  stage.Tick();
  EXPECT_EQ(stage.Pixel(5, 5), kBlue);
}

}  // namespace focusring
