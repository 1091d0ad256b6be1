// UTF-8 and UTF-16 conversion with the engine's rules for malformed input.
#include "foundation/UTFConversion.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/WideString.h"

#include <climits>
#include <cstring>

namespace {

// Buffers whose unused tail reaches this many units are shrunk to fit.
constexpr int kShrinkSlack = 129;

bool IsContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

uint16_t* AllocUnits(Allocator* allocator, size_t count) {
  // Refuses a count whose size in bytes would wrap around and yield a block that is too small.
  if (!allocator || count > SIZE_MAX / 2) return nullptr;
  return static_cast<uint16_t*>(allocator->Alloc(count * 2));
}

char* EmptyText(Allocator* allocator) {
  if (!allocator) return nullptr;
  auto* text = static_cast<char*>(allocator->Alloc(1));
  if (text) text[0] = 0;
  return text;
}

uint16_t* EmptyUnits(Allocator* allocator) {
  uint16_t* units = AllocUnits(allocator, 1);
  if (units) units[0] = 0;
  return units;
}

// Gives back the unused tail of a unit buffer when it is large; keeps the big buffer when
// the small one cannot be had.
uint16_t* ShrinkUnits(Allocator* allocator, uint16_t* units, int used, int capacity) {
  // used includes the terminator. With capacity 200, 71 used units leave 129 spare and are moved
  // to a smaller block, while 72 stay where they are.
  if (capacity - used < kShrinkSlack) return units;
  uint16_t* fitted = AllocUnits(allocator, size_t(used));
  if (!fitted) return units;
  GlintMemCpy(fitted, units, size_t(used) * 2);
  allocator->Free(units);
  return fitted;
}

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character of a surrogate pair, always four bytes.
int SupplementaryToUTF8(uint32_t code, uint8_t* out) {
  // The 21 bits are split 3, 6, 6 and 6: 0x1F600 becomes F0 9F 98 80.
  out[0] = uint8_t(0xF0 | (code >> 18));
  out[1] = uint8_t(0x80 | ((code >> 12) & 0x3F));
  out[2] = uint8_t(0x80 | ((code >> 6) & 0x3F));
  out[3] = uint8_t(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

// A stray continuation byte (0x80 to 0xBF) counts as a character of its own. The result is never
// 0, so a loop that advances by it always moves on.
int PlayerBytesInChar(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// Reads as many bytes as the lead byte announces, so the caller must know they are there; UTF8to16
// checks this first. A malformed sequence, or one of four bytes or more, yields one replacement
// character, yet its full announced length is returned: E2 41 42 is consumed whole.
int UTF8toU16Char(const uint8_t* bytes, uint16_t* out) {
  int count = PlayerBytesInChar(bytes[0]);
  uint16_t unit = kReplacementCharacter;
  if (count == 1) {
    unit = bytes[0];
  } else if (count == 2) {
    // The mask drops the marker bits of the lead byte: C3 A9 gives 0xC0 | 0x29 = 0xE9.
    if (IsContinuation(bytes[1])) unit = uint16_t(((bytes[0] << 6) & 0x7FF) | (bytes[1] & 0x3F));
  } else if (count == 3) {
    if (IsContinuation(bytes[1]) && IsContinuation(bytes[2])) {
      // The marker bits of the lead byte are shifted beyond bit 15 and lost in the cast: E2 82 AC
      // gives 0x20AC.
      unit = uint16_t((uint32_t(bytes[0]) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu));
    }
  }
  if (out) *out = unit;
  return count;
}

int U16CharToUTF8(uint16_t unit, uint8_t* out, const uint8_t* end) {
  int count = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  // 0 tells the caller that the character does not fit; nothing of it has been written then.
  if (!out || end - out < count) return 0;
  if (count == 1) {
    out[0] = uint8_t(unit);
  } else if (count == 2) {
    out[0] = uint8_t(0xC0 | (unit >> 6));
    out[1] = uint8_t(0x80 | (unit & 0x3F));
  } else {
    out[0] = uint8_t(0xE0 | (unit >> 12));
    out[1] = uint8_t(0x80 | ((unit >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (unit & 0x3F));
  }
  return count;
}

int UTF16to8(const uint16_t* units, int count, uint8_t* out, int size) {
  if (!units || count <= 0) return 0;
  // Without a buffer this only measures and size is ignored. The sizes must match those
  // U16CharToUTF8 writes, since CopyUTF16to8 allocates by this result. No terminator is counted or
  // written in either mode.
  if (!out) {
    int64_t needed = 0;
    for (int i = 0; i < count; ++i) needed += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
    return needed > INT_MAX ? 0 : int(needed);
  }
  const uint8_t* end = out + (size > 0 ? size : 0);
  uint8_t* p = out;
  for (int i = 0; i < count; ++i) {
    int written = U16CharToUTF8(units[i], p, end);
    if (!written) {
      // An overflow leaves an empty text instead of a truncated one.
      if (size > 0) out[0] = 0;
      return 0;
    }
    p += written;
  }
  return int(p - out);
}

int UTF8to16(const uint8_t* bytes, int length, uint16_t* out, int count) {
  if (!bytes || length <= 0) return 0;
  int written = 0;
  for (int i = 0; i < length;) {
    int size = PlayerBytesInChar(bytes[i]);
    // A sequence that runs past the end of the input becomes a single zero unit, which is counted,
    // and ends the conversion.
    bool cutOff = size > length - i;
    if (out && written >= count) {
      if (count > 0) out[0] = 0;
      return 0;
    }
    uint16_t unit = 0;
    if (!cutOff) UTF8toU16Char(bytes + i, &unit);
    if (out) out[written] = unit;
    ++written;
    if (cutOff) break;
    i += size;
  }
  return written;
}

char* CopyUTF16to8(Allocator* allocator, const uint16_t* units, bool swap) {
  int count = wstrlen(units);
  if (count == 0) return EmptyText(allocator);
  const uint16_t* source = units;
  uint16_t* swapped = nullptr;
  if (swap) {
    swapped = AllocUnits(allocator, size_t(count));
    if (!swapped) return nullptr;
    // The units are swapped into a copy, so the caller's text stays untouched. The length taken
    // before the swap holds, as a zero unit is zero in either byte order.
    for (int i = 0; i < count; ++i) swapped[i] = uint16_t((units[i] >> 8) | (units[i] << 8));
    source = swapped;
  }
  int size = UTF16to8(source, count, nullptr, 0);
  char* text = allocator ? static_cast<char*>(allocator->Alloc(size_t(size) + 1)) : nullptr;
  if (text) {
    UTF16to8(source, count, reinterpret_cast<uint8_t*>(text), size);
    text[size] = 0;
  }
  if (swapped) allocator->Free(swapped);
  return text;
}

uint16_t* CopyUTF8to16N(Allocator* allocator, const char* text, int length) {
  if (!text || length <= 0) return EmptyUnits(allocator);
  auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // Every character takes at least one byte, so length + 1 units always suffice.
  int capacity = length + 1;
  uint16_t* units = AllocUnits(allocator, size_t(capacity));
  if (!units) return nullptr;
  int used = 0;
  // Leading one-byte characters are widened directly, with the same result UTF8to16 would give;
  // the rest goes through the full decoder.
  while (used < length && bytes[used] < 0xC0) {
    units[used] = bytes[used];
    ++used;
  }
  // One unit of the capacity is held back for the terminator.
  used += UTF8to16(bytes + used, length - used, units + used, capacity - 1 - used);
  units[used] = 0;
  // A result that starts with a zero unit is given up as null, unlike empty input, which gives an
  // empty text. The lone bytes E2 82 end here, because a cut-off sequence decodes to zero.
  if (units[0] == 0) {
    allocator->Free(units);
    return nullptr;
  }
  return ShrinkUnits(allocator, units, used + 1, capacity);
}

uint16_t* CopyUTF8to16(Allocator* allocator, const char* text, bool bigEndianPairs) {
  if (!text) return EmptyUnits(allocator);
  if (!bigEndianPairs) return CopyUTF8to16N(allocator, text, GlintStrLen(text));
  auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // In this mode text is not UTF-8 but big-endian byte pairs ended by a zero pair. They are read
  // bytewise, so they need no alignment.
  int count = UTF16UnitsBeforeTerminator(bytes);
  uint16_t* units = AllocUnits(allocator, size_t(count) + 1);
  if (!units) return nullptr;
  for (int i = 0; i < count; ++i) units[i] = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  units[count] = 0;
  return units;
}

// Feeds one unit and returns the bytes written, which may be 0 while a high surrogate waits for
// its partner. Out must have room for kMostBytesPerUnit bytes, as a held surrogate and the current
// unit can both be written in one call.
int UTF16ToUTF8Writer::Put(uint16_t unit, uint8_t* out) {
  uint8_t* const end = out + kMostBytesPerUnit;
  if (rule_ == SurrogateRule::kEachUnitAlone) return U16CharToUTF8(unit, out, end);
  int written = 0;
  if (heldHigh_) {
    const uint16_t high = heldHigh_;
    heldHigh_ = 0;
    if (IsLowSurrogate(unit)) {
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return SupplementaryToUTF8(0x10000 + (uint32_t(high - 0xD800) << 10) + uint32_t(unit - 0xDC00), out);
    }
    if (rule_ == SurrogateRule::kPairsJoinedLoneHighDropped) return 0;
    written = U16CharToUTF8(high, out, end);
  }
  if (IsHighSurrogate(unit)) {
    heldHigh_ = unit;
    return written;
  }
  return written + U16CharToUTF8(unit, out + written, end);
}

int UTF16ToUTF8Writer::Finish(uint8_t* out) {
  // Only kPairsJoined writes out a high surrogate still held at the end of the input; the other
  // rules add nothing.
  if (rule_ != SurrogateRule::kPairsJoined || !heldHigh_) return 0;
  const uint16_t high = heldHigh_;
  heldHigh_ = 0;
  return U16CharToUTF8(high, out, out + kMostBytesPerUnit);
}

UTF16BytesConverted ConvertUTF16BytesToUTF8(const uint8_t* bytes, size_t length, bool bigEndian,
                                            UTF16ToUTF8Writer* writer, uint8_t* out, size_t capacity) {
  UTF16BytesConverted done = {0, 0};
  uint8_t character[UTF16ToUTF8Writer::kMostBytesPerUnit];
  // Writes the bytes of one step completely or not at all, so the output never ends inside a
  // character. With a null out it only counts, and capacity plays no part.
  auto emit = [&](int count) {
    if (out && size_t(count) > capacity - done.bytesWritten) return false;
    if (out) std::memcpy(out + done.bytesWritten, character, size_t(count));
    done.bytesWritten += size_t(count);
    return true;
  };
  // An odd last byte is left unread. A zero unit ends the text and is included in bytesRead, but
  // produces no output.
  while (bytes && length - done.bytesRead >= 2) {
    const uint8_t* pair = bytes + done.bytesRead;
    const uint16_t unit = bigEndian ? uint16_t(pair[0] << 8 | pair[1]) : uint16_t(pair[1] << 8 | pair[0]);
    done.bytesRead += 2;
    if (unit == 0) break;
    if (!emit(writer->Put(unit, character))) return done;
  }
  emit(writer->Finish(character));
  return done;
}

char* CopyUTF16BytesToUTF8(Allocator* allocator, const uint8_t* bytes, size_t length, bool bigEndian) {
  // The first pass measures and the second writes. Each has its own writer with the same rule, so
  // both start from the same state and arrive at the same size.
  UTF16ToUTF8Writer counter(SurrogateRule::kEachUnitAlone);
  const size_t size = ConvertUTF16BytesToUTF8(bytes, length, bigEndian, &counter, nullptr, 0).bytesWritten;
  char* text = allocator && size < SIZE_MAX ? static_cast<char*>(allocator->Alloc(size + 1)) : nullptr;
  if (!text) return nullptr;
  UTF16ToUTF8Writer writer(SurrogateRule::kEachUnitAlone);
  ConvertUTF16BytesToUTF8(bytes, length, bigEndian, &writer, reinterpret_cast<uint8_t*>(text), size);
  text[size] = 0;
  return text;
}

int UTF16UnitsBeforeTerminator(const uint8_t* bytes) {
  int count = 0;
  while ((bytes[2 * count] || bytes[2 * count + 1]) && count < INT_MAX / 2 - 1) ++count;
  return count;
}

int CheckForUnicodeLeadBytes(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 2) return kCharEncodingNative;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return kCharEncodingUTF8;
  if (bytes[0] == 0xFE && bytes[1] == 0xFF) return kCharEncodingUTF16BE;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) return kCharEncodingUTF16LE;
  return kCharEncodingNative;
}

int CheckForUnicodeLeadBytes(const uint8_t* bytes) {
  if (!bytes) return kCharEncodingNative;
  // Counts up to three bytes but stops at the terminator, so a text shorter than a byte order mark
  // is not read past its end.
  size_t length = 0;
  while (length < 3 && bytes[length]) ++length;
  return CheckForUnicodeLeadBytes(bytes, length);
}

bool IsPlainASCII(const char* text) {
  // A null text counts as plain, just as an empty one does.
  for (; text && *text; ++text) {
    if (static_cast<uint8_t>(*text) >= 0x80) return false;
  }
  return true;
}
