// Script objects: slot lookup and its hash table, flags and visibility by version, array
// upkeep, watchpoints, setters and the auxiliary data copied on first write.
#include "ScriptFixture.h"
#include "foundation/Invariant.h"

#include <functional>
#include <string>

namespace {

// Builds script objects and arrays through the fixture, changes them with stores, deletes, watches
// and accessors, then checks slots, lengths, flags and reference counts. The runtime rt is shared
// by everything in a test, and its swfVersion and caseSensitive are switched between statements,
// so the order of statements decides which rule a store or lookup runs under. Object pointers are
// borrowed from the atoms that hold the references, and releasing an atom can end the object's
// life. Tests about lifetime finish by checking that objectTable counts no object. Callbacks are
// lambdas that capture test locals by reference and report back through them.
class ScriptObjectTest : public ScriptFixture {
 protected:
  // The reference stays in holder, so the returned pointer is good only until holder is released.
  ScriptObject* NewArray(ScriptAtom& holder) {
    EXPECT_TRUE(holder.NewArray(&rt));
    return holder.GetScriptObject();
  }
  // Links child to parent through child's __proto__ slot.
  void SetPrototype(ScriptObject* child, ScriptObject* parent, uint16_t flags = 0) {
    // This atom holds a reference of its own, given back after the store so that the slot alone
    // keeps parent alive for child.
    ScriptAtom value;
    value.SetScriptObject(malloc, parent);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(child->SetPrototypeProperty(value, flags), nullptr);
    Release(value);
  }
};

TEST_F(ScriptObjectTest, TheEighthSlotSwitchesToAHashTable) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  // s0 to s6 make seven slots, the largest number seen here without a table.
  for (int i = 0; i < 7; ++i) Store(object, ("s" + std::to_string(i)).c_str(), i);
  EXPECT_FALSE(object->HasSlotTable());
  Store(object, "s7", 7);
  ASSERT_TRUE(object->HasSlotTable());
  // Each name is read right after it is stored, so a slot lost while the table grows shows up at
  // the index where it happens. The first eight exist already and are only read.
  for (int i = 0; i < 300; ++i) {
    if (i >= 8) Store(object, ("s" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(Read(object, ("s" + std::to_string(i)).c_str()), i) << i;
  }
  EXPECT_EQ(object->CalcVariableIndex(), 300);
  EXPECT_GE(object->SlotTableSize(), 300u);
  // Creation order is kept for enumeration, and deletion leaves the table consistent.
  EXPECT_STREQ(object->FirstSlot()->name.Text(), "s0");
  // s3 lies between slots that stay. Finding s4 afterwards shows that removing one entry does not
  // hide another, and storing s3 again shows that the name can be reused.
  EXPECT_TRUE(object->DeleteSlot("s3", nullptr));
  EXPECT_EQ(object->FindVariable("s3"), nullptr);
  EXPECT_EQ(Read(object, "s4"), 4);
  Store(object, "s3", 33);
  EXPECT_EQ(Read(object, "s3"), 33);
  Release(holder);
}

TEST_F(ScriptObjectTest, CaseRuleOfTheRunningMovieGovernsLookup) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  // The two sizes cover both ways of searching. The first pass ends with pad0 and Score, two slots
  // and no table; the second adds pad2 to pad19, making 20 slots, which is past the switch at
  // eight.
  for (int slots : {1, 20}) {
    for (int i = object->CalcVariableIndex(); i < slots; ++i) Store(object, ("pad" + std::to_string(i)).c_str(), 0);
    Store(object, "Score", slots);
    rt.caseSensitive = true;
    EXPECT_EQ(object->FindVariable("score"), nullptr) << slots;
    rt.caseSensitive = false;
    ASSERT_NE(object->FindVariable("SCORE"), nullptr) << slots;
    // Still caseless here, so this writes into Score: 2 on the first pass, 21 on the second. The
    // strict lookup of "score" below would succeed if a second slot had been made.
    Store(object, "score", slots + 1);
    rt.caseSensitive = true;
    EXPECT_EQ(Read(object, "Score"), slots + 1) << "a caseless store finds the existing slot";
    EXPECT_EQ(object->FindVariable("score"), nullptr);
    // Runs while caseSensitive is true, which shows that this lookup ignores the runtime's rule.
    ASSERT_NE(object->FindVariableNoCase("SCORE"), nullptr);
  }
  Release(holder);
}

TEST_F(ScriptObjectTest, ReadOnlyAndDontDeleteSlots) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  ASSERT_NE(Store(object, "fixed", 1, kSlotReadOnly | kSlotDontDelete), nullptr);
  EXPECT_EQ(Store(object, "fixed", 2), nullptr);
  EXPECT_EQ(Read(object, "fixed"), 1);
  // The force flag gets past ReadOnly for this one store. The slot keeps its DontDelete mark,
  // which is why the delete below is still refused.
  EXPECT_NE(Store(object, "fixed", 3, kSlotForceWrite), nullptr);
  EXPECT_EQ(Read(object, "fixed"), 3);
  EXPECT_FALSE(object->DeleteSlot("fixed", nullptr));
  EXPECT_NE(object->FindVariable("fixed"), nullptr);
  // False covers both a protected slot and a missing one; callers cannot tell them apart by the
  // result.
  EXPECT_FALSE(object->DeleteSlot("missing", nullptr));

  Store(object, "loose", 4);
  ScriptAtom out;
  // The removed value is handed to out, so it outlives its slot.
  EXPECT_TRUE(object->DeleteSlot("loose", &out));
  EXPECT_EQ(out.GetNumber(), 4);
  EXPECT_EQ(object->FindVariable("loose"), nullptr);

  ScriptVariable* hidden = Store(object, "h", 1, kSlotForceWrite);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->flags & kSlotForceWrite, 0) << "the force flag is a store argument only";
  // This flag depends on the version: it hides the slot from a version 6 reader but not from a
  // version 5 one.
  hidden->AddFlags(object->Player(), kSlotHiddenFromObjectRead);
  EXPECT_TRUE(hidden->IsHiddenFromObjectRead(6));
  EXPECT_FALSE(hidden->IsHiddenFromObjectRead(5));
  // The store reuses the existing slot, so the hidden pointer stays valid for the check that
  // follows.
  Store(object, "h", 2);
  EXPECT_FALSE(hidden->IsHiddenFromObjectRead(6)) << "every store makes the slot visible";
  Release(holder);
}

TEST_F(ScriptObjectTest, VisibilityBySwfVersion) {
  // Rows sit on both sides of each threshold: HiddenBelow7 hides at 5 and 6 and shows at 7. The
  // last row shows that the version 8, 9 and 10 marks do not hide a slot from version 5.
  struct Case {
    uint16_t flags;
    int version;
    bool visible;
  } cases[] = {
      {0, 5, true},
      {kSlotHiddenBelow6, 5, false},
      {kSlotHiddenBelow6, 6, true},
      {kSlotHiddenBelow7, 5, false},
      {kSlotHiddenBelow7, 6, false},
      {kSlotHiddenBelow7, 7, true},
      {kSlotVersion9 | kSlotVersion10 | kSlotVersion8, 5, true},
  };
  ScriptAtom protoHolder;
  ScriptObject* proto = NewObject(protoHolder);
  for (const Case& c : cases) {
    ScriptAtom holder;
    // A new object for each row keeps the flags of one row from lingering in the next; the
    // prototype itself can be shared.
    ScriptObject* object = NewObject(holder);
    SetPrototype(object, proto, c.flags);
    ScriptVariable* slot = object->FindVariable("__proto__");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->IsVisibleTo(c.version), c.visible) << c.flags << " v" << c.version;
    // The prototype link obeys the same visibility as the slot that stores it: with HiddenBelow7,
    // version 6 gets no prototype although the slot exists.
    EXPECT_EQ(object->GetPrototypeObject(c.version) == proto, c.visible) << c.flags << " v" << c.version;
    // No row passes DontEnum or DontDelete, so SetPrototypeProperty adds both by itself.
    EXPECT_TRUE(slot->flags & kSlotDontEnum);
    EXPECT_FALSE(object->DeleteSlot("__proto__", nullptr)) << "the prototype link is DontDelete";
    Release(holder);
  }
  Release(protoHolder);
}

TEST_F(ScriptObjectTest, ArrayLengthFollowsStores) {
  ScriptAtom holder;
  ScriptObject* array = NewArray(holder);
  EXPECT_EQ(array->NativeKind(), kNativeKindArray);
  EXPECT_EQ(array->GetLength(), 0);
  // The length becomes the highest index plus one, so index 5 on an empty array gives 6 although
  // only one slot exists.
  Store(array, "5", 1);
  EXPECT_EQ(array->GetLength(), 6);
  for (int i = 0; i < 5; ++i) Store(array, std::to_string(i).c_str(), i);
  Store(array, "3", 9);
  EXPECT_EQ(array->GetLength(), 6) << "a store below the length keeps it";
  // Writing length is more than a value store: going from 6 to 2 deletes indexes 2 to 5 and leaves
  // 0 and 1.
  Store(array, "length", 2);
  EXPECT_EQ(array->GetLength(), 2);
  for (const char* gone : {"2", "3", "4", "5"}) EXPECT_EQ(array->FindVariable(gone), nullptr) << gone;
  EXPECT_EQ(Read(array, "1"), 1);
  Store(array, "-1", 7);
  EXPECT_EQ(array->GetLength(), 2) << "a negative index is an ordinary name";

  // A huge length on a sparse array is cut back without visiting every index.
  Store(array, "2000000000", 1);
  EXPECT_EQ(array->GetLength(), 2000000001);
  Store(array, "length", 1);
  EXPECT_EQ(array->FindVariable("2000000000"), nullptr);
  EXPECT_EQ(array->GetLength(), 1);
  Release(holder);
}

TEST_F(ScriptObjectTest, DecimalPrefixedNamesCountAsIndexesOnlyUpToSwf6) {
  // Up to version 6 a leading number is enough: "07" and "7a" read as 7 and give length 8, " +3"
  // reads as 3 and gives 4, while "x7" has no number in front. On version 7 only the plain "7" of
  // these names moves the length.
  struct Case {
    int version;
    const char* name;
    int length;
  } cases[] = {
      {6, "07", 8}, {6, "7a", 8}, {6, " +3", 4}, {6, "x7", 0}, {7, "07", 0}, {7, "7a", 0}, {7, "7", 8},
  };
  for (const Case& c : cases) {
    // Set before the store, since the version in force at that moment decides whether the name
    // counts as an index.
    rt.swfVersion = c.version;
    ScriptAtom holder;
    ScriptObject* array = NewArray(holder);
    Store(array, c.name, 1);
    EXPECT_EQ(array->GetLength(), c.length) << c.name << " on SWF " << c.version;
    EXPECT_EQ(Read(array, c.name), 1) << "the slot keeps its own name";
    Release(holder);
  }
}

TEST_F(ScriptObjectTest, ArrayOperations) {
  ScriptAtom holder;
  ScriptObject* array = NewArray(holder);
  ScriptAtom value;
  for (int i = 0; i < 4; ++i) {
    value.SetInt(malloc, i * 10);
    // The push empties its source, so value can be filled again on the next turn without a
    // release.
    ASSERT_TRUE(array->PushAndResetSrc(value, 0));
    EXPECT_TRUE(value.IsUndefined());
  }
  EXPECT_EQ(array->GetLength(), 4);
  // The array holds 0, 10, 20, 30, so the last element comes off and the length drops with it.
  ASSERT_TRUE(array->Pop(&value));
  EXPECT_EQ(value.GetNumber(), 30);
  EXPECT_EQ(array->GetLength(), 3);

  // A positive count opens undefined places at the front and moves the elements up; a negative
  // count drops elements from the front.
  array->Shift(2);  // [u, u, 0, 10, 20]
  EXPECT_EQ(array->GetLength(), 5);
  array->GetAt(0, &value);
  EXPECT_TRUE(value.IsUndefined());
  array->GetAt(4, &value);
  EXPECT_EQ(value.GetNumber(), 20);
  array->Shift(-3);  // [10, 20]
  EXPECT_EQ(array->GetLength(), 2);
  array->GetAt(0, &value);
  EXPECT_EQ(value.GetNumber(), 10);
  // value still holds 10 from the previous read, so this also shows that a read past the end
  // overwrites its output.
  array->GetAt(2, &value);
  EXPECT_TRUE(value.IsUndefined()) << "outside the length";
  // Dropping five from an array of two stops at empty; the length does not go negative.
  array->Shift(-5);
  EXPECT_EQ(array->GetLength(), 0);

  // Plain objects get a length from Push too.
  ScriptAtom plainHolder;
  ScriptObject* plain = NewObject(plainHolder);
  value.SetInt(malloc, 5);
  // With no length yet, the value lands at index 0 and the length becomes 1.
  plain->Push(value, 0, false);
  EXPECT_EQ(plain->GetLength(), 1);
  EXPECT_EQ(Read(plain, "0"), 5);
  Release(value);
  Release(plainHolder);
  Release(holder);
}

TEST_F(ScriptObjectTest, AWatchReplacesTheStoredValue) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  Store(object, "x", 1);
  ScriptAtom callback;
  std::string seenName;
  double seenOld = 0, seenNew = 0, seenUser = 0;
  bool storeInside = false;
  // The callback receives the name, the old value, the value being stored and the user data, in
  // that order. What it leaves in result is what the slot ends up with.
  NewFunction(callback, [&](ScriptObject* self, ScriptAtom* args, int argc, ScriptAtom* result) {
    EXPECT_EQ(self, object);
    ASSERT_EQ(argc, 4);
    // The character copy belongs to the caller, so it is kept in a std::string and freed with the
    // same allocator.
    char* name = args[0].Get8BitCopyOfStringData(malloc);
    seenName = name;
    malloc->Free(name);
    seenOld = args[1].GetNumber();
    seenNew = args[2].GetNumber();
    seenUser = args[3].GetNumber();
    if (storeInside) Store(object, "x", 99);
    // Set after the nested store, so the 99 written inside does not survive: the outer call still
    // ends with 10.
    result->SetInt(malloc, 10);
  });
  ScriptAtom userData;
  userData.SetInt(malloc, 77);
  ScriptVariableName x;
  x.Set("x", &rt);
  ASSERT_TRUE(object->AddWatch(x.Get(), callback, userData));
  Store(object, "x", 5);
  EXPECT_EQ(Read(object, "x"), 10);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenName, "x");
  EXPECT_EQ(seenOld, 1);
  EXPECT_EQ(seenNew, 5);
  EXPECT_EQ(seenUser, 77);
  EXPECT_EQ(object->FindVariable("x")->flags & kSlotCallRunning, 0);

  // Stores from inside the watch run it again, up to the nesting limit on SWF 7 ...
  storeInside = true;
  Store(object, "x", 6);
  // The leading 1 is the call from the earlier store, as calls was not reset. The rest is the
  // outer call plus kMaxSlotRecursion nested ones.
  EXPECT_EQ(calls, 1 + kMaxSlotRecursion + 1);
  EXPECT_EQ(Read(object, "x"), 10);
  // The nesting count must return to zero, or later stores would find the limit already used up.
  EXPECT_EQ(object->FindVariable("x")->RecursionCount(), 0);
  // ... and not at all on SWF 6, where the slot is marked while the watch runs.
  rt.swfVersion = 6;
  calls = 0;
  Store(object, "x", 6);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Read(object, "x"), 10);
  EXPECT_EQ(object->FindVariable("x")->flags & kSlotCallRunning, 0) << "marks are cleared after the call";

  EXPECT_TRUE(object->RemoveWatch(x.Get()));
  // storeInside is still true, so a watch left in place would raise calls and turn the 7 into 10.
  Store(object, "x", 7);
  EXPECT_EQ(Read(object, "x"), 7);
  EXPECT_EQ(calls, 1);

  ScriptAtom notFunction;
  notFunction.SetInt(malloc, 1);
  EXPECT_FALSE(object->AddWatch(x.Get(), notFunction, userData));
  Release(callback);
  Release(holder);
}

TEST_F(ScriptObjectTest, AnInheritedSetterInterceptsAStoreOfANewName) {
  ScriptAtom protoHolder;
  ScriptObject* proto = NewObject(protoHolder);
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  SetPrototype(object, proto);

  double received = 0;
  ScriptAtom getter, setter;
  // The getter does nothing here, but AddProperty refuses a getter that is not a function, so one
  // must be supplied.
  NewFunction(getter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  NewFunction(setter, [&](ScriptObject* self, ScriptAtom* args, int argc, ScriptAtom*) {
    EXPECT_EQ(self, object) << "the setter runs on the storing object";
    ASSERT_EQ(argc, 1);
    received = args[0].GetNumber();
  });
  ScriptVariableName name;
  name.Set("size", &rt);
  ASSERT_TRUE(proto->AddProperty(name.Get(), getter, setter));
  EXPECT_TRUE(proto->Flags() & kObjectHasAccessor);

  // A non-null result means the store was accepted, not that the object gained a slot: the setter
  // took the value.
  EXPECT_NE(Store(object, "size", 12), nullptr);
  EXPECT_EQ(received, 12);
  EXPECT_EQ(object->FindVariable("size"), nullptr) << "the object gets no slot";

  // Without the accessor flag on the prototype nothing is searched for.
  proto->ClearFlags(kObjectHasAccessor);
  Store(object, "size", 13);
  EXPECT_EQ(received, 12);
  EXPECT_EQ(Read(object, "size"), 13);
  Release(getter);
  Release(setter);
  Release(holder);
  Release(protoHolder);
}

TEST_F(ScriptObjectTest, ASetterRunsOnASlotCarryingTheVersion9Prefix) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  // The version 9 mark must neither stop the setter on older or newer movies nor be lost when the
  // slot becomes an accessor.
  ScriptVariable* slot = Store(object, "volume", 1, kSlotVersion9);
  ASSERT_NE(slot, nullptr);
  int setterCalls = 0;
  ScriptAtom getter, setter;
  NewFunction(getter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  NewFunction(setter, [&](ScriptObject*, ScriptAtom*, int, ScriptAtom*) { ++setterCalls; });
  ASSERT_TRUE(object->AddProperty(slot->Name(), getter, setter));
  rt.swfVersion = 6;
  Store(object, "volume", 2);
  rt.swfVersion = 9;
  Store(object, "volume", 3);
  EXPECT_EQ(setterCalls, 2);
  EXPECT_TRUE(object->FindVariable("volume")->flags & kSlotVersion9);

  ScriptAtom notFunction;
  // A default atom is not a function, so the property is refused although the setter is valid.
  EXPECT_FALSE(object->AddProperty(slot->Name(), notFunction, setter));
  Release(getter);
  Release(setter);
  Release(holder);
}

TEST_F(ScriptObjectTest, NestedSetterCallsStopAtTheRecursionLimit) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  int depth = 0;
  ScriptAtom getter, setter;
  NewFunction(getter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  NewFunction(setter, [&](ScriptObject* self, ScriptAtom*, int, ScriptAtom*) {
    ++depth;
    // Storing into the same property from its own setter would never end without the limit.
    Store(self, "deep", depth);
  });
  ScriptVariableName name;
  name.Set("deep", &rt);
  ASSERT_TRUE(object->AddProperty(name.Get(), getter, setter));
  Store(object, "deep", 0);
  // The first call is not nested, so the total is one more than the limit.
  EXPECT_EQ(depth, kMaxSlotRecursion + 1);
  rt.swfVersion = 6;
  depth = 0;
  Store(object, "deep", 0);
  EXPECT_EQ(depth, 1) << "old content allows one call at a time";
  Release(getter);
  Release(setter);
  Release(holder);
}

TEST_F(ScriptObjectTest, AuxiliaryDataIsCopiedOnFirstWrite) {
  ScriptAtom a, b;
  ScriptObject* first = NewObject(a);
  ScriptObject* second = NewObject(b);
  EXPECT_FALSE(first->HasPrivateAuxiliaryData());
  // Objects with no data of their own share one record, hence the equal addresses. A write that
  // went straight into it would show up in both objects.
  EXPECT_EQ(&first->Aux(), &second->Aux());
  EXPECT_EQ(first->Aux().serializationId, -1);
  // 0 is already the value in the shared record, so the call succeeds without making a private
  // copy.
  EXPECT_TRUE(first->SetUserData(0));
  EXPECT_FALSE(first->HasPrivateAuxiliaryData()) << "an unchanged value copies nothing";
  EXPECT_TRUE(first->SetClassName("Widget"));
  EXPECT_TRUE(first->HasPrivateAuxiliaryData());
  EXPECT_STREQ(first->Aux().className, "Widget");
  // The private copy starts from the shared record's values, so fields that were not written keep
  // their defaults.
  EXPECT_EQ(first->Aux().serializationId, -1);
  EXPECT_EQ(second->Aux().className, nullptr) << "the shared record stays empty";
  EXPECT_FALSE(first->SetSoundPosition44(10)) << "only Sound objects have a position";

  // The super object is held by a counted reference: second goes from 1 to 2, and back to 1 when
  // first is destroyed.
  EXPECT_TRUE(first->SetSuperObject(b));
  EXPECT_EQ(first->GetSuperObject(), second);
  EXPECT_EQ(second->RefCount(), 2u);
  Release(a);
  EXPECT_EQ(second->RefCount(), 1u);
  Release(b);
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

TEST_F(ScriptObjectTest, ReleaseDoesNothingWhileAnObjectIsWhite) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  ScriptAtom extra;
  extra.Copy(malloc, holder);
  object->SetFlags(kObjectWhite);
  // The count stays at 2 because the object is white, so the reference that extra held is still
  // owed.
  Release(extra);
  EXPECT_EQ(object->RefCount(), 2u);
  object->ClearFlags(kObjectWhite);
  // Pays back the reference that extra could not give up; without it the object would outlive
  // holder.
  object->Release();
  Release(holder);
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

TEST_F(ScriptObjectTest, HardReferencesKeepAnObjectWithoutScriptReferences) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  object->HardAddRef();
  // The script count falls to zero here, but the hard reference keeps the object in the table.
  Release(holder);
  EXPECT_EQ(rt.objectTable->Count(), 1u);
  // The last hard reference frees the object, so the pointer must not be used after this.
  EXPECT_EQ(object->HardRelease(), 1);
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

TEST_F(ScriptObjectTest, ResolveSlotAndPrototypeLinkAreTracked) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  ScriptVariable* resolve = Store(object, "__resolve", 1);
  EXPECT_EQ(object->ResolveSlot(), resolve);
  // The object remembers its __resolve slot by pointer, so deleting the slot must clear that
  // pointer too.
  EXPECT_TRUE(object->DeleteSlot("__resolve", nullptr));
  EXPECT_EQ(object->ResolveSlot(), nullptr);

  ScriptAtom protoHolder;
  ScriptObject* proto = NewObject(protoHolder);
  // A plain SetSlot is recognised as the prototype link as well. Unlike SetPrototypeProperty with
  // the same zero flags, it leaves the slot deletable, which the next steps need.
  object->SetSlot("__proto__", protoHolder, false, 0);
  EXPECT_EQ(object->GetPrototypeObject(7), proto);
  EXPECT_TRUE(object->DeleteSlot("__proto__", nullptr));
  EXPECT_EQ(object->GetPrototypeObject(7), nullptr) << "no pointer into a freed slot";
  Release(protoHolder);
  Release(holder);
}

// A lookup remembered beside the runtime's change counter is trusted while the counter
// stands still: every change that can move where a name resolves must move it, and a plain
// value store must not, or nothing remembered would ever be used.
TEST_F(ScriptObjectTest, TheChangeCounterMovesWithEveryChangeOfWhereANameResolves) {
  ScriptAtom holder, parentHolder, otherHolder, getter, callback;
  ScriptObject* object = NewObject(holder);
  ScriptObject* parent = NewObject(parentHolder);
  ScriptObject* other = NewObject(otherHolder);
  NewFunction(getter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  NewFunction(callback, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  ScriptVariableName x, y;
  x.Set("x", &rt);
  y.Set("y", &rt);
  Store(object, "x", 1);
  Store(parent, "y", 1);
  ScriptAtom undefined;
  // The entries run in order and build on each other: z is deleted after it is made, and the old
  // movie's store needs the watch added just before. The counter belongs to the runtime, not to
  // one object: parent is no longer object's prototype when it gains its getter, yet the counter
  // must move.
  const struct {
    const char* change;
    std::function<void()> make;
  } kChanges[] = {
      {"a new slot", [&] { Store(object, "z", 1); }},
      {"a deleted slot", [&] { object->DeleteSlot("z", nullptr); }},
      {"a prototype link made", [&] { SetPrototype(object, parent); }},
      {"a prototype link stored again", [&] { SetPrototype(object, other); }},
      {"a getter added", [&] { parent->AddProperty(y.Get(), getter, undefined); }},
      {"a watch added", [&] { object->AddWatch(x.Get(), callback, undefined); }},
      {"an old movie's call mark around the watch",
       [&] {
         // On version 6 the slot is marked while its watch runs, and that change of flags moves
         // the counter. The version goes back to 7 for the entries that follow.
         rt.swfVersion = 6;
         Store(object, "x", 2);
         rt.swfVersion = 7;
       }},
      {"a watch removed", [&] { object->RemoveWatch(x.Get()); }},
      {"a flag set", [&] { object->FindVariable("x")->AddFlags(&rt, kSlotReadOnly); }},
      {"a flag cleared", [&] { object->FindVariable("x")->RemoveFlags(&rt, kSlotReadOnly); }},
      {"the slots cleared", [&] { other->ClearVariables(); }},
  };
  for (const auto& change : kChanges) {
    const uint64_t before = rt.slotChanges;
    change.make();
    EXPECT_NE(rt.slotChanges, before) << change.change;
  }
  const uint64_t before = rt.slotChanges;
  Store(object, "x", 3);
  Store(parent, "w", 1);
  EXPECT_GT(rt.slotChanges, before) << "the new slot w";
  // Taken once w exists and x has lost its watch and its ReadOnly flag, so the loop below only
  // rewrites values in plain slots.
  const uint64_t settled = rt.slotChanges;
  for (int i = 0; i < 3; ++i) {
    Store(object, "x", i);
    Store(parent, "w", i);
  }
  EXPECT_EQ(rt.slotChanges, settled) << "stores into plain slots move nothing";
  Release(callback);
  Release(getter);
  Release(otherHolder);
  Release(parentHolder);
  Release(holder);
}

TEST_F(ScriptObjectTest, ACycleOfPrototypesIsCutOffAndAbortsTheScript) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  // Without this flag a store of a new name would not search the prototypes, and the cycle would
  // go unnoticed.
  object->SetFlags(kObjectHasAccessor);
  SetPrototype(object, object);
  EXPECT_FALSE(rt.scriptAbort);
  // The search for an inherited setter keeps coming back to the same object until it is cut off.
  // The abort flag is raised, but the store itself still completes.
  Store(object, "anything", 1);
  EXPECT_TRUE(rt.scriptAbort);
  EXPECT_EQ(Read(object, "anything"), 1);
  // The object's own __proto__ slot holds a reference to it. Clearing the slots breaks that loop;
  // otherwise releasing holder would leave the object in the table.
  object->ClearVariables();
  Release(holder);
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

}  // namespace

namespace {

class ScriptObjectCaselessTest : public ScriptObjectTest {};

TEST_F(ScriptObjectCaselessTest, ACaselessStoreThroughAWatchLandsInTheExistingSlot) {
  rt.swfVersion = 6;
  rt.caseSensitive = false;
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  Store(object, "Score", 1);
  ScriptAtom callback;
  // The watch doubles the incoming value, so the 4 stored below must arrive as 8.
  NewFunction(callback, [&](ScriptObject*, ScriptAtom* args, int, ScriptAtom* result) {
    result->SetNumber(malloc, args[2].GetNumber() * 2);
  });
  ScriptVariableName lower;
  lower.Set("score", &rt);
  ScriptAtom none;
  // Three spellings are in play: the slot is Score, the watch is set on score and the store uses
  // SCORE. All must meet in one slot.
  ASSERT_TRUE(object->AddWatch(lower.Get(), callback, none));
  ASSERT_NE(Store(object, "SCORE", 4), nullptr);
  EXPECT_EQ(calls, 1);
  // A count of 1 proves that neither the watch nor the store of its result created a slot under
  // another spelling.
  EXPECT_EQ(object->CalcVariableIndex(), 1);
  EXPECT_EQ(Read(object, "Score"), 8);
  Release(callback);
  Release(holder);
}

}  // namespace

namespace {

// The sanitizer build stops at a release that finds no reference left, before the holder that
// still points at the object can use it after it is freed.
TEST_F(ScriptObjectTest, AReleaseWithoutAReferenceStopsTheCheckingBuild) {
  if (!InvariantChecksCompiled()) GTEST_SKIP() << "this build compiles the invariant checks out";
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  // Keeps the object's memory valid once its script count is zero, so the extra release can reach
  // the check.
  object->HardAddRef();
  Release(holder);
  ASSERT_EQ(object->RefCount(), 0u);
  // The death test runs the release in a child process, so this process still has its hard
  // reference to give back below.
  EXPECT_DEATH(object->Release(), "invariant broken: a script object is released more often");
  EXPECT_EQ(object->HardRelease(), 1);
}

}  // namespace
