// Tests of the value conversions and comparisons per SWF version, and of the operator
// handlers with their in-place paths.
#include "script/ScriptOperations.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "OperationsFixture.h"
#include "foundation/Geometry.h"
#include "foundation/GlintString.h"
#include "foundation/GlintString16.h"
#include "foundation/ScriptNumber.h"
#include "script/ScriptObjectHandle.h"
#include "script/StringUID.h"

namespace {

// NaN compares unequal to itself, so a plain equality check could not confirm it. The tests look
// for it with isnan or as the text "NaN".
const double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Script methods stand-in: valueOf answers the object's "_value" slot and toString its
// "_text" slot; without the slot there is no method.
bool CallSlotMethod(ScriptOperations* operations, ScriptObject* object, const char* name, ScriptAtom* result) {
  // A name other than valueOf falls to "_text", which suits the tests because they ask for just
  // valueOf and toString. With the slot missing the answer is false and result stays untouched, so
  // the conversion goes on with undefined.
  ScriptVariable* slot = object->FindVariable(StrEqual(name, "valueOf") ? "_value" : "_text");
  if (!slot) return false;
  result->Copy(operations->Malloc(), slot->value);
  return true;
}

// The global wrapper classes stand-in: a new object whose valueOf gives the argument.
bool ConstructWrapper(ScriptOperations* operations, const char* className, const ScriptAtom& argument,
                      ScriptAtom* result) {
  // On failure the hook answers false before the object is read, as there may be none to fill.
  if (!result->NewObject(operations->Runtime(), false)) return false;
  ScriptObject* object = result->GetScriptObject();
  // CallSlotMethod reads this slot for valueOf, so a wrapper built here converts back to its
  // argument.
  object->SetSlot("_value", argument, false, 0);
  object->SetSlot("_class", ScriptAtom(), false, 0);
  // The wrapper tests tell Number, String and Boolean apart by this name, which they read back
  // through Aux().className.
  object->SetClassName(className);
  return true;
}

// Base of the other fixtures here. It installs the two hooks above, so a test builds an object
// with just the slots its methods should answer and then runs a conversion or an operator on it.
// The value helpers return references, so case tables can hold the addresses of values, which have
// to live until the test ends.
class ScriptOperationsTest : public OperationsFixture {
 protected:
  void SetUp() override {
    OperationsFixture::SetUp();
    // Set after the base SetUp, so that nothing done there can replace the hooks. RuntimeCallTest
    // relies on the same order when it clears callMethod again.
    operations.hooks.callMethod = CallSlotMethod;
    operations.hooks.constructWrapper = ConstructWrapper;
  }
  // An object whose valueOf gives value.
  ScriptAtom& Wrapping(const ScriptAtom& value) {
    ScriptAtom& object = Object();
    object.GetScriptObject()->SetSlot("_value", value, false, 0);
    return object;
  }
  // An object with toString and no valueOf, as it has no "_value" slot. The test of the default
  // hint needs exactly this gap.
  ScriptAtom& Describing(const char* text) {
    ScriptAtom& object = Object();
    object.GetScriptObject()->SetSlot("_text", Text(text), false, 0);
    return object;
  }
  // Splits off NaN because EXPECT_EQ fails for two NaNs. The equality branch takes 0 and -0 as the
  // same, so a test that cares about the sign of zero needs another check.
  void ExpectNumber(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else {
      EXPECT_EQ(expected, actual) << what;
    }
  }
  // Gives type and text together, such as "number 5" or "string 12", so one comparison catches a
  // right text of the wrong type. Small integers and boxed doubles both read "number", so the form
  // in which a number is stored does not show. The text follows the running version.
  std::string PopTop() {
    ScriptAtom& top = Fresh();
    operations.PopScriptAtom(&top);
    return std::string(operations.TypeOf(top)) + " " + Str(top);
  }

  // An operator run on two values, a pushed first and b second; result as PopTop gives it.
  struct OperatorCase {
    const char* name;
    ScriptAtom* a;
    ScriptAtom* b;
    void (ScriptOperations::*handler)();
    const char* result;
  };
  // Each operator leaves exactly its result on the stack.
  template <size_t N>
  void ExpectOperatorResults(const OperatorCase (&cases)[N]) {
    for (const OperatorCase& c : cases) {
      // The order matters for subtraction, modulo, shifts and less-than: with a = 2 and b = 3 the
      // subtraction has to give -1, so b lies on top.
      operations.PushScriptAtom(*c.a);
      operations.PushScriptAtom(*c.b);
      (operations.*c.handler)();
      // A count of 1 proves that both operands were taken and one result was left. It stops the
      // helper on failure because a leftover value would upset the cases that follow.
      ASSERT_EQ(1, operations.Stack().Count()) << c.name;
      EXPECT_EQ(c.result, PopTop()) << c.name;
    }
  }
};

TEST_F(ScriptOperationsTest, ToNumberFollowsTheRunningVersion) {
  // The rows pair up to show what each rule depends on. "0x1A" is 16 + 10 = 26 and "017" is octal,
  // 8 + 7 = 15, while "08" has a digit that octal lacks and reads as decimal 8. "12abc" gives its
  // leading 12 in a version-4 context and NaN in versions 5 and 6. A leading space is accepted, a
  // trailing one is not.
  struct Case {
    int version;
    bool version4;
    bool swf7;
    const char* text;  // null: undefined
    // Strict conversion makes undefined NaN even in versions 4 and 6, where the loose one gives 0.
    bool strict;
    double expected;
  } cases[] = {
      {6, false, false, nullptr, false, 0},
      {7, false, true, nullptr, false, kQuietNaN},
      {6, false, false, nullptr, true, kQuietNaN},
      {4, true, false, nullptr, false, 0},
      {4, true, false, nullptr, true, kQuietNaN},
      {6, false, false, "0x1A", false, 26},
      {6, false, false, "-0x1A", false, kQuietNaN},
      {6, false, false, "017", false, 15},
      {6, false, false, "08", false, 8},
      {6, false, false, "12abc", false, kQuietNaN},
      {5, false, false, "12abc", false, kQuietNaN},
      {4, true, false, "12abc", false, 12},
      {4, true, false, "", false, 0},
      {5, false, false, "", false, kQuietNaN},
      {7, false, true, " 3.5", false, 3.5},
      {7, false, true, "3.5 ", false, kQuietNaN},
  };
  for (const Case& c : cases) {
    // The version is set before the value is made and converted, so no case depends on the one
    // before it.
    Running(c.version, c.version4, c.swf7);
    ScriptAtom& value = c.text ? Text(c.text) : Undefined();
    ExpectNumber(c.expected, operations.ToNumber(value, c.strict),
                 std::string(c.text ? c.text : "undefined") + " in version " + std::to_string(c.version));
  }
  // The last case of the table left version 7 running, where undefined is NaN. The object without
  // valueOf below needs the 0 of version 6.
  Running(6, false, false);
  ExpectNumber(0, operations.ToNumber(Null(), false), "null in SWF 6");
  ExpectNumber(1, operations.ToNumber(Bool(true), true), "true");
  ExpectNumber(7, operations.ToNumber(Wrapping(Int(7)), false), "object through valueOf");
  // Calling a missing method leaves undefined, which is a primitive.
  ExpectNumber(0, operations.ToNumber(Object(), false), "object without valueOf");
  // valueOf is asked once and its answer is not converted further: an object in place of a
  // primitive makes the number NaN, or 0 in a version-4 context.
  ExpectNumber(kQuietNaN, operations.ToNumber(Wrapping(Object()), false), "valueOf giving an object");
  Running(4, true, false);
  ExpectNumber(0, operations.ToNumber(Wrapping(Object()), false), "the same in a version-4 context");
}

TEST_F(ScriptOperationsTest, ToStringOfEveryType) {
  Running(6, false, false);
  EXPECT_EQ("", Str(Undefined()));
  EXPECT_EQ("null", Str(Null()));
  EXPECT_EQ("true", Str(Bool(true)));
  // 0x0FFFFFFF, which is 2^28 - 1, is the largest value used here in integer form. One more is the
  // boxed case of the arithmetic tests.
  EXPECT_EQ("268435455", Str(Int(0x0FFFFFFF)));
  EXPECT_EQ("-5", Str(Int(-5)));
  // The double sum is really 0.30000000000000004. Numbers are written with 15 significant digits
  // and trailing zeros dropped, which leaves 0.3.
  EXPECT_EQ("0.3", Str(Number(0.1 + 0.2)));
  EXPECT_EQ("1e+21", Str(Number(1e21)));
  // The sign of negative zero does not reach the text.
  EXPECT_EQ("0", Str(Number(-0.0)));
  EXPECT_EQ("-Infinity", Str(Number(-kInf)));
  EXPECT_EQ("NaN", Str(Number(kQuietNaN)));
  EXPECT_EQ("text", Str(Text("text")));
  EXPECT_EQ("", Str(Text("")));
  EXPECT_EQ("[type Object]", Str(Object()));
  EXPECT_EQ("[type Object]", Str(Wrapping(Int(5)))) << "toString, not valueOf";
  EXPECT_EQ("described", Str(Describing("described")));
  Running(7, false, true);
  EXPECT_EQ("undefined", Str(Undefined()));
  // Version-4 contexts write booleans as digits, unlike the "true" expected above under version 6.
  Running(4, true, false);
  EXPECT_EQ("1", Str(Bool(true)));
  EXPECT_EQ("0", Str(Bool(false)));
}

// Under version 6 a text is as true as its number: "0" and the NaN of "abc" are false, "2" is
// true. Under SWF 7 rules its length decides, so "0" and "abc" become true and the empty text
// stays false.
TEST_F(ScriptOperationsTest, ToBooleanOfStringsDependsOnSwf7Rules) {
  Running(6, false, false);
  EXPECT_FALSE(operations.ToBoolean(Text("0")));
  EXPECT_FALSE(operations.ToBoolean(Text("abc")));
  EXPECT_TRUE(operations.ToBoolean(Text("2")));
  EXPECT_FALSE(operations.ToBoolean(Text("")));
  Running(7, false, true);
  EXPECT_TRUE(operations.ToBoolean(Text("0")));
  EXPECT_TRUE(operations.ToBoolean(Text("abc")));
  EXPECT_FALSE(operations.ToBoolean(Text("")));

  // From here on the values are not texts. NaN and both zeros are false, while -0.5 is true
  // although it would truncate to 0, so the test is made on the number itself and not on its
  // integer part.
  EXPECT_FALSE(operations.ToBoolean(Number(kQuietNaN)));
  EXPECT_FALSE(operations.ToBoolean(Number(-0.0)));
  EXPECT_TRUE(operations.ToBoolean(Number(-0.5)));
  EXPECT_FALSE(operations.ToBoolean(Int(0)));
  EXPECT_TRUE(operations.ToBoolean(Int(-1)));
  EXPECT_TRUE(operations.ToBoolean(Object()));
  EXPECT_FALSE(operations.ToBoolean(Undefined()));
  EXPECT_FALSE(operations.ToBoolean(Null()));
}

// The fraction is cut off first and the rest taken modulo 2^32 into the signed range. So
// 4294967296.5 becomes 2^32 and then 0, 4294967295 becomes -1, and -2147483649 plus 2^32 is
// 2147483647. 1e20 is 23283064365 times 2^32 with 1661992960 left over. NaN and the infinities
// have no remainder and give 0.
TEST_F(ScriptOperationsTest, ToIntWrapsModuloTwoTo32) {
  struct Case {
    double value;
    int32_t expected;
  } cases[] = {
      {4294967296.5, 0},
      {-1.5, -1},
      {kQuietNaN, 0},
      {kInf, 0},
      {-kInf, 0},
      {4294967295.0, -1},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MAX},
      {1e20, 1661992960},
      {-0.0, 0},
      {3.99, 3},
      {-4294967296.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ScriptOperations::ToInt(c.value)) << c.value;
  // The overload for values depends on the version, as it has to turn the value into a number
  // first: undefined is 0 here because version 6 is running.
  Running(6, false, false);
  EXPECT_EQ(26, operations.ToInt(Text("0x1A")));
  EXPECT_EQ(0, operations.ToInt(Undefined()));
}

TEST_F(ScriptOperationsTest, TypeOfNamesEachType) {
  EXPECT_STREQ("number", operations.TypeOf(Int(1)));
  EXPECT_STREQ("number", operations.TypeOf(Number(1.5)));
  EXPECT_STREQ("string", operations.TypeOf(Text("")));
  EXPECT_STREQ("object", operations.TypeOf(Object()));
  EXPECT_STREQ("undefined", operations.TypeOf(Undefined()));
  EXPECT_STREQ("null", operations.TypeOf(Null()));
  EXPECT_STREQ("boolean", operations.TypeOf(Bool(false)));
  ScriptAtom& function = Object();
  // A native function is what turns the answer from "object" into "function". It has an empty
  // body, since TypeOf has no need to call it.
  function.GetScriptObject()->SetNativeFunc([](NativeInfo*) {});
  EXPECT_STREQ("function", operations.TypeOf(function));
}

// Mixed types mostly meet as numbers, so the results follow the version's number rules: "012"
// equals 10 in version 6 by octal, and false differs from the empty text. null and undefined equal
// each other, yet null does not equal 0. The text "Infinity" is not read as a number, so it
// differs from the infinite value.
TEST_F(ScriptOperationsTest, IsEqualAcrossTypes) {
  Running(6, false, false);
  struct Case {
    const char* name;
    ScriptAtom* a;
    ScriptAtom* b;
    bool equal;
  } cases[] = {
      {"\"10\" == 10", &Text("10"), &Int(10), true},
      {"10 == \"10\"", &Int(10), &Text("10"), true},
      {"\"0x1A\" == 26", &Text("0x1A"), &Int(26), true},
      {"null == undefined", &Null(), &Undefined(), true},
      {"null == 0", &Null(), &Int(0), false},
      {"true == 1", &Bool(true), &Int(1), true},
      {"\"1\" == true", &Text("1"), &Bool(true), true},
      {"false == \"\"", &Bool(false), &Text(""), false},
      {"NaN == NaN", &Number(kQuietNaN), &Number(kQuietNaN), false},
      {"\"abc\" == \"abc\"", &Text("abc"), &Text("abc"), true},
      {"\"abc\" == \"abd\"", &Text("abc"), &Text("abd"), false},
      {"1.5 == 1.5", &Number(1.5), &Number(1.5), true},
      {"Number(5) == 5", &Wrapping(Int(5)), &Int(5), true},
      {"5 == Number(5)", &Int(5), &Wrapping(Int(5)), true},
      {"object == other object", &Object(), &Object(), false},
      {"object valueOf object == 1", &Wrapping(Object()), &Int(1), false},
      {"\"x\" == NaN", &Text("x"), &Number(kQuietNaN), false},
      {"Infinity == Infinity", &Number(kInf), &Number(kInf), true},
      {"Infinity == -Infinity", &Number(kInf), &Number(-kInf), false},
      {"\"Infinity\" == Infinity", &Text("Infinity"), &Number(kInf), false},
      {"-0 == 0", &Number(-0.0), &Int(0), true},
      {"\" 10\" == 10", &Text(" 10"), &Int(10), true},
      {"\"10 \" == 10", &Text("10 "), &Int(10), false},
      {"\"012\" == 10", &Text("012"), &Int(10), true},
      {"1.5 == 1", &Number(1.5), &Int(1), false},
  };
  // The types are passed next to the values, so a caller has to keep the two in step.
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, operations.IsEqual(*c.a, c.a->GetType(), *c.b, c.b->GetType())) << c.name;
  }
  // Objects compare by identity: one object equals itself, while the two separate empty objects of
  // the table do not match.
  ScriptAtom& same = Object();
  EXPECT_TRUE(operations.IsEqual(same, same.GetType(), same, same.GetType()));

  Running(5, false, false);
  // Under version 5 the prefixes lose their meaning: "0x0A" is not a number and "012" is plain
  // decimal 12.
  ScriptAtom& hex = Text("0x0A");
  ScriptAtom& octal = Text("012");
  EXPECT_FALSE(operations.IsEqual(hex, hex.GetType(), Int(10), ScriptAtom::kInteger)) << "no hex before version 6";
  EXPECT_TRUE(operations.IsEqual(octal, octal.GetType(), Int(12), ScriptAtom::kInteger)) << "no octal either";
  // A version-4 context reads the leading digits, so "10px" counts as 10.
  Running(4, true, false);
  ScriptAtom& prefix = Text("10px");
  EXPECT_TRUE(operations.IsEqual(prefix, prefix.GetType(), Int(10), ScriptAtom::kInteger));
}

// The answer has three values: 1 for less, 0 for not less and -1 when a NaN makes the order
// undefined. Two texts compare as texts, so "10" is less than "9" because '1' comes before '9'. A
// text against a number is converted, and 10 < 9 gives 0.
TEST_F(ScriptOperationsTest, IsLessThanComparesNumbersOrTexts) {
  Running(6, false, false);
  EXPECT_EQ(1, operations.IsLessThan(Int(1), Number(1.5)));
  EXPECT_EQ(0, operations.IsLessThan(Number(2.5), Int(2)));
  EXPECT_EQ(-1, operations.IsLessThan(Number(kQuietNaN), Int(2)));
  EXPECT_EQ(1, operations.IsLessThan(Text("10"), Text("9"))) << "texts compare by code units";
  EXPECT_EQ(0, operations.IsLessThan(Text("10"), Int(9)));
  EXPECT_EQ(-1, operations.IsLessThan(Text("abc"), Int(9)));
  EXPECT_EQ(1, operations.IsLessThan(Wrapping(Int(3)), Int(4)));
  // The answer is 0 and not -1, so an object without a primitive value is told apart from an
  // operand that is NaN.
  EXPECT_EQ(0, operations.IsLessThan(Wrapping(Object()), Int(4))) << "an object that stays an object";
}

// The two forms differ in where the result goes. The one-argument form overwrites the value with
// its wrapper and returns the object or null. The form with a type and an out value puts the
// result into out and returns a bool.
TEST_F(ScriptOperationsTest, ToObjectWrapsPrimitivesAndKeepsObjects) {
  ScriptAtom& number = Int(5);
  ScriptObject* wrapper = operations.ToObject(number);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_TRUE(number.IsObject()) << "the value is replaced by its wrapper";
  EXPECT_STREQ("Number", wrapper->Aux().className);
  ScriptAtom& out = Fresh();
  // null has no wrapper class: the call answers false and out is null, so a caller must test the
  // result before using the object.
  EXPECT_FALSE(operations.ToObject(Null(), ScriptAtom::kNull, &out));
  EXPECT_TRUE(out.IsNull());
  ScriptAtom& object = Object();
  EXPECT_TRUE(operations.ToObject(object, ScriptAtom::kObject, &out));
  // An object comes out as the very same object and not inside a new wrapper.
  EXPECT_EQ(object.GetScriptObject(), out.GetScriptObject());
  EXPECT_TRUE(operations.ToObject(Text("s"), ScriptAtom::kString, &out));
  EXPECT_STREQ("String", out.GetScriptObject()->Aux().className);
  EXPECT_TRUE(operations.ToObject(Bool(true), ScriptAtom::kBoolean, &out));
  EXPECT_STREQ("Boolean", out.GetScriptObject()->Aux().className);
  // Without the hook no wrapper can be made. The conversion then gives null and leaves the string
  // as it was, so a failed call does not lose the value.
  operations.hooks.constructWrapper = nullptr;
  ScriptAtom& unwrapped = Text("s");
  EXPECT_EQ(nullptr, operations.ToObject(unwrapped));
  EXPECT_TRUE(unwrapped.IsString());
}

// The operators: a is pushed first, b second.
TEST_F(ScriptOperationsTest, ArithmeticOperatorsInPlaceAndConverted) {
  Running(6, false, false);
  const OperatorCase cases[] = {
      {"int + int", &Int(2), &Int(3), &ScriptOperations::prvActionAdd, "number 5"},
      {"max int + 1 boxes", &Int(0x0FFFFFFF), &Int(1), &ScriptOperations::prvActionAdd, "number 268435456"},
      {"int - int below zero", &Int(2), &Int(3), &ScriptOperations::prvActionSubtract, "number -1"},
      {"double + int", &Number(0.5), &Int(1), &ScriptOperations::prvActionAdd, "number 1.5"},
      {"double - double to int", &Number(2.5), &Number(0.5), &ScriptOperations::prvActionSubtract, "number 2"},
      {"text + int", &Text("2"), &Int(3), &ScriptOperations::prvActionAdd, "number 5"},
      {"small * small", &Int(0x7FFF), &Int(0x7FFF), &ScriptOperations::prvActionMultiply, "number 1073676289"},
      {"large * large", &Int(0x0FFFFFFF), &Int(0x0FFFFFFF), &ScriptOperations::prvActionMultiply,
       "number 7.2057593501057e+16"},
      {"int % int", &Int(7), &Int(3), &ScriptOperations::prvActionModulo, "number 1"},
      {"int % 0", &Int(7), &Int(0), &ScriptOperations::prvActionModulo, "number NaN"},
      {"-7 % 3", &Int(-7), &Int(3), &ScriptOperations::prvActionModulo, "number -1"},
      {"5.5 % 2", &Number(5.5), &Int(2), &ScriptOperations::prvActionModulo, "number 1.5"},
      {"undefined + 1 in SWF 6", &Undefined(), &Int(1), &ScriptOperations::prvActionAdd, "number 1"},
      {"1 == 1.0", &Int(1), &Text("1.0"), &ScriptOperations::prvActionEquals, "boolean true"},
      {"NaN == NaN", &Number(kQuietNaN), &Number(kQuietNaN), &ScriptOperations::prvActionEquals, "boolean false"},
      {"1 < 2", &Int(1), &Int(2), &ScriptOperations::prvActionLessThan, "boolean true"},
      {"NaN < 2", &Text("x"), &Int(2), &ScriptOperations::prvActionLessThan, "boolean false"},
  };
  // The less-than case with NaN also pins down that the -1 of IsLessThan ends up as false on the
  // stack.
  ExpectOperatorResults(cases);
}

// In a version-4 context a zero divisor gives the string "#ERROR#", also when the operands are
// texts that convert to 7 and 0. Version 5 follows floating-point division: 7 / 0 is Infinity and
// 0 / 0 is NaN. The version passed to prvActionDivide matches the running one in each call.
TEST_F(ScriptOperationsTest, DivisionByZeroDependsOnVersion4Contexts) {
  Running(4, true, false);
  operations.PushNumber(7);
  operations.PushNumber(0);
  operations.prvActionDivide(4);
  EXPECT_EQ("string #ERROR#", PopTop());
  operations.PushScriptAtom(Text("7"));
  operations.PushScriptAtom(Text("0"));
  operations.prvActionDivide(4);
  EXPECT_EQ("string #ERROR#", PopTop());
  Running(5, false, false);
  operations.PushNumber(7);
  operations.PushNumber(0);
  operations.prvActionDivide(5);
  EXPECT_EQ("number Infinity", PopTop());
  operations.PushNumber(0);
  operations.PushNumber(0);
  operations.prvActionDivide(5);
  EXPECT_EQ("number NaN", PopTop());
  operations.PushNumber(1);
  operations.PushNumber(4);
  operations.prvActionDivide(5);
  EXPECT_EQ("number 0.25", PopTop());
}

// The integer rows sit at the edges: 0x0FFFFFFF + 1 no longer fits the integer form, and 0 - 1
// crosses into negative numbers. The double rows cross zero in both directions. A text is
// converted first, and undefined counts as 0 in version 6, which gives 1.
TEST_F(ScriptOperationsTest, IncrementAndDecrementInPlace) {
  Running(6, false, false);
  struct Case {
    ScriptAtom* value;
    bool increment;
    const char* result;
  } cases[] = {
      {&Int(0x0FFFFFFF), true, "number 268435456"},
      {&Int(0), false, "number -1"},
      {&Number(1.5), true, "number 2.5"},
      {&Number(-0.5), true, "number 0.5"},
      {&Number(0.5), false, "number -0.5"},
      {&Text("41"), true, "number 42"},
      {&Undefined(), true, "number 1"},
  };
  for (const Case& c : cases) {
    operations.PushScriptAtom(*c.value);
    c.increment ? operations.prvActionIncrement() : operations.prvActionDecrement();
    EXPECT_EQ(c.result, PopTop());
  }
}

// Operands pass through the 32-bit conversion. 12 is 1100 and 10 is 1010 in binary, so and, or and
// xor give 1000, 1110 and 0110. Shift counts use their low five bits, so 33 shifts by 1. The
// unsigned shift gives an unsigned result, so -1 by 0 is 4294967295 and by 28 it is 15. 4294967297
// is 2^32 + 1 and becomes 1.
TEST_F(ScriptOperationsTest, BitOperatorsWorkOn32BitIntegers) {
  Running(6, false, false);
  const OperatorCase cases[] = {
      {"and", &Int(12), &Int(10), &ScriptOperations::prvActionBitAnd, "number 8"},
      {"or", &Int(12), &Int(10), &ScriptOperations::prvActionBitOr, "number 14"},
      {"xor", &Int(12), &Int(10), &ScriptOperations::prvActionBitXor, "number 6"},
      {"xor with -1", &Int(0), &Number(-1), &ScriptOperations::prvActionBitXor, "number -1"},
      {"shift left into the sign", &Int(1), &Int(31), &ScriptOperations::prvActionBitLShift, "number -2147483648"},
      {"shift counts wrap at 32", &Int(1), &Int(33), &ScriptOperations::prvActionBitLShift, "number 2"},
      {"signed right shift", &Number(-16), &Int(2), &ScriptOperations::prvActionBitRShift, "number -4"},
      {"unsigned right shift", &Number(-1), &Int(0), &ScriptOperations::prvActionBitURShift, "number 4294967295"},
      {"unsigned right shift by 28", &Number(-1), &Int(28), &ScriptOperations::prvActionBitURShift, "number 15"},
      {"texts convert", &Text("0x0F"), &Text("3"), &ScriptOperations::prvActionBitAnd, "number 3"},
      {"beyond 32 bits", &Number(4294967297.0), &Int(3), &ScriptOperations::prvActionBitAnd, "number 1"},
  };
  ExpectOperatorResults(cases);
}

// Objects are turned into primitives before the choice between adding and joining, so an object
// that gives 4 adds to 5 and one that gives "o" joins to "o1". With no text on either side the
// values add as numbers: true and undefined make 1 + 0 in version 6.
TEST_F(ScriptOperationsTest, Add2ConcatenatesWhenEitherSideIsText) {
  Running(6, false, false);
  struct Case {
    const char* name;
    ScriptAtom* a;
    ScriptAtom* b;
    const char* result;
  } cases[] = {
      {"numbers", &Int(1), &Number(0.5), "number 1.5"},
      {"text and number", &Text("1"), &Int(2), "string 12"},
      {"number and text", &Number(0.5), &Text("x"), "string 0.5x"},
      {"texts", &Text("ab"), &Text("cd"), "string abcd"},
      {"boolean and undefined", &Bool(true), &Undefined(), "number 1"},
      {"object giving a number", &Wrapping(Int(4)), &Int(1), "number 5"},
      {"object giving a text", &Wrapping(Text("o")), &Int(1), "string o1"},
      {"empty texts", &Text(""), &Text(""), "string "},
  };
  for (const Case& c : cases) {
    operations.PushScriptAtom(*c.a);
    operations.PushScriptAtom(*c.b);
    operations.prvActionAdd2();
    ASSERT_EQ(1, operations.Stack().Count()) << c.name;
    EXPECT_EQ(c.result, PopTop()) << c.name;
  }
  // The joined text follows the version as well: undefined is written out under SWF 7 rules, where
  // version 6 would add an empty text.
  Running(7, false, true);
  operations.PushScriptAtom(Text("a"));
  operations.PushScriptAtom(Undefined());
  operations.prvActionAdd2();
  EXPECT_EQ("string aundefined", PopTop());
}

TEST_F(ScriptOperationsTest, Add2TakesTheDefaultHintFromVersion6) {
  // A Date object with only toString: the default hint of version 6 picks toString for
  // dates, the number hint of version 5 picks the missing valueOf (undefined).
  ScriptAtom& date = Describing("d");
  // The native kind is what marks the object as a date. Without it the default hint would have no
  // reason to prefer toString.
  date.GetScriptObject()->SetNativeKind(ScriptOperations::kNativeKindDate);
  Running(6, false, false);
  operations.PushScriptAtom(date);
  operations.PushScriptAtom(Int(1));
  operations.prvActionAdd2();
  EXPECT_EQ("string d1", PopTop());
  // The same object now gives undefined, which counts as 0 in version 5, so the result is the
  // number 0 + 1.
  Running(5, false, false);
  operations.PushScriptAtom(date);
  operations.PushScriptAtom(Int(1));
  operations.prvActionAdd2();
  EXPECT_EQ("number 1", PopTop());
}

// Objects for the prototype walk: instance -> chain... with constructor.prototype somewhere.
class InstanceOfTest : public ScriptOperationsTest {
 protected:
  // A constructor object whose "prototype" slot holds prototype.
  ScriptAtom& ConstructorOf(const ScriptAtom& prototype) {
    ScriptAtom& constructor = Object();
    constructor.GetScriptObject()->SetSlot("prototype", prototype, false, 0);
    return constructor;
  }
  // Returns nothing because ASSERT_NE leaves the function with an empty return. Implement is void
  // for the same reason.
  void Link(ScriptAtom& object, const ScriptAtom& prototype) {
    ASSERT_NE(nullptr, object.GetScriptObject()->SetPrototypeProperty(prototype, 0));
  }
  void Implement(ScriptAtom& object, const ScriptAtom& face) {
    // The list comes from the fixture's chunk allocator and is handed to ImplementInterfaces
    // together with its length. This helper does not free it afterwards.
    auto* atoms = static_cast<ScriptAtom*>(Malloc()->Alloc(sizeof(ScriptAtom)));
    ASSERT_NE(nullptr, atoms);
    // Alloc gives raw memory, so the atom has to be constructed before Copy can assign to it.
    new (atoms) ScriptAtom();
    atoms[0].Copy(Malloc(), face);
    ASSERT_TRUE(object.GetScriptObject()->ImplementInterfaces(atoms, 1));
  }
};

TEST_F(InstanceOfTest, WalksPrototypesAndInterfaces) {
  ScriptAtom& base = Object();
  ScriptAtom& middle = Object();
  ScriptAtom& instance = Object();
  // The chain is now instance, middle, base. The checks below hit its first and second link.
  Link(middle, base);
  Link(instance, middle);
  EXPECT_TRUE(operations.IsInstanceOf(instance, ConstructorOf(middle)));
  EXPECT_TRUE(operations.IsInstanceOf(instance, ConstructorOf(base)));
  EXPECT_FALSE(operations.IsInstanceOf(instance, ConstructorOf(instance))) << "the object itself is not on its chain";
  EXPECT_FALSE(operations.IsInstanceOf(instance, ConstructorOf(Object())));
  // A number has no chain to walk, so the answer is false even with a valid constructor.
  EXPECT_FALSE(operations.IsInstanceOf(Int(3), ConstructorOf(base)));
  EXPECT_FALSE(operations.IsInstanceOf(instance, Object())) << "a constructor without prototype";

  // middle implements face, and face extends deeper through its first interface.
  ScriptAtom& face = Object();
  ScriptAtom& deeper = Object();
  Implement(face, deeper);
  Implement(middle, face);
  EXPECT_TRUE(operations.IsInstanceOf(instance, ConstructorOf(face)));
  EXPECT_TRUE(operations.IsInstanceOf(instance, ConstructorOf(deeper)));
  // The flag is still clear, so the walks so far, the failed ones included, ended by themselves
  // and not at the limit.
  EXPECT_FALSE(runtime.scriptAbort);
}

// The prototype looked for is not on the loop a, b, a, so the walk can end just by its limit. It
// then answers false and raises scriptAbort.
TEST_F(InstanceOfTest, OverlongWalksAbortScripts) {
  ScriptAtom& a = Object();
  ScriptAtom& b = Object();
  Link(a, b);
  Link(b, a);
  EXPECT_FALSE(operations.IsInstanceOf(a, ConstructorOf(Object())));
  EXPECT_TRUE(runtime.scriptAbort);
  // Cleared so that the second half proves its own abort and does not pass on the flag of the
  // first.
  runtime.scriptAbort = false;

  // An interface list that leads back to itself ends the same way.
  ScriptAtom& instance = Object();
  ScriptAtom& proto = Object();
  ScriptAtom& face = Object();
  Link(instance, proto);
  Implement(proto, face);
  // The face lists itself, so the prototype chain is short and the interface walk alone runs into
  // the limit.
  Implement(face, face);
  EXPECT_FALSE(operations.IsInstanceOf(instance, ConstructorOf(Object())));
  EXPECT_TRUE(runtime.scriptAbort);
  runtime.scriptAbort = false;
  // Break the cycles so that the objects can go.
  a.GetScriptObject()->DeleteSlot("__proto__", nullptr);
  face.GetScriptObject()->ImplementInterfaces(nullptr, 0);
}

TEST_F(ScriptOperationsTest, StringObjectsGiveTheirText) {
  Running(6, false, false);
  GlintString16 text(Malloc(), "wrapped", 6, 1);
  ScriptAtom& object = Object();
  ScriptObject* string = object.GetScriptObject();
  string->SetNativeKind(ScriptOperations::kNativeKindString);
  // The object keeps the bare address of the local text, so the text has to outlive each
  // conversion made through the object.
  ASSERT_TRUE(string->SetUserData(reinterpret_cast<uintptr_t>(&text)));
  EXPECT_EQ("wrapped", Str(object));
  // Starts as true so that the false expected below shows that the call really wrote it.
  bool madeNew = true;
  // In version 6 the object's own body comes back, so there is nothing to release. When madeNew is
  // true, as under version 5 below, the caller owns the new body and has to release it.
  EXPECT_EQ(text.Body(), operations.ToStringRep16(object, &madeNew));
  EXPECT_FALSE(madeNew);
  Running(5, false, false);
  StringRep16* body = operations.ToStringRep16(object, &madeNew);
  ASSERT_NE(nullptr, body);
  EXPECT_TRUE(madeNew) << "version 5 code needs an 8-bit body";
  EXPECT_TRUE(body->IsMultiByte());
  body->Release();

  // A text whose body comes from another allocator still converts to a chunk-malloc text.
  Running(6, false, false);
  GlintString16 elsewhere(&main, "elsewhere", 6, 1);
  ASSERT_TRUE(string->SetUserData(reinterpret_cast<uintptr_t>(&elsewhere)));
  EXPECT_EQ("elsewhere", Str(object));
  // The first conversion may leave a cached form behind that stays allocated. Counting after it
  // means that a higher count later can come just from a copy that was not given back.
  int live = main.live();  // after the body cached its UTF-8 form
  EXPECT_EQ("elsewhere", Str(object));
  EXPECT_EQ(live, main.live()) << "the body's copy goes back to its own allocator";
  // The local texts end with the test body, before the fixture tears the object down, so the
  // object must not keep their address.
  string->SetUserData(0);
}

// Coordinates are cut toward zero, 3.9 to 3 and -2.5 to -2. The far edges are summed before the
// cut: -2.5 + 5 is 2.5 and gives 2, whereas adding to the already cut -2 would give 3.
TEST_F(ScriptOperationsTest, GeometryFromObjectProperties) {
  ScriptAtom& point = Object();
  point.GetScriptObject()->SetNumber("x", 3.9, 0);
  point.GetScriptObject()->SetNumber("y", -2.5, 0);
  SPOINT p{};
  ASSERT_TRUE(operations.ToPoint(point, &p));
  EXPECT_EQ(3, p.x);
  EXPECT_EQ(-2, p.y);
  SRECT r{};
  EXPECT_FALSE(operations.ToRect(point, &r)) << "width and height missing";
  point.GetScriptObject()->SetNumber("width", 10, 0);
  point.GetScriptObject()->SetNumber("height", 5, 0);
  ASSERT_TRUE(operations.ToRect(point, &r));
  EXPECT_EQ(3, r.xmin);
  EXPECT_EQ(13, r.xmax);
  EXPECT_EQ(-2, r.ymin);
  EXPECT_EQ(2, r.ymax);
  EXPECT_FALSE(operations.ToPoint(Int(1), &p));

  // The first four fields become 16.16 fixed point, so 0.5 is 32768. The translation is scaled by
  // 20 instead, so 1.5 becomes 30 and -3 becomes -60.
  ScriptAtom& matrix = Object();
  const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
  const double fields[] = {2, 0.5, -1, 1, 1.5, -3};
  for (int i = 0; i < 6; ++i) matrix.GetScriptObject()->SetNumber(names[i], fields[i], 0);
  MATRIX m{};
  ASSERT_TRUE(operations.ToMatrix(matrix, &m));
  EXPECT_EQ(2 * 65536, m.a);
  EXPECT_EQ(32768, m.b);
  EXPECT_EQ(-65536, m.c);
  EXPECT_EQ(65536, m.d);
  EXPECT_EQ(30, m.tx);
  EXPECT_EQ(-60, m.ty);
}

// Movie-clip values: a timeline found again by its path while it lives.
class MovieClipValueTest : public ScriptOperationsTest {
 protected:
  // The hook lambdas capture nothing, so they reach the running fixture through this pointer.
  // SetUp has to set it before a conversion calls them.
  static MovieClipValueTest* current;
  void SetUp() override {
    ScriptOperationsTest::SetUp();
    current = this;
    runtime.hooks.targetPathOf = [](ScriptThread* thread) {
      return CreateStr(current->Malloc(), thread == current->threadA() ? "_level0.a" : "_level0.b");
    };
    runtime.hooks.findTimelineByPath = [](ScriptRuntime*, const char* path) -> ScriptObject* {
      if (!current->alive) return nullptr;
      // A path other than that of a gives b, which is enough because targetPathOf produces just
      // these two.
      return StrEqual(path, "_level0.a") ? &*current->timelineA : &*current->timelineB;
    };
    // The two types make the two clips differ in TypeOf: the test expects "movieclip" for a and
    // "object" for b.
    runtime.hooks.timelineCharacterType = [](ScriptThread* thread) { return thread == current->threadA() ? 6 : 9; };
  }
  void TearDown() override {
    // Clip values first, then the timelines, then the runtime they belong to.
    for (ScriptAtom& value : values) value.Reset(Malloc());
    // The timelines are optionals so that they can be destroyed here. As plain members they would
    // live until after the base TearDown.
    timelineA.reset();
    timelineB.reset();
    ScriptOperationsTest::TearDown();
  }
  // No real thread stands behind this pointer. The hooks just compare it, so the address of a
  // marker serves as a distinct identity and must not be read through.
  ScriptThread* threadA() { return reinterpret_cast<ScriptThread*>(&markA); }
  ScriptThread* threadB() { return reinterpret_cast<ScriptThread*>(&markB); }
  ScriptAtom& Clip(ThreadScriptObject& timeline) {
    ScriptAtom& value = Fresh();
    // EXPECT_TRUE and not ASSERT_TRUE, since the assertion's empty return would not compile in a
    // function that returns a reference.
    EXPECT_TRUE(value.SetMovieClip(Malloc(), &timeline));
    return value;
  }

  int markA = 0;
  int markB = 0;
  bool alive = true;
  // Built in place from the runtime of the base class, which exists before the members of this
  // class do.
  std::optional<ThreadScriptObject> timelineA{std::in_place, &runtime, threadA()};
  std::optional<ThreadScriptObject> timelineB{std::in_place, &runtime, threadB()};
};
MovieClipValueTest* MovieClipValueTest::current = nullptr;

TEST_F(MovieClipValueTest, ClipsConvertByTheirTimelines) {
  Running(6, false, false);
  ScriptAtom& a = Clip(*timelineA);
  ScriptAtom& b = Clip(*timelineB);
  EXPECT_EQ("_level0.a", Str(a));
  EXPECT_STREQ("movieclip", operations.TypeOf(a));
  EXPECT_STREQ("object", operations.TypeOf(b)) << "a text field's clip";
  EXPECT_TRUE(operations.ToBoolean(a));
  EXPECT_TRUE(std::isnan(operations.ToNumber(a, false)));
  // Two separate values are equal when they stand for the same timeline.
  EXPECT_TRUE(operations.IsEqual(a, a.GetType(), Clip(*timelineA), ScriptAtom::kMovieClip));
  EXPECT_FALSE(operations.IsEqual(a, a.GetType(), b, b.GetType()));
  // A clip needs no wrapper: the fast conversion hands out the timeline object itself.
  EXPECT_EQ(&*timelineA, operations.ToObjectFast(a, a.GetType()));
  operations.PushScriptAtom(Text("x"));
  operations.PushScriptAtom(a);
  operations.prvActionAdd2();
  EXPECT_EQ("string x_level0.a", PopTop());

  ASSERT_TRUE(operations.PushScriptAtom_Secure(a));
  EXPECT_TRUE(operations.Stack().Peek(0)->IsMovieClip());
  // Removal detaches the timeline's handle; the path no longer finds it either.
  alive = false;
  // Both ways back to the timeline are now closed. The secure push still succeeds, but it puts
  // null on the stack in place of a clip that points nowhere.
  a.GetHandle()->Detach();
  ASSERT_TRUE(operations.PushScriptAtom_Secure(a));
  EXPECT_TRUE(operations.Stack().Peek(0)->IsNull()) << "the clip was removed";
  // Both secure pushes are still on the stack, and the first is a clip. It has to go before
  // TearDown destroys its timeline.
  operations.Stack().Clear();
}

// Without the interpreter's method hook, methods are read from the object and its
// prototypes (getters included) and called through the runtime's call hook.
class RuntimeCallTest : public ScriptOperationsTest {
 protected:
  static RuntimeCallTest* current;
  void SetUp() override {
    ScriptOperationsTest::SetUp();
    current = this;
    operations.hooks.callMethod = nullptr;
    runtime.hooks.callFunction = [](ScriptObject* self, ScriptAtom* function, ScriptAtom*, int, ScriptAtom* result) {
      ScriptObject* callee = function->GetScriptObject();
      // A value that is no function is refused before it is counted, so calls holds just real
      // calls.
      if (!callee || !callee->IsScriptFunction()) return false;
      ++current->calls;
      current->lastThis = self;
      // Each test function answers the number in its "_answer" slot.
      ScriptVariable* answer = callee->FindVariable("_answer");
      // A function without an answer still counts as called and leaves the result as it was.
      if (answer) result->Copy(current->Malloc(), answer->value);
      return true;
    };
  }
  // The empty native function makes the object pass IsScriptFunction. Its body does not supply the
  // answer, as the hook reads "_answer" instead.
  ScriptAtom& Function(const ScriptAtom& answer) {
    ScriptAtom& function = Object();
    function.GetScriptObject()->SetNativeFunc([](NativeInfo*) {});
    function.GetScriptObject()->SetSlot("_answer", answer, false, 0);
    return function;
  }
  int calls = 0;
  ScriptObject* lastThis = nullptr;
};
RuntimeCallTest* RuntimeCallTest::current = nullptr;

TEST_F(RuntimeCallTest, MethodsComeFromThePrototypeChain) {
  Running(6, false, false);
  ScriptAtom& proto = Object();
  // The methods sit on the prototype alone, so a correct answer proves that the lookup goes up the
  // chain.
  proto.GetScriptObject()->SetSlot("valueOf", Function(Int(42)), false, 0);
  proto.GetScriptObject()->SetSlot("toString", Function(Text("told")), false, 0);
  ScriptAtom& object = Object();
  ASSERT_NE(nullptr, object.GetScriptObject()->SetPrototypeProperty(proto, 0));
  EXPECT_EQ(42, operations.ToNumber(object, false));
  // The receiver is the object that was converted, not the prototype on which the method was
  // found.
  EXPECT_EQ(object.GetScriptObject(), lastThis);
  EXPECT_EQ("told", Str(object));
  // One call for the number and one for the text. The comparison below calls valueOf again, so
  // this count has to be checked before it.
  EXPECT_EQ(2, calls);
  EXPECT_TRUE(operations.IsEqual(object, object.GetType(), Text("42"), ScriptAtom::kString));
}

TEST_F(RuntimeCallTest, GetterPropertiesAnswerThroughTheirGetter) {
  Running(6, false, false);
  ScriptAtom& object = Object();
  StringUID* name = StringUID::AddRef("useCodepage", &runtime);
  ASSERT_NE(nullptr, name);
  // The function becomes the getter, and undefined stands in the setter's place.
  ASSERT_TRUE(object.GetScriptObject()->AddProperty(name, Function(Bool(true)), Undefined()));
  // Gives back the reference taken by AddRef, which the test no longer needs once the property
  // exists.
  name->Release();
  // Static so that the hook lambda below can use it without a capture.
  static ScriptObject* global;
  ScriptAtom& globalValue = Object();
  global = globalValue.GetScriptObject();
  global->SetSlot("System", object, false, 0);
  // Without the hook there is no object to start from, so the lookup gives false and the getter is
  // not called. The later count of 1 therefore belongs to the second lookup.
  EXPECT_FALSE(operations.UseCodepage()) << "no global object yet";
  operations.hooks.globalObject = [](ScriptOperations*) { return global; };
  EXPECT_TRUE(operations.UseCodepage());
  EXPECT_EQ(1, calls);
}

// The origin given to a primitive has to survive the change into an object. It is checked in two
// places: on the out value and as the text kept by the wrapper object itself.
TEST_F(ScriptOperationsTest, WrappersTakeTheOriginOfTheValue) {
  ScriptAtom& number = Int(5);
  ASSERT_TRUE(number.SetOrigin("_level0:n", &runtime));
  ScriptAtom& out = Fresh();
  ASSERT_TRUE(operations.ToObject(number, ScriptAtom::kInteger, &out));
  ASSERT_NE(nullptr, out.GetOrigin());
  EXPECT_STREQ("_level0:n", out.GetOrigin()->Text());
  EXPECT_STREQ("_level0:n", out.GetScriptObject()->Aux().originText);
}

TEST_F(ScriptOperationsTest, TextFormsOfAValue) {
  Running(6, false, false);
  GlintString text(Malloc(), 8, GlintString::kDefaultIncrement);
  operations.ToGlintString(Number(2.5), &text);
  EXPECT_STREQ("2.5", text.Buffer());
  GlintString16 wide(Malloc());
  // The five UTF-8 bytes become three 16-bit units, so the length counts units and not bytes.
  operations.ToGlintString16(Text("\xC3\xA9t\xC3\xA9"), &wide);
  EXPECT_EQ(3, wide.Length());
  operations.ToGlintString16(Int(-12), &wide);
  EXPECT_EQ(3, wide.Length());
  // "-12" has the same length as the text before it, so just this first character shows that the
  // old text was replaced.
  EXPECT_EQ('-', wide.CharCodeAt(0));
}

// An integral double gets the name an integer would have, so -3.0 and -3 lead to the same member.
// The same name object is filled again and again, and each call replaces what it held.
TEST_F(ScriptOperationsTest, ToScriptVariableNameUsesIntegerNamesForIntegralNumbers) {
  ScriptVariableName name;
  ASSERT_TRUE(operations.ToScriptVariableName(Number(-3.0), &name));
  EXPECT_STREQ("-3", name.Text());
  ASSERT_TRUE(operations.ToScriptVariableName(Number(2.5), &name));
  EXPECT_STREQ("2.5", name.Text());
  ASSERT_TRUE(operations.ToScriptVariableName(Text("abc"), &name));
  EXPECT_STREQ("abc", name.Text());
  ASSERT_TRUE(operations.ToScriptVariableName(Int(12), &name));
  EXPECT_STREQ("12", name.Text());
  name.Clear();
}

}  // namespace

namespace {

// A string used as a name is interned once: its body keeps the name with a reference of its
// own, which copies share and changes of the text or the body's end give back.
TEST_F(ScriptOperationsTest, AStringBodyKeepsItsInternedName) {
  Running(6, false, false);
  ScriptAtom& text = Text("member");
  StringRep16* body = text.GetStringRep16();
  ASSERT_NE(body, nullptr);
  // The name is made on first use, not together with the body.
  EXPECT_EQ(body->CachedName(), nullptr);
  ScriptVariableName name;
  ASSERT_TRUE(operations.ToScriptVariableName(text, &name));
  EXPECT_STREQ("member", name.Text());
  ASSERT_EQ(body->CachedName(), name.Get());
  EXPECT_EQ(name.Get()->RefCount(), 2u) << "the name and the body";
  ScriptVariableName again;
  // The second lookup finds the entry kept by the body, so the count rises just by the reference
  // of again.
  ASSERT_TRUE(operations.ToScriptVariableName(text, &again));
  EXPECT_EQ(again.Get(), name.Get());
  EXPECT_EQ(name.Get()->RefCount(), 3u);
  again.Clear();

  StringRep16* copy = StringRep16::NewCopy(body);
  // With again cleared the count was 2, and the copy brings it back to 3. ToUpper then drops the
  // copy's share, because the kept name would no longer match the text.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CachedName(), name.Get());
  EXPECT_EQ(name.Get()->RefCount(), 3u) << "a copy shares the name with a reference";
  copy->ToUpper();
  EXPECT_EQ(copy->CachedName(), nullptr) << "new text, no name";
  EXPECT_EQ(name.Get()->RefCount(), 2u);
  EXPECT_STREQ("MEMBER", GetScriptVariableName(copy, &runtime)->Text());
  copy->Release();

  // Ends the body, since the value was its last holder. What remains is the reference of name
  // itself.
  text.Reset(Malloc());
  EXPECT_EQ(name.Get()->RefCount(), 1u) << "the body's end gives its reference back";
  name.Clear();
}

TEST_F(ScriptOperationsTest, NamesOfCodePageBodiesComeFromTheirCodePageText) {
  Running(5, false, false);
  // In version 5 the last letter is the single byte E9, which is not valid UTF-8 on its own. The
  // name has to keep this byte as it is.
  ScriptAtom& text = Text("caf\xE9");
  StringRep16* body = text.GetStringRep16();
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->IsMultiByte());
  StringUID* name = GetScriptVariableName(body, &runtime);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ("caf\xE9", name->Text());
  // Converted to units, the body still gives the code-page text.
  StringRep16* converted = StringRep16::NewCopy(body);
  // Lowering changes no letter here but moves the body from 8-bit text to units, as the next line
  // checks. The name then has to be converted back to the code page to match.
  converted->ToLower();
  ASSERT_FALSE(converted->Holds8BitText());
  StringUID* convertedName = GetScriptVariableName(converted, &runtime);
  ASSERT_NE(convertedName, nullptr);
  // Equal pointers mean the same interned entry, so both forms of the text lead to the same
  // member.
  EXPECT_EQ(convertedName, name);
  converted->Release();

  StringRep16* empty = StringRep16::NewEmpty(Malloc());
  // An empty text has no name, so callers have to be ready for null.
  EXPECT_EQ(GetScriptVariableName(empty, &runtime), nullptr);
  empty->Release();
}

// A name read from a body of units is the entry of the text the units convert to, whichever
// way it is read: short ASCII names from the units, longer or other names from the text. The
// caseless twin of a name with capitals is the entry of its lowered text at every length.
TEST_F(ScriptOperationsTest, NamesOfUnitBodiesAreTheEntriesOfTheirText) {
  Running(7, false, true);
  // The lengths come to 63, 64 and 200 characters. The first two are neighbours, so they meet both
  // sides of a limit at 64.
  const std::string long63 = "A" + std::string(62, 'b');
  const std::string long64 = "A" + std::string(63, 'b');
  const std::string long200 = "Prefix" + std::string(194, 'Q');
  // The table points into the strings above, so they have to live as long as it does.
  const char* const texts[] = {"x",
                               "onEnterFrame",
                               long63.c_str(),
                               long64.c_str(),
                               long200.c_str(),
                               "caf\xC3\xA9",
                               "\xE5\x90\x8D\xE5\x89\x8D",
                               "tab\there~\x7F"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ScriptAtom& value = Text(text);
    StringRep16* body = value.GetStringRep16();
    ASSERT_NE(body, nullptr);
    ASSERT_FALSE(body->Holds8BitText());
    StringUID* name = GetScriptVariableName(body, &runtime);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(text, name->Text());
    // Interning the text directly and comparing pointers proves that the body's name is the shared
    // entry and not a second one with equal text.
    ScriptVariableName interned;
    ASSERT_TRUE(interned.Set(text, &runtime));
    EXPECT_EQ(interned.Get(), name);
    EXPECT_EQ(GetScriptVariableName(body, &runtime), name) << "kept with the body";

    // Just ASCII capitals are lowered, so the UTF-8 bytes of the accented and the Chinese names
    // stay as they are.
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    ScriptVariableName lower;
    ASSERT_TRUE(lower.Set(lowered.c_str(), &runtime));
    // For a text without capitals the lowered text is the text itself, so the name has to be its
    // own caseless twin.
    EXPECT_EQ(name->CaselessEquivalent(), lower.Get());
  }
}

}  // namespace
