// Table-driven decoding of one WMA Pro prefix code: peek a fixed number of bits, look the first
// ones up, and follow a sub-table whose entry carries the number of further bits in its top 4
// bits.
#pragma once

#include <cstdint>
#include <memory>

#include "wmapro/WmaBitReader.h"
#include "wmapro/WmaProTables.h"

namespace audiosrv {

class WmaVlc {
 public:
  // First-level widths are at most this many bits.
  static constexpr uint32_t kMaxFirstBits = 10;

  // False when the tables could not be allocated.
  bool build(const WmaCodeSet& codes, uint32_t firstBits);
  // The symbol whose code starts at the top of `word` (at least the peek width of valid bits);
  // its code length goes to *length. The code sets are complete, so every bit pattern decodes.
  uint32_t lookup(uint64_t word, uint32_t* length) const {
    const uint32_t bits = static_cast<uint32_t>(word >> (64 - peekBits_));
    uint32_t entry = entries_[bits >> (peekBits_ - firstBits_)];
    const uint32_t further = entry >> 28;
    if (further != 0) {
      const uint32_t index = (bits >> (peekBits_ - firstBits_ - further)) & ((1u << further) - 1);
      entry = entries_[(entry & 0xffffff) + index];
    }
    *length = (entry >> 16) & 0xff;
    return entry & 0xffff;
  }
  // Reads one symbol.
  uint32_t decode(WmaBitReader& reader) const {
    if (!reader.canReadHere()) return decodeAcross(reader);
    uint32_t length = 0;
    const uint32_t symbol = lookup(reader.peekWordHere(), &length);
    reader.skipHere(length);
    return symbol;
  }

 private:
  // decode near a block's end or after the input ran out.
  uint32_t decodeAcross(WmaBitReader& reader) const;

  // Leaf: top 4 bits 0, length in bits 16..23, symbol in bits 0..15. Link: top 4 bits the
  // further bits, bits 0..23 the sub-table's offset.
  std::unique_ptr<uint32_t[]> entries_;
  uint32_t firstBits_ = 0;
  uint32_t peekBits_ = 0;
};

}  // namespace audiosrv
