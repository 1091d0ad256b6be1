// Reading a restrict string: a leading caret starts from "everything allowed", a backslash
// takes the next character literally, a caret flips allowing and forbidding, and a hyphen
// makes a range from the previous literal character.
#include "core/text/RestrictMap.h"

#include <cstring>

namespace {

constexpr uint16_t kCaret = 0x5E;
constexpr uint16_t kBackslash = 0x5C;
constexpr uint16_t kHyphen = 0x2D;

}  // namespace

void RestrictMap::SetRange(uint32_t first, uint32_t last, bool allow) {
  for (uint32_t code = first; code <= last && code < uint32_t(kCodes); ++code) {
    const uint8_t bit = uint8_t(1u << (code & 7));
    if (allow) {
      bits_[code >> 3] = uint8_t(bits_[code >> 3] | bit);
    } else {
      bits_[code >> 3] = uint8_t(bits_[code >> 3] & ~bit);
    }
  }
}

void RestrictMap::Build(const uint16_t* text, int32_t count) {
  active_ = true;
  if (!text) count = 0;
  const bool startAllowed = count > 0 && text[0] == kCaret;
  std::memset(bits_, startAllowed ? 0xFF : 0, sizeof(bits_));
  bool allow = true;
  // The start of the next range: the last literal character, or code 0 when there is none
  // or a range just ended.
  uint32_t rangeStart = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t c = text[i];
    if (c == kBackslash && i + 1 < count) {
      c = text[++i];
    } else if (c == kCaret) {
      allow = !allow;
      continue;
    } else if (c == kHyphen && i + 1 < count) {
      uint16_t end = text[++i];
      if (end == kBackslash && i + 1 < count) end = text[++i];
      if (end >= rangeStart) SetRange(rangeStart, end, allow);
      rangeStart = 0;
      continue;
    }
    SetRange(c, c, allow);
    rangeStart = c;
  }
}
