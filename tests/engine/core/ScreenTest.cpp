// Tests of the player's screen: the camera's scale modes and alignment, quality strings,
// the screen update and what it hands the host, the stage-resize event and coordinate
// conversion.
#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/StageCamera.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/PaintedStage.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a player through host calls and its Screen object, then compares the results as short
// strings and counts. The camera tests need no player and use StageCamera directly. The others
// share ScreenFixture, which opens a PaintedStage, gives the root a 2000 x 1000 twip frame (100 x
// 50 pixels) and puts in RecordingPainter, so a test sees which rectangles would be drawn instead
// of pixels. The usual path is InstallBuffer, a change that marks an area dirty, Tick, then a look
// at painter.painted and at the rectangle the host is given.
std::string Str(const MATRIX& m) {
  return std::to_string(m.a) + " " + std::to_string(m.b) + " " + std::to_string(m.c) + " " + std::to_string(m.d) + " " +
         std::to_string(m.tx) + " " + std::to_string(m.ty);
}

// The order is xmin, xmax, ymin, ymax, not corner pairs: (10,90,5,40) spans x 10 to 90 and y 5 to
// 40. An empty rectangle prints one word whatever its coordinates.
std::string Str(const SRECT& r) {
  if (RectIsEmpty(&r)) return "empty";
  return "(" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + "," +
         std::to_string(r.ymax) + ")";
}

// Expected strings list a, b, c, d, tx, ty, with scales in 16.16 fixed point. Centring halves the
// slack: at 8192 the 1024 twip height becomes 128 pixels, and (256 - 128) / 2 gives ty 64. No
// border takes the larger scale, so the width becomes 512 and (256 - 512) / 2 gives tx -128.
TEST(StageCameraTest, ScaleModesAndAlignmentGiveTheHandComputedMatrices) {
  // A 2048 x 1024 twip frame in a 256 x 256 pixel window: the width scale is 1/8 (8192), the
  // height scale 1/4 (16384).
  const SRECT frame{0, 2048, 0, 1024};
  const SRECT window{0, 256, 0, 256};
  MATRIX identity;
  MatrixIdentity(&identity);
  MATRIX panned = identity;
  panned.tx = 3;
  panned.ty = -5;
  // A quality of 0, 1 or 2 multiplies the window by 1, 2 or 4. The low hex digit of flags selects
  // the scale mode, the high one the edges to align to: 0x20 is right and 0x80 bottom, so 0xA0
  // sets both and puts all 128 pixels of slack above the picture.
  struct Case {
    const char* what;
    SRECT frame;
    SRECT window;
    int quality;
    int flags;
    MATRIX view;
    std::string expected;
  };
  const Case cases[] = {
      {"show all, centred", frame, window, 0, 0, identity, "8192 0 0 8192 0 64"},
      {"no border, centred", frame, window, 0, 1, identity, "16384 0 0 16384 -128 0"},
      {"exact fit", frame, window, 0, 2, identity, "8192 0 0 16384 0 0"},
      // 65536 / 20 = 3276; 1024 twips are 51.19 pixels, 512 twips 26.09.
      {"no scale, centred", frame, window, 0, 3, identity, "3276 0 0 3276 77 102"},
      {"show all, left and top", frame, window, 0, 0x50, identity, "8192 0 0 8192 0 0"},
      {"show all, right and bottom", frame, window, 0, 0xA0, identity, "8192 0 0 8192 0 128"},
      {"exact fit, right only", frame, window, 0, 0x22, identity, "8192 0 0 16384 0 0"},
      {"high quality works in quarter pixels", frame, window, 2, 0, identity, "32768 0 0 32768 0 256"},
      {"the view pans by pixels times the factor", frame, window, 1, 0, panned, "16384 0 0 16384 6 118"},
      // Centre 1026 twips at 1/4 is 257 half pixels: 256 - 257 = -1 rounds down to -2.
      {"translations round down to the factor", SRECT{2, 2050, 0, 1024}, window, 1, 0, identity,
       "16384 0 0 16384 -2 128"},
      // An empty window stands for the frame at 20 twips a pixel.
      {"no window", SRECT{0, 2000, 0, 1000}, SRECT{0, 0, 0, 0}, 0, 0, identity, "3276 0 0 3276 0 0"},
  };
  // Quality 2 turns the 256 pixel window into 1024 units, so the scale is 32768 and ty is (1024 -
  // 512) / 2 = 256. At quality 1 the pan (3, -5) doubles to (6, -10), which takes the centred 128
  // down to 118.
  for (const Case& c : cases) {
    EXPECT_EQ(Str(StageCamera::Compute(c.frame, c.window, c.quality, c.flags, c.view)), c.expected) << c.what;
  }
}

TEST(StageCameraTest, AFixedCameraStaysWhileTheFactorIsTheSame) {
  StageCamera camera;
  MATRIX identity;
  MatrixIdentity(&identity);
  const SRECT frame{0, 2048, 0, 1024};
  // Set returns whether the camera changed. Its last argument says that the content animates, and
  // stillContent holds the opposite.
  EXPECT_TRUE(camera.Set(frame, SRECT{0, 256, 0, 256}, 1, 0, identity, false));
  EXPECT_EQ(camera.factor, 2);
  EXPECT_EQ(camera.rasterMode, 2);
  EXPECT_EQ(camera.stillContent, 1);
  EXPECT_FALSE(camera.Set(frame, SRECT{0, 256, 0, 256}, 1, 0, identity, false)) << "nothing changed";
  EXPECT_TRUE(camera.Set(frame, SRECT{0, 256, 0, 256}, 1, 0, identity, true)) << "the content animates now";
  EXPECT_EQ(camera.stillContent, 0);
  // Once fixed is set, the doubled window is ignored because quality 1 still means factor 2.
  // Quality 0 brings the factor to 1, so the camera is set again and rasterMode follows.
  camera.fixed = 1;
  EXPECT_FALSE(camera.Set(frame, SRECT{0, 512, 0, 512}, 1, 0, identity, true));
  EXPECT_TRUE(camera.Set(frame, SRECT{0, 512, 0, 512}, 0, 0, identity, true)) << "the quality changed";
  EXPECT_EQ(camera.rasterMode, 1);
}

// A painter that records the rectangles it is asked to paint.
class RecordingPainter : public DirtyRegionPainter {
 public:
  void CalcUpdate() override {}
  // Dereferences player without a check, so the fixture fills that field in before it installs the
  // painter.
  void ClientRect(SRECT* rect) override { player->ClientRect(rect); }
  bool AbortRequested() override { return false; }
  void PrepareHostBackground(const SRECT&) override {}
  PaintResult UpdateRect(const SRECT& rect) override {
    // Returns before recording, so painted holds only the areas reported as drawn.
    if (lockFails) return kLockFailed;
    painted.push_back(Str(rect));
    return kPainted;
  }

  CorePlayer* player = nullptr;
  bool lockFails = false;
  std::vector<std::string> painted;
};

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    player = stage.player;
    SetRootFrameRect(player, SRECT{0, 2000, 0, 1000});
    painter.player = player;
    UsePainter(player, &painter);
  }

  // The host hands over a 100 x 50 frame buffer and the camera is set up at low quality, so
  // that internal units are pixels.
  void InstallBuffer() {
    // ASSERT macros return from the function they stand in, so a failure ends this helper but not
    // the test that called it.
    ASSERT_TRUE(stage.InstallBuffer());
    SetStoredQuality(player, 0);
    player->Screen().SetCamera(0);
  }

  // The player's own update draws only inside a tick, so the helper supplies one around it.
  void Tick() { UpdateScreenInsideTick(player); }

  void HostMarksDirty(SRECT rect) {
    // ZI_Rect takes 16-bit coordinates, so rect must lie within the int16_t range or the casts
    // change it.
    ZI_Rect r{int16_t(rect.xmin), int16_t(rect.xmax), int16_t(rect.ymin), int16_t(rect.ymax)};
    ASSERT_EQ(ZI_SetDirtyRect(player->Handle(), &r, 0), 1);
  }

  std::string HostDirtyRect() { return stage.HostDirtyRect(); }

  // Walks the queue without taking anything off, so an event stays counted until the test pops it.
  int StageResizeEvents() const {
    int n = 0;
    for (DelayedEvent* e = player->Events().Head(); e; e = e->next) {
      if (e->type == DelayedEvent::kEventOnStageResize) ++n;
    }
    return n;
  }

  PaintedStage stage;
  PlatformPlayer* player = nullptr;
  RecordingPainter painter;
};

TEST_F(ScreenFixture, QualityStringsAreExactAndBestOnlyReadsBack) {
  struct Step {
    const char* text;
    bool taken;
    int quality;
  };
  // The steps share one player, so a refused string must leave the quality of the step before:
  // BEST, low and the empty string all keep the 2 that HIGH set.
  const Step steps[] = {{"HIGH", true, 2}, {"BEST", false, 2}, {"low", false, 2},
                        {"", false, 2},    {"LOW", true, 0},   {"MEDIUM", true, 1}};
  for (const Step& step : steps) {
    EXPECT_EQ(player->Screen().SetQualityStr(step.text), step.taken) << step.text;
    EXPECT_EQ(player->Screen().Quality(), step.quality) << step.text;
  }
  EXPECT_FALSE(player->Screen().SetQualityStr(nullptr));
  EXPECT_STREQ(player->Screen().GetQualityStr(), "MEDIUM");
  EXPECT_EQ(player->Screen().DirtyRegions().Shift(), 1) << "the dirty list works at the camera's factor";
  // The third argument is the best flag. At quality 1 it does not show; at quality 2 it turns the
  // name from HIGH to BEST, and setting HIGH by name clears it again.
  SetStoredQuality(player, 1, true);
  EXPECT_STREQ(player->Screen().GetQualityStr(), "MEDIUM");
  SetStoredQuality(player, 2, true);
  EXPECT_STREQ(player->Screen().GetQualityStr(), "BEST");
  EXPECT_TRUE(player->Screen().SetQualityStr("HIGH"));
  EXPECT_FALSE(player->Screen().BestQuality());
  EXPECT_STREQ(player->Screen().GetQualityStr(), "HIGH");
  // Quality 3 has no name, so a caller of GetQualityStr must allow for null.
  SetStoredQuality(player, 3);
  EXPECT_EQ(player->Screen().GetQualityStr(), nullptr);
}

TEST_F(ScreenFixture, TheUpdateDrawsWhatIsDirtyAndHandsItToTheHost) {
  InstallBuffer();
  player->UpdateScreen();
  EXPECT_TRUE(painter.painted.empty()) << "outside a tick nothing is drawn";

  Tick();
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,100,0,50)"})) << "a new buffer is drawn whole";
  EXPECT_TRUE(player->Tick().Drawn());
  EXPECT_EQ(HostDirtyRect(), "0,100,0,50");
  EXPECT_EQ(ZI_GetNumberOfSubDirtyRects(player->Handle()), 1);

  // The union takes the outermost edges of both marks: x from 10 to 90 and y from 5 to 40,
  // including the area between them that nobody marked.
  HostMarksDirty(SRECT{10, 20, 5, 15});
  HostMarksDirty(SRECT{80, 90, 30, 40});
  Tick();
  EXPECT_EQ(painter.painted.back(), "(10,90,5,40)");
  EXPECT_EQ(HostDirtyRect(), "10,90,5,40");
  EXPECT_EQ(ZI_GetNumberOfSubDirtyRects(player->Handle()), 1) << "the host's rectangles arrive as their union";

  // Nothing was marked since the last tick, so the rectangle and the count given to the host must
  // be reset, not left over from the drawing before.
  Tick();
  EXPECT_FALSE(player->Tick().Drawn()) << "a static screen has nothing to redraw";
  EXPECT_EQ(HostDirtyRect(), "none");
  EXPECT_EQ(ZI_GetNumberOfSubDirtyRects(player->Handle()), 0);
}

TEST_F(ScreenFixture, TheHostsOwnUpdateDrawsAtOnceAndANewBufferIsDrawnWhole) {
  InstallBuffer();
  Tick();
  // The Tick before this used up the whole-buffer area, so this mark is all that ZI_Update has to
  // paint.
  HostMarksDirty(SRECT{10, 20, 5, 15});
  ZI_Update(player->Handle(), 0);
  EXPECT_EQ(painter.painted.back(), "(10,20,5,15)");
  EXPECT_EQ(HostDirtyRect(), "none") << "the host's update spends the dirty rectangle";

  // A smaller buffer, possibly at the old one's address, is drawn whole at the next tick.
  ASSERT_EQ(ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(stage.pixels.data()), 40, 30, 160), 1);
  Tick();
  EXPECT_EQ(painter.painted.back(), "(0,40,0,30)");
}

TEST_F(ScreenFixture, APausedPlayerReportsDrawnButRedrawsOnlyWhenAsked) {
  InstallBuffer();
  SetPaused(player, true);
  // With this flag down the new buffer's area is not painted, yet it is not lost: raising
  // hostRedrawRequested below makes the next tick paint all 100 x 50 pixels.
  SetScreenNeedsUpdate(player, false);
  Tick();
  EXPECT_TRUE(player->Tick().Drawn());
  EXPECT_TRUE(painter.painted.empty());

  player->display.hostRedrawRequested = 1;
  Tick();
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,100,0,50)"}));
}

TEST_F(ScreenFixture, ARefusedLockLeavesTheAreaForTheNextTick) {
  InstallBuffer();
  painter.lockFails = true;
  Tick();
  // To the host a refused lock looks like a tick without drawing. The area stays pending, so the
  // next tick paints it without a new mark.
  EXPECT_FALSE(player->Tick().Drawn());
  EXPECT_EQ(HostDirtyRect(), "none");
  EXPECT_EQ(ZI_GetNumberOfSubDirtyRects(player->Handle()), 0);

  painter.lockFails = false;
  Tick();
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,100,0,50)"}));
  EXPECT_EQ(HostDirtyRect(), "0,100,0,50");
}

TEST_F(ScreenFixture, HostRectanglesScaleToTheQualityAndWaitWhileAPassRuns) {
  InstallBuffer();
  SetStoredQuality(player, 2);
  player->Screen().SetCamera(0);
  ASSERT_EQ(player->Screen().DirtyRegions().Shift(), 2);
  // Drops the areas left by installing the buffer and moving the camera, so that dirty[0] is the
  // rectangle added next.
  ForgetDirtyRegions(player);
  player->Screen().SetDirtyRect(SRECT{1, 2, 3, 4});
  ASSERT_EQ(player->Screen().DirtyRegions().dirtyCount, 1);
  // Shift 2 multiplies every coordinate by 4, so {1, 2, 3, 4} becomes (4,8,12,16).
  EXPECT_EQ(Str(player->Screen().DirtyRegions().dirty[0]), "(4,8,12,16)");
  // A rectangle that arrives during a pass goes to the delayed list, so the list being worked
  // through keeps its one entry.
  SetDirtyPassRunning(player, true);
  player->Screen().SetDirtyRect(SRECT{10, 20, 10, 20});
  EXPECT_EQ(player->Screen().DirtyRegions().dirtyCount, 1);
  EXPECT_EQ(player->Screen().DirtyRegions().delayedCount, 1);
}

TEST_F(ScreenFixture, TheStageResizeEventIsQueuedOnceForAnUnchangedStage) {
  player->Screen().SetCamera(0);
  EXPECT_EQ(StageResizeEvents(), 0) << "no events before the movie starts";
  EXPECT_TRUE(player->Screen().StageResizePending()) << "the event is still owed";

  SetPlayerStarted(player, true);
  player->Screen().SetCamera(0);
  EXPECT_EQ(StageResizeEvents(), 1);
  EXPECT_FALSE(player->Screen().StageResizePending());
  // The stage size is the frame in pixels: 2000 / 20 = 100 and 1000 / 20 = 50.
  EXPECT_EQ(player->Screen().StageWidth(), 100);
  EXPECT_EQ(player->Screen().StageHeight(), 50);
  // The queue is emptied so that the counts below show only new events.
  player->Events().PopAndDestroyDelayedEventQueueHead();
  player->Screen().SetCamera(0);
  EXPECT_EQ(StageResizeEvents(), 0);

  // Without scaling the stage is the client rectangle: a new display rectangle resizes it.
  ZI_SetScaleMode(player->Handle(), StageCamera::kNoScale);
  ZI_Rect display{0, 320, 0, 240};
  ASSERT_EQ(ZI_SetDisplayRect(player->Handle(), &display), 1);
  // One event in total for the scale mode and display rectangle calls together.
  EXPECT_EQ(StageResizeEvents(), 1);
  EXPECT_EQ(player->Screen().StageWidth(), 320);
}

TEST_F(ScreenFixture, TheHostBackgroundOutranksContent) {
  InstallBuffer();
  ZI_SetBackgroundColor(player->Handle(), 255, 0, 0);
  Tick();
  EXPECT_EQ(player->Screen().Background().color.red, 255);
  EXPECT_EQ(player->Screen().Background().color.blue, 0);
  // The last argument is the content's priority: 1 does not get past the host's colour, 2 does.
  player->Screen().SetStageBackground(SRGB{0, 0, 255, 255}, 1);
  EXPECT_EQ(player->Screen().Background().color.red, 255) << "content at the host's raised priority is ignored";
  player->Screen().SetStageBackground(SRGB{0, 0, 255, 255}, 2);
  EXPECT_EQ(player->Screen().Background().color.blue, 255);
  EXPECT_EQ(player->Screen().DirtyRegions().dirtyCount, 1) << "a new colour redraws the stage";
}

TEST_F(ScreenFixture, PointsConvertThroughEveryParentAndTheCamera) {
  SObject outer;
  // The chain is linked through parent pointers alone, which is the direction the conversion
  // walks.
  outer.parent = &player->DisplayObjects().root;
  MatrixScale(0x20000, 0x20000, &outer.mat);
  SObject inner;
  inner.parent = &outer;
  MatrixTranslate(100, 200, &inner.mat);
  MATRIX camera;
  MatrixScale(0x8000, 0x8000, &camera);
  SetCameraMatrix(player, camera);

  // inner moves (10,10) to (110,210) and outer's scale of 2 (0x20000) makes it (220,420). The true
  // argument adds the camera's half scale (0x8000), giving (110,210), and GlobalToLocalPt undoes
  // all the steps.
  SPOINT p{10, 10};
  player->Screen().LocalToGlobalPt(&inner, &p, false);
  EXPECT_EQ(p.x, 220);
  EXPECT_EQ(p.y, 420);
  p = SPOINT{10, 10};
  player->Screen().LocalToGlobalPt(&inner, &p, true);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 210);
  player->Screen().GlobalToLocalPt(&inner, &p, true);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 10);
}

}  // namespace
