// Cooperative threads run from the tick, the file layer over the host's FileAccess group,
// and the engine's clock.
#include "platform/GlintFile.h"
#include "platform/PlatformPlayer.h"
#include "platform/PlatformTime.h"
#include "platform/SafeThread.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>
#include <vector>

namespace {

// An owner whose entry records each slice and whether it saw the stop flag.
struct Worker {
  TSafeThread thread;
  std::string name;
  std::vector<std::string>* log;
  // One call is one slice: the entry returns to give up its turn, and the thread stays registered
  // until it is stopped. The argument is the Worker that was handed to Start.
  static void Entry(void* argument) {
    auto* self = static_cast<Worker*>(argument);
    self->log->push_back(self->name + (self->thread.IsStopping() ? " stop" : ""));
  }
};

TEST(SafeThreadTest, ThreadsRunASliceEachInSlotOrderAndAFourthIsNeverServiced) {
  // The log and the queue are declared before the workers so that they outlive them: a worker
  // destroyed while running still calls its entry and gives up its slot.
  std::vector<std::string> log;
  ThreadQueue queue;
  Worker a{{}, "a", &log}, b{{}, "b", &log}, c{{}, "c", &log}, d{{}, "d", &log};
  // Start only registers the thread; the entry first runs when the queue is serviced. The queue
  // has three slots, so the fourth worker gets none.
  for (Worker* w : {&a, &b, &c, &d}) w->thread.Start(&queue, &Worker::Entry, w, 0, 0);
  EXPECT_TRUE(d.thread.IsRunning()) << "a thread that found the queue full still reports running";
  ServiceVideoThreads(&queue);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

  log.clear();
  // Stop calls the entry with the stop flag up, then clears both flags and empties the slot. The
  // next service passes over the gap.
  b.thread.Stop(0);
  EXPECT_EQ(log, (std::vector<std::string>{"b stop"})) << "stopping runs the entry once more, synchronously";
  EXPECT_FALSE(b.thread.IsRunning());
  EXPECT_FALSE(b.thread.IsStopping());
  EXPECT_EQ(queue.slots[1], nullptr);
  log.clear();
  ServiceVideoThreads(&queue);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));

  // A freed slot takes the next registration.
  log.clear();
  // Having no slot does not spare this worker its last call, since it still counts as running.
  // Started again, it takes slot 1 and so runs between a and c: the order follows the slots, not
  // the time of starting.
  d.thread.Stop(0);
  d.thread.Start(&queue, &Worker::Entry, &d, 0, 0);
  EXPECT_EQ(queue.slots[1], &d.thread);
  ServiceVideoThreads(&queue);
  EXPECT_EQ(log, (std::vector<std::string>{"d stop", "a", "d", "c"}));
  // A null queue is accepted and does nothing.
  ServiceVideoThreads(nullptr);
}

TEST(SafeThreadTest, StoppingAThreadThatNeverStartedCallsNothing) {
  std::vector<std::string> log;
  ThreadQueue queue;
  Worker idle{{}, "idle", &log};
  Worker other{{}, "other", &log};
  other.thread.Start(&queue, &Worker::Entry, &other, 0, 0);
  // Without a start there is no entry to call and no slot to free, and the neighbour's slot must
  // stay as it is.
  idle.thread.Stop(0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(queue.slots[0], &other.thread);
  other.thread.Stop(0);
  log.clear();
  // The destructor of a thread stopped already calls nothing more.
}

TEST(SafeThreadTest, DestroyingARunningThreadStopsIt) {
  std::vector<std::string> log;
  ThreadQueue queue;
  {
    Worker w{{}, "w", &log};
    w.thread.Start(&queue, &Worker::Entry, &w, 0, 0);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"w stop"}));
  EXPECT_EQ(queue.slots[0], nullptr);
  TThreadWait wait;
  // No second thread exists here to wake a waiting one, so each of these calls has to come back by
  // itself.
  wait.Kick();
  wait.Wait(1000);
  wait.DoSleep(1000);
  wait.DoYield();
}

class GlintFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    // Creating the player may call the host too; clearing the record lets a test compare the whole
    // list of calls with its own file operations.
    host.ClearCalls();
  }
  FakeHost host;
  PlayerHost block{&host};
  PlatformPlayer* player = nullptr;
};

TEST_F(GlintFileTest, FilesGoThroughTheHostsFileAccessGroup) {
  int handle = 0;
  host.onCall = [&](PX_Object*, int group, int slot) {
    if (group == SI_Group_FileAccess && slot == 0) handle = 1;
  };
  // The slots are open 0, close 1, read 2, size 3 and seek 4, as the recorded order further down
  // confirms.
  host.SetAnswer(SI_Group_FileAccess, 0, 1);
  host.SetAnswer(SI_Group_FileAccess, 2, 10);
  // The low 32 bits of this size are all zero, so a size cut to 32 bits would come out as 0.
  host.SetAnswer(SI_Group_FileAccess, 3, int64_t(5) << 32);
  host.SetAnswer(SI_Group_FileAccess, 4, 1);
  void* file = nullptr;
  EXPECT_EQ(GlintFileOpen(player, &file, "movie.flv", kGlintFileRead), 1);
  EXPECT_EQ(handle, 1);
  char buffer[16];
  // The result is the host's count, 10, and not the 16 bytes that were asked for.
  EXPECT_EQ(GlintFileRead(player, file, buffer, sizeof(buffer)), 10u);
  EXPECT_EQ(GlintFileSize(player, file), int64_t(5) << 32) << "sizes beyond 4 GB pass through";
  EXPECT_EQ(GlintFileSeek(player, file, 100, 2), 1);
  GlintFileClose(player, file);
  EXPECT_EQ(host.calls(), (std::vector<FakeHost::Call>{{17, 0}, {17, 2}, {17, 3}, {17, 4}, {17, 1}}));
  EXPECT_EQ(GlintFileTell(player, file), 0);
  EXPECT_EQ(GlintFileDelete("movie.flv"), 0);
  // The hook refers to the local handle, so it is removed before that variable goes out of scope.
  host.onCall = nullptr;
}

TEST_F(GlintFileTest, OnlyReadingIsAskedForAndARefusalIsZero) {
  void* file = nullptr;
  EXPECT_EQ(GlintFileOpen(player, &file, "a", EGlintFileMode(3)), 0);
  EXPECT_TRUE(host.calls().empty()) << "another mode makes no host call";
  EXPECT_EQ(GlintFileOpen(player, &file, "a", kGlintFileRead), 0) << "the host answered 0";
  EXPECT_EQ(host.CallCount(SI_Group_FileAccess, 0), 1);
}

TEST(PlatformTimeTest, TheClockIsWallClockMillisecondsAndTheApproximateOneSeconds) {
  timeval before = {};
  gettimeofday(&before, nullptr);
  uint32_t ms = SI_GetTime();
  uint32_t seconds = SI_GetApproxTime();
  uint32_t expected = uint32_t(uint64_t(before.tv_sec) * 1000u + uint64_t(before.tv_usec) / 1000u);
  // Unsigned subtraction keeps the check valid across the wrap: an expected 4294967290 and a
  // reading of 4 differ by 10. A clock running behind would give a huge number and fail.
  EXPECT_LT(ms - expected, 60000u) << "the same clock, wrapping at 32 bits";
  EXPECT_LE(seconds - ms / 1000u, 60u);
}

}  // namespace
