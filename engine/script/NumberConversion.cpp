// Text-to-number and number-to-text conversions of the script language.
#include "script/NumberConversion.h"

#include <cmath>

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ScriptNumber.h"

namespace {

// Largest power of ten that stays finite in a double.
constexpr uint32_t kLargestFinitePowerOfTen = 308;
// Exponents beyond this read as infinity or zero anyway; the cap keeps the count in range.
constexpr int32_t kExponentCap = 100000;
constexpr double kLog10Of2 = 0.301029995663981;
constexpr int kSignificantDigits = 15;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A conversion that never leaves the int range, so out-of-range values cannot trap.
int TruncatedDigit(double m) {
  if (!(m > 0)) return 0;
  if (m >= 2147483647.0) return 2147483647;
  return int(m);
}

// round() with halves away from zero, exact whatever the size of the fraction.
int RoundHalfAwayFromZero(double t) {
  double magnitude = std::fabs(t);
  double whole = std::floor(magnitude);
  if (magnitude - whole >= 0.5) whole += 1.0;
  int rounded = int(whole);
  return t < 0 ? -rounded : rounded;
}

// x scaled by 10^-n. Scaling below the smallest normal numbers takes two steps, since one
// power of ten large enough would itself be infinite.
double ScaleByPowerOfTen(double x, int n) {
  if (n > 0) return x / ScriptPowerOfTen(uint32_t(n));
  uint32_t k = uint32_t(-n);
  if (k <= kLargestFinitePowerOfTen) return x * ScriptPowerOfTen(k);
  return (x * ScriptPowerOfTen(kLargestFinitePowerOfTen)) * ScriptPowerOfTen(k - kLargestFinitePowerOfTen);
}

char* AppendInteger(char* at, int value) {
  char digits[kScriptIntegerStringSize];
  char* text = ConvertIntegerToString(nullptr, value, 10, digits);
  for (; *text; ++text) *at++ = *text;
  *at = 0;
  return at;
}

// Adds one to the last digit of [start, end), carrying leftwards over '9's and the point.
void RoundUpDigits(char* start, char* end) {
  for (char* at = end - 1; at >= start; --at) {
    if (*at == '.') continue;
    if (*at != '9') {
      ++*at;
      return;
    }
    *at = '0';
  }
}

// Drops trailing zeros after the point, then a trailing point; returns the new end.
char* TrimFraction(char* start, char* end) {
  while (end > start && end[-1] == '0') --end;
  if (end > start && end[-1] == '.') --end;
  *end = 0;
  return end;
}

}  // namespace

const char* SkipSpaces(const char* text) {
  while (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ') ++text;
  return text;
}

const char* HandleSign(const char* text, bool* negative) {
  *negative = false;
  if (*text == '+') return text + 1;
  if (*text == '-') {
    *negative = true;
    return text + 1;
  }
  return text;
}

int ParseIntDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

bool ConvertStringToInteger(const char* text, int32_t* out, int radix, bool strict) {
  if (!text || radix < 2 || radix > 36) return false;
  bool negative = false;
  text = HandleSign(SkipSpaces(text), &negative);
  if (!*text) return false;
  uint32_t value = 0;
  bool anyDigit = false;
  for (; *text; ++text) {
    int digit = ParseIntDigit(static_cast<unsigned char>(*text));
    if (digit < 0 || digit >= radix) break;
    value = value * uint32_t(radix) + uint32_t(digit);
    anyDigit = true;
  }
  if (!anyDigit || (strict && *text)) return false;
  *out = int32_t(negative ? 0u - value : value);
  return true;
}

double ScriptPowerOfTen(uint32_t exponent) {
  double result = 1.0;
  double square = 10.0;
  while (exponent) {
    if (exponent & 1u) result *= square;
    exponent >>= 1;
    if (exponent) square *= square;
  }
  return result;
}

bool ConvertStringToDouble(const char* text, double* out, bool strict) {
  if (!text) return false;
  bool negative = false;
  const char* mantissa = HandleSign(SkipSpaces(text), &negative);
  const char* at = mantissa;
  int64_t integerDigits = 0;
  int64_t fractionDigits = 0;
  for (; IsDecimalDigit(*at); ++at) ++integerDigits;
  if (*at == '.') {
    for (++at; IsDecimalDigit(*at); ++at) ++fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) return false;
  const char* mantissaEnd = at;

  int32_t exponent = 0;
  if (*at == 'e' || *at == 'E') {
    bool exponentNegative = false;
    const char* digits = HandleSign(at + 1, &exponentNegative);
    if (IsDecimalDigit(*digits)) {
      for (at = digits; IsDecimalDigit(*at); ++at) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*at - '0');
      }
      if (exponentNegative) exponent = -exponent;
    }
  }
  if (strict && *at) return false;

  double value = 0.0;
  int64_t power = integerDigits - 1 + exponent;
  for (const char* digit = mantissa; digit < mantissaEnd; ++digit) {
    if (*digit == '.') continue;
    int d = *digit - '0';
    // A zero adds nothing; skipping it also keeps 0 x infinity out of the sum.
    if (d != 0) {
      uint32_t magnitude = uint32_t(power < 0 ? -power : power);
      double scale = ScriptPowerOfTen(magnitude);
      value += power >= 0 ? d * scale : d / scale;
    }
    --power;
  }
  *out = negative ? -value : value;
  return true;
}

bool IsHexNumber(const char* text) {
  if (!text) return false;
  if (*text == '+' || *text == '-') ++text;
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool IsOctalNumber(const char* text) {
  if (!text) return false;
  if (*text == '+' || *text == '-') ++text;
  if (*text != '0') return false;
  for (++text; *text; ++text) {
    if (*text < '0' || *text > '7') return false;
  }
  return true;
}

double ConvertScriptStringToNumber(const char* text, int version, bool version4Context, bool strict) {
  double fallback = (version4Context && !strict) ? 0.0 : GlintNaN();
  if (!text) return fallback;
  double number = fallback;
  if (version < 6) {
    ConvertStringToDouble(text, &number, !(version4Context && !strict));
    return number;
  }
  int32_t integer = 0;
  // The digits start at the third character even after a sign, so "-0x1A" reads "x1A"
  // and fails: content written for these players expects NaN there.
  if (IsHexNumber(text)) return ConvertStringToInteger(text + 2, &integer, 16, true) ? integer : GlintNaN();
  if (IsOctalNumber(text)) return ConvertStringToInteger(text, &integer, 8, true) ? integer : GlintNaN();
  ConvertStringToDouble(text, &number, true);
  return number;
}

char* ConvertIntegerToString(Allocator* allocator, int32_t value, int radix, char* buffer) {
  if (radix < 2 || radix > 36) return nullptr;
  char digits[kScriptIntegerStringSize];
  char* end = digits + sizeof(digits);
  char* at = end;
  *--at = 0;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    uint32_t digit = magnitude % uint32_t(radix);
    *--at = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= uint32_t(radix);
  } while (magnitude);
  if (value < 0) *--at = '-';
  if (!buffer) return CreateStr(allocator, at, int(end - at - 1));
  GlintMemCpy(buffer, at, size_t(end - at));
  return buffer;
}

void FormatScriptDouble(double x, char* buffer) {
  if (GlintIsNaN(x)) {
    GlintStrCpy(buffer, "NaN");
    return;
  }
  int infinity = GlintIsInf(x);
  if (infinity) {
    GlintStrCpy(buffer, infinity > 0 ? "Infinity" : "-Infinity");
    return;
  }
  if (x == 0) {
    GlintStrCpy(buffer, "0");
    return;
  }
  if (x > -2147483648.0 && x <= 2147483647.0 && double(int32_t(x)) == x) {
    ConvertIntegerToString(nullptr, int32_t(x), 10, buffer);
    return;
  }

  char* out = buffer;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  int binaryExponent = 0;
  std::frexp(x, &binaryExponent);
  int n = RoundHalfAwayFromZero((binaryExponent - 1) * kLog10Of2);
  double m = ScaleByPowerOfTen(x, n);
  if (TruncatedDigit(m) == 0) m = ScaleByPowerOfTen(x, --n);
  if (TruncatedDigit(m) > 9) m = ScaleByPowerOfTen(x, ++n);

  int digits[kSignificantDigits + 1];
  for (int& digit : digits) {
    digit = TruncatedDigit(m);
    if (digit > 9) digit = 9;
    m = (m - digit) * 10.0;
  }

  // The text starts with a placeholder '0' that takes a carry out of the first digit.
  char* start = out;
  char* at = out;
  int used = 0;
  bool exponential = false;
  if (n >= -5 && n <= -1) {
    *at++ = '0';
    *at++ = '.';
    for (int i = 0; i < -n - 1; ++i) *at++ = '0';
    while (used < kSignificantDigits) *at++ = char('0' + digits[used++]);
  } else {
    exponential = n < -5 || n >= kSignificantDigits;
    int integerDigits = (n > 0 && !exponential) ? n + 1 : 1;
    *at++ = '0';
    while (used < integerDigits) *at++ = char('0' + digits[used++]);
    *at++ = '.';
    while (used < kSignificantDigits) *at++ = char('0' + digits[used++]);
  }
  if (digits[kSignificantDigits] >= 5) RoundUpDigits(start, at);

  if (exponential && start[0] == '1') {
    // The digits rounded up to a power of ten: a single 1 one place further up.
    at = start;
    *at++ = '1';
    ++n;
  } else {
    at = TrimFraction(start, at);
    if (start[0] == '0' && start[1] != '.') {
      GlintMemMove(start, start + 1, size_t(at - start));
      --at;
    }
  }
  if (exponential) {
    *at++ = 'e';
    if (n > 0) *at++ = '+';
    at = AppendInteger(at, n);
  }
  *at = 0;
}

char* ConvertDoubleToString(Allocator* allocator, double x) {
  char text[kScriptDoubleStringSize];
  FormatScriptDouble(x, text);
  return CreateStr(allocator, text);
}

int32_t LastIndexOf2(char c1, char c2, const char* text) {
  if (!text) return -1;
  int32_t last = -1;
  for (int32_t i = 0; text[i]; ++i) {
    if (text[i] == c1 || text[i] == c2) last = i;
  }
  return last;
}

bool PlayerIsMultiByte(int) { return false; }

bool PlayerIsLeadByte(int) { return false; }
