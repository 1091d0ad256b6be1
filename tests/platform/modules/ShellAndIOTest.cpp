// IShell runs registered commands from a command line; IIO's byte caches keep bytes in order
// across wrap-around and growth, taking memory from the creator's allocator when given one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx/core/IIO.h"
#include "kx/core/IShell.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// Checks command dispatch and byte caching with two test doubles. RunCommand calls back into a
// RecordingCommand, which keeps the words it was handed, so the test can later compare what ran
// and how the line was split. A CountingAllocator serves the cache's memory requests, counting
// live blocks and refusing on demand. Both doubles sit on the test's stack, so commands are
// unregistered and the cache is destroyed before the test ends.
class RecordingCommand : public IShellCommand {
 public:
  void Run(int argc, const char* const* argv) override {
    // Copied into strings because runs is read after RunCommand has returned, when argv's pointers
    // may no longer be good.
    std::vector<std::string> words(argv, argv + argc);
    runs.push_back(words);
  }
  std::vector<std::vector<std::string>> runs;
};

TEST(ShellTest, RunsTheNamedCommandWithItsWords) {
  IKXKernel* kernel = KXKernel_GetKernel();
  IShell* shell = static_cast<IShell*>(kernel->AcquireModule("IShell"));
  ASSERT_NE(shell, nullptr);
  RecordingCommand showblit, useblitter;
  ASSERT_EQ(shell->RegisterCommand("showblit", &showblit), KXError_OK);
  ASSERT_EQ(shell->RegisterCommand("useblitter", &useblitter), KXError_OK);
  // A refused duplicate must not replace the first command: the later run of showblit has to land
  // in showblit's list, leaving useblitter with one run.
  EXPECT_EQ(shell->RegisterCommand("showblit", &useblitter), KXError_Usage);
  EXPECT_EQ(shell->RegisterCommand("two words", &useblitter), KXError_InvalidParameters);

  EXPECT_EQ(shell->RunCommand("  showblit\t0xC0C00080  "), KXError_OK);
  EXPECT_EQ(shell->RunCommand("useblitter"), KXError_OK);
  EXPECT_EQ(shell->RunCommand("   "), KXError_InvalidParameters);

  std::string trace;
  // The sink writes through a pointer to the local string, so it is removed before the string goes
  // out of scope.
  KXKernel_SetTraceSink([](void* context, const char* text) { *static_cast<std::string*>(context) += text; }, &trace);
  EXPECT_EQ(shell->RunCommand("nvideo on"), KXError_NotFound);
  KXKernel_SetTraceSink(nullptr, nullptr);
  EXPECT_EQ(trace, "nvideo: command not found\n");

  ASSERT_EQ(showblit.runs.size(), 1u);
  EXPECT_EQ(showblit.runs[0], (std::vector<std::string>{"showblit", "0xC0C00080"}));
  ASSERT_EQ(useblitter.runs.size(), 1u);
  EXPECT_EQ(useblitter.runs[0], std::vector<std::string>{"useblitter"});

  EXPECT_EQ(shell->UnregisterCommand("showblit"), KXError_OK);
  EXPECT_EQ(shell->UnregisterCommand("showblit"), KXError_NotFound);
  EXPECT_EQ(shell->RunCommand("showblit off"), KXError_NotFound);
  shell->UnregisterCommand("useblitter");
  kernel->ReleaseModule(shell);
}

class CountingAllocator : public IByteCacheAllocator {
 public:
  void* Allocate(size_t bytes) override {
    // Refusing before counting keeps live equal to the blocks handed out and not yet freed.
    if (refuse) return nullptr;
    ++live;
    return malloc(bytes);
  }
  void Free(void* block) override {
    --live;
    free(block);
  }
  int live = 0;
  bool refuse = false;
};

TEST(ByteCacheTest, KeepsBytesInOrderThroughWrapAroundAndGrowth) {
  IKXKernel* kernel = KXKernel_GetKernel();
  IIO* io = static_cast<IIO*>(kernel->AcquireModule("IIO"));
  ASSERT_NE(io, nullptr);
  CountingAllocator allocator;
  IByteCache* cache = io->CreateByteCache(8, &allocator);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(allocator.live, 1);

  char out[32] = {};
  EXPECT_EQ(cache->Write("abcdef", 6), 6u);
  EXPECT_EQ(cache->Read(out, 4), 4u);       // head moves to 4
  // With 8 bytes of room, ef sit at 4 and 5, gh fill 6 and 7, and ijk go to 0 to 2.
  EXPECT_EQ(cache->Write("ghijk", 5), 5u);  // wraps around the end
  EXPECT_EQ(cache->GetSize(), 7u);
  EXPECT_EQ(cache->Write("lmnopqrstu", 10), 10u);  // grows while wrapped
  EXPECT_EQ(cache->GetSize(), 17u);
  EXPECT_EQ(cache->Read(out, sizeof(out)), 17u);
  EXPECT_EQ(std::string(out, 17), "efghijklmnopqrstu");
  EXPECT_EQ(cache->Read(out, sizeof(out)), 0u);

  allocator.refuse = true;
  std::string big(100, 'x');
  EXPECT_EQ(cache->Write(big.data(), big.size()), 0u);  // all or nothing
  EXPECT_EQ(cache->GetSize(), 0u);
  allocator.refuse = false;
  cache->Write("zz", 2);
  cache->Clear();
  EXPECT_EQ(cache->GetSize(), 0u);

  io->DestroyByteCache(cache);
  EXPECT_EQ(allocator.live, 0);
  allocator.refuse = true;
  EXPECT_EQ(io->CreateByteCache(16, &allocator), nullptr);

  // With no initial size and no allocator, the first write has to find its room elsewhere.
  IByteCache* heapCache = io->CreateByteCache(0, nullptr);
  ASSERT_NE(heapCache, nullptr);
  EXPECT_EQ(heapCache->Write("hello", 5), 5u);
  EXPECT_EQ(heapCache->Read(out, 5), 5u);
  io->DestroyByteCache(heapCache);
  kernel->ReleaseModule(io);
}

}  // namespace
