// The process's kernel object: IKXKernel over the clock, thread, lock, queue and module pieces,
// plus memory blocks, the C library helpers and the trace output.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "KernelParts.h"
#include "kx/core/KXKernelHost.h"

namespace kx {
namespace core {

namespace {

// Implements the kernel interface as a thin layer: thread, lock, event, queue, module and date
// calls go straight to the kernel functions, while memory blocks, string helpers and trace output
// are handled here. The object has no fields; the shared state is a live block counter, a
// replaceable clock pointer and one trace output under a mutex. Trace text is formatted first,
// then handed to TraceText, which picks the sink or standard output.
std::atomic<size_t> g_liveBlocks(0);
// The release store in KXKernel_SetClock pairs with the acquire loads below, so a thread that sees
// a new pointer also sees the fields filled in before it was set.
std::atomic<const KXClockOverride*> g_clock(nullptr);

// Loads the pointer once and takes both the function and its context from that copy, so a
// concurrent change can't mix two records or leave a null in between.
KXTime ClockNow() {
  const KXClockOverride* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock->now(clock->context) : kernel::MonotonicNow();
}

void ClockSleep(KXTime duration) {
  const KXClockOverride* clock = g_clock.load(std::memory_order_acquire);
  if (clock != nullptr)
    clock->sleep(clock->context, duration);
  else
    kernel::SleepFor(duration);
}

// The mutex guards sink and context as a pair and keeps texts from different threads apart.
struct TraceOutput {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  KXTraceSink sink = nullptr;
  void* context = nullptr;
};

// Allocated on first use and not deleted, so code that still traces during process exit finds a
// usable mutex.
TraceOutput& TheTraceOutput() {
  static TraceOutput* output = new TraceOutput();
  return *output;
}

// Formats into a stack buffer, or into a heap one when the text is longer.
void FormatAndTrace(const char* format, va_list arguments) {
  char small[512];
  // vsnprintf uses up the list it is given, so the measuring pass takes a copy and leaves the
  // original for the second pass.
  va_list copy;
  va_copy(copy, arguments);
  int length = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (length < 0) return;
  // The length excludes the terminator: 511 characters fit in the 512 bytes, while 512 go to a
  // heap buffer of 513.
  if (static_cast<size_t>(length) < sizeof(small)) {
    kernel::TraceText(small);
    return;
  }
  // Plain malloc keeps trace buffers out of the live block count; when it fails, the text is
  // dropped.
  char* large = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (large == nullptr) return;
  vsnprintf(large, static_cast<size_t>(length) + 1, format, arguments);
  kernel::TraceText(large);
  free(large);
}

class Kernel final : public IKXKernel {
 public:
  IKXModule* AcquireModule(const char* name) override { return kernel::ModuleAcquire(this, name); }
  KXError ReleaseModule(IKXModule* module) override { return kernel::ModuleRelease(module); }

  KXThread* CreateThread() override { return kernel::ThreadCreate(); }
  KXError StartThread(KXThread* thread, const char* name, KXThreadProc entry, void* argument) override {
    return kernel::ThreadStart(thread, name, entry, argument);
  }
  KXError SetThreadPriority(KXThread* thread, int32_t priority) override {
    return kernel::ThreadSetPriority(thread, priority);
  }
  int32_t GetThreadPriority(KXThread* thread) override { return kernel::ThreadGetPriority(thread); }
  size_t GetThreadStackSize(KXThread* thread) override { return kernel::ThreadGetStackSize(thread); }
  KXError SetThreadStackSize(KXThread* thread, size_t bytes) override {
    return kernel::ThreadSetStackSize(thread, bytes);
  }
  KXError JoinThread(KXThread* thread, KXTime timeLimit) override { return kernel::ThreadJoin(thread, timeLimit); }
  KXError DestroyThread(KXThread* thread) override { return kernel::ThreadDestroy(thread); }
  void Sleep(KXTime duration) override { ClockSleep(duration); }

  KXMutex* CreateMutex() override { return kernel::MutexCreate(); }
  KXError LockMutex(KXMutex* mutex) override { return kernel::MutexLock(mutex); }
  KXError UnlockMutex(KXMutex* mutex) override { return kernel::MutexUnlock(mutex); }
  KXError DestroyMutex(KXMutex* mutex) override { return kernel::MutexDestroy(mutex); }

  KXEvent* CreateEvent() override { return kernel::EventCreate(); }
  KXError SignalEvent(KXEvent* event) override { return kernel::EventSignal(event); }
  int32_t WaitEvent(KXEvent* event, KXTime timeLimit) override { return kernel::EventWait(event, timeLimit); }
  KXError ResetEvent(KXEvent* event) override { return kernel::EventReset(event); }
  KXError DestroyEvent(KXEvent* event) override { return kernel::EventDestroy(event); }

  KXQueue* CreateQueue() override { return kernel::QueueCreate(); }
  KXError LockQueue(KXQueue* queue) override { return kernel::QueueLock(queue); }
  KXError UnlockQueue(KXQueue* queue) override { return kernel::QueueUnlock(queue); }
  KXError SendMessage(KXQueue* queue, uint32_t type, void* payload) override {
    return kernel::QueueSend(queue, type, payload);
  }
  KXError PostMessage(KXQueue* queue, uint32_t type, void* payload) override {
    return kernel::QueuePost(queue, type, payload);
  }
  KXMessage* WaitMessage(KXQueue* queue, KXTime timeLimit) override { return kernel::QueueWait(queue, timeLimit); }
  KXError ReleaseMessage(KXQueue* queue, KXMessage* message) override { return kernel::QueueRelease(queue, message); }
  uint32_t GetMessageCount(KXQueue* queue) override { return kernel::QueueCount(queue); }
  KXMessage* PeekMessage(KXQueue* queue, uint32_t index) override { return kernel::QueuePeek(queue, index); }
  KXMessage* RemoveMessageAt(KXQueue* queue, uint32_t index) override { return kernel::QueueRemoveAt(queue, index); }
  KXError DestroyQueue(KXQueue* queue) override { return kernel::QueueDestroy(queue); }

  void* Alloc(size_t size, const char* /*source*/, int32_t /*line*/) override {
    // A zero size gives null and isn't counted, which matches Free ignoring null.
    if (size == 0) return nullptr;
    void* block = malloc(size);
    if (block != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    // Pass only blocks from Alloc: one from elsewhere would lower the count without having raised
    // it, and at zero the unsigned counter would wrap.
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    free(block);
  }

  KXTime Now() override { return ClockNow(); }
  KXTime GetUTCTime() override { return kernel::RealtimeNow(); }
  KXTime UTCToLocalTime(KXTime utc) override { return kernel::UTCToLocal(utc); }
  KXError SplitTime(KXTime time, KXDateFields* fields) override { return kernel::Split(time, fields); }

  void* MemSet(void* destination, int value, size_t length) override {
    // The C function requires valid pointers even for length zero, so an empty request returns
    // before the call and may carry null; the three helpers below do the same.
    return length == 0 ? destination : memset(destination, value, length);
  }
  void* MemCpy(void* destination, const void* source, size_t length) override {
    return length == 0 ? destination : memcpy(destination, source, length);
  }
  void* MemMove(void* destination, const void* source, size_t length) override {
    return length == 0 ? destination : memmove(destination, source, length);
  }
  int MemCmp(const void* left, const void* right, size_t length) override {
    return length == 0 ? 0 : memcmp(left, right, length);
  }
  void Sort(void* base, size_t count, size_t elementSize, KXCompareProc compare) override {
    if (base != nullptr && count > 1 && elementSize != 0 && compare != nullptr)
      qsort(base, count, elementSize, compare);
  }
  // Null counts as an empty text here, whereas the comparison, copy and search helpers below need
  // real strings.
  size_t StrLen(const char* text) override { return text != nullptr ? strlen(text) : 0; }
  int StrCmp(const char* left, const char* right) override { return strcmp(left, right); }
  int StrNCmp(const char* left, const char* right, size_t length) override { return strncmp(left, right, length); }
  char* StrCpy(char* destination, const char* source) override { return strcpy(destination, source); }
  // Returns the full source length, so a result of size or more tells the caller the text was cut.
  // With "abcdef" and size 4, copied is 3, the buffer gets "abc" and a terminator, and 6 comes
  // back. Size 0 must leave early, before size - 1 wraps to a huge value.
  size_t StrLCpy(char* destination, const char* source, size_t size) override {
    size_t length = strlen(source);
    if (size == 0) return length;
    size_t copied = length < size - 1 ? length : size - 1;
    memcpy(destination, source, copied);
    destination[copied] = '\0';
    return length;
  }
  char* StrStr(const char* text, const char* wanted) override { return const_cast<char*>(strstr(text, wanted)); }
  int Snprintf(char* buffer, size_t size, const char* format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    // This is the length the whole text needs, not what was written, so size or more means it was
    // cut; a negative value means formatting failed.
    int length = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
  }
  unsigned long StrToUL(const char* text, char** end, int base) override { return strtoul(text, end, base); }

  void Trace(const char* format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatAndTrace(format, arguments);
    va_end(arguments);
  }
};

}  // namespace

namespace kernel {

// The mutex stays held while the sink runs, so a sink must not trace or replace the sink itself:
// the mutex isn't recursive and the thread would wait for itself.
void TraceText(const char* text) {
  TraceOutput& output = TheTraceOutput();
  pthread_mutex_lock(&output.mutex);
  if (output.sink != nullptr) {
    output.sink(output.context, text);
  } else {
    fputs(text, stdout);
    fflush(stdout);
  }
  pthread_mutex_unlock(&output.mutex);
}

void TraceFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatAndTrace(format, arguments);
  va_end(arguments);
}

}  // namespace kernel

IKXKernel* KXKernel_GetKernel() {
  static Kernel* kernel = new Kernel();
  return kernel;
}

KXError KXKernel_RegisterModule(const char* name, const KXModuleEntryPoints& entryPoints) {
  return kernel::ModuleRegister(name, entryPoints);
}

KXError KXKernel_UnregisterModule(const char* name) { return kernel::ModuleUnregister(name); }

// TraceText calls the sink under this same mutex, so once this returns no call to the previous
// sink is still running and its context can be released.
void KXKernel_SetTraceSink(KXTraceSink sink, void* context) {
  TraceOutput& output = TheTraceOutput();
  pthread_mutex_lock(&output.mutex);
  output.sink = sink;
  output.context = context;
  pthread_mutex_unlock(&output.mutex);
}

// A thread that has already loaded the previous record may still be calling it after this returns,
// so don't free that record at once.
void KXKernel_SetClock(const KXClockOverride* clock) { g_clock.store(clock, std::memory_order_release); }

size_t KXKernel_GetLiveBlockCount() { return g_liveBlocks.load(std::memory_order_relaxed); }

}  // namespace core
}  // namespace kx
