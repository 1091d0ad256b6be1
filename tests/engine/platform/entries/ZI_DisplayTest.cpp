// The display entries as a host uses them: the frame buffer and its display rectangle, the
// dirty rectangles, the background, the stage modes and the camera; and the seam through
// which a buffer without pixels borrows the host's plane.
#include "MovieHost.h"

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

#include <gtest/gtest.h>

namespace {

// 1.0 in 16.16 fixed point, the form in which the camera entries take distances, scales and
// angles. 32767 * kOne still fits an int32_t; 32768 * kOne would not.
constexpr int32_t kOne = 0x10000;

class ZI_DisplayTest : public ::testing::Test {
 protected:
  // A started movie: the camera entries need one.
  void Start() {
    ASSERT_EQ(host.Load(WriterMovie()), 1u);
    host.Tick(1, 41);
  }
  // Reaches the player object behind the host's handle, for state the tests read or set directly
  // rather than through an entry.
  PlatformPlayer* Player() const { return host.player->player; }

  // gtest builds a new fixture for each test, so no buffer, rectangle or camera carries over from
  // one test to the next.
  MovieHost host{ZI_CreateExtendedInterface};
};

TEST_F(ZI_DisplayTest, FrameBufferChecksItsSizes) {
  std::vector<uint32_t> pixels(64 * 48);
  auto* data = reinterpret_cast<uint8_t*>(pixels.data());
  // A 64 pixel row needs 64 * 4 = 256 bytes, so 255 is refused. Rows longer than needed are
  // accepted: 32 pixels take 128 bytes, yet 256 passes. Keep the 32 x 24 case last, since the
  // checks after the loop read its size.
  struct {
    int32_t width, height;
    uint16_t rowBytes;
    int32_t result;
  } cases[] = {{64, 48, 64 * 4 - 1, -1}, {64, 48, 64 * 4, 1}, {0, 48, 256, -1}, {64, 0, 256, -1},
               {64, 48, 0, -1},          {-4, 48, 256, -1},   {32, 24, 256, 1}};
  for (const auto& test : cases) {
    EXPECT_EQ(ZI_SetFrameBuffer(host.player, data, test.width, test.height, test.rowBytes), test.result)
        << test.width << "x" << test.height << " rows of " << test.rowBytes;
  }
  // A null handle gives 0, which sets it apart from the -1 of a bad size.
  EXPECT_EQ(ZI_SetFrameBuffer(nullptr, data, 64, 48, 256), 0);
  // The last buffer is the display rectangle while the host has set none.
  SRECT client;
  Player()->ClientRect(&client);
  EXPECT_EQ(client.xmin, 0);
  EXPECT_EQ(client.xmax, 32);
  EXPECT_EQ(client.ymax, 24);
  // The buffer keeps the host's own pointer, so the vector must outlive every use of it.
  EXPECT_EQ(Player()->display.bits->Pixels(), data);
}

TEST_F(ZI_DisplayTest, DisplayRectangleSetByTheHostStays) {
  // The order is left, right, top, bottom: left and right are both 10, so the width is zero.
  ZI_Rect empty{10, 10, 0, 20};
  EXPECT_EQ(ZI_SetDisplayRect(host.player, &empty), -1);
  EXPECT_EQ(ZI_SetDisplayRect(host.player, nullptr), -1);
  ZI_Rect rect{4, 36, 2, 26};
  EXPECT_EQ(ZI_SetDisplayRect(host.player, &rect), 1);
  // The buffer comes after the rectangle on purpose. Had the host set none, the bounds would now
  // run from 0 to 64.
  ASSERT_EQ(host.InstallPixels(64, 48, 0), 1);
  SRECT client;
  Player()->GlobalClientRect(&client);
  EXPECT_EQ(client.xmin, 4);
  EXPECT_EQ(client.xmax, 36);
  // The width stays 32 (42 - 10), but the left edge becomes 10 and not 4 + 10.
  ZI_ShiftPlayer(host.player, 10);
  Player()->ClientRect(&client);
  EXPECT_EQ(client.xmin, 10);
  EXPECT_EQ(client.xmax, 42);
}

TEST_F(ZI_DisplayTest, OffsetBufferBorrowsTheHostPlaneOrIsRefused) {
  ZI_Rect rect{0, 100, 0, 80};
  ASSERT_EQ(ZI_SetDisplayRect(host.player, &rect), 1);
  // Rows of 400 bytes would hold 99 pixels (396 bytes); what fails is the width, one pixel short
  // of the 100 wide display rectangle. This gives 0 and an error to the host, while short rows
  // below give -1.
  EXPECT_EQ(ZI_SetOffsetFrameBuffer(host.player, 99, 80, 0, 400, 0), 0);
  EXPECT_EQ(host.host.errors(), std::vector<int>{ZI_ErrorOffsetFrameBuffer});
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning) << "told directly, nothing halts";

  EXPECT_EQ(ZI_SetOffsetFrameBuffer(host.player, 120, 80, 0, 479, 16), -1) << "rows shorter than the width";
  std::vector<uint32_t> plane(120 * 80);
  // The answer has to be in place before LockBits, which takes the plane's address from it.
  host.host.SetAnswer(SI_Group_MainStageFrameBuffer, 0, int64_t(reinterpret_cast<intptr_t>(plane.data())));
  ASSERT_EQ(ZI_SetOffsetFrameBuffer(host.player, 120, 80, 0, 480, 16), 1);
  SRECT client;
  Player()->ClientRect(&client);
  EXPECT_EQ(client.xmin, 16);
  // 16 + 120: the width is that of the buffer, no longer the 100 set above.
  EXPECT_EQ(client.xmax, 136);
  PlatformBitBuffer* bits = Player()->display.bits;
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->Pixels(), nullptr) << "pixels come from the host's lock";
  ASSERT_TRUE(bits->LockBits());
  EXPECT_EQ(bits->Pixels(), reinterpret_cast<uint8_t*>(plane.data()));
  bits->UnlockBits();
  EXPECT_EQ(host.host.CallCount(SI_Group_MainStageFrameBuffer, 0), 1);
  EXPECT_EQ(host.host.CallCount(SI_Group_MainStageFrameBuffer, 1), 1);
}

TEST_F(ZI_DisplayTest, DirtyRectangles) {
  ZI_Rect out{};
  EXPECT_EQ(ZI_GetSubDirtyRect(host.player, 3, &out), 0);
  EXPECT_EQ(ZI_GetSubDirtyRect(host.player, 0, &out), 0) << "nothing drawn yet";
  ZI_Rect empty{5, 5, 0, 10};
  // An empty rectangle gives 0 here, where ZI_SetDisplayRect gives -1.
  EXPECT_EQ(ZI_SetDirtyRect(host.player, &empty, 0), 0);
  ZI_Rect rect{0, 10, 0, 10};
  EXPECT_EQ(ZI_SetDirtyRect(host.player, &rect, 1), 1);
  EXPECT_EQ(Player()->display.hostRedrawRequested, 1);
  // Inside another entry the read is refused and the output zero-filled.
  Player()->display.dirtyRect = SRECT{1, 9, 2, 8};
  // Raising the count by hand stands in for a call made from inside another entry. It must be
  // lowered again before the entry will answer.
  ++Player()->nesting;
  // Filled with sevens so that the zero-fill shows; the OR below is 0 only if all four fields are.
  out = ZI_Rect{7, 7, 7, 7};
  EXPECT_EQ(ZI_GetDirtyRect(host.player, &out), 0);
  EXPECT_EQ(out.left | out.right | out.top | out.bottom, 0);
  --Player()->nesting;
  // The refusal left the stored rectangle untouched, so the same read now succeeds.
  EXPECT_EQ(ZI_GetDirtyRect(host.player, &out), 1);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.right, 9);
  EXPECT_EQ(out.top, 2);
  EXPECT_EQ(out.bottom, 8);
}

TEST_F(ZI_DisplayTest, BackgroundAndStageModes) {
  // Each channel is limited to 0..255: 300 becomes 255 and -5 becomes 0. The alpha reads 255
  // without having been set here.
  ZI_SetBackgroundColor(host.player, 300, -5, 128);
  uint8_t color[4] = {};
  ZI_GetBackgroundColor(host.player, color);
  EXPECT_EQ(color[0], 255);
  EXPECT_EQ(color[1], 0);
  EXPECT_EQ(color[2], 128);
  EXPECT_EQ(color[3], 255);
  ZI_SetBackgroundAlpha(host.player, 400, 0);
  EXPECT_EQ(Player()->display.stageInvalidated, 0) << "alpha limited to 255: no change";
  ZI_SetBackgroundAlpha(host.player, 80, 1);
  EXPECT_EQ(Player()->display.stageInvalidated, 1);
  ZI_SetTransparency(host.player);
  ZI_GetBackgroundColor(host.player, color);
  EXPECT_EQ(color[0] | color[1] | color[2] | color[3], 0);

  ZI_SetScaleMode(host.player, 3);
  ZI_SetAlignMode(host.player, 5);
  EXPECT_EQ(ZI_GetScaleMode(host.player), 3);
  EXPECT_EQ(ZI_GetAlignMode(host.player), 5);
  // 0x12 reads back as 2: the higher bit is dropped and does not disturb the align mode, still 5.
  ZI_SetScaleMode(host.player, 0x12);
  EXPECT_EQ(ZI_GetScaleMode(host.player), 2);
  EXPECT_EQ(ZI_GetAlignMode(host.player), 5);
  ZI_SetAllowFullScreen(host.player, 1);
  EXPECT_EQ(ZI_GetAllowFullScreen(host.player), 1);
}

TEST_F(ZI_DisplayTest, CameraIsRefusedBeforeTheFirstTick) {
  // No Start() here: without a started movie both entries return 0.
  EXPECT_EQ(ZI_Translate(host.player, 5 * kOne, 0), 0);
  EXPECT_EQ(ZI_Scale(host.player, 2 * kOne, 0, 0), 0);
}

TEST_F(ZI_DisplayTest, TranslateStaysWithinLimits) {
  Start();
  EXPECT_EQ(ZI_GetZoomAndPanEnabled(host.player), 1);
  EXPECT_EQ(ZI_Translate(host.player, 0, 0), 1);
  // The camera holds whole pixels, and 32767 either way is the furthest it goes. A refused move
  // leaves both axes as they were, and a move back from the limit is accepted.
  EXPECT_EQ(ZI_Translate(host.player, 32767 * kOne, -32767 * kOne), 1);
  EXPECT_EQ(ZI_Translate(host.player, kOne, 0), 0) << "x would reach 32768";
  EXPECT_EQ(Player()->display.camera.tx, 32767);
  EXPECT_EQ(Player()->display.camera.ty, -32767);
  EXPECT_EQ(ZI_Translate(host.player, -kOne, kOne), 1);
  EXPECT_EQ(Player()->display.camera.tx, 32766);
}

TEST_F(ZI_DisplayTest, ScaleStopsAtThirtyTwo) {
  Start();
  EXPECT_EQ(ZI_Scale(host.player, kOne / 2, 0, 0), 0) << "below 1.0";
  // Limits apply to the accumulated zoom: five doublings give 2, 4, 8, 16, 32, and a sixth would
  // give 64.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ZI_Scale(host.player, 2 * kOne, 0, 0), 1) << i;
  EXPECT_EQ(Player()->display.totalZoom, 32 * kOne);
  EXPECT_EQ(ZI_Scale(host.player, 2 * kOne, 0, 0), 0) << "the sixth would pass 32.0";
  EXPECT_EQ(Player()->display.camera.a, 32 * kOne);
}

TEST_F(ZI_DisplayTest, ScaleAboutAPointAndConvertBothWays) {
  Start();
  ASSERT_EQ(ZI_Scale(host.player, 2 * kOne, 10 * kOne, 10 * kOne), 1);
  // The point (10, 10) stays in place, so the offset is 10 - 2 x 10 = -10.
  EXPECT_EQ(Player()->display.camera.tx, -10);
  // Pixels (16.16) in, twips (rounded) out: (2 x 20 - 10) pixels is 600 twips.
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_EQ(ZI_ConvertToViewportSpace(host.player, 20 * kOne, 20 * kOne, &x, &y), 1);
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 600);
  int32_t backX = 0;
  int32_t backY = 0;
  // The way back takes twips in 16.16 and gives whole pixels: 600 / 20 = 30, then (30 + 10) / 2 =
  // 20.
  ASSERT_EQ(ZI_ConvertToUserSpace(host.player, x * kOne, y * kOne, &backX, &backY), 1);
  EXPECT_EQ(backX, 20);
  EXPECT_EQ(backY, 20);

  ZI_ResetTransform(host.player);
  EXPECT_EQ(Player()->display.totalZoom, kOne);
  EXPECT_EQ(Player()->display.camera.a, kOne);
  EXPECT_EQ(Player()->display.camera.tx, 0);
}

TEST_F(ZI_DisplayTest, RotationKeepsTheZoom) {
  Start();
  ASSERT_EQ(ZI_Scale(host.player, 2 * kOne, 0, 0), 1);
  ZI_Rotate(host.player, 90 * kOne, 0, 0);
  ZI_Rotate(host.player, 90 * kOne, 0, 0);
  EXPECT_EQ(Player()->display.totalRotation, 180 * kOne);
  // Half a turn at zoom 2 gives 2 x cos 180 = -2. The tolerance of 4 / 65536 allows for
  // fixed-point rounding.
  EXPECT_NEAR(Player()->display.camera.a, -2 * kOne, 4);
  EXPECT_NEAR(Player()->display.camera.b, 0, 4);
  uint32_t applied = Player()->display.cameraApplied;
  ZI_Rotate(host.player, 0, 0, 0);
  EXPECT_EQ(Player()->display.cameraApplied, applied) << "a zero angle does nothing";
}

}  // namespace

namespace {

TEST_F(ZI_DisplayTest, UpdateRecordsAreScaledToThePlayersLevel) {
  ZI_PlayerUpdateInfo out{};
  ASSERT_EQ(ZI_RetrieveUpdateInfo(host.player, &out, 1), 0);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.xmin, INT32_MIN) << "nothing invalid: empty bounds";
  EXPECT_EQ(out.ymax, INT32_MIN);

  // The player draws at level 0: records one or two levels above are halved, three levels
  // above quartered; any other level is taken as it is.
  struct {
    uint16_t level;
    RQ_RECT rect;
    RQ_RECT bounds;
  } cases[] = {{0, {1, 5, 2, 6}, {1, 5, 2, 6}},       {1, {2, 10, 4, 12}, {1, 5, 2, 6}},
               {2, {2, 10, 4, 12}, {1, 5, 2, 6}},     {3, {8, 40, 16, 48}, {2, 10, 4, 12}},
               {4, {8, 40, 16, 48}, {8, 40, 16, 48}}, {65535, {1, 5, 2, 6}, {1, 5, 2, 6}}};
  for (const auto& test : cases) {
    // Without this the bounds would unite with those of the case before.
    ZI_Update(host.player, 0);  // spends what was invalid
    RQ_RECT rect = test.rect;
    // The record's own bounds are left at zero, so the expected values can come only from its
    // rectangle.
    ZI_PlayerUpdateInfo in{1, test.level, &rect, 0, 0, 0, 0};
    ZI_AppendUpdateInfo(host.player, &in, &out);
    EXPECT_EQ(out.xmin, test.bounds.xmin) << "level " << test.level;
    EXPECT_EQ(out.xmax, test.bounds.xmax) << "level " << test.level;
    EXPECT_EQ(out.ymin, test.bounds.ymin) << "level " << test.level;
    EXPECT_EQ(out.ymax, test.bounds.ymax) << "level " << test.level;
  }
  // The last case is still invalid, with x from 1 to 5, so adding 100 to 110 gives 1 to 110.
  RQ_RECT more{100, 110, 100, 120};
  ZI_UpdateRect(host.player, &more);
  ZI_RetrieveUpdateInfo(host.player, &out, 1);
  EXPECT_EQ(out.xmax, 110) << "united with what was there";
  EXPECT_EQ(out.xmin, 1);

  // Refused inside another entry: the record is zero-filled, or the input copied.
  ++Player()->nesting;
  ZI_RetrieveUpdateInfo(host.player, &out, 1);
  EXPECT_EQ(out.rects, nullptr);
  EXPECT_EQ(out.xmin, 0);
  // The bounds 3, 4, 5, 6 match no rectangle, and level 2 would normally halve: getting 6 and the
  // same pointer back shows a plain copy.
  ZI_PlayerUpdateInfo in{1, 2, &more, 3, 4, 5, 6};
  ZI_AppendUpdateInfo(host.player, &in, &out);
  EXPECT_EQ(out.rects, &more);
  EXPECT_EQ(out.ymax, 6);
  EXPECT_EQ(ZI_Update(host.player, 0), ZI_PlayerHalted);
  --Player()->nesting;
}

}  // namespace
