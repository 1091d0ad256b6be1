// The kernel interface handed to every module at load: modules by name, threads, locks, events,
// message queues, clocks, memory, and the memory, text and trace helpers.
#ifndef KX_CORE_IKXKERNEL_H
#define KX_CORE_IKXKERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"

namespace kx {
namespace core {

// Kernel times and time limits are signed 64-bit counts of nanoseconds.
typedef int64_t KXTime;

// As a time limit, the largest positive value means "no limit".
const KXTime kKXTimeInfinite = INT64_MAX;

// Kernel objects are opaque; modules hold pointers and pass them back.
struct KXThread;
struct KXMutex;
struct KXEvent;
struct KXQueue;

// What a queue carries. The kernel owns the record: the receiver gives it back with ReleaseMessage.
struct KXMessage {
  uint32_t type;
  void* payload;
};

typedef void (*KXThreadProc)(void* argument);
typedef int (*KXCompareProc)(const void* left, const void* right);

// Calendar fields of a time (the time is split as it is given, with no zone applied).
struct KXDateFields {
  int32_t second;      // 0..60
  int32_t minute;      // 0..59
  int32_t hour;        // 0..23
  int32_t dayOfMonth;  // 1..31
  int32_t month;       // 0 (January) .. 11
  int32_t year;        // full year, e.g. 2026
};

class IKXKernel {
 public:
  // The kernel stored by the calling module's own glue (each module library defines this).
  static IKXKernel* GetKernel();

  // Modules: null when no module of that name can be had. Every acquire is matched by a release.
  virtual IKXModule* AcquireModule(const char* name) = 0;
  virtual KXError ReleaseModule(IKXModule* module) = 0;

  // Threads. A thread object is started once at a time; after a successful join it may start again.
  virtual KXThread* CreateThread() = 0;
  virtual KXError StartThread(KXThread* thread, const char* name, KXThreadProc entry, void* argument) = 0;
  virtual KXError SetThreadPriority(KXThread* thread, int32_t priority) = 0;
  virtual int32_t GetThreadPriority(KXThread* thread) = 0;
  virtual size_t GetThreadStackSize(KXThread* thread) = 0;
  virtual KXError SetThreadStackSize(KXThread* thread, size_t bytes) = 0;
  // KXError_OK once the thread has ended, KXError_Timeout when it still runs after the limit.
  virtual KXError JoinThread(KXThread* thread, KXTime timeLimit) = 0;
  // A thread still running is left to finish on its own.
  virtual KXError DestroyThread(KXThread* thread) = 0;
  virtual void Sleep(KXTime duration) = 0;

  // Mutexes (recursive: the owning thread may lock again).
  virtual KXMutex* CreateMutex() = 0;
  virtual KXError LockMutex(KXMutex* mutex) = 0;
  virtual KXError UnlockMutex(KXMutex* mutex) = 0;
  virtual KXError DestroyMutex(KXMutex* mutex) = 0;

  // Events stay signalled until reset; a wait answers non-zero when signalled, 0 on time-out.
  virtual KXEvent* CreateEvent() = 0;
  virtual KXError SignalEvent(KXEvent* event) = 0;
  virtual int32_t WaitEvent(KXEvent* event, KXTime timeLimit) = 0;
  virtual KXError ResetEvent(KXEvent* event) = 0;
  virtual KXError DestroyEvent(KXEvent* event) = 0;

  // Message queues. While one thread holds the queue's lock, other threads' queue operations wait.
  virtual KXQueue* CreateQueue() = 0;
  virtual KXError LockQueue(KXQueue* queue) = 0;
  virtual KXError UnlockQueue(KXQueue* queue) = 0;
  // Returns once the receiver has released the message (so the receiver itself never sends).
  virtual KXError SendMessage(KXQueue* queue, uint32_t type, void* payload) = 0;
  virtual KXError PostMessage(KXQueue* queue, uint32_t type, void* payload) = 0;
  // The head message, taken off the queue; null when none arrives within the limit.
  virtual KXMessage* WaitMessage(KXQueue* queue, KXTime timeLimit) = 0;
  virtual KXError ReleaseMessage(KXQueue* queue, KXMessage* message) = 0;
  virtual uint32_t GetMessageCount(KXQueue* queue) = 0;
  // The message at an index (0 is the head), left in the queue; null past the end.
  virtual KXMessage* PeekMessage(KXQueue* queue, uint32_t index) = 0;
  // The message at an index, taken off the queue (the caller releases it); null past the end.
  virtual KXMessage* RemoveMessageAt(KXQueue* queue, uint32_t index) = 0;
  // Posted messages still queued are freed and their senders let go. Messages already taken
  // must be released before the queue is destroyed.
  virtual KXError DestroyQueue(KXQueue* queue) = 0;

  // Memory. The source text and line say who asked; they help when tracking leaks.
  virtual void* Alloc(size_t size, const char* source, int32_t line) = 0;
  virtual void Free(void* block) = 0;

  // Time.
  virtual KXTime Now() = 0;
  virtual KXTime GetUTCTime() = 0;
  virtual KXTime UTCToLocalTime(KXTime utc) = 0;
  virtual KXError SplitTime(KXTime time, KXDateFields* fields) = 0;

  // Memory and text helpers, with the C library's meanings.
  virtual void* MemSet(void* destination, int value, size_t length) = 0;
  virtual void* MemCpy(void* destination, const void* source, size_t length) = 0;
  virtual void* MemMove(void* destination, const void* source, size_t length) = 0;
  virtual int MemCmp(const void* left, const void* right, size_t length) = 0;
  virtual void Sort(void* base, size_t count, size_t elementSize, KXCompareProc compare) = 0;
  virtual size_t StrLen(const char* text) = 0;
  virtual int StrCmp(const char* left, const char* right) = 0;
  virtual int StrNCmp(const char* left, const char* right, size_t length) = 0;
  virtual char* StrCpy(char* destination, const char* source) = 0;
  // Copies at most size - 1 characters and always ends the copy with a NUL when size > 0;
  // returns the length of the source, so a result >= size means the copy was cut.
  virtual size_t StrLCpy(char* destination, const char* source, size_t size) = 0;
  virtual char* StrStr(const char* text, const char* wanted) = 0;
  virtual int Snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
  // Reads an unsigned number in the given base; base 0 accepts "0x" hexadecimal and "0" octal.
  virtual unsigned long StrToUL(const char* text, char** end, int base) = 0;

  // Writes one formatted line to the kernel's trace output.
  virtual void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

 protected:
  ~IKXKernel() {}
};

}  // namespace core
}  // namespace kx

#endif
