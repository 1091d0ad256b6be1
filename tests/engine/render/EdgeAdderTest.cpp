// Building edges: downward ordering with the winding direction, splits where a curve turns
// in y, halving of tall curves, dropping of flat pieces and clamping of far coordinates.
#include "RasterRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Build runs one curve through a fresh edge adder and returns the edges it linked as a plain list,
// which the tests then check for direction, height, winding flags and clamped coordinates. The
// edges are copied by value because the rig and its pool end with the call, so a copy's next
// pointer must not be followed. Quad and Line supply the input curves.
std::vector<REdge> Build(const CURVE& curve, uint32_t clamp) {
  RasterRig rig(1, 1, 1);
  REdge* head = nullptr;
  REdgeAdder adder;
  adder.edgePool = &rig.edgePool;
  adder.clamp = clamp;
  adder.rule = kFillRuleWinding;
  adder.head = &head;
  adder.AddCurve(&curve);
  std::vector<REdge> out;
  for (REdge* e = head; e; e = e->next) out.push_back(*e);
  // Holds for every curve sent through here, including those that give no edge at all.
  EXPECT_EQ(adder.splitDepth, 0);
  return out;
}

CURVE Quad(int x0, int y0, int cx, int cy, int x2, int y2) {
  SPOINT a{x0, y0}, c{cx, cy}, b{x2, y2};
  CURVE curve;
  CurveSet(&a, &c, &b, &curve);
  return curve;
}

CURVE Line(int x0, int y0, int x2, int y2) {
  SPOINT a{x0, y0}, b{x2, y2};
  CURVE curve;
  CurveSetLine(&a, &b, &curve);
  return curve;
}

TEST(EdgeAdderTest, PiecesRunDownwardsWithTheirWinding) {
  struct Case {
    const char* what;
    CURVE curve;
    uint32_t clamp;
    size_t pieces;
  };
  // The two numbers after each curve are the clamp switch and the expected edge count, 0 meaning
  // dropped. The snapping case has its control at y 8, above its start at 10, yet must stay one
  // piece with cy no less than y0.
  const Case cases[] = {
      {"downward line", Line(0, 0, 10, 20), 0, 1},
      {"upward line", Line(10, 20, 0, 0), 0, 1},
      {"flat line", Line(0, 5, 40, 5), 1, 0},
      {"monotone curve", Quad(0, 0, 30, 10, 10, 20), 0, 1},
      {"control just above snaps", Quad(0, 10, 20, 8, 40, 30), 0, 1},
      {"curve turning in y", Quad(0, 10, 20, -30, 40, 10), 0, 2},
      {"tall curve halved", Quad(0, 0, 100, 300, 0, 600), 0, 4},
      {"tall line kept whole", Line(0, 0, 5, 2000), 0, 1},
      {"wholly below 16000", Line(0, 17000, 5, 18000), 1, 0},
      {"far right becomes a vertical", Line(20000, 0, 40000, 100), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<REdge> edges = Build(c.curve, c.clamp);
    ASSERT_EQ(edges.size(), c.pieces);
    // Taken from the curve as drawn, before the adder orders it: the line from y 20 to y 0 gives
    // false, though its edge still runs from 0 to 20.
    const bool drawnDown = c.curve.anchor2.y > c.curve.anchor1.y;
    for (const REdge& e : edges) {
      EXPECT_LT(e.y0, e.y2);
      EXPECT_GE(e.cy, e.y0);
      EXPECT_LE(e.cy, e.y2);
      // Curves may be at most 256 tall, so the 600-tall one is halved to 300 and again to 150,
      // giving four pieces. Lines get a looser limit, so the 2000-tall one stays whole.
      EXPECT_LE(e.y2 - e.y0, 256 + (e.flags & kEdgeLine ? 4000 : 0));
      EXPECT_EQ((e.flags >> kEdgeRuleShift), kFillRuleWinding);
      if (c.pieces == 1 && std::string(c.what).find("turning") == std::string::npos) {
        EXPECT_EQ((e.flags & kEdgeDown) != 0, drawnDown);
      }
    }
  }
}

TEST(EdgeAdderTest, ATurningCurveGivesHalvesOfOppositeWinding) {
  std::vector<REdge> edges = Build(Quad(0, 10, 20, -30, 40, 10), 0);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_NE(edges[0].flags & kEdgeDown, edges[1].flags & kEdgeDown);
  // At its middle the curve is at y (10 - 60 + 10) / 4 = -10, where it turns. Both halves
  // therefore span -10 to 10 and, once ordered downwards, end at 10.
  for (const REdge& e : edges) EXPECT_EQ(e.y2, 10);
}

TEST(EdgeAdderTest, FarCoordinatesAreClamped) {
  std::vector<REdge> right = Build(Line(20000, 0, 40000, 100), 1);
  ASSERT_EQ(right.size(), 1u);
  // Both ends, 20000 and 40000, land on the same x, so the piece turns vertical but still counts
  // for the winding of its rows.
  EXPECT_EQ(right[0].x0, 32000);
  EXPECT_EQ(right[0].x2, 32000);
  // A piece crossing the range is halved until its pieces fit or are far off.
  std::vector<REdge> across = Build(Line(-50000, 0, 50000, 1000), 1);
  // An empty list would pass the loop below without a check.
  ASSERT_FALSE(across.empty());
  // This line runs right as it runs down, so x0 is each piece's left end and x2 its right end; one
  // bound on each is enough.
  for (const REdge& e : across) {
    EXPECT_GE(e.x0, -32000);
    EXPECT_LE(e.x2, 32000);
  }
}

}  // namespace
