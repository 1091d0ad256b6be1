// How a stage instance answers the engine's error codes while it plays: the alert line, the
// listener notice, and the status it ends in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "VireoMainstage.h"
#include "kx/core/IFileSystem.h"

namespace marquee = kx::marquee;

namespace {

// The tests create stage instances directly and check what comes out of them: log lines, listener
// notices, trace text, status and live kernel blocks. Where a player thread has to end, the order
// is Create, Configure, the calls under test, Terminate, a bounded wait for a terminal status,
// then KXDelete. This listener gathers notices from that thread under a mutex while the test
// thread polls. The file system module is acquired before any stage and released after the last
// one is deleted, because the stages use it.
class NoticeList : public kx::core::glintlib::GlintInstanceListener {
 public:
  void OnStatusNotice(uint8_t notice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(notice);
  }
  void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override {}
  // Returns a copy made under the lock, so the caller can compare it while more notices arrive.
  // Notices are kept as int to match the expected lists and to print as numbers.
  std::vector<int> notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> notices_;
};

struct ErrorCase {
  // Sent in order to one stage, so a row can show how a later code acts after an earlier one.
  std::vector<int16_t> codes;
  const char* line;  // expected in the log, or null for no line
  // The exact sequence. Every row closes with the 5 that comes when the instance ends, and content
  // errors add one 8 per code: five codes give five 8s and then the 5.
  std::vector<int> notices;
  marquee::StatusCode endStatus;  // after Terminate
};

TEST(StageErrorCodeTest, EngineErrorsWhilePlaying) {
  kx::core::IKXKernel* kernel = HostTestKernel();
  auto* fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
  ASSERT_NE(fileSystem, nullptr);
  const ErrorCase cases[] = {
      {{1},
       "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Out of memory or memory limit reached.\n",
       {5},
       marquee::kStatusOutOfMemory},
      {{2},
       "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Fatal playback error.\n",
       {5},
       marquee::kStatusFatalPlaybackError},
      {{8, 3},
       "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Fatal playback error.\n",
       {5},
       marquee::kStatusFatalPlaybackError},  // the first fatal status stays
      {{3},
       "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Corrupt movie.\n",
       {5},
       marquee::kStatusCorruptMovie},
      {{4},
       "E/QVMSTG: YELLOW ALERT: Glint instance disabled run-away ActionScript processing!\n",
       {7, 5},
       marquee::kStatusTerminated},
      {{6, 7, 9, 11, 15},
       "E/QVMSTG: YELLOW ALERT: Continuing from Glint instance content error.\n",
       {8, 8, 8, 8, 8, 5},
       marquee::kStatusTerminated},
      {{5, 10, 12, 13, 14, 99}, nullptr, {5}, marquee::kStatusTerminated},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.codes.front());
    // Counted after the file system is acquired and before the stage is made, so the difference at
    // the end of the pass belongs to this stage alone.
    size_t blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
    // A new list for each case. It must outlive the stage, which is given its address, so the
    // stage is deleted before the scope closes.
    NoticeList listener;
    glint::VireoMainstage* stage = glint::VireoMainstage::Create(nullptr, fileSystem);
    ASSERT_NE(stage, nullptr);
    kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
    // The file need not exist, as Configure accepts the path and the test never calls Load.
    parameters.swfURL = "/nonexistent/movie.swf";
    parameters.listener = &listener;
    ASSERT_TRUE(stage->Configure(parameters));
    testing::internal::CaptureStderr();
    for (int16_t code : c.codes) stage->OnVireoErrorCode(code);
    std::string log = testing::internal::GetCapturedStderr();
    // A row with a line only needs it to appear once, even if several codes log it. A row without
    // one must log neither a red nor a yellow alert, and "ALERT" matches both.
    if (c.line != nullptr)
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    stage->Terminate();
    // Terminate does not wait for the player thread. The poll gives it about 3 seconds (300 times
    // 10 ms) and then falls through, so a stuck stage shows up as a failed status check and not as
    // a hang.
    for (int i = 0; i < 300 && !marquee::IsTerminalStatus(stage->GetStatus()); ++i) usleep(10000);
    // Terminate does not overwrite a fatal status set earlier; only the rows without a fatal code
    // end as plain terminated.
    EXPECT_EQ(stage->GetStatus(), c.endStatus);
    // The player thread tells the listener just after it sets the status, so the last notice
    // may still be on its way when the status reads terminal.
    for (int i = 0; i < 300 && listener.notices().size() < c.notices.size(); ++i) usleep(10000);
    EXPECT_EQ(listener.notices(), c.notices);
    glint::KXDelete(stage);
    EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
  }
  kernel->ReleaseModule(fileSystem);
}

}  // namespace

namespace {

// The statistics lines: rates per second of the report's time, the detail lines' padding by the
// width of the millisecond figure, and the overall report when the thread ends.
TEST(StageStatisticsTest, LinesOfAReportAndTheOverallReport) {
  kx::core::IKXKernel* kernel = HostTestKernel();
  auto* fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
  ASSERT_NE(fileSystem, nullptr);
  glint::VireoMainstage* stage = glint::VireoMainstage::Create(nullptr, fileSystem);
  ASSERT_NE(stage, nullptr);
  kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
  parameters.swfURL = "/nonexistent/movie.swf";
  parameters.traceFlags = 2 | 4;
  ASSERT_TRUE(stage->Configure(parameters));
  // These give the target figures in every report: 1000 / 40 is 25.0 DoPlays per second, and 1000
  // / 83 is 12.05, printed as 12.0.
  stage->SetGlintTimingIntervals(40 * glint::kNanosPerMilli, 83 * glint::kNanosPerMilli);

  struct Case {
    int64_t timeMs;
    const char* expected;
  };
  // At 5000 ms, 125 DoPlays over 5 s make 25.0. At 100000 ms they make exactly 1.25, which prints
  // as 1.2 because the tie goes to the even digit. A time of 0 gives rates of 0.0 instead of a
  // division by zero. The detail lines are indented to the end of the "5000 ms: " prefix, 9
  // columns, then 10 and 11 for longer times; the one-digit 0 still gets 9, so the figure counts
  // as at least four wide.
  const Case cases[] = {
      {5000,
       "5000 ms: GlintFrames = 60 (12.0 FPS), FrameBufUpdates = 30 (6.0 FPS)\n"
       "         DoPlays = 125 (25.0 PS), TargetDoPlaysPS = 25.0, TargetFPS = 12.0\n"
       "         SkippedFrames = 2, ActsPending = 3, LongDoPlays = 4, ZeroTOs = 5\n"},
      {10000,
       "10000 ms: GlintFrames = 60 (6.0 FPS), FrameBufUpdates = 30 (3.0 FPS)\n"
       "          DoPlays = 125 (12.5 PS), TargetDoPlaysPS = 25.0, TargetFPS = 12.0\n"
       "          SkippedFrames = 2, ActsPending = 3, LongDoPlays = 4, ZeroTOs = 5\n"},
      {100000,
       "100000 ms: GlintFrames = 60 (0.6 FPS), FrameBufUpdates = 30 (0.3 FPS)\n"
       "           DoPlays = 125 (1.2 PS), TargetDoPlaysPS = 25.0, TargetFPS = 12.0\n"
       "           SkippedFrames = 2, ActsPending = 3, LongDoPlays = 4, ZeroTOs = 5\n"},
      {0,
       "0 ms: GlintFrames = 60 (0.0 FPS), FrameBufUpdates = 30 (0.0 FPS)\n"
       "         DoPlays = 125 (0.0 PS), TargetDoPlaysPS = 25.0, TargetFPS = 12.0\n"
       "         SkippedFrames = 2, ActsPending = 3, LongDoPlays = 4, ZeroTOs = 5\n"},
  };
  for (const Case& c : cases) {
    glint::DoPlayStats stats;
    // Stats carry nanoseconds, while the report prints milliseconds.
    stats.time = c.timeMs * glint::kNanosPerMilli;
    stats.glintFrames = 60;
    stats.frameBufUpdates = 30;
    stats.doPlays = 125;
    stats.skippedFrames = 2;
    stats.actsPending = 3;
    stats.longDoPlays = 4;
    stats.zeroTOs = 5;
    TraceCapture trace;
    stage->TraceDoPlayStats(stats);
    EXPECT_EQ(trace.text(), c.expected);
  }

  // Set up before Terminate, because the overall report is written as the player thread ends.
  TraceCapture trace;
  testing::internal::CaptureStderr();
  stage->Terminate();
  for (int i = 0; i < 300 && !marquee::IsTerminalStatus(stage->GetStatus()); ++i) usleep(10000);
  testing::internal::GetCapturedStderr();
  glint::KXDelete(stage);
  // Read after the stage is deleted, so nothing it wrote is missed. Only the start of the text is
  // compared. The counts are 0 because the reports printed above were handed in directly and do
  // not add to the instance's own totals.
  EXPECT_EQ(trace.text().rfind("OVERALL STATS --\n0 ms: GlintFrames = 0 (0.0 FPS)", 0), 0u) << trace.text();
  kernel->ReleaseModule(fileSystem);
}

}  // namespace

namespace {

// A module the kernel does not have is asked for again on each use, with an alert line each
// time; one it has is taken once and held until the instance ends.
TEST(StageModulesTest, OnDemandModulesAndOffscreenPlanes) {
  kx::core::IKXKernel* kernel = HostTestKernel();
  auto* fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
  ASSERT_NE(fileSystem, nullptr);
  size_t blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
  glint::VireoMainstage* stage = glint::VireoMainstage::Create(nullptr, fileSystem);
  ASSERT_NE(stage, nullptr);
  testing::internal::CaptureStderr();
  // Stays null after a failed call, which is why the second call asks the kernel again.
  kx::core::IKXModule* missing = nullptr;
  EXPECT_EQ(stage->AcquireOnDemand(&missing, "INoSuchModule"), nullptr);
  EXPECT_EQ(stage->AcquireOnDemand(&missing, "INoSuchModule"), nullptr);
  std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "E/QVMSTG: RED ALERT: VireoMainstage::AcquireOnDemand() failed to acquire INoSuchModule\n";
  // An exact match: two lines and nothing else on stderr.
  EXPECT_EQ(log, line + line);
  // The instance's own slots: taken once, released with the instance.
  kx::core::IKXModule* procHost = stage->GetIProcHost();
  ASSERT_NE(procHost, nullptr);
  EXPECT_EQ(stage->GetIProcHost(), procHost);

  // AcquireOnDemand keeps the module in the caller's slot and returns it from there next time. Two
  // calls therefore make one acquisition, which needs exactly one release.
  kx::core::IKXModule* slot = nullptr;
  kx::core::IKXModule* shell = stage->AcquireOnDemand(&slot, "IShell");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(stage->AcquireOnDemand(&slot, "IShell"), shell);
  kernel->ReleaseModule(shell);  // the test's slot is its own to release

  marquee::Plane* plane = stage->CreateOffscreenPlane(32, 16, marquee::kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  EXPECT_TRUE(plane->IsOffscreen());
  EXPECT_EQ(plane->GetWidth(), 32u);
  stage->DestroyOffscreenPlane(plane);
  // Start at 0 so that a call which writes nothing fails the checks below.
  uint32_t width = 0;
  uint32_t height = 0;
  stage->GetMaxOutputPlaneDims(&width, &height);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
  // This stage was never configured or started, so it is deleted without Terminate. The block
  // count then shows that the process host module and the offscreen plane were given back.
  glint::KXDelete(stage);
  EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
  kernel->ReleaseModule(fileSystem);
}

}  // namespace
