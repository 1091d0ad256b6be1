// Tests of the operand stack: growth, the push and pop forms, the number probes, the
// script-abort refusal and the exception stack.
#include "script/OperandStack.h"

#include <cmath>

#include "OperationsFixture.h"

namespace {

// Values made in the fixture's pool are pushed through the script operations, and stack() gives a
// view of the slots behind them, with Peek(0) as the top. The operations, their stack and the
// runtime flags are shared within a test and built anew for the next. A push can be refused by the
// runtime's abort flag or by the allocator, and in both cases the count must stay as it was.
// Exceptions are kept apart from the operands and have their own push and pop.
class OperandStackTest : public OperationsFixture {
 protected:
  OperandStack& stack() { return operations.Stack(); }
};

TEST_F(OperandStackTest, GrowsByDoublingAndKeepsOrder) {
  // 32 values fill the first block exactly, so the text pushed next is what makes the stack grow,
  // and the pops after it show that the older values survived the growth in order.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(operations.PushNumber(i + 0.5));
  EXPECT_EQ(32, stack().Capacity());
  ASSERT_TRUE(operations.PushScriptAtom(Text("top")));
  EXPECT_EQ(33, stack().Count());
  EXPECT_EQ(64, stack().Capacity());
  EXPECT_EQ("top", PopText());
  for (int i = 31; i >= 0; --i) EXPECT_EQ(i + 0.5, operations.PopNumber());
  EXPECT_EQ(0, stack().Count());
  EXPECT_EQ(64, stack().Capacity()) << "the stack never shrinks";
}

TEST_F(OperandStackTest, EmptyStackPopsGiveTheirDefaults) {
  Running(7, false, true);
  // The output starts as 5 so that undefined afterwards proves a failed pop overwrites it; the
  // peek below is tested in the same way.
  ScriptAtom& out = Int(5);
  EXPECT_FALSE(operations.PopScriptAtom(&out));
  EXPECT_TRUE(out.IsUndefined());
  EXPECT_TRUE(std::isnan(operations.PopNumber()));
  // PopText would answer "(null)" for a null pointer, so this shows that Pop gives real, empty
  // text where PopStringOrNull gives null.
  EXPECT_EQ("", PopText());
  EXPECT_EQ(nullptr, operations.PopStringOrNull());
  EXPECT_FALSE(operations.PopAndDiscard());
  ScriptAtom& peeked = Int(3);
  EXPECT_FALSE(operations.PeekScriptAtom(&peeked));
  EXPECT_TRUE(peeked.IsUndefined());
}

TEST_F(OperandStackTest, PushFormsCopyMoveAndPeek) {
  ScriptAtom& text = Text("abc");
  ASSERT_TRUE(operations.PushScriptAtom(text));
  EXPECT_TRUE(text.IsString()) << "a pushed copy leaves the source";
  ScriptAtom& moved = Number(2.5);
  ASSERT_TRUE(operations.PushScriptAtomThenResetIt(moved));
  EXPECT_TRUE(moved.IsUndefined());
  ScriptAtom& peeked = Fresh();
  ASSERT_TRUE(operations.PeekScriptAtom(&peeked));
  EXPECT_EQ(2.5, peeked.GetNumber());
  EXPECT_EQ(2, stack().Count());
  // This form takes no value: it adds a slot that is already undefined, which has to be discarded
  // before 2.5 is on top again.
  ASSERT_TRUE(operations.PushForOneScriptAtom());
  EXPECT_TRUE(stack().Peek(0)->IsUndefined());
  EXPECT_TRUE(operations.PopAndDiscard());
  EXPECT_EQ(2.5, operations.PopNumber());
  ScriptAtom& popped = Fresh();
  ASSERT_TRUE(operations.PopScriptAtom(&popped));
  EXPECT_EQ("abc", Str(popped));
}

TEST_F(OperandStackTest, PopStringOrNullGivesNullForUndefinedAndNull) {
  operations.PushScriptAtom(Null());
  EXPECT_EQ(nullptr, operations.PopStringOrNull());
  operations.PushScriptAtom(Undefined());
  EXPECT_EQ(nullptr, operations.PopStringOrNull());
  operations.PushNumber(3);
  char* text = operations.PopStringOrNull();
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("3", text);
  // The popped text belongs to the caller and goes back to the pool it came from.
  GlintString::StrFree(Malloc(), text);
}

// StackContainsTwoNumbers adds 1 if the second value is a double and 2 if the top one is, so int
// below double gives 2. A string in either slot gives -1, even one that reads as a number.
// StackContainsNumber judges the top slot alone: 0 for an integer, 1 for a double. A pushed -1
// counts as a double here, as the "double double" row relies on.
TEST_F(OperandStackTest, NumberProbesClassifyTheTopSlots) {
  struct Case {
    const char* name;
    double second;  // NaN here stands for a string
    double top;
    int two;
    int one;
  } cases[] = {
      {"int int", 1, 2, 0, 0},          {"double int", 1.5, 2, 1, 0}, {"int double", 1, 2.5, 2, 1},
      {"double double", -1, 2.5, 3, 1}, {"text int", NAN, 2, -1, 0},  {"int text", 1, NAN, -1, -1},
  };
  for (const Case& c : cases) {
    stack().Clear();
    // The second value goes in first, so that the other ends up on top.
    for (double v : {c.second, c.top}) {
      if (std::isnan(v)) {
        operations.PushScriptAtom(Text("7"));
      } else {
        operations.PushNumber(v);
      }
    }
    EXPECT_EQ(c.two, operations.StackContainsTwoNumbers()) << c.name;
    EXPECT_EQ(c.one, operations.StackContainsNumber()) << c.name;
  }
  stack().Clear();
  EXPECT_EQ(-1, operations.StackContainsNumber());
  operations.PushNumber(1);
  EXPECT_EQ(-1, operations.StackContainsTwoNumbers()) << "one value is not two";
}

TEST_F(OperandStackTest, AbortedScriptsCannotPush) {
  operations.PushNumber(1);
  // The flag is consulted at each push and not remembered: once it is cleared, pushing works again
  // with the old value still in place.
  runtime.scriptAbort = true;
  EXPECT_FALSE(operations.PushNumber(2));
  EXPECT_FALSE(operations.PushScriptAtom(Text("x")));
  EXPECT_FALSE(operations.PushForOneScriptAtom());
  EXPECT_EQ(1, stack().Count());
  runtime.scriptAbort = false;
  EXPECT_TRUE(operations.PushNumber(2));
}

TEST_F(OperandStackTest, RefusedGrowthLeavesTheStackAsItWas) {
  TestAllocator arrays;
  OperandStack own;
  // The slot array gets an allocator of its own, so refusing memory hits the growth and nothing
  // else in the fixture.
  own.Init(&arrays, Malloc(), nullptr);
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(own.PushNumber(i));
  arrays.RefuseAll(true);
  EXPECT_FALSE(own.PushNumber(99));
  EXPECT_EQ(32, own.Count());
  EXPECT_EQ(32, own.Capacity());
  arrays.RefuseAll(false);
  ASSERT_TRUE(own.PushNumber(32));
  // Peek counts down from the top: 32 is at Peek(0) and 0 at Peek(32). The refused 99 must appear
  // nowhere.
  for (int i = 32; i >= 0; --i) EXPECT_EQ(i, own.Peek(32 - i)->GetNumber());
  // The fixture does not know this stack, so it has to be destroyed here before the allocator is
  // checked for leftovers.
  own.Destroy();
  EXPECT_EQ(0, arrays.live());
}

TEST_F(OperandStackTest, ExceptionStackIsLastInFirstOut) {
  operations.PushException(Text("first"));
  operations.PushException(Number(2.5));
  ScriptAtom& out = Fresh();
  operations.PopException(&out);
  EXPECT_EQ(2.5, out.GetNumber());
  // A null target drops the top exception without handing it out.
  operations.PopException(nullptr);
  EXPECT_FALSE(stack().HasException());
  ScriptAtom& untouched = Int(4);
  operations.PopException(&untouched);
  EXPECT_EQ(4, untouched.GetNumber()) << "an empty exception stack changes nothing";
  // Nothing pops this one, so it is still held when the fixture destroys the operations.
  operations.PushException(Text("left for Destroy"));
}

TEST_F(OperandStackTest, SecurePushHidesInaccessibleObjects) {
  // Being static, it can be read by the lambda below, which captures nothing.
  static ScriptObject* refused;
  ScriptAtom& hidden = Object();
  ScriptAtom& shown = Object();
  refused = hidden.GetScriptObject();
  runtime.hooks.canAccessPrivate = [](ScriptObject* object, int) { return object != refused; };
  // A refused object does not make the push fail: null takes its place, so the stack depth stays
  // what the script expects. Values that are no objects pass unchanged.
  ASSERT_TRUE(operations.PushScriptAtom_Secure(hidden));
  EXPECT_TRUE(stack().Peek(0)->IsNull());
  ASSERT_TRUE(operations.PushScriptAtom_Secure(shown));
  EXPECT_EQ(shown.GetScriptObject(), stack().Peek(0)->GetScriptObject());
  ASSERT_TRUE(operations.PushScriptAtom_Secure(Int(3)));
  EXPECT_EQ(3, stack().Peek(0)->GetNumber());
  stack().Clear();
  runtime.hooks.canAccessPrivate = nullptr;
}

}  // namespace
