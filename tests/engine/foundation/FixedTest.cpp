// 16.16 arithmetic and trigonometry, checked against exact integer arithmetic and the
// C library's floating point rather than against restated formulas.
#include "foundation/Fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Deterministic operands spread over the whole 32-bit range, biased towards the edges.
std::vector<int32_t> Operands() {
  // The hand-picked values sit on sign, half, one and overflow boundaries. With the 120 generated
  // ones they are paired against each other in the exhaustive loops, so adding values here grows
  // the run time quadratically.
  std::vector<int32_t> values = {0,          1,           -1,         2,          -2,        0x8000,
                                 -0x8000,    0xFFFF,      -0xFFFF,    0x10000,    -0x10000,  0x10001,
                                 0x12345,    -0x12345,    0x7FFF0000, 0x7FFFFFFF, INT32_MIN, -0x7FFFFFFF,
                                 0x40000000, -0x40000000, 123456789,  -987654321, 46341,     3754936};
  uint32_t seed = 0x2545F491u;
  for (int i = 0; i < 120; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // A shift of 0 to 23 varies the magnitude from the full 32 bits down to about 9, so small
    // operands turn up as well as huge ones.
    const int shift = static_cast<int>(seed % 24u);
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<int32_t>(seed) >> shift);
  }
  return values;
}

constexpr double kPi = 3.14159265358979323846;

// C++ division truncates toward zero, so an inexact quotient of operands with opposite signs is
// one too high. For -3 / 2 the raw quotient is -1 and the correction gives -2.
int64_t FloorDiv(int64_t num, int64_t den) {
  int64_t q = num / den;
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
  return q;
}

// Keeps the low 32 bits, which is the result expected of operations that overflow silently:
// 0x100000001 becomes 1.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The product rounded half up at n fraction bits, exactly.
int64_t ExactProduct(int32_t a, int32_t b, int n) {
  // One operand is widened first so the product is formed in 64 bits. Adding half of 2^n before
  // the floor sends ties upward: -1 times 0x8000 at n = 16 is -32768, plus 32768 is 0, so the
  // result is 0. The shift by n - 1 requires n to be at least 1.
  const int64_t p = static_cast<int64_t>(a) * b;
  return FloorDiv(p + (int64_t{1} << (n - 1)), int64_t{1} << n);
}

TEST(FixedTest, MulIsTheExactProductRoundedHalfUpModulo32Bits) {
  const auto values = Operands();
  for (int32_t a : values) {
    for (int32_t b : values) {
      // An oversized product is expected to wrap here; saturation belongs to FixedMulClamped.
      ASSERT_EQ(FixedMul(a, b), Wrap(ExactProduct(a, b, 16))) << a << " x " << b;
    }
  }
}

TEST(FixedTest, MulWorkedValues) {
  for (int32_t x : Operands()) EXPECT_EQ(FixedMul(0x10000, x), x);
  // The exact product is half of the smallest step, and the tie rounds up to 1.
  EXPECT_EQ(FixedMul(0x8000, 1), 1);
  EXPECT_EQ(FixedMul(0x10000, -12345), -12345);
  // Minus half a step also rounds up, giving 0 and not -1.
  EXPECT_EQ(FixedMul(-1, 0x8000), 0);
  EXPECT_EQ(FixedMul(0x18000, 0x18000), 0x24000);  // 1.5 x 1.5 = 2.25
}

TEST(FixedTest, FPMulAtUpToSixteenBitsIsExactModulo32Bits) {
  const auto values = Operands();
  for (int n = 1; n <= 16; ++n) {
    for (int32_t a : values) {
      for (int32_t b : values) {
        ASSERT_EQ(_FPMul(a, b, n), Wrap(ExactProduct(a, b, n))) << a << " x " << b << " n=" << n;
      }
    }
  }
}

TEST(FixedTest, FPMulAboveSixteenBitsIsExactWhileThePartialSumsFit) {
  std::vector<int32_t> values;
  for (int32_t v : Operands()) values.push_back(v >> 8);  // keeps every partial sum in 32 bits
  for (int n = 17; n <= 32; ++n) {
    for (int32_t a : values) {
      for (int32_t b : values) {
        ASSERT_EQ(_FPMul(a, b, n), Wrap(ExactProduct(a, b, n))) << a << " x " << b << " n=" << n;
      }
    }
  }
  // 2^16 times 2^16 is 2^32, which 32 fraction bits scale down to exactly 1. The next case is 2^60
  // scaled to 2^28.
  EXPECT_EQ(_FPMul(0x10000, 0x10000, 32), 1);
  EXPECT_EQ(_FPMul(0x40000000, 0x40000000, 32), 0x10000000);
}

TEST(FixedTest, MulClampedSaturatesExactlyWhenTheRoundedProductLeaves32Bits) {
  const auto values = Operands();
  for (int32_t a : values) {
    for (int32_t b : values) {
      // Saturation is judged on the product after rounding, so a value that rounding pushes past
      // the limit must saturate as well.
      const int64_t exact = ExactProduct(a, b, 16);
      int32_t out = 0;
      const int saturated = FixedMulClamped(a, b, &out);
      if (exact > INT32_MAX) {
        ASSERT_EQ(saturated, 1);
        ASSERT_EQ(out, kFixedPosInfinity);
      } else if (exact < INT32_MIN) {
        ASSERT_EQ(saturated, 1);
        ASSERT_EQ(out, kFixedNegInfinity);
      } else {
        ASSERT_EQ(saturated, 0) << a << " x " << b;
        ASSERT_EQ(out, exact);
      }
    }
  }
  int32_t out = 0;
  // 32767.0 times 2.0 is 65534.0, about twice what signed 16.16 can hold.
  EXPECT_EQ(FixedMulClamped(0x7FFF0000, 0x20000, &out), 1);
  EXPECT_EQ(out, 0x7FFFFFFF);
  EXPECT_EQ(FixedMulClamped(0x10000, 0x10000, &out), 0);
  EXPECT_EQ(out, 0x10000);
  // An integer part of 2 times almost 0x8000 must not pass as in range.
  EXPECT_EQ(FixedMulClamped(0x2FFFF, 0x7FFFFFFF, &out), 1);
  EXPECT_EQ(out, 0x7FFFFFFF);
}

TEST(FixedTest, AddClampedSaturatesOnOverflowOnly) {
  const auto values = Operands();
  for (int32_t a : values) {
    for (int32_t b : values) {
      const int64_t exact = static_cast<int64_t>(a) + b;
      int32_t out = 0;
      const int saturated = FixedAddClamped(a, b, &out);
      if (exact > INT32_MAX || exact < INT32_MIN) {
        ASSERT_EQ(saturated, 1);
        // A sum can leave the 32-bit range only when both operands have the same sign, so the sign
        // of the exact sum tells which limit applies.
        ASSERT_EQ(out, exact > 0 ? kFixedPosInfinity : kFixedNegInfinity);
      } else {
        ASSERT_EQ(saturated, 0);
        ASSERT_EQ(out, exact);
      }
    }
  }
  int32_t out = 0;
  EXPECT_EQ(FixedAddClamped(0x7FFFFFFF, 1, &out), 1);
  EXPECT_EQ(out, 0x7FFFFFFF);
  EXPECT_EQ(FixedAddClamped(INT32_MIN, -1, &out), 1);
  EXPECT_EQ(out, INT32_MIN);
}

TEST(FixedTest, DivTruncatesTowardZeroAndKeepsTheLow32Bits) {
  const auto values = Operands();
  for (int32_t a : values) {
    for (int32_t b : values) {
      // Zero and the two infinity markers follow rules of their own, covered by the next test.
      if (b == 0 || b == kFixedPosInfinity || b == kFixedNegInfinity) continue;
      // The quotient may need more than 32 bits. 0x7FFFFFFF divided by 1 gives 0x7FFFFFFF0000,
      // whose low half is 0xFFFF0000, and that wrapped value is what FixedDiv has to return.
      const int64_t exact = (static_cast<int64_t>(a) * 65536) / b;  // C++ truncates toward zero
      ASSERT_EQ(FixedDiv(a, b), Wrap(exact)) << a << " / " << b;
    }
  }
  EXPECT_EQ(FixedDiv(0x30000, 0x20000), 0x18000);
  EXPECT_EQ(FixedDiv(-1, 0x20000), 0);  // -0.5 ulp truncates to 0
  // This divisor is one below the positive marker, so it must still divide normally: 2^32 / (2^31
  // - 2) is just over 2.
  EXPECT_EQ(FixedDiv(0x10000, 0x7FFFFFFE), 2);
}

TEST(FixedTest, DivByAMarkerIsZeroAndByZeroIsDefined) {
  for (int32_t x : Operands()) {
    EXPECT_EQ(FixedDiv(x, kFixedPosInfinity), 0);
    EXPECT_EQ(FixedDiv(x, kFixedNegInfinity), 0);
  }
  // The sign of the dividend picks the marker, and 0 / 0 gives 0.
  EXPECT_EQ(FixedDiv(5, 0), kFixedPosInfinity);
  EXPECT_EQ(FixedDiv(-5, 0), kFixedNegInfinity);
  EXPECT_EQ(FixedDiv(0, 0), 0);
}

TEST(FixedTest, SqrtWorkedValuesAndNonPositiveInput) {
  // The root of 4.0 is 2.0, both in 16.16.
  EXPECT_EQ(FixedSqrt(0x40000), 0x20000);
  EXPECT_EQ(FixedSqrt(0x10000), 0x10000);
  EXPECT_EQ(FixedSqrt(0x90000), 0x30000);
  EXPECT_EQ(FixedSqrt(0), 0);
  EXPECT_EQ(FixedSqrt(-5), 0);
  EXPECT_EQ(FixedSqrt(INT32_MIN), 0);
}

TEST(FixedTest, SqrtIsWithinOneUlpOverItsConvergedRange) {
  // Eight Newton steps converge from 3/65536 up to about 4096.0; past that the result is
  // still high by a small fraction, and it must never turn negative at the very top.
  for (int64_t a = 3; a < 0x10000000; a = a + a / 97 + 1) {
    // The root of a / 65536, scaled back by 65536, equals the root of a * 65536, so the reference
    // needs one square root and no rescaling.
    const int64_t exact = static_cast<int64_t>(std::sqrt(static_cast<long double>(a) * 65536));
    ASSERT_LE(std::llabs(FixedSqrt(static_cast<int32_t>(a)) - exact), 1) << a;
  }
  // Growing by about one percent a step covers the range quickly. The 64-bit counter lets the last
  // step pass INT32_MAX without overflow.
  for (int64_t a = 0x10000000; a <= INT32_MAX; a = a + a / 97 + 1) {
    const double exact = std::sqrt(static_cast<double>(a) * 65536);
    const int32_t root = FixedSqrt(static_cast<int32_t>(a));
    // The bounds are lopsided because unfinished Newton steps leave the root too high, not too
    // low: one unit is allowed below, 0.8 percent above.
    ASSERT_GE(root, exact - 1) << a;
    ASSERT_LE(root, exact * 1.008) << a;
  }
  // 11863283 is the exact root of the largest input, truncated. The strict comparison records that
  // the result is still above it.
  EXPECT_GT(FixedSqrt(INT32_MAX), 11863283);
  // Eight divisions exactly: a ninth step would land on 8388608.
  EXPECT_EQ(FixedSqrt(0x40000000), 8394237);
}

TEST(FixedTest, SineTableHoldsTruncatedQuarterDegreeSines) {
  for (int i = 0; i <= 360; ++i) {
    const long double exact =
        std::sin(static_cast<long double>(i) * 3.14159265358979323846264338L / 720) * 2147483648.0L;
    // Entry i is the sine of i quarter degrees scaled by 2^31. Truncation puts it at or below the
    // exact value and less than one unit away; the tiny margin absorbs floating-point error where
    // the sine is exact.
    ASSERT_LE(static_cast<long double>(kSineTable[i]), exact + 1e-6L) << i;
    ASSERT_GT(static_cast<long double>(kSineTable[i]), exact - 1) << i;
  }
  EXPECT_EQ(kSineTable[1], 9370135u);
  EXPECT_EQ(kSineTable[180], 1518500249u);
  // The sine of 90 degrees is 2^31, which fits the table only because its entries are unsigned.
  EXPECT_EQ(kSineTable[360], 0x80000000u);
  // One entry past 90 degrees mirrors the one before it, as sin(90.25) equals sin(89.75).
  EXPECT_EQ(kSineTable[361], kSineTable[359]);
}

// Angles are degrees in 16.16 and both results are 16.16 too, so 0x10000 stands for 1.0.
struct TrigCase {
  int32_t angle;
  int32_t sine;
  int32_t cosine;
};

TEST(FixedTest, SineAndCosineAtTheTableEndsAndQuadrants) {
  const TrigCase cases[] = {
      {0, 0, 0x10000},          {0x1E0000, 0x8000, 56756},  // 30 degrees; cos = 0.8660254 x 65536
      {0x5A0000, 0x10000, 0},                               // 90
      {0xB40000, 0, -0x10000},                              // 180
      {0x10E0000, -0x10000, 0},                             // 270
      {0x1680000, 0, 0x10000},                              // 360
      {-0x5A0000, -0x10000, 0},                             // -90
      {-0x1680000, 0, 0x10000},                             // -360
      {0x2D00000, 0, 0x10000},                              // 720
      {-0xB40000, 0, -0x10000},                             // -180
  };
  for (const TrigCase& c : cases) {
    EXPECT_EQ(_FPSin(c.angle, 16, 16), c.sine) << c.angle;
    EXPECT_EQ(_FPCos(c.angle, 16, 16), c.cosine) << c.angle;
  }
  // sin(0.2 degrees) is about 0.0034907, or 228.8 in 16.16, so the value between table entries is
  // interpolated and rounded to 229.
  EXPECT_EQ(_FPSin(0x3333, 16, 16), 229);  // 0.2 degrees, between the first two entries
}

TEST(FixedTest, SineAndCosineFollowTheLibraryEverywhere) {
  // The sweep covers 768 degrees either way, more than two full turns. Its step of about 0.07
  // degrees lands mostly between the quarter-degree table entries.
  for (int64_t angle = -0x3000000; angle <= 0x3000000; angle += 0x1234) {
    const double radians = static_cast<double>(angle) / 65536 * kPi / 180;
    ASSERT_NEAR(_FPSin(static_cast<int32_t>(angle), 16, 16), std::sin(radians) * 65536, 1.01) << angle;
    ASSERT_NEAR(_FPCos(static_cast<int32_t>(angle), 16, 16), std::cos(radians) * 65536, 1.01) << angle;
  }
  // The extremes of the angle range reduce without overflowing.
  const double top = std::fmod(static_cast<double>(INT32_MAX) / 65536, 360) * kPi / 180;
  EXPECT_NEAR(_FPSin(INT32_MAX, 16, 16), std::sin(top) * 65536, 1.01);
  const double bottom = std::fmod(static_cast<double>(INT32_MIN) / 65536, 360) * kPi / 180;
  EXPECT_NEAR(_FPCos(INT32_MIN, 16, 16), std::cos(bottom) * 65536, 1.01);
}

TEST(FixedTest, SineAtOtherFractionBits) {
  // The second argument is the number of fraction bits in the angle and the third the number in
  // the result, so a plain integer 90 goes with 0.
  EXPECT_EQ(_FPSin(90, 0, 16), 0x10000);
  EXPECT_EQ(_FPSin(30 << 8, 8, 16), 0x8000);
  EXPECT_EQ(_FPSin(0x5A0000, 16, 30), 1 << 30);
  // The cosine of 60 degrees is 0.5, which is 128 at 8 fraction bits.
  EXPECT_EQ(_FPCos(60 << 4, 4, 8), 128);
}

// The coordinates carry no fixed scale: the angle depends on their ratio and signs, so 1 and 1 are
// enough for 45 degrees.
struct AtanCase {
  int32_t y;
  int32_t x;
  int32_t degrees;  // 16.16
};

TEST(FixedTest, ATan2OnTheAxesAndDiagonalsOfAllQuadrants) {
  // The origin yields 45 degrees here, where the C library's atan2 gives 0. INT32_MIN has no
  // positive counterpart in 32 bits, so the rows using it check how the magnitude is taken.
  const AtanCase cases[] = {
      {0, 0, 0x2D0000},          {0, 1, 0},
      {1, 0, 0x5A0000},          {0, -1, 0xB40000},
      {-1, 0, -0x5A0000},        {1, 1, 0x2D0000},
      {1, -1, 0x870000},         {-1, -1, -0x870000},
      {-1, 1, -0x2D0000},        {0, INT32_MIN, 0xB40000},
      {INT32_MIN, 0, -0x5A0000}, {INT32_MIN, INT32_MIN, -0x870000},
  };
  for (const AtanCase& c : cases) {
    EXPECT_EQ(_FPATan2(c.y, c.x), c.degrees) << c.y << "," << c.x;
  }
}

TEST(FixedTest, ATan2StaysNearTheLibraryInEveryQuadrant) {
  // The short series is least accurate near 45 degrees, where it is off by under 3 degrees.
  const int32_t coords[] = {1, 7, 100, 1000, 30000, 65536, 99999, 1 << 20, 0x7FFFFFFF};
  for (int32_t ymag : coords) {
    for (int32_t xmag : coords) {
      for (int sy = -1; sy <= 1; sy += 2) {
        for (int sx = -1; sx <= 1; sx += 2) {
          const int32_t y = ymag * sy, x = xmag * sx;
          const double expected = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180 / kPi;
          const double got = _FPATan2(y, x) / 65536.0;
          ASSERT_NEAR(got, expected, 3.0) << y << "," << x;
          // Angles of equal sign have a non-negative product, so this catches a result mirrored
          // across the x axis, which near 0 degrees would still be within the 3-degree tolerance.
          ASSERT_GT(got * expected, -1e-9) << "quadrant of " << y << "," << x;
        }
      }
    }
  }
  // Small ratios are accurate: 1/2 is 26.565 degrees.
  EXPECT_NEAR(_FPATan2(1 << 16, 2 << 16) / 65536.0, 26.565, 0.01);
}

TEST(FixedTest, TangentThroughSineAndCosine) {
  // Sine, cosine and the division each lose a little, so 45 degrees is allowed two units around
  // 1.0.
  EXPECT_NEAR(FixedTan(0x2D0000), 0x10000, 2);
  EXPECT_EQ(FixedTan(0), 0);
  EXPECT_EQ(FixedTan(0x5A0000), kFixedPosInfinity);  // cosine 0: defined, not a fault
  EXPECT_EQ(QV_IsDebuggerPresent(), 0);
}

}  // namespace
