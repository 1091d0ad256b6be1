// The two-slot input queue of the WMA Pro decoder: heap copies of the client's packets, read in
// blocks of the stream's block align, and the feed states the client paces itself by.
#pragma once

#include <cstdint>

namespace audiosrv {

// Feed states handed back to the client after each decode.
constexpr int32_t kFeedRoom = 1;
constexpr int32_t kFeedWaiting = 0;
constexpr int32_t kFeedRefused = -1;
constexpr int32_t kFeedDraining = -2;

// One packet copy (owned) and the block of it being read.
struct WmaInputSlot {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t blockOffset = 0;

  bool busy() const { return data != nullptr; }
};

class WmaInputQueue {
 public:
  WmaInputQueue() = default;
  ~WmaInputQueue() { clear(); }
  WmaInputQueue(const WmaInputQueue&) = delete;
  WmaInputQueue& operator=(const WmaInputQueue&) = delete;

  void setBlockSize(uint32_t bytes) { blockSize_ = bytes; }
  uint32_t blockSize() const { return blockSize_; }

  // Copies a packet into the first free slot; false when both are busy or the copy could not
  // be allocated (`outOfMemory` then set).
  bool queue(const uint8_t* packet, uint32_t bytes, bool* outOfMemory);

  // Frees the current copy and moves the waiting one up.
  void advanceSlot();
  void clear();

  WmaInputSlot& current() { return current_; }
  const WmaInputSlot& current() const { return current_; }
  const WmaInputSlot& waiting() const { return waiting_; }

  // Size in bytes of the block at `offset` of `slot` (the last block of a cut packet is short).
  uint32_t blockBytes(const WmaInputSlot& slot, uint32_t offset) const;

 private:
  WmaInputSlot current_;
  WmaInputSlot waiting_;
  uint32_t blockSize_ = 1;
};

// The decoder run behind the queue: returns the sample frames written, or -1.
class WmaFeedTarget {
 public:
  virtual ~WmaFeedTarget() = default;
  virtual int32_t decodeQueued() = 0;
  // A packet was copied into the empty current slot.
  virtual void inputArrived() = 0;
};

// Hands one client packet (`bytes` 0 or no pointer: the end of input) to the queue and runs the
// decoder as the feed state allows. Returns the sample frames written or -1; updates `feedState`.
int32_t feedWmaInput(WmaInputQueue& queue, WmaFeedTarget& target, const uint8_t* packet, int32_t bytes,
                     int32_t* feedState);

}  // namespace audiosrv
