// IProcHost: named locks and named shared memory under the base directory, between objects of
// one process and between processes, and the names it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kx/core/IProcHost.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

const KXTime kShortWait = 50000000;  // 50 ms

class ProcHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    char pattern[] = "/tmp/vireo-prochost-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    host = static_cast<IProcHost*>(kernel->AcquireModule("IProcHost"));
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    kernel->ReleaseModule(host);
    unsetenv("VIREO_BASE_DIR");
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
  }

  IKXKernel* kernel = nullptr;
  IProcHost* host = nullptr;
  std::string base;
};

TEST_F(ProcHostTest, NamesThatCouldLeaveTheBaseDirectoryAreRefused) {
  const char* const names[] = {"",
                               ".hidden",
                               "../x",
                               "a/b",
                               "with space",
                               nullptr,
                               "12345678901234567890123456789012345678901234567890123456789012345"};
  for (const char* name : names) {
    SCOPED_TRACE(name != nullptr ? name : "(null)");
    EXPECT_EQ(host->CreateNamedLock(name), nullptr);
    EXPECT_EQ(host->OpenSharedMemory(name, 64, kKXSharedMemoryCreate), nullptr);
  }
  EXPECT_EQ(host->OpenSharedMemory("Segment", 0, kKXSharedMemoryCreate), nullptr) << "size 0";
  EXPECT_EQ(host->OpenSharedMemory("Segment", 64, 0), nullptr) << "not made without the create flag";
}

// Two lock objects of one name exclude each other also in one thread; another name is apart;
// the lock of a process that dies is free again.
TEST_F(ProcHostTest, ANamedLockExcludesOtherHoldersHereAndInOtherProcesses) {
  IKXNamedLock* first = host->CreateNamedLock("Store");
  IKXNamedLock* second = host->CreateNamedLock("Store");
  IKXNamedLock* other = host->CreateNamedLock("Other");
  ASSERT_TRUE(first != nullptr && second != nullptr && other != nullptr);
  EXPECT_EQ(first->Lock(kKXTimeInfinite), KXError_OK);
  EXPECT_EQ(first->Lock(kShortWait), KXError_Usage) << "not recursive";
  EXPECT_EQ(second->Lock(kShortWait), KXError_Timeout);
  EXPECT_EQ(other->Lock(kShortWait), KXError_OK);
  EXPECT_EQ(first->Unlock(), KXError_OK);
  EXPECT_EQ(first->Unlock(), KXError_Usage);
  EXPECT_EQ(second->Lock(kShortWait), KXError_OK);
  second->Unlock();

  // A child takes the lock and is killed holding it.
  int taken[2];
  ASSERT_EQ(pipe(taken), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IKXNamedLock* lock = host->CreateNamedLock("Store");
    if (lock == nullptr || lock->Lock(kKXTimeInfinite) != KXError_OK || write(taken[1], "t", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char signal = 0;
  ASSERT_EQ(read(taken[0], &signal, 1), 1);
  EXPECT_EQ(first->Lock(kShortWait), KXError_Timeout) << "the child holds it";
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(first->Lock(kKXTimeInfinite), KXError_OK) << "its lock died with it";
  close(taken[0]);
  close(taken[1]);
  host->DestroyNamedLock(first);  // held: unlocked on the way
  EXPECT_EQ(second->Lock(kShortWait), KXError_OK);
  host->DestroyNamedLock(second);
  host->DestroyNamedLock(other);
  host->DestroyNamedLock(nullptr);

  struct stat info;
  ASSERT_EQ(stat((base + "/prochost-Store.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A segment comes back locked; the first open makes it zero-filled, later opens see its bytes.
TEST_F(ProcHostTest, SharedMemoryIsMadeOnceZeroFilledAndSeenByEveryOpener) {
  IKXSharedMemory* made = host->OpenSharedMemory("Segment", 1000, kKXSharedMemoryCreate);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->WasCreated());
  ASSERT_EQ(made->GetSize(), 1000u);
  auto* bytes = static_cast<uint8_t*>(made->GetAddress());
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << i;
  memcpy(bytes, "shared", 7);
  EXPECT_EQ(made->Unlock(), KXError_OK);

  IKXSharedMemory* again = host->OpenSharedMemory("Segment", 500, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->WasCreated());
  EXPECT_EQ(again->GetSize(), 1000u) << "an existing segment keeps its size";
  EXPECT_STREQ(static_cast<char*>(again->GetAddress()), "shared");
  EXPECT_EQ(made->Lock(kShortWait), KXError_Timeout) << "the open holds the segment's lock";
  host->CloseSharedMemory(again);  // unlocks
  EXPECT_EQ(made->Lock(kShortWait), KXError_OK);
  made->Unlock();
  host->CloseSharedMemory(made);
  host->CloseSharedMemory(nullptr);

  struct stat info;
  ASSERT_EQ(stat((base + "/prochost-Segment.shm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A file that others may read is not trusted as a segment.
  chmod((base + "/prochost-Segment.shm").c_str(), 0644);
  EXPECT_EQ(host->OpenSharedMemory("Segment", 1000, kKXSharedMemoryCreate), nullptr);
}

}  // namespace
