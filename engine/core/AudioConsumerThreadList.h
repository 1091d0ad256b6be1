// The side of a streamed source that timelines attach to hear its sound: a clip's
// attachAudio hands the source its timeline and the timeline's slot for the source, and the
// source clears that slot when the timeline is detached.
#ifndef VIREO_CORE_AUDIOCONSUMERTHREADLIST_H
#define VIREO_CORE_AUDIOCONSUMERTHREADLIST_H

#include <cstdint>

class ScriptObject;
class ScriptThread;

class AudioConsumerThreadList {
 public:
  // The timeline now plays the source's sound; slot is where the timeline keeps the source.
  virtual void AddThread(ScriptThread* thread, AudioConsumerThreadList** slot) = 0;
  // The timeline no longer plays it: the source forgets the timeline and clears its slot.
  virtual void DeleteThread(ScriptThread* thread) = 0;

 protected:
  ~AudioConsumerThreadList() = default;
};

// The consumer side of a stream object; null for every other object and for a stream whose
// native part is gone.
AudioConsumerThreadList* AudioConsumerOfObject(ScriptObject* object);

#endif
