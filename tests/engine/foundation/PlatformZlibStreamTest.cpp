// The zlib glue: inflating in pieces of any size with every allocation from the engine
// allocator, refused memory and corrupt streams.
#include "foundation/PlatformZlibStream.h"

#include "support/TestAllocator.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes SampleData() {
  Bytes data(20000);
  uint32_t x = 12345;
  for (size_t i = 0; i < data.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Runs of repeated bytes mixed with noise, so the stream has both kinds of blocks.
    data[i] = (i / 64) % 3 == 0 ? uint8_t(x >> 24) : uint8_t(i / 256);
  }
  return data;
}

// Feeds the compressed bytes in pieces of pieceSize and collects the output in pieces
// of outSize.
Bytes InflateInPieces(Allocator* allocator, const Bytes& packed, size_t pieceSize, size_t outSize, int* last) {
  PlatformZlibStream stream(allocator);
  EXPECT_TRUE(stream.Init());
  Bytes result;
  Bytes out(outSize);
  *last = Z_OK;
  for (size_t at = 0; at < packed.size() && *last == Z_OK; at += pieceSize) {
    size_t n = packed.size() - at < pieceSize ? packed.size() - at : pieceSize;
    stream.SetNextIn(packed.data() + at);
    stream.SetAvailIn(uint32_t(n));
    while (stream.AvailIn() > 0 && *last == Z_OK) {
      stream.SetNextOut(out.data());
      stream.SetAvailOut(uint32_t(out.size()));
      *last = stream.Inflate();
      result.insert(result.end(), out.data(), stream.NextOut());
      if (*last == Z_BUF_ERROR) *last = Z_OK;
    }
  }
  EXPECT_EQ(stream.TotalOut(), result.size());
  return result;
}

TEST(PlatformZlibStreamTest, InflatesInPiecesOfAnySize) {
  Bytes data = SampleData();
  Bytes packed = swf::ZlibCompress(data);
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), packed.size()}) {
    TestAllocator allocator;
    int last = 0;
    Bytes result = InflateInPieces(&allocator, packed, piece, 1000, &last);
    EXPECT_EQ(last, Z_STREAM_END) << piece;
    EXPECT_EQ(result, data) << piece;
    EXPECT_GT(allocator.allocs(), 0) << "zlib's state comes from the engine allocator";
  }
}

TEST(PlatformZlibStreamTest, AllocationsAreGivenBack) {
  TestAllocator allocator;
  {
    PlatformZlibStream stream(&allocator);
    ASSERT_TRUE(stream.Init());
    EXPECT_GT(allocator.live(), 0);
  }
  EXPECT_EQ(allocator.live(), 0);
  // A stream never started ends nothing.
  { PlatformZlibStream idle(&allocator); }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformZlibStreamTest, RefusedMemoryFailsInit) {
  TestAllocator allocator;
  allocator.RefuseAll(true);
  PlatformZlibStream stream(&allocator);
  EXPECT_FALSE(stream.Init());
  EXPECT_EQ(stream.Inflate(), Z_STREAM_ERROR);
  EXPECT_EQ(zcalloc(&allocator, 4, 4), nullptr);
  EXPECT_GT(allocator.refusals(), 0);
}

TEST(PlatformZlibStreamTest, CorruptStreamReportsADataError) {
  TestAllocator allocator;
  Bytes packed = swf::ZlibCompress(SampleData());
  packed[0] ^= 0xFF;  // a wrong stream header
  int last = 0;
  InflateInPieces(&allocator, packed, 64, 256, &last);
  EXPECT_EQ(last, Z_DATA_ERROR);
}

}  // namespace
