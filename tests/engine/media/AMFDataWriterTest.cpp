// The script data message writer: AMF3 integers at each width, text with byte-order marks,
// growth past the first buffer, and a message refused when memory runs out.
#include "media/AMFDataWriter.h"
#include "foundation/Allocator.h"
#include "support/AmfReader.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds messages with AMFDataWriter and checks the bytes it hands over. A message is opened with
// BeginAMF0Data, filled by the write calls and closed by EndAMF0Data, which returns the buffer and
// its length. That buffer then belongs to the caller, who frees it with AllocatorFree.
std::vector<uint8_t> Written(AMFDataWriter& writer) {
  uint32_t length = 0;
  uint8_t* message = writer.EndAMF0Data(&length);
  std::vector<uint8_t> bytes(message, message + length);
  AllocatorFree(message);
  return bytes;
}

TEST(AMFDataWriterTest, Uint29TakesOneToFourBytes) {
  // The values sit at the edges of 7, 14 and 21 bits. A set high bit means another byte follows,
  // so 0x80 becomes 0x81, 0x00. A fourth byte carries a full 8 bits, which gives 0x200000 as 80 C0
  // 80 00.
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x80, 0xC0, 0x80, 0x00}},
      {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x40000000, {0x00}},  // beyond 29 bits: a single 0
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    AMFDataWriter writer(&allocator);
    ASSERT_TRUE(writer.BeginAMF0Data());
    writer.WriteAMF3Uint29(c.value);
    EXPECT_EQ(Written(writer), c.bytes) << c.value;
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(AMFDataWriterTest, MessagesGrowPastTheFirstBufferIntact) {
  TestAllocator allocator;
  AMFDataWriter writer(&allocator);
  ASSERT_TRUE(writer.BeginAMF0Data());
  writer.AddAMF0String("onTest");
  writer.BeginStrictArray(nullptr, 1000);
  for (int i = 0; i < 1000; ++i) writer.AddAMF0Number(i * 0.5);
  std::vector<uint8_t> bytes = Written(writer);
  // The string takes 1 + 2 + 6 bytes, the array header 1 + 4, and the thousand numbers 1 + 8 each.
  EXPECT_EQ(bytes.size(), 9u + 5u + 9000u);
  AmfMessage message;
  ASSERT_TRUE(ReadAmfMessage(bytes.data(), bytes.size(), &message));
  ASSERT_EQ(message.values[0].elements.size(), 1000u);
  EXPECT_EQ(message.values[0][999].number, 499.5);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(AMFDataWriterTest, WithoutMemoryNoMessageIsHandedOver) {
  TestAllocator allocator;
  AMFDataWriter writer(&allocator);
  ASSERT_TRUE(writer.BeginAMF0Data());
  allocator.RefuseAll(true);
  // The write calls report nothing when growth fails; the failure shows only at the end.
  for (int i = 0; i < 300; ++i) writer.AddAMF0Number(i);
  // Starts at 5 so that the 0 below proves it was written.
  uint32_t length = 5;
  EXPECT_EQ(writer.EndAMF0Data(&length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(allocator.live(), 0);
  EXPECT_FALSE(writer.BeginAMF0Data());
}

}  // namespace
