// The WMA Pro entropy code sets and the values their symbols stand for (generated into
// WmaProTables.cpp by scripts/make-wmapro-tables.py).
#pragma once

#include <cstdint>

namespace audiosrv {

// One prefix code: symbol i has code values[i] in lengths[i] bits; the decoder peeks
// `peekBits` bits, at least the longest code.
struct WmaCodeSet {
  const uint32_t* values;
  const uint8_t* lengths;
  uint16_t count;
  uint8_t peekBits;
};

extern const WmaCodeSet kScaleFactorDifferenceCodes;
extern const WmaCodeSet kScaleFactorRunLevelCodes;
extern const WmaCodeSet kCoefficientRunLevelCodes0;
extern const WmaCodeSet kCoefficientRunLevelCodes1;
extern const WmaCodeSet kVector4Codes;
extern const WmaCodeSet kVector2Codes;
extern const WmaCodeSet kVector1Codes;

// Symbols 0 and 1 of both run-level code sets are the escape and the end of the list; the
// others are (run, level) pairs.
constexpr uint32_t kRunLevelEscape = 0;
constexpr uint32_t kRunLevelEnd = 1;
extern const uint8_t kScaleFactorRun[120];
extern const uint8_t kScaleFactorLevel[120];
extern const uint16_t kCoefficientRun0[272];
extern const uint16_t kCoefficientLevel0[272];
extern const uint16_t kCoefficientRun1[244];
extern const uint16_t kCoefficientLevel1[244];

// The four magnitudes of a 4-value symbol as nibbles, first value highest; the last symbol
// escapes to two 2-value symbols.
constexpr uint32_t kVector4Escape = 126;
extern const uint16_t kVector4Magnitudes[127];
// The two magnitudes of a 2-value symbol, first value in the high nibble; the last symbol
// escapes to two 1-value symbols.
constexpr uint32_t kVector2Escape = 136;
extern const uint8_t kVector2Magnitudes[137];
// A 1-value symbol is the magnitude itself; this one escapes to an extended magnitude.
constexpr uint32_t kVector1Escape = 100;

}  // namespace audiosrv
