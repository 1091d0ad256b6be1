// ELocal: the text engine's knowledge of the player's local code page (single-byte, or
// double-byte for code pages 10 to 13, whose characters are kept as lead x 256 + trail).
#ifndef VIREO_FOUNDATION_ELOCAL_H
#define VIREO_FOUNDATION_ELOCAL_H

#include <cstdint>

class Allocator;

class ELocal {
 public:
  static bool IsMultiByte(int codePage);
  static bool IsLeadByte(uint8_t byte, int codePage);
  // Characters in length bytes; a lead byte as the last byte ends the count.
  static int GetNumOfChars(const uint8_t* bytes, int length, int codePage);
  // A new zero-terminated array of units, null when the allocator refuses.
  static uint16_t* MBCSToWide(Allocator* allocator, const uint8_t* bytes, int offset, int length, int codePage);
  // A new zero-terminated byte string: units below 256 as one byte, others high byte first.
  static char* WideToMBCS(Allocator* allocator, const uint16_t* units, int offset, int count);
};

#endif
