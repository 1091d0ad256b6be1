// The ring a URL stream's worker hands its bytes to the player thread through: writes take what
// fits, growing keeps the bytes in order across the wrap, and bytes written on one thread arrive
// whole and in order on another while the ring grows to its limit and wraps many times.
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
  std::thread writer([&] {
    std::vector<uint8_t> bytes = Sequence(0, total);
    size_t done = 0;
    size_t piece = 1;
    while (done < total) {
      size_t wanted = std::min(piece, total - done);
      done += ring.Write(bytes.data() + done, wanted);
      piece = piece * 3 % 20011 + 1;
      if (ring.Room() == 0) {
        std::lock_guard<std::mutex> held(lock);
        if (!ring.Grow()) std::this_thread::yield();
      }
    }
  });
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

}  // namespace
