// The WMA Pro bit reader across blocks and packets. Peeking walks a copy of the read position
// through the same blocks without entering them, so a code near a packet's end can be looked
// at before it is consumed.
#include "wmapro/WmaBitReader.h"

#include <cstring>

namespace audiosrv {

namespace {

// count bits (at most 32) from `bit` of a block of blockBits bits, most significant first. Where
// eight whole bytes of the block lie from the first one, one big-endian load serves.
uint32_t bitsAt(const uint8_t* bytes, uint32_t bit, uint32_t count, uint32_t blockBits) {
  // The left shift drops the bits before the first one and the right shift leaves count bits: bit
  // 13 with count 5 loads from byte 1, shifts left by 5, then right by 59. A count of 0 must stay
  // out, since a shift by 64 is undefined.
  if (count > 0 && (bit >> 3) + 8 <= (blockBits >> 3)) {
    const uint8_t* at = bytes + (bit >> 3);
    uint64_t word = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, at, 8);
    word = __builtin_bswap64(word);
#else
    for (int i = 0; i < 8; ++i) word = word << 8 | at[i];
#endif
    return uint32_t((word << (bit & 7)) >> (64 - count));
  }
  // Near the block's end an 8-byte load would reach past it, so bits are gathered byte by byte:
  // bit 6 with count 5 takes 2 bits from the first byte, then 3 from the top of the next.
  uint32_t value = 0;
  while (count > 0) {
    uint32_t inByte = 8 - (bit & 7);
    uint32_t take = count < inByte ? count : inByte;
    uint32_t byte = bytes[bit >> 3];
    value = (value << take) | ((byte >> (inByte - take)) & ((1u << take) - 1));
    bit += take;
    count -= take;
  }
  return value;
}

}  // namespace

void WmaBitReader::attach(WmaInputQueue* queue, uint32_t continuationBits) {
  queue_ = queue;
  continuationBits_ = continuationBits;
  restart();
  consumed_ = 0;
}

// Keeps consumed_ and frameInProgress_ as they are; attach clears the count itself. The first
// block entered afterwards skips its continuation, because the start of the frame it finishes is
// gone.
void WmaBitReader::restart() {
  inBlock_ = false;
  blockEntered_ = false;
  blockBits_ = 0;
  bit_ = 0;
  continuation_ = 0;
  ranOut_ = false;
  enteredDuringFrame_ = false;
  skipContinuation_ = true;
}

uint32_t WmaBitReader::continuationOf(const WmaInputSlot& slot, uint32_t offset) const {
  uint32_t bytes = queue_->blockBytes(slot, offset);
  if (bytes * 8 < headerBits()) return 0;
  return bitsAt(slot.data + offset, 6, continuationBits_, queue_->blockBytes(slot, offset) * 8);
}

bool WmaBitReader::enterNextBlock() {
  WmaInputSlot& slot = queue_->current();
  // blockEntered_ tells that the queue still stands on a block already used, which has to be
  // stepped over. Otherwise the current block is itself the next one.
  if (blockEntered_ && slot.busy()) {
    slot.blockOffset += queue_->blockSize();
    if (slot.blockOffset >= slot.size) queue_->advanceSlot();
  }
  WmaInputSlot& now = queue_->current();
  if (!now.busy()) {
    inBlock_ = false;
    // With this cleared, input that arrives later is entered at its first block instead of being
    // stepped over.
    blockEntered_ = false;
    ranOut_ = true;
    return false;
  }
  blockEntered_ = true;
  inBlock_ = true;
  enteredDuringFrame_ = frameInProgress_;
  blockBits_ = queue_->blockBytes(now, now.blockOffset) * 8;
  continuation_ = continuationOf(now, now.blockOffset);
  // A block shorter than its header starts at its own end, so pull finds it empty and moves on.
  bit_ = headerBits() < blockBits_ ? headerBits() : blockBits_;
  if (skipContinuation_) {
    bit_ = frameStartBit() < blockBits_ ? frameStartBit() : blockBits_;
    skipContinuation_ = false;
  }
  return true;
}

void WmaBitReader::dropBlock() {
  if (!inBlock_) {
    // A queued block not entered yet is marked as entered, which makes the next enterNextBlock
    // step over it.
    if (!blockEntered_ && queue_->current().busy())
      blockEntered_ = true;
    else
      return;
  }
  inBlock_ = false;
  bit_ = blockBits_;
}

bool WmaBitReader::nextCursorBlock(Cursor& c) const {
  uint32_t offset = c.blockOffset + queue_->blockSize();
  // Once the cursor is in the waiting slot it goes no further, so a peek sees at most that slot's
  // first block.
  if (c.slot == &queue_->current() && offset < c.slot->size) {
    c.blockOffset = offset;
  } else if (c.slot == &queue_->current() && queue_->waiting().busy()) {
    c.slot = &queue_->waiting();
    c.blockOffset = 0;
  } else {
    return false;
  }
  c.blockBits = queue_->blockBytes(*c.slot, c.blockOffset) * 8;
  uint32_t start = headerBits();
  if (skipContinuation_) start += continuationOf(*c.slot, c.blockOffset);
  c.bit = start < c.blockBits ? start : c.blockBits;
  return true;
}

uint32_t WmaBitReader::pull(Cursor& c, uint32_t count, bool commit) {
  uint32_t value = 0;
  while (count > 0) {
    if (c.bit >= c.blockBits) {
      bool more = commit ? enterNextBlock() : nextCursorBlock(c);
      // Missing bits become zeros at the low end: with 8 wanted and only 101 left, the result is
      // 10100000. If all 32 are missing, the shift itself would be undefined.
      if (!more) return count >= 32 ? 0 : value << count;
      if (commit) c = Cursor{&queue_->current(), queue_->current().blockOffset, blockBits_, bit_};
      continue;
    }
    uint32_t avail = c.blockBits - c.bit;
    uint32_t take = count < avail ? count : avail;
    value = (take >= 32 ? 0 : value << take) | bitsAt(c.slot->data + c.blockOffset, c.bit, take, c.blockBits);
    c.bit += take;
    count -= take;
    if (commit) {
      bit_ = c.bit;
      consumed_ += take;
    }
  }
  return value;
}

uint32_t WmaBitReader::peekAcross(uint32_t count) const {
  if (!inBlock_) {
    // Not positioned yet: look from where the next block starts.
    Cursor c{&queue_->current(), 0, 0, 0};
    if (!queue_->current().busy()) return 0;
    c.blockOffset = queue_->current().blockOffset;
    // The current block was dropped, so an empty cursor makes pull go straight to the one after
    // it.
    if (blockEntered_) {
      c.blockBits = 0;
    } else {
      c.blockBits = queue_->blockBytes(*c.slot, c.blockOffset) * 8;
      uint32_t start = headerBits() + (skipContinuation_ ? continuationOf(*c.slot, c.blockOffset) : 0);
      c.bit = start < c.blockBits ? start : c.blockBits;
    }
    return const_cast<WmaBitReader*>(this)->pull(c, count, false);
  }
  Cursor c{&queue_->current(), queue_->current().blockOffset, blockBits_, bit_};
  return const_cast<WmaBitReader*>(this)->pull(c, count, false);
}

uint32_t WmaBitReader::readAcross(uint32_t count) {
  if (count == 0) return 0;
  Cursor c{&queue_->current(), queue_->current().blockOffset, inBlock_ ? blockBits_ : 0, bit_};
  if (!inBlock_) c.bit = 0;
  return pull(c, count, true);
}

void WmaBitReader::skipAcross(uint32_t count) {
  // Stopping at ranOut_ keeps a long skip from reading on through zeros after the input has ended.
  while (count > 0 && !ranOut_) {
    uint32_t piece = count < 24 ? count : 24;
    read(piece);
    count -= piece;
  }
}

void WmaBitReader::skipToByteBoundary() {
  if (inBlock_ && (bit_ & 7) != 0) skip(8 - (bit_ & 7));
}

}  // namespace audiosrv
