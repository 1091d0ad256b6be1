// Running out of pool memory: values stay undefined or unchanged, stores and names fail
// softly, and nothing is left half made.
#include "ScriptFixture.h"

#include <vector>

namespace {

// The tests empty the pools with `Exhaust`, run operations that need memory, and check both the
// failure result and the state left behind. Whatever a test needs beforehand, such as a box or an
// interned name, has to be made before `Exhaust`. `Refill` hands everything back and may run
// twice, because it empties its lists.
class ScriptMemoryTest : public ScriptFixture {
 protected:
  // Takes every free item of the small-block pools and the slot pool while the main
  // allocator refuses new base blocks.
  void Exhaust() {
    // Refusal has to come first: otherwise the pools could keep growing from the main allocator
    // and the loops below would not stop at the free items.
    main.RefuseAll(true);
    for (size_t size : {size_t(8), size_t(16), size_t(32)}) {
      while (void* block = malloc->Alloc(size)) small.push_back(block);
    }
    while (void* item = globals.itemPool24.Alloc()) slots.push_back(item);
  }
  void Refill() {
    for (void* block : small) malloc->Free(block);
    for (void* item : slots) globals.itemPool24.Free(item);
    small.clear();
    slots.clear();
    main.RefuseAll(false);
  }
  void TearDown() override {
    // A test stopped by a failed assertion may not have refilled, and the taken items must be
    // returned before the base class destroys the pools.
    Refill();
    ScriptFixture::TearDown();
  }
  std::vector<void*> small, slots;
};

TEST_F(ScriptMemoryTest, ValuesThatNeedABoxStayUndefined) {
  ScriptAtom boxed;
  boxed.SetNumber(malloc, 0.25);
  ScriptAtom named;
  named.SetInt(malloc, 4);
  Exhaust();

  ScriptAtom value;
  EXPECT_FALSE(value.SetNumber(malloc, 0.5));
  EXPECT_TRUE(value.IsUndefined());
  EXPECT_TRUE(value.SetNumber(malloc, 7)) << "inline integers need no memory";
  EXPECT_FALSE(value.SetInt(malloc, -5));
  EXPECT_TRUE(value.IsUndefined());

  value.SetInt(malloc, 3);
  // A copied boxed number needs a box of its own. When none can be had, the old 3 is lost as well,
  // unlike with `SetNumberDirect` below.
  EXPECT_FALSE(value.Copy(malloc, boxed));
  EXPECT_TRUE(value.IsUndefined());

  value.SetInt(malloc, 3);
  EXPECT_FALSE(value.SetNumberDirect(malloc, 0.75));
  EXPECT_EQ(value.GetNumber(), 3) << "SetNumberDirect leaves the value as it was";
  EXPECT_TRUE(boxed.SetNumberDirect(malloc, 0.75)) << "an existing box is reused";
  EXPECT_EQ(boxed.GetNumber(), 0.75);

  EXPECT_FALSE(named.SetOrigin("_level0.n", &rt));
  EXPECT_FALSE(named.HasOrigin());
  EXPECT_EQ(named.GetNumber(), 4);
  Refill();
  Release(boxed);
}

TEST_F(ScriptMemoryTest, AStoreWithoutASlotLeavesTheObjectAsItWas) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  Store(object, "kept", 1);
  // The name is made while memory is available, so the slot is what the store below lacks.
  ScriptVariableName fresh;
  fresh.Set("fresh", &rt);
  Exhaust();
  ScriptAtom value;
  value.SetInt(malloc, 2);
  EXPECT_EQ(object->SetSlot(fresh.Get(), value, false, 0), nullptr);
  EXPECT_EQ(object->CalcVariableIndex(), 1);
  EXPECT_NE(object->SetSlot("kept", value, false, 0), nullptr) << "existing slots still take stores";
  EXPECT_EQ(Read(object, "kept"), 2);
  EXPECT_FALSE(object->SetUserData(5)) << "no private auxiliary record can be had";
  EXPECT_FALSE(object->HasPrivateAuxiliaryData());
  Refill();
  Release(holder);
}

}  // namespace
