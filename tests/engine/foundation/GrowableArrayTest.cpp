// GrowableArray: insertion and removal at every position, the growth of its room, and an
// array left exactly as it was when the allocator refuses to grow it.
#include "foundation/GrowableArray.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks an int or char array against a counting allocator that can be told to refuse. Contents
// copies the elements into a vector, so a test can compare order and count in one step. The tests
// also read capacity and the allocator's counters, because equal contents alone would not reveal
// an extra allocation or a block still held.
std::vector<int> Contents(const GrowableArray<int>& array) { return std::vector<int>(array.begin(), array.end()); }

TEST(GrowableArrayTest, InsertAndRemoveKeepTheOrderOfTheRest) {
  struct Case {
    const char* name;
    int32_t at;
    int32_t count;
    std::vector<int> afterInsert;
    std::vector<int> afterRemove;
  };
  // Every case starts from {1, 2, 3}, inserts {8, 9} at `at` and then removes `count` from `at`.
  const Case cases[] = {
      {"Front", 0, 2, {8, 9, 1, 2, 3}, {1, 2, 3}},
      {"Middle", 1, 1, {1, 8, 9, 2, 3}, {1, 9, 2, 3}},
      {"End", 3, 2, {1, 2, 3, 8, 9}, {1, 2, 3}},
      {"RemovalPastTheEndIsCut", 2, 100, {1, 2, 8, 9, 3}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAllocator allocator;
    {
      // The array lives in an inner scope so that its destructor has run before the live blocks
      // are counted.
      GrowableArray<int> array(&allocator);
      for (int value : {1, 2, 3}) ASSERT_TRUE(array.Append(value));
      const int inserted[] = {8, 9};
      ASSERT_TRUE(array.Insert(c.at, inserted, 2));
      EXPECT_EQ(Contents(array), c.afterInsert);
      // The count is cut to what follows the position: removing 100 from 2 in {1, 2, 8, 9, 3}
      // drops the last three and leaves {1, 2}.
      array.Remove(c.at, c.count);
      EXPECT_EQ(Contents(array), c.afterRemove);
    }
    EXPECT_EQ(allocator.live(), 0);
  }
}

TEST(GrowableArrayTest, PositionsOutsideTheArrayChangeNothing) {
  TestAllocator allocator;
  GrowableArray<int> array(&allocator);
  for (int value : {1, 2}) ASSERT_TRUE(array.Append(value));
  EXPECT_FALSE(array.Insert(-1, 7));
  // With two elements, position 2 would still be valid for insertion, as at the end, so 3 is the
  // first one outside. Removal needs an existing element, so 2 is already outside there.
  EXPECT_FALSE(array.Insert(3, 7));
  array.Remove(-1);
  array.Remove(2);
  array.Remove(0, 0);
  EXPECT_EQ(Contents(array), (std::vector<int>{1, 2}));
}

TEST(GrowableArrayTest, RoomStartsAtTheFirstCapacityAndThenDoubles) {
  TestAllocator allocator;
  GrowableArray<int> array(&allocator, 3);
  EXPECT_EQ(array.capacity(), 0);
  EXPECT_EQ(allocator.allocs(), 0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 13; ++i) {
    ASSERT_TRUE(array.Append(i));
    // Only changes of capacity are recorded. Thirteen elements need new room at the 1st, 4th, 7th
    // and 13th, hence four allocations.
    if (capacities.empty() || capacities.back() != array.capacity()) capacities.push_back(array.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{3, 6, 12, 24}));
  EXPECT_EQ(allocator.allocs(), 4);
  EXPECT_EQ(allocator.live(), 1);
  // A large insertion takes what it needs at once.
  std::vector<int> many(100, 5);
  ASSERT_TRUE(array.Append(many.data(), 100));
  // Doubling 24 gives 48, too little for 13 + 100 elements, so the capacity becomes exactly 113.
  EXPECT_EQ(array.capacity(), 113);
  EXPECT_EQ(array.count(), 113);
}

TEST(GrowableArrayTest, ReserveTakesExactlyTheRoomAskedFor) {
  TestAllocator allocator;
  GrowableArray<int> array(&allocator);
  // The step from 100 to 150 tells exact growth from doubling, which would give 200.
  for (int32_t step : {50, 100, 150}) {
    ASSERT_TRUE(array.Reserve(step));
    EXPECT_EQ(array.capacity(), step);
  }
  // Less than the room held changes nothing.
  ASSERT_TRUE(array.Reserve(10));
  EXPECT_EQ(array.capacity(), 150);
  EXPECT_EQ(allocator.allocs(), 3);
  // Room made for more elements doubles instead.
  EXPECT_TRUE(array.MakeRoomFor(150));
  EXPECT_EQ(array.capacity(), 150);
  // The argument counts elements beyond those stored. The array is empty, so 150 fit and 151
  // double the room to 300.
  EXPECT_TRUE(array.MakeRoomFor(151));
  EXPECT_EQ(array.capacity(), 300);
  EXPECT_FALSE(array.MakeRoomFor(-1));
}

TEST(GrowableArrayTest, RefusedGrowthLeavesTheArrayAsItWas) {
  TestAllocator allocator;
  GrowableArray<int> array(&allocator, 2);
  ASSERT_TRUE(array.Append(1));
  ASSERT_TRUE(array.Append(2));
  // An unchanged address shows that a refused growth did not move the elements.
  const int* before = array.data();
  allocator.RefuseAll(true);
  EXPECT_FALSE(array.Append(3));
  EXPECT_FALSE(array.Insert(0, 0));
  EXPECT_FALSE(array.Reserve(10));
  EXPECT_FALSE(array.MakeRoomFor(1));
  EXPECT_EQ(array.data(), before);
  EXPECT_EQ(array.capacity(), 2);
  EXPECT_EQ(Contents(array), (std::vector<int>{1, 2}));
  // What fits in the room still goes in without the allocator.
  array.Remove(0);
  // The removal left {2} in room for two, so this insertion needs no growth.
  EXPECT_TRUE(array.Insert(0, 5));
  EXPECT_EQ(Contents(array), (std::vector<int>{5, 2}));
  allocator.RefuseAll(false);
  EXPECT_TRUE(array.Append(3));
  EXPECT_EQ(Contents(array), (std::vector<int>{5, 2, 3}));
}

TEST(GrowableArrayTest, WithoutAnAllocatorNothingGrows) {
  GrowableArray<int> array(nullptr);
  EXPECT_FALSE(array.Append(1));
  EXPECT_TRUE(array.empty());
}

TEST(GrowableArrayTest, ClearKeepsTheRoomAndReleaseHandsItOver) {
  TestAllocator allocator;
  GrowableArray<char> array(&allocator);
  ASSERT_TRUE(array.Append("abc", 3));
  const int32_t room = array.capacity();
  array.Clear();
  EXPECT_TRUE(array.empty());
  EXPECT_EQ(array.capacity(), room);
  EXPECT_EQ(allocator.live(), 1);
  array.Free();
  EXPECT_EQ(array.capacity(), 0);
  EXPECT_EQ(allocator.live(), 0);

  // The fourth character is the terminating zero, which the string comparison below relies on.
  ASSERT_TRUE(array.Append("xyz", 4));
  char* taken = array.Release();
  EXPECT_STREQ(taken, "xyz");
  EXPECT_EQ(array.capacity(), 0);
  EXPECT_EQ(allocator.live(), 1);
  // After Release the block belongs to the caller: the array has no room left, yet the block stays
  // live until it is freed here.
  AllocatorFree(taken);
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace
