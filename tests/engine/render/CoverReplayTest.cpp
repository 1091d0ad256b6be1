// A one-colour pass that repeats the rasteriser's last one, moved by whole pixels, writes the
// cells that pass resolved instead of scanning its edges again. The pictures must be the
// scan's byte for byte: each case paints a first frame and then a second one into a rig that
// may replay and into one that may not, over the same backgrounds, and compares the second
// frames. Only the cases where the drawing changed by nothing but a whole-pixel move, the
// background or the buffer's clip may replay.
#include "GlyphShapes.h"
#include "RasterRig.h"
#include "render/CoverReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 34;
constexpr uint32_t kInk = 0xFF203040u;

// A line of glyph-like rings and slanted stems at sub-pixel steps, with thin slivers below.
void GlyphLine(RigShape& shape, double ox, double oy, int glyphs, double lastLean) {
  for (int i = 0; i < glyphs; ++i) {
    const double x = ox + 4.3 + i * 4.85, y = oy + 6.4 + (i % 3) * 0.33;
    GlyphRing(shape, x, y, 2.6, 1.3);
    const double lean = i + 1 == glyphs ? lastLean : 1.1 - 0.35 * i;
    GlyphStem(shape, x + 0.9, oy + 10.2, 0.45 + 0.2 * (i % 4), 6.3, lean);
  }
  for (int i = 0; i < glyphs - 1; ++i) {
    shape.Rect(ox + 2.1 + i * 5.75, oy + 17.0, ox + 2.35 + i * 5.75 + i * 0.25, oy + 19.6);
  }
}

// What one frame draws: the glyph line moved by (dx, dy), under a clip mask that moves with
// it, over a background, into the raster clipped to attachClip when it has one.
struct ReplayFrame {
  double dx = 0, dy = 0;
  uint32_t colour = kInk;
  uint32_t rule = kFillRuleWinding;
  int glyphs = 8;
  double lastLean = 1.1 - 0.35 * 7;
  bool clip = true;
  double clipRight = 40.75;  // the mask's right edge before the move
  bool block = false;        // a whole-pixel block in rows of its own
  bool bar = false;          // a wide bar between pixel rows and columns, above the glyphs
  uint32_t background = 0xFF8899AAu;
  bool attachClip = false;
  SRECT pixelClip = {0, 0, 0, 0};
};

// Moves the edges by whole pixels, as a whole-pixel change of an object's translation does.
void MoveEdges(REdge* edges, int factor, int pixelsX, int pixelsY) {
  for (REdge* e = edges; e; e = e->next) {
    e->x0 = int16_t(e->x0 + pixelsX * factor);
    e->cx = int16_t(e->cx + pixelsX * factor);
    e->x2 = int16_t(e->x2 + pixelsX * factor);
    e->y0 = int16_t(e->y0 + pixelsY * factor);
    e->cy = int16_t(e->cy + pixelsY * factor);
    e->y2 = int16_t(e->y2 + pixelsY * factor);
  }
}

// Paints the frame: the shapes are built at the fraction of the move and moved by its whole
// pixels. refuseWhilePainting refuses the main allocator during the pass.
// name: the pass's name (0: none), its origin the frame's move; askName: a named replay asked
// for before any edge is added (the frame's edges are then not added when it is granted), or
// askAfterEdges: asked for after them. Answers whether the named replay was granted.
struct PassName {
  uint64_t name = 0;
  uint64_t askName = 0;
  bool askAfterEdges = false;
};

bool PaintFrame(RasterRig& rig, const ReplayFrame& frame, bool composite, bool refuseWhilePainting = false,
                const PassName& naming = PassName()) {
  const double wholeX = std::floor(frame.dx), wholeY = std::floor(frame.dy);
  const double fx = frame.dx - wholeX, fy = frame.dy - wholeY;
  std::fill(rig.wrapped.begin(), rig.wrapped.end(), composite ? frame.background : 0u);
  // Fills of the frame, in the table only while it is painted (as a field's are), with the
  // same layers each frame.
  RColor* mask = nullptr;
  REdge* maskEdges = nullptr;
  if (frame.clip) {
    mask = rig.Solid(0, 0, 0);
    mask->kind = kRColorClipMask;
    mask->layer = 1;
    RigShape box;
    box.Rect(fx + 3.25, fy + 1.5, fx + frame.clipRight, fy + 20.25);
    maskEdges = rig.Edges(box, mask, kFillRuleEvenOdd);
    MoveEdges(maskEdges, rig.factor, int(wholeX), int(wholeY));
  }
  RColor* ink = rig.Solid(uint8_t(frame.colour >> 16), uint8_t(frame.colour >> 8), uint8_t(frame.colour),
                          uint8_t(frame.colour >> 24));
  ink->layer = 2;
  RigShape text;
  GlyphLine(text, fx + 1.0, fy + 1.0, frame.glyphs, frame.lastLean);
  if (frame.block) text.Rect(fx + 6, fy + 24, fx + 30, fy + 27);
  if (frame.bar) text.Rect(fx + 6.3, fy + 2.4, fx + 33.6, fy + 4.7);
  REdge* inkEdges = rig.Edges(text, ink, frame.rule);
  MoveEdges(inkEdges, rig.factor, int(wholeX), int(wholeY));

  EXPECT_TRUE(rig.buffer->LockBits());
  rig.raster->Attach(rig.buffer.get(), frame.attachClip ? &frame.pixelClip : nullptr, rig.factor);
  rig.raster->composite = composite ? 1 : 0;
  ink->BuildCache();
  if (mask) mask->BuildCache();
  rig.raster->BeginPaint();
  // The origin of a named pass in supersampled units, as its namer's translation.
  const int32_t ox = int32_t(std::lround(frame.dx * rig.factor)), oy = int32_t(std::lround(frame.dy * rig.factor));
  bool granted = false;
  if (naming.askName && !naming.askAfterEdges) granted = rig.raster->ReplayNamedPass(naming.askName, ox, oy);
  if (!granted) {
    if (mask) {
      mask->next = nullptr;
      rig.raster->AddEdges(maskEdges, mask, nullptr);
    }
    ink->next = nullptr;
    rig.raster->AddEdges(inkEdges, ink, mask);
    if (naming.name) rig.raster->NamePass(naming.name, ox, oy);
  }
  if (naming.askName && naming.askAfterEdges) granted = rig.raster->ReplayNamedPass(naming.askName, ox, oy);
  if (refuseWhilePainting) rig.main.RefuseAll(true);
  rig.raster->PaintBits();
  rig.main.RefuseAll(false);
  rig.buffer->UnlockBits();
  rig.raster->RemoveActiveColor(ink);
  if (mask) rig.raster->RemoveActiveColor(mask);
  return granted;
}

struct ReplayCase {
  const char* name;
  bool replays;
  ReplayFrame first, second;
};

ReplayFrame Moved(double dx, double dy) {
  ReplayFrame f;
  f.dx = dx;
  f.dy = dy;
  return f;
}

std::vector<ReplayCase> ReplayCases() {
  std::vector<ReplayCase> cases;
  const ReplayFrame base = Moved(4, 4);
  cases.push_back({"not_moved", true, base, base});
  cases.push_back({"moved_by_whole_pixels", true, base, Moved(7, 6)});
  cases.push_back({"moved_back_by_whole_pixels", true, base, Moved(2, 3)});
  cases.push_back({"moved_by_half_a_pixel", false, base, Moved(4.5, 4)});
  cases.push_back({"moved_by_a_pixel_and_a_half_down", false, base, Moved(5, 5.5)});
  ReplayFrame f = Moved(5, 4);
  f.colour = 0xFF602010u;
  cases.push_back({"colour_changed", false, base, f});
  f = Moved(5, 4);
  f.lastLean = 0.6;
  cases.push_back({"text_changed", false, base, f});
  f = Moved(5, 4);
  f.glyphs = 7;
  cases.push_back({"text_shortened", false, base, f});
  f = Moved(5, 4);
  f.rule = kFillRuleEvenOdd;
  cases.push_back({"fill_rule_changed", false, base, f});
  f = Moved(5, 4);
  f.clipRight = 30.5;
  cases.push_back({"clipped_differently", false, base, f});
  f = Moved(5, 4);
  f.clip = false;
  cases.push_back({"clip_taken_away", false, base, f});
  f = Moved(5, 4);
  f.background = 0xFF10E040u;
  cases.push_back({"over_a_different_background", true, base, f});
  cases.push_back({"moved_partly_out_of_the_buffer", true, base, Moved(30, 4)});
  cases.push_back({"moved_in_from_outside_the_buffer", false, Moved(30, 4), base});
  cases.push_back({"moved_in_from_above_the_buffer", false, Moved(4, -3), base});
  f = Moved(5, 4);
  f.attachClip = true;
  f.pixelClip = {2, 60, 2, 31};
  cases.push_back({"buffer_clipped_around_the_text", true, base, f});
  f.pixelClip = {2, 30, 2, 31};
  cases.push_back({"buffer_clipped_through_the_text", true, base, f});
  // Long stretches of equal pixels (the bar's inside and its part-covered top and bottom
  // rows) beside the glyphs' single pixels, moved, then cut by the buffer's clip.
  ReplayFrame barFirst = base, barSecond = Moved(6, 5);
  barFirst.bar = barSecond.bar = true;
  cases.push_back({"wide_bar_moved", true, barFirst, barSecond});
  barSecond.attachClip = true;
  barSecond.pixelClip = {14, 31, 2, 31};
  cases.push_back({"wide_bar_clipped_through", true, barFirst, barSecond});
  // Rows holding only a whole-pixel block are painted straight, outside the cells: a pass
  // with such rows is not kept.
  ReplayFrame blockFirst = base, blockSecond = Moved(5, 5);
  blockFirst.clip = blockSecond.clip = false;
  blockFirst.block = blockSecond.block = true;
  cases.push_back({"whole_pixel_block_rows", false, blockFirst, blockSecond});
  return cases;
}

TEST(CoverReplayTest, ReplayedCellsPaintWhatTheScanPaints) {
  for (const ReplayCase& c : ReplayCases()) {
    for (int factor : {2, 4}) {
      for (bool composite : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " factor " + std::to_string(factor) +
                     (composite ? " composited" : " written"));
        RasterRig replayed(kWidth, kHeight, factor);
        RasterRig scanned(kWidth, kHeight, factor);
        ASSERT_TRUE(replayed.ready && scanned.ready);
        scanned.raster->allowReplay = false;
        PaintFrame(replayed, c.first, composite);
        PaintFrame(scanned, c.first, composite);
        EXPECT_TRUE(replayed.raster->lastPassCovered);
        EXPECT_FALSE(replayed.raster->lastPassReplayed);
        PaintFrame(replayed, c.second, composite);
        PaintFrame(scanned, c.second, composite);
        EXPECT_FALSE(scanned.raster->lastPassReplayed);
        EXPECT_EQ(replayed.raster->lastPassReplayed, c.replays);

        const uint32_t paper = composite ? c.second.background : 0u;
        int inked = 0, differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            inked += scanned.At(x, y) != paper;
            if (scanned.At(x, y) != replayed.At(x, y) && differing++ == 0) {
              firstX = x;
              firstY = y;
            }
          }
        }
        EXPECT_GT(inked, 60);
        EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): scanned " << std::hex
                                << (firstX >= 0 ? scanned.At(firstX, firstY) : 0u) << ", replayed "
                                << (firstX >= 0 ? replayed.At(firstX, firstY) : 0u);
      }
    }
  }
}

// A third frame replays from the second when the second was itself replayed, and a frame that
// differs is kept in turn, so that the one after it replays from it.
TEST(CoverReplayTest, EachScannedPassBecomesTheOneReplayed) {
  RasterRig rig(kWidth, kHeight, 4);
  RasterRig scanned(kWidth, kHeight, 4);
  ASSERT_TRUE(rig.ready && scanned.ready);
  scanned.raster->allowReplay = false;
  ReplayFrame red = Moved(6, 5);
  red.colour = 0xFFC02010u;
  const struct {
    ReplayFrame frame;
    bool replays;
  } frames[] = {{Moved(4, 4), false}, {Moved(5, 4), true},  {Moved(3, 6), true},
                {red, false},         {Moved(4, 4), false}, {Moved(9, 2), true}};
  for (const auto& step : frames) {
    PaintFrame(rig, step.frame, true);
    PaintFrame(scanned, step.frame, true);
    EXPECT_EQ(rig.raster->lastPassReplayed, step.replays) << "frame at " << step.frame.dx << ", " << step.frame.dy;
    EXPECT_TRUE(std::equal(rig.wrapped.begin(), rig.wrapped.end(), scanned.wrapped.begin()));
  }
}

// The kept pass's memory comes from the engine's main allocator and goes back to it; a pass
// whose keeping is refused memory keeps nothing.
TEST(CoverReplayTest, KeptPassUsesTheEngineAllocatorAndCanBeRefused) {
  RasterRig rig(kWidth, kHeight, 4);
  RasterRig scanned(kWidth, kHeight, 4);
  ASSERT_TRUE(rig.ready && scanned.ready);
  scanned.raster->allowReplay = false;
  EXPECT_EQ(rig.raster->ReplayBytes(), 0u);
  PaintFrame(rig, Moved(4, 4), true);
  EXPECT_GT(rig.raster->ReplayBytes(), 0u);
  const int kept = rig.main.live();
  rig.raster->FreeReplay();
  EXPECT_LT(rig.main.live(), kept);
  EXPECT_EQ(rig.raster->ReplayBytes(), 0u);

  // With the allocator refusing during the pass nothing is kept (the scan's own pools lose
  // edges then, so these pictures are not compared), and no half-kept pass is replayed later.
  for (const ReplayFrame& frame : {Moved(4, 4), Moved(5, 5), Moved(6, 5)}) {
    PaintFrame(rig, frame, true, true);
    EXPECT_FALSE(rig.raster->lastPassReplayed);
  }
  EXPECT_EQ(rig.raster->ReplayBytes(), 0u);
  // Allowed again: the next frame is kept and the one after it replayed.
  PaintFrame(rig, Moved(4, 4), true);
  PaintFrame(rig, Moved(5, 4), true);
  PaintFrame(scanned, Moved(5, 4), true);
  EXPECT_TRUE(rig.raster->lastPassReplayed);
  EXPECT_TRUE(std::equal(rig.wrapped.begin(), rig.wrapped.end(), scanned.wrapped.begin()));
}

// A named pass: met once it is only named (no key, nothing kept); met again it is kept as it
// paints; then a draw that asks for it by name and origin, moved by whole pixels, adds no
// edges and gets the scan's picture. Refused: another name, a move by part of a pixel, a
// pass that already holds edges, another factor's pass, another buffer or clip; and a pass
// kept without a name drops the named one.
TEST(CoverReplayTest, NamedPassIsKeptFromItsSecondPaintAndReplayedByName) {
  constexpr uint64_t kName = 0x5EED;
  for (int factor : {2, 4}) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    RasterRig rig(kWidth, kHeight, factor);
    RasterRig scanned(kWidth, kHeight, factor);
    ASSERT_TRUE(rig.ready && scanned.ready);
    scanned.raster->allowReplay = false;
    PassName named;
    named.name = kName;
    const auto paintBoth = [&](const ReplayFrame& frame, const PassName& naming) {
      const bool granted = PaintFrame(rig, frame, true, false, naming);
      PaintFrame(scanned, frame, true);
      EXPECT_TRUE(std::equal(rig.wrapped.begin(), rig.wrapped.end(), scanned.wrapped.begin()));
      return granted;
    };
    paintBoth(Moved(4, 4), named);
    EXPECT_FALSE(rig.raster->lastPassReplayed);
    EXPECT_LE(rig.raster->ReplayBytes(), sizeof(RCoverReplay)) << "named once: no key and no cells";
    EXPECT_FALSE(rig.raster->HoldsNamedPass(kName));
    paintBoth(Moved(5, 4), named);
    EXPECT_TRUE(rig.raster->HoldsNamedPass(kName));

    PassName ask;
    ask.askName = kName;
    EXPECT_TRUE(paintBoth(Moved(7, 6), ask));
    EXPECT_TRUE(rig.raster->lastPassReplayed);
    EXPECT_TRUE(paintBoth(Moved(2, 3), ask));

    PassName other;
    other.askName = kName + 1;
    other.name = kName + 1;
    EXPECT_FALSE(paintBoth(Moved(6, 6), other));
    EXPECT_FALSE(rig.raster->lastPassReplayed);
    // Each refused draw names its pass afresh, as a namer that then builds does: met once,
    // it leaves the kept pass alone.
    uint64_t fresh = kName + 2;
    const auto refused = [&](bool afterEdges) {
      PassName p;
      p.askName = kName;
      p.name = fresh++;
      p.askAfterEdges = afterEdges;
      return p;
    };
    EXPECT_FALSE(paintBoth(Moved(6.5, 6), refused(false))) << "part of a pixel";
    EXPECT_FALSE(paintBoth(Moved(6, 6.25), refused(false))) << "part of a pixel down";
    EXPECT_FALSE(paintBoth(Moved(6, 6), refused(true))) << "edges already added";
    EXPECT_FALSE(rig.raster->lastPassReplayed);
    ReplayFrame clipped = Moved(6, 6);
    clipped.attachClip = true;
    clipped.pixelClip = {2, 60, 2, 31};
    EXPECT_FALSE(paintBoth(clipped, refused(false))) << "another clip";
    EXPECT_TRUE(paintBoth(Moved(3, 3), ask)) << "the named pass is still held";

    // An unnamed pass that is the named one moved replays it by its key; another unnamed pass
    // is kept in its place, and the name is no longer held.
    paintBoth(Moved(4, 4), PassName());
    EXPECT_TRUE(rig.raster->lastPassReplayed);
    EXPECT_TRUE(rig.raster->HoldsNamedPass(kName));
    ReplayFrame red = Moved(4, 4);
    red.colour = 0xFFC02010u;
    paintBoth(red, PassName());
    EXPECT_FALSE(rig.raster->HoldsNamedPass(kName));
    EXPECT_FALSE(paintBoth(Moved(5, 5), ask));
  }
}

}  // namespace
