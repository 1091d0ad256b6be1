// A player's script side for tests: globals with their pools, the script runtime and the
// operations with their operand stack, and helpers that make values.
#ifndef VIREO_TESTS_ENGINE_SCRIPT_OPERATIONSFIXTURE_H
#define VIREO_TESTS_ENGINE_SCRIPT_OPERATIONSFIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "foundation/GlintString.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "support/RoutedGlobals.h"

class OperationsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(globals.InitMem());
    ASSERT_TRUE(globals.Init());
    ASSERT_TRUE(runtime.Init(&globals));
    operations.Init(&runtime, &main);
  }
  void TearDown() override {
    for (ScriptAtom& value : values) value.Reset(runtime.chunkMalloc);
    operations.Destroy();
    runtime.Destroy();
    globals.Destroy();
    globals.DestroyMem();
  }

  ChunkMalloc* Malloc() { return runtime.chunkMalloc; }

  // Values live in the fixture's pool and are released at tear-down.
  ScriptAtom& Fresh() {
    EXPECT_LT(used, kValues);
    return values[used++];
  }
  ScriptAtom& Int(int32_t n) {
    ScriptAtom& value = Fresh();
    value.SetInt(Malloc(), n);
    return value;
  }
  ScriptAtom& Number(double n) {
    ScriptAtom& value = Fresh();
    value.SetNumber(Malloc(), n);
    return value;
  }
  ScriptAtom& Text(const char* text) {
    ScriptAtom& value = Fresh();
    value.SetString(Malloc(), text, runtime.swfVersion, runtime.codePage);
    return value;
  }
  ScriptAtom& Bool(bool flag) {
    ScriptAtom& value = Fresh();
    value.SetBoolean(Malloc(), flag);
    return value;
  }
  ScriptAtom& Null() {
    ScriptAtom& value = Fresh();
    value.SetNull(Malloc());
    return value;
  }
  ScriptAtom& Undefined() { return Fresh(); }
  ScriptAtom& Object() {
    ScriptAtom& value = Fresh();
    EXPECT_TRUE(value.NewObject(&runtime, false));
    return value;
  }

  // ToString as a std::string, freeing the heap text.
  std::string Str(const ScriptAtom& value) {
    char* text = operations.ToString(value);
    std::string result = text ? text : "(null)";
    GlintString::StrFree(Malloc(), text);
    return result;
  }
  std::string PopText() {
    char* text = operations.Pop();
    std::string result = text ? text : "(null)";
    GlintString::StrFree(Malloc(), text);
    return result;
  }
  // The running code: its version, whether it is version-4 code outside a function, and
  // whether the active movie is of SWF 7 or later.
  void Running(int version, bool version4, bool swf7) {
    runtime.swfVersion = version;
    operations.version4Context = version4;
    operations.swf7Rules = swf7;
  }

  static constexpr int kValues = 128;
  RoutedGlobals routed;
  TestAllocator& main = routed.main;
  PlatformGlobals& globals = routed.globals;
  ScriptRuntime runtime;
  ScriptOperations operations;
  ScriptAtom values[kValues];
  int used = 0;
};

#endif
