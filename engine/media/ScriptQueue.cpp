/*
 * Keeps sound chunks in a growable ring and decides when playback may run. Bytes are counted in
 * batches: added chunks count as queued until HasEnoughPrebufferedData moves the whole sum into
 * play, and releasing chunks drains it. A reader walks the chunks through the current index, while
 * GetScriptToBeReleased finds the chunk it has left behind and DeleteAndRelease retires it.
 * Indexes count from the head, so they shift whenever the head is freed.
 */
#include "media/ScriptQueue.h"

#include <cstring>

ScriptQueue::~ScriptQueue() {
  Empty();
  AllocatorFree(entries_);
}

bool ScriptQueue::Resize() {
  const uint32_t capacity = capacity_ + 2;
  Entry* entries = static_cast<Entry*>(AllocatorAlloc(allocator_, capacity * sizeof(Entry)));
  if (!entries) return false;
  // At still wraps by the old capacity here, so the fields change only after the copy, which lays
  // the entries out from slot 0.
  for (uint32_t i = 0; i < count_; ++i) entries[i] = At(i);
  AllocatorFree(entries_);
  entries_ = entries;
  capacity_ = capacity;
  head_ = 0;
  return true;
}

bool ScriptQueue::AddAndOwn(uint8_t* data, uint32_t length, uint32_t firstFrame, uint32_t lastFrame, bool* wasEmpty) {
  *wasEmpty = count_ == 0;
  // The first add also grows the ring, since At cannot wrap by a capacity of 0.
  if (count_ == capacity_ && !Resize()) {
    AllocatorFree(data);
    return false;
  }
  At(count_) = Entry{data, length, firstFrame, lastFrame, false};
  ++count_;
  bytesHeld_ += length;
  bytesQueued_ += length;
  return true;
}

bool ScriptQueue::GetScriptBuffer(uint32_t* offset, const uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  if (current_ >= count_) return false;
  if (*offset >= At(current_).length) {
    // At the last entry the offset stays at its end, so a chunk added later is picked up by the
    // next call.
    if (current_ + 1 >= count_) return false;
    ++current_;
    *offset = 0;
  }
  *data = At(current_).data;
  *length = At(current_).length;
  return true;
}

bool ScriptQueue::GetScriptBuffer(uint32_t index, const uint8_t** data, uint32_t* length, uint32_t* firstFrame) const {
  if (index >= count_) return false;
  *data = At(index).data;
  *length = At(index).length;
  *firstFrame = At(index).firstFrame;
  return true;
}

int32_t ScriptQueue::Seek(uint32_t frame) {
  if (count_ == 0 || frame < At(0).firstFrame) return -1;
  for (uint32_t i = 0; i < count_; ++i) {
    if (frame >= At(i).firstFrame && frame <= At(i).lastFrame) {
      current_ = i;
      return int32_t(i);
    }
  }
  return -1;
}

int32_t ScriptQueue::GetScriptToBeReleased(const uint8_t* pointer) const {
  if (count_ < 2) return -1;
  for (uint32_t i = 0; i < count_; ++i) {
    const Entry& entry = At(i);
    // Compared as addresses: the pointer may belong to no entry at all.
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t start = reinterpret_cast<uintptr_t>(entry.data);
    if (p >= start && p < start + entry.length) return i == 0 ? -1 : int32_t(i - 1);
  }
  return -1;
}

void ScriptQueue::FreeHead() {
  Entry& head = At(0);
  // Clamped because chunks added during play are not counted in bytesInPlay_.
  if (!head.released) bytesInPlay_ = bytesInPlay_ > head.length ? bytesInPlay_ - head.length : 0;
  bytesHeld_ -= head.length;
  AllocatorFree(head.data);
  head = Entry{};
  head_ = (head_ + 1) % capacity_;
  --count_;
  if (current_ > 0) --current_;
}

void ScriptQueue::DeleteAndRelease(int32_t index) {
  if (index < 0 || uint32_t(index) >= count_) return;
  Entry& entry = At(uint32_t(index));
  if (!entry.released) {
    entry.released = true;
    bytesInPlay_ = bytesInPlay_ > entry.length ? bytesInPlay_ - entry.length : 0;
  }
  // Copied now, as the loop may free this very entry and clear its slot.
  const uint32_t releasedLast = entry.lastFrame;
  // The played history goes from the oldest end, never past the entry being played.
  while (count_ > 0 && At(0).released && current_ > 0) {
    // With releasedLast 100, a head starting at frame 60 stays if there is room, and one starting
    // at 59 goes.
    const bool keep = HasAvailableSpace(kHistoryRoom) && releasedLast <= At(0).firstFrame + kHistoryFrames;
    if (keep) break;
    FreeHead();
  }
}

bool ScriptQueue::HasEnoughPrebufferedData(bool downloadFinished) {
  if (!playing_) {
    if (bytesQueued_ >= threshold_ || (downloadFinished && bytesQueued_ > 0)) {
      playing_ = true;
      bytesInPlay_ = bytesQueued_;
      bytesQueued_ = 0;
      return true;
    }
    return false;
  }
  if (bytesInPlay_ > 0) return true;
  // This call reports false even if enough is queued; the next one tests the threshold and starts
  // the new batch.
  playing_ = false;
  return false;
}

void ScriptQueue::Empty() {
  while (count_ > 0) {
    AllocatorFree(At(0).data);
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
  head_ = current_ = 0;
  bytesHeld_ = bytesInPlay_ = bytesQueued_ = 0;
  playing_ = false;
}
