// The growable arrays: slot reuse and the first-empty mark of PtrArray, growth of both
// arrays, refused growth, and records copied by their own size.
#include "foundation/PtrArray.h"

#include "HashTestGlobals.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// PtrArray stores bare addresses, so these ints serve only as distinct pointers and their values
// are never read. The tests follow three linked figures: top, the end of the used slots;
// firstEmpty, the lowest hole or top when there is none; and capacity. StructArray grows by the
// same rule but copies whole records into its block. Refusals and live counts from the test
// allocator show that failed growth loses nothing and that blocks are given back.
int a, b, c, d, e;

TEST(PtrArrayTest, RemovedSlotsAreReusedByInsertLowestFirst) {
  TestAllocator allocator;
  {
    PtrArray array(&allocator);
    ASSERT_TRUE(array.AppendPtr(&a));
    ASSERT_TRUE(array.AppendPtr(&b));
    ASSERT_TRUE(array.AppendPtr(&c));
    EXPECT_EQ(array.firstEmpty(), 3);
    EXPECT_TRUE(array.RemovePtr(&b));
    // Removing from the middle leaves a hole and moves nothing, so the indexes of later pointers
    // stay valid.
    EXPECT_EQ(array.top(), 3);
    EXPECT_EQ(array.firstEmpty(), 1);
    ASSERT_TRUE(array.InsertPtr(&d));
    EXPECT_EQ(array.Find(&d), 1);
    EXPECT_EQ(array.firstEmpty(), 3);
    EXPECT_EQ(array.Find(&b), -1);
    EXPECT_FALSE(array.RemovePtr(&b));
    EXPECT_FALSE(array.RemovePtr(nullptr));

    // Removing the last slot lowers top; the lowest hole is refilled first.
    EXPECT_TRUE(array.RemovePtr(&a));
    // Slot 0 is already a hole and &d stays in slot 1, so dropping slot 2 brings top down to 2.
    EXPECT_TRUE(array.RemovePtr(&c));
    EXPECT_EQ(array.top(), 2);
    EXPECT_EQ(array.firstEmpty(), 0);
    EXPECT_EQ(array.FindNextEmptySlot(0), 0);
    // Slot 1 is taken, so the search runs to the end and answers top, which is where an append
    // would go.
    EXPECT_EQ(array.FindNextEmptySlot(1), 2);
    ASSERT_TRUE(array.InsertPtr(&e));
    EXPECT_EQ(array.GetPtr(0), &e);
    EXPECT_EQ(array.firstEmpty(), 2);
    // With the mark equal to top there is no hole left, and the insert appends.
    ASSERT_TRUE(array.InsertPtr(&a));
    EXPECT_EQ(array.GetPtr(2), &a);
    EXPECT_EQ(array.top(), 3);
    EXPECT_EQ(array.GetPtr(3), nullptr);
    EXPECT_EQ(array.GetPtr(-1), nullptr);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PtrArrayTest, SetPtrAtTheMarkMovesItToTheNextEmptySlot) {
  TestAllocator allocator;
  PtrArray array(&allocator);
  for (int* p : {&a, &b, &c, &d}) ASSERT_TRUE(array.AppendPtr(p));
  // The mark goes from 4 to 1, then down to 0, leaving slots 0 and 1 empty below &c and &d.
  array.RemovePtr(&b);
  array.RemovePtr(&a);
  EXPECT_EQ(array.firstEmpty(), 0);
  array.SetPtr(0, &e);
  EXPECT_EQ(array.firstEmpty(), 1);
  array.SetPtr(2, &a);  // not the mark: the mark stays
  EXPECT_EQ(array.firstEmpty(), 1);
  // Slots 2 and 3 are occupied, so the mark passes over them to top.
  array.SetPtr(1, &b);
  EXPECT_EQ(array.firstEmpty(), 4);
  array.SetPtr(4, &b);  // beyond top: ignored
  EXPECT_EQ(array.top(), 4);
  EXPECT_EQ(array.Find(&a), 2);
}

TEST(PtrArrayTest, GrowsToSixteenThenTwiceAndFourKeepingContents) {
  TestAllocator allocator;
  PtrArray array(&allocator);
  // 80 pointers go just past the third capacity of 76 and force one more growth. The steps are 2 *
  // 16 + 4 = 36, 2 * 36 + 4 = 76 and 2 * 76 + 4 = 156.
  std::vector<int> values(80);
  std::vector<int> capacities;
  for (int& value : values) {
    ASSERT_TRUE(array.AppendPtr(&value));
    if (capacities.empty() || capacities.back() != array.capacity()) capacities.push_back(array.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{16, 36, 76, 156}));
  for (int i = 0; i < 80; ++i) ASSERT_EQ(array.GetPtr(i), &values[i]);
  // One live block means each growth released the block it replaced.
  EXPECT_EQ(allocator.live(), 1);

  array.Clear();
  EXPECT_EQ(array.top(), 0);
  EXPECT_EQ(array.capacity(), 0);
  EXPECT_EQ(allocator.live(), 0);
  ASSERT_TRUE(array.AppendPtr(&a)) << "a cleared array is usable again";
  EXPECT_EQ(array.capacity(), 16);
}

TEST(PtrArrayTest, RefusedGrowthFailsAndKeepsTheContents) {
  TestAllocator allocator;
  PtrArray array(&allocator);
  allocator.RefuseAll(true);
  // The array was built before the refusal, so this failure shows that the first block is only
  // requested on the first append.
  EXPECT_FALSE(array.AppendPtr(&a));
  EXPECT_FALSE(array.InsertPtr(&a));
  EXPECT_EQ(array.top(), 0);
  allocator.RefuseAll(false);
  // Sixteen pointers fill the first block exactly, so the next append has to grow.
  std::vector<int> values(16);
  for (int& value : values) ASSERT_TRUE(array.AppendPtr(&value));
  allocator.RefuseAll(true);
  EXPECT_FALSE(array.AppendPtr(&a));
  EXPECT_EQ(array.top(), 16);
  EXPECT_EQ(array.firstEmpty(), 16);
  EXPECT_EQ(array.GetPtr(15), &values[15]);
  array.RemovePtr(&values[3]);
  EXPECT_TRUE(array.InsertPtr(&a)) << "reusing a slot needs no memory";
  EXPECT_EQ(array.GetPtr(3), &a);
}

// Six bytes is not a multiple of 4, which leaves two bytes of padding in each element.
struct Record {
  char bytes[6];
};

TEST(StructArrayTest, GrowsLikePtrArrayAndCopiesRecordsByTheirOwnSize) {
  TestAllocator allocator;
  {
    StructArray array(&allocator, sizeof(Record));
    EXPECT_EQ(array.elementSize(), 8u) << "rounded up to a multiple of 4";
    EXPECT_EQ(array.capacity(), 0);
    std::vector<int> capacities;
    for (int i = 0; i < 40; ++i) {
      Record record;
      std::memset(record.bytes, 'a' + i % 26, sizeof(record.bytes));
      auto* copy = static_cast<char*>(array.Append(&record));
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy[6], 0) << "padding past the record stays zero";
      if (capacities.empty() || capacities.back() != array.capacity()) capacities.push_back(array.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 36, 76}));
    // Byte 5 is the record's last, so a copy cut short would show here, as would contents lost in
    // the two growths.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(static_cast<char*>(array.Get(i))[5], 'a' + i % 26) << i;
    EXPECT_EQ(array.Get(40), nullptr);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(StructArrayTest, InitialCapacityAndAppendingOneOfItsOwnRecords) {
  TestAllocator allocator;
  // An explicit capacity takes its block in the constructor, unlike the default one.
  StructArray array(&allocator, 12, 3);
  EXPECT_EQ(array.capacity(), 3);
  EXPECT_EQ(allocator.live(), 1);
  for (uint32_t i = 0; i < 3; ++i) {
    auto* record = static_cast<uint32_t*>(array.Append());
    ASSERT_NE(record, nullptr);
    // Append without a record hands out a zeroed element for the caller to fill in.
    EXPECT_EQ(record[0] | record[1] | record[2], 0u);
    record[0] = i + 1;
  }
  // The fourth record is a copy of the first, which moves as the array grows to 2 * 3 + 4.
  auto* copy = static_cast<uint32_t*>(array.Append(array.Get(0)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(array.capacity(), 10);
  // The argument pointed into the old block, so its bytes must be copied before that block is
  // freed.
  EXPECT_EQ(copy[0], 1u);

  allocator.RefuseAll(true);
  // A refused constructor leaves an empty array, and its later append fails because memory is
  // still refused.
  StructArray refused(&allocator, 12, 3);
  EXPECT_EQ(refused.capacity(), 0);
  EXPECT_EQ(refused.Append(), nullptr);
  while (array.count() < array.capacity()) ASSERT_NE(array.Append(), nullptr);
  EXPECT_EQ(array.Append(), nullptr);
  EXPECT_EQ(array.count(), 10);
  EXPECT_EQ(static_cast<uint32_t*>(array.Get(2))[0], 3u);
  allocator.RefuseAll(false);
}

// A small first block comes from a pool of the small-block allocator and carries no owner
// header: the arrays give their blocks back to their own allocator.
TEST(StructArrayTest, SmallBlocksOfTheSmallBlockAllocatorGoBackToIt) {
  // Declared first so that it is destroyed last: the arrays still need the small-block allocator
  // in their destructors.
  HashTestGlobals memory;
  ASSERT_TRUE(memory.ready);
  ChunkMalloc* small = memory.globals.smallBlockAllocator;
  StructArray array(small, 4, 2);
  ASSERT_EQ(array.capacity(), 2);
  for (int i = 0; i < 20; ++i) ASSERT_NE(array.Append(), nullptr);
  // With 4-byte elements the blocks are 8, 32 and 80 bytes, so growth also has to free a block of
  // one kind after copying to another.
  EXPECT_EQ(array.capacity(), 20) << "2, then 8 and 20 elements: pool items before a headed block";
  array.Clear();
  PtrArray pointers(small);
  ASSERT_TRUE(pointers.AppendPtr(&a));
  pointers.Clear();
}

}  // namespace
