// Double-precision helpers that give script arithmetic its defined answers for NaN,
// infinities, division by zero, rounding and truncation. Tests of NaN and infinity look
// at the bit patterns so they do not depend on the platform's floating-point library.
#ifndef VIREO_FOUNDATION_SCRIPTNUMBER_H
#define VIREO_FOUNDATION_SCRIPTNUMBER_H

#include <cstdint>

// The quiet NaN with bits 0x7FF8000000000000.
double GlintNaN();
double GlintInf();
// 1 for +infinity, -1 for -infinity, 0 otherwise.
int GlintIsInf(double x);
// 1 for any NaN pattern, quiet or signalling; else 0.
int GlintIsNaN(double x);
bool GlintNumEquals(double a, double b);
// a / b; for b == 0: NaN when a == 0, else infinity with a's sign.
double GlintDiv(double a, double b);
// fmod(a, b); NaN when b is 0.
double GlintMod(double a, double b);
// floor(x + 0.5): halves round up, also below zero (-2.5 gives -2).
double GlintRound(double x);
// x + 0.5 truncated toward zero to 32 bits; NaN gives 0 and values out of range saturate.
int32_t GlintIRound(double x);
// Truncation toward zero.
double GlintToInteger(double x);
// Truncation toward zero to 32 bits that saturates instead of leaving the range; NaN gives 0.
int32_t SaturatingTruncate(double x);

#endif  // VIREO_FOUNDATION_SCRIPTNUMBER_H
