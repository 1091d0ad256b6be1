// Text-to-number and number-to-text conversions of the script language, with the parsing
// rules each SWF version of running code relies on.
#ifndef VIREO_SCRIPT_NUMBERCONVERSION_H
#define VIREO_SCRIPT_NUMBERCONVERSION_H

#include <cstdint>

class Allocator;

// Skips tab, line feed, carriage return and space.
const char* SkipSpaces(const char* text);
// Consumes one '+' or '-'; *negative tells whether it was '-'.
const char* HandleSign(const char* text, bool* negative);
// '0'-'9' give 0-9, letters of either case 10-35, anything else -1.
int ParseIntDigit(int c);

// Reads an integer in radix 2..36 with 32-bit wrapping. A lenient read accepts a readable
// prefix; a strict read fails when characters remain. *out is left untouched on failure.
bool ConvertStringToInteger(const char* text, int32_t* out, int radix, bool strict);
// Reads a decimal number with optional fraction and exponent. Each mantissa digit is scaled
// by its own power of ten and the terms are summed, which content relies on digit for digit.
bool ConvertStringToDouble(const char* text, double* out, bool strict);

// An optional sign, then "0x" or "0X".
bool IsHexNumber(const char* text);
// An optional sign, then "0" followed only by digits 0 to 7 up to the end.
bool IsOctalNumber(const char* text);

// The number a string value converts to (the string step of ToNumber). version is the
// running SWF version; a version-4 context without strict reads a readable prefix and
// defaults to 0, every other case defaults to NaN.
double ConvertScriptStringToNumber(const char* text, int version, bool version4Context, bool strict);

// The power of ten by repeated squaring of 10.0, as the number conversions scale.
double ScriptPowerOfTen(uint32_t exponent);

// Room for any 32-bit value in radix 2 with sign and terminator.
constexpr int kScriptIntegerStringSize = 34;
// Room for the longest text ConvertDoubleToString produces, with its terminator.
constexpr int kScriptDoubleStringSize = 32;

// Digits 0-9 then lowercase letters; radix outside 2..36 gives null. The text is copied
// into buffer (at least kScriptIntegerStringSize bytes) when one is given, else into a new
// block of the allocator (null when that fails).
char* ConvertIntegerToString(Allocator* allocator, int32_t value, int radix, char* buffer);
// The number's text with at most 15 significant digits: fixed notation from 1e-5 up to
// below 1e15, exponential outside. Writes into buffer (kScriptDoubleStringSize bytes).
void FormatScriptDouble(double x, char* buffer);
// FormatScriptDouble into a new block of the allocator; null when that fails.
char* ConvertDoubleToString(Allocator* allocator, double x);

// The last position of either character in the text, or -1.
int32_t LastIndexOf2(char c1, char c2, const char* text);
// The player reads text byte by byte: no byte starts or belongs to a multi-byte character.
bool PlayerIsMultiByte(int c);
bool PlayerIsLeadByte(int c);

#endif  // VIREO_SCRIPT_NUMBERCONVERSION_H
