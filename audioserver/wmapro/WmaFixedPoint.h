// Overflow-free fixed-point helpers shared by the WMA Pro reconstruction, transform and output:
// every intermediate is 64-bit and every store to 32 or 16 bits saturates, so hostile streams
// cannot reach signed overflow or a shift of a negative value.
#pragma once

#include <cstdint>

namespace audiosrv {

inline int32_t wmaSaturate32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

inline int16_t wmaSaturate16(int64_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

// value x 2^shift for any shift: a left shift saturates, a right shift is arithmetic and gives
// 0 or -1 once it passes the width.
inline int64_t wmaShift64(int64_t value, int shift) {
  if (shift <= 0) return value >> (-shift > 63 ? 63 : -shift);
  if (shift > 62) shift = 62;
  const int64_t limit = INT64_MAX >> shift;
  if (value > limit) return INT64_MAX;
  if (value < -limit) return -INT64_MAX;
  return value * (int64_t{1} << shift);
}

inline int32_t wmaShift32(int32_t value, int shift) { return wmaSaturate32(wmaShift64(value, shift)); }

inline uint32_t wmaMagnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Number of bits needed to write value (0 for 0).
inline int wmaBitLength(uint64_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

}  // namespace audiosrv
