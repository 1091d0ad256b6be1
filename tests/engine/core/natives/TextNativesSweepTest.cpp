// Every method of the String class, the legacy case mapping and the global text functions,
// called without arguments, with arguments of every type, on values of every kind, and with
// the small-block allocator refusing each of its requests in turn: results are what a full
// call gives or undefined, and every block taken is given back.
#include "NativeCallRig.h"

#include "core/natives/EscapeNatives.h"
#include "core/natives/LegacyStringNatives.h"
#include "core/natives/StringNatives.h"
#include "script/ScriptOperations.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace textsweep_test {

using textnatives::NativeCallTest;
using textnatives::Units;

struct TextFamily {
  const char* name;
  void (*proc)(NativeInfo*);
  uintptr_t indexCount;  // one past the last index, which does nothing
};

const TextFamily kTextFamilies[] = {
    {"String", &NativeStringObject::DispatchProc, 16},
    {"legacy", &StringDispatchProc, 3},
    {"escape", &EscapeProc, 7},
};

class TextNativesSweepTest : public NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    StartPlayer();
    MakeValues();
  }
  void TearDown() override {
    for (auto& value : values) value->Reset(Malloc());
    NativeCallTest::TearDown();
  }

  ScriptAtom* AddValue() {
    values.push_back(std::make_unique<ScriptAtom>());
    return values.back().get();
  }
  void MakeValues() {
    ChunkMalloc* malloc = Malloc();
    AddValue();  // undefined
    AddValue()->SetNull(malloc);
    AddValue()->SetBoolean(malloc, true);
    AddValue()->SetInt(malloc, 3);
    AddValue()->SetNumber(malloc, -2.5);
    AddValue()->SetNumber(malloc, std::nan(""));
    AddValue()->SetString(malloc, "a,b", 7, 1);
    AddValue()->SetString(malloc, "", 7, 1);
    AddValue()->NewObject(player->Scripts().ScriptState(), false);
    AddValue()->NewArray(player->Scripts().ScriptState());
    ScriptAtom* stringObject = AddValue();
    stringObject->NewObject(player->Scripts().ScriptState(), false);
    ScriptAtom text;
    text.SetString(malloc, "xyz", 7, 1);
    ScriptAtom ignored;
    CallNative(&NativeStringObject::DispatchProc, 0, *stringObject, {&text}, &ignored, true);
    text.Reset(malloc);
    ignored.Reset(malloc);
  }

  // The type of a value, with integers and doubles both numbers.
  static int KindOf(const ScriptAtom& atom) {
    return atom.GetType() == ScriptAtom::kNumber ? ScriptAtom::kInteger : atom.GetType();
  }

  // The value as text, for comparing results of two calls.
  std::string Describe(const ScriptAtom& atom) {
    const int type = atom.GetType();
    if (type == ScriptAtom::kObject && atom.GetScriptObject()->NativeKind() == kNativeKindArray) {
      std::string text = "array";
      for (const Units& element : Elements(atom)) text += "|" + std::string(element.begin(), element.end());
      return text;
    }
    if (type == ScriptAtom::kObject) return "object";
    char* text = player->Scripts().ScriptOps()->ToString(atom);
    std::string described = std::to_string(type) + ":" + (text ? text : "(null)");
    GlintString::StrFree(Malloc(), text);
    return described;
  }

  // Calls once in full, then again with the n-th request of the small-block allocator
  // refused, for every n until a call is refused nothing.
  void SweepRefusals(const TextFamily& family, uintptr_t index, const ScriptAtom& thisValue,
                     const std::vector<const ScriptAtom*>& args, const std::string& where) {
    ChunkMalloc* malloc = Malloc();
    // Texts keep the conversions they made once: make them before counting blocks.
    Describe(thisValue);
    for (const ScriptAtom* arg : args) Describe(*arg);
    ScriptAtom full;
    CallNative(family.proc, index, thisValue, args, &full);
    const std::string expected = Describe(full);
    const int fullKind = KindOf(full);
    full.Reset(malloc);
    const int64_t liveBefore = malloc->LiveBlockCount();
    for (int64_t n = 0; n < 64; ++n) {
      const uint64_t refusals = malloc->RefusalCount();
      ScriptAtom result;
      CallNative(family.proc, index, thisValue, args, &result, false, n);
      const bool refused = malloc->RefusalCount() != refusals;
      // The conversions give empty text when refused memory, so a refused call may answer
      // for an empty text; it still answers undefined or with the kind a full call gives.
      if (refused && !result.IsUndefined()) {
        EXPECT_EQ(KindOf(result), fullKind) << where << " refused after " << n;
      }
      if (!refused) {
        EXPECT_EQ(Describe(result), expected) << where;
      }
      result.Reset(malloc);
      EXPECT_EQ(malloc->LiveBlockCount(), liveBefore) << where << " refused after " << n;
      if (!refused) return;
    }
    ADD_FAILURE() << where << " still asks for memory after 64 requests";
  }

  std::vector<std::unique_ptr<ScriptAtom>> values;
};

TEST_F(TextNativesSweepTest, EveryMethodOnEveryValueWithEveryArgumentUnderRefusedMemory) {
  ScriptAtom two;
  two.SetInt(Malloc(), 2);
  for (const TextFamily& family : kTextFamilies) {
    for (uintptr_t index = 0; index <= family.indexCount; ++index) {
      for (size_t self = 0; self < values.size(); ++self) {
        const std::string at =
            std::string(family.name) + " " + std::to_string(index) + " on value " + std::to_string(self);
        SweepRefusals(family, index, *values[self], {}, at + " without arguments");
        for (size_t a = 0; a < values.size(); ++a) {
          SweepRefusals(family, index, *values[self], {values[a].get()}, at + " with " + std::to_string(a));
          SweepRefusals(family, index, *values[self], {values[a].get(), &two},
                        at + " with " + std::to_string(a) + ", 2");
        }
      }
    }
  }
  two.Reset(Malloc());
}

TEST_F(TextNativesSweepTest, WithoutArgumentsEachMethodAnswersAsItsRuleSays) {
  ScriptAtom hello;
  hello.SetString(Malloc(), "hello", 7, 1);
  const struct {
    const TextFamily* family;
    uintptr_t index;
    const char* expected;
  } kCases[] = {
      {&kTextFamilies[0], 0, "4:"},           {&kTextFamilies[0], 1, "4:hello"},
      {&kTextFamilies[0], 2, "4:hello"},      {&kTextFamilies[0], 3, "4:HELLO"},
      {&kTextFamilies[0], 4, "4:hello"},      {&kTextFamilies[0], 5, "4:h"},
      {&kTextFamilies[0], 6, "0:104"},        {&kTextFamilies[0], 7, "4:hello"},
      {&kTextFamilies[0], 8, "2:undefined"},  {&kTextFamilies[0], 9, "2:undefined"},
      {&kTextFamilies[0], 10, "2:undefined"}, {&kTextFamilies[0], 11, "2:undefined"},
      {&kTextFamilies[0], 12, "array|hello"}, {&kTextFamilies[0], 13, "2:undefined"},
      {&kTextFamilies[0], 14, "4:"},          {&kTextFamilies[0], 15, "2:undefined"},
      {&kTextFamilies[1], 0, "4:HELLO"},      {&kTextFamilies[1], 1, "4:hello"},
      {&kTextFamilies[1], 2, "2:undefined"},  {&kTextFamilies[2], 0, "2:undefined"},
      {&kTextFamilies[2], 2, "2:undefined"},  {&kTextFamilies[2], 4, "2:undefined"},
      {&kTextFamilies[2], 5, "2:undefined"},
  };
  for (const auto& entry : kCases) {
    ScriptAtom result;
    CallNative(entry.family->proc, entry.index, hello, {}, &result);
    EXPECT_EQ(Describe(result), entry.expected) << entry.family->name << " " << entry.index;
    result.Reset(Malloc());
  }
  hello.Reset(Malloc());
}

TEST_F(TextNativesSweepTest, ToStringAnswersOnlyForStringsAndStringObjects) {
  const size_t kPlainObject = 8;
  const size_t kArray = 9;
  const size_t kStringObject = 10;
  const struct {
    size_t self;
    uintptr_t index;
    const char* expected;
  } kCases[] = {
      {kPlainObject, 2, "2:undefined"},
      {kArray, 2, "2:undefined"},
      {kStringObject, 2, "4:xyz"},
      {kPlainObject, 1, "4:[type Object]"},
      {kStringObject, 1, "4:xyz"},
      {3, 2, "4:3"},
      {1, 3, "4:NULL"},
      {kStringObject, 5, "4:y"},
  };
  for (const auto& entry : kCases) {
    ScriptAtom one;
    one.SetInt(Malloc(), 1);
    ScriptAtom result;
    CallNative(&NativeStringObject::DispatchProc, entry.index, *values[entry.self], {&one}, &result);
    EXPECT_EQ(Describe(result), entry.expected) << entry.self << " " << entry.index;
    result.Reset(Malloc());
  }
}

TEST_F(TextNativesSweepTest, StringObjectsKeepTheirTextAndAFixedHiddenLength) {
  ScriptObject* object = values[10]->GetScriptObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->NativeKind(), ScriptOperations::kNativeKindString);
  EXPECT_EQ(object->Aux().destroyProc, &StringDestroyFunc);
  ScriptVariable* length = object->FindVariable("length");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->value.GetNumber(), 3);
  EXPECT_EQ(length->flags & (kSlotDontEnum | kSlotDontDelete), kSlotDontEnum | kSlotDontDelete);

  // Constructed again, the object lets its old text go and takes the new one.
  ScriptAtom text;
  text.SetString(Malloc(), "longer", 7, 1);
  ScriptAtom ignored;
  CallNative(&NativeStringObject::DispatchProc, 0, *values[10], {&text}, &ignored, true);
  EXPECT_TRUE(ignored.IsUndefined());
  ScriptAtom result;
  CallNative(&NativeStringObject::DispatchProc, 1, *values[10], {}, &result);
  EXPECT_EQ(Describe(result), "4:longer");
  for (ScriptAtom* atom : {&text, &result}) atom->Reset(Malloc());
}

}  // namespace textsweep_test
