// Script number helpers: NaN and infinity by bit pattern, guarded division and modulo,
// and the script's rounding rules.
#include "foundation/ScriptNumber.h"

#include <cmath>
#include <cstring>

namespace {

// The eleven exponent bits as they sit in the high word of a double. All set means infinity when
// every mantissa bit is zero, and NaN otherwise.
constexpr uint32_t kExponentMask = 0x7FF00000u;

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint32_t HighWord(double x) { return static_cast<uint32_t>(BitsOf(x) >> 32); }
uint32_t LowWord(double x) { return static_cast<uint32_t>(BitsOf(x)); }

}  // namespace

double GlintNaN() { return FromBits(0x7FF8000000000000ull); }

double GlintInf() { return FromBits(0x7FF0000000000000ull); }

int GlintIsInf(double x) {
  const uint32_t high = HighWord(x);
  if (LowWord(x) != 0 || (high & 0x7FFFFFFFu) != kExponentMask) return 0;
  return (high & 0x80000000u) ? -1 : 1;
}

int GlintIsNaN(double x) {
  if (GlintIsInf(x) != 0) return 0;
  uint32_t high = HighWord(x) & 0x7FFFFFFFu;
  // Folds the low mantissa word into bit 0, so a NaN whose payload lies only there is still seen:
  // high 0x7FF00000 with low 1 becomes 0x7FF00001, above the mask.
  if (LowWord(x) != 0) high |= 1u;
  return high > kExponentMask ? 1 : 0;
}

bool GlintNumEquals(double a, double b) {
  if (GlintIsInf(a) != GlintIsInf(b)) return false;
  if (GlintIsNaN(a) || GlintIsNaN(b)) return false;
  return a == b;
}

double GlintDiv(double a, double b) {
  if (b != 0) return a / b;
  if (a == 0) return GlintNaN();
  // The sign comes from a alone, so 1 / -0.0 gives +infinity here; a NaN a stays NaN.
  return a * GlintInf();
}

double GlintMod(double a, double b) {
  if (b == 0) return GlintNaN();
  return std::fmod(a, b);
}

double GlintRound(double x) { return std::floor(x + 0.5); }

int32_t GlintIRound(double x) {
  const double shifted = x + 0.5;
  // A conversion out of range has no defined value in C++; answer as a saturating
  // conversion does.
  if (GlintIsNaN(shifted)) return 0;
  if (shifted >= 2147483648.0) return INT32_MAX;
  // The limit lies one below INT32_MIN because truncation still brings a value such as
  // -2147483648.5 into range.
  if (shifted <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(shifted);
}

double GlintToInteger(double x) {
  if (x >= 0) return std::floor(x);
  // Flooring the magnitude turns -2.7 into -2, where a plain floor would give -3. NaN fails the
  // test above and passes through here unchanged.
  return -std::floor(-x);
}

int32_t SaturatingTruncate(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return int32_t(x);
}
