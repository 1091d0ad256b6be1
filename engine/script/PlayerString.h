// Character-wise text helpers of the string natives: UTF-8 characters for code of SWF
// version 6 and later, the player's code page (single- or double-byte) for older code.
#ifndef VIREO_SCRIPT_PLAYERSTRING_H
#define VIREO_SCRIPT_PLAYERSTRING_H

#include <cstdint>

class Allocator;

// Characters in text. Before version 6 the byte length, unless multiByte is set and the
// code page is double-byte, when a lead byte and its follower count as one.
int PlayerStringLength(const char* text, int version, int codePage, bool multiByte);
// The position n characters on, never past the terminating zero.
const char* PlayerStringIndex(const char* text, int n, int version, int codePage);
// count characters from start (clamped to the text); a negative count or one beyond the
// end takes the rest. A new heap string, null only when the allocator refuses.
char* PlayerStringExtract(Allocator* allocator, const char* text, int start, int count, int version, int codePage,
                          bool multiByte);
// The difference of the first differing character codes: UTF-16 units from version 6,
// before that bytes, or lead x 256 + follower for double-byte code pages.
int PlayerStringCompare(Allocator* allocator, const char* a, const char* b, int version, int codePage);
// The next character position under the code page: two bytes on after a lead byte.
const char* AdvanceToNextCharInCodePage(const char* text, int codePage);

#endif  // VIREO_SCRIPT_PLAYERSTRING_H
