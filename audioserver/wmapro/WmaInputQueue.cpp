// The two-slot input queue and the feed states of the WMA Pro decoder.
#include "wmapro/WmaInputQueue.h"

#include <cstdlib>
#include <cstring>

namespace audiosrv {

namespace {

// The slot changes only once the allocation has succeeded, so a failed copy leaves it free.
bool copyInto(WmaInputSlot& slot, const uint8_t* packet, uint32_t bytes) {
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (copy == nullptr) return false;
  std::memcpy(copy, packet, bytes);
  slot.data = copy;
  slot.size = bytes;
  slot.blockOffset = 0;
  return true;
}

void release(WmaInputSlot& slot) {
  std::free(slot.data);
  slot = WmaInputSlot{};
}

}  // namespace

bool WmaInputQueue::queue(const uint8_t* packet, uint32_t bytes, bool* outOfMemory) {
  *outOfMemory = false;
  // Filling current_ before waiting_ keeps packets in arrival order, because advanceSlot moves the
  // waiting one up.
  WmaInputSlot* slot = !current_.busy() ? &current_ : !waiting_.busy() ? &waiting_ : nullptr;
  if (slot == nullptr) return false;
  if (copyInto(*slot, packet, bytes)) return true;
  *outOfMemory = true;
  return false;
}

void WmaInputQueue::advanceSlot() {
  release(current_);
  current_ = waiting_;
  // The assignment above handed the heap copy over, so waiting_ is reset without a free; releasing
  // it here would free the block current_ now owns.
  waiting_ = WmaInputSlot{};
}

void WmaInputQueue::clear() {
  release(current_);
  release(waiting_);
}

uint32_t WmaInputQueue::blockBytes(const WmaInputSlot& slot, uint32_t offset) const {
  // This test keeps the unsigned subtraction from wrapping. With size 1000 and block size 400,
  // offsets 0, 400, 800 and 1000 give 400, 400, 200 and 0.
  if (offset >= slot.size) return 0;
  uint32_t left = slot.size - offset;
  return left < blockSize_ ? left : blockSize_;
}

namespace {

int32_t feedPacket(WmaInputQueue& queue, WmaFeedTarget& target, const uint8_t* packet, uint32_t bytes,
                   int32_t* feedState) {
  // Sampled before queue() fills the slot. A packet that lands in an empty queue is only announced
  // through inputArrived, and decoding starts with a later call.
  bool wasEmpty = !queue.current().busy();
  bool outOfMemory = false;
  bool taken = queue.queue(packet, bytes, &outOfMemory);
  if (outOfMemory) return -1;
  if (wasEmpty) {
    *feedState = kFeedRoom;
    target.inputArrived();
    return 0;
  }
  *feedState = taken ? kFeedWaiting : kFeedRefused;
  return target.decodeQueued();
}

}  // namespace

int32_t feedWmaInput(WmaInputQueue& queue, WmaFeedTarget& target, const uint8_t* packet, int32_t bytes,
                     int32_t* feedState) {
  int32_t frames = 0;
  if (packet != nullptr && bytes > 0) {
    bool wasEmpty = !queue.current().busy();
    frames = feedPacket(queue, target, packet, static_cast<uint32_t>(bytes), feedState);
    if (wasEmpty || frames < 0) return frames;
  } else {
    // Draining starts only from kFeedRoom. If a packet was still waiting, this call decodes first
    // and a later end-of-input call starts the drain.
    if (*feedState == kFeedRoom) *feedState = kFeedDraining;
    if (*feedState == kFeedDraining && !queue.current().busy()) return -1;
    frames = target.decodeQueued();
  }
  if (!queue.waiting().busy() && *feedState != kFeedDraining) *feedState = kFeedRoom;
  return frames;
}

}  // namespace audiosrv
