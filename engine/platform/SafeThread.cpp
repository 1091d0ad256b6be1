// Cooperative threads run from the player's tick.
#include "platform/SafeThread.h"

// Runs background work as plain calls on the caller's stack. Start puts a thread in a queue slot,
// ServiceVideoThreads calls its entry once per pass, and Stop makes one last call before giving up
// the slot.
void TSafeThread::Start(ThreadQueue* owner, SafeThreadEntry function, void* data, int32_t, int32_t) {
  running = 1;
  queue = owner;
  entry = function;
  argument = data;
  if (queue) queue->RegisterThread(this);
}

void TSafeThread::Stop(int32_t) {
  // A repeated Stop, such as the destructor's, ends here, so the clean-up call isn't made twice.
  if (!running) return;
  stop = 1;
  // The last call lets the owner clean up before Stop returns.
  if (entry) entry(argument);
  running = 0;
  stop = 0;
  if (queue) queue->UnregisterThread(this);
  queue = nullptr;
}

void TSafeThread::Run() {
  if (entry) entry(argument);
}

void TSafeThread::SafeThreadMain(TSafeThread* thread) {
  if (thread) thread->Run();
}

void ThreadQueue::RegisterThread(TSafeThread* thread) {
  if (!thread) return;
  for (TSafeThread*& slot : slots) {
    if (slot) continue;
    slot = thread;
    return;
  }
}

void ThreadQueue::UnregisterThread(TSafeThread* thread) {
  if (!thread) return;
  for (TSafeThread*& slot : slots) {
    if (slot == thread) slot = nullptr;
  }
}

void ServiceVideoThreads(ThreadQueue* queue) {
  if (!queue) return;
  for (int i = 0; i < ThreadQueue::kSlots; ++i) {
    // A thread registered during the pass runs in it only if its slot is still ahead.
    TSafeThread* thread = queue->slots[i];
    if (thread) TSafeThread::SafeThreadMain(thread);
  }
}
