// 16.16 fixed-point arithmetic and table trigonometry in degrees, the integer maths
// behind every matrix, ratio, gradient position and angle the engine computes.
#ifndef VIREO_FOUNDATION_FIXED_H
#define VIREO_FOUNDATION_FIXED_H

#include <cstdint>

// A 16.16 value is a plain int32_t: the low 16 bits are the fraction. The two extreme
// values double as infinity markers for the saturating operations.
constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kFixedHalf = 0x8000;
constexpr int32_t kFixedPosInfinity = 0x7FFFFFFF;
constexpr int32_t kFixedNegInfinity = INT32_MIN;

// Angles are degrees in 16.16.
constexpr int32_t kFixed45Degrees = 0x2D0000;
constexpr int32_t kFixed90Degrees = 0x5A0000;
constexpr int32_t kFixed180Degrees = 0xB40000;
constexpr int32_t kFixed360Degrees = 0x1680000;

// The quarter-degree sine table in 1.31 (0x80000000 is 1.0), entries 0..361.
constexpr int kSineTableSize = 362;
extern const uint32_t kSineTable[kSineTableSize];

// a x b in 16.16, rounded (0.5 ulp rounds up); wraps at 32 bits.
int32_t FixedMul(int32_t a, int32_t b);
// (a x b) / 2^n rounded, for n in 1..32; wraps at 32 bits.
int32_t _FPMul(int32_t a, int32_t b, int n);
// Writes the rounded product, or a marker when it does not fit; returns 1 when it saturated.
int FixedMulClamped(int32_t a, int32_t b, int32_t* out);
// Writes a + b, or a marker on overflow; returns 1 when it saturated.
int FixedAddClamped(int32_t a, int32_t b, int32_t* out);
// a / b in 16.16 truncated toward zero, low 32 bits kept; 0 when b is a marker. A zero
// divisor gives the marker of a's sign (0 for 0/0) rather than a fault.
int32_t FixedDiv(int32_t a, int32_t b);
// Square root in 16.16 by eight Newton steps; 0 for a <= 0.
int32_t FixedSqrt(int32_t a);

// Sine and cosine of an angle in degrees with inBits fraction bits, answered with outBits
// fraction bits. The engine always passes 16 and 16.
int32_t _FPSin(int32_t angle, int inBits, int outBits);
int32_t _FPCos(int32_t angle, int inBits, int outBits);
// The table look-up for an angle already reduced to 0..90 degrees.
int32_t __FPSin(int32_t angle, int inBits, int outBits);
// Angle of the vector (x, y) in 16.16 degrees, -180..180; the bit arguments are unused.
int32_t _FPATan2(int32_t y, int32_t x, int yBits = 16, int xBits = 16);
// sin / cos of a 16.16 angle through FixedDiv.
int32_t FixedTan(int32_t angle);

// Debug hook kept for the engine's diagnostics; there is never a debugger attached.
int QV_IsDebuggerPresent();

#endif  // VIREO_FOUNDATION_FIXED_H
