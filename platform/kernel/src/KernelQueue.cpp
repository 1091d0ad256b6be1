// Kernel message queues: posted and sent messages in arrival order, timed waits, and a queue lock
// that one thread can hold across several operations (peek, remove-at) while others wait.
#include <deque>
#include <new>

#include "KernelParts.h"

namespace kx {
namespace core {

namespace {

struct QueuedMessage : KXMessage {
  bool sent;      // a sender waits until the receiver releases it
  bool released;  // set by the release that lets the sender go
};

}  // namespace

// One mutex guards everything and one condition announces every change; the queue lock is a
// recursive ownership record on top of them, so a thread holding it can still wait for messages.
struct KXQueue {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  std::deque<QueuedMessage*> messages;
  pthread_t lockOwner;
  uint32_t lockDepth;
  uint32_t waitingSenders;
};

namespace kernel {

namespace {

bool HeldByOther(const KXQueue* queue) {
  return queue->lockDepth != 0 && !pthread_equal(queue->lockOwner, pthread_self());
}

// Takes the queue's mutex once no other thread holds the queue lock.
void Enter(KXQueue* queue) {
  pthread_mutex_lock(&queue->mutex);
  while (HeldByOther(queue)) pthread_cond_wait(&queue->changed, &queue->mutex);
}

void Leave(KXQueue* queue, bool announce) {
  if (announce) pthread_cond_broadcast(&queue->changed);
  pthread_mutex_unlock(&queue->mutex);
}

QueuedMessage* Take(KXQueue* queue, uint32_t index) {
  if (index >= queue->messages.size()) return nullptr;
  QueuedMessage* message = queue->messages[index];
  queue->messages.erase(queue->messages.begin() + index);
  return message;
}

}  // namespace

KXQueue* QueueCreate() {
  KXQueue* queue = new (std::nothrow) KXQueue();
  if (queue == nullptr) return nullptr;
  pthread_mutex_init(&queue->mutex, nullptr);
  InitMonotonicCondition(&queue->changed);
  return queue;
}

KXError QueueLock(KXQueue* queue) {
  if (queue == nullptr) return KXError_InvalidParameters;
  Enter(queue);
  queue->lockOwner = pthread_self();
  ++queue->lockDepth;
  Leave(queue, false);
  return KXError_OK;
}

KXError QueueUnlock(KXQueue* queue) {
  if (queue == nullptr) return KXError_InvalidParameters;
  pthread_mutex_lock(&queue->mutex);
  if (queue->lockDepth == 0 || HeldByOther(queue)) {
    pthread_mutex_unlock(&queue->mutex);
    return KXError_Usage;
  }
  --queue->lockDepth;
  Leave(queue, queue->lockDepth == 0);
  return KXError_OK;
}

KXError QueuePost(KXQueue* queue, uint32_t type, void* payload) {
  if (queue == nullptr) return KXError_InvalidParameters;
  QueuedMessage* message = new (std::nothrow) QueuedMessage();
  if (message == nullptr) return KXError_NoMemory;
  message->type = type;
  message->payload = payload;
  Enter(queue);
  queue->messages.push_back(message);
  Leave(queue, true);
  return KXError_OK;
}

KXError QueueSend(KXQueue* queue, uint32_t type, void* payload) {
  if (queue == nullptr) return KXError_InvalidParameters;
  QueuedMessage message;
  message.type = type;
  message.payload = payload;
  message.sent = true;
  message.released = false;
  Enter(queue);
  queue->messages.push_back(&message);
  ++queue->waitingSenders;
  pthread_cond_broadcast(&queue->changed);
  while (!message.released) pthread_cond_wait(&queue->changed, &queue->mutex);
  --queue->waitingSenders;
  Leave(queue, true);
  return KXError_OK;
}

KXMessage* QueueWait(KXQueue* queue, KXTime timeLimit) {
  if (queue == nullptr) return nullptr;
  timespec deadline;
  bool limited = DeadlineFor(timeLimit, &deadline);
  pthread_mutex_lock(&queue->mutex);
  bool inTime = true;
  while ((HeldByOther(queue) || queue->messages.empty()) && inTime)
    inTime = WaitUntil(&queue->changed, &queue->mutex, limited ? &deadline : nullptr);
  QueuedMessage* message = HeldByOther(queue) ? nullptr : Take(queue, 0);
  Leave(queue, false);
  return message;
}

KXError QueueRelease(KXQueue* queue, KXMessage* message) {
  if (queue == nullptr || message == nullptr) return KXError_InvalidParameters;
  QueuedMessage* queued = static_cast<QueuedMessage*>(message);
  pthread_mutex_lock(&queue->mutex);
  if (!queued->sent) {
    pthread_mutex_unlock(&queue->mutex);
    delete queued;
    return KXError_OK;
  }
  // The record lives on the sender's stack: once released, it must not be touched again.
  queued->released = true;
  Leave(queue, true);
  return KXError_OK;
}

uint32_t QueueCount(KXQueue* queue) {
  if (queue == nullptr) return 0;
  Enter(queue);
  uint32_t count = static_cast<uint32_t>(queue->messages.size());
  Leave(queue, false);
  return count;
}

KXMessage* QueuePeek(KXQueue* queue, uint32_t index) {
  if (queue == nullptr) return nullptr;
  Enter(queue);
  KXMessage* message = index < queue->messages.size() ? queue->messages[index] : nullptr;
  Leave(queue, false);
  return message;
}

KXMessage* QueueRemoveAt(KXQueue* queue, uint32_t index) {
  if (queue == nullptr) return nullptr;
  Enter(queue);
  QueuedMessage* message = Take(queue, index);
  Leave(queue, false);
  return message;
}

KXError QueueDestroy(KXQueue* queue) {
  if (queue == nullptr) return KXError_InvalidParameters;
  pthread_mutex_lock(&queue->mutex);
  for (QueuedMessage* message : queue->messages) {
    if (message->sent)
      message->released = true;
    else
      delete message;
  }
  queue->messages.clear();
  pthread_cond_broadcast(&queue->changed);
  // Senders let go above still wait inside the condition; it may only go once they have left.
  while (queue->waitingSenders != 0) pthread_cond_wait(&queue->changed, &queue->mutex);
  pthread_mutex_unlock(&queue->mutex);
  pthread_cond_destroy(&queue->changed);
  pthread_mutex_destroy(&queue->mutex);
  delete queue;
  return KXError_OK;
}

}  // namespace kernel
}  // namespace core
}  // namespace kx
