// The device sound emulator with the real audio decoder and sound output modules, on a kernel
// clock that sleeping moves: passes of a looped MP3 recorded as ffmpeg decodes it, start and end
// told to the notifier, pause and resume, endless loops until stopped, refused files, and the
// worker's end in every state. These are the tests the thread sanitizer build runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSoundEmulator.h"
#include "HostTestSupport.h"
#include "KXMemory.h"

using glint::DeviceSoundEmulator;

namespace {

const uint32_t kBufferFrames = 2048;  // the sound output's buffer length

// Samples recorded so far, from the file's size.
size_t WavSampleCount(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || info.st_size < 44) return 0;
  return size_t(info.st_size - 44) / 2;
}

// Polls (real time, bounded) until the recording holds at least count samples.
bool WaitForWavSamples(const std::string& path, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (WavSampleCount(path) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Counts the marks and lets the test wait for them.
class RecordingNotifier : public glint::IDeviceSoundNotifier {
 public:
  void MarkStarted() override { Count(&started_); }
  void MarkCompleted() override { Count(&completed_); }
  void MarkStopped() override { Count(&stopped_); }

  int started() { return Read(started_); }
  int completed() { return Read(completed_); }
  int stopped() { return Read(stopped_); }
  // Waits (real time, bounded) until completed reaches count.
  bool WaitForCompleted(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return completed_ >= count; });
  }

 private:
  void Count(int* mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++*mark;
    changed_.notify_all();
  }
  int Read(const int& mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    return mark;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int completed_ = 0;
  int stopped_ = 0;
};

class DeviceSoundEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-device-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    wav = directory + "/device.wav";
    setenv(kx::ddk::kSoundOutputWavVariable, wav.c_str(), 1);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
    unsetenv(kx::ddk::kSoundOutputLimitVariable);
    blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
    mp3 = ReadHostData("tone44_stereo_tagged.mp3");
    std::vector<uint8_t> decoded = ReadHostData("tone44_stereo.s16");
    expected = AsSamples(decoded.data(), decoded.size());
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(expected.empty());
    emulator = DeviceSoundEmulator::Create(HostTestKernel(), &notifier);
    ASSERT_NE(emulator, nullptr);
  }

  void TearDown() override {
    KXDelete(emulator);
    EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
    unsetenv(kx::ddk::kSoundOutputWavVariable);
    unsetenv(kx::ddk::kSoundOutputLimitVariable);
    ASSERT_EQ(system(("rm -rf " + directory).c_str()), 0);
  }

  // Samples of one pass as recorded: the decode, then silence to the end of its last buffer.
  size_t PassSamples() const {
    size_t frames = expected.size() / 2;
    return (frames + kBufferFrames - 1) / kBufferFrames * kBufferFrames * 2;
  }

  // Polls (real time, bounded) until the recording stops growing; returns its samples.
  size_t SettledWavSamples() {
    size_t previous = SIZE_MAX;
    for (int round = 0; round < 200; ++round) {
      size_t now = WavSampleCount(wav);
      if (now == previous) return now;
      previous = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return previous;
  }

  // A millisecond of real time a sleep keeps an endless sound from outrunning the checks.
  TestKernelClock clock{std::chrono::microseconds(1000)};
  RecordingNotifier notifier;
  DeviceSoundEmulator* emulator = nullptr;
  std::string directory;
  std::string wav;
  std::vector<uint8_t> mp3;
  std::vector<int16_t> expected;
  size_t blocksBefore = 0;
};

TEST_F(DeviceSoundEmulatorTest, ThreeLoopsRecordThreePassesOfTheDecodeWithoutTheTag) {
  ASSERT_EQ(emulator->PlaySound(mp3.data(), uint32_t(mp3.size()), 3), 1);
  ASSERT_TRUE(notifier.WaitForCompleted(1));
  EXPECT_EQ(notifier.started(), 1);
  std::vector<int16_t> got = WavSamples(wav);
  ASSERT_EQ(got.size(), 3 * PassSamples()) << "three passes, each whole";
  for (int pass = 0; pass < 3; ++pass) {
    const int16_t* start = got.data() + pass * PassSamples();
    EXPECT_GE(SignalToNoise(expected, start), 40.0) << "pass " << pass;
    for (size_t i = expected.size(); i < PassSamples(); ++i)
      ASSERT_EQ(start[i], 0) << "pass " << pass << " sample " << i;
  }
  emulator->StopSound();
  EXPECT_EQ(notifier.completed(), 1) << "a stop after the end reports nothing more";
  EXPECT_EQ(notifier.stopped(), 0);
}

TEST_F(DeviceSoundEmulatorTest, NoLoopCountPlaysUntilStopped) {
  ASSERT_EQ(emulator->PlaySound(mp3.data(), uint32_t(mp3.size()), 0), 1);
  // Time runs as the worker sleeps, so the passes pile up quickly.
  EXPECT_TRUE(WaitForWavSamples(wav, 5 * PassSamples()));
  EXPECT_EQ(notifier.completed(), 0);
  emulator->StopSound();
  EXPECT_EQ(notifier.completed(), 1);
  EXPECT_EQ(notifier.started(), 1);
}

TEST_F(DeviceSoundEmulatorTest, PauseClosesTheOutputAndResumeCarriesOn) {
  ASSERT_EQ(emulator->PlaySound(mp3.data(), uint32_t(mp3.size()), 0), 1);
  ASSERT_TRUE(WaitForWavSamples(wav, 1));
  EXPECT_EQ(emulator->PauseSound(), 1);
  size_t paused = SettledWavSamples();
  clock.Advance(int64_t(10) * 1000000000);
  EXPECT_EQ(WavSampleCount(wav), paused) << "nothing plays while paused, however long";
  EXPECT_EQ(emulator->ResumeSound(), 1);
  EXPECT_TRUE(WaitForWavSamples(wav, paused + 1));
  EXPECT_EQ(notifier.completed(), 0);
  // Stopping while paused ends the sound too.
  emulator->PauseSound();
  emulator->StopSound();
  EXPECT_EQ(notifier.completed(), 1);
}

TEST_F(DeviceSoundEmulatorTest, RefusedFilesAndCutFiles) {
  std::vector<uint8_t> rate48 = ReadHostData("tone48_mono.mp3");
  ASSERT_FALSE(rate48.empty());
  std::vector<uint8_t> riff = mp3;
  std::memcpy(riff.data(), "RIFF", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t result;
  } cases[] = {
      {"no frames", std::vector<uint8_t>(3000, 0x5A), -2},
      {"48 kHz", rate48, -1},
      {"RIFF", riff, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(emulator->PlaySound(c.data.data(), uint32_t(c.data.size()), 1), c.result) << c.name;
  EXPECT_EQ(notifier.started(), 0);
  EXPECT_TRUE(WavSamples(wav).empty()) << "a refused sound makes no output";

  // Cut in the middle of its fourth frame: what it holds plays, then the sound ends.
  std::vector<uint8_t> cut(mp3.begin(), mp3.begin() + 3 * 209 + 100);
  ASSERT_EQ(emulator->PlaySound(cut.data(), uint32_t(cut.size()), 2), 1);
  ASSERT_TRUE(notifier.WaitForCompleted(1));
  std::vector<int16_t> got = WavSamples(wav);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), 2 * PassSamples());
}

TEST_F(DeviceSoundEmulatorTest, AnOutputThatCannotBeMadeRefusesTheSound) {
  setenv(kx::ddk::kSoundOutputLimitVariable, "0", 1);
  EXPECT_EQ(emulator->PlaySound(mp3.data(), uint32_t(mp3.size()), 1), -1);
  unsetenv(kx::ddk::kSoundOutputLimitVariable);
  EXPECT_EQ(emulator->PlaySound(mp3.data(), uint32_t(mp3.size()), 1), 1);
  ASSERT_TRUE(notifier.WaitForCompleted(1));
}

// The emulator goes in every state of its worker without hanging or leaking: idle, playing,
// paused, and with a Play still queued.
TEST_F(DeviceSoundEmulatorTest, DestructionEndsTheWorkerInEveryState) {
  enum Step { kNothing, kPlay, kPlayThenPause, kPlayThenStop, kPlayTwice };
  for (Step step : {kNothing, kPlay, kPlayThenPause, kPlayThenStop, kPlayTwice}) {
    SCOPED_TRACE(int(step));
    RecordingNotifier local;
    DeviceSoundEmulator* other = DeviceSoundEmulator::Create(HostTestKernel(), &local);
    ASSERT_NE(other, nullptr);
    if (step != kNothing) {
      ASSERT_EQ(other->PlaySound(mp3.data(), uint32_t(mp3.size()), 0), 1);
    }
    if (step == kPlayThenPause) other->PauseSound();
    if (step == kPlayThenStop) other->StopSound();
    if (step == kPlayTwice) {
      ASSERT_EQ(other->PlaySound(mp3.data(), uint32_t(mp3.size()), 0), 1);
    }
    other->SetFocus(false);
    other->SetFocus(true);
    KXDelete(other);
    EXPECT_LE(local.completed(), local.started());
  }
}

}  // namespace
