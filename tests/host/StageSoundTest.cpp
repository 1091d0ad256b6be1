// The stage instance's sound end to end: movies written by the SWF writer play through a real
// stage instance under the stand-in kernel, with the sound output module wrapped so the test sees
// every call the instance and the device sound emulator make on it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libgen.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "KXMemory.h"
#include "VireoMainstage.h"
#include "kx/core/IFileSystem.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "swf/SwfWriter.h"

namespace marquee = kx::marquee;
using kx::ddk::IQV31NativeSoundOutput;
using kx::ddk::ISoundOutput;

namespace {

// One call on an output, in the order the outputs saw them.
struct OutputCall {
  enum Kind { kCreate, kOpen, kClose, kQueue, kCompleted, kPause, kResume, kDestroy } kind;
  int output;      // ordinal of the output (0 is the first created)
  uint32_t count;  // completions answered, or the rate created
};

std::mutex g_callsMutex;
std::vector<OutputCall> g_calls;

void Record(OutputCall::Kind kind, int output, uint32_t count = 0) {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  g_calls.push_back({kind, output, count});
}

std::vector<OutputCall> Calls() {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  return g_calls;
}

class RecordedOutput final : public ISoundOutput {
 public:
  RecordedOutput(ISoundOutput* real, int ordinal) : real_(real), ordinal_(ordinal) {}
  int32_t Open() override { return Call(OutputCall::kOpen, real_->Open()); }
  int32_t Close() override { return Call(OutputCall::kClose, real_->Close()); }
  int32_t QueueBuffer(const void* buffer) override { return Call(OutputCall::kQueue, real_->QueueBuffer(buffer)); }
  uint32_t GetCompletedBufferCount() override {
    uint32_t count = real_->GetCompletedBufferCount();
    Record(OutputCall::kCompleted, ordinal_, count);
    return count;
  }
  int32_t Pause() override { return Call(OutputCall::kPause, real_->Pause()); }
  int32_t Resume() override { return Call(OutputCall::kResume, real_->Resume()); }
  bool HasFocus() override { return real_->HasFocus(); }
  void FollowClock(int64_t now) override { real_->FollowClock(now); }
  void StartRecordingAt(int64_t time) override { real_->StartRecordingAt(time); }
  void EndRecordingAt(int64_t time) override { real_->EndRecordingAt(time); }
  ISoundOutput* real() const { return real_; }

 private:
  int32_t Call(OutputCall::Kind kind, int32_t result) {
    Record(kind, ordinal_, uint32_t(result));
    return result;
  }
  ISoundOutput* real_;
  int ordinal_;
};

class RecordedModule final : public IQV31NativeSoundOutput {
 public:
  explicit RecordedModule(IQV31NativeSoundOutput* real) : real_(real) {}
  bool IsSampleRateSupported(uint32_t rate) override { return real_->IsSampleRateSupported(rate); }
  void GetBufferGeometry(uint32_t* frames, uint32_t* count) override { real_->GetBufferGeometry(frames, count); }
  ISoundOutput* CreateOutput(uint32_t rate, uint32_t bits, uint32_t channels) override {
    ISoundOutput* real = real_->CreateOutput(rate, bits, channels);
    if (real == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    int ordinal = created_++;
    Record(OutputCall::kCreate, ordinal, rate);
    return new RecordedOutput(real, ordinal);
  }
  void DestroyOutput(ISoundOutput* output) override {
    if (output == nullptr) return;
    auto* recorded = static_cast<RecordedOutput*>(output);
    Record(OutputCall::kDestroy, -1);
    real_->DestroyOutput(recorded->real());
    delete recorded;
  }
  void SetFocus(ISoundOutput* output) override {
    real_->SetFocus(output != nullptr ? static_cast<RecordedOutput*>(output)->real() : nullptr);
  }
  void SetVolume(uint32_t percent) override { real_->SetVolume(percent); }
  uint32_t GetVolume() override { return real_->GetVolume(); }
  IQV31NativeSoundOutput* real() const { return real_; }

 private:
  IQV31NativeSoundOutput* real_;
  std::mutex mutex_;
  int created_ = 0;
};

// The real module library, opened beside the kernel, behind the recording wrapper.
struct RealModuleLibrary {
  void* library = nullptr;
  kx::core::KXModulePutKernelProc putKernel = nullptr;
  kx::core::KXModuleLoadProc load = nullptr;
  kx::core::KXModuleUnloadProc unload = nullptr;
} g_real;

void WrapperPutKernel(kx::core::IKXKernel* kernel) { g_real.putKernel(kernel); }

kx::core::IKXModule* WrapperLoad() {
  auto* real = static_cast<IQV31NativeSoundOutput*>(g_real.load());
  return real != nullptr ? new RecordedModule(real) : nullptr;
}

void WrapperUnload(kx::core::IKXModule* module) {
  auto* recorded = static_cast<RecordedModule*>(module);
  g_real.unload(recorded->real());
  delete recorded;
}

bool OpenRealModule() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&kx::core::KXKernel_GetKernel), &info) == 0 || info.dli_fname == nullptr)
    return false;
  std::string kernelPath = info.dli_fname;
  std::string path = kernelPath.substr(0, kernelPath.rfind('/') + 1) + "libIQV31NativeSoundOutput.so";
  g_real.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_real.library == nullptr) return false;
  g_real.putKernel =
      reinterpret_cast<kx::core::KXModulePutKernelProc>(dlsym(g_real.library, "IKXModule_KXModule_PutKernel"));
  g_real.load = reinterpret_cast<kx::core::KXModuleLoadProc>(
      dlsym(g_real.library, "IKXModule_IQV31NativeSoundOutput_ModuleLoad"));
  g_real.unload = reinterpret_cast<kx::core::KXModuleUnloadProc>(
      dlsym(g_real.library, "IKXModule_IQV31NativeSoundOutput_ModuleUnload"));
  return g_real.putKernel != nullptr && g_real.load != nullptr && g_real.unload != nullptr;
}

// The calls as a line of letters (C create, O open, X close, Q queue, c completions, P pause,
// R resume, D destroy) with each output's ordinal, for failure messages.
std::string Describe(const std::vector<OutputCall>& calls) {
  const char letters[] = "COXQcPRD";
  std::string text;
  for (const OutputCall& call : calls) {
    if (call.kind == OutputCall::kCompleted && call.count == 0) continue;
    text += letters[call.kind];
    text += call.output >= 0 ? char('0' + call.output % 10) : '-';
    text += ' ';
  }
  return text;
}

const uint16_t kFrameRate24 = 0x1800;

// Stereo 16-bit PCM at 44,100 Hz of a 440 Hz sine, frames long.
swf::Bytes SinePcm(uint32_t frames) {
  swf::Bytes bytes;
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t value = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    for (int channel = 0; channel < 2; ++channel) {
      bytes.push_back(uint8_t(value));
      bytes.push_back(uint8_t(uint16_t(value) >> 8));
    }
  }
  return bytes;
}

// An event sound of a tenth of a second of that sine, uncompressed.
swf::SoundDefinition SineSound() {
  swf::SoundDefinition sound;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate44100;
  sound.format.stereo = true;
  sound.sampleCount = 4410;
  sound.data = SinePcm(4410);
  return sound;
}

class StageSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = HostTestKernel();
    ASSERT_TRUE(g_real.library != nullptr || OpenRealModule());
    kx::core::KXModuleEntryPoints entries = {&WrapperPutKernel, &WrapperLoad, &WrapperUnload};
    ASSERT_EQ(kx::core::KXKernel_RegisterModule("IQV31NativeSoundOutput", entries), kx::core::KXError_OK);
    {
      std::lock_guard<std::mutex> lock(g_callsMutex);
      g_calls.clear();
    }
    char pattern[] = "/tmp/vireo-stage-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    setenv("VIREO_BASE_DIR", directory.c_str(), 1);
    wav = directory + "/sound.wav";
    setenv(kx::ddk::kSoundOutputWavVariable, wav.c_str(), 1);
    fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
    ASSERT_NE(fileSystem, nullptr);
    driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    ASSERT_NE(driver, nullptr);
  }

  void TearDown() override {
    if (stage != nullptr) glint::KXDelete(stage);
    if (plane != nullptr) driver->DestroyPlane(plane);
    if (driver != nullptr) kernel->ReleaseModule(driver);
    if (fileSystem != nullptr) kernel->ReleaseModule(fileSystem);
    kx::core::KXKernel_UnregisterModule("IQV31NativeSoundOutput");
    unsetenv(kx::ddk::kSoundOutputWavVariable);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
    unsetenv(kx::ddk::kSoundOutputLimitVariable);
    unsetenv("VIREO_BASE_DIR");
    ASSERT_EQ(system(("rm -rf " + directory).c_str()), 0);
  }

  // Loads the movie into a new stage and starts it unless told not to; the log of the load
  // comes back.
  std::string Start(const swf::Bytes& movie, bool play = true) {
    std::string path = directory + "/movie.swf";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    fwrite(movie.data(), 1, movie.size(), file);
    fclose(file);
    stage = glint::VireoMainstage::Create(nullptr, fileSystem);
    EXPECT_NE(stage, nullptr);
    kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
    parameters.swfURL = path.c_str();
    EXPECT_TRUE(stage->Configure(parameters));
    testing::internal::CaptureStderr();
    bool loaded = stage->Load();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << log;
    plane = driver->CreateRenderPlane("stage", 32, 24, marquee::kColorFormat_ARGB8888_PM);
    EXPECT_TRUE(stage->SetRenderPlane(plane));
    if (play) {
      EXPECT_TRUE(stage->Play());
    }
    return log;
  }

  // Waits (real time, bounded) until the calls satisfy done.
  template <class Done>
  bool WaitForCalls(Done done, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done(Calls())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static int Count(const std::vector<OutputCall>& calls, OutputCall::Kind kind, int output = -2) {
    int count = 0;
    for (const OutputCall& call : calls) count += call.kind == kind && (output == -2 || call.output == output) ? 1 : 0;
    return count;
  }

  kx::core::IKXKernel* kernel = nullptr;
  kx::core::IFileSystem* fileSystem = nullptr;
  kx::ddk::IGraphicsDriver* driver = nullptr;
  marquee::Plane* plane = nullptr;
  glint::VireoMainstage* stage = nullptr;
  std::string directory;
  std::string wav;
};

// Two event sounds half a second apart: the stream output is made once, opened for the first,
// closed once every buffer it was given has been reported complete, and opened again for the
// second. A close that came before the engine heard of every completion, or a completion told
// twice, would break the balance at a close.
TEST_F(StageSoundTest, CompletionsReachTheEngineOneForOneAndTheDeviceClosesBetweenSounds) {
  const swf::SoundDefinition sound = SineSound();
  swf::SwfMovie movie(8, {0, 0, 640, 480}, kFrameRate24);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1)).Add(swf::ShowFrame());
  for (int frame = 1; frame < 12; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::StartSound(1)).Add(swf::ShowFrame());
  for (int frame = 13; frame < 30; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction({0x07, 0x00})).Add(swf::ShowFrame());
  Start(movie.Write());

  ASSERT_TRUE(WaitForCalls([](const std::vector<OutputCall>& calls) { return Count(calls, OutputCall::kClose) >= 2; }))
      << "the device closed after each sound";
  std::vector<OutputCall> calls = Calls();
  EXPECT_EQ(Count(calls, OutputCall::kCreate), 1) << "one output object, reused";
  EXPECT_EQ(Count(calls, OutputCall::kDestroy), 0);
  int queued = 0;
  int completed = 0;
  int opens = 0;
  bool open = false;
  for (const OutputCall& call : calls) {
    switch (call.kind) {
      case OutputCall::kOpen:
        EXPECT_FALSE(open) << "opened twice";
        open = true;
        ++opens;
        queued = completed = 0;
        break;
      case OutputCall::kQueue:
        EXPECT_TRUE(open);
        queued += call.count != 0 ? 1 : 0;
        break;
      case OutputCall::kCompleted:
        completed += int(call.count);
        EXPECT_LE(completed, queued);
        break;
      case OutputCall::kClose:
        if (!open) break;
        open = false;
        EXPECT_GT(queued, 0);
        EXPECT_EQ(completed, queued) << "close number " << opens;
        break;
      default:
        break;
    }
  }
  EXPECT_GE(opens, 2);
}

TEST_F(StageSoundTest, AFailedRateProbeLeavesTheMovieWithoutSound) {
  setenv(kx::ddk::kSoundOutputRatesVariable, "48000", 1);
  const swf::SoundDefinition sound = SineSound();
  swf::SwfMovie movie(8, {0, 0, 640, 480}, kFrameRate24);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  std::string log = Start(movie.Write());
  EXPECT_NE(log.find("E/QVMSTG: RED ALERT: No compatible output hardware audio sample rate\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("VireoMainstage::WaitForLoadURLMessage() Failed to initialize sound driver!"), std::string::npos);
  EXPECT_EQ(stage->GetStatus(), marquee::kStatusPlaying);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stage->GetStatus(), marquee::kStatusPlaying);
  EXPECT_EQ(Count(Calls(), OutputCall::kCreate), 0);
}

TEST_F(StageSoundTest, AnOutputThatCannotBeMadeLeavesTheDeviceClosed) {
  setenv(kx::ddk::kSoundOutputLimitVariable, "0", 1);
  const swf::SoundDefinition sound = SineSound();
  swf::SwfMovie movie(8, {0, 0, 640, 480}, kFrameRate24);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1)).Add(swf::ShowFrame());
  for (int frame = 1; frame < 8; ++frame) movie.Add(swf::StartSound(1)).Add(swf::ShowFrame());
  Start(movie.Write());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(stage->GetStatus(), marquee::kStatusPlaying);
  std::vector<OutputCall> calls = Calls();
  EXPECT_EQ(Count(calls, OutputCall::kCreate), 0);
  EXPECT_EQ(Count(calls, OutputCall::kQueue), 0);
}

// Device MP3 sounds through the engine: three loops in content of version 6 play three passes,
// each as ffmpeg decodes the file without its tag, the output closing after each; content of
// version 4 asking for two or more loops plays until the movie's stop of all sounds, which deletes
// the emulator with its output.
TEST_F(StageSoundTest, DeviceSoundsLoopAsTheContentVersionSaysUntilStopped) {
  std::vector<uint8_t> mp3 = ReadHostData("tone44_stereo_tagged.mp3");
  std::vector<uint8_t> decoded = ReadHostData("tone44_stereo.s16");
  ASSERT_FALSE(mp3.empty());
  std::vector<int16_t> expected = AsSamples(decoded.data(), decoded.size());
  const size_t kBufferSamples = 2048 * 2;
  const size_t passSamples = (expected.size() + kBufferSamples - 1) / kBufferSamples * kBufferSamples;
  struct Case {
    int version;
    uint16_t loops;
    int minimumPasses;  // passes before the stop
    int exactPasses;    // 0: no limit
  } cases[] = {{6, 3, 3, 3}, {4, 2, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    {
      std::lock_guard<std::mutex> lock(g_callsMutex);
      g_calls.clear();
    }
    swf::SoundDefinition sound;
    sound.format.format = swf::kSoundDevice;  // the format byte is the coding alone
    sound.format.rate = swf::kRate5512;
    sound.format.is16Bit = false;
    sound.data = swf::Bytes(mp3.begin(), mp3.end());
    swf::SoundInfo loops;
    loops.loopCount = c.loops;
    swf::SwfMovie movie(c.version, {0, 0, 640, 480}, kFrameRate24);
    movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1, loops)).Add(swf::ShowFrame());
    for (int frame = 1; frame < 60; ++frame) movie.Add(swf::ShowFrame());
    movie.Add(swf::DoAction({0x09, 0x07, 0x00})).Add(swf::ShowFrame());  // stop all sounds, stop
    Start(movie.Write());
    ASSERT_TRUE(WaitForCalls([](const std::vector<OutputCall>& calls) {
      return Count(calls, OutputCall::kDestroy) >= 1;
    })) << Describe(Calls());
    std::vector<OutputCall> calls = Calls();
    EXPECT_EQ(Count(calls, OutputCall::kCreate), 1) << Describe(calls);
    int opens = Count(calls, OutputCall::kOpen);
    EXPECT_GE(opens, c.minimumPasses) << Describe(calls);
    if (c.exactPasses != 0) {
      EXPECT_EQ(opens, c.exactPasses) << Describe(calls);
      std::vector<int16_t> got = WavSamples(wav);
      ASSERT_EQ(got.size(), size_t(c.exactPasses) * passSamples);
      for (int pass = 0; pass < c.exactPasses; ++pass)
        EXPECT_GE(SignalToNoise(expected, got.data() + pass * passSamples), 40.0) << "pass " << pass;
    }
    glint::KXDelete(stage);
    stage = nullptr;
    driver->DestroyPlane(plane);
    plane = nullptr;
  }
}

// A device sound the emulator refuses reaches the engine as error 7, which the instance logs
// as a content error; the movie plays on.
TEST_F(StageSoundTest, ARefusedDeviceSoundIsAContentError) {
  std::vector<uint8_t> rate48 = ReadHostData("tone48_mono.mp3");
  ASSERT_FALSE(rate48.empty());
  swf::SoundDefinition sound;
  sound.format.format = swf::kSoundDevice;
  sound.format.rate = swf::kRate5512;
  sound.format.is16Bit = false;
  sound.data = swf::Bytes(rate48.begin(), rate48.end());
  swf::SwfMovie movie(6, {0, 0, 640, 480}, kFrameRate24);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  Start(movie.Write(), false);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(stage->Play());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("YELLOW ALERT: Continuing from Glint instance content error."), std::string::npos) << log;
  EXPECT_EQ(stage->GetStatus(), marquee::kStatusPlaying);
  EXPECT_EQ(Count(Calls(), OutputCall::kCreate), 0);
}

}  // namespace
