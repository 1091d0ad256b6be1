// ELocal's code-page helpers: lead bytes, character counts and byte/unit conversion.
#include "foundation/ELocal.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pins down how ELocal classifies bytes, counts characters and converts between bytes and 16-bit
// units. A small code-page number picks the rules: 10 and 13 count as multi-byte, while 0, 1 and
// 14 do not. The converters allocate their results from the heap passed in, so the tests hand
// those buffers back to the same TestAllocator.
TEST(ELocalTest, LeadBytesByCodePage) {
  EXPECT_FALSE(ELocal::IsMultiByte(0));
  EXPECT_FALSE(ELocal::IsMultiByte(1));
  EXPECT_TRUE(ELocal::IsMultiByte(10));
  EXPECT_TRUE(ELocal::IsMultiByte(13));
  EXPECT_FALSE(ELocal::IsMultiByte(14));
  EXPECT_TRUE(ELocal::IsLeadByte(0x81, 10));
  EXPECT_TRUE(ELocal::IsLeadByte(0xFE, 11));
  EXPECT_FALSE(ELocal::IsLeadByte(0xFF, 13));
  EXPECT_TRUE(ELocal::IsLeadByte(0x9F, 12));
  EXPECT_FALSE(ELocal::IsLeadByte(0xA0, 12));
  EXPECT_TRUE(ELocal::IsLeadByte(0xE0, 12));
  EXPECT_FALSE(ELocal::IsLeadByte(0xFD, 12));
  EXPECT_FALSE(ELocal::IsLeadByte(0x81, 1));
}

TEST(ELocalTest, CharacterCounts) {
  const uint8_t bytes[] = {0x82, 0xA0, 0x41, 0x82};
  // 0x82 0xA0 is one two-byte character and 0x41 is another, so three bytes count as 2.
  EXPECT_EQ(ELocal::GetNumOfChars(bytes, 3, 12), 2);
  EXPECT_EQ(ELocal::GetNumOfChars(bytes, 4, 12), 2);  // a trailing lead byte ends the count
  EXPECT_EQ(ELocal::GetNumOfChars(bytes, 4, 1), 4);
  EXPECT_EQ(ELocal::GetNumOfChars(nullptr, 4, 12), 0);
}

TEST(ELocalTest, BytesToUnitsAndBack) {
  TestAllocator heap;
  const uint8_t bytes[] = {'x', 0x82, 0xA0, 0x41, 0x82};
  // Starting at offset 1 skips the 'x'. The pair packs lead byte first into 0x82A0, the dangling
  // 0x82 yields no unit, and a zero unit closes the result.
  uint16_t* units = ELocal::MBCSToWide(&heap, bytes, 1, 4, 12);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 3), (std::vector<uint16_t>{0x82A0, 0x41, 0}));
  char* back = ELocal::WideToMBCS(&heap, units, 0, 2);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back,
               "\x82\xA0"
               "A");
  heap.Free(units);
  heap.Free(back);

  units = ELocal::MBCSToWide(&heap, bytes, 0, 5, 1);  // single-byte: one unit per byte
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units[1], 0x82);
  EXPECT_EQ(units[4], 0x82);
  EXPECT_EQ(units[5], 0);
  heap.Free(units);
  // From here allocation fails, and both converters must report that as null.
  heap.RefuseAll(true);
  EXPECT_EQ(ELocal::MBCSToWide(&heap, bytes, 0, 5, 1), nullptr);
  EXPECT_EQ(ELocal::WideToMBCS(&heap, units, 0, 0), nullptr);
}

}  // namespace
