// Text forms shared by the assembler and the disassembler: quoting of strings and names, and
// number spellings that read back to the same bits.
#ifndef VIREO_TOOLS_ASM_ASMSYNTAX_H
#define VIREO_TOOLS_ASM_ASMSYNTAX_H

#include <string>

namespace actionasm {

// A double-quoted string literal for the given bytes, escaping quotes, backslashes, control
// bytes and bytes above 0x7E.
std::string QuoteString(const std::string& bytes);

// True when the text can be written bare as a name (function, parameter or label).
bool IsPlainName(const std::string& text);

// A name written bare when it can be, else quoted.
std::string FormatName(const std::string& text);

// Number spellings the assembler reads back exactly: a double always shows a '.', an exponent
// or a special name; a float carries an `f` suffix; NaNs keep their bits as d:0x... / f:0x....
std::string FormatDouble(double value);
std::string FormatFloat(float value);

}  // namespace actionasm

#endif
