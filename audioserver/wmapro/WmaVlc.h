// Table-driven decoding of one WMA Pro prefix code: peek a fixed number of bits, look the first
// ones up, and follow a sub-table whose entry carries the number of further bits in its top 4
// bits.
#pragma once

#include <cstdint>
#include <memory>

#include "wmapro/WmaProTables.h"

namespace audiosrv {

class WmaBitReader;

class WmaVlc {
 public:
  // First-level widths are at most this many bits.
  static constexpr uint32_t kMaxFirstBits = 10;

  // False when the tables could not be allocated.
  bool build(const WmaCodeSet& codes, uint32_t firstBits);
  // Reads one symbol; the code sets are complete, so every bit pattern decodes.
  uint32_t decode(WmaBitReader& reader) const;

 private:
  // Leaf: top 4 bits 0, length in bits 16..23, symbol in bits 0..15. Link: top 4 bits the
  // further bits, bits 0..23 the sub-table's offset.
  std::unique_ptr<uint32_t[]> entries_;
  uint32_t firstBits_ = 0;
  uint32_t peekBits_ = 0;
};

}  // namespace audiosrv
