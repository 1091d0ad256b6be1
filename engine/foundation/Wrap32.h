// Wrapping 32-bit integer steps for code that follows two's-complement rules: the work
// runs on uint32_t so that overflow stays defined behaviour.
#ifndef VIREO_FOUNDATION_WRAP32_H
#define VIREO_FOUNDATION_WRAP32_H

#include <cstdint>

inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// A 64-bit result narrowed to 32 bits, held at the nearest end of the range instead of wrapped.
inline int32_t Saturate32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline int32_t Shl32(int32_t a, int bits) { return static_cast<int32_t>(static_cast<uint32_t>(a) << bits); }
// Two's-complement magnitude: the most negative value stays itself.
inline int32_t Abs32(int32_t a) { return a < 0 ? Neg32(a) : a; }
// Low 32 bits of a wider result.
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

#endif  // VIREO_FOUNDATION_WRAP32_H
