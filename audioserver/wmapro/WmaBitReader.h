// The WMA Pro bit reader: reads the queued packets as one bit stream, most significant bit
// first, entering block after block and reading each block's packet header on the way, so that
// a frame that spans two packets reads on as if they were one.
#pragma once

#include <cstdint>
#include <cstring>

#include "wmapro/WmaInputQueue.h"

namespace audiosrv {

class WmaBitReader {
 public:
  // `continuationBits` is the width of the packet header's continuation field.
  void attach(WmaInputQueue* queue, uint32_t continuationBits);

  // count at most 32. Reads well inside the block in hand take the short way here.
  uint32_t read(uint32_t count) {
    if (count == 0 || !wellInside()) return readAcross(count);
    uint32_t value = bitsHere(count);
    bit_ += count;
    consumed_ += count;
    return value;
  }
  uint32_t peek(uint32_t count) const { return count != 0 && wellInside() ? bitsHere(count) : peekAcross(count); }
  bool readBit() { return read(1) != 0; }
  void skip(uint32_t count) {
    if (inBlock_ && !ranOut_ && count <= blockBits_ - bit_ && bit_ <= blockBits_) {
      bit_ += count;
      consumed_ += count;
      return;
    }
    skipAcross(count);
  }
  void skipToByteBoundary();

  // The short way for callers that read many small fields: while canReadHere() holds, bits may
  // be peeked with peekHere (count 1 to 32) or peekWordHere and then consumed with skipHere (up
  // to 57 bits), with the same result as peek and skip: eight whole bytes of the block in hand
  // lie from the read position's byte.
  bool canReadHere() const { return wellInside() && !ranOut_; }
  uint32_t peekHere(uint32_t count) const { return bitsHere(count); }
  // At least the next 57 bits from the read position, at the top of a word.
  uint64_t peekWordHere() const {
    const WmaInputSlot& slot = queue_->current();
    return loadWord(slot.data + slot.blockOffset + (bit_ >> 3)) << (bit_ & 7);
  }
  void skipHere(uint32_t count) {
    bit_ += count;
    consumed_ += count;
  }

  // Bits consumed since attach, not counting packet headers or skipped continuations.
  uint64_t consumed() const { return consumed_; }
  // True once a read wanted bits past the end of all queued input; zeros were delivered.
  bool ranOut() const { return ranOut_; }

  // Packet level, for the decode step.
  bool inBlock() const { return inBlock_; }
  bool enterNextBlock();
  // Leaves the current block; the next read enters the one after it.
  void dropBlock();
  uint32_t bitInBlock() const { return bit_; }
  uint32_t blockBits() const { return blockBits_; }
  // Where the block's own frames start: after its header and the previous frame's tail.
  uint32_t frameStartBit() const { return headerBits() + continuation_; }
  void skipInBlock(uint32_t toBit) { bit_ = toBit; }
  bool enteredDuringFrame() const { return enteredDuringFrame_; }

  // Set while a frame is being parsed, so that a block entered meanwhile is known to carry the
  // end of that frame.
  void setFrameInProgress(bool on) { frameInProgress_ = on; }
  // The next block entered skips its continuation: the frame it finishes was never begun.
  void skipNextContinuation() { skipContinuation_ = true; }
  // New input arrived after the reader ran out.
  void inputArrived() { ranOut_ = false; }
  // Forgets the block in hand (the queue was emptied or a reset dropped it).
  void restart();

 private:
  struct Cursor {
    const WmaInputSlot* slot;
    uint32_t blockOffset;
    uint32_t blockBits;
    uint32_t bit;
  };

  uint32_t headerBits() const { return 6 + continuationBits_; }
  // Eight whole bytes of the block in hand lie from the read position's byte.
  bool wellInside() const { return inBlock_ && (bit_ >> 3) + 8 <= (blockBits_ >> 3); }
  static uint64_t loadWord(const uint8_t* at) {
    uint64_t word = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, at, 8);
    word = __builtin_bswap64(word);
#else
    for (int i = 0; i < 8; ++i) word = word << 8 | at[i];
#endif
    return word;
  }
  uint32_t bitsHere(uint32_t count) const {
    const WmaInputSlot& slot = queue_->current();
    const uint64_t word = loadWord(slot.data + slot.blockOffset + (bit_ >> 3));
    return static_cast<uint32_t>((word << (bit_ & 7)) >> (64 - count));
  }
  uint32_t readAcross(uint32_t count);
  uint32_t peekAcross(uint32_t count) const;
  void skipAcross(uint32_t count);
  uint32_t bitsOfBlock(const Cursor& c, uint32_t count) const;
  bool nextCursorBlock(Cursor& c) const;
  uint32_t continuationOf(const WmaInputSlot& slot, uint32_t offset) const;
  uint32_t pull(Cursor& c, uint32_t count, bool commit);

  WmaInputQueue* queue_ = nullptr;
  uint32_t continuationBits_ = 0;
  bool inBlock_ = false;
  bool blockEntered_ = false;
  uint32_t blockBits_ = 0;
  uint32_t bit_ = 0;
  uint32_t continuation_ = 0;
  uint64_t consumed_ = 0;
  bool ranOut_ = false;
  bool frameInProgress_ = false;
  bool enteredDuringFrame_ = false;
  bool skipContinuation_ = true;
};

}  // namespace audiosrv
