// The converted chunks of a streamed sound waiting to play, in order, each with its frame
// range. It pre-buffers (holds back playback until enough bytes are queued), keeps a short
// history of played chunks for seeking back, and is bounded in the bytes it holds.
#ifndef VIREO_MEDIA_SCRIPTQUEUE_H
#define VIREO_MEDIA_SCRIPTQUEUE_H

#include "foundation/Allocator.h"

#include <cstdint>

class ScriptQueue {
 public:
  static constexpr uint32_t kLimitBytes = 144179;
  static constexpr uint32_t kDefaultThreshold = 71680;
  // Played chunks stay while this much room remains and they are at most kHistoryFrames old.
  static constexpr uint32_t kHistoryRoom = 18022;
  static constexpr uint32_t kHistoryFrames = 40;

  explicit ScriptQueue(Allocator* allocator) : allocator_(allocator) {}
  ~ScriptQueue();

  // Takes data (freed with AllocatorFree, also when refused); false when the queue cannot
  // grow. wasEmpty tells whether nothing was queued before.
  bool AddAndOwn(uint8_t* data, uint32_t length, uint32_t firstFrame, uint32_t lastFrame, bool* wasEmpty);
  // The current entry; when offset has reached its end the next entry becomes current and
  // offset 0. False when there is none.
  bool GetScriptBuffer(uint32_t* offset, const uint8_t** data, uint32_t* length);
  // Entry index (0 the head): false when there is no such entry.
  bool GetScriptBuffer(uint32_t index, const uint8_t** data, uint32_t* length, uint32_t* firstFrame) const;
  // Makes the first entry whose range holds frame current: its index, or -1 when the frame
  // is before the head's first frame or after the last queued one.
  int32_t Seek(uint32_t frame);
  // The entry before the one holding pointer: -1 when that is the head, none holds it, or
  // fewer than two entries are queued.
  int32_t GetScriptToBeReleased(const uint8_t* pointer) const;
  // Marks an entry played and frees the played history beyond its bounds.
  void DeleteAndRelease(int32_t index);
  bool HasAvailableSpace(uint32_t n) const { return bytesHeld_ <= kLimitBytes && kLimitBytes - bytesHeld_ >= n; }
  bool HasEnoughPrebufferedData(bool downloadFinished);
  void SetThreshold(uint32_t bytes) { threshold_ = bytes; }
  uint32_t Threshold() const { return threshold_; }
  uint32_t Count() const { return count_; }
  // The index (from the head) of the entry being read.
  uint32_t CurrentIndex() const { return current_; }
  uint32_t BytesHeld() const { return bytesHeld_; }
  bool Playing() const { return playing_; }
  void Empty();

 private:
  struct Entry {
    uint8_t* data;
    uint32_t length;
    uint32_t firstFrame;
    uint32_t lastFrame;
    bool released;
  };
  ScriptQueue(const ScriptQueue&) = delete;
  ScriptQueue& operator=(const ScriptQueue&) = delete;

  Entry& At(uint32_t index) const { return entries_[(head_ + index) % capacity_]; }
  bool Resize();
  void FreeHead();

  Allocator* allocator_;
  Entry* entries_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t head_ = 0;
  uint32_t count_ = 0;
  uint32_t current_ = 0;  // index from the head
  uint32_t bytesHeld_ = 0;
  uint32_t threshold_ = kDefaultThreshold;
  bool playing_ = false;
  uint32_t bytesInPlay_ = 0;
  uint32_t bytesQueued_ = 0;
};

#endif
