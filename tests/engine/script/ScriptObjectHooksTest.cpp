// What script objects ask of the rest of the player through the runtime's hooks: edit-text
// binding of timeline variables, clip-event flags, the access check, and native accessors.
#include "ScriptFixture.h"

#include "foundation/CStringHelpers.h"

#include <string>
#include <vector>

namespace {

// Recording hooks are installed in the runtime, objects are then changed through their ordinary
// methods, and the tests check what the hooks were told and how their answers altered the result.
// The hooks read their answers from the same log that they write to, so a test steers them by
// setting `allowAccess`, `characterType` or `version` between steps. The log belongs to the
// fixture and is reached through a global pointer that is valid from `SetUp` to the end of
// `TearDown`.
struct HookLog {
  std::vector<std::string> bound, unbound, cleared;
  bool allowAccess = true;
  int characterType = 0;
  int version = 7;
};
// The hook lambdas capture nothing, so this pointer is their way to the running test's log.
HookLog* hookLog = nullptr;
ChunkMalloc* hookMalloc = nullptr;

// The position in the list is the number of the event's bit: "onPress" is at 5 and gives 1u << 5,
// or 32. Reordering the names would change the flags that the tests expect, and the loop bound
// must match the list's length.
int EventIndex(const char* name) {
  static const char* const kMethods[] = {"onLoad", "onEnterFrame", "onUnload", "onMouseMove", "onMouseDown", "onPress"};
  for (int i = 0; i < 6; ++i) {
    if (StrEqual(name, kMethods[i])) return i;
  }
  return -1;
}

class ScriptObjectHooksTest : public ScriptFixture {
 protected:
  void SetUp() override {
    // The base class has to run first, because it sets the `malloc` that is passed on to the hooks
    // below.
    ScriptFixture::SetUp();
    hookLog = &log;
    hookMalloc = malloc;
    ScriptRuntimeHooks& hooks = rt.hooks;
    hooks.hasEditTextBindings = [](ScriptRuntime*) { return true; };
    // A bare name such as "score" becomes "_level0.score", in a string allocated from the
    // runtime's own pool.
    hooks.canonicalVariablePath = [](ScriptThread*, const char* name) {
      return CreateStr(hookMalloc, ("_level0." + std::string(name)).c_str());
    };
    // The log keeps a `std::string` copy, so its entries stay readable after the origin itself has
    // been freed.
    hooks.bindEditText = [](ScriptRuntime*, const char* origin, ScriptVariable*) { hookLog->bound.push_back(origin); };
    hooks.unbindEditText = [](ScriptRuntime*, const char* origin, ScriptVariable*) {
      hookLog->unbound.push_back(origin);
      return true;
    };
    hooks.clearBoundTextFields = [](ScriptThread*, const char* name) { hookLog->cleared.push_back(name); };
    hooks.eventMethodIndex = EventIndex;
    hooks.canAccessPrivate = [](ScriptObject*, int) { return hookLog->allowAccess; };
    hooks.timelineVersion = [](ScriptThread*) { return hookLog->version; };
    hooks.timelineCharacterType = [](ScriptThread*) { return hookLog->characterType; };
  }
  void TearDown() override {
    // The log pointer is cleared last, so that a hook called while the runtime is being destroyed
    // still finds the log.
    ScriptFixture::TearDown();
    hookLog = nullptr;
  }
  // A new object whose prototype is proto; held by holder.
  ScriptObject* NewObjectOver(ScriptAtom& holder, ScriptObject* proto) {
    ScriptObject* object = NewObject(holder);
    ScriptAtom link;
    link.SetScriptObject(malloc, proto);
    object->SetPrototypeProperty(link, 0);
    Release(link);
    return object;
  }

  HookLog log;
  int threadMarker = 0;
  // The hooks installed here ignore their thread argument, so an address that merely differs from
  // null is enough.
  ScriptThread* thread = reinterpret_cast<ScriptThread*>(&threadMarker);
};

// Storing "score" on a timeline gives the slot the path as its origin, reports it to the bind hook
// once and sets the bound flag. Deleting the slot undoes this through two hooks: unbinding gets
// the full path, while clearing the text fields gets the bare name.
TEST_F(ScriptObjectHooksTest, TimelineVariablesAreBoundToTextFieldsByTheirPath) {
  ThreadScriptObject timeline(&rt, thread);
  ScriptVariable* slot = Store(&timeline, "score", 3);
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(slot->value.HasOrigin());
  EXPECT_STREQ(slot->value.GetOrigin()->Text(), "_level0.score");
  EXPECT_TRUE(slot->flags & kSlotEditTextBound);
  EXPECT_EQ(slot->value.GetNumber(), 3);
  Store(&timeline, "score", 4);
  EXPECT_EQ(log.bound, std::vector<std::string>{"_level0.score"}) << "a bound slot is entered once";
  EXPECT_STREQ(slot->value.GetOrigin()->Text(), "_level0.score") << "stores keep the origin";

  EXPECT_TRUE(timeline.DeleteSlot("score", nullptr));
  EXPECT_EQ(log.unbound, std::vector<std::string>{"_level0.score"});
  EXPECT_EQ(log.cleared, std::vector<std::string>{"score"});

  // Plain objects are never bound.
  ScriptAtom holder;
  ScriptObject* plain = NewObject(holder);
  // The hook reports bindings for the whole runtime, so it is the kind of object that keeps this
  // slot unbound.
  EXPECT_FALSE(Store(plain, "score", 1)->value.HasOrigin());
  Release(holder);
}

// `ClipEventFlags` covers an object's own slots, whereas `GetEventFlags` adds those of its
// prototype. With "onPress" (bit 5) on the object and "onMouseDown" (bit 4) on the prototype, the
// first gives 32 and the second 48.
TEST_F(ScriptObjectHooksTest, ClipEventFlagsFollowSlotsAndPrototypes) {
  ScriptAtom protoHolder, holder;
  ScriptObject* proto = NewObject(protoHolder);
  ScriptObject* object = NewObjectOver(holder, proto);

  Store(object, "onPress", 1);
  // This name begins like an event method but is not in the list, so `EventIndex` returns -1 and
  // no bit is set.
  Store(object, "onward", 1);
  Store(proto, "onMouseDown", 1);
  EXPECT_EQ(object->ClipEventFlags(), 1u << 5);
  EXPECT_EQ(object->GetEventFlags(), (1u << 5) | (1u << 4));
  // Deleting the slot must clear the object's own bit and leave the inherited one.
  EXPECT_TRUE(object->DeleteSlot("onPress", nullptr));
  EXPECT_EQ(object->GetEventFlags(), 1u << 4);

  ThreadScriptObject timeline(&rt, thread);
  Store(&timeline, "onEnterFrame", 1);
  Store(&timeline, "onLoad", 1);
  log.characterType = 6;
  // "onLoad" is bit 0 and "onEnterFrame" is bit 1, so together they make 3.
  EXPECT_EQ(timeline.GetEventFlags(), 3u);
  log.characterType = 2;
  EXPECT_EQ(timeline.GetEventFlags(), 0u) << "buttons drop the clip-only events";
  log.version = 5;
  // The character type goes back to the one that gave 3 above, so the version alone accounts for
  // the 0.
  log.characterType = 6;
  EXPECT_EQ(timeline.GetEventFlags(), 0u) << "movies of SWF 5 have no event methods";
  Release(holder);
  Release(protoHolder);
}

// While the hook refuses, a value cannot take the object, a new slot cannot be stored and a
// caseless lookup finds nothing. These show up as false or null results, so callers have to check
// them.
TEST_F(ScriptObjectHooksTest, TheAccessCheckGuardsValuesAndSlots) {
  ScriptAtom holder;
  ScriptObject* object = NewObject(holder);
  Store(object, "x", 1);
  log.allowAccess = false;
  ScriptAtom copy;
  EXPECT_FALSE(copy.SetScriptObject(malloc, object));
  EXPECT_TRUE(copy.IsUndefined());
  EXPECT_EQ(Store(object, "y", 1), nullptr);
  rt.caseSensitive = false;
  EXPECT_EQ(object->FindVariable("x"), nullptr) << "caseless lookups are checked";
  rt.caseSensitive = true;
  // An exact-case lookup finds the slot although the hook still refuses.
  EXPECT_NE(object->FindVariable("x"), nullptr);
  // Code running in the object's own context passes at once.
  int context = 0;
  auto* security = reinterpret_cast<SecurityContext*>(&context);
  // The object and the runtime must name the same context; the hook goes on answering false, so
  // the two successes below do not come from it.
  object->SetSecurityContext(security);
  rt.SetCurrentSecurityContext(security);
  EXPECT_TRUE(copy.SetScriptObject(malloc, object));
  EXPECT_NE(Store(object, "y", 1), nullptr);
  // Both pointers refer to a local variable and have to be cleared before it goes out of scope,
  // since the runtime lives on into `TearDown`.
  object->SetSecurityContext(nullptr);
  rt.SetCurrentSecurityContext(nullptr);
  log.allowAccess = true;
  Release(copy);
  Release(holder);
}

// The body is empty because the tests only compare its address and never need it to run.
void NativeAccessor(NativeInfo*) {}

TEST_F(ScriptObjectHooksTest, NativePropertiesAndHostMethodsAreInstalledOnThePrototype) {
  ScriptAtom protoHolder, holder;
  ScriptObject* proto = NewObject(protoHolder);
  ScriptObject* object = NewObjectOver(holder, proto);

  // The names are separated by null characters, and the literal's own terminator ends the list
  // with an empty name. Each property uses two numbers counted from 10, getter first: "width" has
  // 10 and 11, "height" has 12 and 13.
  ASSERT_TRUE(object->SetupNativeProperties("width\0height\0", NativeAccessor, 10, true));
  ScriptVariable* height = proto->FindVariable("height");
  ASSERT_NE(height, nullptr);
  ASSERT_NE(height->property, nullptr);
  ScriptObject* getter = height->property->getter.GetScriptObject();
  ScriptObject* setter = height->property->setter.GetScriptObject();
  EXPECT_EQ(getter->Aux().nativeProc, &NativeAccessor);
  EXPECT_EQ(getter->Aux().userData, 12u);
  EXPECT_EQ(setter->Aux().userData, 13u);
  EXPECT_TRUE(getter->IsScriptFunction());
  EXPECT_EQ(getter->GetFunction(), nullptr) << "a native is not a bytecode function";
  EXPECT_TRUE(proto->Flags() & kObjectHasAccessor);
  EXPECT_FALSE(object->SetupNativeProperties("depth\0", NativeAccessor, 20, true)) << "installed once";

  // Host methods are listed with spaces between them and take one number each, so "play" gets 30
  // and "stop" gets 31.
  ASSERT_TRUE(object->SetupHostMethods("play stop", NativeAccessor, 30));
  ScriptVariable* stop = proto->FindVariable("stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->value.GetScriptObject()->Aux().userData, 31u);
  // A second installation is refused as a whole, even though "pause" is a new name.
  EXPECT_FALSE(object->SetupHostMethods("pause", NativeAccessor, 40));

  ScriptAtom argumentsGetter, argumentsSetter;
  // `AddArguments` builds the "arguments" property from the runtime's two shared accessors, so
  // both must be set before the call.
  rt.argumentsAccessors[0] = NewFunction(argumentsGetter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  rt.argumentsAccessors[1] = NewFunction(argumentsSetter, [](ScriptObject*, ScriptAtom*, int, ScriptAtom*) {});
  ASSERT_TRUE(object->AddArguments());
  EXPECT_EQ(object->FindVariable("arguments")->property->setter.GetScriptObject(), rt.argumentsAccessors[1]);
  Release(argumentsGetter);
  Release(argumentsSetter);
  Release(holder);
  Release(protoHolder);
  EXPECT_EQ(rt.objectTable->Count(), 0u) << "natives die with the properties that hold them";
}

}  // namespace
