// The Cook decoder's constant tables, generated into CookTables.cpp by scripts/gen_cook_tables.py.
#pragma once

#include <cstdint>

namespace audiosrv {
namespace cook {

// One code of a Huffman table: its bits left-aligned in 16 bits, its length and its symbol.
struct CookCode {
  uint16_t aligned;
  uint8_t length;
  uint16_t symbol;
};

// The codes of one table sorted by their aligned bits, and for each value of a window's top
// byte (and one past the last) the last code at or below it.
struct CookCodeTable {
  const CookCode* codes;
  const uint16_t* byTopByte;
  int count;
};

// Per size class (256, 512, 1024 coefficients): Q30 twiddles as (cos, sin) pairs, the FFT's
// bit-reversal swap pairs and the Q31 window scaled for the transform.
struct CookTransformTables {
  const int32_t* preRotation;
  const int32_t* postRotation;
  const int32_t* fftTwiddles;
  const uint16_t* swapPairs;
  int swapPairCount;
  const int32_t* window;
};

extern const CookCodeTable kEnvelopeTables[13];
extern const CookCodeTable kCouplingTables[5];
extern const CookCodeTable kSpectrumTables[7];
extern const int16_t kCategoryBits[8];
extern const uint8_t kValuesPerVector[7];
extern const uint8_t kVectorsPerRegion[7];
extern const uint8_t kMaxMagnitude[7];
extern const int32_t kInverseRadixQ20[7];
extern const uint8_t kCouplingBand[51];
extern const int16_t kCentroidsQ12[7 * 14];
extern const int32_t kDecouplingGainsQ30[5 * 63];
extern const int32_t kPowerStepsQ30[128];  // 2^(k/128)
extern const CookTransformTables kTransformTables[3];

}  // namespace cook
}  // namespace audiosrv
