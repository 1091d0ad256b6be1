// The frame buffer: locks over the host's callbacks (nested, refused, interrupted and
// resumed), the paint stopping when there are no pixels, and the direct drawing operations.
#include "RasterRig.h"

#include <gtest/gtest.h>

namespace {

// These tests drive a pixel buffer whose memory either comes from the host's lock callbacks or is
// handed in by the caller. The host plane counts locks and unlocks, and its next pointer is what
// the following lock will get, null meaning refusal. Painting needs a successful lock first, then
// attaching the rasteriser, then edges and the paint itself; an interrupt gives the pixels back in
// between and a resume asks for them again.
TEST(FrameBufferTest, LocksReachTheHostOnceAndOnlyForItsPlane) {
  RigHostPlane plane;
  plane.pixels.assign(16, 0);
  plane.next = plane.pixels.data();
  FrameBufferHost host{nullptr, nullptr, &plane, 0, nullptr};
  // The callbacks find their plane through the host record, so the counts below go to the local
  // plane and not to the rig's own.
  RasterRig callbacks(1, 1, 1);  // borrow the rig's callback functions through its host record
  host.getLockedFrameBuffer = callbacks.host.getLockedFrameBuffer;
  host.unlockFrameBuffer = callbacks.host.unlockFrameBuffer;

  // With a null pixel pointer the buffer has no memory of its own and shows pixels only while
  // locked.
  PlatformBitBuffer borrowed(&host, nullptr, 0, 4, 4, 16);
  EXPECT_EQ(borrowed.Pixels(), nullptr);
  EXPECT_TRUE(borrowed.LockBits());
  EXPECT_TRUE(borrowed.LockBits());
  EXPECT_EQ(plane.locks, 1);
  borrowed.UnlockBits();
  // Two locks are held, so the first unlock only lowers the count.
  EXPECT_EQ(plane.unlocks, 0);
  borrowed.UnlockBits();
  EXPECT_EQ(plane.unlocks, 1);
  EXPECT_EQ(borrowed.Pixels(), nullptr);
  borrowed.UnlockBits();  // unbalanced: the host is not told twice
  EXPECT_EQ(plane.unlocks, 1);

  std::vector<uint32_t> own(16, 0);
  PlatformBitBuffer wrapped(&host, own.data(), 0, 4, 4, 16);
  EXPECT_TRUE(wrapped.LockBits());
  wrapped.UnlockBits();
  wrapped.UnlockBits();
  wrapped.Interrupt();
  // Both counts are still those of the borrowed buffer: caller-supplied pixels never involve the
  // host, and their pointer outlives unlocks and an interrupt.
  EXPECT_EQ(plane.locks, 1);
  EXPECT_EQ(plane.unlocks, 1);
  EXPECT_EQ(wrapped.Pixels(), reinterpret_cast<uint8_t*>(own.data()));

  plane.next = nullptr;
  EXPECT_FALSE(borrowed.LockBits());
  // A refused lock leaves no count behind, so no unlock is owed for it.
  EXPECT_EQ(borrowed.lockCount, 0);
}

TEST(FrameBufferTest, ARefusedLockStopsThePaint) {
  RasterRig rig(8, 8, 4, 0x11223344u, true);
  RColor* white = rig.Solid(255, 255, 255);
  RigShape shape;
  shape.Rect(1, 1, 7, 7);
  rig.plane.next = nullptr;
  rig.Paint({{rig.Edges(shape, white, kFillRuleWinding), white}});
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(rig.At(x, y), 0x11223344u);
  }
  // Rectangles list x min, x max, y min, y max. At factor 4 the value 32 spans all 8 pixels, and
  // the return of 1 reports that the fill was stopped.
  SRECT all{0, 32, 0, 32};
  EXPECT_EQ(rig.raster->FillRect(&all, SRGB{1, 2, 3, 255}, false), 1);
  EXPECT_EQ(rig.At(3, 3), 0x11223344u);
}

TEST(FrameBufferTest, AResumeWithoutPixelsStopsThePaint) {
  RasterRig rig(8, 8, 2, 0, true);
  RColor* white = rig.Solid(255, 255, 255);
  ASSERT_TRUE(rig.buffer->LockBits());
  rig.raster->Attach(rig.buffer.get(), nullptr, 2);
  white->BuildCache();
  rig.buffer->Interrupt();
  EXPECT_EQ(rig.plane.unlocks, 1);
  // Set only after the first lock has succeeded, so that the refusal hits the resume alone.
  rig.plane.next = nullptr;
  EXPECT_FALSE(rig.buffer->Resume());
  EXPECT_EQ(rig.raster->bits, nullptr);  // the rasteriser was told
  EXPECT_EQ(rig.buffer->lockCount, 0);

  RigShape shape;
  shape.Rect(1, 1, 7, 7);
  REdge* edges = rig.Edges(shape, white, kFillRuleWinding);
  white->next = nullptr;
  rig.raster->BeginPaint();
  rig.raster->AddEdges(edges, white, nullptr);
  EXPECT_EQ(rig.raster->PaintBits(), 1);
  EXPECT_EQ(rig.At(4, 4), 0u);
  rig.buffer->UnlockBits();
  // The failed resume already dropped the lock count to 0, so this last unlock must not reach the
  // host a second time.
  EXPECT_EQ(rig.plane.unlocks, 1);
}

TEST(FrameBufferTest, AResumeOnAMovedPlanePaintsThere) {
  RasterRig rig(8, 8, 1, 0, true);
  RColor* white = rig.Solid(255, 255, 255);
  ASSERT_TRUE(rig.buffer->LockBits());
  rig.raster->Attach(rig.buffer.get(), nullptr, 1);
  white->BuildCache();
  // Stands for the same plane at a new address: after the resume the rasteriser has to write here,
  // and the old pixels must stay 0.
  std::vector<uint32_t> moved(64, 0);
  rig.buffer->Interrupt();
  rig.plane.next = moved.data();
  EXPECT_TRUE(rig.buffer->Resume());
  EXPECT_EQ(rig.raster->bits, reinterpret_cast<uint8_t*>(moved.data()));
  RigShape shape;
  shape.Rect(1, 1, 7, 7);
  REdge* edges = rig.Edges(shape, white, kFillRuleWinding);
  white->next = nullptr;
  rig.raster->BeginPaint();
  rig.raster->AddEdges(edges, white, nullptr);
  rig.raster->PaintBits();
  rig.buffer->UnlockBits();
  EXPECT_EQ(moved[4 * 8 + 4], 0xFFFFFFFFu);
  EXPECT_EQ(rig.At(4, 4), 0u);
}

TEST(FrameBufferTest, DrawingOperations) {
  std::vector<uint32_t> px(8 * 6, 0);
  FrameBufferHost host{nullptr, nullptr, nullptr, 0, nullptr};
  PlatformBitBuffer b(&host, px.data(), 0, 8, 6, 32);
  const SRGB c{0x11, 0x22, 0x33, 0x44};
  // Clipping cuts columns 6 to 20 down to 6 and 7, and rows -3 to 2 down to 0 and 1, since the max
  // ends are exclusive.
  SRECT r{6, 20, -3, 2};
  b.FillRect(&r, c);
  EXPECT_EQ(px[0 * 8 + 6], 0x44112233u);
  EXPECT_EQ(px[1 * 8 + 7], 0x44112233u);
  EXPECT_EQ(px[2 * 8 + 6], 0u);
  EXPECT_EQ(px[0 * 8 + 5], 0u);

  const SRGB w{255, 255, 255, 255};
  // The arguments are x from, x to and y; a range running backwards draws nothing.
  b.DrawHLine(5, 2, 3, w);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px[3 * 8 + x], 0u);
  b.DrawHLine(-10, 10000, 3, w);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px[3 * 8 + x], 0xFFFFFFFFu);

  // A steep line stays connected: every row from 0 to 5 has a pixel in column 0 or 1.
  std::fill(px.begin(), px.end(), 0);
  // Given from bottom to top, with five rows to cross but one column, so stepping along x would
  // leave gaps.
  b.DrawLine(1, 5, 0, 0, w);
  for (int y = 0; y <= 5; ++y) EXPECT_TRUE(px[y * 8] || px[y * 8 + 1]) << y;
  // Off the buffer nothing is written.
  std::fill(px.begin(), px.end(), 0);
  // It crosses all the columns, but its y stays between -5 and -1, above the first row.
  b.DrawLine(-5, -5, 20, -1, w);
  for (uint32_t p : px) EXPECT_EQ(p, 0u);

  // The buffer keeps a pointer to the host record, so a change made after construction takes
  // effect on the next call.
  host.displayFormat = 1;  // another display format: the plain forms do nothing
  b.DrawHLine(0, 7, 0, w);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px[x], 0u);
}

}  // namespace
