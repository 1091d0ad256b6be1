// A player's script state over real pools for the script tests, with a call hook that runs
// test functions: a function object's user data selects the handler it runs.
#ifndef VIREO_TESTS_ENGINE_SCRIPT_SCRIPTFIXTURE_H
#define VIREO_TESTS_ENGINE_SCRIPT_SCRIPTFIXTURE_H

#include "platform/PlatformGlobals.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

class ScriptFixture : public ::testing::Test {
 public:
  using Handler = std::function<void(ScriptObject* self, ScriptAtom* args, int argc, ScriptAtom* result)>;

 protected:
  ScriptFixture() : globals(&main, false) {}

  void SetUp() override {
    ASSERT_TRUE(globals.InitMem());
    ASSERT_TRUE(globals.Init());
    ASSERT_TRUE(rt.Init(&globals));
    malloc = rt.chunkMalloc;
    current = this;
    rt.hooks.callFunction = &ScriptFixture::CallHook;
  }

  void TearDown() override {
    rt.Destroy();
    globals.Destroy();
    globals.DestroyMem();
    current = nullptr;
  }

  // A new plain object held by the returned value.
  ScriptObject* NewObject(ScriptAtom& holder) {
    EXPECT_TRUE(holder.NewObject(&rt, false));
    return holder.GetScriptObject();
  }

  // A function object that runs the handler when called; held by holder.
  ScriptObject* NewFunction(ScriptAtom& holder, Handler handler) {
    ScriptObject* function = NewObject(holder);
    uintptr_t id = ++lastHandlerId;
    handlers[id] = std::move(handler);
    function->SetNativeFunc(&ScriptFixture::NativeMarker);
    function->SetUserData(id);
    return function;
  }

  ScriptVariable* Store(ScriptObject* object, const char* name, double number, uint16_t flags = 0) {
    return object->SetNumber(name, number, flags);
  }

  double Read(ScriptObject* object, const char* name) {
    ScriptVariable* slot = object->FindVariable(name);
    return slot ? slot->value.GetNumber() : -12345;
  }

  void Release(ScriptAtom& value) { value.Reset(malloc); }

  TestAllocator main;
  PlatformGlobals globals;
  ScriptRuntime rt;
  ChunkMalloc* malloc = nullptr;
  std::map<uintptr_t, Handler> handlers;
  uintptr_t lastHandlerId = 100;
  int calls = 0;

 private:
  static void NativeMarker(NativeInfo*) {}

  static bool CallHook(ScriptObject* self, ScriptAtom* function, ScriptAtom* args, int argc, ScriptAtom* result) {
    ScriptObject* callee = function->GetScriptObject();
    if (!callee || !current) return false;
    auto found = current->handlers.find(callee->Aux().userData);
    if (found == current->handlers.end()) return false;
    ++current->calls;
    found->second(self, args, argc, result);
    return true;
  }

  static inline ScriptFixture* current = nullptr;
};

#endif
