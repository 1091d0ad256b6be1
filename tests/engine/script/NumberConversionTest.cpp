// Tests of the script language's number parsing per SWF version and of number printing.
#include "script/NumberConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "foundation/ScriptNumber.h"
#include "support/TestAllocator.h"

namespace {

// The tests turn text into numbers and numbers into text and hold the results against literal
// tables, a data file of bit patterns and, in the round trip, each other. Parsed doubles are
// compared exactly, sign of zero included; just the round trip allows an error, since 15 printed
// digits can't carry a whole double. This helper prints into a stack buffer of the size the
// converter asks for, so the printing checks need no allocator. The forms that return heap text
// are checked with an allocator that can be told to refuse.
std::string Format(double x) {
  char text[kScriptDoubleStringSize];
  FormatScriptDouble(x, text);
  return text;
}

// NaN compares through its own flag so a table can hold it.
void ExpectSameNumber(double expected, double actual, const std::string& what) {
  // A NaN equals nothing, itself included, so the equality check below would fail even where NaN
  // is the wanted result. Returning early also keeps the sign bit of a NaN out of the comparison.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    return;
  }
  EXPECT_EQ(expected, actual) << what;
  // 0.0 and -0.0 compare equal, so the sign bit is what tells whether "-0" kept its minus.
  EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Leading white space and one sign are accepted, and strict demands that the digits reach the end
// of the text: "12z" in radix 16 fails when strict and otherwise gives 0x12, or 18. Values wrap to
// 32 bits instead of failing, so 4294967297, which is 2^32 + 1, reads as 1. Text without a leading
// valid digit fails even when not strict, as "8" does in radix 8. Radixes 1 and 37 are refused.
TEST(ConvertStringToInteger, ReadsSignsRadixesAndStrictEnds) {
  struct Case {
    const char* text;
    int radix;
    bool strict;
    bool ok;
    int32_t value;
  } cases[] = {
      {" -ff", 16, false, true, -255},
      {"12z", 16, true, false, 0},
      {"12z", 16, false, true, 0x12},
      {"\t\r\n 42", 10, true, true, 42},
      {"+7", 8, true, true, 7},
      {"8", 8, false, false, 0},
      {"-", 10, false, false, 0},
      {"", 10, false, false, 0},
      {"zz", 36, true, true, 35 * 36 + 35},
      {"ZZ", 36, true, true, 35 * 36 + 35},
      {"4294967295", 10, true, true, -1},
      {"4294967297", 10, true, true, 1},
      {"-2147483648", 10, true, true, INT32_MIN},
      {"42 ", 10, true, false, 0},
      {"1", 1, false, false, 0},
      {"1", 37, false, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so finding it afterwards proves that a failed conversion left the
    // output alone.
    int32_t out = 12345;
    bool ok = ConvertStringToInteger(c.text, &out, c.radix, c.strict);
    EXPECT_EQ(c.ok, ok) << '"' << c.text << "\" radix " << c.radix;
    EXPECT_EQ(c.ok ? c.value : 12345, out) << '"' << c.text << "\" radix " << c.radix;
  }
}

// One digit on either side of the point is enough, so "5." and "-.5" read while "." does not. An
// exponent without digits is left unread: "1e" gives 1, or fails when strict because the e
// remains. Exponents out of range still succeed, with infinity or 0, and "0e400" must stay 0
// although zero times an infinite scale would be NaN.
TEST(ConvertStringToDouble, ReadsMantissaFractionAndExponent) {
  struct Case {
    const char* text;
    bool strict;
    bool ok;
    double value;
  } cases[] = {
      {"1.5e2", true, true, 150},
      {".", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"1a", true, false, 0},
      {"1a", false, true, 1},
      {"12abc", false, true, 12},
      {" \t-.5", true, true, -0.5},
      {"5.", true, true, 5},
      {"1E+3", true, true, 1000},
      {"25e-1", true, true, 2.5},
      {"1e", false, true, 1},
      {"1e", true, false, 0},
      {"1e+", true, false, 0},
      {"12 ", true, false, 0},
      {"12 ", false, true, 12},
      {"-0", true, true, -0.0},
      {"0.1", true, true, 0.1},
      {"1e400", true, true, std::numeric_limits<double>::infinity()},
      {"0e400", true, true, 0},
      {"1e-400", true, true, 0},
      {"1e99999999999999999999", true, true, std::numeric_limits<double>::infinity()},
      {"0x10", false, true, 0},
      {"Infinity", false, false, 0},
  };
  for (const Case& c : cases) {
    // As no row expects 99, it shows that failure does not write the output.
    double out = 99;
    bool ok = ConvertStringToDouble(c.text, &out, c.strict);
    EXPECT_EQ(c.ok, ok) << '"' << c.text << '"';
    ExpectSameNumber(c.ok ? c.value : 99, out, std::string("\"") + c.text + '"');
  }
}

TEST(ConvertStringToDouble, SumsEachDigitScaledByItsOwnPowerOfTen) {
  double out = 0;
  ASSERT_TRUE(ConvertStringToDouble("123.456", &out, true));
  // The expected sum repeats the additions from left to right, because the comparison is exact and
  // another order could round differently in the last bit.
  EXPECT_EQ(100.0 + 20.0 + 3.0 + 4.0 / 10 + 5.0 / 100 + 6.0 / 1000, out);
  ASSERT_TRUE(ConvertStringToDouble("0.3", &out, true));
  // Dividing matters here: 3.0 / 10 gives the double nearest 0.3, while 3 * 0.1 gives
  // 0.30000000000000004.
  EXPECT_EQ(3.0 / 10, out);
}

// From version 6 a signed hex form gives NaN but a signed octal one reads, so "-017" is -(1 * 8 +
// 7) = -15. "08" is no octal number because of its 8 and falls back to decimal. White space may
// lead a decimal number but not a hex one. In the version-4 context "0x1A" gives 0, as the
// readable prefix ends at the x.
TEST(ConvertScriptStringToNumber, FollowsTheRulesOfEachVersion) {
  struct Case {
    const char* text;
    int version;
    bool version4Context;
    bool strict;
    double value;
  } cases[] = {
      // Version 6 and later: hex and octal forms.
      {"0x1A", 6, false, false, 26},
      {"0X1a", 7, false, false, 26},
      {"-0x1A", 6, false, false, kNaN},
      {"+0x1A", 6, false, false, kNaN},
      {"0x", 6, false, false, kNaN},
      {"0xFFFFFFFF", 6, false, false, -1},
      {"0x1G", 6, false, false, kNaN},
      {"017", 6, false, false, 15},
      {"-017", 6, false, false, -15},
      {"08", 6, false, false, 8},
      {"0", 6, false, false, 0},
      {"12abc", 6, false, false, kNaN},
      {"", 6, false, false, kNaN},
      {" 12", 6, false, false, 12},
      {"12 ", 6, false, false, kNaN},
      {" 0x1A", 6, false, false, kNaN},
      {"1e3", 7, false, false, 1000},
      // Version 5 and below: decimal only, strict.
      {"0x1A", 5, false, false, kNaN},
      {"017", 5, false, false, 17},
      {"12abc", 5, false, false, kNaN},
      {"", 5, false, false, kNaN},
      {" -3.5", 5, false, false, -3.5},
      // Version-4 context: a readable prefix counts and failures give 0, unless strict.
      {"12abc", 4, true, false, 12},
      {"abc", 4, true, false, 0},
      {"", 4, true, false, 0},
      {"12 ", 4, true, false, 12},
      {"12abc", 4, true, true, kNaN},
      {"", 4, true, true, kNaN},
      {"0x1A", 4, true, false, 0},
  };
  for (const Case& c : cases) {
    double value = ConvertScriptStringToNumber(c.text, c.version, c.version4Context, c.strict);
    ExpectSameNumber(c.value, value,
                     std::string("\"") + c.text + "\" version " + std::to_string(c.version) +
                         (c.version4Context ? " v4" : "") + (c.strict ? " strict" : ""));
  }
}

// The hex check looks at the sign and prefix, so "0x" passes although converting it gives NaN. The
// octal check looks at the whole text: a leading 0 and then nothing but digits from 0 to 7, which
// a trailing blank already breaks.
TEST(NumberForms, RecogniseHexAndOctalShapes) {
  EXPECT_TRUE(IsHexNumber("0x"));
  EXPECT_TRUE(IsHexNumber("-0X1"));
  EXPECT_FALSE(IsHexNumber(" 0x1"));
  EXPECT_FALSE(IsHexNumber("x1"));
  EXPECT_TRUE(IsOctalNumber("0"));
  EXPECT_TRUE(IsOctalNumber("+0777"));
  EXPECT_FALSE(IsOctalNumber("08"));
  EXPECT_FALSE(IsOctalNumber("0 "));
  EXPECT_FALSE(IsOctalNumber("17"));
  EXPECT_FALSE(IsOctalNumber(""));
}

// Negative values print as a minus and a magnitude in each radix shown, so -1 in hex is "-1" and
// not "ffffffff". INT32_MIN is the edge: its magnitude 2147483648 does not fit an int32_t.
TEST(ConvertIntegerToString, RadixesSignsAndStorage) {
  struct Case {
    int32_t value;
    int radix;
    const char* text;
  } cases[] = {
      {255, 16, "ff"},
      {-10, 2, "-1010"},
      {0, 10, "0"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
      {INT32_MAX, 36, "zik0zj"},
      {-1, 16, "-1"},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    // INT32_MIN in radix 2 needs 34 bytes: the minus, 32 digits and the terminator. The size
    // constant must not fall below that.
    char buffer[kScriptIntegerStringSize];
    // With a buffer given no allocator is needed; with a null buffer the text comes from the
    // allocator and the caller frees it.
    EXPECT_STREQ(c.text, ConvertIntegerToString(nullptr, c.value, c.radix, buffer));
    char* heap = ConvertIntegerToString(&allocator, c.value, c.radix, nullptr);
    ASSERT_NE(nullptr, heap);
    EXPECT_STREQ(c.text, heap);
    allocator.Free(heap);
  }
  char buffer[kScriptIntegerStringSize];
  EXPECT_EQ(nullptr, ConvertIntegerToString(&allocator, 5, 37, buffer));
  EXPECT_EQ(nullptr, ConvertIntegerToString(&allocator, 5, 1, buffer));
  allocator.RefuseAll(true);
  EXPECT_EQ(nullptr, ConvertIntegerToString(&allocator, 5, 10, nullptr));
  // Besides the freed texts, this shows that the calls with a bad radix left no block behind.
  EXPECT_EQ(0, allocator.live());
}

// Values are rounded to 15 significant digits and trailing zeros dropped, so 0.1 + 0.2 prints as
// "0.3". Whole numbers of 15 digits stay in plain notation, while 1e15 switches to an exponent,
// which carries its plus sign. Negative zero loses its sign.
TEST(ConvertDoubleToString, EdgesOfTheFifteenDigitForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123.456, "123.456"},
      {0.000001, "1e-6"},
      {0.00001, "0.00001"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {2147483648.0, "2147483648"},
      {-2147483648.0, "-2147483648"},
      {2147483647.0, "2147483647"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {9007199254740992.0, "9.00719925474099e+15"},
      {-0.0, "0"},
      {0.0, "0"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072e-308"},
      {std::numeric_limits<double>::max(), "1.79769313486231e+308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {123456789012345.6, "123456789012346"},
      {0.5, "0.5"},
      {-1e-10, "-1e-10"},
      {1.5e300, "1.5e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Format(c.value)) << c.text;

  TestAllocator allocator;
  char* heap = ConvertDoubleToString(&allocator, 1.25);
  ASSERT_NE(nullptr, heap);
  EXPECT_STREQ("1.25", heap);
  allocator.Free(heap);
  allocator.RefuseAll(true);
  EXPECT_EQ(nullptr, ConvertDoubleToString(&allocator, 1.25));
}

// A rounding carry out of the first digit gives a power of ten, in the notation the
// unrounded exponent chose.
TEST(ConvertDoubleToString, CarryOutOfTheFirstDigit) {
  EXPECT_EQ("1000000", Format(999999.9999999999));
  // This value has 15 digits before its point and so gets plain notation; rounding then carries it
  // to 16 digits, though 1e15 itself prints as "1e+15".
  EXPECT_EQ("1000000000000000", Format(999999999999999.9));
  EXPECT_EQ("1e-6", Format(9.999999999999999e-7));
  EXPECT_EQ("1e+16", Format(9999999999999999.0));
  // Before rounding this is 9.99...e-6, still on the plain side, whereas the 9.99...e-7 above is
  // on the exponent side.
  EXPECT_EQ("0.00001", Format(0.000009999999999999999));
}

TEST(ConvertDoubleToString, MatchesTheIndependentReferenceTable) {
  std::ifstream table(std::string(VIREO_TEST_DATA_DIR) + "/double_texts.txt");
  // Without this stop a missing file would merely give a loop that runs zero times.
  ASSERT_TRUE(table.is_open());
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string bitsText, expected;
    fields >> bitsText >> expected;
    // Each line holds the bits of a double in hex and then its text. Blank lines are not allowed
    // in the table, since std::stoull throws on an empty string.
    uint64_t bits = std::stoull(bitsText, nullptr, 16);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    EXPECT_EQ(expected, Format(value)) << "bits " << bitsText;
    ++checked;
  }
  // A table cut short would pass every comparison it still holds, so the number of lines is
  // checked too.
  EXPECT_GT(checked, 4000);
}

// Printing and parsing agree to 15 significant digits, which is what scripts that store
// numbers as text depend on.
TEST(ConvertDoubleToString, ReadsBackWithinFifteenDigits) {
  const double values[] = {0.1, 1.0 / 3, 123.456, 1e-7, 6.02214076e23, -2.5e-300, 4.5e15};
  for (double value : values) {
    double back = 0;
    ASSERT_TRUE(ConvertStringToDouble(Format(value).c_str(), &back, true)) << Format(value);
    // Rounding to 15 digits can move a value by up to 5e-15 of its size; the limit of 1e-14 leaves
    // the rest for rounding while the digits are summed. It scales with the value so that
    // -2.5e-300 is tested as closely as 123.456.
    EXPECT_NEAR(value, back, std::fabs(value) * 1e-14) << Format(value);
  }
}

TEST(TextHelpers, LastIndexOfEitherCharacterAndSingleByteText) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {{"a/b.c/d", 5}, {"a.b", 1}, {"abc", -1}, {"", -1}, {nullptr, -1}, {"./", 1}};
  // Either character counts, whichever comes last: "a/b.c/d" gives 5 for its second slash. Null
  // text gives -1 like text without a match, and must be replaced in the message because a null
  // char pointer can't be streamed.
  for (const auto& c : cases) EXPECT_EQ(LastIndexOf2('/', '.', c.text), c.expected) << (c.text ? c.text : "null");
  // 0x81 and 0xE0 would open a two-byte character in some double-byte code pages, yet both answers
  // stay false for them.
  for (int c : {0, 0x61, 0x81, 0xE0, 0xFF}) {
    EXPECT_FALSE(PlayerIsMultiByte(c));
    EXPECT_FALSE(PlayerIsLeadByte(c));
  }
}
