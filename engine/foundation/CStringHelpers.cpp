// Null-tolerant C-string helpers, ASCII case tables, number parsing and formatting.
#include "foundation/CStringHelpers.h"

#include "foundation/Allocator.h"

namespace {

// Handles C strings and raw bytes with plain byte loops, so no result depends on the locale. The
// text comparisons and prefix tests settle null arguments first and then share workers in the
// unnamed namespace, where a flag chooses case folding. Bytes are read as unsigned before they
// index a case table or are subtracted, because a negative char would index outside the table and
// upset the order. Number formatting fills the caller's buffer from its end, while CreateStr and
// ConcatStr return a new block that the caller must release.
inline uint8_t UnsignedByteAt(const char* s) { return static_cast<uint8_t>(*s); }
inline uint8_t Lower(uint8_t c) { return c ^ kCaseTableToLower[c]; }

// Compares up to n bytes of two non-null texts, folding case when asked.
int CompareBytes(const char* a, const char* b, size_t n, bool fold) {
  // Callers without a length limit pass SIZE_MAX, which leaves the terminator as the only bound.
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = UnsignedByteAt(a + i);
    uint8_t y = UnsignedByteAt(b + i);
    if (fold) {
      x = Lower(x);
      y = Lower(y);
    }
    // The terminator takes part in this test, so a shorter text is decided here before either one
    // is read past its end: "ab" against "abc" gives 0 - 99 = -99.
    if (x != y) return int(x) - int(y);
    if (x == 0) return 0;
  }
  return 0;
}

// The null rules shared by the comparisons; false when both texts exist.
bool CompareNulls(const char* a, const char* b, int* result) {
  if (a && b) return false;
  // Null and empty text count as equal. Null sorts after any non-empty text: null against "abc"
  // gives 1, and "abc" against null gives -97.
  if (!a && !b) {
    *result = 0;
  } else if (!a) {
    *result = UnsignedByteAt(b) ? 1 : 0;
  } else {
    *result = -int(UnsignedByteAt(a));
  }
  return true;
}

const char* FindSubstring(const char* text, const char* needle) {
  if (!text) return nullptr;
  if (!needle || !*needle) return text;
  size_t textLength = size_t(GlintStrLen(text));
  size_t needleLength = size_t(GlintStrLen(needle));
  if (needleLength > textLength) return nullptr;
  // Adding on the left avoids an unsigned subtraction that could wrap. For "hello" and "lo" the
  // starts run from 0 to 3, and 3 matches.
  for (size_t start = 0; start + needleLength <= textLength; ++start) {
    if (GlintMemCmp(text + start, needle, needleLength) == 0) return text + start;
  }
  return nullptr;
}

const char* StripPrefixFolded(const char* text, const char* prefix, bool fold) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++prefix, ++text) {
    uint8_t x = UnsignedByteAt(text);
    uint8_t y = UnsignedByteAt(prefix);
    if (fold) {
      x = Lower(x);
      y = Lower(y);
    }
    // A text shorter than the prefix also ends here, since its terminator differs from the prefix
    // byte.
    if (x != y) return nullptr;
  }
  // The result points into the caller's text just past the prefix, so it lives only as long as
  // that text.
  return text;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Writes the digits of a magnitude backwards from the end of the buffer.
char* WriteDigits(uint32_t magnitude, bool negative, int radix, char* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  // Digits come out lowest first, so they are laid down from the end and callers must use the
  // returned pointer, not the buffer's start. With 255, radix 16 and size 8, the terminator is at
  // 7, "ff" at 5 and 6, and buffer + 5 is returned.
  char* p = buffer + size - 1;
  *p = 0;
  // An unsupported radix gives an empty text rather than null. The check also keeps a radix of 0
  // away from the division.
  if (radix < 2 || radix > 36) return p;
  // The body runs once even for a magnitude of 0, which gives "0".
  do {
    // Null means the buffer was too small, and its tail has already been overwritten. An int in
    // radix 2 can need 32 digits, a sign and the terminator, 34 bytes in all.
    if (p == buffer) return nullptr;
    uint32_t digit = magnitude % uint32_t(radix);
    *--p = char(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= uint32_t(radix);
  } while (magnitude);
  if (negative) {
    if (p == buffer) return nullptr;
    *--p = '-';
  }
  return p;
}

}  // namespace

const uint8_t kCaseTableToUpper[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Entries are masks to XOR with the byte, not replacement characters, so a zero entry leaves its
// byte unchanged.
const uint8_t kCaseTableToLower[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

bool CharIsUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool CharIsLower(int c) { return c >= 'a' && c <= 'z'; }
bool CharIsAlpha(int c) { return CharIsUpper(c) || CharIsLower(c); }

int GlintStrLen(const char* s) {
  // ConcatStr relies on this to treat a null text as empty.
  if (!s) return 0;
  const char* p = s;
  while (*p) ++p;
  return int(p - s);
}

char* GlintStrCpy(char* dst, const char* src) {
  if (!dst) return dst;
  char* out = dst;
  // A null source still leaves dst as a terminated empty string.
  if (src) {
    while (*src) *out++ = *src++;
  }
  *out = 0;
  return dst;
}

char* GlintStrNCpy(char* dst, const char* src, int n) {
  if (!dst) return dst;
  // One byte is written even when n is 0, so dst must have room for it.
  if (!src || n <= 0) {
    *dst = 0;
    return dst;
  }
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Pads with zeros up to n, as strncpy does. When src has n or more characters no terminator is
  // written: "abcdef" with n = 3 stores just a, b and c.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char* GlintStrCat(char* dst, const char* src) {
  if (!dst || !src) return dst;
  // dst must already be terminated and have room for both texts and one terminator.
  GlintStrCpy(dst + GlintStrLen(dst), src);
  return dst;
}

int GlintStrCmp(const char* a, const char* b) {
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareBytes(a, b, SIZE_MAX, false);
}

int GlintStrNCmp(const char* a, const char* b, int n) {
  // A count of 0 or less answers 1, unequal, before the null rules apply; strncmp would answer 0.
  if (n <= 0) return 1;
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareBytes(a, b, size_t(n), false);
}

int GlintStrICmp(const char* a, const char* b) {
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareBytes(a, b, SIZE_MAX, true);
}

int GlintStrNICmp(const char* a, const char* b, int n) {
  if (n <= 0) return 1;
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareBytes(a, b, size_t(n), true);
}

const char* GlintStrChr(const char* s, int c) {
  if (!s) return nullptr;
  return StrChr(s, c);
}

const char* GlintStrRChr(const char* s, int c) {
  if (!s) return nullptr;
  const char* found = nullptr;
  for (;; ++s) {
    // Tested before the end check, so a search for 0 finds the terminator.
    if (*s == char(c)) found = s;
    if (!*s) return found;
  }
}

const char* GlintStrStr(const char* text, const char* needle) { return FindSubstring(text, needle); }
const char* S_StrStr(const char* text, const char* needle) { return FindSubstring(text, needle); }

void* GlintMemSet(void* dst, int value, size_t n) {
  auto* p = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(value);
  return dst;
}

void* GlintMemCpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}

void* GlintMemMove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (d == s || n == 0) return dst;
  // Relies on GlintMemCpy copying upwards one byte at a time: with the destination lower, each
  // source byte is read before it is overwritten. In the other direction the copy must run from
  // the last byte down for the same reason.
  if (d < s) return GlintMemCpy(dst, src, n);
  while (n--) d[n] = s[n];
  return dst;
}

int GlintMemCmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return int(x[i]) - int(y[i]);
  }
  return 0;
}

void GlintMemClearAligned(void* block, size_t n) {
  auto* words = static_cast<uint32_t*>(block);
  // Clears whole 32-bit words only, so up to three trailing bytes keep their values: n = 10 clears
  // 8. The block must be aligned for uint32_t.
  for (size_t i = 0; i < n / 4; ++i) words[i] = 0;
}

// The text must not be null; GlintStrChr adds that check. A search for 0 returns the terminator's
// position.
const char* StrChr(const char* s, int c) {
  for (;; ++s) {
    if (*s == char(c)) return s;
    if (!*s) return nullptr;
  }
}

bool StrEqual(const char* a, const char* b) {
  // Null equals nothing here, not even another null, whereas GlintStrICmp gives 0 for two nulls.
  if (!a || !b) return false;
  return CompareBytes(a, b, SIZE_MAX, true) == 0;
}

bool VarStrEqual(const char* a, const char* b, bool caseSensitive) {
  if (!a || !b) return false;
  return CompareBytes(a, b, SIZE_MAX, !caseSensitive) == 0;
}

const char* StripPrefix(const char* text, const char* prefix) { return StripPrefixFolded(text, prefix, true); }

const char* StripPrefixCaseSensitive(const char* text, const char* prefix) {
  return StripPrefixFolded(text, prefix, false);
}

// Keeps the low 32 bits of the 64-bit result, so larger numbers wrap instead of being clamped:
// "4294967297" gives 1.
int ToInt(const char* text) { return int(uint32_t(uint64_t(ToLongInt(text)))); }

int64_t ToLongInt(const char* text) {
  if (!text) return 0;
  // A minus is the only sign accepted, and blanks are not skipped: "+5" and " 5" both give 0.
  bool negative = *text == '-';
  if (negative) ++text;
  uint64_t value = 0;
  // Stops at the first character that is not a digit, so "12px" gives 12. Unsigned arithmetic
  // makes overflow wrap, where signed overflow would be undefined.
  for (; IsDigit(*text); ++text) value = value * 10u + uint64_t(*text - '0');
  return int64_t(negative ? 0u - value : value);
}

uint32_t ToU32(const char* text) {
  if (!text) return 0;
  uint32_t value = 0;
  // No sign is accepted, so "-5" gives 0, and values past 32 bits wrap.
  for (; IsDigit(*text); ++text) value = value * 10u + uint32_t(*text - '0');
  return value;
}

int ParseHexChar(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int ParseHexString(const char* text) {
  // Null or empty text gives -1, while a character that is not a hex digit makes the whole result
  // 0, discarding the digits before it.
  if (!text || !*text) return -1;
  uint32_t value = 0;
  while (*text) {
    // Reading text[1] stays in bounds because text[0] is already known not to be the terminator.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text += 2;
      continue;
    }
    int digit = ParseHexChar(UnsignedByteAt(text));
    if (digit < 0) return 0;
    // Each digit shifts the earlier ones up four bits: "0x1F" goes 1, then 16 | 15 = 31. Past
    // eight digits the highest ones drop out.
    value = (value << 4) | uint32_t(digit);
    ++text;
  }
  return int(value);
}

char* ConvertIntegerToString(int value, int radix, char* buffer, int size) {
  bool negative = value < 0;
  // Negating as unsigned also works for the lowest int, whose magnitude 2147483648 does not fit in
  // an int.
  uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
  return WriteDigits(magnitude, negative, radix, buffer, size);
}

char* ConvertU32ToString(uint32_t value, int radix, char* buffer, int size) {
  return WriteDigits(value, false, radix, buffer, size);
}

char* CreateStr(Allocator* allocator, const char* text, int n) {
  if (!allocator || !text || n < 0) return nullptr;
  // n is widened before 1 is added, so the largest int cannot overflow. The caller must make sure
  // that text has n readable bytes, since the copy does not stop at a terminator.
  auto* copy = static_cast<char*>(allocator->Alloc(size_t(n) + 1));
  if (!copy) return nullptr;
  GlintMemCpy(copy, text, size_t(n));
  copy[n] = 0;
  return copy;
}

char* CreateStr(Allocator* allocator, const char* text) {
  // Null text gives null, but empty text gives a one-byte block holding just the terminator.
  if (!text) return nullptr;
  return CreateStr(allocator, text, GlintStrLen(text));
}

char* ConcatStr(Allocator* allocator, const char* a, const char* b) {
  if (!allocator) return nullptr;
  size_t lengthA = size_t(GlintStrLen(a));
  size_t lengthB = size_t(GlintStrLen(b));
  // Null texts have length 0 here, so two nulls still produce an allocated empty string, unlike
  // CreateStr.
  auto* joined = static_cast<char*>(allocator->Alloc(lengthA + lengthB + 1));
  if (!joined) return nullptr;
  if (lengthA) GlintMemCpy(joined, a, lengthA);
  if (lengthB) GlintMemCpy(joined + lengthA, b, lengthB);
  joined[lengthA + lengthB] = 0;
  return joined;
}

int ThreeDigitVersion::compare(const ThreeDigitVersion& a, const ThreeDigitVersion& b) {
  // The first field that differs decides, so 2.0.0 is above 1.9.9 by major alone. Comparing
  // instead of subtracting keeps the result at -1, 0 or 1.
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  return 0;
}
