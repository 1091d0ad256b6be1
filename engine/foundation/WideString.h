// Null-tolerant helpers for NUL-terminated UTF-16 strings and the wide case mappings.
#ifndef VIREO_FOUNDATION_WIDESTRING_H
#define VIREO_FOUNDATION_WIDESTRING_H

#include <cstdint>

struct WideCasePair {
  uint16_t from;
  uint16_t to;
};
// Sorted by source unit for binary search; generated from the Unicode Character Database.
extern const WideCasePair kWideToUpper[];
extern const int kWideToUpperCount;
extern const WideCasePair kWideToLower[];
extern const int kWideToLowerCount;

int wstrlen(const uint16_t* s);
// A null string sorts after every non-empty one, as for GlintStrCmp.
int wstrcmp(const uint16_t* a, const uint16_t* b);
int wstrncmp(const uint16_t* a, const uint16_t* b, int n);
int wstrnicmp(const uint16_t* a, const uint16_t* b, int n);
uint16_t* wstrcpy(uint16_t* dst, const uint16_t* src);
uint16_t* wstrcat(uint16_t* dst, const uint16_t* src);

uint16_t wCharToUpper(uint16_t c);
uint16_t wCharToLower(uint16_t c);
void ToWUpper(uint16_t* s);
void ToWLower(uint16_t* s);

#endif
