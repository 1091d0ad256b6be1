// Quoting and number spelling for the assembler text.
#include "asm/AsmSyntax.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace actionasm {

// Spells strings, names and numbers as assembler text. Names go through IsPlainName, and those
// that fail it fall back on QuoteString. FormatDouble and FormatFloat deal with NaN and infinity
// first, then try growing precision until the text parses back to the same value, and MarkAsReal
// finishes the result. The functions share no state, so they can be called in any order.
std::string QuoteString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // c is unsigned, so byte 0xE9 compares as 233 and becomes \xE9 instead of turning
        // negative.
        if (c < 0x20 || c > 0x7E) {
          char hex[8];
          std::snprintf(hex, sizeof(hex), "\\x%02X", c);
          out += hex;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

// The first character must be a letter, '_' or '$'; digits and '.' are accepted only after it. So
// "a.b2" stays bare, while "", "2a" and ".a" get quoted.
bool IsPlainName(const std::string& text) {
  if (text.empty()) return false;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (!std::isalpha(first) && first != '_' && first != '$') return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '_' && c != '$' && c != '.') return false;
  }
  return true;
}

std::string FormatName(const std::string& text) { return IsPlainName(text) ? text : QuoteString(text); }

namespace {

// Makes sure a finite number printed with %g does not read back as an integer.
std::string MarkAsReal(std::string text) {
  // %g drops the point from whole numbers: 5 prints as "5" and becomes "5.0", while "1e+20" is
  // left alone. Infinities and NaNs must be handled before this, or "inf" would become "inf.0".
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string FormatDouble(double value) {
  char text[40];
  if (std::isnan(value)) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Only this exact pattern may use the short name. Another sign or payload is written out as
    // hex, since "nan" would lose those bits.
    if (bits == 0x7FF8000000000000ull) return "nan";
    std::snprintf(text, sizeof(text), "d:0x%016llX", static_cast<unsigned long long>(bits));
    return text;
  }
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest spelling that reads back to the same bits.
  for (int digits = 15; digits <= 17; ++digits) {
    // 17 significant digits are enough for any double, so the last try succeeds. 0.1 stops at 15,
    // but 0.1 + 0.2 reads back as 0.3 until 17 digits give 0.30000000000000004.
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return MarkAsReal(text);
}

std::string FormatFloat(float value) {
  char text[40];
  if (std::isnan(value)) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    if (bits == 0x7FC00000u) return "nanf";
    std::snprintf(text, sizeof(text), "f:0x%08X", static_cast<unsigned>(bits));
    return text;
  }
  if (std::isinf(value)) return value < 0 ? "-inff" : "inff";
  // Nine digits are enough for any float. 16777216 fails at 6 and 7 digits, passes at 8 and ends
  // up as "16777216.0f".
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return MarkAsReal(text) + "f";
}

}  // namespace actionasm
