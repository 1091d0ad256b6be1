// The framework glue the module's parts share: tagged heap blocks, KXError names, and the
// array, string, token and hash containers with their growth rules.
#include <gtest/gtest.h>

#include <string>

#include "HostTestSupport.h"
#include "KXArray.h"
#include "KXHashTable.h"
#include "KXMemory.h"
#include "KXString.h"
#include "KXTokenArray.h"

using namespace glint;

namespace {

// Checks the heap blocks, error names and containers against the kernel's count of live blocks.
// SetUp makes sure the kernel is in place and notes the count, the test body runs, and TearDown
// demands the same count again, so a block that a test or a container leaves behind fails that
// test. Containers are locals of the test bodies, so their destructors have run by the time
// TearDown counts. Tests look at the difference from the starting count, because that count need
// not be zero.
class FrameworkGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestKernel();
    blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
  }
  void TearDown() override { EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore); }

  size_t LiveBlocks() const { return kx::core::KXKernel_GetLiveBlockCount() - blocksBefore; }

  size_t blocksBefore = 0;
};

// Keeps *counter at the number of live instances, so a test sees that constructor and destructor
// ran and not only that memory came and went. The int must outlive the object. A copy would count
// down without having counted up, so handle it by pointer.
struct Counted {
  explicit Counted(int* counter) : counter(counter) { ++*counter; }
  ~Counted() { --*counter; }
  int* counter;
};

TEST_F(FrameworkGlueTest, TaggedBlocksCarryTheirFormInHeaderWordOne) {
  int alive = 0;
  Counted* object = KX_NEW Counted(&alive);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(alive, 1);
  // The header word is 1 for a KX_NEW object, the first argument of KXMemAllocVector for a vector
  // (5 here) and 0 for a plain block.
  EXPECT_EQ(KXMemTag(object), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 8, 0u);

  void* vector = KXMemAllocVector(5, 12, __FILE__, __LINE__);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(KXMemTag(vector), 5u);
  void* plain = KX_MALLOC(3);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(KXMemTag(plain), 0u);
  // One kernel block per request: the header sits in the same block as the payload.
  EXPECT_EQ(LiveBlocks(), 3u);

  KXDelete(object);
  EXPECT_EQ(alive, 0);
  KXMemFree(vector);
  KXMemFree(plain);
  KXMemFree(nullptr);
  KXDelete(static_cast<Counted*>(nullptr));
}

TEST_F(FrameworkGlueTest, EmptyAndOverflowingRequestsGiveNullWithoutAKernelBlock) {
  EXPECT_EQ(KXMemAlloc(0, __FILE__, __LINE__, kKXMemTagPlain), nullptr);
  EXPECT_EQ(KX_MALLOC(0), nullptr);
  EXPECT_EQ(KXMemAllocVector(0, 16, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(KXMemAllocVector(16, 0, __FILE__, __LINE__), nullptr);
  // With a 64-bit size_t, (2^63 - 1) * 4 wraps to 2^64 - 4, so the product itself has to be
  // checked.
  EXPECT_EQ(KXMemAllocVector(SIZE_MAX / 2, 4, __FILE__, __LINE__), nullptr);
  // This size fits in size_t, but adding a header of five or more bytes wraps it to almost
  // nothing, so the check must include the header.
  EXPECT_EQ(KX_MALLOC(SIZE_MAX - 4), nullptr);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(FrameworkGlueTest, ErrorNamesAreCutAfterThirtyOneCharacters) {
  // Of the 36 characters, the 26 letters and five digits are kept: 31, plus the terminator.
  kx::core::KXError error("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 9);
  EXPECT_STREQ(error.GetName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  EXPECT_EQ(error.GetCode(), 9);
  EXPECT_STREQ(kx::core::KXError_InvalidParameters.GetName(), "KXError_InvalidParameters");
  EXPECT_EQ(kx::core::KXError_InvalidParameters.GetCode(), 6);
}

TEST_F(FrameworkGlueTest, ArraysGrowByWholeDoublingsAndZeroWhatTheyAdd) {
  KXArray<uint32_t> array(KXArray<uint32_t>::kDefaultCapacity);
  EXPECT_EQ(array.GetCapacity(), 8u);
  EXPECT_TRUE(array.IsRawCopy());
  struct Step {
    uint32_t size;
    uint32_t capacity;
  };
  // From 8: 9 needs one doubling (16); from 16, 40 gives 32 * (40 / 32 + 1) = 64; shrinking keeps it.
  const Step steps[] = {{3, 8}, {9, 16}, {40, 64}, {2, 64}, {64, 64}, {65, 128}};
  // The steps share one array, so each capacity follows from the one before. Length 64 fills the
  // block without growing it, and 65 gives 128 * (65 / 128 + 1) = 128.
  for (const Step& step : steps) {
    ASSERT_TRUE(array.SetSize(step.size));
    EXPECT_EQ(array.GetLength(), step.size);
    EXPECT_EQ(array.GetCapacity(), step.capacity) << step.size;
  }
  KXArray<uint32_t> fresh;
  ASSERT_TRUE(fresh.SetSize(5));
  EXPECT_EQ(fresh.GetCapacity(), 5u);  // the first block is exactly what is asked
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(fresh[i], 0u);
}

TEST_F(FrameworkGlueTest, ArrayInsertAndRemoveShiftTheElements) {
  KXArray<uint32_t> array;
  ASSERT_TRUE(array.Append(10));
  ASSERT_TRUE(array.Append(30));
  ASSERT_TRUE(array.InsertAt(1, 20));
  ASSERT_TRUE(array.InsertAt(5, 60));  // past the end: the gap is zero
  const uint32_t expected[] = {10, 20, 30, 0, 0, 60};
  ASSERT_EQ(array.GetLength(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(array[i], expected[i]) << i;

  array.RemoveAt(0);
  array.RemoveAt(9);  // ignored
  ASSERT_EQ(array.GetLength(), 5u);
  EXPECT_EQ(array[0], 20u);
  EXPECT_EQ(array[4], 60u);
  // Index 5 is past the length now but still in the block that held six elements, hence the raw
  // pointer.
  EXPECT_EQ(array.GetData()[5], 0u);  // the vacated slot is cleared
}

TEST_F(FrameworkGlueTest, StringsCountTheirTerminatorAndReadEmptyAsEmptyText) {
  KXString text;
  EXPECT_STREQ(text.GetText(), "");
  EXPECT_TRUE(text.IsEmpty());
  ASSERT_TRUE(text.Assign("/data/base"));
  EXPECT_EQ(text.GetTextLength(), 10u);
  ASSERT_TRUE(text.Append("/"));
  ASSERT_TRUE(text.Append("shared-objects"));
  EXPECT_STREQ(text.GetText(), "/data/base/shared-objects");
  // Assigning null succeeds and empties the string; the next append must not find the old path.
  ASSERT_TRUE(text.Assign(nullptr));
  EXPECT_STREQ(text.GetText(), "");
  ASSERT_TRUE(text.Append("x"));
  EXPECT_STREQ(text.GetText(), "x");
}

TEST_F(FrameworkGlueTest, TokenArraysDropEmptyTokens) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"a,b;c", ",;", {"a", "b", "c"}},
      {",,alpha,,beta;;", ",;", {"alpha", "beta"}},
      {"one", ",", {"one"}},
      {",,,", ",", {}},
      {"", ",", {}},
      {"no delimiters here", "", {"no delimiters here"}},
  };
  for (const Case& c : cases) {
    KXTokenArray tokens;
    // Split also succeeds when no token is left, and with no delimiters the whole text is one
    // token.
    ASSERT_TRUE(tokens.Split(c.text, c.delimiters));
    std::vector<std::string> got;
    for (uint32_t i = 0; i < tokens.GetLength(); ++i) got.push_back(tokens[i]);
    EXPECT_EQ(got, c.tokens) << '"' << c.text << '"';
  }
}

TEST_F(FrameworkGlueTest, HashTablesReplaceValuesAndDoubleTheirBucketsPastThreePerBucket) {
  KXHashTable table;
  EXPECT_EQ(table.GetBucketCount(), 8u);
  // The low four bits do not choose the bucket, so keys 16 apart are needed to spread the entries.
  for (uint32_t key = 0; key < 24; ++key) ASSERT_TRUE(table.SetAt(key * 16, key));
  EXPECT_EQ(table.GetBucketCount(), 8u);  // 24 entries are three per bucket: not yet past
  ASSERT_TRUE(table.SetAt(24 * 16, 24));
  EXPECT_EQ(table.GetBucketCount(), 16u);
  ASSERT_TRUE(table.SetAt(5 * 16, 500));  // replaces
  EXPECT_EQ(table.GetCount(), 25u);
  // Looking up every key after the growth shows that no entry was lost when the buckets doubled.
  for (uint32_t key = 0; key <= 24; ++key) {
    uint32_t value = 0;
    ASSERT_TRUE(table.Lookup(key * 16, &value)) << key;
    EXPECT_EQ(value, key == 5 ? 500u : key);
  }
  // Keys that differ only in their low four bits share a bucket and are still told apart.
  ASSERT_TRUE(table.SetAt(5 * 16 + 1, 7));
  uint32_t value = 0;
  ASSERT_TRUE(table.Lookup(5 * 16 + 1, &value));
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(table.Lookup(999999, &value));
  // Emptied, it keeps its buckets and takes entries again.
  table.RemoveAll();
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_FALSE(table.Lookup(5 * 16, &value));
  ASSERT_TRUE(table.SetAt(5 * 16, 1));
  ASSERT_TRUE(table.Lookup(5 * 16, &value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(table.GetCount(), 1u);
}

}  // namespace
