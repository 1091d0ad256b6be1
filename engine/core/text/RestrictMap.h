// Which characters a field's restrict string lets the user type: one bit per UTF-16 code,
// built from ranges, escapes and the caret that switches between allowing and forbidding.
#ifndef VIREO_CORE_TEXT_RESTRICTMAP_H
#define VIREO_CORE_TEXT_RESTRICTMAP_H

#include <cstdint>

class RestrictMap {
 public:
  static constexpr int32_t kCodes = 65536;

  // An inactive map accepts everything.
  RestrictMap() = default;
  // Activates the map and reads the restrict string into it; an empty string accepts nothing.
  void Build(const uint16_t* text, int32_t count);
  void Clear() { active_ = false; }
  bool IsActive() const { return active_; }
  bool Accepts(uint16_t code) const { return !active_ || (bits_[code >> 3] & (1u << (code & 7))) != 0; }

 private:
  void SetRange(uint32_t first, uint32_t last, bool allow);

  bool active_ = false;
  uint8_t bits_[kCodes / 8] = {};
};

#endif
