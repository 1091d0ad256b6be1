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

  // Line breaks between two adjacent characters (ELocalLineBreak.cpp). Content below version 6
  // keeps local code-page units and takes the old tables; language and style never change it.
  static bool LineBreakOK(uint16_t previous, uint16_t next, int language, bool style, int codePage, int version);
  static bool LineBreakOKOld(uint16_t previous, uint16_t next, int codePage);
  static bool LineBreakOKUTF16(uint16_t previous, uint16_t next);
  static bool LineBreakOKEnglish(uint16_t previous, uint16_t next, bool strict);
  static bool CJKLineBreakOK(uint16_t previous, uint16_t next);
  // The word-break test of the newer line breaker; language 0 breaks only after '-' or space.
  static bool WordBreakOK(uint16_t previous, uint16_t next, int language);
};

#endif
