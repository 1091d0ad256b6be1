// The engine's hash tables: replacement, growth, the hash and case rules of each kind, the
// walks, and refused allocations at every step without leaks.
#include "foundation/HashTable.h"

#include "foundation/CStringHelpers.h"
#include "HashTestGlobals.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

HashWord Word(const void* p) { return reinterpret_cast<HashWord>(p); }
HashWord Text(const char* s) { return reinterpret_cast<HashWord>(s); }

// A plain table that records every pair it is asked to destroy.
class RecordingTable : public HashTable {
 public:
  RecordingTable(CoreGlobals* globals, uint32_t size) : HashTable(globals, size) {}
  ~RecordingTable() override { Clear(); }
  void DestroyItem(HashWord key, HashWord value) override { destroyed.emplace_back(key, value); }
  std::vector<std::pair<HashWord, HashWord>> destroyed;
};

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.ready);
    liveBefore = memory.main.live();
  }
  // Every bucket went back to the pool and every block back to the main allocator (the
  // pool's emptied chunk comes back with the empty blocks).
  void ExpectNothingHeld() {
    globals()->chunkMediator.FreeEmpties();
    EXPECT_EQ(globals()->itemPool12.chunkCount(), 0u);
    EXPECT_EQ(memory.main.live(), liveBefore);
  }
  CoreGlobals* globals() { return &memory.globals; }

  HashTestGlobals memory;
  int liveBefore = 0;
};

TEST_F(HashTableTest, InsertingAnExistingKeyReplacesInPlaceAndDestroysTheOldPair) {
  {
    RecordingTable table(globals(), 13);
    ASSERT_TRUE(table.InsertItem(7, 100));
    ASSERT_TRUE(table.InsertItem(20, 200));  // same bucket as 7
    ASSERT_TRUE(table.InsertItem(7, 101));
    EXPECT_EQ(table.count(), 2u);
    ASSERT_EQ(table.destroyed.size(), 1u);
    EXPECT_EQ(table.destroyed[0], std::make_pair(HashWord(7), HashWord(100)));
    HashWord value = 0;
    ASSERT_TRUE(table.LookupItem(7, &value));
    EXPECT_EQ(value, 101u);
    ASSERT_TRUE(table.LookupItem(20, &value));
    EXPECT_EQ(value, 200u);

    EXPECT_TRUE(table.RemoveItem(7));
    EXPECT_FALSE(table.RemoveItem(7));
    EXPECT_FALSE(table.LookupItem(7, &value));
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.destroyed.back(), std::make_pair(HashWord(7), HashWord(101)));
    table.destroyed.clear();
  }
  ExpectNothingHeld();
}

TEST_F(HashTableTest, LookupGivesTheBucketIndexFoundOrNot) {
  HashTable table(globals(), 13);
  ASSERT_TRUE(table.InsertItem(40, 1));
  uint32_t index = 99;
  HashWord value = 0;
  EXPECT_TRUE(table.LookupItemAndHash(40, &value, &index));
  EXPECT_EQ(index, 40u % 13u);
  index = 99;
  EXPECT_FALSE(table.LookupItemAndHash(41, &value, &index));
  EXPECT_EQ(index, 41u % 13u);
}

TEST_F(HashTableTest, GrowsFromFiveToElevenAtTheFifthEntryKeepingEveryEntry) {
  {
    HashTable table(globals(), 5);
    for (HashWord key = 1; key <= 4; ++key) ASSERT_TRUE(table.InsertItem(key * 5, key));
    EXPECT_EQ(table.size(), 5u);
    ASSERT_TRUE(table.InsertItem(25, 5));
    EXPECT_EQ(table.size(), 11u);
    EXPECT_EQ(HashTable::GetTableSize(5), 11u);
    for (HashWord key = 1; key <= 5; ++key) {
      HashWord value = 0;
      uint32_t index = 0;
      ASSERT_TRUE(table.LookupItemAndHash(key * 5, &value, &index)) << key;
      EXPECT_EQ(value, key);
      EXPECT_EQ(index, (key * 5) % 11u);
    }
    for (HashWord key = 100; key < 111; ++key) ASSERT_TRUE(table.InsertItem(key, key));
    EXPECT_EQ(table.size(), 23u) << "11 grows to 23 at its eleventh entry";
    EXPECT_EQ(table.count(), 16u);
  }
  ExpectNothingHeld();
}

TEST_F(HashTableTest, IntegerKeysAreSpreadWithThirtyTwoBitWrapping) {
  IntegerHashTable table(globals(), 101);
  const uint32_t keys[] = {0, 1, 12345, 1u << 20, 0xFFFFFFFFu};
  for (uint32_t key : keys) {
    uint32_t index = 0;
    table.LookupItemAndHash(key, nullptr, &index);
    EXPECT_EQ(index, uint32_t(key * 19991u) % 101u) << key;
  }
}

// Walk order: bucket by bucket, each chain from its head (the latest insertion).
TEST_F(HashTableTest, ForEachWalksBucketsInOrderAndChainsFromTheHead) {
  HashTable table(globals(), 13);
  ASSERT_TRUE(table.InsertItem(1, 10));
  ASSERT_TRUE(table.InsertItem(14, 140));
  ASSERT_TRUE(table.InsertItem(2, 20));
  ASSERT_TRUE(table.InsertItem(27, 270));

  std::vector<HashWord> seen;
  table.ForEach([](HashWord value, HashWord user) { reinterpret_cast<std::vector<HashWord>*>(user)->push_back(value); },
                Word(&seen));
  EXPECT_EQ(seen, (std::vector<HashWord>{270, 140, 10, 20}));

  seen.clear();
  table.ForEachUntil(
      [](HashWord value, HashWord user) {
        auto* list = reinterpret_cast<std::vector<HashWord>*>(user);
        list->push_back(value);
        return list->size() < 2;
      },
      Word(&seen));
  EXPECT_EQ(seen, (std::vector<HashWord>{270, 140}));
}

TEST_F(HashTableTest, RemoveIfDestroysExactlyTheMatchingEntries) {
  {
    RecordingTable table(globals(), 13);
    for (HashWord key = 0; key < 12; ++key) ASSERT_TRUE(table.InsertItem(key, key * 10));
    ASSERT_TRUE(table.InsertItem(13, 130));  // shares bucket 0 with key 0
    ASSERT_EQ(table.size(), 27u);
    HashWord limit = 5;
    table.RemoveIf([](HashWord key, HashWord, HashWord user) { return key % 2 == 1 || key > user; }, limit);
    // Kept: 0, 2, 4.
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(table.destroyed.size(), 10u);
    for (HashWord key = 0; key < 14; ++key) {
      bool kept = key == 0 || key == 2 || key == 4;
      EXPECT_EQ(table.LookupItem(key, nullptr), kept) << key;
    }
    table.destroyed.clear();
    table.Clear();
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.destroyed.size(), 3u);
    ASSERT_TRUE(table.InsertItem(3, 30)) << "a cleared table is usable";
  }
  ExpectNothingHeld();
}

TEST_F(HashTableTest, ATableWithoutBucketArrayRefusesEverythingSoftly) {
  memory.RefuseAfterNext(0);
  VarHashTable table(globals(), 7);
  memory.AllowAll();
  EXPECT_EQ(table.size(), 0u);
  uint32_t index = 77;
  EXPECT_FALSE(table.InsertItem(Text("a"), 1));
  EXPECT_FALSE(table.InsertItemUsingHash(Text("a"), 1, 0));
  EXPECT_FALSE(table.LookupItemAndHash(Text("a"), nullptr, &index));
  EXPECT_EQ(index, 77u);
  EXPECT_FALSE(table.RemoveItem(Text("a")));
  EXPECT_EQ(table.Expand(), HashTable::kExpandStopped);
  table.ForEach([](HashWord, HashWord) { ADD_FAILURE(); }, 0);
  table.Clear();
  EXPECT_EQ(table.count(), 0u);
  HashTable zero(globals(), 0);
  EXPECT_EQ(zero.size(), 0u);
  EXPECT_FALSE(zero.InsertItem(1, 1));
}

// Every allocation a table makes (bucket array, base block for buckets, each growth) is
// refused in turn. An insertion that reports success is found afterwards, one that reports
// failure is not, and nothing is left behind.
TEST_F(HashTableTest, RefusedAllocationsAtEveryStepLeaveAConsistentTable) {
  std::set<std::pair<uint32_t, size_t>> outcomes;  // (final size, entries stored)
  // Setting up the globals already carved a base block; its spare chunks are held so that
  // the buckets' first chunk needs a new base block, which the loop refuses in turn.
  ChunkAllocationMediator& mediator = globals()->chunkMediator;
  std::vector<std::pair<void*, int>> held;
  memory.RefuseAfterNext(0);
  for (int c = 0; c < mediator.ClassCount(); ++c) {
    while (void* chunk = mediator.Alloc(c)) held.emplace_back(chunk, c);
  }
  memory.AllowAll();
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE(testing::Message() << "allocations allowed: " << allowed);
    int refusalsBefore = memory.main.refusals();
    {
      memory.RefuseAfterNext(allowed);
      HashTable table(globals(), 5);
      std::vector<HashWord> stored;
      for (HashWord key = 1; key <= 60; ++key) {
        if (table.InsertItem(key, key + 1000)) stored.push_back(key);
      }
      EXPECT_EQ(table.count(), stored.size());
      for (HashWord key = 1; key <= 60; ++key) {
        HashWord value = 0;
        bool found = table.LookupItem(key, &value);
        bool expected = std::find(stored.begin(), stored.end(), key) != stored.end();
        ASSERT_EQ(found, expected) << key;
        if (found) {
          EXPECT_EQ(value, key + 1000);
        }
      }
      if (table.size() != 0 && !stored.empty()) {
        EXPECT_EQ(stored.size(), 60u) << "every bucket comes from the one base block";
      }
      outcomes.emplace(table.size(), stored.size());
      memory.AllowAll();
    }
    ExpectNothingHeld();
    if (memory.main.refusals() == refusalsBefore) break;
  }
  for (auto& chunk : held) mediator.Free(chunk.first, chunk.second);
  EXPECT_TRUE(outcomes.count({0u, 0u})) << "bucket array refused";
  EXPECT_TRUE(outcomes.count({5u, 0u})) << "buckets refused";
  EXPECT_TRUE(outcomes.count({5u, 60u})) << "first growth refused: the table fills its five chains";
  EXPECT_TRUE(outcomes.count({23u, 60u})) << "a later growth refused";
  EXPECT_TRUE(outcomes.count({95u, 60u})) << "nothing refused";
}

// A full table whose growth is refused for lack of memory tries again only once it holds
// twice as many entries: trying at every insertion hashes every key each time, which made
// filling a large table with memory short quadratic. Once memory is back it grows again,
// and a cleared table grows at its size as before.
TEST_F(HashTableTest, RefusedGrowthIsTriedAgainAtTwiceTheCount) {
  class CountingTable : public HashTable {
   public:
    using HashTable::HashTable;
    int Expand() override {
      tries.push_back(count());
      return refuse ? kExpandNoMemory : HashTable::Expand();
    }
    bool refuse = true;
    std::vector<uint32_t> tries;
  };
  {
    CountingTable table(globals(), 5);
    for (HashWord key = 1; key <= 4000; ++key) ASSERT_TRUE(table.InsertItem(key, key));
    const std::vector<uint32_t> doubling = {5, 10, 20, 40, 80, 160, 320, 640, 1280, 2560};
    EXPECT_EQ(table.tries, doubling);
    for (HashWord key = 1; key <= 4000; key += 333) EXPECT_TRUE(table.LookupItem(key, nullptr)) << key;
    table.refuse = false;
    table.tries.clear();
    for (HashWord key = 4001; key <= 5120; ++key) ASSERT_TRUE(table.InsertItem(key, key));
    EXPECT_EQ(table.tries, std::vector<uint32_t>{5120});
    EXPECT_EQ(table.size(), 11u);
    table.Clear();
    table.tries.clear();
    for (HashWord key = 1; key <= 11; ++key) ASSERT_TRUE(table.InsertItem(key, key));
    EXPECT_EQ(table.tries, std::vector<uint32_t>{11});
    EXPECT_EQ(table.size(), 23u);
  }
  ExpectNothingHeld();
}

// A rehash stopped by a key that cannot be hashed at the new size moves nothing, and the
// insertion that reports the failure leaves nothing behind.
TEST_F(HashTableTest, AStoppedGrowthReportsFailureAndKeepsTheTableAsItWas) {
  class SmallOnlyTable : public HashTable {
   public:
    using HashTable::HashTable;
    bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override {
      return size <= 5 && HashTable::HashKey(key, size, index);
    }
  };
  {
    SmallOnlyTable table(globals(), 5);
    for (HashWord key = 1; key <= 4; ++key) ASSERT_TRUE(table.InsertItem(key, key));
    EXPECT_FALSE(table.InsertItem(9, 9));
    EXPECT_EQ(table.count(), 4u);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_FALSE(table.LookupItem(9, nullptr));
    EXPECT_TRUE(table.InsertItem(4, 44)) << "a replacement is stored whatever growth says";
    HashWord value = 0;
    ASSERT_TRUE(table.LookupItem(4, &value));
    EXPECT_EQ(value, 44u);
    for (HashWord key = 1; key <= 3; ++key) EXPECT_TRUE(table.LookupItem(key, nullptr));
  }
  ExpectNothingHeld();
}

// Case rules of C-string keys: "Name" and "NAME" always share a bucket; they are one key
// only while the table is not case-sensitive.
TEST_F(HashTableTest, VarHashTableFoldsCaseInTheHashAndComparesByItsFlag) {
  VarHashTable table(globals(), 31);
  uint32_t a = 0, b = 0;
  table.LookupItemAndHash(Text("Name"), nullptr, &a);
  table.LookupItemAndHash(Text("NAME"), nullptr, &b);
  EXPECT_EQ(a, b);
  // h = 'B' ^ rotl('A', 4)
  table.LookupItemAndHash(Text("ab"), nullptr, &a);
  EXPECT_EQ(a, (0x42u ^ (0x41u << 4)) % 31u);

  ASSERT_TRUE(table.InsertItem(Text("Name"), 1));
  ASSERT_TRUE(table.InsertItem(Text("NAME"), 2));
  EXPECT_EQ(table.count(), 1u);
  HashWord value = 0;
  EXPECT_TRUE(table.LookupItem(Text("name"), &value));
  EXPECT_EQ(value, 2u);

  table.ModifyFlags(VarHashTable::kCaseSensitive, true);
  EXPECT_FALSE(table.LookupItem(Text("name"), &value));
  ASSERT_TRUE(table.InsertItem(Text("name"), 3));
  EXPECT_EQ(table.count(), 2u);
  table.ModifyFlags(VarHashTable::kCaseSensitive, false);
  EXPECT_EQ(table.flags(), 0u);

  EXPECT_FALSE(table.InsertItem(0, 1)) << "a null key cannot be hashed";
  EXPECT_FALSE(table.LookupItem(0, nullptr));
  EXPECT_FALSE(table.RemoveItem(0));
}

// Owned keys go back to the small-block allocator when replaced, removed or cleared. Keys
// longer than the pooled sizes come from the main allocator, where a leak would show.
TEST_F(HashTableTest, VarHashTableFreesOwnedKeys) {
  {
    VarHashTable table(globals(), 5, VarHashTable::kOwnsKeys);
    ChunkMalloc* small = globals()->smallBlockAllocator;
    const std::string longKey = "a key long enough to come from the main allocator ";
    for (int i = 0; i < 12; ++i) {
      std::string key = longKey + std::to_string(i % 8);
      ASSERT_TRUE(table.InsertItem(Text(CreateStr(small, key.c_str())), i));
    }
    ASSERT_TRUE(table.InsertItem(Text(CreateStr(small, "short")), 1));
    EXPECT_EQ(table.count(), 9u);
    EXPECT_TRUE(table.RemoveItem(Text((longKey + "3").c_str())));
    EXPECT_EQ(table.count(), 8u);
  }
  ExpectNothingHeld();
}

TEST_F(HashTableTest, PropertyTableHashesThreeCharactersAndNeverGrows) {
  CorePlayerPropertyHashTable table(globals(), 7);
  struct Case {
    const char* key;
    uint32_t c1, c2, c3;
  } cases[] = {{"abc", 'a', 'b', 'c'}, {"ABCdef", 'a', 'b', 'c'}, {"x", 'x', 0, 0}, {"_Q", '_', 'q', 0}, {"", 0, 0, 0}};
  for (const Case& c : cases) {
    uint32_t index = 99;
    table.LookupItemAndHash(Text(c.key), nullptr, &index);
    EXPECT_EQ(index, ((c.c3 * 691u + c.c2 * 380u) ^ (c.c1 * 290u)) % 7u) << c.key;
  }

  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("prop" + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(table.InsertItem(Text(keys[i].c_str()), i));
  EXPECT_EQ(table.size(), 7u);
  EXPECT_EQ(table.count(), 40u);
  for (size_t i = 0; i < keys.size(); ++i) {
    HashWord value = 99;
    ASSERT_TRUE(table.LookupItem(Text(("PROP" + std::to_string(i)).c_str()), &value));
    EXPECT_EQ(value, i);
  }
}

// Stand-ins for interned names: each knows its caseless twin.
struct FakeName {
  const FakeName* twin;
};
const void* TwinOf(HashWord name) { return reinterpret_cast<const FakeName*>(name)->twin; }

TEST_F(HashTableTest, NameTablesArePowersOfTwoAndGrowByDoubling) {
  EXPECT_EQ(ScriptVariableNameHashTable::GetTableSize(0), 1u);
  EXPECT_EQ(ScriptVariableNameHashTable::GetTableSize(1), 1u);
  EXPECT_EQ(ScriptVariableNameHashTable::GetTableSize(5), 8u);
  EXPECT_EQ(ScriptVariableNameHashTable::GetTableSize(16), 16u);
  EXPECT_EQ(ScriptVariableNameHashTable::GetTableSize(0x80000001u), 0u);
  {
    ScriptVariableNameHashTable byDefault(globals(), TwinOf);
    EXPECT_EQ(byDefault.size(), 16u);
  }

  std::vector<FakeName> names(20);
  for (FakeName& name : names) name.twin = &name;
  {
    ScriptVariableNameHashTable table(globals(), TwinOf, 5);
    EXPECT_EQ(table.size(), 8u);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(table.InsertItem(Word(&names[i]), i));
    EXPECT_EQ(table.size(), 8u);
    ASSERT_TRUE(table.InsertItem(Word(&names[7]), 7));
    EXPECT_EQ(table.size(), 16u);
    for (int i = 0; i < 8; ++i) {
      uint32_t index = 0;
      HashWord value = 99;
      ASSERT_TRUE(table.LookupItemAndHash(Word(&names[i]), &value, &index));
      EXPECT_EQ(value, HashWord(i));
      uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(&names[i]) / sizeof(void*));
      EXPECT_EQ(index, (word * 19991u) & 15u);
    }
  }
  ExpectNothingHeld();
}

TEST_F(HashTableTest, NameTablesCompareCaseVariantsByTheirTwinWhenNotCaseSensitive) {
  FakeName lower{nullptr};
  lower.twin = &lower;
  FakeName capital{&lower}, upper{&lower}, other{nullptr}, noTwin{nullptr};
  other.twin = &other;

  ScriptVariableNameHashTable table(globals(), TwinOf);
  EXPECT_TRUE(table.caseSensitive());
  ASSERT_TRUE(table.InsertItem(Word(&capital), 1));
  ASSERT_TRUE(table.InsertItem(Word(&other), 5));
  uint32_t a = 0, b = 0;
  table.LookupItemAndHash(Word(&capital), nullptr, &a);
  table.LookupItemAndHash(Word(&upper), nullptr, &b);
  EXPECT_EQ(a, b) << "case variants share the twin's bucket";
  EXPECT_FALSE(table.LookupItem(Word(&upper), nullptr));

  table.SetCaseSensitive(false);
  HashWord value = 0;
  ASSERT_TRUE(table.LookupItem(Word(&upper), &value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(table.LookupItem(Word(&other), nullptr));
  ASSERT_TRUE(table.InsertItem(Word(&lower), 2));
  EXPECT_EQ(table.count(), 2u) << "the lowercase name replaced its variant";

  EXPECT_FALSE(table.InsertItem(0, 1)) << "a null name cannot be hashed";
  EXPECT_FALSE(table.InsertItem(Word(&noTwin), 1)) << "nor one whose twin cannot be had";
  EXPECT_FALSE(table.LookupItem(Word(&noTwin), nullptr));
}

// Base-block ranges: a lookup searches only the bucket of the address's 32 KB page, so a
// range is found from its first byte up to (not including) its end, and nowhere else, even
// from another page that shares its bucket.
TEST(BaseBlockHashTableTest, FindsAnAddressOnlyInsideARangeOfItsPage) {
  constexpr uintptr_t kPage = uintptr_t(1) << BaseBlockHashTable::kPageShift;
  TestAllocator main;
  {
    BaseBlockHashTable table(&main, 4);
    ASSERT_EQ(table.size(), 4u);
    const uintptr_t start = 9 * kPage + 512, end = 10 * kPage;  // the first part of a range across two pages
    const uintptr_t next = 10 * kPage, nextEnd = 10 * kPage + 6144;
    ASSERT_TRUE(table.InsertItem(start, end));
    ASSERT_TRUE(table.InsertItem(next, nextEnd));
    uint32_t index = 0;
    ASSERT_TRUE(table.LookupItemAndHash(start, nullptr, &index));
    EXPECT_EQ(index, 9u & 3u);
    struct Case {
      uintptr_t address;
      bool found;
    };
    const Case cases[] = {
        {start, true},      {start - 1, false},  {end - 1, true},
        {next, true},       {nextEnd - 1, true}, {nextEnd, false},
        {9 * kPage, false}, {11 * kPage, false}, {start + 4 * kPage, false},  // same bucket, another page
    };
    for (const Case& c : cases) EXPECT_EQ(table.LookupItem2(c.address), c.found) << std::hex << c.address;
    EXPECT_TRUE(table.RemoveItem(start));
    EXPECT_FALSE(table.LookupItem2(start));
    EXPECT_TRUE(table.LookupItem2(next));
  }
  EXPECT_EQ(main.live(), 0);
}

// The table is made before any pool exists, so everything it holds comes from its allocator:
// the bucket array, each bucket, and the doubled array when it grows.
TEST(BaseBlockHashTableTest, TakesEverythingFromItsAllocatorAndGrowsByDoubling) {
  constexpr uintptr_t kPage = uintptr_t(1) << BaseBlockHashTable::kPageShift;
  TestAllocator main;
  {
    BaseBlockHashTable table(&main, 4);
    EXPECT_EQ(main.live(), 1);
    for (uintptr_t i = 0; i < 3; ++i) ASSERT_TRUE(table.InsertItem((i + 1) * kPage, (i + 1) * kPage + 100));
    EXPECT_EQ(main.live(), 4);
    EXPECT_EQ(table.size(), 4u);
    ASSERT_TRUE(table.InsertItem(4 * kPage, 4 * kPage + 100));
    EXPECT_EQ(table.size(), 8u);
    EXPECT_EQ(main.live(), 5) << "the old array went back";
    for (uintptr_t i = 1; i <= 4; ++i) {
      uint32_t index = 0;
      HashWord end = 0;
      ASSERT_TRUE(table.LookupItemAndHash(i * kPage, &end, &index));
      EXPECT_EQ(end, i * kPage + 100);
      EXPECT_EQ(index, uint32_t(i & 7u));
      EXPECT_TRUE(table.LookupItem2(i * kPage + 99));
    }

    main.RefuseAll(true);
    EXPECT_FALSE(table.InsertItem(20 * kPage, 20 * kPage + 1)) << "no bucket";
    EXPECT_FALSE(table.LookupItem2(20 * kPage));
    main.RefuseAll(false);
    EXPECT_EQ(table.count(), 4u);
  }
  EXPECT_EQ(main.live(), 0);

  main.RefuseAll(true);
  BaseBlockHashTable refused(&main, 256);
  main.RefuseAll(false);
  EXPECT_EQ(refused.size(), 0u);
  EXPECT_FALSE(refused.InsertItem(kPage, kPage + 1));
  EXPECT_FALSE(refused.LookupItem2(kPage));
}

}  // namespace
