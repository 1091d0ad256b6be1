// The platform player's cooperative threads for the streaming connections: queues and threads
// from the main allocator, run a slice per tick by the connection that owns the queue.
#include "foundation/Allocator.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"
#include "platform/SafeThread.h"

ThreadQueue* PlatformPlayer::NewThreadQueue() { return AllocatorNew<ThreadQueue>(MainAllocator()); }

void PlatformPlayer::DeleteThreadQueue(ThreadQueue* queue) {
  if (!queue) return;
  // Threads still registered stop first, so that their owners clean up.
  for (TSafeThread* thread : queue->slots) {
    if (thread) thread->Stop(0);
  }
  AllocatorDelete(queue);
}

void PlatformPlayer::ServiceThreadQueue(ThreadQueue* queue) { ServiceVideoThreads(queue); }

TSafeThread* PlatformPlayer::StartSafeThread(ThreadQueue* queue, void (*entry)(void*), void* argument) {
  if (!queue || !entry) return nullptr;
  auto* thread = AllocatorNew<TSafeThread>(MainAllocator());
  if (!thread) return nullptr;
  thread->Start(queue, entry, argument, 0, 0);
  // A queue whose slots are all taken leaves the thread out.
  bool registered = false;
  for (TSafeThread* slot : queue->slots) registered = registered || slot == thread;
  if (!registered) {
    thread->running = 0;
    thread->queue = nullptr;
    AllocatorDelete(thread);
    return nullptr;
  }
  return thread;
}

void PlatformPlayer::StopSafeThread(TSafeThread* thread) {
  if (!thread) return;
  thread->Stop(0);
  AllocatorDelete(thread);
}

bool PlatformPlayer::SafeThreadStopping(TSafeThread* thread) { return !thread || thread->IsStopping(); }

bool PlatformPlayer::DeviceName(char* text) {
  uint8_t buffer[256] = {};
  if (PX_SI_GetDevice(this, buffer) <= 0) return false;
  buffer[sizeof(buffer) - 1] = 0;
  for (size_t i = 0; i < sizeof(buffer); ++i) text[i] = char(buffer[i]);
  return text[0] != 0;
}

int32_t PlatformPlayer::NetworkKind() {
  int32_t value = 0;
  if (PX_SI_GetNetworkInfo(this, 6, &value) <= 0) return 0;
  return value;
}
