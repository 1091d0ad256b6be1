// Null-tolerant C-string and memory helpers with ASCII-only case folding, number parsing
// and formatting, and the heap copies of C strings the engine uses instead of the C library.
#ifndef VIREO_FOUNDATION_CSTRINGHELPERS_H
#define VIREO_FOUNDATION_CSTRINGHELPERS_H

#include <cstddef>
#include <cstdint>

class Allocator;

// The two case tables: 0x20 at the codes of the letters that change, 0 elsewhere, so a
// character folds by x ^ table[x] and bytes outside ASCII never change.
extern const uint8_t kCaseTableToUpper[256];
extern const uint8_t kCaseTableToLower[256];

inline char CharToUpper(char c) {
  return static_cast<char>(static_cast<uint8_t>(c) ^ kCaseTableToUpper[static_cast<uint8_t>(c)]);
}
inline char CharToLower(char c) {
  return static_cast<char>(static_cast<uint8_t>(c) ^ kCaseTableToLower[static_cast<uint8_t>(c)]);
}
bool CharIsUpper(int c);
bool CharIsLower(int c);
bool CharIsAlpha(int c);

int GlintStrLen(const char* s);
char* GlintStrCpy(char* dst, const char* src);
char* GlintStrNCpy(char* dst, const char* src, int n);
char* GlintStrCat(char* dst, const char* src);
// A null text sorts after every non-empty one.
int GlintStrCmp(const char* a, const char* b);
int GlintStrNCmp(const char* a, const char* b, int n);
int GlintStrICmp(const char* a, const char* b);
int GlintStrNICmp(const char* a, const char* b, int n);
const char* GlintStrChr(const char* s, int c);
const char* GlintStrRChr(const char* s, int c);
const char* GlintStrStr(const char* text, const char* needle);
const char* S_StrStr(const char* text, const char* needle);

void* GlintMemSet(void* dst, int value, size_t n);
void* GlintMemCpy(void* dst, const void* src, size_t n);
void* GlintMemMove(void* dst, const void* src, size_t n);
int GlintMemCmp(const void* a, const void* b, size_t n);
void GlintMemClearAligned(void* block, size_t n);

const char* StrChr(const char* s, int c);
bool StrEqual(const char* a, const char* b);
bool VarStrEqual(const char* a, const char* b, bool caseSensitive);
const char* StripPrefix(const char* text, const char* prefix);
const char* StripPrefixCaseSensitive(const char* text, const char* prefix);

int ToInt(const char* text);
int64_t ToLongInt(const char* text);
uint32_t ToU32(const char* text);
int ParseHexChar(int c);
int ParseHexString(const char* text);

// Both write the digits right-aligned so the NUL lands on the buffer's last byte and
// return the first character; null when the buffer cannot hold them.
char* ConvertIntegerToString(int value, int radix, char* buffer, int size);
char* ConvertU32ToString(uint32_t value, int radix, char* buffer, int size);
// Room for any 32-bit value in radix 2 with sign and terminator.
constexpr int kIntegerStringSize = 34;

char* CreateStr(Allocator* allocator, const char* text, int n);
char* CreateStr(Allocator* allocator, const char* text);
char* ConcatStr(Allocator* allocator, const char* a, const char* b);

struct ThreeDigitVersion {
  uint32_t major;
  uint32_t minor;
  uint32_t build;

  static int compare(const ThreeDigitVersion& a, const ThreeDigitVersion& b);
};

#endif
