// Finding the consumer side of a stream object from script.
#include "core/AudioConsumerThreadList.h"

#include "script/ScriptObject.h"

AudioConsumerThreadList* AudioConsumerOfObject(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindNetStream) return nullptr;
  return reinterpret_cast<AudioConsumerThreadList*>(object->Aux().userData);
}
