// The device sound notifier: marks from the emulator's thread become at most one engine notice
// per service pass, a start always before the end it belongs to.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DeviceSoundManager.h"
#include "HostTestSupport.h"
#include "KXMemory.h"

using glint::DeviceSoundManager;

namespace {

enum Mark { kStarted, kCompleted, kStopped, kPass };

TEST(DeviceSoundManagerTest, MarksBecomeOneNoticeAPass) {
  const int kNone = DeviceSoundManager::kNoticeNone;
  struct Case {
    const char* name;
    std::vector<Mark> marks;   // kPass runs one service pass
    std::vector<int> notices;  // one per pass
  } cases[] = {
      {"started and completed between passes", {kStarted, kCompleted, kPass, kPass, kPass}, {0, 1, kNone}},
      {"completed before started waits", {kCompleted, kPass, kStarted, kPass, kPass}, {kNone, 0, 1}},
      {"stopped ends a sound", {kStarted, kPass, kStopped, kPass}, {0, 2}},
      {"completed wins over stopped", {kStarted, kPass, kStopped, kCompleted, kPass, kPass}, {0, 1, kNone}},
      {"a second start while playing waits for the end",
       {kStarted, kPass, kStarted, kPass, kCompleted, kPass, kPass},
       {0, kNone, 1, 0}},
      {"nothing marked", {kPass}, {kNone}},
  };
  kx::core::IKXKernel* kernel = HostTestKernel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSoundManager* manager = DeviceSoundManager::Create(kernel, nullptr);
    ASSERT_NE(manager, nullptr);
    std::vector<int> notices;
    for (Mark mark : c.marks) {
      if (mark == kStarted)
        manager->MarkStarted();
      else if (mark == kCompleted)
        manager->MarkCompleted();
      else if (mark == kStopped)
        manager->MarkStopped();
      else
        notices.push_back(manager->Service());
    }
    EXPECT_EQ(notices, c.notices);
    KXDelete(manager);
  }
}

// Marks set on another thread while the player thread serves: every sound is reported as one
// start and then one end.
TEST(DeviceSoundManagerTest, MarksFromAnotherThreadAreNeitherLostNorReordered) {
  DeviceSoundManager* manager = DeviceSoundManager::Create(HostTestKernel(), nullptr);
  ASSERT_NE(manager, nullptr);
  const int kSounds = 100;
  std::atomic<int> reported{0};
  std::thread emulator([&] {
    for (int i = 0; i < kSounds; ++i) {
      manager->MarkStarted();
      manager->MarkCompleted();
      // The next sound comes once this one has been reported, as the engine's stop and
      // play come after the notice.
      while (reported.load() < 2 * (i + 1)) std::this_thread::yield();
    }
  });
  std::vector<int> notices;
  while (notices.size() < size_t(2 * kSounds)) {
    int notice = manager->Service();
    if (notice == DeviceSoundManager::kNoticeNone) continue;
    notices.push_back(notice);
    reported.store(int(notices.size()));
  }
  emulator.join();
  for (size_t i = 0; i < notices.size(); ++i) ASSERT_EQ(notices[i], int(i % 2)) << i;
  EXPECT_EQ(manager->Service(), DeviceSoundManager::kNoticeNone);
  KXDelete(manager);
}

}  // namespace
