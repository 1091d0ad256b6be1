// UTF-16 string helpers: lengths, comparisons, copies and case mapping by table search.
#include "foundation/WideString.h"

namespace {

// Binary search, so the table must be sorted by its from field. A unit the table does not list
// comes back unchanged.
uint16_t MapUnit(const WideCasePair* table, int count, uint16_t c) {
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    if (table[middle].from == c) return table[middle].to;
    if (table[middle].from < c) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return c;
}

// Returns true when at least one string is null and the order is settled in result; otherwise
// result stays unset and the units must be compared. Null equals an empty string. Null against "A"
// gives 1, "A" against null gives -65.
bool CompareNulls(const uint16_t* a, const uint16_t* b, int* result) {
  if (a && b) return false;
  if (!a && !b) {
    *result = 0;
  } else if (!a) {
    *result = b[0] ? 1 : 0;
  } else {
    *result = -int(a[0]);
  }
  return true;
}

int CompareUnits(const uint16_t* a, const uint16_t* b, long n, bool fold) {
  for (long i = 0; i < n; ++i) {
    uint16_t x = fold ? wCharToLower(a[i]) : a[i];
    uint16_t y = fold ? wCharToLower(b[i]) : b[i];
    if (x != y) return int(x) - int(y);
    // The units are equal here, so a zero means both strings end together; going on would read
    // past their terminators.
    if (!x) return 0;
  }
  return 0;
}

}  // namespace

int wstrlen(const uint16_t* s) {
  if (!s) return 0;
  const uint16_t* p = s;
  while (*p) ++p;
  return int(p - s);
}

int wstrcmp(const uint16_t* a, const uint16_t* b) {
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareUnits(a, b, 0x7FFFFFFFL, false);
}

int wstrncmp(const uint16_t* a, const uint16_t* b, int n) {
  if (n <= 0) return 0;
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareUnits(a, b, n, false);
}

int wstrnicmp(const uint16_t* a, const uint16_t* b, int n) {
  // Unlike wstrncmp, which returns 0, an empty range counts as different here.
  if (n <= 0) return 1;
  int result;
  if (CompareNulls(a, b, &result)) return result;
  return CompareUnits(a, b, n, true);
}

uint16_t* wstrcpy(uint16_t* dst, const uint16_t* src) {
  if (!dst) return dst;
  uint16_t* out = dst;
  if (src) {
    while (*src) *out++ = *src++;
  }
  *out = 0;
  return dst;
}

// The caller must provide room in dst for both strings and one terminator.
uint16_t* wstrcat(uint16_t* dst, const uint16_t* src) {
  if (!dst || !src) return dst;
  wstrcpy(dst + wstrlen(dst), src);
  return dst;
}

uint16_t wCharToUpper(uint16_t c) { return MapUnit(kWideToUpper, kWideToUpperCount, c); }
uint16_t wCharToLower(uint16_t c) { return MapUnit(kWideToLower, kWideToLowerCount, c); }

// Works in place, one unit for one unit; a null string is left alone.
void ToWUpper(uint16_t* s) {
  for (; s && *s; ++s) *s = wCharToUpper(*s);
}

void ToWLower(uint16_t* s) {
  for (; s && *s; ++s) *s = wCharToLower(*s);
}
