// Builds and walks the two-level lookup tables of a WMA Pro prefix code.
#include "wmapro/WmaVlc.h"

#include <new>

#include "wmapro/WmaBitReader.h"

namespace audiosrv {

namespace {

// Turns a set of prefix codes into one flat array, with the first-level table in front and the
// sub-tables packed behind it. build sizes the sub-tables, writes the links and then fills in the
// leaves, which need those links. decodeAcross walks the same array through the reader's peek and
// skip, so build must have succeeded first.
uint32_t leaf(uint32_t symbol, uint32_t length) { return (length << 16) | symbol; }

}  // namespace

bool WmaVlc::build(const WmaCodeSet& codes, uint32_t firstBits) {
  peekBits_ = codes.peekBits;
  firstBits_ = firstBits < peekBits_ ? firstBits : peekBits_;
  if (firstBits_ > kMaxFirstBits) firstBits_ = kMaxFirstBits;
  uint32_t firstSize = 1u << firstBits_;
  // Longest code under each first-level prefix decides its sub-table's width.
  uint32_t subBits[1u << kMaxFirstBits] = {};
  for (uint32_t s = 0; s < codes.count; ++s) {
    uint32_t len = codes.lengths[s];
    // A code this short fits in the first level; skipping it leaves subBits at 0, the mark for no
    // sub-table.
    if (len <= firstBits_) continue;
    uint32_t prefix = codes.values[s] >> (len - firstBits_);
    if (len - firstBits_ > subBits[prefix]) subBits[prefix] = len - firstBits_;
  }
  uint32_t total = firstSize;
  for (uint32_t p = 0; p < firstSize; ++p) total += subBits[p] ? 1u << subBits[p] : 0;
  entries_.reset(new (std::nothrow) uint32_t[total]());
  if (!entries_) return false;
  uint32_t next = firstSize;
  for (uint32_t p = 0; p < firstSize; ++p) {
    if (subBits[p] == 0) continue;
    entries_[p] = (subBits[p] << 28) | next;
    next += 1u << subBits[p];
  }
  for (uint32_t s = 0; s < codes.count; ++s) {
    uint32_t len = codes.lengths[s];
    uint32_t code = codes.values[s];
    if (len <= firstBits_) {
      // A short code owns every index that begins with it: with firstBits_ 4, code 10 of length 2
      // fills entries 8 to 11.
      uint32_t span = 1u << (firstBits_ - len);
      for (uint32_t i = 0; i < span; ++i) entries_[(code << (firstBits_ - len)) + i] = leaf(s, len);
      continue;
    }
    uint32_t prefix = code >> (len - firstBits_);
    uint32_t link = entries_[prefix];
    uint32_t bits = link >> 28;
    uint32_t rest = code & ((1u << (len - firstBits_)) - 1);
    // With firstBits_ 3, code 10110 and a 3-bit sub-table, rest is 2 and span is 2, so slots 4 and
    // 5 get the leaf.
    uint32_t span = 1u << (bits - (len - firstBits_));
    uint32_t base = (link & 0xffffff) + (rest << (bits - (len - firstBits_)));
    for (uint32_t i = 0; i < span; ++i) entries_[base + i] = leaf(s, len);
  }
  return true;
}

uint32_t WmaVlc::decodeAcross(WmaBitReader& reader) const {
  uint32_t bits = reader.peek(peekBits_);
  uint32_t entry = entries_[bits >> (peekBits_ - firstBits_)];
  uint32_t further = entry >> 28;
  if (further != 0) {
    uint32_t index = (bits >> (peekBits_ - firstBits_ - further)) & ((1u << further) - 1);
    entry = entries_[(entry & 0xffffff) + index];
  }
  // Peeking consumed nothing, so the reader moves on by the code's own length.
  reader.skip((entry >> 16) & 0xff);
  return entry & 0xffff;
}

}  // namespace audiosrv
