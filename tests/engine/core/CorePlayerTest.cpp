// The player object: its state after construction, status queries, the error report's
// halting, deferring and replacing rules, and creation, reset and destruction over and over
// in one host block without losing memory.
#include "TestPlayer.h"

#include "core/CoreGlobals.h"
#include "core/navigation/GlintKey.h"
#include "foundation/ChunkAllocationMediator.h"
#include "net/url/URLStream.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CorePlayerTest = PlayerFixture;

TEST_F(CorePlayerTest, AFreshPlayerIsIdle) {
  EXPECT_EQ(player->Tick().Status(), 0);
  EXPECT_EQ(player->GetPlayerStatus(), 0);
  EXPECT_EQ(player->Events().Head(), nullptr);
  EXPECT_EQ(player->Events().Tail(), nullptr);
  EXPECT_EQ(player->Requests().First(), nullptr);
  EXPECT_EQ(player->DisplayObjects().threads, &player->RootMovie()) << "the root movie leads the timeline list";
  EXPECT_EQ(player->RootMovie().level, 0);
  EXPECT_TRUE(player->Tick().SwfBufferPending());
  EXPECT_TRUE(player->Tick().ScreenNeedsUpdate());
  EXPECT_TRUE(player->Screen().StageResizePending());
  EXPECT_EQ(player->Settings().ZoomFactor(), 0x10000);
  EXPECT_EQ(player->Settings().RecursionLimit(), 256);
  EXPECT_EQ(player->Settings().ScriptTimeout(), 30000);
  EXPECT_EQ(player->Settings().MaxVideoFramesToProcess(), 300);
  EXPECT_EQ(player->Clock().BlinkInterval(), 400u);
  EXPECT_EQ(player->Settings().OutboundScriptAccess(), 3);
  EXPECT_EQ(player->Clock().LatencySampleCount(), 5);
  EXPECT_EQ(player->Clock().StartTime(), 10000u) << "the host's clock at creation";
  const SoundXform& xform = player->Sound().RootXform();
  EXPECT_EQ(std::vector<int32_t>({xform.volume, xform.ll, xform.lr, xform.rl, xform.rr}),
            std::vector<int32_t>({100, 100, 0, 0, 100}));
  EXPECT_NE(player->SharedObjects(), nullptr);
  EXPECT_NE(player->KopekObjects(), nullptr);
  EXPECT_EQ(player->GetPlatformPlayer(), player);
}

TEST_F(CorePlayerTest, ATickBeforeAMovieIsSetDoesNothing) {
  host.SetTime(20000);
  EXPECT_EQ(player->DoPlay(true, false), 0);
  EXPECT_TRUE(player->Tick().SwfBufferPending()) << "waits for a movie";
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 0u);
}

TEST_F(CorePlayerTest, PlayerStatusFollowsHaltAndOpenCallContexts) {
  OpenContext();
  EXPECT_EQ(player->GetPlayerStatus(), 2);
  CloseContexts();
  EXPECT_EQ(player->GetPlayerStatus(), 0);
  player->AbortPlayer(ZI_ErrorCorruptData);
  EXPECT_EQ(player->GetPlayerStatus(), 1);
  EXPECT_EQ(host.errors(), std::vector<int>{3});
}

TEST_F(CorePlayerTest, OutboundScriptAccessTakesTheFourTextsInAnyCase) {
  struct Case {
    const char* text;
    bool accepted;
    int32_t mode;
  } cases[] = {{"SAMEDOMAIN", true, 2}, {"always", true, 0},     {"Never", true, 1},
               {"", true, 3},           {"sometimes", false, 3}, {nullptr, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    player->Settings().SetOutboundScriptAccess("");
    EXPECT_EQ(player->Settings().SetOutboundScriptAccess(c.text), c.accepted);
    EXPECT_EQ(player->Settings().OutboundScriptAccess(), c.mode);
  }
}

TEST_F(CorePlayerTest, OutOfMemoryIsDeferredDuringAJpegAndReplacedWhileNetworkDataLoads) {
  player->SetJPEGBeingDecoded(1);
  player->NotifyError(1);
  player->NotifyError(9);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_FALSE(player->Tick().Halted());
  EXPECT_EQ(player->Tick().DeferredError(), 9);
  player->SetJPEGBeingDecoded(0);

  player->SetNetworkDataLoading(1);
  SetRootStreamState(player, 2);
  player->NotifyError(1);
  EXPECT_EQ(host.errors(), std::vector<int>{11});
  EXPECT_FALSE(player->Tick().Halted()) << "reported as 11, without halting";
  SetRootStreamState(player, 1);
  player->NotifyError(1);
  EXPECT_EQ(host.errors(), (std::vector<int>{11, 1}));
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_TRUE(player->outOfMemoryHalt());
}

// Fills what a reset must empty: queued events of every kind, pool items, network objects.
void UsePlayer(PlayerHost& block, PlatformPlayer* player) {
  SetPlayerStarted(player, true);
  Allocator* main = player->MainAllocator();
  player->Events().GotoFrame(4);
  PlatformGlintKey* key = AllocatorNew<PlatformGlintKey>(main);
  player->Events().AddDelayedEvent(
      AllocatorNew<DelayedNavigationEvent>(main, DelayedEvent::kEventKeyDownEvent, &key, 0, 0), false);
  // An event that could not be made did not take the key over.
  if (key) AllocatorDelete(key);
  player->Events().AddDelayedEvent(
      AllocatorNew<DelayedNavigationEvent>(main, DelayedEvent::kEventMouseMove, nullptr, 1, 1), false);
  player->Events().AddDelayedEvent(AllocatorNew<DelayedSharedObjectStatusEvent>(main, 1, 2, 3), false);
  URLStream* stream = AllocatorNew<URLStream>(main, player, block.globals->asyncManager);
  if (stream) {
    stream->consumingMovie = &player->RootMovie();
    stream->loadFlags = URLStream::kQueueFinalUrlCheck;
    player->UrlStreamCheckFinalURL_QueueEvent(stream, "http://a.example/movie");
    player->Events().UrlStreamClose_QueueEvent(stream);
  }
  DelayedEvent* received = AllocatorNew<DelayedEvent>(main, DelayedEvent::kEventSocketReceived);
  if (received) received->data = AllocatorAlloc(main, 64);
  player->Events().AddDelayedEvent(received, false);
  player->TextLinePool().Alloc();
  player->StringUIDPool().Alloc();
  player->XMLNodePool().Alloc();
}

TEST(CorePlayerLifecycleTest, CreateResetAndDestroyAHundredTimesInOneBlockLosesNothing) {
  FakeHost host;
  PlayerHost block(&host);
  ASSERT_TRUE(block.InitGlobals());
  size_t freeAfterFirst = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE(cycle);
    TestPlayer* player = block.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(player, nullptr);
    UsePlayer(block, player);
    SetMovieSet(player, true);
    SetRootFrameInterval(player, 50);
    host.Advance(60);
    player->DoPlay(true, false);
    UsePlayer(block, player);
    player->ResetPlayer();
    EXPECT_EQ(player->Events().Head(), nullptr);
    EXPECT_EQ(player->Events().Tail(), nullptr);
    UsePlayer(block, player);
    block.DestroyPlayer();
    // The chunks of the player's pools are not handed back to the arena until the
    // mediator lets go of empty base blocks.
    block.globals->chunkMediator.FreeEmpties();
    if (cycle == 0) freeAfterFirst = block.ArenaFree();
    ASSERT_EQ(block.ArenaFree(), freeAfterFirst);
  }
  EXPECT_TRUE(host.errors().empty());
}

TEST(CorePlayerLifecycleTest, APlayerThatCannotBeMadeFullyStillTearsDown) {
  // Blocks that run out at every point of the globals and of the player.
  for (size_t size = 9 * 1024; size <= 48 * 1024; size += 512) {
    SCOPED_TRACE(size);
    FakeHost host;
    PlayerHost block(&host, size);
    size_t inUse = block.ArenaInUse();
    if (block.InitGlobals()) {
      if (PlatformPlayer* player = block.CreatePlayer()) UsePlayer(block, player);
    }
    block.DestroyPlayer();
    block.DestroyGlobals();
    ASSERT_EQ(block.ArenaInUse(), inUse);
  }
}

// The smallest host block (to 256 bytes) in which the globals and a player can be made without
// host memory; zero when none up to 256 KB will do. What they take differs between builds (the
// player's size, the arena's own bookkeeping, the pool blocks taken while there is room), so it
// is found by trying rather than assumed.
size_t SmallestPlayerBlock(size_t from = 8 * 1024) {
  for (size_t size = from; size <= 256 * 1024; size += 256) {
    FakeHost host;
    PlayerHost block(&host, size);
    if (block.InitGlobals() && block.CreatePlayer()) return size;
  }
  return 0;
}

TEST(CorePlayerCacheTest, FreeCacheGivesEmptyPoolBlocksBackOnlyWithHostMemory) {
  // The main allocator gives a pool a big base block only while it keeps its reserve besides. A
  // kilobyte over the smallest block a player starts in keeps it below that, so the pools' blocks
  // come from host memory when that is allowed and are small blocks of the arena otherwise.
  constexpr size_t kRoomForABigBlock =
      ChunkAllocationMediator::kLargeBaseBlock + ChunkAllocationMediator::kMainAllocatorReserve;
  const size_t smallest = SmallestPlayerBlock();
  ASSERT_NE(smallest, 0u) << "a player cannot be made even in a roomy block";
  // So close to the smallest, a player does not start in every bigger block: a little more
  // room can give the pools a bigger base block, and the order the arena reuses freed blocks
  // in (another in a sanitizer build) decides what is left. The first block from a kilobyte up
  // that starts one serves.
  const size_t blockSize = SmallestPlayerBlock(smallest + 1024);
  ASSERT_NE(blockSize, 0u);
  for (bool hostMemory : {false, true}) {
    SCOPED_TRACE(hostMemory);
    FakeHost host;
    PlayerHost block(&host, blockSize, hostMemory);
    ASSERT_TRUE(block.InitGlobals());
    PlatformPlayer* player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_LT(block.ArenaFree(), kRoomForABigBlock) << "the arena is too roomy for pool blocks to leave it";
    std::vector<void*> items;
    // Enough items to need a second base block.
    for (int i = 0; i < 1000; ++i) {
      if (void* item = block.globals->itemPool24.Alloc()) items.push_back(item);
    }
    for (void* item : items) block.globals->itemPool24.Free(item);
    size_t before = host.blocksOutstanding();
    player->FreeCache();
    if (hostMemory) {
      EXPECT_EQ(before, 2u);
      EXPECT_EQ(host.blocksOutstanding(), 1u) << "only the block that still holds an item stays";
    } else {
      EXPECT_EQ(before, 0u);
    }
  }
}

}  // namespace
