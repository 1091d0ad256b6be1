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

class NoticeList : public kx::core::glintlib::GlintInstanceListener {
public:
    void OnStatusNotice(uint8_t notice) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.push_back(notice);
    }
    void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override {}
    std::vector<int> notices()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    std::vector<int> notices_;
};

struct ErrorCase {
    std::vector<int16_t> codes;
    const char* line;  // expected in the log, or null for no line
    std::vector<int> notices;
    marquee::StatusCode endStatus;  // after Terminate
};

TEST(StageErrorCodeTest, EngineErrorsWhilePlaying)
{
    kx::core::IKXKernel* kernel = HostTestKernel();
    auto* fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
    ASSERT_NE(fileSystem, nullptr);
    const ErrorCase cases[] = {
        {{1}, "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Out of memory or memory limit reached.\n", {5},
         marquee::kStatusOutOfMemory},
        {{2}, "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Fatal playback error.\n", {5},
         marquee::kStatusFatalPlaybackError},
        {{8, 3}, "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Fatal playback error.\n", {5},
         marquee::kStatusFatalPlaybackError},  // the first fatal status stays
        {{3}, "E/QVMSTG: RED ALERT: Glint instance exited abnormally: Corrupt movie.\n", {5},
         marquee::kStatusCorruptMovie},
        {{4}, "E/QVMSTG: YELLOW ALERT: Glint instance disabled run-away ActionScript processing!\n", {7, 5},
         marquee::kStatusTerminated},
        {{6, 7, 9, 11, 15}, "E/QVMSTG: YELLOW ALERT: Continuing from Glint instance content error.\n",
         {8, 8, 8, 8, 8, 5}, marquee::kStatusTerminated},
        {{5, 10, 12, 13, 14, 99}, nullptr, {5}, marquee::kStatusTerminated},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.codes.front());
        size_t blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
        NoticeList listener;
        glint::VireoMainstage* stage = glint::VireoMainstage::Create(nullptr, fileSystem);
        ASSERT_NE(stage, nullptr);
        kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
        parameters.swfURL = "/nonexistent/movie.swf";
        parameters.listener = &listener;
        ASSERT_TRUE(stage->Configure(parameters));
        testing::internal::CaptureStderr();
        for (int16_t code : c.codes)
            stage->OnVireoErrorCode(code);
        std::string log = testing::internal::GetCapturedStderr();
        if (c.line != nullptr)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
        stage->Terminate();
        for (int i = 0; i < 300 && !marquee::IsTerminalStatus(stage->GetStatus()); ++i)
            usleep(10000);
        EXPECT_EQ(stage->GetStatus(), c.endStatus);
        EXPECT_EQ(listener.notices(), c.notices);
        glint::KXDelete(stage);
        EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
    }
    kernel->ReleaseModule(fileSystem);
}

}  // namespace
