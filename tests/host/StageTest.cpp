// The stage instance end to end, driven as a window's owner drives it: the module loaded by name
// through the kernel, a movie file written by the SWF writer, a render plane from the graphics
// driver, and the status sequence and listener notices of each run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "StageFixture.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "swf/SwfWriter.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceListener;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

class RecordingListener : public GlintInstanceListener {
 public:
  void OnStatusNotice(uint8_t notice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(notice);
  }
  void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dirtyRects_;
  }
  std::vector<int> notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  int dirtyRects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirtyRects_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> notices_;
  int dirtyRects_ = 0;
};

// True when the engine library the module links is loaded and offers every entry a full load needs.
bool EngineLoadsMovies() {
  void* engine = dlopen("libVireo31.so", RTLD_LAZY | RTLD_NOLOAD);
  if (engine == nullptr) return false;
  bool all = true;
  for (const char* name : {"ZI_CheckSWFDataBufferValidity", "ZI_SetSWFDataBuffer", "ZI_GetSWFDimensions",
                           "ZI_SetFrameBuffer", "ZI_GetDirtyRect"})
    all = all && dlsym(engine, name) != nullptr;
  dlclose(engine);
  return all;
}

class StageTest : public StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    parameters.listener = &listener;
    parameters.qualityIndex = 2;
  }

  // A red square on a blue stage of 160 by 120 pixels, two frames at 12 frames a second.
  static swf::Bytes SquareMovie() {
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(400, 400, 1200, 1200);
    swf::Placement place;
    place.depth = 1;
    place.characterId = 1;
    swf::SwfMovie movie(8, {0, 0, 3200, 2400});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(swf::DefineShape(1, {400, 400, 1600, 1600}, square))
        .Add(swf::PlaceObject2(place))
        .Add(swf::ShowFrame())
        .Add(swf::ShowFrame());
    return movie.Write(swf::Compression::Zlib);
  }

  GlintInstance* NewInstance() {
    instance = module->CreateGlintInstance(nullptr);
    return instance;
  }

  RecordingListener listener;
};

// Waits, bounded, for the player thread to reach a terminal status.
marquee::StatusCode WaitForTerminalStatus(GlintInstance* instance) {
  for (int i = 0; i < 500 && !marquee::IsTerminalStatus(instance->GetStatus()); ++i) usleep(10000);
  return instance->GetStatus();
}

// The notices once there are count of them, waiting for them a bounded time: the player
// thread tells the listener just after it sets a status, so the last notice may still be on its
// way when the status reads terminal.
std::vector<int> NoticesWhenArrived(RecordingListener& listener, size_t count) {
  for (int i = 0; i < 300 && listener.notices().size() < count; ++i) usleep(10000);
  return listener.notices();
}

TEST_F(StageTest, AMissingFileEndsInvalidWithItsLineAndNotice) {
  ASSERT_NE(NewInstance(), nullptr);
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusNew);
  std::string path = directory + "/absent.swf";
  parameters.swfURL = path.c_str();
  ASSERT_TRUE(instance->Configure(parameters));
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusConfigured);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(instance->Load());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusInvalidURL);
  EXPECT_NE(log.find("E/QVMSTG: YELLOW ALERT: Glint instance load error: no such file.\n"), std::string::npos) << log;
  EXPECT_EQ(listener.notices(), std::vector<int>({5}));

  // Every later request is refused in the terminal status.
  EXPECT_FALSE(instance->Load());
  EXPECT_FALSE(instance->SetRenderPlane(nullptr));
  EXPECT_FALSE(instance->Play());
  EXPECT_FALSE(instance->Pause());
  EXPECT_FALSE(instance->Terminate());
  instance->DispatchKeyDown(13);
  instance->DispatchMouseMove(1, 2);
  uint32_t width = 1;
  uint32_t height = 1;
  instance->GetSWFStageDims(&width, &height);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
}

TEST_F(StageTest, EmptyAndCorruptFilesEachGiveTheirStatus) {
  struct Case {
    const char* name;
    swf::Bytes bytes;
    marquee::StatusCode status;
    const char* line;
  };
  swf::Bytes notAMovie = {'<', 'h', 't', 'm', 'l', '>', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'};
  swf::Bytes badVersion = swf::SwfMovie(8, {0, 0, 3200, 2400}).ForceVersionByte(0).Write();
  const Case cases[] = {
      {"empty.swf", {}, marquee::kStatusInvalidURL, "YELLOW ALERT: Glint instance load error: the file is empty."},
      {"page.swf", notAMovie, marquee::kStatusCorruptMovie, "YELLOW ALERT: Glint instance load error: Corrupt movie."},
      {"version0.swf", badVersion, marquee::kStatusCorruptMovie,
       "YELLOW ALERT: Glint instance load error: Corrupt movie."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingListener own;
    parameters.listener = &own;
    std::string path = WriteFile(c.name, c.bytes);
    parameters.swfURL = path.c_str();
    ASSERT_NE(NewInstance(), nullptr);
    ASSERT_TRUE(instance->Configure(parameters));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(instance->Load());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(instance->GetStatus(), c.status);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(own.notices(), std::vector<int>({5}));
    module->DestroyGlintInstance(instance);
    instance = nullptr;
  }
}

TEST_F(StageTest, ConfigureRulesAndADownloadThatCannotConnect) {
  ASSERT_NE(NewInstance(), nullptr);
  EXPECT_FALSE(instance->Load());  // not configured yet
  EXPECT_FALSE(instance->LoadAsync());
  std::string path = WriteFile("square.swf", SquareMovie());
  parameters.swfURL = path.c_str();
  ASSERT_TRUE(instance->Configure(parameters));
  // A second Configure changes nothing and still answers for status 1.
  GlintInstanceParameters other = parameters;
  other.swfURL = nullptr;
  EXPECT_TRUE(instance->Configure(other));
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusConfigured);
  module->DestroyGlintInstance(instance);

  // No URL at all.
  ASSERT_NE(NewInstance(), nullptr);
  parameters.swfURL = nullptr;
  EXPECT_FALSE(instance->Configure(parameters));
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusConfigureFailed);
  module->DestroyGlintInstance(instance);

  // A download is configured, and a server that cannot be reached fails the load as an
  // invalid URL.
  ASSERT_NE(NewInstance(), nullptr);
  parameters.swfURL = "http://127.0.0.1:1/movie.swf";
  EXPECT_TRUE(instance->Configure(parameters));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(instance->Load());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusInvalidURL);
  module->DestroyGlintInstance(instance);

  // Only the lower-case scheme downloads: this one is a local path that does not exist.
  ASSERT_NE(NewInstance(), nullptr);
  parameters.swfURL = "HTTP://127.0.0.1/movie.swf";
  EXPECT_TRUE(instance->Configure(parameters));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(instance->Load());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusInvalidURL);
}

TEST_F(StageTest, LoadAsyncReportsLoadingThenTheLoadsOutcome) {
  ASSERT_NE(NewInstance(), nullptr);
  std::string path = directory + "/absent.swf";
  parameters.swfURL = path.c_str();
  ASSERT_TRUE(instance->Configure(parameters));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(instance->LoadAsync());
  EXPECT_EQ(WaitForTerminalStatus(instance), marquee::kStatusInvalidURL);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(NoticesWhenArrived(listener, 1), std::vector<int>({5}));
}

TEST_F(StageTest, TheModulesEngineOffersEveryEntryAFullLoadNeeds) { EXPECT_TRUE(EngineLoadsMovies()); }

TEST_F(StageTest, PlaysPausesResumesAndTerminatesAMovie) {
  std::string path = WriteFile("square.swf", SquareMovie());
  parameters.swfURL = path.c_str();
  parameters.traceFlags = 1;
  ASSERT_NE(NewInstance(), nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  EXPECT_FALSE(instance->SetRenderPlane(nullptr));  // not loaded yet
  EXPECT_FALSE(instance->Play());
  ASSERT_TRUE(instance->Load()) << instance->GetStatus();
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusLoaded);
  uint32_t width = 0;
  uint32_t height = 0;
  instance->GetSWFStageDims(&width, &height);
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);
  EXPECT_FALSE(instance->Play());  // no render plane yet
  plane = driver->CreateRenderPlane("stage", width, height, marquee::kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  ASSERT_TRUE(instance->SetRenderPlane(plane));
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusRenderPlaneSet);
  ASSERT_TRUE(instance->Play());
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusPlaying);
  instance->DispatchMouseMove(10, 10);
  instance->DispatchMouseMove(20, 20);
  instance->DispatchMouseButtonDown(0, 20, 20);
  instance->DispatchMouseButtonUp(0, 20, 20);
  instance->DispatchKeyDown(13);
  instance->DispatchKeyUp(13);
  instance->DispatchScrollWheelScroll(1, 3);
  usleep(100000);
  EXPECT_TRUE(instance->Pause());
  for (int i = 0; i < 300 && instance->GetStatus() != marquee::kStatusPaused; ++i) usleep(10000);
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusPaused);
  instance->DispatchKeyDown(13);  // dropped while paused
  EXPECT_TRUE(instance->Play());
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusPlaying);
  EXPECT_TRUE(instance->Terminate());
  EXPECT_EQ(WaitForTerminalStatus(instance), marquee::kStatusTerminated);
  EXPECT_EQ(NoticesWhenArrived(listener, 5), std::vector<int>({1, 2, 3, 2, 5}));
  EXPECT_FALSE(instance->Play());
  EXPECT_EQ(plane->GetLockCount(), 0u);
}

// The plane shows the movie: the square's red and the stage's blue, flushed with a notice.
TEST_F(StageTest, ThePlaneShowsTheMovie) {
  std::string path = WriteFile("square.swf", SquareMovie());
  parameters.swfURL = path.c_str();
  ASSERT_NE(NewInstance(), nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  ASSERT_TRUE(instance->Load());
  plane = driver->CreateRenderPlane("stage", 160, 120, marquee::kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  ASSERT_TRUE(instance->SetRenderPlane(plane));
  ASSERT_TRUE(instance->Play());
  for (int i = 0; i < 200 && listener.dirtyRects() == 0; ++i) usleep(10000);
  EXPECT_TRUE(instance->Terminate());
  WaitForTerminalStatus(instance);
  ASSERT_GT(listener.dirtyRects(), 0) << "no dirty rectangle after 2 s of play";
  marquee::PlaneRect flushed;
  EXPECT_TRUE(plane->GetFlushedRect(&flushed));
  const uint32_t* pixels = static_cast<const uint32_t*>(plane->Lock());
  uint32_t stride = plane->GetStride() / 4;
  EXPECT_EQ(pixels[40 * stride + 40], 0xFFFF0000u);
  EXPECT_EQ(pixels[100 * stride + 140], 0xFF0000FFu);
  plane->Unlock(0);
}

// A Terminate before Play ends the instance too, and a Terminate in a terminal status is refused.
// The module carries the device font movie; the engine accepts it at every load.
TEST_F(StageTest, TheEngineAcceptsTheDeviceFontMovie) {
  std::string path = WriteFile("square.swf", SquareMovie());
  parameters.swfURL = path.c_str();
  ASSERT_NE(NewInstance(), nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  testing::internal::CaptureStderr();
  bool loaded = instance->Load();
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << instance->GetStatus();
  EXPECT_EQ(log.find("RED ALERT"), std::string::npos) << log;
}

TEST_F(StageTest, TerminateBeforePlayEndsTheInstance) {
  std::string path = WriteFile("square.swf", SquareMovie());
  parameters.swfURL = path.c_str();
  ASSERT_NE(NewInstance(), nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  ASSERT_TRUE(instance->Load());
  EXPECT_TRUE(instance->Terminate());
  EXPECT_EQ(WaitForTerminalStatus(instance), marquee::kStatusTerminated);
  EXPECT_FALSE(instance->Terminate());
  EXPECT_EQ(NoticesWhenArrived(listener, 2), std::vector<int>({1, 5}));
}

}  // namespace
