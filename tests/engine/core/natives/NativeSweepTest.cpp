// Every method of the Object, Boolean, Number and Math natives called with no arguments,
// with arguments of every type, on every kind of thisValue, and with memory running out:
// results as the natives promise, no sanitizer report, and nothing left behind when the
// player goes.
#include "core/natives/BooleanNatives.h"
#include "core/natives/MathNatives.h"
#include "core/natives/NumberNatives.h"
#include "core/natives/ObjectNatives.h"
#include "core/natives/NativeRegistry.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/ScriptNumber.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include "engine/core/ScriptMovieRig.h"

#include <deque>
#include <functional>

namespace {

using scriptrig::FramesMovie;

// Calls the dispatch procedures of four native families directly, index by index, with a
// hand-filled NativeInfo instead of through script. SetUp plays a one-frame movie and builds a
// pool of sample values, from which both tests draw their arguments and thisValue. The first test
// holds each result against CheckPromise; the second repeats a smaller set of calls while
// MemoryTaker holds the player's memory, and there nearly every result is ignored. TearDown then
// empties the pool, destroys the player and compares the arena with its use at the start, so a
// leaked atom fails either test.
struct Family {
  const char* name;
  NativeDispatchProc proc;
  uintptr_t lastIndex;  // the sweep goes one past it
};

// MemoryRefusedAtEachStep picks Object and Math by position, as entries 0 and 3, so the order
// matters. A lastIndex of 12 makes the first sweep run from 0 to 13.
const Family kFamilies[] = {
    {"Object", &ObjectDispatchProc, 12},
    {"Boolean", &BooleanDispatchProc, 2},
    {"Number", &NumberDispatchProc, 2},
    {"Math", &MathDispatchProc, 19},
};

class NativeSweepTest : public scriptrig::ScriptMovieTest {
 protected:
  void SetUp() override {
    scriptrig::ScriptMovieTest::SetUp();
    Play(FramesMovie(7, {"push 1\ntrace"}));
    ASSERT_NE(player->Scripts().GetGlobalObject(true), nullptr);
    MakeValues();
  }
  // The values must be reset first, because Malloc() reaches the allocator through the player. The
  // arena is measured only once the player is gone.
  void TearDown() override {
    for (ScriptAtom& value : values) value.Reset(Malloc());
    values.clear();
    block.DestroyPlayer();
    EXPECT_EQ(block.ArenaInUse(), arenaAtStart) << "the natives left memory behind";
  }

  ChunkMalloc* Malloc() { return player->Scripts().ScriptState()->chunkMalloc; }

  void Add(const std::function<void(ScriptAtom&)>& make) {
    values.emplace_back();
    make(values.back());
  }
  // Construct-made wrappers, so that they are objects of their kinds.
  void AddConstructed(NativeDispatchProc proc, uintptr_t index, const ScriptAtom* argument) {
    // The constructor fills the object passed as thisValue, so the wrapper is taken from there and
    // not from info.result.
    NativeInfo info(Malloc());
    info.context = &player->Natives();
    info.isConstruct = 1;
    info.userData = index;
    info.thisValue.NewObject(player->Scripts().ScriptState(), false);
    ScriptAtom copy;
    if (argument) copy.Copy(Malloc(), *argument);
    info.argc = argument ? 1 : 0;
    info.argv = &copy;
    proc(&info);
    copy.Reset(Malloc());
    values.emplace_back();
    values.back().Copy(Malloc(), info.thisValue);
  }

  // MemoryRefusedAtEachStep finds values by position (2 is the number 5, 7 the text "12", 10 the
  // plain object, 11 the array, 12 the native function), so a new value in the middle shifts them.
  void MakeValues() {
    ChunkMalloc* malloc = Malloc();
    ScriptRuntime* runtime = player->Scripts().ScriptState();
    Add([](ScriptAtom&) {});
    Add([&](ScriptAtom& v) { v.SetNull(malloc); });
    Add([&](ScriptAtom& v) { v.SetNumber(malloc, 5); });
    Add([&](ScriptAtom& v) { v.SetNumber(malloc, 2.5); });
    Add([&](ScriptAtom& v) { v.SetNumber(malloc, GlintNaN()); });
    Add([&](ScriptAtom& v) { v.SetNumber(malloc, -GlintInf()); });
    Add([&](ScriptAtom& v) { v.SetNumber(malloc, 1e300); });
    Add([&](ScriptAtom& v) { v.SetString(malloc, "12", 7, 1); });
    Add([&](ScriptAtom& v) { v.SetString(malloc, "", 7, 1); });
    Add([&](ScriptAtom& v) { v.SetBoolean(malloc, true); });
    Add([&](ScriptAtom& v) { v.NewObject(runtime, false); });
    Add([&](ScriptAtom& v) { v.NewArray(runtime); });
    Add([&](ScriptAtom& v) { LookupNativeProc(&player->Natives(), kNativeMath, 2, false, &v); });
    ScriptAtom number;
    number.SetNumber(malloc, 255);
    AddConstructed(&NumberDispatchProc, 2, &number);
    number.Reset(malloc);
    AddConstructed(&BooleanDispatchProc, 2, nullptr);
    // An object whose _listeners hold every other value, and whose list has a length.
    ScriptAtom broadcaster;
    broadcaster.NewObject(runtime, false);
    ScriptAtom list;
    list.NewArray(runtime);
    // The broadcaster is not in the pool yet, so the list gets the 15 values before it and does
    // not contain its owner.
    for (ScriptAtom& value : values) list.GetScriptObject()->Push(value, 0, false);
    broadcaster.GetScriptObject()->SetSlot("_listeners", list, false, 0);
    list.Reset(malloc);
    values.emplace_back();
    values.back().Move(malloc, broadcaster);
  }

  // Runs the method with the arguments on thisValue; the result is handed to check.
  void Call(const Family& family, uintptr_t index, const ScriptAtom* self, std::vector<const ScriptAtom*> args,
            bool construct, const std::function<void(const ScriptAtom&)>& check) {
    ChunkMalloc* malloc = Malloc();
    std::vector<ScriptAtom> argv(args.size());
    for (size_t i = 0; i < args.size(); ++i) argv[i].Copy(malloc, *args[i]);
    NativeInfo info(malloc);
    info.context = &player->Natives();
    info.thread = &player->RootMovie();
    info.argc = int32_t(argv.size());
    info.argv = argv.data();
    info.isConstruct = construct ? 1 : 0;
    info.userData = index;
    // A construct call gets a new plain object and ignores self. With neither, thisValue stays as
    // NativeInfo starts it.
    if (construct) {
      info.thisValue.NewObject(player->Scripts().ScriptState(), false);
    } else if (self) {
      info.thisValue.Copy(malloc, *self);
    }
    family.proc(&info);
    // The check runs while info still owns the result; nothing is copied out for later.
    check(info.result);
    for (ScriptAtom& atom : argv) atom.Reset(malloc);
  }

  std::deque<ScriptAtom> values;  // a deque: values cannot move
};

bool OfKind(const ScriptAtom& value, uint8_t kind) {
  return value.IsObject() && value.GetScriptObject()->NativeKind() == kind;
}

// What the natives promise whatever they are given.
void CheckPromise(const Family& family, uintptr_t index, const ScriptAtom& self, bool construct,
                  const ScriptAtom& result) {
  const std::string where = std::string(family.name) + " index " + std::to_string(index);
  // Only index 13, one past the last method, gets here in the sweep.
  if (family.proc == &ObjectDispatchProc && index > 12) {
    EXPECT_TRUE(result.IsUndefined()) << where;
  }
  if (family.proc == &MathDispatchProc && index > 19) {
    EXPECT_TRUE(result.GetType() <= ScriptAtom::kNumber && GlintIsNaN(result.GetNumber())) << where;
  }
  // Indexes 18 and 19 are left out, so nothing is asked of their result type.
  if (family.proc == &MathDispatchProc && index <= 17) {
    EXPECT_LE(result.GetType(), ScriptAtom::kNumber) << where;
  }
  // What remains concerns indexes 0 and 1 of Boolean and Number, which must refuse a thisValue
  // that is not a wrapper of their own kind, even a plain true or 5. Index 2 makes the wrappers
  // and has no such rule.
  if (construct || index > 1) return;
  if (family.proc == &BooleanDispatchProc && !OfKind(self, kNativeKindBoolean)) {
    EXPECT_TRUE(result.IsUndefined()) << where << " on another kind";
  }
  if (family.proc == &NumberDispatchProc && !OfKind(self, kNativeKindNumber)) {
    EXPECT_TRUE(result.IsUndefined()) << where << " on another kind";
  }
}

// With 16 values, an index gets 16 * (1 + 16 * 3) = 784 method calls and 16 construct calls. The
// 43 indexes of the four families make 34400 calls in total.
TEST_F(NativeSweepTest, EveryMethodWithEveryArgumentAndThisValue) {
  for (const Family& family : kFamilies) {
    for (uintptr_t index = 0; index <= family.lastIndex + 1; ++index) {
      for (const ScriptAtom& self : values) {
        auto check = [&](const ScriptAtom& result) { CheckPromise(family, index, self, false, result); };
        Call(family, index, &self, {}, false, check);
        for (size_t i = 0; i < values.size(); ++i) {
          // The second argument is the next value in the pool; after the last one it wraps round
          // to undefined.
          const ScriptAtom& other = values[(i + 1) % values.size()];
          Call(family, index, &self, {&values[i]}, false, check);
          Call(family, index, &self, {&values[i], &other}, false, check);
          Call(family, index, &self, {&values[i], &other, &self}, false, check);
        }
      }
      for (const ScriptAtom& value : values) {
        // The value passed to CheckPromise as self is really the argument; that is harmless
        // because a construct call returns before self is looked at.
        Call(family, index, nullptr, {&value}, true,
             [&](const ScriptAtom& result) { CheckPromise(family, index, value, true, result); });
      }
    }
  }
}

// Takes memory until the main allocator, the small blocks and the object pools refuse, and
// gives it back a little at a time.
class MemoryTaker {
 public:
  MemoryTaker(Allocator* main, ChunkMalloc* small, ChunkAllocator* auxiliary) {
    // Sizes fall from 65536 by quarters to 16, so the smaller requests fill the gaps the larger
    // ones leave.
    for (size_t size = 1 << 16; size >= 16; size /= 4) {
      while (void* block = AllocatorAlloc(main, size)) taken_.push_back([block] { AllocatorFree(block); });
    }
    // Sizes rise by 8 up to 128, then double: 256, 512, 1024.
    for (size_t size = 8; size <= 1024; size += size < 128 ? 8 : size) {
      while (void* block = small->Alloc(size)) taken_.push_back([small, block] { small->Free(block); });
    }
    for (ChunkAllocator* pool : {&small->scriptObjectPool(), &small->functionScriptObjectPool(), auxiliary}) {
      while (void* item = pool->Alloc()) taken_.push_back([pool, item] { pool->Free(item); });
    }
  }
  ~MemoryTaker() { GiveBack(taken_.size()); }
  size_t Held() const { return taken_.size(); }
  // The last taken go back first: the smallest blocks and pool items.
  void GiveBack(size_t count) {
    // Asking for more than is held gives back everything, which the growing counts of the later
    // steps rely on.
    for (; count > 0 && !taken_.empty(); --count) {
      taken_.back()();
      taken_.pop_back();
    }
  }

 private:
  std::vector<std::function<void()>> taken_;
};

TEST_F(NativeSweepTest, MemoryRefusedAtEachStep) {
  // The taker's loops end only when an allocation returns null, so the host must stop supplying
  // memory first.
  host.RefuseMemory(true);
  const ScriptAtom& number = values[2];
  const ScriptAtom& text = values[7];
  const ScriptAtom& plain = values[10];
  const ScriptAtom& array = values[11];
  const ScriptAtom& numberObject = values[values.size() - 3];
  const ScriptAtom& broadcaster = values.back();
  // Made before the first taker, while there is still room for its text.
  ScriptAtom eventName;
  eventName.SetString(Malloc(), "onEvent", 7, 1);
  size_t freed = 0;
  for (size_t step = 0; step < 64; ++step) {
    MemoryTaker taker(player->MainAllocator(), Malloc(), player->Globals()->AuxiliaryPool());
    ASSERT_GT(taker.Held(), 0u);
    // Before anything is given back, a root that is not an integer must find no room. This shows
    // that the taker really emptied the allocators; otherwise the later steps would prove little.
    if (step == 0) {
      Call(kFamilies[3], 9, nullptr, {&number}, false, [](const ScriptAtom& result) {
        EXPECT_TRUE(result.IsUndefined()) << "memory is not taken: sqrt(5) found room for its number";
      });
    }
    taker.GiveBack(freed);
    for (const Family& family : kFamilies) {
      for (uintptr_t index = 0; index <= family.lastIndex; ++index) {
        // With memory short a method may return what it likes; the calls count for not crashing
        // and for what TearDown measures.
        auto none = [](const ScriptAtom&) {};
        Call(family, index, &plain, {&text, &number}, false, none);
        Call(family, index, &numberObject, {&number}, false, none);
        Call(family, index, nullptr, {&number}, true, none);
      }
    }
    // The loop above never passes a function or a broadcaster as thisValue, so these calls reach
    // the paths that need one: index 11 with a function, an object and an array, index 12 with
    // listeners and an event name.
    Call(kFamilies[0], 11, &values[12], {&plain, &array}, false, [](const ScriptAtom&) {});
    Call(kFamilies[0], 12, &broadcaster, {&eventName, &number}, false, [](const ScriptAtom&) {});
    Call(kFamilies[0], 9, nullptr, {&number}, false, [](const ScriptAtom&) {});
    // Runs 0, 1, 2 up to 8, then 12, 18, 27, 40: single steps where one more block decides which
    // allocation fails, then growth by half until the taker holds nothing back.
    freed = freed < 8 ? freed + 1 : freed * 3 / 2;
  }
  eventName.Reset(Malloc());
  host.RefuseMemory(false);
}

}  // namespace
