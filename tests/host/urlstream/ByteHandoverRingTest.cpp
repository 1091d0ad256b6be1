// The ring a URL stream's worker hands its bytes to the player thread through: writes take what
// fits, growing keeps the bytes in order across the wrap, and bytes written on one thread arrive
// whole and in order on another while the ring grows to its limit and wraps many times. A buffer
// the reader lends is filled only while the ring holds nothing older, and bytes still arrive
// whole and in order when the reader lends its buffer whenever it finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "ByteHandoverRing.h"
#include "ModuleGlue.h"
#include "kx/core/KXKernelHost.h"

namespace {

class ByteHandoverRingTest : public ::testing::Test {
 protected:
  void SetUp() override { IKXModule_KXModule_PutKernel(kx::core::KXKernel_GetKernel()); }
};

std::vector<uint8_t> Sequence(size_t from, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((from + i) % 251);
  return bytes;
}

// A writer thread that writes the first total bytes of the sequence in pieces of every size,
// growing the ring under the owner's lock when it is full.
std::thread WriteSequence(glint::ByteHandoverRing* ring, std::mutex* lock, size_t total) {
  return std::thread([=] {
    std::vector<uint8_t> bytes = Sequence(0, total);
    size_t done = 0;
    size_t piece = 1;
    while (done < total) {
      size_t wanted = std::min(piece, total - done);
      done += ring->Write(bytes.data() + done, wanted);
      piece = piece * 3 % 20011 + 1;
      if (ring->Room() == 0) {
        std::lock_guard<std::mutex> held(*lock);
        if (!ring->Grow()) std::this_thread::yield();
      }
    }
  });
}

TEST_F(ByteHandoverRingTest, WritesTakeWhatFitsAndGrowingKeepsTheOrderAcrossTheWrap) {
  glint::ByteHandoverRing ring(16, 64);
  ASSERT_TRUE(ring.Allocate());
  std::vector<uint8_t> bytes = Sequence(0, 40);
  EXPECT_EQ(ring.Write(bytes.data(), 12), 12u);
  std::vector<uint8_t> out(40);
  EXPECT_EQ(ring.Read(out.data(), 8), 8u);
  // 4 held from offset 8: 12 more fit, the last 8 of them at the front of the storage.
  EXPECT_EQ(ring.Write(bytes.data() + 12, 28), 12u);
  EXPECT_EQ(ring.Room(), 0u);
  ASSERT_TRUE(ring.Grow());
  ASSERT_TRUE(ring.Grow());
  EXPECT_EQ(ring.Capacity(), 64u);
  EXPECT_FALSE(ring.Grow());
  EXPECT_EQ(ring.Write(bytes.data() + 24, 16), 16u);
  EXPECT_EQ(ring.Held(), 32u);
  EXPECT_EQ(ring.Read(out.data() + 8, 40), 32u);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(ring.Read(out.data(), 1), 0u);
}

TEST_F(ByteHandoverRingTest, BytesCrossToAnotherThreadWholeAndInOrderWhileTheRingGrowsAndWraps) {
  const size_t total = 8 << 20;
  const size_t limit = 1 << 16;
  glint::ByteHandoverRing ring(1 << 12, limit);
  ASSERT_TRUE(ring.Allocate());
  // The owner's lock: the reader reads under it, the writer grows under it.
  std::mutex lock;
  std::thread writer = WriteSequence(&ring, &lock, total);
  // The reader starts once the writer has filled the ring at its limit.
  for (bool full = false; !full; std::this_thread::yield()) {
    std::lock_guard<std::mutex> held(lock);
    full = ring.AtLimit() && ring.Room() == 0;
  }
  std::vector<uint8_t> received;
  received.reserve(total);
  std::vector<uint8_t> buffer(7001);
  size_t most = 0;
  while (received.size() < total) {
    std::lock_guard<std::mutex> held(lock);
    most = std::max(most, ring.Held());
    size_t moved = ring.Read(buffer.data(), buffer.size());
    received.insert(received.end(), buffer.begin(), buffer.begin() + long(moved));
  }
  writer.join();
  EXPECT_EQ(most, limit);
  EXPECT_TRUE(received == Sequence(0, total));
}

// Each case: bytes already in the ring, the lent buffer's size, one write; where its bytes land.
TEST_F(ByteHandoverRingTest, ALentBufferTakesBytesOnlyWhileTheRingHoldsNothingOlder) {
  struct Case {
    const char* name;
    size_t inRing;
    size_t lent;
    size_t written;
    size_t toLent;
    size_t toRing;
  };
  const Case cases[] = {
      {"all fits the lent buffer", 0, 100, 60, 60, 0},
      {"the rest goes to the ring", 0, 100, 130, 100, 30},
      {"older bytes keep it all in the ring", 5, 100, 60, 0, 60},
      {"a buffer of no size", 0, 0, 60, 0, 60},
  };
  for (const Case& c : cases) {
    glint::ByteHandoverRing ring(256, 256);
    ASSERT_TRUE(ring.Allocate());
    std::vector<uint8_t> bytes = Sequence(0, c.inRing + c.written);
    ring.Write(bytes.data(), c.inRing);
    std::vector<uint8_t> lent(c.lent + 1, 0xEE);
    ring.Lend(lent.data(), c.lent);
    EXPECT_EQ(ring.Write(bytes.data() + c.inRing, c.written), c.written) << c.name;
    EXPECT_EQ(ring.LentFilled(), c.toLent) << c.name;
    size_t filled = 0;
    ASSERT_TRUE(ring.TakeBack(&filled)) << c.name;
    EXPECT_EQ(filled, c.toLent) << c.name;
    EXPECT_FALSE(ring.IsLent()) << c.name;
    EXPECT_EQ(ring.LentFilled(), 0u) << c.name;
    EXPECT_EQ(lent[c.lent], 0xEE) << c.name;
    // The lent buffer's bytes, then the ring's, are the bytes in the order written.
    std::vector<uint8_t> received(lent.begin(), lent.begin() + long(filled));
    std::vector<uint8_t> rest(c.inRing + c.written);
    rest.resize(ring.Read(rest.data(), rest.size()));
    EXPECT_EQ(rest.size(), c.inRing + c.toRing) << c.name;
    received.insert(received.end(), rest.begin(), rest.end());
    EXPECT_TRUE(received == bytes) << c.name;
  }
}

TEST_F(ByteHandoverRingTest, ClearDropsALentBuffer) {
  glint::ByteHandoverRing ring(64, 64);
  ASSERT_TRUE(ring.Allocate());
  std::vector<uint8_t> lent(32, 0);
  ring.Lend(lent.data(), lent.size());
  ring.Clear();
  EXPECT_FALSE(ring.IsLent());
  std::vector<uint8_t> bytes = Sequence(0, 8);
  ring.Write(bytes.data(), bytes.size());
  EXPECT_EQ(ring.Held(), 8u);
  EXPECT_EQ(lent, std::vector<uint8_t>(32, 0));
}

// The reader lends its buffer whenever it finds nothing and takes it back on its next look, as a
// URL stream's passes do; the writer meanwhile writes pieces of every size.
TEST_F(ByteHandoverRingTest, BytesArriveWholeAndInOrderWhenTheReaderLendsItsBufferWhileItWaits) {
  const size_t total = 8 << 20;
  glint::ByteHandoverRing ring(1 << 12, 1 << 16);
  ASSERT_TRUE(ring.Allocate());
  std::mutex lock;
  std::thread writer = WriteSequence(&ring, &lock, total);
  std::vector<uint8_t> received;
  received.reserve(total);
  std::vector<uint8_t> buffer(9001);
  size_t lentBytes = 0;
  while (received.size() < total) {
    std::lock_guard<std::mutex> held(lock);
    size_t moved = 0;
    if (!ring.TakeBack(&moved)) continue;
    lentBytes += moved;
    moved += ring.Read(buffer.data() + moved, buffer.size() - moved);
    received.insert(received.end(), buffer.begin(), buffer.begin() + long(moved));
    if (moved == 0) ring.Lend(buffer.data(), buffer.size());
  }
  writer.join();
  EXPECT_GT(lentBytes, 0u);
  EXPECT_TRUE(received == Sequence(0, total));
}

}  // namespace
