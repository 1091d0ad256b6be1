// Kernel mutexes (recursive) and events that stay signalled until reset.
#include <new>

#include "KernelParts.h"

namespace kx {
namespace core {

// Puts recursive locks and sticky events on the heap over pthread primitives. An event pairs a
// flag with a condition: signalling sets the flag under the event's mutex and wakes the waiters,
// and waiting reads the flag without clearing it, so later waits succeed too until a reset. No
// thread may still be using an object when it is destroyed.
struct KXMutex {
  pthread_mutex_t mutex;
};

struct KXEvent {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  bool signalled;
};

namespace kernel {

KXMutex* MutexCreate() {
  KXMutex* mutex = new (std::nothrow) KXMutex();
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The owner may lock again without deadlock but must unlock once per lock: after two locks,
  // another thread gets in only after two unlocks.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return mutex;
}

KXError MutexLock(KXMutex* mutex) {
  if (mutex == nullptr) return KXError_InvalidParameters;
  return pthread_mutex_lock(&mutex->mutex) == 0 ? KXError_OK : KXError_Generic;
}

KXError MutexUnlock(KXMutex* mutex) {
  if (mutex == nullptr) return KXError_InvalidParameters;
  // A recursive mutex refuses an unlock by a thread that does not own it, which surfaces here as a
  // usage error.
  return pthread_mutex_unlock(&mutex->mutex) == 0 ? KXError_OK : KXError_Usage;
}

KXError MutexDestroy(KXMutex* mutex) {
  if (mutex == nullptr) return KXError_InvalidParameters;
  pthread_mutex_destroy(&mutex->mutex);
  delete mutex;
  return KXError_OK;
}

KXEvent* EventCreate() {
  // Value-initialisation clears the flag, so a new event starts unsignalled.
  KXEvent* event = new (std::nothrow) KXEvent();
  if (event == nullptr) return nullptr;
  pthread_mutex_init(&event->mutex, nullptr);
  InitMonotonicCondition(&event->changed);
  return event;
}

KXError EventSignal(KXEvent* event) {
  if (event == nullptr) return KXError_InvalidParameters;
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  pthread_cond_broadcast(&event->changed);
  pthread_mutex_unlock(&event->mutex);
  return KXError_OK;
}

int32_t EventWait(KXEvent* event, KXTime timeLimit) {
  if (event == nullptr) return 0;
  timespec deadline;
  bool limited = DeadlineFor(timeLimit, &deadline);
  pthread_mutex_lock(&event->mutex);
  bool inTime = true;
  while (!event->signalled && inTime) inTime = WaitUntil(&event->changed, &event->mutex, limited ? &deadline : nullptr);
  // The flag decides the result, not the clock: an event signalled just as the limit runs out
  // still returns 1.
  bool signalled = event->signalled;
  pthread_mutex_unlock(&event->mutex);
  return signalled ? 1 : 0;
}

KXError EventReset(KXEvent* event) {
  if (event == nullptr) return KXError_InvalidParameters;
  pthread_mutex_lock(&event->mutex);
  event->signalled = false;
  pthread_mutex_unlock(&event->mutex);
  return KXError_OK;
}

KXError EventDestroy(KXEvent* event) {
  if (event == nullptr) return KXError_InvalidParameters;
  pthread_cond_destroy(&event->changed);
  pthread_mutex_destroy(&event->mutex);
  delete event;
  return KXError_OK;
}

}  // namespace kernel
}  // namespace core
}  // namespace kx
