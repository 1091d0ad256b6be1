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

// How surrogates fare when UTF-16 becomes UTF-8.
enum class SurrogateRule : uint8_t {
  // The engine's own UTF-8: every unit is its own one to three bytes, surrogates too.
  kEachUnitAlone,
  // A high and a low surrogate make one four-byte character; a lone surrogate is written alone.
  kPairsJoined,
  // Pairs are joined; a high surrogate whose next unit is not a low one goes, and that unit
  // with it. A high surrogate at the end of one text waits for the first unit of the next.
  kPairsJoinedLoneHighDropped,
};

// Writes UTF-16 units as UTF-8 one at a time; a high surrogate is held until the unit after
// it shows whether the two pair.
class UTF16ToUTF8Writer {
 public:
  // A held high surrogate written alone, then the unit itself.
  static constexpr int kMostBytesPerUnit = 6;

  explicit UTF16ToUTF8Writer(SurrogateRule rule) : rule_(rule) {}
  // The bytes written at out (room for kMostBytesPerUnit) for unit.
  int Put(uint16_t unit, uint8_t* out);
  // The bytes a high surrogate still held becomes at the end of the text: written alone under
  // kPairsJoined; under the other rules nothing (kept for the next text, or never held).
  int Finish(uint8_t* out);

 private:
  SurrogateRule rule_;
  uint16_t heldHigh_ = 0;
};

struct UTF16BytesConverted {
  size_t bytesRead;     // the units read, the zero unit that ended the text included
  size_t bytesWritten;  // the UTF-8 written
};

// Room that always suffices for the UTF-8 of length bytes of UTF-16 (every unit three bytes
// at most, plus one for a pair completed from the text before).
constexpr size_t UTF8CapacityForUTF16Bytes(size_t length) { return length / 2 * 3 + 1; }

// UTF-16 bytes of the given order as UTF-8 at out (room for capacity bytes; null only counts),
// up to the first zero unit or the last whole unit, a last odd byte unread. Writing stops
// before a character that does not fit. No terminator is written.
UTF16BytesConverted ConvertUTF16BytesToUTF8(const uint8_t* bytes, size_t length, bool bigEndian,
                                            UTF16ToUTF8Writer* writer, uint8_t* out, size_t capacity);
// The same for the engine's own UTF-8 (SurrogateRule::kEachUnitAlone), as a new NUL-terminated
// string from the allocator; null when it refuses.
char* CopyUTF16BytesToUTF8(Allocator* allocator, const uint8_t* bytes, size_t length, bool bigEndian);
// The units of UTF-16 bytes before their first zero unit, which they must have.
int UTF16UnitsBeforeTerminator(const uint8_t* bytes);

int CheckForUnicodeLeadBytes(const uint8_t* bytes);
int CheckForUnicodeLeadBytes(const uint8_t* bytes, size_t length);
bool IsPlainASCII(const char* text);

#endif
