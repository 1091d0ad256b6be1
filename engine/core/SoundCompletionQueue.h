// Sounds that finished playing and wait for their objects' onSoundComplete: the mixer adds
// them from its own thread, the tick takes the whole table and runs the callbacks.
#ifndef VIREO_CORE_SOUNDCOMPLETIONQUEUE_H
#define VIREO_CORE_SOUNDCOMPLETIONQUEUE_H

class CorePlayer;
class ScriptObjectHandle;

class SoundCompletionQueue {
 public:
  // The table's size; the last slot takes every overflow.
  static constexpr int kSlots = 64;

  explicit SoundCompletionQueue(CorePlayer* player) : player_(player) {}
  ~SoundCompletionQueue() = default;

  // Queues a finished sound's object; the handle gets a reference. The table is made when
  // the first sound finishes; without memory the completion is dropped.
  void Add(ScriptObjectHandle* handle);
  // The queued handles (kSlots entries, the used ones first), or null when none is queued.
  ScriptObjectHandle* const* Pending() const { return slots_; }
  // Hands the table over (null when nothing is queued), under the mixer's callback lock: the
  // mixer may report more while the callbacks run, and those go to a new table. The caller
  // releases each handle and frees the table with AllocatorFree.
  ScriptObjectHandle** Take();

  SoundCompletionQueue(const SoundCompletionQueue&) = delete;
  SoundCompletionQueue& operator=(const SoundCompletionQueue&) = delete;

 private:
  CorePlayer* player_;
  ScriptObjectHandle** slots_ = nullptr;
};

#endif
