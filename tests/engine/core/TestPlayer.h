// A platform player for the core's tests: a screen whose dirty state the test sets, an
// optional error raised while drawing, and a fixture that lays it in a host block and
// hands it a movie whose data has arrived.
#ifndef VIREO_TESTS_ENGINE_CORE_TESTPLAYER_H
#define VIREO_TESTS_ENGINE_CORE_TESTPLAYER_H

#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/DisplayList.h"
#include "core/ScriptThread.h"
#include "platform/PlatformPlayer.h"
#include "core/vm/ActionContext.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The stage of the movies these tests write: 200 x 150 pixels of 20 twips.
constexpr swf::Rect kStage{0, 0, 4000, 3000};

class TestPlayer : public PlatformPlayer {
 public:
  explicit TestPlayer(PlatformGlobals* globals) : PlatformPlayer(globals) {}

  void UpdateScreen() override {
    ++screenUpdates;
    if (!dirty) return;
    Tick().MarkDrawn();
    if (errorWhileDrawing) NotifyError(errorWhileDrawing);
  }

  bool dirty = false;
  int errorWhileDrawing = 0;
  int screenUpdates = 0;
};

// A deferred call that runs a test's function; it counts its destruction so tests can
// check that dropped and purged events are destroyed.
class TestCallEvent : public DelayedInvokeEvent {
 public:
  TestCallEvent(std::function<void(TestCallEvent*)> call, int* destroyed)
      : call(std::move(call)), destroyed(destroyed) {}
  ~TestCallEvent() override {
    if (destroyed) ++*destroyed;
  }
  void Invoke() override {
    if (call) call(this);
  }

  std::function<void(TestCallEvent*)> call;
  int* destroyed;
};

class PlayerFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kInterval = 100;

  // A fixture whose movies need more room than the default host block names its size.
  explicit PlayerFixture(size_t blockSize = PlayerHost::kDefaultBlockSize) : block{&host, blockSize} {}

  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(player, nullptr);
  }

  // A movie that the host handed over and whose data is complete: the first tick runs
  // the movie's set-up and answers with the event pass.
  void StartMovie(int version = 8, int32_t interval = kInterval) {
    SetRootVersion(player, uint8_t(version));
    SetRootFrameInterval(player, interval);
    SetRootFramesLoaded(player, 100);
    SetRootFrame(player, 1);
    MarkMovieStarted(player);
    TickAsHost(player, true);
    ASSERT_EQ(player->Tick().SwfBufferPending(), 0u);
    ASSERT_EQ(player->Tick().MayAdvance(), 1u);
  }

  // Hands the root movie a movie of empty frames, for tests that only move between frames.
  void LoadEmptyFrames(int count) {
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000});
    for (int i = 0; i < count; ++i) movie.Add(swf::ShowFrame());
    swf::Bytes bytes = movie.Write();
    ASSERT_EQ(player->RootMovie().PushWholeSWF(bytes.data(), int32_t(bytes.size()), ScriptPlayer::kCopy), 1);
  }

  // Hands the root movie a written movie whole, its data complete; the first tick only sets
  // the movie up.
  void LoadWhole(const swf::SwfMovie& movie) {
    file = movie.Write();
    ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
    player->RootMovie().PushDataComplete();
    ASSERT_EQ(player->Tick().PlayerStarted(), 1u);
    TickAsHost(player, false);
  }

  DisplayList& List() { return player->DisplayObjects(); }
  SObject* RootClip() { return player->RootMovie().rootObject; }

  // Whether the thread is still on the display list's list of timelines.
  bool HasThread(const ScriptThread* thread) {
    for (ScriptThread* t = List().threads; t; t = t->next) {
      if (t == thread) return true;
    }
    return false;
  }

  // Opens a script call context, as a running script leaves one; CloseContexts ends them.
  void OpenContext() {
    ActionContext* context = ActionContext::Create(&player->Scripts());
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(player->DisplayObjects().PushActionContext(context), 0);
  }
  void CloseContexts() { player->DisplayObjects().EmptyActionContextStack(); }

  // Queues a deferred call that records its name when it runs.
  TestCallEvent* Call(const std::string& name, std::function<void(TestCallEvent*)> extra = nullptr) {
    return AllocatorNew<TestCallEvent>(
        player->MainAllocator(),
        [this, name, extra](TestCallEvent* event) {
          ran.push_back(name);
          if (extra) extra(event);
        },
        &destroyed);
  }

  FakeHost host;
  swf::Bytes file;  // the movie LoadWhole handed over
  std::vector<std::string> ran;
  int destroyed = 0;  // outlives the block, whose teardown destroys what is still queued
  PlayerHost block{&host};
  TestPlayer* player = nullptr;
};

// A player whose display list reports every call to the test, with a movie handed over whole
// and started: frame 0 is drawn once LoadWhole returns.
class ObservedPlayerFixture : public PlayerFixture, public DisplayListObserver {
 protected:
  using PlayerFixture::PlayerFixture;

  void SetUp() override {
    PlayerFixture::SetUp();
    SetDisplayObserver(player, this);
  }
  void TearDown() override { SetDisplayObserver(player, nullptr); }

  // Tests override the calls they watch.
  void ObjectPlaced(SObject*, const PlaceInfo&, SObject*) override {}
  void ObjectMoved(SObject*, const PlaceInfo&, SObject*) override {}
  void ObjectRemoved(SObject*, int32_t, bool) override {}
  void HoldBegun(SObject*) override {}
  void HoldFinished(SObject*) override {}
  void BackgroundColorSet(SRGB, int) override {}
  void ActionQueued(const uint8_t*, int32_t, ScriptThread*, int, int32_t) override {}
};

#endif
