// Tests of the dirty list: merging and splitting rectangles, the delayed list, the redraw
// pass and what it reports, and the stage background's priority rule.
#include "core/display/DirtyList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the dirty list, which gathers the screen areas to redraw and hands them to a painter.
// Rectangles enter through InvalidateRect or DelayedInvalidateRect, are merged when that costs
// little, are cut up so that none overlap, and leave through Update, which converts them from
// internal units to pixels. What was drawn is reported to the host, and what could not be drawn
// stays listed. Rectangles are written as xmin, xmax, ymin, ymax, both here and in the expected
// strings.
SRECT R(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) { return SRECT{xmin, xmax, ymin, ymax}; }

// An empty rectangle prints as one word whatever its coordinates are, so the expected strings do
// not depend on how emptiness is stored.
std::string Str(const SRECT& r) {
  if (RectIsEmpty(&r)) return "empty";
  return "(" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + "," +
         std::to_string(r.ymax) + ")";
}

std::string Str(const SRECT* rects, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + Str(rects[i]);
  return out;
}

// Rectangles with their areas in a parallel array, the form in which the static DirtyList
// functions take a list and change it in place. The input must not hold more than kMaxDirty
// rectangles.
struct List {
  explicit List(std::vector<SRECT> in) : count(int(in.size())) {
    for (int i = 0; i < count; ++i) {
      rects[i] = in[size_t(i)];
      areas[i] = DirtyList::Area(rects[i]);
    }
  }
  SRECT rects[DirtyList::kMaxDirty];
  int64_t areas[DirtyList::kMaxDirty] = {};
  int count;
};

// The cost of a merge is the area of the union less the two areas. For the pair 50 units apart it
// is 600 - 200 = 400, so force is needed; for the overlapping pair it is 150 - 200 = -50, so it
// happens unasked. In the tie, the first two and the last two each cost 100, and the earlier pair
// is taken.
TEST(DirtyListMerge, PicksTheCheapestPairAndMergesOnlyFreePairsUnlessForced) {
  struct Case {
    const char* what;
    std::vector<SRECT> in;
    int force;
    bool merged;
    std::string out;
  };
  const Case cases[] = {
      {"one entry", {R(0, 10, 0, 10)}, 1, false, "(0,10,0,10)"},
      {"far apart, not forced", {R(0, 10, 0, 10), R(50, 60, 0, 10)}, 0, false, "(0,10,0,10) (50,60,0,10)"},
      {"far apart, forced", {R(0, 10, 0, 10), R(50, 60, 0, 10)}, 1, true, "(0,60,0,10)"},
      {"side by side costs nothing", {R(0, 10, 0, 10), R(10, 20, 0, 10)}, 0, true, "(0,20,0,10)"},
      {"contained", {R(0, 100, 0, 100), R(10, 20, 10, 20)}, 0, true, "(0,100,0,100)"},
      {"overlap saves area", {R(0, 10, 0, 10), R(0, 10, 5, 15)}, 0, true, "(0,10,0,15)"},
      {"cheapest pair wins, slot i keeps the union, later slots move down",
       {R(0, 10, 0, 10), R(100, 110, 0, 10), R(200, 210, 0, 10), R(110, 120, 0, 10)},
       0,
       true,
       "(0,10,0,10) (100,120,0,10) (200,210,0,10)"},
      {"ties go to the first pair met",
       {R(0, 10, 0, 10), R(20, 30, 0, 10), R(40, 50, 0, 10)},
       1,
       true,
       "(0,30,0,10) (40,50,0,10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List list(c.in);
    EXPECT_EQ(DirtyList::MergeDirtyList(c.force, list.count, list.rects, list.areas), c.merged);
    EXPECT_EQ(Str(list.rects, list.count), c.out);
    // The areas must move and change along with the rectangles, as the next merge computes its
    // costs from them.
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.areas[i], DirtyList::Area(list.rects[i]));
  }
}

TEST(DirtyListInvalidate, ClipsToTheViewInflatesAndNeverHoldsMoreThanThree) {
  DirtyList list;
  SRECT r = R(0, 10, 0, 10);
  list.InvalidateRect(&r, false);
  EXPECT_EQ(list.dirtyCount, 0) << "no frame buffer: nothing to redraw";

  // With factor 2 the 100 by 50 pixel buffer becomes a view of 200 by 100 internal units, and the
  // rectangles below are given in those units.
  list.SetQuality(1);  // factor 2: internal units are half pixels
  list.SetBits(true, 100, 50);
  EXPECT_EQ(Str(list.ViewRect()), "(0,200,0,100)");
  SRECT empty;
  RectSetEmpty(&empty);
  list.InvalidateRect(&empty, true);
  SRECT outside = R(300, 400, 0, 10);
  list.InvalidateRect(&outside, false);
  EXPECT_EQ(list.dirtyCount, 0);

  SRECT corner = R(10, 20, 10, 20);
  // The flag asks for a margin: 2 x 2 = 4 units on each side turn 10..20 into 6..24.
  list.InvalidateRect(&corner, true);  // grows by 2 x factor
  EXPECT_EQ(Str(list.dirty[0]), "(6,24,6,24)");
  SRECT edge = R(190, 210, 0, 10);
  list.InvalidateRect(&edge, false);
  EXPECT_EQ(Str(list.dirty[1]), "(190,200,0,10)");
  SRECT third = R(100, 110, 80, 90);
  list.InvalidateRect(&third, false);
  ASSERT_EQ(list.dirtyCount, 3);
  SRECT fourth = R(0, 4, 90, 100);
  list.InvalidateRect(&fourth, false);
  EXPECT_EQ(list.dirtyCount, 3) << "the fourth entry forces a merge";
  // The union of all that was listed: the fourth rectangle gives the left and bottom sides, the
  // one clipped at the right edge gives the right and top.
  EXPECT_EQ(Str(list.invalidatedArea), "(0,200,0,100)");
}

// Each new rectangle is joined with one already listed when that costs no area, long before
// the list fills up.
TEST(DirtyListInvalidate, JoinsAFreePairAtOnceAndKeepsACostlyPairApart) {
  struct Case {
    const char* what;
    SRECT first, second;
    std::string out;
  };
  // The gap case is a near miss: the union covers 20 x 10 = 200 units against 100 + 90, so joining
  // would redraw 10 units for nothing and the two stay apart. Touching corners cost 200.
  const Case cases[] = {
      {"side by side", R(0, 10, 0, 10), R(10, 20, 0, 10), "(0,20,0,10)"},
      {"one above the other", R(0, 10, 0, 10), R(0, 10, 10, 30), "(0,10,0,30)"},
      {"overlapping", R(0, 10, 0, 10), R(0, 10, 5, 15), "(0,10,0,15)"},
      {"inside the first", R(0, 50, 0, 50), R(10, 20, 10, 20), "(0,50,0,50)"},
      {"around the first", R(10, 20, 10, 20), R(0, 50, 0, 50), "(0,50,0,50)"},
      {"a gap between", R(0, 10, 0, 10), R(11, 20, 0, 10), "(0,10,0,10) (11,20,0,10)"},
      {"corners touching", R(0, 10, 0, 10), R(10, 20, 10, 20), "(0,10,0,10) (10,20,10,20)"},
  };
  for (const Case& c : cases) {
    DirtyList list;
    list.SetBits(true, 100, 100);
    list.InvalidateRect(&c.first, false);
    list.InvalidateRect(&c.second, false);
    EXPECT_EQ(Str(list.dirty, list.dirtyCount), c.out) << c.what;
    for (int i = 0; i < list.dirtyCount; ++i) EXPECT_EQ(list.dirtyArea[i], DirtyList::Area(list.dirty[i])) << c.what;
  }
}

// Two overlapping rectangles are cut by rows into a top, a middle and a bottom band, and the
// middle is joined with the neighbour that wastes less. In the first case the bands measure 50, 75
// and 50; either join gives a box of 150 and wastes 25, and the tie goes to middle and bottom.
// Both arguments are overwritten with the result.
TEST(DirtyListDecompose, CutsTwoOverlappingRectanglesIntoBands) {
  struct Case {
    SRECT a, b;
    std::string out;
  };
  const Case cases[] = {
      // Equal waste: the pair (middle + bottom, top) is kept.
      {R(0, 10, 0, 10), R(5, 15, 5, 15), "(0,15,5,15) (0,10,0,5)"},
      {R(0, 20, 0, 10), R(0, 10, 5, 15), "(0,20,0,10) (0,10,10,15)"},
      {R(0, 10, 5, 15), R(0, 20, 0, 10), "(0,20,0,10) (0,10,10,15)"},
      {R(0, 10, 0, 10), R(0, 20, 5, 15), "(0,20,5,15) (0,10,0,5)"},
      // Same top: the top band is empty and costs nothing to join.
      {R(0, 10, 0, 20), R(5, 15, 0, 10), "(0,15,0,10) (0,10,10,20)"},
      // Same rows: one rectangle is left, the other comes back empty.
      {R(0, 10, 0, 10), R(5, 15, 0, 10), "(0,15,0,10) empty"},
  };
  for (const Case& c : cases) {
    SRECT a = c.a;
    SRECT b = c.b;
    DirtyList::DecomposeRect(&a, &b);
    EXPECT_EQ(Str(a) + " " + Str(b), c.out) << Str(c.a) << " with " << Str(c.b);
  }
}

// Whether a grid cell (unit square at x, y) lies in any of the rectangles.
int Covered(const SRECT* rects, int count, int x, int y) {
  // Counts instead of stopping at the first hit, so that overlap can be told from plain cover. The
  // far edges are exclusive, so neighbours that share an edge do not both claim a cell.
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (x >= rects[i].xmin && x < rects[i].xmax && y >= rects[i].ymin && y < rects[i].ymax) ++n;
  }
  return n;
}

TEST(DirtyListDecompose, LeavesNoOverlapAndLosesNoArea) {
  const std::vector<std::vector<SRECT>> sets = {
      {R(0, 10, 0, 10), R(5, 15, 5, 15)},
      {R(0, 10, 0, 10), R(5, 15, 5, 15), R(8, 20, 2, 12)},
      {R(0, 30, 10, 14), R(10, 14, 0, 30), R(20, 25, 5, 25)},
      {R(0, 10, 0, 10), R(2, 4, 2, 4), R(20, 30, 20, 30)},
      {R(0, 8, 0, 8), R(4, 12, 4, 12), R(8, 16, 8, 16)},
  };
  for (const auto& set : sets) {
    List before(set);
    List after(set);
    // Works in place and may change the count, so the untouched copy in before is what the result
    // is measured against.
    DirtyList::DecomposeDirtyList(after.count, after.rects, after.areas);
    SCOPED_TRACE(Str(before.rects, before.count) + " -> " + Str(after.rects, after.count));
    ASSERT_GE(after.count, 1);
    for (int y = -1; y < 32; ++y) {
      for (int x = -1; x < 32; ++x) {
        // Cells outside the input are skipped, because joining bands may add area: the first set
        // gains the corner at x 0..5, y 10..15. A cell from the input must be covered exactly
        // once: 0 would be a loss, 2 an overlap.
        if (!Covered(before.rects, before.count, x, y)) continue;
        EXPECT_EQ(Covered(after.rects, after.count, x, y), 1) << x << "," << y;
      }
    }
    for (int i = 0; i < after.count; ++i) EXPECT_EQ(after.areas[i], DirtyList::Area(after.rects[i]));
  }
}

TEST(DirtyListDecompose, ManyRandomListsEndWithoutOverlapOrLoss) {
  // A fixed seed gives the same lists on each run, so a failure can be repeated. The low 8 bits
  // are shifted out because they repeat after short periods in this kind of generator.
  uint32_t seed = 12345;
  auto next = [&seed](int32_t range) {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % uint32_t(range));
  };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<SRECT> set;
    int n = 2 + next(2);
    for (int i = 0; i < n; ++i) {
      int32_t x = next(24);
      int32_t y = next(24);
      // Starts reach 23 and sizes 8, so no edge goes past 31 and the 32 by 32 grid below sees
      // every cell of the input.
      set.push_back(R(x, x + 1 + next(8), y, y + 1 + next(8)));
    }
    List before(set);
    List after(set);
    DirtyList::DecomposeDirtyList(after.count, after.rects, after.areas);
    ASSERT_GE(after.count, 1);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        int covered = Covered(after.rects, after.count, x, y);
        // Unlike the fixed sets above, overlap is checked here before the input is consulted, so
        // cells added by joining bands count too.
        ASSERT_LE(covered, 1) << Str(before.rects, before.count) << " -> " << Str(after.rects, after.count);
        if (!Covered(before.rects, before.count, x, y)) continue;
        ASSERT_EQ(covered, 1);
      }
    }
  }
}

// The delayed list is stricter than InvalidateRect, which joins at a cost of 0. Here the union has
// to be smaller than the sum: 200 against 200 stays apart, while 150 against 200 merges.
TEST(DirtyListDelayed, MergesOnlyWhatSavesAreaAndIsDroppedAfterThePass) {
  DirtyList list;
  list.SetBits(true, 100, 100);
  list.DelayedInvalidateRect(R(0, 10, 0, 10));
  list.DelayedInvalidateRect(R(10, 20, 0, 10));
  EXPECT_EQ(list.delayedCount, 2) << "side by side costs nothing, but only a saving merges here";
  list.DelayedInvalidateRect(R(0, 10, 5, 15));
  EXPECT_EQ(list.delayedCount, 2) << "an overlapping rectangle saves area";
  list.DelayedInvalidateRect(R(50, 60, 50, 60));
  list.DelayedInvalidateRect(R(80, 90, 80, 90));
  EXPECT_EQ(list.delayedCount, 3) << "the fourth entry forces a merge";
  list.DelayedInvalidateRect(R(200, 300, 0, 10));
  EXPECT_EQ(list.delayedCount, 3) << "outside the view";
  // Delayed rectangles are held in a list of their own and do not reach the dirty one.
  EXPECT_EQ(list.dirtyCount, 0);
}

// A painter that records what the pass asks of it.
class FakePainter : public DirtyRegionPainter {
 public:
  void CalcUpdate() override { ++calcUpdates; }
  void ClientRect(SRECT* rect) override { *rect = client; }
  // Judges by rectangles painted so far, so abortAfter = 1 lets one through before the pass is
  // stopped; a negative value turns this off.
  bool AbortRequested() override { return abortAfter >= 0 && int(painted.size()) >= abortAfter; }
  void PrepareHostBackground(const SRECT& rect) override { prepared.push_back(Str(rect)); }
  // Attempts include the failed ones, while painted lists successes alone. With lockFailsFrom = 1
  // the first call passes, as 1 > 1 is false, and each later one returns failure.
  PaintResult UpdateRect(const SRECT& rect) override {
    ++attempts;
    if (lockFailsFrom >= 0 && attempts > lockFailsFrom) return failure;
    painted.push_back(Str(rect));
    return kPainted;
  }

  SRECT client = R(0, 100, 0, 100);
  int abortAfter = -1;
  int lockFailsFrom = -1;  // attempts that succeed before the lock starts failing
  PaintResult failure = kLockFailed;
  int attempts = 0;
  int calcUpdates = 0;
  std::vector<std::string> painted;
  std::vector<std::string> prepared;
};

// Quality 1 gives factor 2, so a 100 by 100 pixel buffer is addressed as 0..200. Rectangles passed
// to Invalidate are in these half pixels, while the painter's strings are in whole ones.
class DirtyListPass : public ::testing::Test {
 protected:
  void SetUp() override {
    list.SetQuality(1);
    list.SetBits(true, 100, 100);
  }
  void Invalidate(SRECT r) { list.InvalidateRect(&r, false); }

  DirtyList list;
  FakePainter painter;
};

TEST_F(DirtyListPass, PaintsEachRectangleInPixelsAndReportsThem) {
  painter.client = R(0, 100, 0, 40);
  Invalidate(R(10, 21, 10, 20));     // half pixels: (5,11,5,10) rounded outwards
  // Becomes columns 50..70 and rows 30..100 in pixels, before the client rectangle cuts the rows
  // at 40.
  Invalidate(R(100, 140, 60, 200));  // clipped by the client rectangle to rows 30..40
  list.DelayedInvalidateRect(R(0, 2, 0, 2));
  // The second argument asks for the host background to be prepared under each rectangle. The next
  // pass leaves it off, and the count of prepared ones stays at 2.
  list.Update(painter, true);
  EXPECT_EQ(painter.calcUpdates, 1);
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(5,11,5,10)", "(50,70,30,40)"}));
  EXPECT_EQ(painter.prepared, painter.painted);
  ASSERT_EQ(list.subDirtyCount, 2);
  EXPECT_EQ(Str(list.subDirty, 2), "(5,11,5,10) (50,70,30,40)");
  EXPECT_EQ(Str(list.lastDrawnArea), "(5,70,5,40)");
  EXPECT_EQ(list.dirtyCount, 0);
  EXPECT_TRUE(RectIsEmpty(&list.invalidatedArea));
  EXPECT_EQ(list.delayedCount, 0) << "delayed rectangles are not carried over";
  EXPECT_EQ(list.updating, 0);

  // The drawn area lives until the host takes it; the next pass starts a new sub-list.
  Invalidate(R(0, 2, 0, 2));
  list.Update(painter, false);
  EXPECT_EQ(list.subDirtyCount, 1);
  // The two reports live for different times: the sub-list describes the last pass alone, while
  // lastDrawnArea grows from (5,70,5,40) by (0,1,0,1) until ClearDrawnArea is called.
  EXPECT_EQ(Str(list.lastDrawnArea), "(0,70,0,40)");
  EXPECT_EQ(painter.prepared.size(), 2u);
  list.ClearDrawnArea();
  list.Update(painter, false);
  EXPECT_TRUE(RectIsEmpty(&list.lastDrawnArea));
  EXPECT_EQ(list.subDirtyCount, 0);
}

TEST_F(DirtyListPass, TheExtraClipLimitsEveryRectangle) {
  // The extra clip is in pixels, not internal units. The first rectangle, 20 pixels wide, is cut
  // to 8; the second begins at pixel 50, comes out empty and is not passed to the painter.
  list.extraClip = R(0, 8, 0, 100);
  list.extraClipSet = 1;
  Invalidate(R(0, 40, 0, 40));
  Invalidate(R(100, 120, 0, 4));
  list.Update(painter, false);
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,8,0,20)"}));
}

// An abort gives up the remaining rectangles for good, where a failed lock keeps them for the next
// pass.
TEST_F(DirtyListPass, AnAbortDropsTheRestOfTheList) {
  painter.abortAfter = 1;
  Invalidate(R(0, 10, 0, 10));
  Invalidate(R(100, 110, 100, 110));
  list.Update(painter, false);
  EXPECT_EQ(painter.painted.size(), 1u);
  EXPECT_EQ(list.dirtyCount, 0);
  EXPECT_TRUE(RectIsEmpty(&list.invalidatedArea));
}

TEST_F(DirtyListPass, AFailedLockKeepsTheRectanglesDirtyAndUnreported) {
  painter.lockFailsFrom = 1;  // the first rectangle is drawn, then the lock fails
  Invalidate(R(0, 10, 0, 10));
  Invalidate(R(100, 110, 100, 110));
  Invalidate(R(180, 190, 0, 10));
  list.Update(painter, false);
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,5,0,5)"}));
  EXPECT_EQ(Str(list.lastDrawnArea), "(0,5,0,5)");
  EXPECT_EQ(list.subDirtyCount, 1);
  EXPECT_EQ(list.dirtyCount, 2);
  // Rebuilt from the two rectangles still waiting, in internal units: x from 100 to 190, y from 0
  // to 110. The part already drawn is no longer included.
  EXPECT_EQ(Str(list.invalidatedArea), "(100,190,0,110)");

  painter.lockFailsFrom = -1;
  list.ClearDrawnArea();
  // The second pass draws just the two kept rectangles; the first is not painted twice, and the
  // sub-list starts over with 2 entries.
  list.Update(painter, false);
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,5,0,5)", "(50,55,50,55)", "(90,95,0,5)"}));
  EXPECT_EQ(list.dirtyCount, 0);
  EXPECT_EQ(list.subDirtyCount, 2);
}

TEST_F(DirtyListPass, ARectangleWhoseDrawingGaveUpIsNeitherReportedNorForgotten) {
  painter.lockFailsFrom = 0;
  // A drawing that gave up is a different result from a failed lock, but the list has to treat it
  // the same way: nothing reported, nothing forgotten.
  painter.failure = DirtyRegionPainter::kNotDrawn;
  Invalidate(R(0, 10, 0, 10));
  list.Update(painter, false);
  EXPECT_TRUE(painter.painted.empty());
  EXPECT_TRUE(RectIsEmpty(&list.lastDrawnArea)) << "the host must not flush a rectangle that was not drawn";
  EXPECT_TRUE(RectIsEmpty(&list.drawnArea));
  EXPECT_EQ(list.subDirtyCount, 0);
  EXPECT_EQ(list.dirtyCount, 1) << "it is drawn by the next pass";

  painter.lockFailsFrom = -1;
  list.Update(painter, false);
  EXPECT_EQ(painter.painted, (std::vector<std::string>{"(0,5,0,5)"}));
  EXPECT_EQ(Str(list.lastDrawnArea), "(0,5,0,5)");
}

TEST(DirtyListPixels, FarEdgesRoundOutwardsAndEmptyStaysEmpty) {
  DirtyList list;
  // Quality 2 gives factor 4. The near edges round down, 5 / 4 to 1, and the far edges round up, 9
  // / 4 to 3, so a partly touched pixel is redrawn whole.
  list.SetQuality(2);
  SRECT out;
  SRECT in = R(5, 9, 4, 8);
  list.CalcBitsDirty(&in, &out);
  EXPECT_EQ(Str(out), "(1,3,1,2)");
  SRECT empty;
  RectSetEmpty(&empty);
  // Rounding outwards must not give an empty rectangle a size, or a pass would redraw pixels
  // nobody asked for.
  list.CalcBitsDirty(&empty, &out);
  EXPECT_TRUE(RectIsEmpty(&out));
}

// The steps share one object, so their order matters: each starts from the colour and priority the
// one before left. The result of Set says whether the colour changed, not whether the call was
// accepted: blue at priority 6 returns false and still raises the stored priority from 5 to 6.
TEST(StageBackgroundTest, HostAlwaysSetsContentNeedsAHigherPriority) {
  struct Step {
    SRGB color;
    int32_t priority;
    bool changed;
    int32_t storedPriority;
    uint8_t red;
  };
  const SRGB red{255, 0, 0, 255};
  const SRGB blue{0, 0, 255, 255};
  const SRGB green{0, 255, 0, 255};
  const Step steps[] = {
      {red, StageBackground::kHostPriority, true, 1, 255},   // raises a priority of 0 to 1
      {blue, 1, false, 1, 255},                              // equal priority: ignored
      {blue, 0, false, 1, 255},                              // lower: ignored
      {blue, 5, true, 5, 0},                                 // higher: taken
      {blue, 6, false, 6, 0},                                // same colour: taken, nothing to redraw
      {green, StageBackground::kHostPriority, true, 6, 0},   // the host wins, priority kept
      {green, StageBackground::kHostPriority, false, 6, 0},  // unchanged
  };
  StageBackground background;
  EXPECT_EQ(background.color.red, 255);
  EXPECT_EQ(background.color.blue, 255) << "opaque white at start";
  for (const Step& step : steps) {
    EXPECT_EQ(background.Set(step.color, step.priority), step.changed) << step.priority;
    EXPECT_EQ(background.priority, step.storedPriority);
    EXPECT_EQ(background.color.red, step.red);
  }
}

}  // namespace
