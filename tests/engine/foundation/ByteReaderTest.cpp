// The bounded big-endian reader: values of every width, and reads past the end that give 0,
// fail the reader and leave it at the end.
#include "foundation/ByteReader.h"

#include <gtest/gtest.h>

namespace {

// Each byte is its index plus one, so a wrong value shows which offset it was read from.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReaderTest, ReadsEachWidthMostSignificantFirst) {
  struct Case {
    int width;
    uint64_t value;
  } cases[] = {{1, 0x01}, {2, 0x0102}, {3, 0x010203}, {4, 0x01020304}, {8, 0x0102030405060708ull}};
  for (const Case& c : cases) {
    ByteReader in(kBytes, sizeof kBytes);
    EXPECT_EQ(in.Unsigned(c.width), c.value) << c.width;
    EXPECT_EQ(in.Position(), size_t(c.width));
    EXPECT_FALSE(in.Failed());
  }
  // One reader now runs through mixed widths: 1 + 2 + 3 bytes are used and 3 of the 9 remain.
  ByteReader in(kBytes, sizeof kBytes);
  EXPECT_EQ(in.U8(), 0x01);
  EXPECT_EQ(in.U16(), 0x0203);
  EXPECT_EQ(in.U24(), 0x040506u);
  EXPECT_EQ(in.Remaining(), 3u);
  // IEEE 754 form of 1.0: sign 0, biased exponent 0x3FF, fraction 0.
  const uint8_t one[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ByteReader(one, sizeof one).Double(), 1.0);
}

TEST(ByteReaderTest, AReadPastTheEndGivesZeroAndStaysFailed) {
  ByteReader in(kBytes, 3);
  // Three bytes cannot fill four, and the result is 0 rather than the partial 0x010203.
  EXPECT_EQ(in.U32(), 0u);
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(in.Bytes(0), nullptr) << "a failed reader hands out no bytes";

  ByteReader bytes(kBytes, sizeof kBytes);
  EXPECT_EQ(bytes.Bytes(4), kBytes);
  // Five bytes are left after the first four, so six is one too many.
  EXPECT_EQ(bytes.Bytes(6), nullptr);
  EXPECT_TRUE(bytes.Failed());

  ByteReader moved(kBytes, sizeof kBytes);
  // Position 9, just past the last byte, is still valid.
  EXPECT_TRUE(moved.MoveTo(9));
  EXPECT_FALSE(moved.MoveTo(10));
  EXPECT_TRUE(moved.Failed());

  // A null buffer counts as empty whatever size comes with it.
  ByteReader none(nullptr, 5);
  EXPECT_EQ(none.Remaining(), 0u);
  EXPECT_EQ(none.U8(), 0);
  EXPECT_TRUE(none.Failed());
  ByteReader wide(kBytes, sizeof kBytes);
  EXPECT_EQ(wide.Unsigned(9), 0u);
  EXPECT_EQ(wide.Position(), 0u) << "more than eight bytes is no value";
}

}  // namespace
