// The collector's driver: when a collection is due, what it keeps (everything a root
// reaches) and what it frees (cycles nothing reaches), and that memory stays bounded for a
// movie that makes garbage of every kind on every frame.
#include "core/display/DisplayList.h"
#include "core/vm/ActionContext.h"
#include "core/vm/ActionList.h"
#include "core/IntervalMgr.h"
#include "core/ScriptPlayer.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "net/security/EnterSecurityContext.h"
#include "support/PlayerState.h"
#include "script/OperandStack.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptOperations.h"

#include "ScriptMovieFixture.h"

#include <algorithm>
#include <memory>

namespace {

class CollectorTest : public ScriptMovieFixture {
 protected:
  void SetUp() override {
    ScriptMovieFixture::SetUp();
    Play(FramesMovie(7, {"push 1\ntrace\nstop"}));
    runtime = player->Scripts().Runtime();
    ASSERT_NE(runtime, nullptr);
    table = runtime->objectTable;
  }

  // An object whose only reference is a slot of its own: reference counting never frees it.
  ScriptObject* SelfHeld() {
    ScriptAtom holder;
    EXPECT_TRUE(holder.NewObject(runtime, false));
    ScriptObject* object = holder.GetScriptObject();
    object->SetSlot("self", holder, false, 0);
    holder.Reset(runtime->chunkMalloc);
    return object;
  }

  ScriptRuntime* runtime = nullptr;
  ScriptObjectTable* table = nullptr;
};

TEST_F(CollectorTest, ACycleNothingReachesIsFreedButNotWhileAScriptRuns) {
  ScriptObject* cycle = SelfHeld();
  ActionContext* running = ActionContext::Create(&player->Scripts());
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(player->DisplayObjects().PushActionContext(running), 0);
  Collect();
  EXPECT_TRUE(table->SearchItem(cycle)) << "no collection while a context is on the stack";
  player->DisplayObjects().PopActionContext();
  Collect();
  EXPECT_FALSE(table->SearchItem(cycle));
}

// A data loader that goes lets go of the object it loaded for and collects at once: a cycle
// only the loader kept alive is gone before the next tick.
TEST_F(CollectorTest, ALoaderThatGoesCollectsWhatItLetGo) {
  ScriptObject* target = SelfHeld();
  auto* loader = AllocatorNew<ScriptPlayer>(player->MainAllocator(), int(ScriptPlayer::kFirstInternalLevel), player);
  ASSERT_NE(loader, nullptr);
  loader->SetLoadTargetObject(target);
  player->Scripts().SetCollectorThreshold(0);
  AllocatorDelete(loader);
  EXPECT_FALSE(table->SearchItem(target));
}

TEST_F(CollectorTest, RootsKeepWhatTheyHold) {
  ScriptObject* onStack = SelfHeld();
  ScriptObject* byTimer = SelfHeld();
  ScriptObject* registered = SelfHeld();
  ScriptObject* unreached = SelfHeld();
  ScriptAtom value;
  value.SetScriptObject(runtime->chunkMalloc, onStack);
  player->Scripts().ScriptOps()->PushScriptAtomThenResetIt(value);
  int32_t id = 0;
  ASSERT_EQ(player->Scripts().Intervals()->AddInterval(byTimer, "tick", 100000, true, 0, nullptr, &id, nullptr, false),
            1);
  ASSERT_NE(id, 0);
  {
    EnterSecurityContext scope(runtime, player->RootMovie().securityContext);
    ASSERT_TRUE(player->Scripts().RegisterObjectClass("Registered", registered));
  }
  Collect();
  EXPECT_TRUE(table->SearchItem(onStack)) << "the operand stack";
  EXPECT_TRUE(table->SearchItem(byTimer)) << "a pending timer";
  EXPECT_TRUE(table->SearchItem(registered)) << "the class table";
  EXPECT_FALSE(table->SearchItem(unreached));

  player->Scripts().ScriptOps()->PopAndDiscard();
  player->Scripts().Intervals()->RemoveInterval(id);
  player->Scripts().DoIntervalFuncs();
  {
    EnterSecurityContext scope(runtime, player->RootMovie().securityContext);
    ASSERT_TRUE(player->Scripts().RegisterObjectClass("Registered", nullptr));
  }
  Collect();
  EXPECT_FALSE(table->SearchItem(onStack));
  EXPECT_FALSE(table->SearchItem(byTimer));
  EXPECT_FALSE(table->SearchItem(registered));
}

TEST_F(CollectorTest, TheCountDecidesOnceItGrowsAQuarterAndTheClockOnceAMinute) {
  std::unique_ptr<ScriptAtom[]> held(new ScriptAtom[1000]);
  Collect();
  // A hard reference keeps what only the test holds.
  size_t made = 0;
  for (; table->Count() < 1000; ++made) {
    ASSERT_TRUE(held[made].NewObject(runtime, false));
    held[made].GetScriptObject()->HardAddRef();
  }
  Collect();
  ASSERT_EQ(table->Count(), 1000u);
  EXPECT_EQ(player->Scripts().CollectorThreshold(), 1250u);
  std::vector<ScriptObject*> garbage;
  while (table->Count() < 1250) garbage.push_back(SelfHeld());
  player->Scripts().ScriptGarbageCollection();
  EXPECT_TRUE(table->SearchItem(garbage.front())) << "1250 objects are not more than the threshold";
  garbage.push_back(SelfHeld());
  player->Scripts().ScriptGarbageCollection();
  EXPECT_FALSE(table->SearchItem(garbage.front())) << "1251 are";
  EXPECT_EQ(table->Count(), 1000u);

  ScriptObject* late = SelfHeld();
  host.Advance(60000);
  player->Scripts().ScriptGarbageCollection();
  EXPECT_TRUE(table->SearchItem(late)) << "a minute is not more than a minute";
  host.Advance(1);
  player->Scripts().ScriptGarbageCollection();
  EXPECT_FALSE(table->SearchItem(late));
  for (size_t i = 0; i < made; ++i) {
    held[i].GetScriptObject()->HardRelease();
    held[i].Reset(runtime->chunkMalloc);
  }
}

// A final pass (first argument 0) is the run nothing outside waits on: it empties the operand
// stack and then lets the collector run. An ordinary run (1) does neither: a native or the
// tick that started it may still want what it left.
TEST_F(CollectorTest, AFinalPassEmptiesTheStackAndCollectsAndAnOrdinaryRunDoesNeither) {
  const Bytes code = Program("push \"ran\"\ntrace\nend");
  OperandStack& stack = player->Scripts().ScriptOps()->Stack();
  auto run = [&](int pass) {
    ASSERT_TRUE(player->DisplayObjects()
                    .Actions(DisplayList::kActionList)
                    .Push(code.data(), 0, &player->RootMovie(), int32_t(code.size()), ActionEntry::kActions,
                          player->RootMovie().securityContext));
    player->Scripts().SetCollectorThreshold(0);
    player->Tick().EnterTick();
    EXPECT_TRUE(player->Scripts().DoActions(pass, false));
    player->Tick().LeaveTick();
  };
  ScriptObject* cycle = SelfHeld();
  ScriptObject* stacked = SelfHeld();
  ScriptAtom value;
  value.SetScriptObject(runtime->chunkMalloc, stacked);
  player->Scripts().ScriptOps()->PushScriptAtomThenResetIt(value);
  const int32_t depth = stack.Count();
  host.debugTexts.clear();

  run(ScriptHost::kOrdinaryRun);
  EXPECT_EQ(Traces(), Lines{"ran"});
  EXPECT_EQ(stack.Count(), depth);
  EXPECT_TRUE(table->SearchItem(cycle)) << "no collection after an ordinary run";

  run(ScriptHost::kFinalPass);
  EXPECT_EQ(Traces(), (Lines{"ran", "ran"}));
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_FALSE(table->SearchItem(cycle));
  EXPECT_FALSE(table->SearchItem(stacked)) << "the stack no longer holds it";
}

// A context a call returns from stays warm for the run's next call of the same function,
// keeping the function and its scopes: all that goes before the collector looks, so a
// function only such a context still holds is swept like any cycle (a function and its
// prototype), and the end of the run lets go of nothing the sweep freed.
TEST_F(CollectorTest, AFunctionOnlyAWarmContextStillHoldsIsSweptCleanly) {
  const Bytes code = Program(
      "push \"f\"\nfunction2 (n:r1) regs 2 {\npush r1\nreturn\n}\nsetVariable\n"
      "push 1, 1, \"f\"\ncallFunction\npush 2, 1, \"f\"\ncallFunction\nadd2\ntrace\n"
      "push \"f\"\ndelete2\npop\nend");
  const size_t before = table->Count();
  host.debugTexts.clear();
  // Twice: the second run calls through the warm contexts of a new run.
  for (const Lines& traces : {Lines{"3"}, Lines{"3", "3"}}) {
    ASSERT_TRUE(player->DisplayObjects()
                    .Actions(DisplayList::kActionList)
                    .Push(code.data(), 0, &player->RootMovie(), int32_t(code.size()), ActionEntry::kActions,
                          player->RootMovie().securityContext));
    player->Scripts().SetCollectorThreshold(0);
    player->Tick().EnterTick();
    EXPECT_TRUE(player->Scripts().DoActions(ScriptHost::kFinalPass, false));
    player->Tick().LeaveTick();
    EXPECT_EQ(Traces(), traces);
    EXPECT_EQ(table->Count(), before);
  }
}

TEST_F(CollectorTest, NothingIsCollectedAfterAnOutOfMemoryHalt) {
  ScriptObject* cycle = SelfHeld();
  SetOutOfMemory(player, true);
  Collect();
  EXPECT_TRUE(table->SearchItem(cycle));
  SetOutOfMemory(player, false);
}

// Every frame makes cycles of each kind and a timer it clears at once; the arena's use
// levels off and the table comes back to where it was.
TEST(CollectorMemoryTest, MemoryStaysBoundedForAMovieThatMakesCyclesEveryFrame) {
  FakeHost host;
  host.SetTime(10000);
  PlayerHost block(&host, size_t(2) << 20);
  ASSERT_TRUE(block.InitGlobals());
  const size_t arenaAtStart = block.ArenaInUse();
  PlatformPlayer* player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  PX_Object* handle = player->Handle();
  const std::string garbage =
      // a = {}; a.self = a
      "push \"a\", 0\ninitObject\nstoreRegister r1\nsetVariable\npush r1, \"self\", r1\nsetMember\n"
      // x = []; y = []; x[0] = y; y[0] = x
      "push 0\ninitArray\nstoreRegister r1\npop\npush 0\ninitArray\nstoreRegister r2\npop\n"
      "push r1, 0, r2\nsetMember\npush r2, 0, r1\nsetMember\npush \"x\", r1\nsetVariable\n"
      // f = function () { var g = function () {}; return g; }; h = f()
      "push \"f\"\nfunction () {\npush \"g\"\nfunction () {\n}\ndefineLocal\npush \"g\"\ngetVariable\nreturn\n}\n"
      "setVariable\npush \"h\", 0, \"f\"\ncallFunction\nsetVariable\n"
      // clearInterval(setInterval(h, 1000))
      "push 1000, \"h\"\ngetVariable\npush 2, 0, 250, 2, \"ASnative\"\ncallFunction\npush undefined\ncallMethod\n"
      "push 1, 1, 250, 2, \"ASnative\"\ncallFunction\npush undefined\ncallMethod\npop\n";
  swf::SwfMovie movie(7, {0, 0, 4000, 3000});
  movie.Add(swf::DoAction(ScriptMovieFixture::Program(garbage + "end"))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(ScriptMovieFixture::Program(garbage + "end"))).Add(swf::ShowFrame());
  std::vector<uint8_t> bytes = movie.Write();
  const int32_t stream = ZI_CreateInitialStream(handle, "http://example.com/cycles.swf", 0);
  ASSERT_GT(stream, 0);
  ZI_StreamPlayerBuffer(handle, stream, bytes.data(), int32_t(bytes.size()));
  auto tick = [&]() {
    host.Advance(100);
    ZI_DoPlay(handle, 0);
  };
  auto collect = [&]() {
    player->Scripts().SetCollectorThreshold(0);
    player->Scripts().ScriptGarbageCollection();
  };
  constexpr int kWarmUp = 100;
  constexpr int kFrames = 3000;
  for (int i = 0; i < kWarmUp; ++i) tick();
  collect();
  const size_t objectsAtStart = player->Scripts().Runtime()->objectTable->Count();
  const size_t arenaAfterWarmUp = block.ArenaInUse();
  size_t highest = 0;
  for (int i = kWarmUp; i < kFrames; ++i) {
    tick();
    highest = std::max(highest, block.ArenaInUse());
  }
  EXPECT_TRUE(host.errors().empty());
  // The collector runs once the table grows by a quarter: a few hundred objects of garbage
  // at most, well within this bound.
  constexpr size_t kBound = 256 * 1024;
  EXPECT_LT(highest, arenaAfterWarmUp + kBound);
  collect();
  EXPECT_EQ(player->Scripts().Runtime()->objectTable->Count(), objectsAtStart);
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

}  // namespace
