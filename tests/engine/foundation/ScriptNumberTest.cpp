// Script number helpers: NaN and infinity by bit pattern, guarded division and modulo,
// and the rounding rules, including negative halves and values out of range.
#include "foundation/ScriptNumber.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The tests compare the helpers with exact expected values, moving between doubles and raw bits
// where ordinary comparison can't tell values apart. FromBits makes the special inputs, such as
// NaNs with chosen payloads, and BitsOf exposes a result's pattern. memcpy carries the bits over
// unchanged, where a cast would convert the number.
double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

const double kInf = HUGE_VAL;

TEST(ScriptNumberTest, NaNAndInfinityValues) {
  // NaN never equals itself, so the values are compared as bits.
  EXPECT_EQ(BitsOf(GlintNaN()), 0x7FF8000000000000ull);
  EXPECT_EQ(BitsOf(GlintInf()), 0x7FF0000000000000ull);
}

TEST(ScriptNumberTest, ClassifiesByBitPattern) {
  // isInf carries the sign: 1, -1 or 0. Two of the NaNs have payload bits in only one 32-bit half,
  // so a check that ignored either half would mistake one of them for infinity.
  struct Case {
    const char* name;
    double x;
    int isInf;
    int isNaN;
  } cases[] = {
      {"+inf", kInf, 1, 0},
      {"-inf", -kInf, -1, 0},
      {"quiet NaN", GlintNaN(), 0, 1},
      {"negative NaN", FromBits(0xFFF8000000000000ull), 0, 1},
      {"signalling NaN", FromBits(0x7FF0000000000001ull), 0, 1},
      {"NaN with only high payload", FromBits(0x7FF0000100000000ull), 0, 1},
      {"largest finite", DBL_MAX, 0, 0},
      {"zero", 0.0, 0, 0},
      {"negative zero", -0.0, 0, 0},
      {"smallest subnormal", FromBits(1), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlintIsInf(c.x), c.isInf) << c.name;
    EXPECT_EQ(GlintIsNaN(c.x), c.isNaN) << c.name;
  }
}

TEST(ScriptNumberTest, NumEqualsTreatsNaNAsUnequal) {
  EXPECT_FALSE(GlintNumEquals(GlintNaN(), GlintNaN()));
  EXPECT_TRUE(GlintNumEquals(kInf, kInf));
  EXPECT_FALSE(GlintNumEquals(kInf, -kInf));
  EXPECT_FALSE(GlintNumEquals(kInf, DBL_MAX));
  EXPECT_TRUE(GlintNumEquals(0.0, -0.0));
  EXPECT_TRUE(GlintNumEquals(1.5, 1.5));
  EXPECT_FALSE(GlintNumEquals(1.5, 2.5));
}

TEST(ScriptNumberTest, DivisionByZeroFollowsTheDividendsSign) {
  EXPECT_EQ(GlintDiv(1, 0), kInf);
  EXPECT_EQ(GlintDiv(-1, 0), -kInf);
  EXPECT_EQ(GlintDiv(1, -0.0), kInf);  // the zero divisor's sign does not count
  EXPECT_TRUE(GlintIsNaN(GlintDiv(0, 0)));
  EXPECT_TRUE(GlintIsNaN(GlintDiv(GlintNaN(), 0)));
  EXPECT_EQ(GlintDiv(7, 2), 3.5);
  EXPECT_EQ(GlintDiv(kInf, 2), kInf);
}

TEST(ScriptNumberTest, ModuloKeepsTheDividendsSign) {
  EXPECT_TRUE(GlintIsNaN(GlintMod(5, 0)));
  // -7 is -2 * 3 - 1, so the remainder is -1; the divisor's sign has no effect.
  EXPECT_EQ(GlintMod(-7, 3), -1);
  EXPECT_EQ(GlintMod(7, -3), 1);
  EXPECT_EQ(GlintMod(5.5, 2), 1.5);
  EXPECT_TRUE(GlintIsNaN(GlintMod(kInf, 3)));
  EXPECT_EQ(GlintMod(3, kInf), 3);
}

TEST(ScriptNumberTest, RoundingAndTruncation) {
  // Halves round upward, as floor(x + 0.5) does: -2.5 gives -2, while -2.6 becomes -2.1 and then
  // -3. Since -0.0 equals 0, the sign of a zero result is not checked.
  struct Case {
    double x;
    double rounded;
    double truncated;
  } cases[] = {
      {2.5, 3, 2},  {-2.5, -2, -2}, {-2.6, -3, -2},        {-2.7, -3, -2},
      {0.49, 0, 0}, {-0.5, 0, 0},   {1e300, 1e300, 1e300}, {-0.3, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlintRound(c.x), c.rounded) << c.x;
    EXPECT_EQ(GlintToInteger(c.x), c.truncated) << c.x;
  }
  EXPECT_EQ(GlintRound(kInf), kInf);
  EXPECT_TRUE(GlintIsNaN(GlintRound(GlintNaN())));
  EXPECT_EQ(GlintToInteger(-kInf), -kInf);
  EXPECT_TRUE(GlintIsNaN(GlintToInteger(GlintNaN())));
}

TEST(ScriptNumberTest, IntegerRoundingTruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(GlintIRound(2.5), 3);
  EXPECT_EQ(GlintIRound(2.4), 2);
  EXPECT_EQ(GlintIRound(-2.4), -1);  // -1.9 truncates toward zero
  // Half is added before truncating, so -3.0 becomes -2.5 and then -2: negative whole numbers do
  // not map to themselves.
  EXPECT_EQ(GlintIRound(-3.0), -2);
  EXPECT_EQ(GlintIRound(2147483646.0), 2147483646);
  // Converting an out-of-range double to int is undefined in C++, so large values are clamped to
  // the nearest limit and NaN gives 0.
  EXPECT_EQ(GlintIRound(1e20), INT32_MAX);
  EXPECT_EQ(GlintIRound(-1e20), INT32_MIN);
  EXPECT_EQ(GlintIRound(kInf), INT32_MAX);
  EXPECT_EQ(GlintIRound(GlintNaN()), 0);
}

}  // namespace
