// Cooperative "threads": background work that the player's tick runs a slice at a time on
// the host's player thread, the queue that holds them, and a wait object that never blocks.
#ifndef VIREO_PLATFORM_SAFETHREAD_H
#define VIREO_PLATFORM_SAFETHREAD_H

#include <cstdint>

class ThreadQueue;

// One slice of a thread's work: it does a bounded amount and returns, and checks the
// thread's stop flag to learn that it must clean up.
typedef void (*SafeThreadEntry)(void* argument);

class TSafeThread {
 public:
  TSafeThread() = default;
  // Stops the thread, so that its owner's clean-up runs before the memory goes.
  ~TSafeThread() { Stop(2000); }
  TSafeThread(const TSafeThread&) = delete;
  TSafeThread& operator=(const TSafeThread&) = delete;

  // Priority and stack size mean nothing to a cooperative thread.
  void Start(ThreadQueue* queue, SafeThreadEntry entry, void* argument, int32_t priority, int32_t stackSize);
  // Runs the entry once more with the stop flag set, then leaves the queue. The value is
  // not part of the entry's contract.
  void Stop(int32_t value);
  bool IsRunning() const { return running != 0; }
  bool IsStopping() const { return stop != 0; }
  void Run();
  static void SafeThreadMain(TSafeThread* thread);

  // Fields in order.
  uint32_t stop = 0;
  uint32_t reserved0;
  uint32_t running = 0;
  SafeThreadEntry entry = nullptr;
  void* argument = nullptr;
  uint32_t reserved1 = 0;
  ThreadQueue* queue = nullptr;
};

class ThreadQueue {
 public:
  static constexpr int kSlots = 3;

  // A thread that finds every slot taken stays unregistered.
  void RegisterThread(TSafeThread* thread);
  void UnregisterThread(TSafeThread* thread);

  TSafeThread* slots[kSlots] = {};
};

// One slice of every registered thread, slot by slot; each slot is read when it is reached,
// so a thread that stops another during its slice is respected.
void ServiceVideoThreads(ThreadQueue* queue);

// Code written for real threads waits on one of these; here nothing runs concurrently, so
// every operation simply returns.
class TThreadWait {
 public:
  TThreadWait() = default;
  ~TThreadWait() = default;
  void Kick() {}
  void DoYield() {}
  void Wait(int32_t ms) { (void)ms; }
  void DoSleep(int32_t ms) { (void)ms; }
};

#endif
