// Code-page helpers of ELocal: lead bytes, character counts and conversion between byte
// strings and 16-bit units.
#include "foundation/ELocal.h"

#include "foundation/Allocator.h"

// The conversion and counting loops below ask this before IsLeadByte, so a code page given lead
// bytes there but left out of this range would still be read one byte per character.
bool ELocal::IsMultiByte(int codePage) { return codePage >= 10 && codePage <= 13; }

bool ELocal::IsLeadByte(uint8_t byte, int codePage) {
  switch (codePage) {
    case 10:
    case 11:
    case 13:
      return byte >= 0x81 && byte <= 0xFE;
    case 12:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
      return false;
  }
}

int ELocal::GetNumOfChars(const uint8_t* bytes, int length, int codePage) {
  if (!bytes || length <= 0) return 0;
  if (!IsMultiByte(codePage)) return length;
  int chars = 0;
  for (int i = 0; i < length; ++chars) {
    if (IsLeadByte(bytes[i], codePage)) {
      // Leaving here skips the increment in the loop header, so a cut-off pair is not counted: 81
      // 40 81 in code page 10 gives 1.
      if (i + 1 >= length) break;
      i += 2;
    } else {
      ++i;
    }
  }
  return chars;
}

uint16_t* ELocal::MBCSToWide(Allocator* allocator, const uint8_t* bytes, int offset, int length, int codePage) {
  if (!allocator) return nullptr;
  // Bad input becomes an empty string, so a null result means only that there was no allocator or
  // no memory.
  if (!bytes || offset < 0 || length < 0) length = 0;
  // One unit per byte at most, plus the terminator.
  auto* units = static_cast<uint16_t*>(allocator->Alloc((size_t(length) + 1) * 2));
  if (!units) return nullptr;
  bool multiByte = IsMultiByte(codePage);
  int count = 0;
  for (int i = 0; i < length;) {
    uint8_t byte = bytes[offset + i];
    if (multiByte && IsLeadByte(byte, codePage)) {
      if (i + 1 >= length) break;
      // The trail byte is taken unchecked: 81 40 becomes the single unit 0x8140, which WideToMBCS
      // splits back into the same two bytes.
      units[count++] = uint16_t((byte << 8) | bytes[offset + i + 1]);
      i += 2;
    } else {
      units[count++] = byte;
      ++i;
    }
  }
  units[count] = 0;
  return units;
}

char* ELocal::WideToMBCS(Allocator* allocator, const uint16_t* units, int offset, int count) {
  if (!allocator) return nullptr;
  if (!units || offset < 0 || count < 0) count = 0;
  // Two bytes per unit is the worst case, with one more for the terminator.
  auto* bytes = static_cast<char*>(allocator->Alloc(size_t(count) * 2 + 1));
  if (!bytes) return nullptr;
  int length = 0;
  for (int i = 0; i < count; ++i) {
    uint16_t unit = units[offset + i];
    if (unit >= 256) bytes[length++] = char(unit >> 8);
    bytes[length++] = char(unit & 0xFF);
  }
  bytes[length] = 0;
  return bytes;
}
