// Kernel threads over pthreads: named, with a recorded priority and a chosen stack size, joined
// with a time limit. A thread object and its running thread share one state; the last to let go frees it.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "KernelParts.h"

namespace kx {
namespace core {

// Runs a caller's function on a pthread and lets others wait for its end with a limit. Starting
// takes a second reference for the new thread, which sets the finished flag under the mutex,
// broadcasts and drops that reference; joining waits for the flag before it reaps the pthread.
// Destroying drops the creator's reference without waiting, so an unfinished thread keeps the
// state alive until it returns. The running flag is written by the start, join and destroy calls,
// not by the thread's own wrapper.
struct KXThread {
  std::atomic<int> references;
  pthread_mutex_t mutex;
  pthread_cond_t ended;
  pthread_t handle;
  bool running;   // started and not yet joined
  bool finished;  // the entry function has returned
  KXThreadProc entry;
  void* argument;
  size_t stackSize;
  int32_t priority;
  char name[16];  // what the system keeps of a thread name
};

namespace kernel {

namespace {

size_t DefaultStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  // Falls back to 8 MiB (8 << 20 = 8,388,608 bytes) when the attributes give no size.
  return size != 0 ? size : static_cast<size_t>(8) << 20;
}

void Drop(KXThread* thread) {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. Acquire-release
  // ordering makes the other holder's writes visible before the state is freed.
  if (thread->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  pthread_cond_destroy(&thread->ended);
  pthread_mutex_destroy(&thread->mutex);
  delete thread;
}

void* RunThread(void* opaque) {
  KXThread* thread = static_cast<KXThread*>(opaque);
  pthread_setname_np(pthread_self(), thread->name);
  thread->entry(thread->argument);
  pthread_mutex_lock(&thread->mutex);
  thread->finished = true;
  pthread_cond_broadcast(&thread->ended);
  pthread_mutex_unlock(&thread->mutex);
  // Must come last: if the object has been destroyed meanwhile, this frees the state.
  Drop(thread);
  return nullptr;
}

}  // namespace

KXThread* ThreadCreate() {
  KXThread* thread = new (std::nothrow) KXThread();
  if (thread == nullptr) return nullptr;
  thread->references.store(1);
  pthread_mutex_init(&thread->mutex, nullptr);
  InitMonotonicCondition(&thread->ended);
  thread->stackSize = DefaultStackSize();
  return thread;
}

KXError ThreadStart(KXThread* thread, const char* name, KXThreadProc entry, void* argument) {
  if (thread == nullptr || entry == nullptr) return KXError_InvalidParameters;
  if (thread->running) return KXError_Usage;
  memset(thread->name, 0, sizeof(thread->name));
  // Copies at most 15 characters, and the cleared buffer supplies the terminator:
  // "AudioDecoderThread" is kept as "AudioDecoderThr".
  if (name != nullptr) strncpy(thread->name, name, sizeof(thread->name) - 1);
  thread->entry = entry;
  thread->argument = argument;
  thread->finished = false;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  size_t stack = thread->stackSize < minimum ? minimum : thread->stackSize;
  pthread_attr_setstacksize(&attributes, stack);
  // Taken before the thread exists, since it could finish and drop its reference before
  // pthread_create returns.
  thread->references.fetch_add(1, std::memory_order_relaxed);
  int result = pthread_create(&thread->handle, &attributes, RunThread, thread);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    // No thread was started to drop this reference; the creator's own keeps the count above zero.
    thread->references.fetch_sub(1, std::memory_order_relaxed);
    return result == EAGAIN ? KXError_NoMemory : KXError_Generic;
  }
  thread->running = true;
  return KXError_OK;
}

// The priority is kept for the caller to read back; this machine's scheduler is not asked,
// since raising priorities needs privileges an ordinary user lacks.
KXError ThreadSetPriority(KXThread* thread, int32_t priority) {
  if (thread == nullptr) return KXError_InvalidParameters;
  thread->priority = priority;
  return KXError_OK;
}

int32_t ThreadGetPriority(KXThread* thread) { return thread != nullptr ? thread->priority : 0; }

size_t ThreadGetStackSize(KXThread* thread) { return thread != nullptr ? thread->stackSize : 0; }

KXError ThreadSetStackSize(KXThread* thread, size_t bytes) {
  if (thread == nullptr || bytes == 0) return KXError_InvalidParameters;
  if (thread->running) return KXError_Usage;
  thread->stackSize = bytes;
  return KXError_OK;
}

KXError ThreadJoin(KXThread* thread, KXTime timeLimit) {
  if (thread == nullptr) return KXError_InvalidParameters;
  if (!thread->running) return KXError_OK;
  // A thread waiting for its own end would never see the finished flag set.
  if (pthread_equal(thread->handle, pthread_self())) return KXError_Usage;
  timespec deadline;
  bool limited = DeadlineFor(timeLimit, &deadline);
  pthread_mutex_lock(&thread->mutex);
  bool inTime = true;
  while (!thread->finished && inTime) inTime = WaitUntil(&thread->ended, &thread->mutex, limited ? &deadline : nullptr);
  bool finished = thread->finished;
  pthread_mutex_unlock(&thread->mutex);
  // After a timeout the thread still counts as running, so it can be joined again.
  if (!finished) return KXError_Timeout;
  pthread_join(thread->handle, nullptr);
  thread->running = false;
  return KXError_OK;
}

KXError ThreadDestroy(KXThread* thread) {
  if (thread == nullptr) return KXError_InvalidParameters;
  if (thread->running) {
    pthread_mutex_lock(&thread->mutex);
    bool finished = thread->finished;
    pthread_mutex_unlock(&thread->mutex);
    // A finished thread is joined to free its pthread resources; an unfinished one is detached so
    // that they go when it ends, and its argument must stay valid until then.
    if (finished)
      pthread_join(thread->handle, nullptr);
    else
      pthread_detach(thread->handle);
    thread->running = false;
  }
  Drop(thread);
  return KXError_OK;
}

}  // namespace kernel
}  // namespace core
}  // namespace kx
