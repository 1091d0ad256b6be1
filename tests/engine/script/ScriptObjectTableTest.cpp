// The object table and a collection over it: cycles freed, hard references and what they
// reach kept, and everything unheld freed when the table goes.
#include "ScriptFixture.h"

#include "script/ScriptObjectHandle.h"

#include <set>

namespace {

std::set<ScriptObject*>* destroyed = nullptr;

void RecordDestroy(ScriptObject* object) { destroyed->insert(object); }

class ScriptObjectTableTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    destroyed = &gone;
  }
  void TearDown() override {
    ScriptFixture::TearDown();
    destroyed = nullptr;
  }

  // A new object whose destruction is recorded, held by holder.
  ScriptObject* Tracked(ScriptAtom& holder) {
    ScriptObject* object = NewObject(holder);
    object->SetDestroyFunc(RecordDestroy);
    return object;
  }

  void Link(ScriptObject* from, const char* name, ScriptObject* to) {
    ScriptAtom value;
    value.SetScriptObject(malloc, to);
    ASSERT_NE(from->SetSlotThenResetSrc(name, value, false, 0), nullptr);
  }

  std::set<ScriptObject*> gone;
};

TEST_F(ScriptObjectTableTest, InsertRemoveAndSearch) {
  ScriptAtom a, b;
  ScriptObject* first = NewObject(a);
  ScriptObject* second = NewObject(b);
  ScriptObjectTable& table = *rt.objectTable;
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Head(), second) << "new objects go to the head";
  EXPECT_TRUE(table.SearchItem(first));
  table.RemoveItem(first);
  EXPECT_FALSE(table.SearchItem(first));
  EXPECT_EQ(table.Count(), 1u);
  table.RemoveItem(nullptr);
  table.InsertItem(nullptr);
  EXPECT_EQ(table.Count(), 1u);
  table.InsertItem(first);
  int visited = 0;
  table.ForEach([](ScriptObject*, void* user) { ++*static_cast<int*>(user); }, &visited);
  EXPECT_EQ(visited, 2);
  Release(a);
  Release(b);
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(ScriptObjectTableTest, ACycleOfTwoObjectsIsFreedByMarkAndSweep) {
  ScriptAtom a, b;
  ScriptObject* first = Tracked(a);
  ScriptObject* second = Tracked(b);
  Link(first, "other", second);
  Link(second, "other", first);
  Release(a);
  Release(b);
  EXPECT_EQ(rt.objectTable->Count(), 2u) << "reference counting alone keeps the cycle";
  EXPECT_TRUE(gone.empty());

  ScriptObjectTable& table = *rt.objectTable;
  table.Mark();
  EXPECT_TRUE(first->IsWhite() && second->IsWhite());
  table.UnMark();
  table.SweepPhase1();
  table.SweepPhase2();
  EXPECT_EQ(first->FirstSlot(), nullptr) << "phase 2 clears the slots of white objects";
  EXPECT_EQ(table.Count(), 2u) << "and deletes nothing";
  table.SweepPhase3();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(gone, (std::set<ScriptObject*>{first, second}));
}

TEST_F(ScriptObjectTableTest, HardReferencedObjectsAndWhatTheyReachSurvive) {
  ScriptAtom rootHolder, childHolder, grandHolder, strayHolder, getterHolder, watchHolder;
  ScriptObject* root = Tracked(rootHolder);
  ScriptObject* child = Tracked(childHolder);
  ScriptObject* grandchild = Tracked(grandHolder);
  ScriptObject* stray = Tracked(strayHolder);
  ScriptObject* getter = NewFunction(getterHolder, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  ScriptObject* watcher = NewFunction(watchHolder, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  Link(root, "child", child);
  Link(child, "grandchild", grandchild);
  Link(grandchild, "back", root);
  Link(stray, "root", root);
  ScriptVariableName name;
  name.Set("prop", &rt);
  ScriptAtom none;
  ASSERT_TRUE(child->AddProperty(name.Get(), getterHolder, none));
  ASSERT_TRUE(grandchild->AddWatch(name.Get(), watchHolder, none));
  root->HardAddRef();
  for (ScriptAtom* holder : {&rootHolder, &childHolder, &grandHolder, &strayHolder, &getterHolder, &watchHolder}) {
    Release(*holder);
  }

  rt.objectTable->Collect();
  EXPECT_EQ(gone, std::set<ScriptObject*>{stray});
  EXPECT_EQ(rt.objectTable->Count(), 5u);
  EXPECT_FALSE(root->IsWhite());
  EXPECT_EQ(root->FindVariable("child")->value.GetScriptObject(), child);
  EXPECT_EQ(child->FindVariable("grandchild")->value.GetScriptObject(), grandchild);
  EXPECT_EQ(child->FindVariable("prop")->property->getter.GetScriptObject(), getter);
  EXPECT_NE(grandchild->Aux().watchTable, nullptr);
  (void)watcher;

  root->HardRelease();
  rt.objectTable->Collect();
  EXPECT_EQ(rt.objectTable->Count(), 0u);
  EXPECT_EQ(gone.size(), 4u);
}

TEST_F(ScriptObjectTableTest, DestroyingTheTableFreesEveryObjectWithoutAHardReference) {
  ScriptAtom a, b, c;
  ScriptObject* held = Tracked(a);
  ScriptObject* cycleA = Tracked(b);
  ScriptObject* cycleB = Tracked(c);
  Link(cycleA, "b", cycleB);
  Link(cycleB, "a", cycleA);
  Release(b);
  Release(c);
  held->HardAddRef();
  Release(a);
  ScriptObjectTable* table = rt.objectTable;
  rt.objectTable = nullptr;
  AllocatorDelete(table);
  EXPECT_EQ(gone, (std::set<ScriptObject*>{cycleA, cycleB}));
  // The survivor is the hard holder's to free.
  held->HardRelease();
  EXPECT_EQ(gone.size(), 3u);
}

TEST_F(ScriptObjectTableTest, ALongChainIsMarkedAndFreedWithoutDeepRecursion) {
  constexpr int kLength = 200000;
  ScriptAtom headHolder;
  ScriptObject* head = NewObject(headHolder);
  head->HardAddRef();
  ScriptObject* tail = head;
  for (int i = 1; i < kLength; ++i) {
    ScriptAtom next;
    ScriptObject* object = NewObject(next);
    ASSERT_NE(tail->SetSlotThenResetSrc("next", next, false, 0), nullptr);
    tail = object;
  }
  Release(headHolder);
  rt.objectTable->Collect();
  EXPECT_EQ(rt.objectTable->Count(), size_t(kLength));
  EXPECT_FALSE(tail->IsWhite());
  head->ClearVariables();  // lets the chain go link by link
  EXPECT_EQ(rt.objectTable->Count(), 1u);
  head->HardRelease();
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

}  // namespace

namespace {

class ScriptObjectHandleTest : public ScriptFixture {};

TEST_F(ScriptObjectHandleTest, WeakHandlesForgetTheObjectAndStrongOnesKeepIt) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  ScriptObjectHandle* weak = object->GetHandle();
  ASSERT_NE(weak, nullptr);
  EXPECT_EQ(object->GetHandle(), weak) << "one shared handle per object";
  weak->AddRef();  // a scope chain's hold
  ScriptObjectHandle* strong = ScriptObjectHandle::New(&rt, object, true);
  ASSERT_NE(strong, nullptr);
  strong->AddRef();
  EXPECT_EQ(object->RefCount(), 2u);
  Release(holder);
  EXPECT_EQ(weak->GetScriptObject(false), object) << "the strong handle keeps it alive";
  strong->Release();
  EXPECT_EQ(rt.objectTable->Count(), 0u);
  EXPECT_EQ(weak->GetScriptObject(false), nullptr) << "a weak handle outlives its object";
  EXPECT_EQ(weak->RefCount(), 1);
  weak->Release();
}

}  // namespace
