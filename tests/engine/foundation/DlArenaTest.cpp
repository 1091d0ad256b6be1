// The player memory arena: creation, private sbrk, bins, growth through the host, the
// out-of-memory report, hand-back on destroy, its figures, and a randomized stress run.
#include "foundation/DlArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "support/ArenaHost.h"
#include "support/FakeHost.h"

namespace {

constexpr size_t kKB = 1024;

// A caller's region, 8-aligned as the host's blocks are.
class Region {
 public:
  // Counts in 64-bit words to get 8-byte alignment from the vector: the size is rounded up and one
  // spare word added, so 65536 bytes take 8193 words. The spare word lies outside size() and
  // Contains.
  explicit Region(size_t size) : words_((size + 7) / 8 + 1), size_(size) {}
  char* data() { return reinterpret_cast<char*>(words_.data()); }
  size_t size() const { return size_; }
  bool Contains(const void* p, size_t n = 1) const {
    auto* c = static_cast<const char*>(p);
    auto* base = reinterpret_cast<const char*>(words_.data());
    return c >= base && c + n <= base + size_;
  }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

DlMallInfo Info(DlArena* arena) {
  DlMallInfo info;
  public_mALLINFo(&info, arena);
  return info;
}

// The request that needs exactly the given chunk size.
size_t RequestFor(size_t chunkSize) { return chunkSize - kDlWordSize; }

// Holds at any moment between calls: what was obtained is either used or free, the free part
// includes fast chunks and top, and the free total adds the space sbrk has not yet handed out.
// Chunks in ordinary bins are free too, hence the inequality.
void ExpectFiguresAddUp(DlArena* arena) {
  DlMallInfo info = Info(arena);
  EXPECT_EQ(info.arena, info.uordblks + info.fordblks);
  EXPECT_GE(info.fordblks, info.fsmblks + info.keepcost);
  EXPECT_EQ(dlGetFreeMemory(arena), info.fordblks + dlGetAvailableMemory(arena));
}

// The low three bits of a size field are flags, so 41 stands for a chunk of 40 bytes with bit 0
// set.
size_t ChunkSize(const DlChunk* chunk) { return chunk->size & ~size_t(7); }
// Chunks lie back to back, so the size leads to the next one. Not for top, after which no chunk
// follows.
DlChunk* After(DlChunk* chunk) { return reinterpret_cast<DlChunk*>(reinterpret_cast<char*>(chunk) + ChunkSize(chunk)); }

// Checks the lists against the boundary tags of an arena that never left its region:
// every listed chunk is free, linked both ways and in the right bin, every free chunk is
// listed, no two free chunks touch, and the chunks add up to what was obtained.
::testing::AssertionResult ArenaIsConsistent(DlArena* arena, char* firstChunk) {
  std::set<DlChunk*> binned, fast;
  // Largest size found in the large bins passed so far; the next large bin may hold only bigger
  // chunks.
  size_t previousLargeMax = 0;
  for (int i = 1; i < kDlBinCount; ++i) {
    DlChunk* bin = &arena->bins[i];
    size_t lastSize = ~size_t(0);
    for (DlChunk* c = bin->fd; c != bin; c = c->fd) {
      size_t size = ChunkSize(c);
      if (c->fd->bk != c) return ::testing::AssertionFailure() << "broken link in bin " << i;
      if (!binned.insert(c).second) return ::testing::AssertionFailure() << "chunk listed twice, bin " << i;
      // Bin 1 takes chunks of any size in any order, so only its links and duplicates are checked.
      if (i == 1) continue;
      // One bit per bin, 32 to a word: bin 40 is bit 8 of word 1. The test runs only for bins that
      // hold a chunk, so a bit still set for an empty bin is accepted.
      if (!((arena->binMap[i >> 5] >> (i & 31)) & 1u)) return ::testing::AssertionFailure() << "unmarked bin " << i;
      // Small bins hold one size each, eight times the bin number: bin 5 holds chunks of 40.
      if (i < 32 && size != size_t(i) * 8) return ::testing::AssertionFailure() << "size " << size << " in bin " << i;
      // Large bins start at 256 bytes and are sorted from large to small, with equal sizes
      // allowed. lastSize starts at the maximum so that the first chunk passes.
      if (i >= 32 && (size < 256 || size > lastSize || size <= previousLargeMax))
        return ::testing::AssertionFailure() << "size " << size << " out of order in bin " << i;
      lastSize = size;
    }
    if (i >= 32 && bin->fd != bin) previousLargeMax = ChunkSize(bin->fd);
  }
  for (int i = 0; i < kDlFastBinCount; ++i) {
    // Fast bins are single lists that end in null, one size to a bin in steps of 8 from
    // kDlMinChunk: with a minimum of 32, bin 2 holds chunks of 48.
    for (DlChunk* c = arena->fastBins[i]; c; c = c->fd) {
      if (ChunkSize(c) != kDlMinChunk + size_t(i) * 8) return ::testing::AssertionFailure() << "fast bin " << i;
      if (!fast.insert(c).second) return ::testing::AssertionFailure() << "fast chunk listed twice";
    }
  }
  size_t total = 0, freeSeen = 0;
  bool previousFree = false;
  auto* chunk = reinterpret_cast<DlChunk*>(firstChunk);
  while (chunk != arena->top) {
    size_t size = ChunkSize(chunk);
    // A size of 0 would keep the walk on one chunk for ever, and a size too large carries it past
    // top, where the end test of the loop could no longer be met.
    if (size < kDlMinChunk || reinterpret_cast<char*>(chunk) > reinterpret_cast<char*>(arena->top))
      return ::testing::AssertionFailure() << "walk went astray at offset " << total;
    DlChunk* next = After(chunk);
    // Whether a chunk is in use is recorded in bit 0 of the chunk after it, while its own bit 0
    // speaks of the chunk before.
    bool isFree = (next->size & 1) == 0;
    if (((chunk->size & 1) == 0) != previousFree) return ::testing::AssertionFailure() << "stale in-use bit";
    if (isFree) {
      if (previousFree) return ::testing::AssertionFailure() << "two free chunks touch";
      if (!binned.count(chunk)) return ::testing::AssertionFailure() << "free chunk in no bin";
      // prevSize holds the size of the chunk before only while that chunk is free, so it is not
      // compared for chunks in use.
      if (next->prevSize != size) return ::testing::AssertionFailure() << "foot disagrees with head";
      ++freeSeen;
    } else if (binned.count(chunk)) {
      return ::testing::AssertionFailure() << "chunk in use is listed free";
    }
    // Fast chunks stay marked in use so that neighbours do not merge with them.
    if (isFree && fast.count(chunk)) return ::testing::AssertionFailure() << "fast chunk marked free";
    previousFree = isFree;
    total += size;
    chunk = next;
  }
  if (previousFree) return ::testing::AssertionFailure() << "free chunk next to top";
  if ((arena->top->size & 1) == 0) return ::testing::AssertionFailure() << "top lost its in-use bit";
  // Each free chunk seen was found in binned, so equal counts mean that nothing in the bins was
  // missed by the walk.
  if (freeSeen != binned.size()) return ::testing::AssertionFailure() << "bins hold chunks outside the heap";
  if (total + ChunkSize(arena->top) != arena->obtainedTotal)
    return ::testing::AssertionFailure() << "chunks add up to " << total + ChunkSize(arena->top);
  return ::testing::AssertionSuccess();
}

// The arena takes a plain function and a user pointer, so the static Handler gets its counter
// through user. The counter must live as long as the arena may fail a request.
struct FailCounter {
  int calls = 0;
  static void Handler(void* user) { ++static_cast<FailCounter*>(user)->calls; }
};

TEST(DlArenaTest, CreateNeedsRoomBeyondTheState) {
  Region region(64 * kKB);
  EXPECT_EQ(dlCreateAllocator(nullptr, 64 * kKB), nullptr);
  EXPECT_EQ(dlCreateAllocator(region.data(), 0), nullptr);
  EXPECT_EQ(dlCreateAllocator(region.data(), sizeof(DlArena)), nullptr);

  // One byte beyond the state is enough to create the arena, but no chunk fits in it, so even a
  // request of 0 fails.
  DlArena* arena = dlCreateAllocator(region.data(), sizeof(DlArena) + 1);
  ASSERT_EQ(static_cast<void*>(arena), region.data());
  EXPECT_EQ(arena->self, arena);
  EXPECT_EQ(dlGetAvailableMemory(arena), 1u);
  EXPECT_EQ(public_mALLOc(arena, 0), nullptr);
}

TEST(DlArenaTest, UnalignedBlockStartsItsSpaceAtTheNextAlignedAddress) {
  Region region(64 * kKB);
  for (size_t offset = 1; offset < 8; ++offset) {
    char* block = region.data() + offset;
    // 8 bytes less than the region, so that a block moved up by as much as 7 still ends inside it.
    size_t size = region.size() - 8;
    DlArena* arena = dlCreateAllocator(block, size);
    ASSERT_NE(arena, nullptr) << offset;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena->brk) % 8, 0u);
    EXPECT_GE(arena->brk, reinterpret_cast<char*>(arena) + sizeof(DlArena));
    // The bytes skipped for alignment before and after the state count as lost, so the rest is
    // measured from block, not from arena.
    EXPECT_EQ(dlGetAvailableMemory(arena), size - size_t(arena->brk - block));
    void* p = public_mALLOc(arena, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_TRUE(region.Contains(p, 40));
  }
}

TEST(DlArenaTest, RequestsGetChunksThatHoldThemAndStayAligned) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  // Consecutive blocks carved from top are one chunk apart.
  struct Case {
    size_t request;
    size_t chunk;
  } cases[] = {
      {0, kDlMinChunk},
      {1, kDlMinChunk},
      {kDlMinChunk - kDlWordSize, kDlMinChunk},
      {kDlMinChunk - kDlWordSize + 1, kDlMinChunk + 8},
      {100, (100 + kDlWordSize + 7) & ~size_t(7)},
  };
  for (const Case& c : cases) {
    char* a = static_cast<char*>(public_mALLOc(arena, c.request));
    // A second block directly after the first: the distance between the two is the first one's
    // chunk size. With 8-byte words a request of 100 makes 100 + 8 + 7 = 115, cut to 112.
    char* b = static_cast<char*>(public_mALLOc(arena, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size_t(b - a), c.chunk) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  }
  if (sizeof(void*) == 4) {
    EXPECT_EQ(kDlMinChunk, 16u);
    EXPECT_EQ(kDlFastBinLimit, 72u);
    EXPECT_EQ(kDlFastBinCount, 10);
  }
}

TEST(DlArenaTest, SbrkRoundsUpToFourAndNeverHandsOutPart) {
  Region region(8 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  struct Case {
    intptr_t increment;
    size_t advance;
  } cases[] = {{1, 4}, {3, 4}, {4, 4}, {5, 8}, {4096, 4096}};
  for (const Case& c : cases) {
    char* before = arena->brk;
    size_t remaining = dlGetAvailableMemory(arena);
    EXPECT_EQ(dl_sbrk(arena, c.increment), before);
    EXPECT_EQ(size_t(arena->brk - before), c.advance) << c.increment;
    EXPECT_EQ(dlGetAvailableMemory(arena), remaining - c.advance);
  }
  EXPECT_EQ(dl_sbrk(arena, 0), arena->brk);
  EXPECT_EQ(dl_sbrk(arena, -4), DL_SBRK_FAILURE);

  char* before = arena->brk;
  size_t remaining = dlGetAvailableMemory(arena);
  EXPECT_EQ(dl_sbrk(arena, intptr_t(remaining + 1)), DL_SBRK_FAILURE);
  EXPECT_EQ(arena->brk, before);
  EXPECT_EQ(dlGetAvailableMemory(arena), remaining);
  // Taking exactly the rest works because all steps so far were multiples of 4, so rounding up
  // adds nothing.
  EXPECT_EQ(dl_sbrk(arena, intptr_t(remaining)), before);
  EXPECT_EQ(dlGetAvailableMemory(arena), 0u);
}

TEST(DlArenaTest, ArenaStillWorksAfterAnUnalignedSbrk) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  ASSERT_NE(dl_sbrk(arena, 4), DL_SBRK_FAILURE);  // leaves brk off the 8-byte grain on 64-bit
  void* p = public_mALLOc(arena, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  std::memset(p, 0xAB, 100);
  public_fREe(arena, p);
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, FastBinsKeepChunksUpToTheLimitAndLargerOnesCoalesce) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  const size_t fast = kDlFastBinLimit;
  const size_t slow = kDlFastBinLimit + 8;
  void* f1 = public_mALLOc(arena, RequestFor(fast));
  void* f2 = public_mALLOc(arena, RequestFor(fast));
  void* guard1 = public_mALLOc(arena, 8);
  void* s1 = public_mALLOc(arena, RequestFor(slow));
  void* s2 = public_mALLOc(arena, RequestFor(slow));
  void* guard2 = public_mALLOc(arena, 8);
  ASSERT_TRUE(f1 && f2 && guard1 && s1 && s2 && guard2);

  public_fREe(arena, f1);
  public_fREe(arena, f2);
  DlMallInfo info = Info(arena);
  EXPECT_EQ(info.smblks, 2u);
  EXPECT_EQ(info.fsmblks, 2 * fast);
  EXPECT_EQ(info.ordblks, 1u);

  public_fREe(arena, s1);
  public_fREe(arena, s2);
  info = Info(arena);
  EXPECT_EQ(info.smblks, 2u);
  EXPECT_EQ(info.ordblks, 2u);  // the two neighbours became one free chunk
  // Free space less fast chunks and top leaves the merged chunk, which spans both freed ones.
  EXPECT_EQ(info.fordblks - info.fsmblks - info.keepcost, 2 * slow);

  // A fast chunk of the same size comes straight back.
  EXPECT_EQ(public_mALLOc(arena, RequestFor(fast)), f2);
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, LargeRequestConsolidatesFastChunksFirst) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  std::vector<void*> blocks;
  // Eight chunks of 32 bytes side by side. Merged they make 256, the smallest size a large bin
  // takes, and a request of that size first merges what waits in the fast bins.
  for (int i = 0; i < 8; ++i) blocks.push_back(public_mALLOc(arena, 24));
  void* guard = public_mALLOc(arena, 24);
  for (void* p : blocks) public_fREe(arena, p);
  ASSERT_EQ(Info(arena).smblks, 8u);
  // The eight freed neighbours merge into one chunk big enough for the request.
  void* big = public_mALLOc(arena, 8 * DlRequestToChunk(24) - kDlWordSize);
  EXPECT_EQ(big, blocks[0]);
  EXPECT_EQ(Info(arena).smblks, 0u);
  public_fREe(arena, big);
  public_fREe(arena, guard);
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, LargeRequestTakesTheBestFitOfItsBin) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  // Three chunks that share the first large bin, kept apart by guards.
  const size_t sizes[] = {312, 264, 288};
  void* chunks[3];
  for (int i = 0; i < 3; ++i) {
    chunks[i] = public_mALLOc(arena, RequestFor(sizes[i]));
    ASSERT_NE(public_mALLOc(arena, 8), nullptr);
  }
  for (void* p : chunks) public_fREe(arena, p);
  // A chunk of 288 is the smallest that holds 272; the first in descending order would be 312, and
  // then the last request here could not get chunks[0].
  EXPECT_EQ(public_mALLOc(arena, RequestFor(272)), chunks[2]);
  EXPECT_EQ(public_mALLOc(arena, RequestFor(256)), chunks[1]);
  EXPECT_EQ(public_mALLOc(arena, RequestFor(312)), chunks[0]);
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, SmallRequestsKeepCarvingTheLastRemainder) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  char* fits = static_cast<char*>(public_mALLOc(arena, RequestFor(200)));
  ASSERT_NE(public_mALLOc(arena, 8), nullptr);
  char* big = static_cast<char*>(public_mALLOc(arena, RequestFor(1000)));
  ASSERT_NE(public_mALLOc(arena, 8), nullptr);
  public_fREe(arena, fits);
  ASSERT_NE(public_mALLOc(arena, RequestFor(5000)), nullptr);  // sorts it into its small bin
  // Freed after the sorting request, so it is the only chunk not yet sorted into a bin when the
  // next request comes.
  public_fREe(arena, big);

  // The first request is split off the big chunk; the next one continues from the
  // remainder even though a smaller chunk would also fit.
  EXPECT_EQ(public_mALLOc(arena, RequestFor(240)), big);
  // Split at 240, the big chunk leaves 760 bytes, and the 40 come from their front although the
  // 200-byte chunk is closer in size.
  EXPECT_EQ(public_mALLOc(arena, RequestFor(40)), big + 240);
  EXPECT_EQ(public_mALLOc(arena, RequestFor(200)), fits);
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, UsingUpA256KBlockReportsOncePerFailingCall) {
  Region region(256 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  FailCounter fails;
  dlSetAllocFailHandler(arena, &FailCounter::Handler, &fails);

  std::vector<char*> blocks;
  for (;;) {
    char* p = static_cast<char*>(public_mALLOc(arena, 1000));
    if (!p) break;
    ASSERT_TRUE(region.Contains(p, 1000));
    std::memset(p, int(blocks.size() & 0xFF), 1000);
    blocks.push_back(p);
  }
  EXPECT_EQ(fails.calls, 1);
  EXPECT_GT(blocks.size(), 240u);
  // The failing request leaves a tail that is too short for another step of growth; sbrk does not
  // hand out a part of it.
  EXPECT_LT(dlGetAvailableMemory(arena), 4096 + kDlMinChunk + 1000);
  EXPECT_EQ(public_mALLOc(arena, 1000), nullptr);
  EXPECT_EQ(fails.calls, 2);
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t j = 0; j < 1000; ++j) ASSERT_EQ(uint8_t(blocks[i][j]), uint8_t(i & 0xFF)) << i;
  }

  size_t available = dlGetAvailableMemory(arena);
  for (char* p : blocks) public_fREe(arena, p);
  DlMallInfo info = Info(arena);
  // The chunks are too large for the fast bins, so each free merges at once and top ends up as the
  // one chunk.
  EXPECT_EQ(info.ordblks, 1u);
  EXPECT_EQ(info.uordblks, 0u);
  EXPECT_EQ(info.keepcost, info.arena);

  // The same blocks fit again without touching the rest of the region.
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_NE(public_mALLOc(arena, 1000), nullptr);
  EXPECT_EQ(dlGetAvailableMemory(arena), available);
  EXPECT_EQ(fails.calls, 2);
}

TEST(DlArenaTest, RefusedSizesFailWithoutTouchingTheArena) {
  Region region(64 * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  FailCounter fails;
  dlSetAllocFailHandler(arena, &FailCounter::Handler, &fails);
  void* keep = public_mALLOc(arena, 64);
  ASSERT_NE(keep, nullptr);
  // Adding a header word to the largest of these would wrap round to a tiny size. 0xFFFFFFFF does
  // not wrap with 64-bit sizes but is more than the region holds.
  const size_t huge[] = {~size_t(0), ~size_t(0) - 7, ~size_t(0) - 2 * kDlMinChunk, ~size_t(0) / 2, 0xFFFFFFFFu};
  for (size_t size : huge) {
    EXPECT_EQ(public_mALLOc(arena, size), nullptr) << size;
    EXPECT_EQ(public_rEALLOc(arena, keep, size), nullptr) << size;
    EXPECT_EQ(public_rEALLOc(arena, nullptr, size), nullptr) << size;
  }
  EXPECT_EQ(fails.calls, int(sizeof(huge) / sizeof(huge[0])));  // realloc never reports
  // Half the range of size_t, times two, wraps to 0, so the product has to be checked before it
  // becomes a request.
  EXPECT_EQ(public_cALLOc(arena, ~size_t(0) / 2 + 1, 2), nullptr);
  EXPECT_EQ(public_cALLOc(arena, 2, ~size_t(0) / 2 + 1), nullptr);
  EXPECT_EQ(fails.calls, int(sizeof(huge) / sizeof(huge[0])) + 2);
  void* p = public_cALLOc(arena, 10, 12);
  ASSERT_NE(p, nullptr);
  // 10 times 12 is 120 bytes, so the next block starts one chunk of that request further on, 128
  // bytes with 8-byte words.
  EXPECT_EQ(static_cast<char*>(public_mALLOc(arena, 0)) - static_cast<char*>(p), ptrdiff_t(DlRequestToChunk(120)));
  ExpectFiguresAddUp(arena);
}

TEST(DlArenaTest, NullArenaIsANoOp) {
  DlMallInfo info;
  info.arena = 99;
  public_mALLINFo(&info, nullptr);
  EXPECT_EQ(info.arena, 0u);
  EXPECT_EQ(public_mALLOc(nullptr, 8), nullptr);
  EXPECT_EQ(public_rEALLOc(nullptr, nullptr, 8), nullptr);
  EXPECT_EQ(public_cALLOc(nullptr, 1, 8), nullptr);
  EXPECT_EQ(dl_sbrk(nullptr, 4), DL_SBRK_FAILURE);
  EXPECT_EQ(dlGetFreeMemory(nullptr), 0u);
  EXPECT_EQ(dlGetAvailableMemory(nullptr), 0u);
  public_fREe(nullptr, nullptr);
  dlSetAllocFailHandler(nullptr, nullptr, nullptr);
  dlSetSystemMemoryAllocator(nullptr, nullptr, nullptr, nullptr);
  dlDestroyAllocator(nullptr);
}

// --- reallocation ---------------------------------------------------------------------

class DlArenaReallocTest : public ::testing::Test {
 protected:
  void SetUp() override { arena_ = dlCreateAllocator(region_.data(), region_.size()); }
  char* Filled(size_t size, char c) {
    char* p = static_cast<char*>(public_mALLOc(arena_, size));
    if (p) std::memset(p, c, size);
    return p;
  }
  static bool Holds(const char* p, size_t size, char c) {
    return std::all_of(p, p + size, [c](char x) { return x == c; });
  }

  Region region_{256 * kKB};
  DlArena* arena_ = nullptr;
};

TEST_F(DlArenaReallocTest, GrowsInPlaceIntoTopOrAFreeNeighbour) {
  char* last = Filled(300, 'a');
  EXPECT_EQ(public_rEALLOc(arena_, last, 5000), last);  // next to top
  EXPECT_TRUE(Holds(last, 300, 'a'));

  char* first = Filled(300, 'b');
  char* neighbour = Filled(600, 'c');
  char* guard = Filled(16, 'd');
  public_fREe(arena_, neighbour);
  // With 8-byte words the two chunks have 312 and 608 bytes, and 800 needs 808, so the block grows
  // over its neighbour and 112 bytes are left. The guard keeps the neighbour from having merged
  // with top.
  EXPECT_EQ(public_rEALLOc(arena_, first, 800), first);
  EXPECT_TRUE(Holds(first, 300, 'b'));
  EXPECT_TRUE(Holds(guard, 16, 'd'));
  ExpectFiguresAddUp(arena_);
}

TEST_F(DlArenaReallocTest, MovesWhenBlockedAndKeepsTheContents) {
  char* p = Filled(300, 'a');
  char* guard = Filled(16, 'g');
  char* q = static_cast<char*>(public_rEALLOc(arena_, p, 3000));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_TRUE(Holds(q, 300, 'a'));
  EXPECT_TRUE(Holds(guard, 16, 'g'));
  // The old chunk was freed: the same request takes it again.
  EXPECT_EQ(public_mALLOc(arena_, 300), p);
}

TEST_F(DlArenaReallocTest, ShrinkingKeepsTheAddressAndFreesTheTail) {
  char* p = Filled(4000, 'a');
  char* guard = Filled(16, 'g');
  size_t freeBefore = Info(arena_).fordblks;
  EXPECT_EQ(public_rEALLOc(arena_, p, 1000), p);
  EXPECT_TRUE(Holds(p, 1000, 'a'));
  // With 8-byte words 4000 and 1000 take chunks of 4008 and 1008, so the free figure rises by
  // 3000. The request of 996 below also needs 1008, and nothing changes.
  EXPECT_EQ(Info(arena_).fordblks, freeBefore + DlRequestToChunk(4000) - DlRequestToChunk(1000));
  // A cut smaller than a chunk stays with the block.
  EXPECT_EQ(public_rEALLOc(arena_, p, 996), p);
  EXPECT_EQ(Info(arena_).fordblks, freeBefore + DlRequestToChunk(4000) - DlRequestToChunk(1000));
  EXPECT_TRUE(Holds(guard, 16, 'g'));
  ExpectFiguresAddUp(arena_);
}

TEST_F(DlArenaReallocTest, NullBlockAllocatesWithoutTheHandler) {
  FailCounter fails;
  dlSetAllocFailHandler(arena_, &FailCounter::Handler, &fails);
  void* p = public_rEALLOc(arena_, nullptr, 100);
  ASSERT_NE(p, nullptr);
  // Four times the region, so both calls have to fail, and neither may call the handler.
  EXPECT_EQ(public_rEALLOc(arena_, nullptr, 1024 * kKB), nullptr);
  EXPECT_EQ(public_rEALLOc(arena_, p, 1024 * kKB), nullptr);
  EXPECT_EQ(fails.calls, 0);
}

// --- growth through the host ----------------------------------------------------------

class DlArenaHostTest : public ::testing::Test {
 protected:
  FakeHost host_;
  ArenaHost arenaHost_{&host_};
};

TEST_F(DlArenaHostTest, GrowsThroughTheHostInWholeUnits) {
  Region region(64 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  ASSERT_NE(arena, nullptr);
  char* big = static_cast<char*>(public_mALLOc(arena, 100000));
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(region.Contains(big));
  EXPECT_EQ(host_.mallocCalls(), 1);
  EXPECT_EQ(host_.bytesOutstanding(), 4 * FakeHost::kUnitSize);  // 100000 bytes and overhead
  EXPECT_EQ(arenaHost_.hostMemoryTaken(), 4 * FakeHost::kUnitSize);
  ASSERT_NE(arena->extraChain, nullptr);
  char* hostBlock = static_cast<char*>(arena->extraChain->grownBlock);
  EXPECT_TRUE(host_.Owns(hostBlock));
  EXPECT_GE(big, hostBlock);
  EXPECT_LE(big + 100000, hostBlock + 4 * FakeHost::kUnitSize);
  std::memset(big, 0x5A, 100000);

  // Until the next positive sbrk the arena's end is the end of the extra region.
  char* end = static_cast<char*>(dl_sbrk(arena, 0));
  EXPECT_EQ(end, arena->extraStart + arena->extraSize);
  EXPECT_LE(end, hostBlock + 4 * FakeHost::kUnitSize);
  EXPECT_GT(end, hostBlock + 100000);
  // Growing through the host left the private region's break alone, so a positive sbrk still hands
  // out space from there.
  char* brk = arena->brk;
  EXPECT_EQ(dl_sbrk(arena, 8), brk);
  EXPECT_EQ(dl_sbrk(arena, 0), brk + 8);
  EXPECT_TRUE(host_.errors().empty());
  ExpectFiguresAddUp(arena);

  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.blocksOutstanding(), 0u);
}

TEST_F(DlArenaHostTest, EveryGrownRegionGoesBackOnDestroy) {
  Region region(32 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  std::vector<char*> blocks;
  for (int i = 0; i < 200; ++i) {
    size_t size = 1000 + size_t(i % 7) * 3000;
    char* p = static_cast<char*>(public_mALLOc(arena, size));
    ASSERT_NE(p, nullptr) << i;
    std::memset(p, i & 0xFF, size);
    blocks.push_back(p);
    if (i % 3 == 0) {
      // i / 2 runs through 0, 1, 3, 4, 6 and so on, with no index twice and none beyond the blocks
      // already made, so no block is freed twice.
      public_fREe(arena, blocks[size_t(i) / 2]);
      blocks[size_t(i) / 2] = nullptr;
    }
  }
  EXPECT_GT(host_.mallocCalls(), 5);
  EXPECT_EQ(host_.refusals(), 0);
  ExpectFiguresAddUp(arena);
  // Read before destroy, since it is compared with the number of free calls: equal counts mean
  // each region went back once and none earlier.
  size_t grown = host_.blocksOutstanding();
  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.blocksOutstanding(), 0u);
  EXPECT_EQ(host_.freeCalls(), int(grown));
  // The state lies in the caller's region, so it can still be read after the arena is destroyed.
  EXPECT_EQ(arena->extraChain, nullptr);
}

TEST_F(DlArenaHostTest, RefusedHostReportsOutOfMemoryOncePerFailingAllocation) {
  Region region(64 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  void* small = public_mALLOc(arena, 100);
  ASSERT_NE(small, nullptr);
  host_.RefuseMemory(true);

  EXPECT_EQ(public_mALLOc(arena, 200000), nullptr);
  EXPECT_EQ(host_.errors(), std::vector<int>({ArenaHost::kOutOfMemoryError}));
  EXPECT_EQ(host_.refusals(), 2);  // the host is asked once more after a refusal
  // realloc gives null without a report, so the count stays at 1, while calloc for 1000 times 200
  // bytes reports like malloc.
  EXPECT_EQ(public_rEALLOc(arena, small, 200000), nullptr);
  EXPECT_EQ(host_.errors().size(), 1u);
  EXPECT_EQ(public_cALLOc(arena, 1000, 200), nullptr);
  EXPECT_EQ(host_.errors(), std::vector<int>({1, 1}));

  // A refusal the second request gets past costs no report.
  host_.RefuseMemory(false);
  host_.RefuseNextMallocs(1);
  EXPECT_NE(public_mALLOc(arena, 200000), nullptr);
  EXPECT_EQ(host_.errors().size(), 2u);

  // The player may not take host memory: the callback says no without asking.
  arenaHost_.SetHostMemoryAllowed(false);
  int calls = host_.mallocCalls();
  EXPECT_EQ(public_mALLOc(arena, 400000), nullptr);
  EXPECT_EQ(host_.mallocCalls(), calls);
  EXPECT_EQ(host_.errors().size(), 3u);
  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.blocksOutstanding(), 0u);
}

TEST_F(DlArenaHostTest, OnlyTheFirstCallbacksAreKept) {
  FakeHost otherHost;
  ArenaHost other(&otherHost);
  Region region(16 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  dlSetSystemMemoryAllocator(arena, &ArenaHost::GrowCallback, &ArenaHost::FreeCallback, &other);
  ASSERT_NE(public_mALLOc(arena, 50000), nullptr);
  EXPECT_EQ(host_.mallocCalls(), 1);
  EXPECT_EQ(otherHost.mallocCalls(), 0);
  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.blocksOutstanding(), 0u);
  EXPECT_EQ(otherHost.freeCalls(), 0);
}

TEST_F(DlArenaHostTest, DestroyWithoutGrowthTouchesNothing) {
  Region region(64 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  for (int i = 0; i < 10; ++i) ASSERT_NE(public_mALLOc(arena, 1000), nullptr);
  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.mallocCalls(), 0);
  EXPECT_EQ(host_.freeCalls(), 0);
}

TEST_F(DlArenaHostTest, FiguresAreTheSameAfterACreateDestroyCycle) {
  Region region(64 * kKB);
  DlArena* arena = arenaHost_.CreateArena(region.data(), region.size());
  DlMallInfo fresh = Info(arena);
  size_t freshFree = dlGetFreeMemory(arena);
  size_t freshAvailable = dlGetAvailableMemory(arena);
  EXPECT_EQ(fresh.arena, 0u);
  // A new arena already counts an empty top as a chunk, though nothing has been obtained yet.
  EXPECT_EQ(fresh.ordblks, 1u);
  EXPECT_EQ(fresh.fordblks, 0u);
  EXPECT_EQ(freshFree, freshAvailable);
  EXPECT_EQ(freshAvailable, region.size() - size_t(arena->brk - region.data()));

  std::vector<void*> blocks;
  // The sizes add up to 200400 bytes, far more than the region, so part of the blocks come from
  // the host.
  for (int i = 0; i < 100; ++i) blocks.push_back(public_mALLOc(arena, 24 + size_t(i) * 40));
  ExpectFiguresAddUp(arena);
  // Freeing a block adds exactly its chunk to the free figure, fast bin or not.
  for (size_t i = 0; i < blocks.size(); i += 2) {
    size_t before = dlGetFreeMemory(arena);
    public_fREe(arena, blocks[i]);
    EXPECT_EQ(dlGetFreeMemory(arena), before + DlRequestToChunk(24 + i * 40)) << i;
  }
  ExpectFiguresAddUp(arena);
  dlDestroyAllocator(arena);
  EXPECT_EQ(host_.blocksOutstanding(), 0u);

  arena = arenaHost_.CreateArena(region.data(), region.size());
  DlMallInfo again = Info(arena);
  EXPECT_EQ(std::memcmp(&again, &fresh, sizeof(fresh)), 0);
  EXPECT_EQ(dlGetFreeMemory(arena), freshFree);
  EXPECT_EQ(dlGetAvailableMemory(arena), freshAvailable);
}

// --- randomized stress ----------------------------------------------------------------

struct LiveBlock {
  unsigned char* data;
  size_t size;
  unsigned char seed;
};

// The step of 7 makes the bytes repeat only after 256, so contents shifted by a few bytes are
// noticed.
void Fill(LiveBlock& b) {
  for (size_t i = 0; i < b.size; ++i) b.data[i] = static_cast<unsigned char>(b.seed + i * 7);
}

// upTo limits the check to what survives a resize: from 1000 to 300 bytes only the first 300 have
// to match.
bool Intact(const LiveBlock& b, size_t upTo) {
  for (size_t i = 0; i < std::min(b.size, upTo); ++i) {
    if (b.data[i] != static_cast<unsigned char>(b.seed + i * 7)) return false;
  }
  return true;
}

// Half the draws stay below 160 bytes, where fast and small bins serve them, and the rest reach up
// to 147999; 0 can come up too. Plain remainders keep the sequence the same on every library,
// which the standard distributions do not promise.
size_t RandomSize(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
      return rng() % 24;
    case 1:
    case 2:
    case 3:
      return rng() % 160;
    case 4:
    case 5:
      return 160 + rng() % 1000;
    case 6:
      return 1000 + rng() % 8000;
    default:
      return 8000 + rng() % 140000;
  }
}

// Allocates, frees and resizes at random, checking every block's pattern; returns the
// number of steps that could not get memory.
// With firstChunk set, the whole heap is checked every few hundred steps.
int Churn(DlArena* arena, uint32_t seed, int steps, char* firstChunk = nullptr) {
  std::mt19937 rng(seed);
  std::vector<LiveBlock> live;
  int failures = 0;
  for (int step = 0; step < steps; ++step) {
    unsigned op = rng() % 10;
    // With 256 blocks live an op below 5 falls through to the freeing branch, so the number of
    // blocks stays bounded; with none live, every op allocates.
    if ((op < 5 && live.size() < 256) || live.empty()) {
      // Braces evaluate left to right, so the size is drawn before the seed and runs repeat
      // exactly.
      LiveBlock b{nullptr, RandomSize(rng), static_cast<unsigned char>(rng())};
      b.data = static_cast<unsigned char*>(public_mALLOc(arena, b.size));
      if (!b.data) {
        ++failures;
        continue;
      }
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 8, 0u);
      Fill(b);
      live.push_back(b);
    } else if (op < 8) {
      size_t index = rng() % live.size();
      EXPECT_TRUE(Intact(live[index], live[index].size)) << "step " << step;
      public_fREe(arena, live[index].data);
      live[index] = live.back();
      live.pop_back();
    } else {
      LiveBlock& b = live[rng() % live.size()];
      size_t newSize = RandomSize(rng);
      auto* moved = static_cast<unsigned char*>(public_rEALLOc(arena, b.data, newSize));
      if (!moved) {
        ++failures;
        // A refused resize must leave the old block allocated and untouched, so it stays in live.
        EXPECT_TRUE(Intact(b, b.size)) << "step " << step;
        continue;
      }
      b.data = moved;
      // Uses the old size and old seed, so it has to come before both are changed.
      EXPECT_TRUE(Intact(b, newSize)) << "step " << step;
      b.size = newSize;
      b.seed = static_cast<unsigned char>(rng());
      Fill(b);
    }
    if (step % 500 == 0) ExpectFiguresAddUp(arena);
    if (firstChunk && step % 250 == 0) {
      EXPECT_TRUE(ArenaIsConsistent(arena, firstChunk)) << "step " << step;
    }
    // Stops at the first failure, since a damaged heap would only bury it under later ones.
    if (::testing::Test::HasFailure()) return failures;
  }
  for (const LiveBlock& b : live) {
    EXPECT_TRUE(Intact(b, b.size));
    public_fREe(arena, b.data);
  }
  // A large request merges whatever still waits in the fast bins.
  public_fREe(arena, public_mALLOc(arena, 4096));
  return failures;
}

TEST(DlArenaStressTest, RandomChurnInOneRegionEndsAsOneTopChunk) {
  Region region(16 * kKB * kKB);
  DlArena* arena = dlCreateAllocator(region.data(), region.size());
  size_t untouched = dlGetAvailableMemory(arena);
  // The break before the first request is where the first chunk will start, the point the walk
  // needs.
  char* firstChunk = arena->brk;
  int failures = Churn(arena, 20261214u, 20000, firstChunk);
  EXPECT_TRUE(ArenaIsConsistent(arena, firstChunk));
  EXPECT_EQ(failures, 0);
  DlMallInfo info = Info(arena);
  EXPECT_EQ(info.ordblks, 1u);
  EXPECT_EQ(info.smblks, 0u);
  EXPECT_EQ(info.uordblks, 0u);
  EXPECT_EQ(info.keepcost, info.arena);
  // Chunks and unclaimed space together have to make up all that was there at the start.
  EXPECT_EQ(dlGetFreeMemory(arena), untouched);
}

TEST(DlArenaStressTest, RandomChurnAcrossHostRegionsFreesEverything) {
  FakeHost host;
  ArenaHost arenaHost(&host);
  Region region(64 * kKB);
  DlArena* arena = arenaHost.CreateArena(region.data(), region.size());
  host.AllowMallocs(60);  // the host gives out at most 60 regions, then refuses
  // Refusals are expected here, so the failure count is ignored, and firstChunk is left out
  // because the chunks no longer lie in one run.
  Churn(arena, 7u, 20000);
  EXPECT_GT(host.blocksOutstanding(), 1u);
  DlMallInfo info = Info(arena);
  EXPECT_EQ(info.smblks, 0u);
  // Only the fence posts of abandoned tops stay in use.
  EXPECT_LE(info.uordblks, size_t(host.mallocCalls() + 1) * 2 * ((3 * kDlWordSize + 7) & ~size_t(7)));
  ExpectFiguresAddUp(arena);
  dlDestroyAllocator(arena);
  EXPECT_EQ(host.blocksOutstanding(), 0u);
}

}  // namespace
