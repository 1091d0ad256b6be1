// Character-wise text helpers of the string natives.
#include "script/PlayerString.h"

#include "foundation/CStringHelpers.h"
#include "foundation/UTFConversion.h"
#include "foundation/ELocal.h"

namespace {

// The cast keeps bytes of 0x80 and above positive where char is signed; the lead-byte tests, the
// two-byte codes and the compare differences need that.
uint8_t Byte(const char* at) { return static_cast<uint8_t>(*at); }

// One UTF-8 character on, stopping at the terminator when the lead byte promises more.
const char* NextUTF8Char(const char* at) {
  int size = PlayerBytesInChar(Byte(at));
  for (int i = 0; i < size && *at; ++i) ++at;
  return at;
}

const char* NextCodePageChar(const char* at, int codePage) {
  // A lead byte right before the terminator counts as a single byte, so the step cannot jump over
  // the zero. The caller must not already stand on the terminator.
  if (ELocal::IsLeadByte(Byte(at), codePage) && at[1]) return at + 2;
  return at + 1;
}

bool CountsBytes(int version, int codePage, bool multiByte) {
  return version < 6 && (!multiByte || !ELocal::IsMultiByte(codePage));
}

const char* Advance(const char* at, int n, int version, int codePage, bool multiByte) {
  if (CountsBytes(version, codePage, multiByte)) {
    // A negative n moves nothing, and a text that is too short stops the walk at its terminator.
    for (; n > 0 && *at; --n) ++at;
    return at;
  }
  for (; n > 0 && *at; --n) at = version >= 6 ? NextUTF8Char(at) : NextCodePageChar(at, codePage);
  return at;
}

// The next UTF-16 unit as the engine's UTF-8 conversion reads it; 0 ends the text, as a
// character cut off by the terminator does.
uint16_t NextUnit(const char** at) {
  const char* p = *at;
  if (!*p) return 0;
  int size = PlayerBytesInChar(Byte(p));
  for (int i = 1; i < size; ++i) {
    // The position is left on the terminator itself, so a further call gives 0 again.
    if (!p[i]) {
      *at = p + i;
      return 0;
    }
  }
  uint16_t unit = 0;
  UTF8toU16Char(reinterpret_cast<const uint8_t*>(p), &unit);
  *at = p + size;
  return unit;
}

int NextCodePageCode(const char** at, int codePage) {
  const char* p = *at;
  if (!*p) return 0;
  if (ELocal::IsLeadByte(Byte(p), codePage) && p[1]) {
    *at = p + 2;
    // Lead 0x82 with follower 0xA0 gives 130 * 256 + 160 = 33440. A pair is always above 255, so
    // it never equals a single-byte code.
    return Byte(p) * 256 + Byte(p + 1);
  }
  *at = p + 1;
  return Byte(p);
}

}  // namespace

int PlayerStringLength(const char* text, int version, int codePage, bool multiByte) {
  if (!text) return 0;
  if (CountsBytes(version, codePage, multiByte)) return GlintStrLen(text);
  int count = 0;
  for (const char* at = text; *at; ++count) {
    at = version >= 6 ? NextUTF8Char(at) : NextCodePageChar(at, codePage);
  }
  return count;
}

const char* PlayerStringIndex(const char* text, int n, int version, int codePage) {
  if (!text) return text;
  // Passing true makes double-byte text step by whole characters even before version 6.
  return Advance(text, n, version, codePage, true);
}

char* PlayerStringExtract(Allocator* allocator, const char* text, int start, int count, int version, int codePage,
                          bool multiByte) {
  if (!text) text = "";
  int length = PlayerStringLength(text, version, codePage, multiByte);
  // start is clamped first, so length - start cannot be negative, and count is compared with that
  // rest instead of adding start and count, which could overflow. For "abcde" with start 3 and
  // count 10, count becomes 2 and the result is "de".
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0 || count > length - start) count = length - start;
  const char* from = Advance(text, start, version, codePage, multiByte);
  const char* to = Advance(from, count, version, codePage, multiByte);
  return CreateStr(allocator, from, int(to - from));
}

int PlayerStringCompare(Allocator* /*allocator*/, const char* a, const char* b, int version, int codePage) {
  if (!a) a = "";
  if (!b) b = "";
  if (version >= 6) {
    for (;;) {
      int unitA = NextUnit(&a);
      int unitB = NextUnit(&b);
      // Once the units are equal, testing one for 0 covers both ends. A text that ends first sorts
      // lower: "ab" against "abc" gives 0 - 99 = -99.
      if (unitA != unitB || unitA == 0) return unitA - unitB;
    }
  }
  if (!ELocal::IsMultiByte(codePage)) {
    for (;; ++a, ++b) {
      if (*a != *b || !*a) return int(Byte(a)) - int(Byte(b));
    }
  }
  for (;;) {
    int codeA = NextCodePageCode(&a, codePage);
    int codeB = NextCodePageCode(&b, codePage);
    if (codeA != codeB || codeA == 0) return codeA - codeB;
  }
}

const char* AdvanceToNextCharInCodePage(const char* text, int codePage) {
  // The end is returned unchanged because NextCodePageChar would step past it.
  if (!text || !*text) return text;
  return NextCodePageChar(text, codePage);
}
