// One-character steps of URL decoding.
#include "foundation/UrlDecoding.h"

#include "foundation/GlintString.h"

#include <cstdint>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the UTF-8 sequence a lead byte starts.
int SequenceLength(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A bad escape is dropped with the characters after its '%' up to count in all, but never
// a separator: "a=100%&b=2" keeps b.
const char* SkipBadEscape(const char* p, int count) {
  const char* end = p + 1;
  while (end < p + count && *end && *end != '&' && *end != '=') ++end;
  return end;
}

bool IsReserved(char c) { return c == '%' || c == '&' || c == '+' || c == '='; }

}  // namespace

const char* ExtractCharacter(const char* p, GlintString& out, bool singleByte, bool keepReserved) {
  auto c = static_cast<uint8_t>(*p);
  if (singleByte || c < 0x80) {
    if (c == '+') {
      out.AppendChar(keepReserved ? '+' : ' ');
      return p + 1;
    }
    if (c != '%') {
      out.AppendChar(char(c));
      return p + 1;
    }
    int high = HexValue(p[1]);
    if (high < 0) return SkipBadEscape(p, 2);
    int low = HexValue(p[2]);
    if (low < 0) return SkipBadEscape(p, 3);
    const char decoded = char(high * 16 + low);
    if (keepReserved && IsReserved(decoded)) {
      out.AppendString(p, 3);
    } else {
      out.AppendChar(decoded);
    }
    return p + 3;
  }
  int length = SequenceLength(c);
  int n = 0;
  while (n < length && p[n]) ++n;
  out.AppendString(p, n);
  return p + n;
}
