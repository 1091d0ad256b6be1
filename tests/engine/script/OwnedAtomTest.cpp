// The owning holders of script values: a held value lets go of its reference on every way out
// of its scope and when it is moved over, and an array of held values goes back in one piece.
#include "ScriptFixture.h"

#include "script/OwnedAtom.h"
#include "support/TestAllocator.h"

#include <utility>

namespace {

// Reference counts are the evidence in these tests. A plain ScriptAtom holds the first reference
// to an object, an owning holder copies it and raises the count, and the count must be back once
// the holder's scope has ended. Plain atoms do not let go by themselves, so each test ends by
// releasing them by hand.
class OwnedAtomTest : public ScriptFixture {};

TEST_F(OwnedAtomTest, ReleasesItsValueWhenItsScopeEnds) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  for (bool earlyExit : {false, true}) {
    // The lambda gives the early return a scope of its own, so the count can be read after both
    // ways out.
    [&] {
      OwnedAtom held(malloc);
      held->Copy(malloc, holder);
      EXPECT_EQ(object->RefCount(), 2u);
      if (earlyExit) return;
      EXPECT_EQ(held->GetScriptObject(), object);
    }();
    EXPECT_EQ(object->RefCount(), 1u) << "early exit " << earlyExit;
  }
  Release(holder);
  // With the last reference gone the object itself must have left the table.
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

TEST_F(OwnedAtomTest, MovesCarryTheReferenceAndAssignmentReleasesWhatWasHeld) {
  ScriptAtom holderA;
  ScriptAtom holderB;
  ScriptObject* a = NewObject(holderA);
  ScriptObject* b = NewObject(holderB);
  {
    OwnedAtom first(malloc);
    first->Copy(malloc, holderA);
    OwnedAtom second(std::move(first));
    EXPECT_TRUE(first->IsUndefined());
    EXPECT_EQ(second->GetScriptObject(), a);
    // Still 2, for holderA and second: a move hands the reference on without adding one.
    EXPECT_EQ(a->RefCount(), 2u);

    OwnedAtom third(malloc);
    third->Copy(malloc, holderB);
    second = std::move(third);
    EXPECT_EQ(a->RefCount(), 1u) << "the value moved over is released";
    EXPECT_EQ(b->RefCount(), 2u);
    EXPECT_TRUE(third->IsUndefined());
    OwnedAtom& alias = second;
    // Releasing the target before taking the source would lose the value here, as both are the
    // same holder.
    second = std::move(alias);  // onto itself: kept
    EXPECT_EQ(second->GetScriptObject(), b);
  }
  EXPECT_EQ(b->RefCount(), 1u);
  Release(holderA);
  Release(holderB);
}

TEST_F(OwnedAtomTest, MoveToReleasesTheTargetsValueAndLeavesTheHolderUndefined) {
  ScriptAtom holderA;
  ScriptAtom holderB;
  ScriptObject* a = NewObject(holderA);
  ScriptObject* b = NewObject(holderB);
  ScriptAtom target;
  target.Copy(malloc, holderA);
  {
    OwnedAtom held(malloc);
    held->Copy(malloc, holderB);
    // The target's reference to a is released and b's is handed over, so b stays at 2 even after
    // held has gone out of scope.
    held.MoveTo(target);
    EXPECT_TRUE(held->IsUndefined());
  }
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_EQ(b->RefCount(), 2u);
  EXPECT_EQ(target.GetScriptObject(), b);
  Release(target);
  Release(holderA);
  Release(holderB);
}

TEST_F(OwnedAtomTest, AnArrayStartsUndefinedAndReleasesEveryValueWithItsBlock) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  TestAllocator heap;
  {
    // The block comes from heap, apart from the memory of the values' contents, so its count of
    // live blocks shows the array alone.
    OwnedAtomArray values(&heap, malloc, 3);
    ASSERT_NE(values.Values(), nullptr);
    ASSERT_EQ(values.Count(), 3);
    EXPECT_EQ(heap.live(), 1) << "one block for all the values";
    for (int32_t i = 0; i < values.Count(); ++i) {
      EXPECT_TRUE(values.Values()[i].IsUndefined());
      values.Values()[i].Copy(malloc, holder);
    }
    // One reference from holder and three from the array.
    EXPECT_EQ(object->RefCount(), 4u);
  }
  EXPECT_EQ(object->RefCount(), 1u);
  EXPECT_EQ(heap.live(), 0);
  Release(holder);
}

// Whether nothing was asked for or memory was refused, the array reports null and a count of 0, so
// a loop up to Count() runs zero times. Even the refused request for 4 values leaves the
// allocation count at 0.
TEST_F(OwnedAtomTest, AnArrayWithoutValuesOrMemoryHasNone) {
  struct Case {
    const char* name;
    int32_t count;
    bool refuse;
  } cases[] = {{"no values", 0, false}, {"a negative count", -2, false}, {"memory refused", 4, true}};
  for (const Case& c : cases) {
    TestAllocator heap;
    heap.RefuseAll(c.refuse);
    OwnedAtomArray values(&heap, malloc, c.count);
    EXPECT_EQ(values.Values(), nullptr) << c.name;
    EXPECT_EQ(values.Count(), 0) << c.name;
    EXPECT_EQ(heap.allocs(), 0) << c.name;
  }
}

}  // namespace
