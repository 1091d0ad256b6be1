// Tests of clips cached as bitmaps: what they paint against the same clip drawn directly,
// what moving them and changing their contents repaints, nesting, removal and alpha masks.
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/display/Surface.h"
#include "foundation/Allocator.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/ShapeWriter.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = PaintedStage::kWidth;
constexpr int kHeight = PaintedStage::kHeight;
constexpr uint32_t kBlue = 0xFF0000FFu;

enum : uint16_t { kSquare = 1, kWedge = 2, kBig = 3, kInner = 10, kOuter = 11 };

// A red square of 20 pixels.
swf::Tag Square() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  return swf::DefineShape(kSquare, {0, 0, 400, 400}, shape);
}

// A half-transparent green wedge whose slanted and curved sides are anti-aliased.
swf::Tag Wedge() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({0, 200, 0, 128}))
      .Fill1(1)
      .MoveTo(0, 0)
      .LineBy(310, 0)
      .CurveBy(40, 120, -310, 250)
      .LineBy(0, -250);
  return swf::DefineShape(kWedge, {0, 0, 350, 250}, shape, 3);
}

// 3000 pixels wide: too wide for a surface.
swf::Tag Big() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({255, 255, 0})).Fill1(1).Rectangle(0, 0, 60000, 200);
  return swf::DefineShape(kBig, {0, 0, 60000, 200}, shape);
}

// The inner clip: the square at (5, 5) pixels and the wedge over it at half size; with
// `animated` the wedge moves 2 pixels right and 5 down in its second frame, staying over
// the square.
swf::Tag InnerClip(bool animated) {
  swf::Placement wedge = NewPlacement(kWedge, 2, swf::Matrix::Translate(0, 0));
  wedge.matrix = swf::Matrix::Scale(0x8000, 0x8000, 100, 100);
  std::vector<swf::Tag> tags = {swf::PlaceObject2(NewPlacement(kSquare, 1, swf::Matrix::Translate(100, 100))),
                                swf::PlaceObject2(wedge), swf::ShowFrame()};
  if (animated) {
    swf::Placement moved = MovedPlacement(2, swf::Matrix::Translate(0, 0));
    moved.matrix = swf::Matrix::Scale(0x8000, 0x8000, 140, 200);
    tags.push_back(swf::PlaceObject2(moved));
    tags.push_back(swf::ShowFrame());
  }
  return swf::DefineSprite(kInner, tags);
}

// One player on a 100 x 50 pixel stage over a blue background, painting into its own buffer.
class Stage : public PaintedStage {
 public:
  Stage() { ready = Open() && InstallBuffer(); }

  // Hands the movie over and ticks until the first frame is on screen; each tick after that
  // shows the next frame.
  void Load(swf::SwfMovie& movie) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(PaintedStage::Load(movie.Write(), "file:///movies/cached.swf"));
    for (int i = 0; i < 20 && Pixel(0, 0) != kBlue; ++i) Tick();
    ASSERT_EQ(Pixel(0, 0), kBlue) << "the first frame was drawn";
  }

  int RootFrame() { return player->RootMovie().curFrame; }
  SObject* AtDepth(SObject* parent, int32_t depth) { return player->DisplayObjects().FindObject(parent, depth); }
  SObject* Root() { return player->RootMovie().rootObject; }

  bool ready = false;
};

// The largest difference of one channel between the two buffers, and where it is.
struct Difference {
  int largest = 0;
  int x = -1;
  int y = -1;
};

Difference Compare(const Stage& a, const Stage& b) {
  Difference d;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        const int delta = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
        if (delta > d.largest) d = Difference{delta, x, y};
      }
    }
  }
  return d;
}

// Where blending rounds differently (edges of the half-transparent wedge) the cached pixels
// may differ by a step or two; anything else is a fault.
constexpr int kBlendTolerance = 2;

#define EXPECT_SAME_PIXELS(cached, direct)                                                                   \
  do {                                                                                                       \
    Difference d = Compare(cached, direct);                                                                  \
    EXPECT_LE(d.largest, kBlendTolerance) << "at " << d.x << "," << d.y << ": " << std::hex                  \
                                          << (cached).Pixel(d.x, d.y) << " vs " << (direct).Pixel(d.x, d.y); \
  } while (0)

// Frame 1 places the inner clip at (20, 10) pixels; with `moving`, frame 2 moves it to
// (40, 15), else the root timeline has that one frame.
swf::SwfMovie ClipMovie(bool cached, bool animated, bool moving) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(Square())
      .Add(Wedge())
      .Add(InnerClip(animated))
      .Add(swf::PlaceObject3(NewPlacement(kInner, 1, swf::Matrix::Translate(400, 200), cached)))
      .Add(swf::ShowFrame());
  if (moving) movie.Add(swf::PlaceObject3(MovedPlacement(1, swf::Matrix::Translate(800, 300)))).Add(swf::ShowFrame());
  return movie;
}

// An outer clip at (15, 5) pixels holding the square and, at (15, 5) inside it, the inner
// clip; both cached or neither. The second frame moves the outer clip when `moving`.
swf::SwfMovie NestedMovie(bool cached, bool animatedInner, bool moving) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(Square())
      .Add(Wedge())
      .Add(InnerClip(animatedInner))
      .Add(swf::DefineSprite(
          kOuter,
          {swf::PlaceObject3(NewPlacement(kSquare, 1, swf::Matrix::Translate(0, 0))),
           swf::PlaceObject3(NewPlacement(kInner, 2, swf::Matrix::Translate(300, 100), cached)), swf::ShowFrame()}))
      .Add(swf::PlaceObject3(NewPlacement(kOuter, 1, swf::Matrix::Translate(300, 100), cached)))
      .Add(swf::ShowFrame());
  if (moving) movie.Add(swf::PlaceObject3(MovedPlacement(1, swf::Matrix::Translate(500, 300))));
  movie.Add(swf::ShowFrame());
  return movie;
}

TEST(SurfaceTest, ACachedClipPaintsWhatTheSameClipPaintsDirectlyAndMovingItOnlyMovesItsPixels) {
  Stage cached, direct;
  swf::SwfMovie withCache = ClipMovie(true, false, true);
  swf::SwfMovie withoutCache = ClipMovie(false, false, true);
  cached.Load(withCache);
  direct.Load(withoutCache);
  SObject* clip = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr) << "placed with cache-as-bitmap";
  ASSERT_TRUE(clip->surface->HasPixels());
  EXPECT_EQ(direct.AtDepth(direct.Root(), 1)->surface, nullptr);
  EXPECT_EQ(cached.Pixel(25, 15), 0xFFFF0000u) << "the square at (25..45, 15..35)";
  EXPECT_SAME_PIXELS(cached, direct);
  const int32_t painted = clip->surface->paintCount;
  EXPECT_GE(painted, 1);

  cached.Tick();
  direct.Tick();
  EXPECT_EQ(cached.Pixel(45, 20), 0xFFFF0000u) << "the square moved by (20, 5) pixels";
  EXPECT_EQ(cached.Pixel(25, 15), kBlue);
  EXPECT_SAME_PIXELS(cached, direct);
  EXPECT_EQ(clip->surface->paintCount, painted) << "moving by whole pixels repainted nothing of the subtree";
  EXPECT_TRUE(clip->surface->moved);
  // The old and the new place of the clip, not the stage, as when it is drawn directly.
  EXPECT_EQ(cached.HostDirtyRect(), direct.HostDirtyRect());
  EXPECT_NE(cached.HostDirtyRect(), "0,100,0,50");
  // The children moved with the pixels: the square is hit at its new place.
  SObject* square = cached.AtDepth(clip, 1);
  EXPECT_EQ(cached.player->DisplayObjects().HitTest(SPOINT{50, 30}), square);
  EXPECT_EQ(cached.player->DisplayObjects().HitTest(SPOINT{27, 17}), nullptr);
}

TEST(SurfaceTest, MovingAClipThatHoldsACachedClipMovesBothBuffersWithoutRepainting) {
  auto movie = [](bool cached) { return NestedMovie(cached, false, true); };
  Stage cached, direct;
  swf::SwfMovie withCache = movie(true);
  swf::SwfMovie withoutCache = movie(false);
  cached.Load(withCache);
  direct.Load(withoutCache);
  SObject* outer = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(outer, nullptr);
  SObject* inner = cached.AtDepth(outer, 2);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->surface, nullptr);
  EXPECT_SAME_PIXELS(cached, direct);
  const int32_t outerPainted = outer->surface->paintCount;
  const int32_t innerPainted = inner->surface->paintCount;
  const int32_t innerOrigin = inner->surface->OriginX();
  cached.Tick();
  direct.Tick();
  EXPECT_SAME_PIXELS(cached, direct);
  EXPECT_EQ(outer->surface->paintCount, outerPainted);
  EXPECT_EQ(inner->surface->paintCount, innerPainted);
  EXPECT_EQ(inner->surface->OriginX() - innerOrigin, outer->surface->OriginX() - outer->surface->oldArea.xmin)
      << "the inner buffer moved with the outer one";
  // Back to the first place: the root timeline starts over.
  cached.Tick();
  direct.Tick();
  EXPECT_SAME_PIXELS(cached, direct);
}

TEST(SurfaceTest, AChangeInsideACachedClipRepaintsOnlyWhereItHappenedInsideTheBuffer) {
  Stage cached, direct;
  swf::SwfMovie withCache = ClipMovie(true, true, false);
  swf::SwfMovie withoutCache = ClipMovie(false, true, false);
  cached.Load(withCache);
  direct.Load(withoutCache);
  SObject* clip = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  // The clip stands still while its wedge moves every frame.
  EXPECT_SAME_PIXELS(cached, direct);
  for (int i = 0; i < 3; ++i) {
    const int32_t before = clip->surface->paintCount;
    cached.Tick();
    direct.Tick();
    EXPECT_SAME_PIXELS(cached, direct);
    EXPECT_GT(clip->surface->paintCount, before) << "the wedge moved inside the clip";
    const SRECT& last = clip->surface->lastPaintedRect;
    const int32_t paintedArea = (last.xmax - last.xmin) * (last.ymax - last.ymin);
    EXPECT_LT(paintedArea, clip->surface->width * clip->surface->height) << "only the wedge's places were repainted";
    EXPECT_GT(paintedArea, 0);
  }
}

// Changes of the cached clip itself: a colour change is painted into the buffer anew (the
// engine cannot apply one when compositing); hiding the clip shows nothing and repaints nothing.
TEST(SurfaceTest, AColourChangeOrHidingOfACachedClipShowsAsOnAClipDrawnDirectly) {
  struct Case {
    const char* name;
    void (*change)(SObject* clip);
    bool repaints;
  };
  const Case cases[] = {
      {"alpha halved",
       [](SObject* clip) {
         clip->cxform.alphaMul = 128;
         clip->cxform.CalcFlags();
       },
       true},
      {"red added",
       [](SObject* clip) {
         clip->cxform.redAdd = 100;
         clip->cxform.CalcFlags();
       },
       true},
      {"hidden", [](SObject* clip) { clip->flags &= uint8_t(~SObject::kVisible); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage cached, direct;
    swf::SwfMovie withCache = ClipMovie(true, false, false);
    swf::SwfMovie withoutCache = ClipMovie(false, false, false);
    cached.Load(withCache);
    direct.Load(withoutCache);
    SObject* clip = cached.AtDepth(cached.Root(), 1);
    SObject* plain = direct.AtDepth(direct.Root(), 1);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(clip->surface, nullptr);
    const int32_t before = clip->surface->paintCount;
    const uint32_t shown = cached.Pixel(30, 20);
    for (SObject* o : {clip, plain}) {
      c.change(o);
      o->Modify();
    }
    cached.Tick();
    direct.Tick();
    EXPECT_NE(cached.Pixel(30, 20), shown) << "the change shows";
    EXPECT_SAME_PIXELS(cached, direct);
    EXPECT_EQ(clip->surface->paintCount > before, c.repaints);
  }
}

// With an opaque background the buffer is that colour wherever the subtree's bounds reach,
// and transparent beyond them.
TEST(SurfaceTest, AnOpaqueBackgroundFillsTheSubtreesBoundsOnly) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(Square())
      .Add(swf::DefineSprite(
          kOuter, {swf::PlaceObject2(NewPlacement(kSquare, 1, swf::Matrix::Translate(0, 0))),
                   swf::PlaceObject2(NewPlacement(kSquare, 2, swf::Matrix::Translate(600, 400))), swf::ShowFrame()}))
      .Add(swf::PlaceObject3(NewPlacement(kOuter, 1, swf::Matrix::Translate(200, 100), true)))
      .Add(swf::ShowFrame());
  Stage stage;
  stage.Load(movie);
  SObject* clip = stage.AtDepth(stage.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  // The squares cover (10..30, 5..25) and (40..60, 25..45).
  EXPECT_EQ(stage.Pixel(35, 10), kBlue) << "between the squares, before";
  clip->surface->opaqueBackground = 1;
  clip->surface->opaqueColor[1] = 255;
  clip->surface->needsRepaint = 1;
  clip->Modify();
  stage.Tick();
  EXPECT_EQ(stage.Pixel(35, 10), 0xFF00FF00u) << "between the squares, inside their bounds";
  EXPECT_EQ(stage.Pixel(15, 10), 0xFFFF0000u);
  EXPECT_EQ(stage.Pixel(50, 30), 0xFFFF0000u);
  EXPECT_EQ(stage.Pixel(5, 10), kBlue) << "left of the bounds";
  EXPECT_EQ(stage.Pixel(65, 30), kBlue) << "right of the bounds";
}

TEST(SurfaceTest, NestedCachedClipsPaintLikeDirectOnesAndAnInnerChangeReachesBothBuffers) {
  auto movie = [](bool cached) { return NestedMovie(cached, true, false); };
  Stage cached, direct;
  swf::SwfMovie withCache = movie(true);
  swf::SwfMovie withoutCache = movie(false);
  cached.Load(withCache);
  direct.Load(withoutCache);
  SObject* outer = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(outer, nullptr);
  SObject* inner = cached.AtDepth(outer, 2);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer->surface, nullptr);
  ASSERT_NE(inner->surface, nullptr);
  EXPECT_EQ(inner->GetParentSurface(), outer->surface);
  for (int i = 0; i < 4; ++i) {
    const int32_t outerBefore = outer->surface->paintCount;
    const int32_t innerBefore = inner->surface->paintCount;
    cached.Tick();
    direct.Tick();
    EXPECT_SAME_PIXELS(cached, direct);
    EXPECT_GT(inner->surface->paintCount, innerBefore);
    EXPECT_GT(outer->surface->paintCount, outerBefore) << "the outer buffer shows the inner one";
  }
  EXPECT_TRUE(outer->surface->HasPixels());
  EXPECT_TRUE(inner->surface->HasPixels());
}

TEST(SurfaceTest, AClipTooLargeForABufferIsDrawnDirectly) {
  auto movie = [](bool cached) {
    swf::SwfMovie m(8, {0, 0, kWidth * 20, kHeight * 20});
    m.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(Big())
        .Add(Square())
        .Add(swf::DefineSprite(
            kOuter, {swf::PlaceObject2(NewPlacement(kBig, 1, swf::Matrix::Translate(0, 0))),
                     swf::PlaceObject2(NewPlacement(kSquare, 2, swf::Matrix::Translate(200, 0))), swf::ShowFrame()}))
        .Add(swf::PlaceObject3(NewPlacement(kOuter, 1, swf::Matrix::Translate(200, 200), cached)))
        .Add(swf::ShowFrame());
    return m;
  };
  Stage cached, direct;
  swf::SwfMovie withCache = movie(true);
  swf::SwfMovie withoutCache = movie(false);
  cached.Load(withCache);
  direct.Load(withoutCache);
  cached.Tick();
  direct.Tick();
  SObject* clip = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  EXPECT_FALSE(clip->surface->HasPixels()) << "3000 pixels wide";
  EXPECT_EQ(cached.Pixel(50, 12), 0xFFFFFF00u);
  EXPECT_EQ(cached.Pixel(25, 15), 0xFFFF0000u);
  EXPECT_SAME_PIXELS(cached, direct);
  // Its children are hit as drawn.
  EXPECT_EQ(cached.player->DisplayObjects().HitTest(SPOINT{25, 15}), cached.AtDepth(clip, 2));
  EXPECT_EQ(cached.player->DisplayObjects().HitTest(SPOINT{50, 12}), cached.AtDepth(clip, 1));
}

TEST(SurfaceTest, RemovingACachedClipGivesItsBufferBackAndClearsItsPlace) {
  Stage cached;
  swf::SwfMovie withCache = ClipMovie(true, false, true);
  cached.Load(withCache);
  SObject* clip = cached.AtDepth(cached.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  ASSERT_TRUE(clip->surface->HasPixels());
  const size_t bufferBytes = size_t(clip->surface->width) * size_t(clip->surface->height) * 4u;
  const size_t inUse = cached.block.ArenaInUse();
  ASSERT_TRUE(cached.player->DisplayObjects().RemoveObject(cached.Root(), 1));
  EXPECT_LE(cached.block.ArenaInUse() + bufferBytes, inUse) << "the buffer and the surface went with the clip";
  cached.Tick();
  EXPECT_EQ(cached.Pixel(30, 20), kBlue) << "where the clip was is background again";
}

// An object swapped out of a cached clip leaves the clip's rasteriser behind: removing the
// clip before the next update must not leave the object with fills that point into it.
TEST(SurfaceTest, AnObjectSwappedOutOfACachedClipOutlivesTheClip) {
  Stage stage;
  swf::SwfMovie movie = ClipMovie(true, false, false);
  stage.Load(movie);
  SObject* clip = stage.AtDepth(stage.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  SObject* square = stage.AtDepth(clip, 1);
  ASSERT_NE(square, nullptr);
  stage.player->DisplayObjects().SwapObjects(clip, 1, stage.Root(), 5);
  ASSERT_EQ(stage.AtDepth(stage.Root(), 5), square);
  ASSERT_TRUE(stage.player->DisplayObjects().RemoveObject(stage.Root(), 1));
  stage.Tick();
  stage.Tick();
  EXPECT_EQ(stage.Pixel(10, 10), 0xFFFF0000u) << "the square is drawn from the stage at (5..25, 5..25)";
  EXPECT_EQ(stage.Pixel(40, 30), kBlue) << "the clip is gone";
}

// A duplicated cached clip starts from a copy of the original's pixels and placement.
TEST(SurfaceTest, ACopiedSurfaceHoldsTheSamePixelsAtTheSamePlace) {
  Stage stage;
  swf::SwfMovie movie = ClipMovie(true, false, false);
  stage.Load(movie);
  SObject* clip = stage.AtDepth(stage.Root(), 1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  const Surface& original = *clip->surface;
  ASSERT_TRUE(original.HasPixels());
  Surface* copy = AllocatorNew<Surface>(stage.player->MainAllocator(), &stage.player->DisplayObjects(), clip);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->Initialize(&original));
  EXPECT_EQ(copy->OriginX(), original.OriginX());
  EXPECT_EQ(copy->OriginY(), original.OriginY());
  ASSERT_GE(copy->width, original.width);
  ASSERT_GE(copy->height, original.height);
  for (int32_t y = 0; y < original.height; ++y) {
    for (int32_t x = 0; x < original.width; ++x) {
      ASSERT_EQ(copy->bits->RowAddress(y)[x], original.bits->RowAddress(y)[x]) << x << "," << y;
    }
  }
  AllocatorDelete(copy);
}

// A clip showing the square and a mask clip of a rectangle that is opaque on its left half
// and quarter-transparent on its right, both cached.
TEST(SurfaceTest, ACachedClipUnderACachedMaskShowsItsPixelsScaledByTheMasksAlpha) {
  swf::Shape halves;
  halves.AddFill(swf::FillStyle::Solid({0, 0, 0, 255}))
      .AddFill(swf::FillStyle::Solid({0, 0, 0, 64}))
      .Fill1(1)
      .Rectangle(0, 0, 200, 600)
      .Fill1(2)
      .Rectangle(200, 0, 200, 600);
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(Square())
      .Add(swf::DefineShape(kBig, {0, 0, 400, 600}, halves, 3))
      .Add(swf::DefineSprite(
          kInner, {swf::PlaceObject2(NewPlacement(kSquare, 1, swf::Matrix::Translate(0, 0))), swf::ShowFrame()}))
      .Add(swf::DefineSprite(
          kOuter, {swf::PlaceObject2(NewPlacement(kBig, 1, swf::Matrix::Translate(0, 0))), swf::ShowFrame()}))
      .Add(swf::PlaceObject3(NewPlacement(kInner, 1, swf::Matrix::Translate(400, 200), true)))
      .Add(swf::PlaceObject3(NewPlacement(kOuter, 2, swf::Matrix::Translate(600, 0), true)))
      .Add(swf::ShowFrame());
  Stage stage;
  stage.Load(movie);
  SObject* masked = stage.AtDepth(stage.Root(), 1);
  SObject* mask = stage.AtDepth(stage.Root(), 2);
  ASSERT_NE(masked, nullptr);
  ASSERT_NE(mask, nullptr);
  masked->SetMask(mask);
  stage.Tick();
  stage.Tick();
  ASSERT_NE(masked->surface->alphaMask, nullptr) << "both are cached: the mask works by alpha";

  // The square covers (20..40, 10..30); the mask (30..40 opaque, 40..50 quarter, 0..30 rows).
  EXPECT_EQ(stage.Pixel(25, 20), kBlue) << "outside the mask nothing of the square shows";
  EXPECT_EQ(stage.Pixel(35, 20), 0xFFFF0000u) << "under the opaque half the square shows whole";
  EXPECT_EQ(stage.Pixel(38, 20), 0xFFFF0000u) << "x 38 still lies in the opaque half";
  EXPECT_EQ(stage.Pixel(40, 20), kBlue) << "the square ends at x 40, where the faint half begins";
  // Move the mask left by 5 pixels so that its faint half lies over the square.
  mask->mat.tx -= 5 * 20;
  mask->Modify();
  stage.Tick();
  // Under alpha 64 the square's red becomes 64 (premultiplied), laid over blue.
  const uint32_t dim = stage.Pixel(37, 20);
  const int red = int((dim >> 16) & 0xFF), blue = int(dim & 0xFF);
  EXPECT_NEAR(red, 64, 2) << std::hex << dim;
  EXPECT_NEAR(blue, 255 - 64, 2) << std::hex << dim;
  EXPECT_EQ(stage.Pixel(30, 20), 0xFFFF0000u) << "now under the opaque half";
  EXPECT_EQ(stage.Pixel(22, 20), kBlue) << "left of the mask";
}

}  // namespace
