// The rasteriser's stack of open fills against a plain list that is walked from the top: each
// fill that opens or closes must find the same place and the same answer to whether a fill
// above it hides it, and the links both ways must stay whole.
#include "render/CRasterOpenFills.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

enum FillSort { kHides, kTransparent, kClipped, kMask };

struct FillSpec {
  uint32_t layer;
  FillSort sort;
};

class Rig {
 public:
  explicit Rig(const std::vector<FillSpec>& specs) : fills(specs.size()) {
    for (size_t i = 0; i < specs.size(); ++i) {
      RColor* f = &fills[i];
      std::memset(static_cast<void*>(f), 0, sizeof(RColor));
      f->layer = specs[i].layer;
      f->transparent = specs[i].sort == kTransparent ? 1 : 0;
      f->clip = specs[i].sort == kClipped ? &clipMask : nullptr;
      f->kind = specs[i].sort == kMask ? kRColorClipMask : kRColorSolid;
    }
    std::memset(static_cast<void*>(&clipMask), 0, sizeof(RColor));
    clipMask.kind = kRColorClipMask;
  }

  // Opens fill k (closes it when open) in both; true when both agree that it is seen. An
  // opening fill's place is looked for from near (any fill, or null).
  bool Toggle(size_t k, bool* seen, const RColor* near = nullptr) {
    RColor* fill = &fills[k];
    const auto at = std::find(model.begin(), model.end(), fill);
    if (at != model.end()) {
      *seen = std::none_of(model.begin(), at, FillHidesBelow);
      const bool hidden = stack.Hidden(fill);
      model.erase(at);
      stack.Remove(fill);
      return hidden != *seen;
    }
    auto place = model.begin();
    while (place != model.end() && (*place)->layer >= fill->layer) ++place;
    *seen = std::none_of(model.begin(), place, FillHidesBelow);
    bool visible = false;
    RColor* after = stack.OpenPlace(fill->layer, near, &visible);
    const bool samePlace = after == (place == model.begin() ? nullptr : *(place - 1));
    model.insert(place, fill);
    stack.Insert(fill, after);
    return samePlace && visible == *seen;
  }

  // Whether the stack holds the model's fills in its order, linked both ways.
  bool Same() const {
    const RColor* above = nullptr;
    const RColor* f = stack.Top();
    for (const RColor* m : model) {
      if (f != m || f->prevOpen != above || !stack.Holds(f)) return false;
      above = f;
      f = f->nextOpen;
    }
    return f == nullptr;
  }

  // Whether each open fill is hidden exactly when a hider lies above it in the model.
  bool SameHidden() const {
    bool hiderAbove = false;
    for (const RColor* m : model) {
      if (stack.Hidden(m) != hiderAbove) return false;
      hiderAbove = hiderAbove || FillHidesBelow(m);
    }
    return true;
  }

  // Empties both, as the rasteriser does at the end of a row.
  void Clear() {
    stack.Clear();
    model.clear();
  }

  // A fill that is not open: seen unless any open fill hides.
  bool ClosedFillSeen() const { return !stack.AnyHider(); }
  bool ModelHasHider() const { return std::any_of(model.begin(), model.end(), FillHidesBelow); }

  std::vector<RColor> fills;
  RColor clipMask;
  OpenFillStack stack;
  std::vector<RColor*> model;
};

TEST(OpenFillStackTest, NamedOrdersOfOpeningAndClosing) {
  struct Case {
    const char* name;
    std::vector<FillSpec> fills;
    std::vector<size_t> toggles;  // each opens the fill, or closes it when open
    std::vector<bool> seen;       // whether each toggle is seen
  };
  const Case cases[] = {
      {"equal layers keep the order they opened; the middle one leaves hidden",
       {{5, kHides}, {5, kHides}, {5, kHides}},
       {0, 1, 2, 1, 0, 2},
       {true, false, false, false, true, true}},
      {"the topmost hider leaves: the next one is found below transparent fills",
       {{9, kHides}, {8, kTransparent}, {7, kTransparent}, {6, kHides}, {5, kTransparent}},
       {4, 3, 2, 1, 0, 0, 4, 1, 2, 3},
       {true, true, true, true, true, true, false, true, true, true}},
      {"a fill above every open one, below every one and between them",
       {{50, kHides}, {90, kTransparent}, {10, kHides}, {70, kHides}, {30, kTransparent}},
       {0, 1, 2, 3, 4, 3, 0},
       {true, true, false, true, false, true, true}},
      {"a hider of the same layer below a fill does not hide it",
       {{4, kTransparent}, {4, kHides}, {4, kTransparent}},
       {0, 1, 2, 0, 2},
       {true, true, false, true, false}},
      {"clip masks and clipped fills hide nothing",
       {{8, kMask}, {7, kClipped}, {6, kTransparent}, {5, kHides}, {4, kHides}},
       {0, 1, 2, 3, 4, 3, 4, 0},
       {true, true, true, true, false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.fills);
    ASSERT_EQ(c.toggles.size(), c.seen.size());
    for (size_t i = 0; i < c.toggles.size(); ++i) {
      bool seen = false;
      EXPECT_TRUE(rig.Toggle(c.toggles[i], &seen)) << "toggle " << i;
      EXPECT_EQ(seen, c.seen[i]) << "toggle " << i;
      EXPECT_TRUE(rig.Same()) << "toggle " << i;
    }
  }
}

TEST(OpenFillStackTest, AFillThatIsNotOpenIsSeenOnlyWithoutAHider) {
  Rig rig({{3, kTransparent}, {2, kHides}, {1, kTransparent}});
  bool seen = false;
  EXPECT_FALSE(rig.stack.Holds(&rig.fills[1]));
  EXPECT_TRUE(rig.ClosedFillSeen());
  rig.Toggle(0, &seen);
  EXPECT_TRUE(rig.ClosedFillSeen());
  rig.Toggle(1, &seen);
  EXPECT_FALSE(rig.stack.Holds(&rig.fills[2]));
  EXPECT_FALSE(rig.ClosedFillSeen());
  rig.Toggle(1, &seen);
  EXPECT_TRUE(rig.ClosedFillSeen());
}

TEST(OpenFillStackTest, ClearLeavesEveryFillClosedAndUnlinked) {
  Rig rig({{3, kHides}, {2, kTransparent}, {1, kHides}});
  bool seen = false;
  for (size_t k = 0; k < 3; ++k) {
    rig.Toggle(k, &seen);
    rig.fills[k].state = 1;
  }
  rig.stack.Clear();
  rig.model.clear();
  EXPECT_EQ(rig.stack.Top(), nullptr);
  EXPECT_FALSE(rig.stack.AnyHider());
  for (const RColor& f : rig.fills) {
    EXPECT_EQ(f.state, 0);
    EXPECT_EQ(f.nextOpen, nullptr);
    EXPECT_EQ(f.prevOpen, nullptr);
    EXPECT_FALSE(rig.stack.Holds(&f));
  }
  // Usable again: a fill opens on an empty stack.
  EXPECT_TRUE(rig.Toggle(1, &seen));
  EXPECT_TRUE(seen);
}

// Long random runs over few layers (many equal ones) and every sort of fill, as deep stacks
// of overlapping shapes toggle them.
TEST(OpenFillStackTest, RandomTogglesMatchTheWalkedList) {
  struct Run {
    uint32_t seed;
    size_t fills;
    uint32_t layers;
  };
  const Run runs[] = {{1, 12, 3}, {2, 64, 8}, {3, 200, 40}, {4, 200, 1000}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.seed);
    std::mt19937 random(run.seed);
    std::vector<FillSpec> specs;
    for (size_t i = 0; i < run.fills; ++i)
      specs.push_back({uint32_t(random() % run.layers) << 16, FillSort(random() % 4 == 0 ? random() % 4 : 0)});
    Rig rig(specs);
    for (int step = 0; step < 4000; ++step) {
      bool seen = false;
      const size_t k = random() % run.fills;
      ASSERT_TRUE(rig.Toggle(k, &seen)) << "step " << step;
      ASSERT_TRUE(rig.Same()) << "step " << step;
      ASSERT_EQ(rig.stack.AnyHider(), rig.ModelHasHider()) << "step " << step;
    }
  }
}

// Random fills of many shapes: layers' high halves spread over 0 .. shapes - 1 and their low
// halves over 0 .. perShape - 1, a third of them of some other sort than hiding.
std::vector<FillSpec> ShapeFills(std::mt19937& random, size_t fills, uint32_t shapes, uint32_t perShape) {
  std::vector<FillSpec> specs;
  for (size_t i = 0; i < fills; ++i) {
    const uint32_t layer = (uint32_t(random() % shapes) << 16) | uint32_t(random() % perShape);
    specs.push_back({layer, FillSort(random() % 3 == 0 ? random() % 4 : 0)});
  }
  return specs;
}

// The same random runs over fills of many shapes. A deep stack finds places through its table
// of shapes, built when the stack grows deep and dropped when it is shallow: runs that fill
// the stack and drain it in turns cross both depths again and again. Shapes of one fill or of
// many (equal layers among them), spread over a few shapes or over every high half of a
// layer, a table sized for all of them, for fewer (the rest share its last entry) or refused,
// and one that grows between rows (never while fills are open). Every few hundred steps the
// stack is emptied at once: the next fills must find their places as on a fresh stack.
TEST(OpenFillStackTest, RandomTogglesWithTheShapeTableMatchTheWalkedList) {
  struct Run {
    const char* name;
    uint32_t seed;
    size_t fills;
    uint32_t shapes;    // layers' high halves are spread over 0 .. shapes - 1
    uint32_t perShape;  // and their low halves over 0 .. perShape - 1
    uint32_t table;     // the shapes the table is sized for (0: none)
    uint32_t growTo;    // the size asked for after each emptying (0: none)
    bool refuse;
    bool waves;  // fills and drains the stack in turns
  };
  const Run runs[] = {
      {"one fill a shape, a table for every shape", 11, 300, 400, 1, 400, 0, false, false},
      {"many fills a shape, many equal layers", 12, 300, 40, 3, 40, 0, false, false},
      {"a few shapes, many fills open in each", 13, 200, 6, 2, 6, 0, false, false},
      {"shapes spread over every high half", 14, 300, 0x10000, 2, 0x10000, 0, false, false},
      {"a table for fewer shapes than the layers name", 15, 300, 2000, 2, 100, 0, false, false},
      {"a table of one shape", 16, 200, 300, 2, 1, 0, false, false},
      {"a table that grows between rows", 17, 300, 5000, 2, 10, 5000, false, false},
      {"a refused table walks", 18, 200, 300, 2, 300, 0, true, false},
      {"a stack that fills and drains, one fill a shape", 19, 120, 5000, 1, 5000, 0, false, true},
      {"a stack that fills and drains, equal layers", 20, 100, 12, 2, 12, 0, false, true},
      {"a stack that fills and drains over every high half", 21, 160, 0x10000, 3, 0x10000, 0, false, true},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    std::mt19937 random(run.seed);
    const std::vector<FillSpec> specs = ShapeFills(random, run.fills, run.shapes, run.perShape);
    TestAllocator heap;
    heap.RefuseAll(run.refuse);
    Rig rig(specs);
    if (run.table) rig.stack.ReserveShapes(&heap, run.table);
    for (int step = 0; step < 3000; ++step) {
      bool seen = false;
      size_t k = random() % run.fills;
      // Filling: a few tries for a closed fill; draining: for an open one.
      const bool opening = (step / 90) % 2 == 0;
      for (int tries = 0; run.waves && tries < 8 && rig.stack.Holds(&rig.fills[k]) == opening; ++tries)
        k = random() % run.fills;
      ASSERT_TRUE(rig.Toggle(k, &seen)) << "step " << step;
      ASSERT_TRUE(rig.Same()) << "step " << step;
      ASSERT_TRUE(rig.SameHidden()) << "step " << step;
      ASSERT_EQ(rig.stack.AnyHider(), rig.ModelHasHider()) << "step " << step;
      if (run.growTo) rig.stack.ReserveShapes(&heap, run.growTo / 2 + uint32_t(step));
      if (step % 400 == 399) {
        rig.Clear();
        if (run.growTo) rig.stack.ReserveShapes(&heap, run.growTo * uint32_t(step) / 3000);
      }
    }
    rig.Clear();
  }
}

// The rasteriser looks for an opening fill's place from the one it went after on the row
// before, which may have closed or be far from the place by now. Runs with and without the
// table of shapes, each fill kept beside the place it last opened at, and now and then a
// random fill (open or closed) or none given instead: every place must be the walked one.
TEST(OpenFillStackTest, PlacesFoundFromANearFillMatchTheWalkedList) {
  struct Run {
    const char* name;
    uint32_t seed;
    size_t fills;
    uint32_t shapes;
    uint32_t perShape;
    uint32_t table;  // the shapes the table is sized for (0: none)
  };
  const Run runs[] = {
      {"one fill a shape, no table", 31, 200, 400, 1, 0},
      {"one fill a shape, a deep stack with its table", 32, 300, 400, 1, 400},
      {"many equal layers", 33, 120, 10, 3, 10},
      {"a few layers, no table", 34, 60, 3, 2, 0},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    std::mt19937 random(run.seed);
    const std::vector<FillSpec> specs = ShapeFills(random, run.fills, run.shapes, run.perShape);
    TestAllocator heap;
    Rig rig(specs);
    if (run.table) rig.stack.ReserveShapes(&heap, run.table);
    std::vector<const RColor*> kept(run.fills, nullptr);
    for (int step = 0; step < 4000; ++step) {
      const size_t k = random() % run.fills;
      const RColor* near = kept[k];
      const uint32_t pick = random() % 8;
      if (pick == 0) near = nullptr;
      if (pick == 1) near = &rig.fills[random() % run.fills];
      bool seen = false;
      ASSERT_TRUE(rig.Toggle(k, &seen, near)) << "step " << step;
      ASSERT_TRUE(rig.Same()) << "step " << step;
      if (rig.stack.Holds(&rig.fills[k])) kept[k] = rig.fills[k].prevOpen;
      if (step % 500 == 499) rig.Clear();
    }
  }
}

}  // namespace
