// The inflate state of a compressed movie: pieces, the end of the stream, corrupt bodies.
#include "core/swf/SwfCompressInfo.h"

#include "support/TestAllocator.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes depend only on the index, so each run compresses and compares the same 20000 bytes.
Bytes SampleData() {
  Bytes data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 13);
  return data;
}

TEST(SwfCompressInfoTest, InflatesToTheEndThenProducesNothing) {
  TestAllocator allocator;
  Bytes data = SampleData();
  Bytes packed = swf::ZlibCompress(data);
  SwfCompressInfo info(&allocator);
  ASSERT_TRUE(info.Init());
  // One byte more than the data, 20001 in all, so output beyond the expected 20000 would show in
  // the total.
  Bytes out(data.size() + 1);
  size_t total = 0;
  size_t produced = 0;
  const size_t piece = 4096;
  for (size_t at = 0; at < packed.size(); at += piece) {
    // The last piece is whatever remains, so the input is never read past its end.
    size_t n = packed.size() - at < piece ? packed.size() - at : piece;
    ASSERT_EQ(info.Inflate(packed.data() + at, n, out.data() + total, out.size() - total, &produced), 1);
    // The count is per call, so the sum is also the offset at which the next piece writes.
    total += produced;
  }
  EXPECT_TRUE(info.done());
  EXPECT_EQ(total, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  // Trailing bytes after the end of the stream are ignored.
  uint8_t extra[4] = {1, 2, 3, 4};
  EXPECT_EQ(info.Inflate(extra, sizeof(extra), out.data(), out.size(), &produced), 1);
  EXPECT_EQ(produced, 0u);
}

TEST(SwfCompressInfoTest, CorruptBodyFails) {
  TestAllocator allocator;
  SwfCompressInfo info(&allocator);
  ASSERT_TRUE(info.Init());
  // 0x78 0x9C is a valid zlib header (0x789C is 31 * 996), so the failure comes from the body: the
  // low three bits of 0xFF announce a final block of reserved type 3.
  uint8_t garbage[16] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t out[64];
  // Starts nonzero so that the zero expected below must have been written by the failing call.
  size_t produced = 7;
  EXPECT_EQ(info.Inflate(garbage, sizeof(garbage), out, sizeof(out), &produced), 0);
  EXPECT_EQ(produced, 0u);
  EXPECT_FALSE(info.done());
}

}  // namespace
