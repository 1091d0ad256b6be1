// One pixel of the conversion: the three table entries are added with a bias, and lanes that left
// 0..255 are fixed up afterwards. Each lane holds its value plus 1024 in 10 bits, with the carry
// of the lane below: bit 8 of a lane's value set means above 255 or (with bit 9) below 0.
#ifndef VIREO_VIDEODECODER_COLORPIXEL_H
#define VIREO_VIDEODECODER_COLORPIXEL_H

#include <stdint.h>

#include "ColorConverter.h"

namespace colorpixel {

const uint32_t kBias = 0x7FDFF800u;
const uint32_t kOutOfRangeBits = 0x40100400u;

// A negative lane lacks the carry it owes the lane above; adding it back there fixes both.
inline uint32_t FixLanes(uint32_t sum) {
  if (sum & 0x400u) sum = (sum & 0x800u) ? (sum & ~0x3FFu) + 0x400u : sum | 0x3FFu;
  if (sum & 0x100000u) sum = (sum & 0x200000u) ? (sum & ~0xFFC00u) + 0x100000u : sum | 0xFFC00u;
  if (sum & 0x40000000u)
    sum = (sum & 0x80000000u) ? (sum & ~0x3FF00000u) + 0x40000000u : (sum & 0x3FFFFFFFu) | 0x3FF00000u;
  return sum;
}

// Adds the shared chroma part of a pair to one luma sample.
inline uint32_t Sum(const ColorConverter_t* table, uint32_t chroma, unsigned luma) {
  uint32_t sum = table->y[luma & 0xFF] + chroma;
  return (sum & kOutOfRangeBits) ? FixLanes(sum) : sum;
}

inline uint32_t Chroma(const ColorConverter_t* table, unsigned u, unsigned v) {
  return table->v[v & 0xFF] + table->u[u & 0xFF] + kBias;
}

inline uint32_t Red(uint32_t sum) { return (sum >> 22) & 0xFF; }
inline uint32_t Green(uint32_t sum) { return (sum >> 12) & 0xFF; }
inline uint32_t Blue(uint32_t sum) { return (sum >> 2) & 0xFF; }

inline uint32_t ToARGB(uint32_t sum) { return 0xFF000000u | Red(sum) << 16 | Green(sum) << 8 | Blue(sum); }

inline uint16_t To16(uint32_t sum, int32_t format) {
  uint32_t r = Red(sum);
  uint32_t g = Green(sum);
  uint32_t b = Blue(sum);
  switch (format) {
    case EPixelFormat_RGB555:
      return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    case EPixelFormat_RGB565Gap:
      return static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
    case EPixelFormat_ARGB4444:
      return static_cast<uint16_t>(0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
    default:
      return 0;
  }
}

}  // namespace colorpixel

#endif
