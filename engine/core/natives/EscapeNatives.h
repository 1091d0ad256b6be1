// The global text functions escape, unescape, parseInt and parseFloat, the silent global
// trace, and the unbound XML-escape native, all behind one dispatch procedure.
#ifndef VIREO_CORE_NATIVES_ESCAPENATIVES_H
#define VIREO_CORE_NATIVES_ESCAPENATIVES_H

#include <cstdint>

class NativeInfo;

void EscapeProc(NativeInfo* info);

// The integer that text spells in radix (2..36) after blanks and one sign, as a double;
// NaN for another radix or when no digit is read.
double ParseInt(const char* text, int radix);

#endif
