// The engine's side of host extension classes, driven by a plug-in written here: which classes
// are registered and under which native indexes, constructor, method, update and destructor
// calls, and the answers of the operations a plug-in calls.
#include "../ScriptMovieRig.h"

#include "core/extensions/ExtensionInterfaceInternal.h"
#include "core/extensions/ExtensionManager.h"
#include "public/ZI_Extension.h"
#include "script/ScriptAtom.h"
#include "script/ScriptRuntime.h"

#include <map>
#include <string>
#include <vector>

namespace {

using scriptrig::Lines;

// What the plug-in's callbacks saw; one per test.
struct PluginLog {
  // One entry per constructor call. Beacon shares CounterConstruct with Counter, so objects of
  // both classes add to this and the next two lists.
  std::vector<uint32_t> constructorArgc;
  std::vector<int32_t> constructorLastArgument;
  std::vector<int32_t> startUpdates;
  // Keyed by the instance data pointer, so the size is the number of objects that had at least one
  // update, not the number of updates.
  std::map<void*, int> updates;
  // Addresses kept for counting only: CounterDestroy frees each int right after logging it, so
  // they must not be dereferenced.
  std::vector<void*> destroyed;
  std::vector<int32_t> setSpecialFive;
  std::vector<int32_t> refCountAfter;
  std::vector<int32_t> fireEvent;
  int released = 0;
};
// The callbacks are plain functions with no parameter for the log, so they reach it here. It has
// to be set whenever the engine may call one, which includes the destruction of the player.
PluginLog* g_log = nullptr;

// An index past the last argument gives 0. The status of getInt is not looked at.
int32_t IntArgument(FnInfo* call, uint32_t index) {
  int32_t value = 0;
  if (index < call->argc) call->extension->getInt(call->extension, call->argv[index], &value);
  return value;
}
ExtensionValue* Result(FnInfo* call) { return static_cast<ExtensionValue*>(call->result); }

// Counter: its instance data is a fresh heap int; it asks for updates when made.
void CounterConstruct(FnInfo* call) {
  g_log->constructorArgc.push_back(call->argc);
  // -1 stands for a call without arguments, which IntArgument alone would report as 0.
  g_log->constructorLastArgument.push_back(call->argc > 0 ? IntArgument(call, call->argc - 1) : -1);
  // The number in it is never read; the address identifies the object when CounterUpdate and
  // CounterDestroy get it back.
  call->instanceData = new int(0);
  g_log->startUpdates.push_back(call->extension->startUpdates(call->extension, call->object));
}
// Does nothing, but its presence matters: a class without a constructor callback makes plain
// objects that have no extnClassID.
void PlainConstruct(FnInfo*) {}
void CounterDestroy(FnInfo* call) {
  g_log->destroyed.push_back(call->instanceData);
  delete static_cast<int*>(call->instanceData);
}
void CounterUpdate(FnInfo* call) { ++g_log->updates[call->instanceData]; }
void CounterBump(FnInfo* call) {
  // The value 5 is expected to be refused with ZI_ExtnBadArgument. The setInt that follows gives
  // the method its real answer, so bump(21) returns 42.
  g_log->setSpecialFive.push_back(call->extension->setSpecial(call->extension, Result(call), 5));
  call->extension->setInt(call->extension, Result(call), IntArgument(call, 0) * 2);
}
void CounterMake(FnInfo* call) { call->extension->setString(call->extension, Result(call), "made"); }
void CounterHalt(FnInfo* call) { call->extension->stopUpdates(call->extension, call->object); }
// Two references and one release; answers the object's count as the engine keeps it.
void CounterRefs(FnInfo* call) {
  ExtensionInterface* e = call->extension;
  // The count goes 0, 1, 2 and back to 1 before it is read; the release at the end gives up the
  // last reference, so the calls balance.
  e->addRef(e, call->object);
  e->addRef(e, call->object);
  e->release(e, call->object);
  ExtensionValue* count = nullptr;
  e->createVariable(e, &count, nullptr);
  // Stays -1 if the property cannot be read, which keeps that failure apart from a count of 0.
  int32_t value = -1;
  if (e->getPropertyByName(e, call->object, "__extnRefCount", count) == ZI_ExtnOK) e->getInt(e, count, &value);
  // Pairs with createVariable and runs whether or not the read succeeded.
  e->freeVariable(e, count);
  g_log->refCountAfter.push_back(value);
  e->release(e, call->object);
}
void BeaconFire(FnInfo* call) {
  ExtensionInterface* e = call->extension;
  // Without an argument the event is fired with a null value.
  g_log->fireEvent.push_back(e->fireEvent(e, call->object, "onBeep", call->argc > 0 ? call->argv[0] : nullptr));
}
void Release(PluginInfo*) { ++g_log->released; }

// Builds the class record a plug-in hands over and owns the arrays it points into. The record
// holds raw pointers to the vectors' storage, so the vectors must not grow afterwards, and a copy
// of a TestClass would still point into the original.
struct TestClass {
  ExtensionClassInfo info = {};
  std::vector<const char*> names;
  std::vector<int32_t> kinds;
  std::vector<ZI_ExtnCallback> callbacks;

  TestClass(const char* name, std::vector<const char*> methodNames, std::vector<int32_t> methodKinds,
            std::vector<ZI_ExtnCallback> methodCallbacks)
      : names(std::move(methodNames)), kinds(std::move(methodKinds)), callbacks(std::move(methodCallbacks)) {
    info.name = name;
    // The count comes from the names alone; entry i of the three lists describes one method, so
    // kinds and callbacks must be at least as long.
    info.methodCount = int32_t(names.size());
    info.methodNames = names.data();
    info.methodKinds = kinds.data();
    info.methodCallbacks = callbacks.data();
  }
};

class ExtensionManagerTest : public scriptrig::ScriptMovieTest {
 protected:
  void SetUp() override {
    // Comes first, so that a log is in place before any engine code can call back.
    g_log = &log;
    counter.info.constructor = &CounterConstruct;
    counter.info.destructor = &CounterDestroy;
    counter.info.update = &CounterUpdate;
    // No update callback is set for Beacon, although its constructor asks for updates like
    // Counter's.
    beacon.info.constructor = &CounterConstruct;
    beacon.info.destructor = &CounterDestroy;
    // What lets a script call addListener on a Beacon and receive the events fired on it.
    beacon.info.broadcaster = 1;
    packaged.info.constructor = &PlainConstruct;
    later.info.constructor = &PlainConstruct;
    // The order decides the native indexes the first test expects, so a class added or moved here
    // shifts the numbers of those after it.
    TestClass* firstList[] = {&counter, &packaged, &builtIn, &reservedRoot, &globalRoot, &silent, &beacon};
    // Links seven records with six steps; the bound i + 1 keeps the last one, Beacon, out, and its
    // next stays null and ends the list.
    for (size_t i = 0; i + 1 < sizeof firstList / sizeof firstList[0]; ++i)
      firstList[i]->info.next = &firstList[i + 1]->info;
    first.classes = &counter.info;
    first.release = &Release;
    first.next = &second;
    second.classes = &later.info;
    second.release = &Release;
    ScriptMovieTest::SetUp();
    // The engine gets the plug-in as a number: the host's answer is the address of the first
    // PluginInfo, and the second plug-in and all classes are reached from it through pointers. The
    // tests load their movies only after this.
    host.SetAnswer(SI_Group_Misc, 0, int64_t(reinterpret_cast<intptr_t>(&first)));
  }
  void TearDown() override {
    // Destroying the player runs destructor and release callbacks, which write to the log, so
    // g_log is cleared only afterwards. The update test has already destroyed the player by itself
    // when it gets here.
    block.DestroyPlayer();
    g_log = nullptr;
  }

  PluginLog log;
  // Kind 7 is neither of the two named kinds: "hidden" still takes a native index, but a script
  // that reads it finds undefined.
  TestClass counter{"Counter",
                    {"bump", "make", "hidden", "halt", "refs"},
                    {ZI_ExtnPrototypeMethod, ZI_ExtnStaticMethod, 7, ZI_ExtnPrototypeMethod, ZI_ExtnPrototypeMethod},
                    {&CounterBump, &CounterMake, &CounterMake, &CounterHalt, &CounterRefs}};
  TestClass packaged{"com.acme.Sound", {}, {}, {}};
  // Named like a class the player already has, so it is refused and new Sound objects carry no
  // extnClassID.
  TestClass builtIn{"Sound", {}, {}, {}};
  TestClass reservedRoot{"glint.foo.Bar", {}, {}, {}};
  TestClass globalRoot{"_global.Bar", {}, {}, {}};
  TestClass silent{"Silent", {"noop"}, {ZI_ExtnPrototypeMethod}, {nullptr}};
  TestClass beacon{"Beacon", {"fire"}, {ZI_ExtnPrototypeMethod}, {&BeaconFire}};
  TestClass later{"Later", {"one"}, {ZI_ExtnPrototypeMethod}, {nullptr}};
  PluginInfo first = {};
  PluginInfo second = {};
};

// Traces the extnClassID of a new object of the class at the (dotted) path.
std::string TraceNewId(const std::string& path) {
  // The argument count goes on the stack first, so that it lies under whatever names the class.
  std::string code = "push 0\n";
  size_t dot = path.rfind('.');
  if (dot == std::string::npos)
    return code + "push \"" + path + "\"\nnewObject\npush \"extnClassID\"\ngetMember\ntrace\n";
  size_t start = 0;
  bool firstSegment = true;
  // For "com.acme.Sound" the last dot is at 8: "com" is read as a variable, "acme" as its member,
  // then start becomes 9 and the loop ends, leaving "Sound" to newMethod.
  for (size_t next = path.find('.'); start <= dot; next = path.find('.', start)) {
    code += "push \"" + path.substr(start, next - start) + "\"\n" + (firstSegment ? "getVariable\n" : "getMember\n");
    firstSegment = false;
    start = next + 1;
  }
  return code + "push \"" + path.substr(dot + 1) + "\"\nnewMethod\npush \"extnClassID\"\ngetMember\ntrace\n";
}

TEST_F(ExtensionManagerTest, ClassesAreRegisteredUnderRunningIndexesAndRefusedNamesAreSkipped) {
  std::string frame;
  // Expected indexes: com.acme.Sound 16, Silent 17 with its method 18, Beacon 19 with its method
  // 20, Later 21.
  for (const char* path : {"Counter", "com.acme.Sound", "Silent", "Beacon", "Later", "Sound"})
    frame += TraceNewId(path);
  frame +=
      "push \"glint\"\ngetVariable\npush \"foo\"\ngetMember\ntypeOf\ntrace\n"
      "push \"Bar\"\ngetVariable\ntypeOf\ntrace\n"
      "push 0, \"Counter\"\nnewObject\npush \"hidden\"\ngetMember\ntypeOf\ntrace\n";
  // Counter takes 10 and its five methods 11..15; Sound, glint.foo.Bar and _global.Bar take no
  // index; the second plug-in goes on after the first. Silent has no constructor callback, so
  // its objects stay plain.
  EXPECT_EQ(Play(scriptrig::FramesMovie(8, {frame})),
            (Lines{"10", "16", "undefined", "19", "21", "undefined", "undefined", "undefined", "undefined"}));
  // Registration writes into the plug-in's own records: the index and the owning plug-in. The
  // plugin field of a refused class keeps its initial null.
  EXPECT_EQ(counter.info.constructorIndex, 10);
  EXPECT_EQ(counter.info.plugin, &first);
  EXPECT_EQ(later.info.plugin, &second);
  EXPECT_EQ(builtIn.info.plugin, nullptr);
  EXPECT_EQ(reservedRoot.info.plugin, nullptr);
  EXPECT_EQ(globalRoot.info.plugin, nullptr);
}

TEST_F(ExtensionManagerTest, MethodsConstructorArgumentsAndMissingCallbacks) {
  std::string args;
  // Pushed from 12 down to 1, so that 1 ends on top as the first argument. Twelve are passed, but
  // the constructor is expected to see ten, the last of them 10.
  for (int i = 12; i >= 1; --i) args += std::to_string(i) + ", ";
  const std::string frame = "push \"c\", " + args +
                            "12, \"Counter\"\nnewObject\nsetVariable\n"
                            "push 21, 1, \"c\"\ngetVariable\npush \"bump\"\ncallMethod\ntrace\n"
                            "push 0, \"Counter\"\ngetVariable\npush \"make\"\ncallMethod\ntrace\n"
                            "push 0, \"Silent\"\nnewObject\npush 0\nstackSwap\npush \"noop\"\ncallMethod\ntrace\n"
                            "push 0, \"c\"\ngetVariable\npush \"refs\"\ncallMethod\npop\n"
                            "push \"c\"\ngetVariable\npush \"__extnRefCount\"\ngetMember\ntypeOf\ntrace\n";
  // "noop" has a null callback and the call answers undefined. The last line shows that a script
  // reading __extnRefCount finds nothing, although the plug-in could read it inside refs.
  EXPECT_EQ(Play(scriptrig::FramesMovie(8, {frame})), (Lines{"42", "made", "undefined", "undefined"}));
  EXPECT_EQ(log.constructorArgc, (std::vector<uint32_t>{10}));
  EXPECT_EQ(log.constructorLastArgument, (std::vector<int32_t>{10}));
  EXPECT_EQ(log.setSpecialFive, (std::vector<int32_t>{ZI_ExtnBadArgument}));
  EXPECT_EQ(log.refCountAfter, (std::vector<int32_t>{1}));
}

TEST_F(ExtensionManagerTest, UpdatesRunOncePerTickUntilStoppedAndTheDestructorOnce) {
  Feed(scriptrig::FramesMovie(8, {"push \"c\", 0, \"Counter\"\nnewObject\nsetVariable\nstop\n"}));
  Tick(4);
  ASSERT_EQ(log.startUpdates, (std::vector<int32_t>{ZI_ExtnOK}));
  ASSERT_EQ(log.updates.size(), 1u);
  const int running = log.updates.begin()->second;
  // Only a lower bound, because the object is made during these four ticks; the exact rate is
  // checked over the next two.
  EXPECT_GE(running, 3);
  Tick(2);
  EXPECT_EQ(log.updates.begin()->second, running + 2) << "one update a tick";
  ExtensionManager* manager = player->Scripts().Extensions();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(player->Scripts().ScriptOps(), nullptr);
  // The script stops them through the halt method.
  ScriptAtom result;
  ScriptAtom counterValue;
  ASSERT_TRUE(player->Names().GetVariable(&player->RootMovie(), "c", &counterValue, nullptr, 0));
  player->Scripts().CallMethodNow(counterValue.GetScriptObject(), "halt", nullptr, 0, &result);
  // Both atoms are reset with the player's own allocator, so this must happen before
  // DestroyPlayer.
  counterValue.Reset(player->Scripts().ScriptState()->chunkMalloc);
  result.Reset(player->Scripts().ScriptState()->chunkMalloc);
  EXPECT_EQ(manager->UpdateCount(), 0);
  Tick(3);
  EXPECT_EQ(log.updates.begin()->second, running + 2);
  // Destroyed here rather than in TearDown, while the log can still be checked.
  block.DestroyPlayer();
  EXPECT_EQ(log.destroyed.size(), 1u);
  EXPECT_EQ(log.released, 2) << "each plug-in's release callback, once";
}

TEST_F(ExtensionManagerTest, TheHundredAndFirstObjectToAskForUpdatesIsRefused) {
  // The array keeps every Counter referenced, so none can be freed during the loop and give back
  // its place. Register r1 counts the objects made, and the loop ends when it reaches 101.
  const std::string frame =
      "push \"kept\", 0, \"Array\"\nnewObject\nsetVariable\n"
      "push 0\nstoreRegister r1\npop\n"
      "loop:\npush 0, \"Counter\"\nnewObject\npush 1, \"kept\"\ngetVariable\npush \"push\"\ncallMethod\npop\n"
      "push r1\nincrement\nstoreRegister r1\npush 101\nless2\nif loop\n";
  Play(scriptrig::FramesMovie(8, {frame}));
  ASSERT_EQ(log.startUpdates.size(), 101u);
  // Entry 99 is the hundredth request and entry 100 the first one over the capacity. The refused
  // object is still constructed; only its updates are denied.
  EXPECT_EQ(log.startUpdates[99], ZI_ExtnOK);
  EXPECT_EQ(log.startUpdates[100], ZI_ExtnRefused);
  EXPECT_EQ(player->Scripts().Extensions()->UpdateCount(), ExtensionManager::kUpdateCapacity);
}

TEST_F(ExtensionManagerTest, AnEventReachesTheListenersBeforeFireEventReturns) {
  const std::string frame =
      "push \"b\", 0, \"Beacon\"\nnewObject\nsetVariable\n"
      "push \"l\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"l\"\ngetVariable\npush \"onBeep\"\nfunction (x) {\npush \"beep \", \"x\"\ngetVariable\nadd2\ntrace\n}\n"
      "setMember\n"
      "push \"l\"\ngetVariable\npush 1, \"b\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n"
      "push 3, 1, \"b\"\ngetVariable\npush \"fire\"\ncallMethod\npop\n"
      "push \"after\"\ntrace\n";
  // "after" is traced once fire has returned, so "beep 3" ahead of it shows that the listener ran
  // inside the call and got the argument.
  EXPECT_EQ(Play(scriptrig::FramesMovie(8, {frame})), (Lines{"beep 3", "after"}));
  EXPECT_EQ(log.fireEvent, (std::vector<int32_t>{ZI_ExtnOK}));
}

// While the player is restricted no update runs and no event is fired; both resume after.
TEST_F(ExtensionManagerTest, RestrictedModeHoldsUpdatesAndEvents) {
  Feed(scriptrig::FramesMovie(8, {"push \"b\", 0, \"Beacon\"\nnewObject\nsetVariable\n"
                                  "push \"c\", 0, \"Counter\"\nnewObject\nsetVariable\nstop\n"}));
  Tick(2);
  // One entry for two objects: only the Counter has an update callback.
  ASSERT_EQ(log.updates.size(), 1u);
  const int before = log.updates.begin()->second;
  // This local hides the fixture's member of the same name.
  ScriptAtom beacon;
  ASSERT_TRUE(player->Names().GetVariable(&player->RootMovie(), "b", &beacon, nullptr, 0));
  ExtensionInterface* extension = &player->Scripts().Extensions()->Interface()->functions;
  auto* object = reinterpret_cast<ExtensionObject*>(beacon.GetScriptObject());
  player->Events().BeginRestrictedMode();
  // Idle is called directly instead of through Tick, so exactly one round of updates is attempted.
  player->Scripts().Extensions()->Idle();
  EXPECT_EQ(log.updates.begin()->second, before);
  EXPECT_EQ(extension->fireEvent(extension, object, "onBeep", nullptr), ZI_ExtnRefused);
  player->Events().EndRestrictedMode();
  player->Scripts().Extensions()->Idle();
  // One more, not two: the round held back is not made up for later.
  EXPECT_EQ(log.updates.begin()->second, before + 1);
  // No listener was added, and firing still answers ZI_ExtnOK.
  EXPECT_EQ(extension->fireEvent(extension, object, "onBeep", nullptr), ZI_ExtnOK);
  beacon.Reset(player->Scripts().ScriptState()->chunkMalloc);
}

}  // namespace

namespace {

// Offsets of the fields in the contract's order: each after the one before.
bool Ascending(std::initializer_list<size_t> offsets) {
  size_t last = 0;
  // The first offset has nothing before it and may be 0, which the comparison with last would
  // reject.
  bool first = true;
  for (size_t offset : offsets) {
    // Equal offsets fail too. Only the order is checked: a new field between two listed ones would
    // pass.
    if (!first && offset <= last) return false;
    last = offset;
    first = false;
  }
  return true;
}

TEST(ExtensionRecordsTest, TheContractsRecordsKeepTheirFieldOrder) {
  EXPECT_TRUE(Ascending({offsetof(PluginInfo, reserved0), offsetof(PluginInfo, reserved1), offsetof(PluginInfo, name),
                         offsetof(PluginInfo, release), offsetof(PluginInfo, userData), offsetof(PluginInfo, classes),
                         offsetof(PluginInfo, hook), offsetof(PluginInfo, next)}));
  EXPECT_TRUE(Ascending({offsetof(ExtensionClassInfo, name), offsetof(ExtensionClassInfo, methodCount),
                         offsetof(ExtensionClassInfo, methodNames), offsetof(ExtensionClassInfo, methodKinds),
                         offsetof(ExtensionClassInfo, methodCallbacks), offsetof(ExtensionClassInfo, constructor),
                         offsetof(ExtensionClassInfo, destructor), offsetof(ExtensionClassInfo, update),
                         offsetof(ExtensionClassInfo, next), offsetof(ExtensionClassInfo, broadcaster),
                         offsetof(ExtensionClassInfo, hostRecord), offsetof(ExtensionClassInfo, constructorIndex),
                         offsetof(ExtensionClassInfo, plugin)}));
  EXPECT_TRUE(Ascending({offsetof(FnInfo, extension), offsetof(FnInfo, allocator), offsetof(FnInfo, argc),
                         offsetof(FnInfo, argv), offsetof(FnInfo, result), offsetof(FnInfo, object),
                         offsetof(FnInfo, instanceData), offsetof(FnInfo, pluginData)}));
  // The 29 operations, first and last where the table says, and nothing else in the table.
  EXPECT_EQ(sizeof(ExtensionInterface), 29 * sizeof(void (*)()));
  // Positions are multiples of a function pointer's size, so the checks hold for 32-bit and 64-bit
  // builds alike. Slot 28 is the last of 29.
  EXPECT_EQ(offsetof(ExtensionInterface, createVariable), 0u);
  EXPECT_EQ(offsetof(ExtensionInterface, setSpecial), 20 * sizeof(void (*)()));
  EXPECT_EQ(offsetof(ExtensionInterface, isInstanceOf), 28 * sizeof(void (*)()));
}

}  // namespace
