// The player's memory as the sanitizer build guards it: a stale read of a freed block, a read
// just past a block's end and a second release are reported by AddressSanitizer for each
// allocator that carves blocks out of a larger one, a freed block is not handed out again at
// once, and the blocks held back never cost a request its memory.
#include "foundation/AsanPoison.h"
#include "foundation/ChunkAllocationMediator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/DlArena.h"
#include "foundation/DynHeapAllocator.h"
#include "foundation/MemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

constexpr size_t kRegionBytes = 1 << 20;

void* HostBlock(void*, uint16_t units) { return std::aligned_alloc(16, size_t(units) * DynHeapAllocator::kHostUnit); }
void FreeHostBlock(void*, void* block) { std::free(block); }

// The player's layers: a guarded arena over one region, the main allocator over it, the
// chunk mediator and a pool over that, and the dynamic heap over host blocks.
class GuardedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VIREO_ASAN) GTEST_SKIP() << "only a sanitizer build guards the player's memory";
    arena_ = dlCreateAllocator(region_.data(), kRegionBytes);
    ASSERT_NE(arena_, nullptr);
    dlGuardFreedBlocks(arena_);
    main_.emplace(arena_);
    ASSERT_TRUE(mediator_.Init(&*main_, nullptr, 2048));
    mediator_.GuardFreedItems();
    ASSERT_TRUE(pool_.Init(&mediator_, 24, 2048, true));
    MemoryHooks hooks;
    hooks.allocHostBlock = &HostBlock;
    hooks.freeHostBlock = &FreeHostBlock;
    heap_.SetHooks(hooks);
  }
  void TearDown() override {
    if (!arena_) return;
    pool_.FreeAll();
    mediator_.Destroy();
    dlDestroyAllocator(arena_);
  }

  static char Read(const void* at) { return *static_cast<const volatile char*>(at); }

  std::vector<uint64_t> region_ = std::vector<uint64_t>(kRegionBytes / 8);
  DlArena* arena_ = nullptr;
  std::optional<MemoryAllocator> main_;  // not deleted through its owner: it lives here
  ChunkAllocationMediator mediator_;
  ChunkAllocator pool_;
  DynHeapAllocator heap_{nullptr};
};

TEST_F(GuardedMemoryTest, StaleReadsOverrunsAndSecondReleasesAreReported) {
  // Each allocator hands out a block of `size` bytes and takes it back its own way.
  struct Source {
    const char* name;
    size_t size;
    std::function<void*()> take;
    std::function<void(void*)> give;
  };
  const std::vector<Source> sources = {
      {"arena", 100, [&] { return public_mALLOc(arena_, 100); }, [&](void* p) { public_fREe(arena_, p); }},
      {"main allocator", 100, [&] { return AllocatorAlloc(&*main_, 100); }, [](void* p) { AllocatorFree(p); }},
      {"pool", 24, [&] { return pool_.Alloc(); }, [&](void* p) { pool_.Free(p); }},
      {"dynamic heap", 5000, [&] { return heap_.Alloc(5000); }, [&](void* p) { heap_.Free(p); }},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    char* freed = static_cast<char*>(source.take());
    char* live = static_cast<char*>(source.take());
    ASSERT_TRUE(freed && live);
    std::memset(live, 1, source.size);
    std::memset(freed, 2, source.size);
    source.give(freed);
    EXPECT_DEATH(Read(freed + source.size / 2), "use-after-poison");
    EXPECT_DEATH(Read(live + source.size), "use-after-poison");
    EXPECT_DEATH(source.give(freed), "use-after-poison");
    // The block still in use is whole and can go back once.
    EXPECT_EQ(Read(live + source.size - 1), 1);
    source.give(live);
  }
}

TEST_F(GuardedMemoryTest, FreedBlocksWaitBeforeTheyAreHandedOutAgain) {
  struct Source {
    const char* name;
    std::function<void*()> take;
    std::function<void(void*)> give;
  };
  const std::vector<Source> sources = {
      {"arena", [&] { return public_mALLOc(arena_, 40); }, [&](void* p) { public_fREe(arena_, p); }},
      {"main allocator", [&] { return AllocatorAlloc(&*main_, 40); }, [](void* p) { AllocatorFree(p); }},
      {"pool", [&] { return pool_.Alloc(); }, [&](void* p) { pool_.Free(p); }},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    void* first = source.take();
    ASSERT_NE(first, nullptr);
    source.give(first);
    // Neither the next request nor the next several free-and-take turns get it back.
    std::set<void*> seen;
    for (int i = 0; i < 16; ++i) {
      void* block = source.take();
      ASSERT_NE(block, nullptr);
      EXPECT_NE(block, first) << "turn " << i;
      seen.insert(block);
      source.give(block);
    }
    EXPECT_EQ(seen.size(), 16u) << "each freed block waits its turn";
  }
}

TEST_F(GuardedMemoryTest, HeldBackBlocksCountAsFreeAndNeverCostARequest) {
  // A pool that held items back takes no new chunk for them.
  std::vector<void*> items;
  for (size_t i = 0; i < pool_.itemsPerChunk(); ++i) items.push_back(pool_.Alloc());
  ASSERT_EQ(pool_.chunkCount(), 1u);
  for (void* item : items) pool_.Free(item);
  for (size_t i = 0; i < pool_.itemsPerChunk(); ++i) ASSERT_NE(pool_.Alloc(), nullptr);
  EXPECT_EQ(pool_.chunkCount(), 1u);

  // The arena's figures count a freed block as free at once, as an unguarded arena does.
  DlMallInfo before;
  public_mALLINFo(&before, arena_);
  void* block = public_mALLOc(arena_, 1000);
  ASSERT_NE(block, nullptr);
  public_fREe(arena_, block);
  DlMallInfo after;
  public_mALLINFo(&after, arena_);
  EXPECT_EQ(after.uordblks, before.uordblks);
  EXPECT_EQ(after.arena, after.uordblks + after.fordblks);

  // Filling the region, giving everything back and filling it again takes nothing more of
  // the region and meets no refusal: the held-back blocks are let go before the arena would refuse.
  std::vector<void*> blocks;
  while (void* p = public_mALLOc(arena_, 4000)) blocks.push_back(p);
  ASSERT_GT(blocks.size(), 200u);
  const size_t available = dlGetAvailableMemory(arena_);
  for (void* p : blocks) public_fREe(arena_, p);
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_NE(public_mALLOc(arena_, 4000), nullptr) << i;
  EXPECT_EQ(dlGetAvailableMemory(arena_), available);
}

}  // namespace
