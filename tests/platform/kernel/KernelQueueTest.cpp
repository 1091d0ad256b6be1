// Message queues: send-and-wait between threads, posting order, timed waits, peek and remove-at
// under the queue lock, and destruction with messages still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// KXTime counts nanoseconds here: 20 * 1000 * 1000 = 20,000,000.
const KXTime kShortWait = 20 * 1000 * 1000;  // 20 ms, for waits that are meant to run out

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    queue = kernel->CreateQueue();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use the queue
    // unchecked.
    ASSERT_NE(queue, nullptr);
  }
  // Any thread a test starts on the queue must be joined before the body ends, since the queue
  // goes away here.
  void TearDown() override { EXPECT_EQ(kernel->DestroyQueue(queue), KXError_OK); }

  // Takes the head message at once and releases it; returns its type, or -1 when there is none.
  int64_t TakeType() {
    KXMessage* message = kernel->WaitMessage(queue, 0);
    if (message == nullptr) return -1;
    // The type is copied out first because the message must not be touched once released. The
    // signed 64-bit result holds every 32-bit type and keeps -1 distinct.
    int64_t type = message->type;
    kernel->ReleaseMessage(queue, message);
    return type;
  }

  IKXKernel* kernel = nullptr;
  KXQueue* queue = nullptr;
};

// Shared between the test thread and the receiver thread. payloadSeen is a plain int, so it may be
// read only after a send has returned or the thread has been joined.
struct Receiver {
  IKXKernel* kernel;
  KXQueue* queue;
  std::atomic<int> handled{0};
  std::atomic<bool> handledBeforeRelease{false};
  int payloadSeen = 0;
};

// Handles messages until one of type 9 arrives; marks each handled before releasing it.
void ReceiveUntilQuit(void* argument) {
  Receiver* receiver = static_cast<Receiver*>(argument);
  for (;;) {
    KXMessage* message = receiver->kernel->WaitMessage(receiver->queue, kKXTimeInfinite);
    // An empty-handed wait is retried; only a type 9 message ends the loop.
    if (message == nullptr) continue;
    uint32_t type = message->type;
    if (message->payload != nullptr) receiver->payloadSeen = *static_cast<int*>(message->payload);
    // Counting comes before the release because the release is what lets a blocked sender go on.
    // In the opposite order the sender could read a count that is one short.
    receiver->handled.fetch_add(1);
    receiver->kernel->ReleaseMessage(receiver->queue, message);
    // The quit message is counted and released like the others before the thread ends, so the
    // sender waiting on it is let go.
    if (type == 9) return;
  }
}

TEST_F(QueueTest, SendReturnsOnlyAfterTheReceiverReleasedTheMessage) {
  // Only the first two members are given; the rest keep their defaults. The thread uses this local
  // object, so it must be joined before the test returns.
  Receiver receiver{kernel, queue};
  KXThread* thread = kernel->CreateThread();
  ASSERT_EQ(kernel->StartThread(thread, "receiver", ReceiveUntilQuit, &receiver), KXError_OK);

  int payload = 1234;
  for (int round = 1; round <= 3; ++round) {
    // Passing the address of a local is fine because the send blocks until the receiver is done
    // with the message. The count therefore equals the round at once, without polling.
    ASSERT_EQ(kernel->SendMessage(queue, 0, &payload), KXError_OK);
    EXPECT_EQ(receiver.handled.load(), round);
  }
  EXPECT_EQ(receiver.payloadSeen, 1234);

  ASSERT_EQ(kernel->SendMessage(queue, 9, nullptr), KXError_OK);
  EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  EXPECT_EQ(kernel->DestroyThread(thread), KXError_OK);
  EXPECT_EQ(kernel->GetMessageCount(queue), 0u);
}

TEST_F(QueueTest, ManySendersAndPostersAreAllServed) {
  Receiver receiver{kernel, queue};
  KXThread* thread = kernel->CreateThread();
  ASSERT_EQ(kernel->StartThread(thread, "receiver", ReceiveUntilQuit, &receiver), KXError_OK);

  struct Sender {
    IKXKernel* kernel;
    KXQueue* queue;
    bool post;
  };
  auto send = [](void* argument) {
    Sender* sender = static_cast<Sender*>(argument);
    for (int i = 0; i < 50; ++i) {
      // Posters return without waiting while senders block for each message, so the queue sees
      // both kinds interleaved.
      if (sender->post)
        sender->kernel->PostMessage(sender->queue, 1, nullptr);
      else
        sender->kernel->SendMessage(sender->queue, 1, nullptr);
    }
  };
  Sender senders[4] = {{kernel, queue, false}, {kernel, queue, true}, {kernel, queue, false}, {kernel, queue, true}};
  KXThread* threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = kernel->CreateThread();
    ASSERT_EQ(kernel->StartThread(threads[i], "sender", send, &senders[i]), KXError_OK);
  }
  // The quit message may go in only after all four threads are done; any message queued behind it
  // would never be handled.
  for (KXThread* sender : threads) {
    EXPECT_EQ(kernel->JoinThread(sender, kKXTimeInfinite), KXError_OK);
    kernel->DestroyThread(sender);
  }
  ASSERT_EQ(kernel->SendMessage(queue, 9, nullptr), KXError_OK);
  EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  kernel->DestroyThread(thread);
  // 4 threads x 50 messages = 200, plus the quit message, which is counted too.
  EXPECT_EQ(receiver.handled.load(), 201);
}

// A limited wait runs for its whole limit before it gives up (measured on the monotonic clock,
// which only bounds it from below).
TEST_F(QueueTest, WaitOnAnEmptyQueueRunsOutAndGivesNull) {
  // A limit of zero only polls the queue.
  EXPECT_EQ(kernel->WaitMessage(queue, 0), nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kernel->WaitMessage(queue, kShortWait), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(kShortWait));
  // A negative limit also ends with null; it does not count as infinite.
  EXPECT_EQ(kernel->WaitMessage(queue, -5), nullptr);
}

TEST_F(QueueTest, PostedMessagesComeOutInOrderWithTheirPayloads) {
  int payloads[3] = {10, 20, 30};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(kernel->PostMessage(queue, i, &payloads[i]), KXError_OK);
  EXPECT_EQ(kernel->GetMessageCount(queue), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    KXMessage* message = kernel->WaitMessage(queue, kKXTimeInfinite);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type, i);
    // Addresses are compared, not values: the queue passes on the pointer itself, so the array
    // must outlive the messages.
    EXPECT_EQ(message->payload, &payloads[i]);
    EXPECT_EQ(kernel->ReleaseMessage(queue, message), KXError_OK);
  }
  EXPECT_EQ(kernel->GetMessageCount(queue), 0u);
}

TEST_F(QueueTest, PeekLeavesMessagesAndRemoveAtTakesOne) {
  // Positions count from the head: 0 holds 2, 1 and 2 hold 8, and 3 holds 4. Index 4 is the first
  // one out of range.
  for (uint32_t type : {2u, 8u, 8u, 4u}) kernel->PostMessage(queue, type, nullptr);

  // The lock keeps positions steady between a peek and the removal that relies on it.
  ASSERT_EQ(kernel->LockQueue(queue), KXError_OK);
  ASSERT_NE(kernel->PeekMessage(queue, 3), nullptr);
  EXPECT_EQ(kernel->PeekMessage(queue, 3)->type, 4u);
  EXPECT_EQ(kernel->PeekMessage(queue, 4), nullptr);
  EXPECT_EQ(kernel->RemoveMessageAt(queue, 4), nullptr);

  // Take the run of 8s that follows the head, as the player thread merges input.
  KXMessage* taken = kernel->RemoveMessageAt(queue, 1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->type, 8u);
  // After the first removal the queue is 2, 8, 4, so position 1 is an 8 again: the held message is
  // released and the next taken. That leaves 2, 4, and the 4 ends the loop. The null test covers a
  // run that reaches the end of the queue.
  while (kernel->PeekMessage(queue, 1) != nullptr && kernel->PeekMessage(queue, 1)->type == 8) {
    kernel->ReleaseMessage(queue, taken);
    taken = kernel->RemoveMessageAt(queue, 1);
  }
  // The last message taken is still held when the loop ends and needs its own release.
  kernel->ReleaseMessage(queue, taken);
  EXPECT_EQ(kernel->GetMessageCount(queue), 2u);
  ASSERT_EQ(kernel->UnlockQueue(queue), KXError_OK);

  EXPECT_EQ(TakeType(), 2);
  EXPECT_EQ(TakeType(), 4);
  EXPECT_EQ(TakeType(), -1);
}

TEST_F(QueueTest, TheQueueLockHoldsOffOtherThreadsUntilUnlocked) {
  struct Poster {
    IKXKernel* kernel;
    KXQueue* queue;
    KXEvent* posted;
  } poster{kernel, queue, kernel->CreateEvent()};
  auto post = [](void* argument) {
    Poster* p = static_cast<Poster*>(argument);
    p->kernel->PostMessage(p->queue, 5, nullptr);
    // The signal comes after the post, so an unsignalled event shows that the post has not got
    // through yet.
    p->kernel->SignalEvent(p->posted);
  };

  ASSERT_EQ(kernel->LockQueue(queue), KXError_OK);
  ASSERT_EQ(kernel->LockQueue(queue), KXError_OK);  // the lock nests for its owner
  KXThread* thread = kernel->CreateThread();
  ASSERT_EQ(kernel->StartThread(thread, "poster", post, &poster), KXError_OK);
  // Zero means the wait ran out. The poster is blocked in PostMessage, while the lock's owner can
  // still ask for the count.
  EXPECT_EQ(kernel->WaitEvent(poster.posted, kShortWait), 0);
  EXPECT_EQ(kernel->GetMessageCount(queue), 0u);
  // The lock was taken twice, so this unlock leaves it held once and the poster still waits; the
  // next one frees it.
  kernel->UnlockQueue(queue);
  EXPECT_EQ(kernel->WaitEvent(poster.posted, kShortWait), 0);
  kernel->UnlockQueue(queue);

  EXPECT_NE(kernel->WaitEvent(poster.posted, kKXTimeInfinite), 0);
  // The poster may still be inside SignalEvent when the wait returns, so it is joined before the
  // event is destroyed.
  EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  kernel->DestroyThread(thread);
  kernel->DestroyEvent(poster.posted);
  EXPECT_EQ(TakeType(), 5);
  // Nobody holds the lock any more, so one unlock too many is reported as a usage error.
  EXPECT_EQ(kernel->UnlockQueue(queue), KXError_Usage);
}

TEST_F(QueueTest, DestroyingAQueueFreesThePostedMessagesLeftInIt) {
  KXQueue* other = kernel->CreateQueue();
  // These are posted, not sent: with no receiver on this queue, a send would never return.
  kernel->PostMessage(other, 1, nullptr);
  kernel->PostMessage(other, 2, nullptr);
  EXPECT_EQ(kernel->DestroyQueue(other), KXError_OK);  // the leak checker sees the rest
}

TEST_F(QueueTest, NullQueuesAreRefused) {
  EXPECT_EQ(kernel->PostMessage(nullptr, 1, nullptr), KXError_InvalidParameters);
  EXPECT_EQ(kernel->SendMessage(nullptr, 1, nullptr), KXError_InvalidParameters);
  EXPECT_EQ(kernel->WaitMessage(nullptr, 0), nullptr);
  EXPECT_EQ(kernel->ReleaseMessage(queue, nullptr), KXError_InvalidParameters);
}

}  // namespace
