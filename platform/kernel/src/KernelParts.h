// The kernel's pieces as plain functions; Kernel.cpp gathers them behind IKXKernel.
#ifndef KX_CORE_KERNELPARTS_H
#define KX_CORE_KERNELPARTS_H

#include <pthread.h>
#include <time.h>

#include "kx/core/IKXKernel.h"

namespace kx {
namespace core {
namespace kernel {

// Clock (KernelClock.cpp).
KXTime MonotonicNow();
KXTime RealtimeNow();
KXTime UTCToLocal(KXTime utc);
KXError Split(KXTime time, KXDateFields* fields);
void SleepFor(KXTime duration);
// A condition variable that measures its time-outs on the monotonic clock.
void InitMonotonicCondition(pthread_cond_t* condition);
// Waits on the condition until signalled or until the absolute deadline (null: no deadline).
// Returns false when the deadline passed.
bool WaitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline);
// The absolute monotonic deadline for a time limit; false when the limit means "no limit".
bool DeadlineFor(KXTime timeLimit, timespec* deadline);

// Threads (KernelThreads.cpp).
KXThread* ThreadCreate();
KXError ThreadStart(KXThread* thread, const char* name, KXThreadProc entry, void* argument);
KXError ThreadSetPriority(KXThread* thread, int32_t priority);
int32_t ThreadGetPriority(KXThread* thread);
size_t ThreadGetStackSize(KXThread* thread);
KXError ThreadSetStackSize(KXThread* thread, size_t bytes);
KXError ThreadJoin(KXThread* thread, KXTime timeLimit);
KXError ThreadDestroy(KXThread* thread);

// Mutexes and events (KernelSync.cpp).
KXMutex* MutexCreate();
KXError MutexLock(KXMutex* mutex);
KXError MutexUnlock(KXMutex* mutex);
KXError MutexDestroy(KXMutex* mutex);
KXEvent* EventCreate();
KXError EventSignal(KXEvent* event);
int32_t EventWait(KXEvent* event, KXTime timeLimit);
KXError EventReset(KXEvent* event);
KXError EventDestroy(KXEvent* event);

// Message queues (KernelQueue.cpp).
KXQueue* QueueCreate();
KXError QueueLock(KXQueue* queue);
KXError QueueUnlock(KXQueue* queue);
KXError QueueSend(KXQueue* queue, uint32_t type, void* payload);
KXError QueuePost(KXQueue* queue, uint32_t type, void* payload);
KXMessage* QueueWait(KXQueue* queue, KXTime timeLimit);
KXError QueueRelease(KXQueue* queue, KXMessage* message);
uint32_t QueueCount(KXQueue* queue);
KXMessage* QueuePeek(KXQueue* queue, uint32_t index);
KXMessage* QueueRemoveAt(KXQueue* queue, uint32_t index);
KXError QueueDestroy(KXQueue* queue);

// Modules (KernelModules.cpp).
IKXModule* ModuleAcquire(IKXKernel* kernel, const char* name);
KXError ModuleRelease(IKXModule* module);
KXError ModuleRegister(const char* name, const KXModuleEntryPoints& entryPoints);
KXError ModuleUnregister(const char* name);

// Trace output (Kernel.cpp).
void TraceText(const char* text);
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kernel
}  // namespace core
}  // namespace kx

#endif
