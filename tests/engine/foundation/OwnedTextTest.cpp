// OwnedText: a heap text freed once, by its own allocator, whichever holder ends up with it.
#include "foundation/OwnedText.h"

#include "foundation/CStringHelpers.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Each test counts the live blocks of its own allocator to see when a text is freed. Inner scopes
// end the holders before the final count, and the allocator is declared outside them because their
// destructors still need it.
TEST(OwnedTextTest, FreesItsTextWhenItsScopeEnds) {
  TestAllocator heap;
  {
    OwnedText text(&heap, CreateStr(&heap, "clip"));
    ASSERT_NE(text.Get(), nullptr);
    EXPECT_STREQ(text.Get(), "clip");
    EXPECT_STREQ(text.OrEmpty(), "clip");
    EXPECT_EQ(heap.live(), 1);
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(OwnedTextTest, AMissingTextReadsAsNullOrEmpty) {
  TestAllocator heap;
  OwnedText none(&heap, nullptr);
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_STREQ(none.OrEmpty(), "");
  OwnedText noAllocator(nullptr, nullptr);
  EXPECT_STREQ(noAllocator.OrEmpty(), "");
}

TEST(OwnedTextTest, MovesHandTheTextOverAndAssignmentFreesWhatWasHeld) {
  TestAllocator heap;
  {
    OwnedText first(&heap, CreateStr(&heap, "a"));
    OwnedText second(std::move(first));
    // The source must give up its pointer, or both destructors would free the same text.
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_STREQ(second.Get(), "a");

    OwnedText third(&heap, CreateStr(&heap, "b"));
    EXPECT_EQ(heap.live(), 2);
    // "a" is freed and "b" changes hands, so the count drops from 2 to 1.
    second = std::move(third);
    EXPECT_EQ(heap.live(), 1) << "the text moved over is freed";
    EXPECT_EQ(third.Get(), nullptr);
    // Freeing the held text before taking the new one would lose "b" when both sides are the same
    // object.
    OwnedText& alias = second;
    second = std::move(alias);  // onto itself: kept
    EXPECT_STREQ(second.Get(), "b");
  }
  EXPECT_EQ(heap.live(), 0);
}

}  // namespace
