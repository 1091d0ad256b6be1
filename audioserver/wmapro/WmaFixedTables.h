// The fixed tables of the WMA Pro reconstruction: band gains, fractional powers of two, gain bits,
// the transform's rotations and FFT twiddles, and the sine windows. Their contents are generated
// by scripts/gen_wma_fixed_tables.py into WmaFixedTables.cpp.
#pragma once

#include <cstdint>

namespace audiosrv {

// A gain whose value is mantissa x 2^-shift; the tables keep the mantissa in [2^30, 2^31).
struct WmaBandGain {
  int32_t mantissa;
  int32_t shift;
};

// A complex factor as two 16-bit fractions (cosine or real part first); the unit depends on the
// table (2^-15 for rotations and radix-2 twiddles, 2^-14 for radix-4 twiddles and windows).
struct WmaQ15Pair {
  int16_t re;
  int16_t im;
};

constexpr int kWmaBandGainFirst = -64;
constexpr int kWmaBandGainLast = 257;
constexpr int kWmaBandGainCount = kWmaBandGainLast - kWmaBandGainFirst + 1;
constexpr int kWmaSineWindowPairs = 2047;

// 10^(e/20) for e from kWmaBandGainFirst to kWmaBandGainLast.
extern const WmaBandGain kWmaBandGainTable[kWmaBandGainCount];
// 2^(k/64) in units of 2^-30 for k = 0..63, then 0x7FFFFFFF standing for 2^31.
extern const int32_t kWmaPow2Fraction[65];
// floor(e x log2(10) / 20) for e = 0..186.
extern const uint8_t kWmaGainBits[187];

extern const WmaQ15Pair kWmaRotation32[16];
extern const WmaQ15Pair kWmaRotation64[32];
extern const WmaQ15Pair kWmaRotation128[64];
extern const WmaQ15Pair kWmaRotation256[128];
extern const WmaQ15Pair kWmaRotation512[256];
extern const WmaQ15Pair kWmaRotation1024[512];
extern const WmaQ15Pair kWmaRotation2048[1024];

extern const WmaQ15Pair kWmaRadix4Twiddle1024[768];
extern const WmaQ15Pair kWmaRadix4Twiddle256[192];
extern const WmaQ15Pair kWmaRadix4Twiddle64[48];
extern const WmaQ15Pair kWmaRadix4Twiddle16[12];

extern const WmaQ15Pair kWmaRadix2Twiddle512[256];
extern const WmaQ15Pair kWmaRadix2Twiddle128[64];
extern const WmaQ15Pair kWmaRadix2Twiddle32[16];

// The window of an overlap of 2^k samples starts at pair 2^(k-1) - 1 and holds 2^(k-1) pairs.
extern const WmaQ15Pair kWmaSineWindows[kWmaSineWindowPairs];

}  // namespace audiosrv
