// The stroker's outlines, recorded and sampled with an independent winding count: thin
// lines on pixel rows, grid snapping of thick lines, round caps and joins checked against
// the expected arc points, closed paths without caps, and self-crossing strokes.
#include "render/SStroker.h"

#include "foundation/Fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Segment {
  double x1, y1, x2, y2;
};

// Records the outline; curves are kept as given and flattened for sampling.
class Recorder : public SStrokeSink {
 public:
  void AddCurve(const CURVE* c) override {
    curves.push_back(*c);
    const int steps = 32;
    double px = c->anchor1.x, py = c->anchor1.y;
    for (int i = 1; i <= steps; ++i) {
      double t = double(i) / steps, s = 1 - t;
      double x = s * s * c->anchor1.x + 2 * s * t * c->control.x + t * t * c->anchor2.x;
      double y = s * s * c->anchor1.y + 2 * s * t * c->control.y + t * t * c->anchor2.y;
      segments.push_back({px, py, x, y});
      px = x;
      py = y;
    }
  }
  void AddEdge(const SPOINT* p1, const SPOINT* p2) override {
    edges.push_back({double(p1->x), double(p1->y), double(p2->x), double(p2->y)});
    segments.push_back(edges.back());
  }
  // Non-zero winding number of the outline at (x, y).
  int Winding(double x, double y) const {
    int w = 0;
    for (const Segment& s : segments) {
      if ((s.y1 <= y) == (s.y2 <= y)) continue;
      double cx = s.x1 + (y - s.y1) * (s.x2 - s.x1) / (s.y2 - s.y1);
      if (cx > x) w += s.y2 > s.y1 ? 1 : -1;
    }
    return w;
  }
  bool Inside(double x, double y) const { return Winding(x, y) != 0; }
  bool Empty() const { return segments.empty(); }
  // Every recorded piece joins up: the outline is made of closed loops.
  bool Closed() const {
    int w = 0;
    for (double y = -200.25; y < 400; y += 7.5) w += std::abs(Winding(-1e6, y));
    return w == 0;
  }

  std::vector<CURVE> curves;
  std::vector<Segment> edges;
  std::vector<Segment> segments;
};

CURVE LineCurve(int x1, int y1, int x2, int y2) {
  CURVE c;
  SPOINT a{x1, y1}, b{x2, y2};
  CurveSetLine(&a, &b, &c);
  return c;
}

void Stroke(SStroker* s, int width, std::initializer_list<SPOINT> points) {
  s->BeginStroke(width, nullptr);
  const SPOINT* prev = nullptr;
  for (const SPOINT& p : points) {
    if (prev) {
      CURVE c = LineCurve(prev->x, prev->y, p.x, p.y);
      s->AddStrokeCurve(&c);
    }
    prev = &p;
  }
  s->EndStroke();
}

double Dist(const SPOINT& p, double cx, double cy) { return std::hypot(p.x - cx, p.y - cy); }

// Arcs whose anchors lie on the circle of the given radius around (cx, cy). The arcs'
// radius is a whole number of units (10 / cos 22.5 degrees truncates to 10), so the inner
// anchors, midpoints of two controls, come out up to 1.5 units inside the circle, and
// rounding of the polar points puts some up to a unit outside.
int ArcsAround(const Recorder& r, double cx, double cy, double radius) {
  int n = 0;
  for (const CURVE& c : r.curves) {
    auto on = [&](const SPOINT& p) { return Dist(p, cx, cy) <= radius + 1.0 && Dist(p, cx, cy) >= radius - 1.6; };
    if (on(c.anchor1) && on(c.anchor2)) ++n;
  }
  return n;
}

TEST(Stroker, ZeroLengthSegmentsAddNothing) {
  Recorder r;
  SStroker s(&r, 1);
  s.BeginStroke(20, nullptr);
  CURVE dot = LineCurve(5, 5, 5, 5);
  s.AddStrokeCurve(&dot);
  s.AddStrokeCurve(&dot);
  s.EndStroke();
  EXPECT_TRUE(r.Empty());
  EXPECT_EQ(s.open, 0);
}

// A one-pixel line covers exactly the pixel row (or column) it lies in, at every factor.
TEST(Stroker, OnePixelLinesCoverTheirPixelRowOrColumn) {
  struct Case {
    int factor;
    int offset;  // position of the line inside pixel 5, in supersampled units
    bool vertical;
  } cases[] = {{1, 0, false}, {1, 0, true}, {2, 1, false}, {2, 1, true}, {4, 0, false},
               {4, 1, false}, {4, 2, true}, {4, 3, true},  {4, 3, false}};
  for (const Case& c : cases) {
    Recorder r;
    SStroker s(&r, c.factor);
    const int f = c.factor;
    const int at = 5 * f + c.offset;
    if (c.vertical) {
      Stroke(&s, f, {{at, 2 * f}, {at, 20 * f}});
    } else {
      Stroke(&s, f, {{2 * f, at}, {20 * f, at}});
    }
    EXPECT_TRUE(r.Closed());
    // Sample the centre of every sub-pixel across the line's pixel and its neighbours,
    // in the middle of the line's length.
    for (int sub = 3 * f; sub < 8 * f; ++sub) {
      for (int along = 6 * f; along < 16 * f; ++along) {
        double across = sub + 0.5, length = along + 0.5;
        bool inside = c.vertical ? r.Inside(across, length) : r.Inside(length, across);
        ASSERT_EQ(inside, sub / f == 5) << "factor " << f << " offset " << c.offset
                                        << (c.vertical ? " vertical" : " horizontal") << " sub " << sub;
      }
    }
  }
}

TEST(Stroker, ThickAxisLinesSnapToTheGrid) {
  struct Case {
    int factor, width, x;
    int left, right;  // the outline's sides after snapping
  } cases[] = {
      {4, 4, 40, 40, 44}, {4, 4, 43, 40, 44}, {4, 12, 41, 36, 48}, {4, 8, 41, 36, 44}, {4, 8, 42, 40, 48},
      {2, 6, 20, 18, 24}, {2, 6, 21, 18, 24}, {2, 4, 21, 20, 24},  {1, 5, 21, 19, 23},  // no snapping at factor 1
  };
  for (const Case& c : cases) {
    Recorder r;
    SStroker s(&r, c.factor);
    Stroke(&s, c.width, {{c.x, 10}, {c.x, 200}});
    EXPECT_TRUE(r.Inside(c.left + 0.5, 100)) << c.factor << " " << c.width << " " << c.x;
    EXPECT_TRUE(r.Inside(c.right - 0.5, 100)) << c.factor << " " << c.width << " " << c.x;
    EXPECT_FALSE(r.Inside(c.left - 0.5, 100)) << c.factor << " " << c.width << " " << c.x;
    EXPECT_FALSE(r.Inside(c.right + 0.5, 100)) << c.factor << " " << c.width << " " << c.x;
  }
  // Short lines stay where they are.
  Recorder r;
  SStroker s(&r, 4);
  Stroke(&s, 4, {{41, 10}, {41, 22}});
  EXPECT_TRUE(r.Inside(39.5, 16));
  EXPECT_FALSE(r.Inside(43.5, 16));
}

TEST(Stroker, OpenThickLineGetsHalfCircleCaps) {
  Recorder r;
  SStroker s(&r, 1);
  Stroke(&s, 20, {{20, 50}, {80, 50}});
  EXPECT_TRUE(r.Closed());
  EXPECT_EQ(r.curves.size(), 8u);  // two half circles of four arcs
  EXPECT_EQ(ArcsAround(r, 20, 50, 10), 4);
  EXPECT_EQ(ArcsAround(r, 80, 50, 10), 4);
  // Controls of the arcs lie at the arc radius, FixedDiv(10, cos 22.5 degrees) = 10 units.
  for (const CURVE& c : r.curves) {
    double d = std::min(Dist(c.control, 20, 50), Dist(c.control, 80, 50));
    EXPECT_NEAR(d, 10.0, 0.6);
  }
  struct Sample {
    double x, y;
    bool inside;
  } samples[] = {{50, 40.5, true}, {50, 59.5, true}, {50, 39.5, false}, {50, 60.5, false},
                 {88, 50, true},   {91, 50, false},  {85, 55, true},    {88, 58, false},
                 {12, 50, true},   {9, 50, false},   {15, 45, true},    {12, 42, false}};
  for (const Sample& p : samples) EXPECT_EQ(r.Inside(p.x, p.y), p.inside) << p.x << "," << p.y;
}

TEST(Stroker, RightAngleTurnIsJoinedByTwoArcsOutsideAndAnEdgeInside) {
  Recorder r;
  SStroker s(&r, 1);
  Stroke(&s, 20, {{20, 20}, {80, 20}, {80, 80}});
  EXPECT_TRUE(r.Closed());
  EXPECT_EQ(r.curves.size(), 10u);  // 4 + 4 for the caps, 2 for the join
  EXPECT_EQ(ArcsAround(r, 80, 20, 10), 2);
  // The inner side is one straight edge from the first segment's right end to the second's
  // right start.
  bool innerEdge = false;
  for (const Segment& e : r.edges) innerEdge |= e.x1 == 80 && e.y1 == 30 && e.x2 == 70 && e.y2 == 20;
  EXPECT_TRUE(innerEdge);
  EXPECT_TRUE(r.Inside(86, 14));   // 8.5 from the corner: inside the round join
  EXPECT_FALSE(r.Inside(88, 12));  // 11.3 from it: a mitre would cover this, a round join does not
  EXPECT_TRUE(r.Inside(71, 29));
  EXPECT_FALSE(r.Inside(69, 31));
}

TEST(Stroker, ClosedPathHasRoundCornersAndNoCaps) {
  Recorder r;
  SStroker s(&r, 1);
  Stroke(&s, 10, {{20, 20}, {80, 20}, {80, 80}, {20, 80}, {20, 20}});
  EXPECT_TRUE(r.Closed());
  EXPECT_EQ(r.curves.size(), 8u);  // two arcs at each of the four corners
  for (SPOINT corner : {SPOINT{20, 20}, SPOINT{80, 20}, SPOINT{80, 80}, SPOINT{20, 80}}) {
    EXPECT_EQ(ArcsAround(r, corner.x, corner.y, 5), 2) << corner.x << "," << corner.y;
  }
  EXPECT_TRUE(r.Inside(50, 20.5));
  EXPECT_FALSE(r.Inside(50, 50));  // the hole stays empty
  EXPECT_FALSE(r.Inside(50, 14));
  EXPECT_TRUE(r.Inside(17, 17));       // 4.2 from the corner
  EXPECT_FALSE(r.Inside(15.5, 15.5));  // 6.4 from it
}

TEST(Stroker, ThinStrokeCrossingItselfDoesNotCancel) {
  Recorder r;
  SStroker s(&r, 1);
  Stroke(&s, 1, {{10, 10}, {30, 30}, {30, 10}, {10, 30}});
  EXPECT_TRUE(r.Closed());
  EXPECT_NE(r.Winding(20.5, 20.2), 0);
  EXPECT_NE(r.Winding(19.6, 19.9), 0);
  EXPECT_FALSE(r.Inside(20.5, 25));
}

TEST(Stroker, ThinCurveIsSplitWhereItTurnsAndStaysClosed) {
  Recorder r;
  SStroker s(&r, 1);
  s.BeginStroke(2, nullptr);
  CURVE arch;
  SPOINT a{10, 50}, c{50, -30}, b{90, 50};
  CurveSet(&a, &c, &b, &arch);
  s.AddStrokeCurve(&arch);
  s.EndStroke();
  EXPECT_TRUE(r.Closed());
  EXPECT_GE(r.curves.size(), 4u);  // halved at least once: two sides per piece
  EXPECT_TRUE(r.Inside(50, 10));   // the curve's top (y = 10) is covered
  EXPECT_FALSE(r.Inside(50, 13));
  EXPECT_FALSE(r.Inside(50, 7));
}

TEST(Stroker, JoinSweepsDecideBetweenArcsAndAnEdge) {
  struct Case {
    int fromAngle, toAngle;  // degrees around the centre, radius 10
    size_t arcs;
  } cases[] = {{90, 0, 2}, {180, 0, 4}, {45, 0, 1}, {0, 90, 0}, {30, 0, 1}, {100, -100, 0}, {-100, 100, 4}};
  for (const Case& c : cases) {
    Recorder r;
    SStroker s(&r, 1);
    s.BeginStroke(20, nullptr);
    SPOINT centre{100, 100}, from, to;
    PointPolar(10 << 0, c.fromAngle * kFixedOne, &centre, &from);
    PointPolar(10 << 0, c.toAngle * kFixedOne, &centre, &to);
    s.StrokeJoin(&from, &to, &centre);
    EXPECT_EQ(r.curves.size(), c.arcs) << c.fromAngle << " to " << c.toAngle;
    EXPECT_EQ(r.edges.size(), c.arcs == 0 ? 1u : 0u);
    if (!r.curves.empty()) {
      EXPECT_EQ(r.curves.front().anchor1.x, from.x);
      EXPECT_EQ(r.curves.back().anchor2.x, to.x);
      EXPECT_EQ(r.curves.back().anchor2.y, to.y);
    }
  }
  // Points within 4 units are joined straight.
  Recorder r;
  SStroker s(&r, 1);
  s.BeginStroke(6, nullptr);
  SPOINT centre{0, 0}, from{3, 0}, to{0, 3};
  s.StrokeJoin(&from, &to, &centre);
  EXPECT_TRUE(r.curves.empty());
  EXPECT_EQ(r.edges.size(), 1u);
}

TEST(Stroker, EndingAnEndedStrokeAgainDrawsADotAtItsEnd) {
  Recorder thin;
  SStroker s(&thin, 1);
  Stroke(&s, 2, {{10, 10}, {30, 10}});
  size_t before = thin.edges.size();
  s.EndStroke();
  EXPECT_EQ(thin.edges.size(), before + 4);  // a 2 x 2 square around (30, 10)
  EXPECT_TRUE(thin.Inside(30.5, 10.5));

  Recorder thick;
  SStroker t(&thick, 1);
  Stroke(&t, 20, {{10, 10}, {30, 10}});
  before = thick.curves.size();
  t.EndStroke();
  EXPECT_EQ(thick.curves.size(), before + 8);  // two half circles
  EXPECT_EQ(ArcsAround(thick, 30, 10, 10), 4 + 8);
}

}  // namespace
