// Conversions between UTF-8 and UTF-16 as the engine defines them, and the byte-order-mark
// check the text importers start with.
//
// The engine's UTF-8 is one to three bytes per UTF-16 unit: each unit is written alone
// (surrogates included), and four- to six-byte sequences read as U+FFFD.
#ifndef VIREO_FOUNDATION_UTFCONVERSION_H
#define VIREO_FOUNDATION_UTFCONVERSION_H

#include <cstddef>
#include <cstdint>

class Allocator;

// The values of CHAR_ENCODING the text importers use; 3 to 6 stand for native code pages.
enum CharEncoding {
  kCharEncodingUTF8 = 0,
  kCharEncodingUTF16BE = 1,
  kCharEncodingUTF16LE = 2,
  kCharEncodingNative = 6,
};

constexpr uint16_t kReplacementCharacter = 0xFFFD;

int PlayerBytesInChar(uint8_t lead);
// Reads no further than the first byte that is not a continuation byte.
int UTF8toU16Char(const uint8_t* bytes, uint16_t* out);
int U16CharToUTF8(uint16_t unit, uint8_t* out, const uint8_t* end);
int UTF16to8(const uint16_t* units, int count, uint8_t* out, int size);
int UTF8to16(const uint8_t* bytes, int length, uint16_t* out, int count);

// Both return a new NUL-terminated string from the allocator, null when it refuses.
char* CopyUTF16to8(Allocator* allocator, const uint16_t* units, bool swap);
uint16_t* CopyUTF8to16(Allocator* allocator, const char* text, bool bigEndianPairs);
// The same as CopyUTF8to16 without the flag, over the first length bytes of text.
uint16_t* CopyUTF8to16N(Allocator* allocator, const char* text, int length);

int CheckForUnicodeLeadBytes(const uint8_t* bytes);
int CheckForUnicodeLeadBytes(const uint8_t* bytes, size_t length);
bool IsPlainASCII(const char* text);

#endif
