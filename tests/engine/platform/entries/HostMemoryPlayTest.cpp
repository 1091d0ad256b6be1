// Plays the playback benchmark's heavy movie in a small arena, so that the chunk pools take
// their base blocks from host memory, with every host block placed where those base blocks
// get tail pieces of both smaller chunk classes.
#include "MovieHost.h"

#include "foundation/Allocator.h"
#include "foundation/DynHeapAllocator.h"
#include "platform/PlatformGlobals.h"
#include "samplegen/SampleMovies.h"
#include "support/FakeHostMemory.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kSmallArena = 0x40000;  // the host adapter's engine block
constexpr uint32_t kFrameIntervalMs = 34;  // just over a frame of the 30 frames a second movie
constexpr int kTicks = 300;

// A base block of the dynamic heap (31744 bytes) starts past the host block's header, the
// piece header and the owner header, and has a 1024 and a 512-byte tail piece when it
// starts 512 to 1023 bytes past a 2048 boundary. Host blocks stay 16-aligned.
constexpr size_t kWantedBaseBlockOffset = 768;
constexpr size_t kBaseBlockHeaders = DynHeapAllocator::kOverhead + kAllocatorHeaderSize;
constexpr size_t kHostBlockOffset = (kWantedBaseBlockOffset - kBaseBlockHeaders) & ~size_t(15);
constexpr size_t kBaseBlockOffset = (kHostBlockOffset + kBaseBlockHeaders) % 2048;
static_assert(kBaseBlockOffset >= 512 && kBaseBlockOffset < 1024, "base blocks must get both tail pieces");

TEST(HostMemoryPlayTest, PlaysTheHeavyMovieWithPoolBlocksAtATailMakingOffset) {
  MovieHost movie(ZI_CreateHostMemoryAllowed, nullptr, kSmallArena);
  ASSERT_NE(movie.player, nullptr);
  PlatformGlobals::FromHandle(movie.player)->SetClockForTesting(FakeHostTime);
  movie.host.PlaceBlocksAt(kHostBlockOffset);
  ASSERT_EQ(movie.InstallPixels(samplegen::kHeavyWidth, samplegen::kHeavyHeight, 0), 1);
  ASSERT_EQ(movie.Load(samplegen::HeavyMovie(samplegen::kHeavyShapes, samplegen::kHeavyFrames)), 1u);

  uint32_t peakHostMemory = 0;
  int drawn = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    movie.host.Advance(kFrameIntervalMs);
    uint32_t status = ZI_DoPlay(movie.player, 0) & ~(ZI_DOPLAY_PENDING | ZI_DOPLAY_LATE);
    if (status == ZI_DoPlayDrawn) ++drawn;
    uint32_t used = ZI_GetDynamicMemoryUsed(movie.player);
    if (used > peakHostMemory) peakHostMemory = used;
  }
  EXPECT_GT(peakHostMemory, 0u) << "the arena never ran low: nothing came from host memory";
  EXPECT_EQ(drawn, kTicks) << "every tick shows the next frame";
  EXPECT_EQ(ZI_GetPlayerStatus(movie.player), ZI_PlayerRunning);
  EXPECT_TRUE(movie.host.errors().empty());
}

}  // namespace
