// A player made through the public entry guards its memory in the sanitizer build: a stale read
// of a block the engine gave back, from its arena or from any of its chunk pools, is reported.
#include "foundation/AsanPoison.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A multiple of 16, as aligned_alloc asks of a size for the alignment used below.
constexpr uint32_t kGuardedPlayerBlock = 256 * 1024;

class PlayerMemoryGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VIREO_ASAN) GTEST_SKIP() << "only a sanitizer build guards the player's memory";
    block_ = std::aligned_alloc(16, kGuardedPlayerBlock);
    // The player is made in the block the test supplies, so the block has to outlive it.
    handle_ = ZI_CreatePlayer(block_, kGuardedPlayerBlock, host_.HostObject(), host_.Table(), 0);
    ASSERT_NE(handle_, nullptr);
    player = handle_->player;
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    // Runs after a skip too, when there is no handle. The player lives in the block and must be
    // destroyed before the block is freed.
    if (handle_) ZI_DestroyPlayer(handle_);
    std::free(block_);
  }

  // The volatile access keeps the compiler from dropping a read whose value nobody uses.
  static char Read(const void* at) { return *static_cast<const volatile char*>(at); }

  PlatformPlayer* player = nullptr;

 private:
  FakeHost host_;
  void* block_ = nullptr;
  PX_Object* handle_ = nullptr;
};

TEST_F(PlayerMemoryGuardTest, AStaleReadOfABlockTheEngineGaveBackIsReported) {
  CoreGlobals* globals = player->Globals();
  ChunkAllocator* pools[] = {globals->BucketPool(), globals->RecordPool(), globals->AuxiliaryPool()};
  struct Source {
    const char* name;
    size_t size;
    std::function<void*()> take;
    std::function<void(void*)> give;
  };
  // The lambdas that capture by reference are used only within this test body, while player and
  // globals are still there.
  std::vector<Source> sources = {
      {"main allocator", 200, [&] { return AllocatorAlloc(player->MainAllocator(), 200); },
       [](void* p) { AllocatorFree(p); }},
      {"small blocks", 40, [&] { return globals->SmallBlocks()->Alloc(40); },
       [&](void* p) { globals->SmallBlocks()->Free(p); }},
  };
  const char* const poolNames[] = {"bucket pool", "record pool", "auxiliary pool"};
  for (size_t i = 0; i < 3; ++i) {
    ChunkAllocator* pool = pools[i];
    // The pool is captured by value, because the loop's variable is gone by the time the functions
    // run.
    sources.push_back({poolNames[i], 8, [pool] { return pool->Alloc(); }, [pool](void* p) { pool->Free(p); }});
  }
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    char* freed = static_cast<char*>(source.take());
    ASSERT_NE(freed, nullptr);
    // Writing the whole block shows that it is accessible while it is taken, so the report below
    // can only come from giving it back.
    std::memset(freed, 2, source.size);
    source.give(freed);
    // The read runs in a child process, so the sanitizer's abort ends only the child and the loop
    // goes on. It aims at the middle of the block, byte 100 of 200 for the main allocator.
    EXPECT_DEATH(Read(freed + source.size / 2), "use-after-poison");
  }
}

}  // namespace
