// The object table and a collection over it: cycles freed, hard references and what they
// reach kept, and everything unheld freed when the table goes.
#include "ScriptFixture.h"

#include "script/ScriptObjectHandle.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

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

// Mark walks long stretches of the table at once, bounded by objects noted as they joined;
// an object leaving the table in between, or many joining, must not lose an object.
TEST_F(ScriptObjectTableTest, EveryObjectOfLongStretchesIsCollectedOrKept) {
  const struct {
    const char* name;
    int before;   // objects made first
    int leaving;  // which of those then leaves (-1: none)
    int after;    // objects made next
  } cases[] = {
      {"one stretch", 3000, -1, 0},
      {"an object leaves from the middle", 5000, 2500, 3000},
      {"the newest leaves", 2000, 1999, 2500},
      {"many stretches", 40000, -1, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptObject*> kept;
    std::vector<ScriptObject*> made;
    auto make = [&](int count) {
      for (int i = 0; i < count; ++i) {
        ScriptAtom holder;
        ScriptObject* object = NewObject(holder);
        Link(object, "self", object);  // only a collection frees it
        if (made.size() % 7 == 3) {
          object->HardAddRef();
          kept.push_back(object);
        }
        made.push_back(object);
        Release(holder);
      }
    };
    make(c.before);
    if (c.leaving >= 0) {
      ScriptObject* leaving = made[size_t(c.leaving)];
      ASSERT_EQ(std::find(kept.begin(), kept.end(), leaving), kept.end());
      leaving->ClearVariables();  // its cycle goes, and with it the object
      ASSERT_EQ(rt.objectTable->Count(), made.size() - 1);
    }
    make(c.after);
    rt.objectTable->Collect();
    std::set<ScriptObject*> left;
    rt.objectTable->ForEach(
        [](ScriptObject* object, void* user) { static_cast<std::set<ScriptObject*>*>(user)->insert(object); }, &left);
    EXPECT_EQ(left, std::set<ScriptObject*>(kept.begin(), kept.end()));
    EXPECT_EQ(rt.objectTable->Count(), kept.size());
    for (ScriptObject* object : kept) object->HardRelease();
    rt.objectTable->Collect();
    EXPECT_EQ(rt.objectTable->Count(), 0u);
  }
}

// Every way through a collection: from the list Mark makes, from a walk when an object left
// the table after Mark, and with no memory for either list.
class ScriptObjectSweepTest : public ScriptObjectTableTest {
 protected:
  void SetUp() override {
    ScriptObjectTableTest::SetUp();
    order = &deletedInOrder;
    flushes = &flushed;
    rt.hooks.sharedObjectSweep = RecordFlush;
  }
  void TearDown() override {
    ScriptObjectTableTest::TearDown();
    order = nullptr;
    flushes = nullptr;
    onFlush = nullptr;
  }

  // A new object that names itself, so that only the collector can free it.
  ScriptObject* SelfHeld() {
    ScriptAtom holder;
    ScriptObject* object = NewObject(holder);
    object->SetDestroyFunc(RecordInOrder);
    Link(object, "self", object);
    Release(holder);
    return object;
  }

  struct Flush {
    ScriptObject* object;
    bool white;
    bool slotsKept;
  };
  static void RecordInOrder(ScriptObject* object) { order->push_back(object); }
  static void RecordFlush(ScriptObject* object) {
    flushes->push_back({object, object->IsWhite(), object->FindVariable("self") != nullptr});
    if (releaseOnFlush) releaseOnFlush->Reset(object->Player()->chunkMalloc);
    releaseOnFlush = nullptr;
    if (onFlush) onFlush();
  }
  static ScriptAtom* releaseOnFlush;
  static std::function<void()> onFlush;

  // A SelfHeld object that joins kept, with a hard reference, or dying.
  void SelfHeldInto(bool keep, std::vector<ScriptObject*>* kept, std::vector<ScriptObject*>* dying) {
    ScriptObject* object = SelfHeld();
    if (keep) object->HardAddRef();
    (keep ? kept : dying)->push_back(object);
  }
  // After a collection that freed dying and kept kept: the dying were flushed newest first
  // and deleted oldest first; let go of, the kept are deleted oldest first by the next one.
  void ExpectCollectedInOrder(const std::vector<ScriptObject*>& dying, const std::vector<ScriptObject*>& kept) {
    std::vector<ScriptObject*> flushedObjects;
    for (const Flush& f : flushed) flushedObjects.push_back(f.object);
    EXPECT_EQ(flushedObjects, std::vector<ScriptObject*>(dying.rbegin(), dying.rend()));
    EXPECT_EQ(deletedInOrder, dying);
    EXPECT_EQ(rt.objectTable->Count(), kept.size());
    deletedInOrder.clear();
    for (ScriptObject* object : kept) object->HardRelease();
    rt.objectTable->Collect();
    EXPECT_EQ(deletedInOrder, kept);
    EXPECT_EQ(rt.objectTable->Count(), 0u);
  }

  static std::vector<ScriptObject*>* order;
  static std::vector<Flush>* flushes;
  std::vector<ScriptObject*> deletedInOrder;
  std::vector<Flush> flushed;
};

std::vector<ScriptObject*>* ScriptObjectSweepTest::order = nullptr;
std::vector<ScriptObjectSweepTest::Flush>* ScriptObjectSweepTest::flushes = nullptr;
ScriptAtom* ScriptObjectSweepTest::releaseOnFlush = nullptr;
std::function<void()> ScriptObjectSweepTest::onFlush;

TEST_F(ScriptObjectSweepTest, EveryWayThroughACollectionFlushesClearsAndDeletesAlike) {
  enum class Way { kListFromMark, kObjectLeftAfterMark, kNoMemoryForLists };
  const struct {
    const char* name;
    Way way;
  } cases[] = {
      {"the list Mark made", Way::kListFromMark},
      {"an object left the table after Mark", Way::kObjectLeftAfterMark},
      {"no memory for the lists", Way::kNoMemoryForLists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedInOrder.clear();
    flushed.clear();
    ScriptObject* oldest = SelfHeld();
    ScriptAtom rootHolder, leavingHolder;
    ScriptObject* root = NewObject(rootHolder);
    root->HardAddRef();
    Release(rootHolder);
    ScriptObject* reached = SelfHeld();
    Link(root, "reached", reached);
    ScriptObject* middle = SelfHeld();
    ScriptObject* leaving = NewObject(leavingHolder);
    ScriptObject* newest = SelfHeld();
    ScriptObjectTable& table = *rt.objectTable;
    ASSERT_EQ(table.Count(), 6u);

    if (c.way == Way::kNoMemoryForLists) main.RefuseAll(true);
    table.Mark();
    table.UnMark();
    GCMark(leavingHolder);  // a root of the caller's
    EXPECT_FALSE(reached->IsWhite()) << "the hard reference's reach is marked";
    EXPECT_FALSE(leaving->IsWhite());
    if (c.way == Way::kObjectLeftAfterMark) {
      Release(leavingHolder);
      ASSERT_EQ(table.Count(), 5u);
    }
    table.Sweep();
    main.RefuseAll(false);

    // Only dying objects are flushed, each before its slots go; the oldest is deleted first.
    std::vector<ScriptObject*> flushedObjects;
    for (const Flush& f : flushed) {
      flushedObjects.push_back(f.object);
      EXPECT_TRUE(f.white && f.slotsKept);
    }
    EXPECT_EQ(flushedObjects, (std::vector<ScriptObject*>{newest, middle, oldest}));
    EXPECT_EQ(deletedInOrder, (std::vector<ScriptObject*>{oldest, middle, newest}));
    EXPECT_EQ(table.Count(), c.way == Way::kObjectLeftAfterMark ? 2u : 3u);
    if (c.way != Way::kObjectLeftAfterMark) Release(leavingHolder);
    EXPECT_TRUE(table.SearchItem(root) && table.SearchItem(reached));
    EXPECT_FALSE(reached->IsWhite());
    EXPECT_NE(reached->FindVariable("self"), nullptr);
    root->HardRelease();
    table.Collect();
    EXPECT_EQ(table.Count(), 0u);
  }
}

// A live object that the sweep lets go of leaves the table in the middle of a pass over
// its list: the pass goes on from the table, visiting every white object once.
TEST_F(ScriptObjectSweepTest, ALiveObjectLetGoDuringTheSweepLeavesEveryVisitWhole) {
  const struct {
    const char* name;
    bool whileFlushing;  // otherwise while clearing the slots of the object that holds it
  } cases[] = {{"while flushing", true}, {"while clearing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedInOrder.clear();
    flushed.clear();
    ScriptObject* oldest = SelfHeld();
    ScriptAtom liveHolder;
    ScriptObject* live = NewObject(liveHolder);
    live->SetDestroyFunc(RecordInOrder);
    ScriptObject* holder = SelfHeld();
    if (!c.whileFlushing) Link(holder, "live", live);
    ScriptObject* newest = SelfHeld();
    ScriptObjectTable& table = *rt.objectTable;
    table.Mark();
    table.UnMark();
    GCMark(liveHolder);
    if (c.whileFlushing) {
      releaseOnFlush = &liveHolder;
    } else {
      Release(liveHolder);  // only the dying holder's slot keeps it now
    }
    table.Sweep();

    std::vector<ScriptObject*> flushedObjects;
    for (const Flush& f : flushed) flushedObjects.push_back(f.object);
    EXPECT_EQ(flushedObjects, (std::vector<ScriptObject*>{newest, holder, oldest}));
    EXPECT_EQ(deletedInOrder, (std::vector<ScriptObject*>{live, oldest, holder, newest}));
    EXPECT_EQ(table.Count(), 0u);
  }
}

// The collection walks the table from both ends; objects gone from either end or from the
// middle leave it whole.
TEST_F(ScriptObjectSweepTest, ObjectsLeavingAnyPlaceKeepTheTableWhole) {
  const struct {
    const char* name;
    std::vector<int> leaving;  // by age, 0 the oldest of five
  } cases[] = {
      {"the newest", {4}},   {"the oldest", {0}},           {"one in the middle", {2}},
      {"both ends", {0, 4}}, {"all but one", {0, 1, 3, 4}}, {"all", {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptObject* objects[5];
    for (ScriptObject*& object : objects) {
      ScriptAtom holder;
      object = NewObject(holder);
      Link(object, "self", object);
      object->HardAddRef();
      Release(holder);
    }
    for (int i : c.leaving) {
      objects[i]->ClearVariables();
      EXPECT_EQ(objects[i]->HardRelease(), 1);
    }
    const size_t left = 5 - c.leaving.size();
    ASSERT_EQ(rt.objectTable->Count(), left);
    rt.objectTable->Collect();
    EXPECT_EQ(rt.objectTable->Count(), left) << "the hard references keep the rest";
    for (size_t i = 0; i < 5; ++i) {
      if (std::find(c.leaving.begin(), c.leaving.end(), int(i)) == c.leaving.end()) objects[i]->HardRelease();
    }
    rt.objectTable->Collect();
    EXPECT_EQ(rt.objectTable->Count(), 0u);
    ScriptAtom fresh;
    NewObject(fresh);
    EXPECT_EQ(rt.objectTable->Count(), 1u);
    Release(fresh);
  }
}

// The table keeps its objects in an array in joining order, where an object that leaves
// leaves a hole and the holes are squeezed out now and then: while objects join, and
// after a sweep. However many come and go between collections, a collection flushes the
// dying newest first and deletes them oldest first, and the survivors, moved down by the
// squeezing, are later deleted in their own order.
TEST_F(ScriptObjectSweepTest, ObjectsComingAndGoingKeepTheCollectionsOrder) {
  const struct {
    const char* name;
    int objects;  // collectable objects made, every third kept by a hard reference
    int passing;  // objects made and let go of after each of them
  } cases[] = {
      {"a few", 12, 0},
      {"many, none passing", 1500, 0},
      {"few among many passing", 40, 60},
      {"many among many passing", 900, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedInOrder.clear();
    flushed.clear();
    std::vector<ScriptObject*> dying, kept;
    for (int i = 0; i < c.objects; ++i) {
      SelfHeldInto(i % 3 == 1, &kept, &dying);
      for (int j = 0; j < c.passing; ++j) {
        ScriptAtom holder;
        NewObject(holder);
        Release(holder);
      }
    }
    ASSERT_EQ(rt.objectTable->Count(), size_t(c.objects));
    rt.objectTable->Collect();
    ExpectCollectedInOrder(dying, kept);
  }
}

// Objects made in the middle of a collection, by a caller between marking and sweeping or
// by the flush hook while the sweep runs (enough of them that the table's array must grow
// then), are not white: they live through that collection and the next one frees them.
TEST_F(ScriptObjectSweepTest, ObjectsMadeDuringACollectionLiveThroughIt) {
  const struct {
    const char* name;
    bool byTheFlushHook;
    int made;
  } cases[] = {
      {"one made before the sweep", false, 1},
      {"many made before the sweep", false, 700},
      {"one made by the flush hook", true, 1},
      {"many made by the flush hook", true, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedInOrder.clear();
    flushed.clear();
    ScriptObject* older = SelfHeld();
    ScriptObject* newer = SelfHeld();
    std::vector<ScriptObject*> made;
    auto make = [&] {
      for (int i = 0; i < c.made; ++i) made.push_back(SelfHeld());
    };
    ScriptObjectTable& table = *rt.objectTable;
    table.Mark();
    table.UnMark();
    if (c.byTheFlushHook) {
      onFlush = [&] {
        onFlush = nullptr;
        make();
      };
    } else {
      make();
    }
    table.Sweep();
    ASSERT_EQ(made.size(), size_t(c.made));
    EXPECT_EQ(deletedInOrder, (std::vector<ScriptObject*>{older, newer}));
    EXPECT_EQ(flushed.size(), 2u) << "only the objects white since Mark are flushed";
    EXPECT_EQ(table.Count(), made.size());
    for (ScriptObject* object : made) {
      EXPECT_FALSE(object->IsWhite());
      EXPECT_NE(object->FindVariable("self"), nullptr);
    }

    deletedInOrder.clear();
    table.Collect();
    EXPECT_EQ(deletedInOrder, made);
    EXPECT_EQ(table.Count(), 0u);
  }
}

// When the table's array cannot grow, the objects that join have no place in it; the next
// Mark lists the table again, or, without memory for that either, the collection walks the
// table's links. Either way it frees and keeps the same objects in the same order.
TEST_F(ScriptObjectSweepTest, ObjectsThatFoundNoPlaceInTheArrayAreCollectedAlike) {
  const struct {
    const char* name;
    bool noMemoryAtMark;
  } cases[] = {{"the table is listed again", false}, {"no memory to list it again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptObjectTable& table = *rt.objectTable;
    // Objects made and collected first leave the pools room for those made below, and
    // the array, squeezed after the sweep, room for few.
    for (int i = 0; i < 3000; ++i) SelfHeld();
    table.Collect();
    ASSERT_EQ(table.Count(), 0u);
    deletedInOrder.clear();
    flushed.clear();

    main.RefuseAll(true);
    std::vector<ScriptObject*> dying, kept;
    for (int i = 0; i < 1200; ++i) SelfHeldInto(i % 4 == 0, &kept, &dying);
    ASSERT_EQ(table.Count(), 1200u);
    main.RefuseAll(c.noMemoryAtMark);
    table.Collect();
    main.RefuseAll(false);
    ExpectCollectedInOrder(dying, kept);
  }
}

// A collection whitens by flipping the runtime's live mark. Whichever way the mark stands,
// no object is white between collections (reference counting frees at once), and an
// object kept through collections turns white at each Mark and is marked again.
TEST_F(ScriptObjectSweepTest, NoObjectIsWhiteBetweenCollections) {
  ScriptAtom rootHolder;
  ScriptObject* root = NewObject(rootHolder);
  root->HardAddRef();
  Release(rootHolder);
  ScriptObject* reached = SelfHeld();
  Link(root, "reached", reached);
  ScriptObjectTable& table = *rt.objectTable;
  for (int collection = 0; collection < 4; ++collection) {
    SCOPED_TRACE(collection);
    deletedInOrder.clear();
    ScriptAtom holder;
    ScriptObject* passing = NewObject(holder);
    passing->SetDestroyFunc(RecordInOrder);
    EXPECT_FALSE(passing->IsWhite() || root->IsWhite() || reached->IsWhite());
    Release(holder);
    EXPECT_EQ(deletedInOrder, std::vector<ScriptObject*>{passing}) << "freed by its count at once";
    ScriptObject* dying = SelfHeld();
    table.Mark();
    EXPECT_TRUE(root->IsWhite() && reached->IsWhite() && dying->IsWhite());
    table.UnMark();
    EXPECT_FALSE(root->IsWhite() || reached->IsWhite());
    EXPECT_TRUE(dying->IsWhite());
    table.Sweep();
    EXPECT_EQ(deletedInOrder, (std::vector<ScriptObject*>{passing, dying}));
    EXPECT_EQ(table.Count(), 2u);
  }
  root->HardRelease();
  table.Collect();
  EXPECT_EQ(table.Count(), 0u);
}

// Marking starts from the places of the objects that took a hard reference. However often
// an object takes one and lets go of it, and wherever its place moves meanwhile, it is
// kept exactly while it holds one.
TEST_F(ScriptObjectSweepTest, AnObjectIsKeptExactlyWhileItHoldsAHardReference) {
  const struct {
    const char* name;
    int takes;    // hard references taken, each let go of but the last
    int passing;  // objects made and let go of after each
    bool held;    // the last one is still held at the collection
  } cases[] = {
      {"taken once", 1, 0, true},
      {"taken, let go of and taken again", 2, 0, true},
      {"taken many times among many passing objects", 150, 20, true},
      {"let go of before the collection", 3, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedInOrder.clear();
    std::vector<ScriptObject*> dying;
    for (int i = 0; i < 5; ++i) dying.push_back(SelfHeld());
    ScriptObject* object = SelfHeld();
    for (int take = 0; take < c.takes; ++take) {
      object->HardAddRef();
      for (int i = 0; i < c.passing; ++i) {
        ScriptAtom holder;
        NewObject(holder);
        Release(holder);
      }
      if (take + 1 < c.takes || !c.held) {
        EXPECT_EQ(object->HardRelease(), 0) << "its own slot holds it";
      }
    }
    if (!c.held) dying.push_back(object);
    rt.objectTable->Collect();
    EXPECT_EQ(deletedInOrder, dying);
    EXPECT_EQ(rt.objectTable->Count(), c.held ? 1u : 0u);
    if (!c.held) continue;
    deletedInOrder.clear();
    object->HardRelease();
    rt.objectTable->Collect();
    EXPECT_EQ(deletedInOrder, std::vector<ScriptObject*>{object});
  }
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
