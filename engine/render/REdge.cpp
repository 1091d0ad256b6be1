// Building edges: ordering curves downwards, splitting them where they turn in y or are
// too tall, dropping flat pieces and keeping coordinates inside the 16-bit range.
#include "render/REdge.h"

#include "foundation/ChunkAllocator.h"
#include "render/RColor.h"

namespace {

constexpr int32_t kTallCurve = 256;     // rows; taller curves are halved
constexpr int32_t kControlSnap = 2;     // a control this close outside the anchors is pulled in
constexpr int32_t kDropBeyond = 16000;  // pieces wholly beyond this in y are dropped
constexpr int32_t kCoordLimit = 32000;

void SwapAnchors(CURVE* c) {
  SPOINT t = c->anchor1;
  c->anchor1 = c->anchor2;
  c->anchor2 = t;
}

}  // namespace

void EdgeSetCurve(REdge* edge, const CURVE* curve) {
  edge->x0 = int16_t(curve->anchor1.x);
  edge->y0 = int16_t(curve->anchor1.y);
  edge->cx = int16_t(curve->control.x);
  edge->cy = int16_t(curve->control.y);
  edge->x2 = int16_t(curve->anchor2.x);
  edge->y2 = int16_t(curve->anchor2.y);
  if (CurveFlatness(curve) < 2)
    edge->flags |= kEdgeLine;
  else
    edge->flags &= ~kEdgeLine;
}

void MakeVertLine(CURVE* curve, int32_t x) {
  curve->anchor1.x = curve->control.x = curve->anchor2.x = x;
  if (curve->anchor1.y < -kCoordLimit) curve->anchor1.y = -kCoordLimit;
  if (curve->anchor2.y > kCoordLimit) curve->anchor2.y = kCoordLimit;
  curve->control.y = (curve->anchor1.y + curve->anchor2.y) / 2;
  curve->isLine = 1;
}

uint32_t REdgeAdder::FillBits() const {
  uint32_t slot1 = fill1 ? fill1->slot & kEdgeFill1Mask : 0;
  uint32_t slot2 = fill2 ? fill2->slot & kEdgeFill1Mask : 0;
  return slot1 | (slot2 << kEdgeFill2Shift) | ((rule & 3u) << kEdgeRuleShift);
}

void REdgeAdder::Store(const CURVE* curve, int32_t dir) {
  if (!edgePool || !head) return;
  auto* edge = static_cast<REdge*>(edgePool->Alloc());
  if (!edge) return;
  edge->bucketNext = nullptr;
  edge->flags = FillBits() | (dir > 0 ? kEdgeDown : 0);
  EdgeSetCurve(edge, curve);
  edge->next = *head;
  *head = edge;
}

void REdgeAdder::AddCurve(const CURVE* curve) {
  if (rawEdges) {
    Store(curve, 1);
    return;
  }
  AddOrdered(curve, 1);
}

// drawnDir is the winding of the curve as it is given here; ordering it downwards flips it.
void REdgeAdder::AddOrdered(const CURVE* given, int32_t drawnDir) {
  CURVE c = *given;
  int32_t dir = drawnDir;
  if (c.anchor1.y > c.anchor2.y) {
    SwapAnchors(&c);
    dir = -dir;
  }
  if (!c.isLine) {
    const int32_t y0 = c.anchor1.y, y2 = c.anchor2.y;
    int32_t& cy = c.control.y;
    if (cy < y0 && y0 - cy <= kControlSnap) cy = y0;
    if (cy > y2 && cy - y2 <= kControlSnap) cy = y2;
    if (cy < y0 || cy > y2) {
      // The curve turns in y: cut it at its extreme so each half runs one way.
      if (splitDepth + 1 > kMaxSplitDepth) return;
      ++splitDepth;
      CURVE first, second;
      // The 16.16 ratio of the extreme, worked in 64 bits so that wide content cannot wrap.
      const int64_t t = (int64_t(y0 - int64_t(cy)) * 65536) / (int64_t(y0) + y2 - 2 * int64_t(cy));
      CurveDivide(&c, int32_t(t), &first, &second);
      AddOrdered(&first, dir);
      AddOrdered(&second, dir);
      --splitDepth;
      return;
    }
    if (int64_t(y2) - y0 > kTallCurve) {
      if (splitDepth + 1 > kMaxSplitDepth) return;
      ++splitDepth;
      CURVE first, second;
      CurveDivide(&c, &first, &second);
      AddOrdered(&first, dir);
      AddOrdered(&second, dir);
      --splitDepth;
      return;
    }
  }
  AddPiece(&c, dir);
}

void REdgeAdder::AddPiece(const CURVE* c, int32_t dir) {
  if (c->anchor1.y == c->anchor2.y) return;
  if (clamp) {
    SRECT b;
    CurveBounds(c, &b);
    if (b.ymax < -kDropBeyond || b.ymin > kDropBeyond) return;
    if (b.xmin < -kCoordLimit || b.xmax > kCoordLimit || b.ymin < -kCoordLimit || b.ymax > kCoordLimit) {
      if (b.xmax < -kDropBeyond || b.xmin > kDropBeyond) {
        CURVE line = *c;
        MakeVertLine(&line, b.xmax < -kDropBeyond ? -kCoordLimit : kCoordLimit);
        Store(&line, dir);
        return;
      }
      if (splitDepth <= kMaxSplitDepth - 1) {
        ++splitDepth;
        CURVE first, second;
        CurveDivide(c, &first, &second);
        AddOrdered(&first, dir);
        AddOrdered(&second, dir);
        --splitDepth;
        return;
      }
    }
  }
  Store(c, dir);
}

void REdgeAdder::AddEdge(const SPOINT* p1, const SPOINT* p2) {
  if (p1->y == p2->y) return;
  if (clamp) {
    CURVE line;
    CurveSetLine(p1, p2, &line);
    AddCurve(&line);
    return;
  }
  if (!edgePool || !head) return;
  auto* edge = static_cast<REdge*>(edgePool->Alloc());
  if (!edge) return;
  const bool down = p2->y > p1->y;
  const SPOINT* top = down ? p1 : p2;
  const SPOINT* bottom = down ? p2 : p1;
  edge->bucketNext = nullptr;
  edge->flags = FillBits() | kEdgeLine | (down ? kEdgeDown : 0);
  edge->x0 = int16_t(top->x);
  edge->y0 = int16_t(top->y);
  edge->x2 = int16_t(bottom->x);
  edge->y2 = int16_t(bottom->y);
  edge->cx = int16_t((int32_t(edge->x0) + edge->x2) / 2);
  edge->cy = int16_t((int32_t(edge->y0) + edge->y2) / 2);
  edge->next = *head;
  *head = edge;
}
