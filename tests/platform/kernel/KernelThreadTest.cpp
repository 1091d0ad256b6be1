// Threads, mutexes and events: names, stack sizes, joins with a time limit, restarts, recursive
// locking under contention, and events that stay signalled until reset.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// Runs real threads against the kernel's thread, mutex and event calls. In the fixture tests,
// WaitAtGate runs on the new thread, notes its name and stack size in the shared Gate, blocks
// until the open event is signalled and then signals done. The test thus decides how long the
// thread lives: signalling open before the start lets it run straight through, and signalling
// later holds it. No lock guards the Gate's fields, so the tests read them only after a join. The
// mutex and event tests use no fixture and hand their threads small structs of their own.
const KXTime kShortWait = 20 * 1000 * 1000;

// The thread works on this object through a pointer, so the object and its events must outlast the
// thread. A null done means that nobody is told of the end.
struct Gate {
  IKXKernel* kernel;
  KXEvent* open;
  KXEvent* done;
  char name[32];
  size_t stackSize;
};

// Records its own name and stack size, then waits for the gate to open.
void WaitAtGate(void* argument) {
  Gate* gate = static_cast<Gate*>(argument);
  pthread_getname_np(pthread_self(), gate->name, sizeof(gate->name));
  pthread_attr_t attributes;
  // On success this call fills the attributes with the running thread's real values, and they must
  // then be destroyed. On failure stackSize keeps its earlier value.
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &gate->stackSize);
    pthread_attr_destroy(&attributes);
  }
  gate->kernel->WaitEvent(gate->open, kKXTimeInfinite);
  if (gate->done != nullptr) gate->kernel->SignalEvent(gate->done);
}

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    gate = Gate{kernel, kernel->CreateEvent(), kernel->CreateEvent(), {}, 0};
  }
  // Both events are destroyed here, so a test must see its thread finished with the gate before it
  // returns.
  void TearDown() override {
    kernel->DestroyEvent(gate.open);
    kernel->DestroyEvent(gate.done);
  }

  IKXKernel* kernel = nullptr;
  Gate gate{};
};

TEST_F(ThreadTest, JoinRunsOutWhileTheThreadRunsAndSucceedsOnceItEnded) {
  KXThread* thread = kernel->CreateThread();
  ASSERT_EQ(kernel->StartThread(thread, "gatekeeper", WaitAtGate, &gate), KXError_OK);
  // The gate is still closed, so the thread cannot end and both limits, 20 ms and none at all,
  // must run out. A join that times out leaves the thread joinable, as the unlimited join below
  // shows.
  EXPECT_EQ(kernel->JoinThread(thread, kShortWait), KXError_Timeout);
  EXPECT_EQ(kernel->JoinThread(thread, 0), KXError_Timeout);
  // A thread object whose run has not been joined refuses a second start.
  EXPECT_EQ(kernel->StartThread(thread, "again", WaitAtGate, &gate), KXError_Usage);
  kernel->SignalEvent(gate.open);
  EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  EXPECT_EQ(kernel->JoinThread(thread, 0), KXError_OK);  // nothing left to join
  EXPECT_EQ(kernel->DestroyThread(thread), KXError_OK);
}

TEST_F(ThreadTest, AThreadCarriesItsNameCutToWhatTheSystemKeeps) {
  struct Case {
    const char* name;
    // Linux keeps 15 characters and a terminator: the first name has 14 and stays whole, the
    // second is cut after its fifteenth.
    const char* kept;
  } cases[] = {{"VireoMainstage", "VireoMainstage"}, {"ThreadedStreamPlayerFeeder", "ThreadedStreamP"}};
  for (const Case& c : cases) {
    kernel->ResetEvent(gate.open);
    KXThread* thread = kernel->CreateThread();
    // Opening the gate before the start lets the thread pass without waiting, so the join below
    // needs no further signal.
    kernel->SignalEvent(gate.open);
    ASSERT_EQ(kernel->StartThread(thread, c.name, WaitAtGate, &gate), KXError_OK);
    ASSERT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
    EXPECT_STREQ(gate.name, c.kept);
    kernel->DestroyThread(thread);
  }
}

TEST_F(ThreadTest, StackSizeAndPriorityAreTakenBeforeTheStart) {
  KXThread* thread = kernel->CreateThread();
  size_t standard = kernel->GetThreadStackSize(thread);
  ASSERT_GT(standard, 0u);
  // The request exceeds the standard size on purpose: a thread that ignored it and got the
  // standard stack would fail the check on gate.stackSize. That check accepts more, since the
  // system may round up.
  EXPECT_EQ(kernel->SetThreadStackSize(thread, standard + 16384), KXError_OK);
  EXPECT_EQ(kernel->GetThreadStackSize(thread), standard + 16384);
  EXPECT_EQ(kernel->SetThreadPriority(thread, 192), KXError_OK);
  EXPECT_EQ(kernel->GetThreadPriority(thread), 192);

  kernel->SignalEvent(gate.open);
  ASSERT_EQ(kernel->StartThread(thread, "sized", WaitAtGate, &gate), KXError_OK);
  ASSERT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  EXPECT_GE(gate.stackSize, standard + 16384);

  // A joined thread object starts again.
  ASSERT_EQ(kernel->StartThread(thread, "second run", WaitAtGate, &gate), KXError_OK);
  // The gate is still open from the first run, because a signal lasts until it is reset, so this
  // run ends by itself too.
  EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
  kernel->DestroyThread(thread);
}

TEST_F(ThreadTest, DestroyingARunningThreadLetsItFinishOnItsOwn) {
  KXThread* thread = kernel->CreateThread();
  ASSERT_EQ(kernel->StartThread(thread, "orphan", WaitAtGate, &gate), KXError_OK);
  // The thread is held at the closed gate here, so a destroy that waited for its end would never
  // return.
  EXPECT_EQ(kernel->DestroyThread(thread), KXError_OK);
  kernel->SignalEvent(gate.open);
  // After the destroy there is no object left to join, so the done event is how the test learns
  // that the thread got past the gate.
  EXPECT_NE(kernel->WaitEvent(gate.done, kKXTimeInfinite), 0);
  kernel->Sleep(kShortWait);  // let it leave before its gate is destroyed
}

TEST_F(ThreadTest, BadThreadArgumentsAreRefused) {
  EXPECT_EQ(kernel->StartThread(nullptr, "x", WaitAtGate, &gate), KXError_InvalidParameters);
  KXThread* thread = kernel->CreateThread();
  // The refused start leaves the thread unstarted, so it is destroyed below without a join.
  EXPECT_EQ(kernel->StartThread(thread, "x", nullptr, nullptr), KXError_InvalidParameters);
  EXPECT_EQ(kernel->SetThreadStackSize(thread, 0), KXError_InvalidParameters);
  EXPECT_EQ(kernel->JoinThread(nullptr, 0), KXError_InvalidParameters);
  kernel->DestroyThread(thread);
}

TEST(MutexTest, IsRecursiveAndKeepsContendingThreadsApart) {
  IKXKernel* kernel = KXKernel_GetKernel();
  struct Shared {
    IKXKernel* kernel;
    KXMutex* mutex;
    int counter;
  } shared{kernel, kernel->CreateMutex(), 0};
  ASSERT_NE(shared.mutex, nullptr);
  auto count = [](void* argument) {
    Shared* s = static_cast<Shared*>(argument);
    for (int i = 0; i < 1000; ++i) {
      s->kernel->LockMutex(s->mutex);
      // With a mutex that is not recursive, this second lock by the same thread would block
      // forever. Other threads get in only after both unlocks.
      s->kernel->LockMutex(s->mutex);
      // Reading and writing in two steps makes a missing lock show: two threads that both read 41
      // would both write 42, and the total would end below 4000.
      int seen = s->counter;
      s->counter = seen + 1;
      s->kernel->UnlockMutex(s->mutex);
      s->kernel->UnlockMutex(s->mutex);
    }
  };
  KXThread* threads[4];
  for (KXThread*& thread : threads) {
    thread = kernel->CreateThread();
    ASSERT_EQ(kernel->StartThread(thread, "counter", count, &shared), KXError_OK);
  }
  for (KXThread* thread : threads) {
    EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
    kernel->DestroyThread(thread);
  }
  EXPECT_EQ(shared.counter, 4000);
  EXPECT_EQ(kernel->DestroyMutex(shared.mutex), KXError_OK);
}

TEST(EventTest, StaysSignalledUntilResetAndTimesOutOtherwise) {
  IKXKernel* kernel = KXKernel_GetKernel();
  KXEvent* event = kernel->CreateEvent();
  // A new event starts unsignalled, and a limit of 0 asks for its state without waiting.
  EXPECT_EQ(kernel->WaitEvent(event, 0), 0);
  // The limited wait runs for its whole limit (the monotonic clock bounds it from below).
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kernel->WaitEvent(event, kShortWait), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(kShortWait));
  EXPECT_EQ(kernel->SignalEvent(event), KXError_OK);
  EXPECT_NE(kernel->WaitEvent(event, kKXTimeInfinite), 0);
  // The wait before this one did not use up the signal, so even a wait without time succeeds.
  EXPECT_NE(kernel->WaitEvent(event, 0), 0);
  EXPECT_EQ(kernel->ResetEvent(event), KXError_OK);
  EXPECT_EQ(kernel->WaitEvent(event, 0), 0);
  // A null event gives the same 0 as a wait that ran out.
  EXPECT_EQ(kernel->WaitEvent(nullptr, 0), 0);
  kernel->DestroyEvent(event);
}

TEST(EventTest, ASignalFromAnotherThreadEndsAnUnlimitedWait) {
  IKXKernel* kernel = KXKernel_GetKernel();
  struct Pair {
    IKXKernel* kernel;
    KXEvent* event;
  } pair{kernel, kernel->CreateEvent()};
  KXThread* thread = kernel->CreateThread();
  auto signal = [](void* argument) {
    Pair* p = static_cast<Pair*>(argument);
    // The pause of 1 ms gives the test time to begin its wait. Should the signal come first, the
    // wait still ends, because the event stays signalled.
    p->kernel->Sleep(1000 * 1000);
    p->kernel->SignalEvent(p->event);
  };
  ASSERT_EQ(kernel->StartThread(thread, "signaller", signal, &pair), KXError_OK);
  EXPECT_NE(kernel->WaitEvent(pair.event, kKXTimeInfinite), 0);
  // The join comes before the destroy calls because the thread uses pair and its event until
  // SignalEvent returns.
  kernel->JoinThread(thread, kKXTimeInfinite);
  kernel->DestroyThread(thread);
  kernel->DestroyEvent(pair.event);
}

}  // namespace
