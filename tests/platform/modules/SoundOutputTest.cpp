// IQV31NativeSoundOutput: buffers complete in queue order once their playing time has passed on
// the kernel clock (driven here by a test clock), pause holds time, close drops what has not
// played, the settings limit rates and outputs, and each output records what it plays as WAV.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"

using kx::ddk::IQV31NativeSoundOutput;
using kx::ddk::ISoundOutput;

namespace {

const int64_t kNanosPerSecond = 1000000000;

// A kernel clock that moves only when told to (sleeping moves it too).
struct TestClock {
  TestClock() {
    record.now = [](void* context) { return static_cast<TestClock*>(context)->time.load(); };
    record.sleep = [](void* context, kx::core::KXTime duration) {
      static_cast<TestClock*>(context)->time.fetch_add(duration);
    };
    record.context = this;
    kx::core::KXKernel_SetClock(&record);
  }
  ~TestClock() { kx::core::KXKernel_SetClock(nullptr); }
  void Advance(int64_t nanos) { time.fetch_add(nanos); }

  std::atomic<int64_t> time{1000 * kNanosPerSecond};
  kx::core::KXClockOverride record;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

uint32_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
}

class SoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kx::ddk::kSoundOutputWavVariable);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
    unsetenv(kx::ddk::kSoundOutputLimitVariable);
    unsetenv(kx::ddk::kSoundOutputAtOnceVariable);
    kernel = kx::core::KXKernel_GetKernel();
    module = static_cast<IQV31NativeSoundOutput*>(kernel->AcquireModule("IQV31NativeSoundOutput"));
    ASSERT_NE(module, nullptr);
    module->GetBufferGeometry(&frames, &count);
  }
  void TearDown() override {
    if (module != nullptr) kernel->ReleaseModule(module);
    unsetenv(kx::ddk::kSoundOutputWavVariable);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
    unsetenv(kx::ddk::kSoundOutputLimitVariable);
    unsetenv(kx::ddk::kSoundOutputAtOnceVariable);
  }

  // Playing time of one buffer at the rate, rounded up to the nanosecond.
  int64_t BufferTime(uint32_t rate) const { return (int64_t(frames) * kNanosPerSecond + rate - 1) / rate; }

  std::string TempPath(const char* name) const {
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vireo_sound_output_" + std::to_string(getpid()) + name;
  }

  TestClock clock;
  kx::core::IKXKernel* kernel = nullptr;
  IQV31NativeSoundOutput* module = nullptr;
  uint32_t frames = 0;
  uint32_t count = 0;
};

TEST_F(SoundOutputTest, GeometryFitsTheEngineBufferDescription) {
  EXPECT_GT(frames, 0u);
  EXPECT_GT(count, 1u);
  // Stereo 16-bit buffers must fit the engine's 16-bit byte count.
  EXPECT_LT(frames * 4, 65536u);
}

TEST_F(SoundOutputTest, BuffersCompleteInOrderAsTheirTimePasses) {
  ISoundOutput* output = module->CreateOutput(44100, 16, 2);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->QueueBuffer(this), 0) << "a closed output takes no buffer";
  ASSERT_NE(output->Open(), 0);
  std::vector<int16_t> buffer(frames * 2);
  for (int i = 0; i < 3; ++i) ASSERT_NE(output->QueueBuffer(buffer.data()), 0);
  int64_t one = BufferTime(44100);
  struct Step {
    int64_t advance;
    uint32_t completed;
  } steps[] = {
      {one - 2, 0},  // not yet the end of the first
      {2, 1},        // the first has just played
      {one * 3, 2},  // the other two, though time ran on past them
      {one, 0},      // nothing left: an idle output completes nothing
  };
  for (const Step& step : steps) {
    clock.Advance(step.advance);
    EXPECT_EQ(output->GetCompletedBufferCount(), step.completed) << "after advancing " << step.advance;
  }
  // The queue ran dry; a new buffer starts its own run now rather than in the past.
  ASSERT_NE(output->QueueBuffer(buffer.data()), 0);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u);
  clock.Advance(one);
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  module->DestroyOutput(output);
}

// With the at-once setting the clock never has to move: every queued buffer completes, and is
// recorded in queue order, at the next call; a paused output still holds its buffers.
TEST_F(SoundOutputTest, AtOnceBuffersCompleteAndRecordWithoutTimePassing) {
  setenv(kx::ddk::kSoundOutputAtOnceVariable, "1", 1);
  std::string path = TempPath("_at_once.wav");
  setenv(kx::ddk::kSoundOutputWavVariable, path.c_str(), 1);
  ISoundOutput* output = module->CreateOutput(22050, 16, 1);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output->Open(), 0);
  std::vector<std::vector<int16_t>> buffers;
  for (int16_t i = 1; i <= 3; ++i) buffers.emplace_back(frames, i);
  for (const std::vector<int16_t>& buffer : buffers) ASSERT_NE(output->QueueBuffer(buffer.data()), 0);
  EXPECT_EQ(output->GetCompletedBufferCount(), 3u);
  ASSERT_NE(output->Pause(), 0);
  ASSERT_NE(output->QueueBuffer(buffers[0].data()), 0);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "a paused output plays nothing";
  ASSERT_NE(output->Resume(), 0);
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  output->Close();
  module->DestroyOutput(output);
  std::vector<uint8_t> wav = ReadFile(path);
  std::remove(path.c_str());
  ASSERT_GE(wav.size(), 44u + 4 * frames * 2);
  for (uint32_t buffer = 0; buffer < 4; ++buffer) {
    int16_t expected = int16_t(buffer == 3 ? 1 : buffer + 1);
    size_t at = 44 + size_t(buffer) * frames * 2;
    EXPECT_EQ(int16_t(U16At(wav, at)), expected) << "buffer " << buffer;
    EXPECT_EQ(int16_t(U16At(wav, at + (frames - 1) * 2)), expected) << "buffer " << buffer;
  }
}

TEST_F(SoundOutputTest, PauseHoldsTimeAndCloseDropsWhatHasNotPlayed) {
  ISoundOutput* output = module->CreateOutput(22050, 16, 1);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->Pause(), 0) << "closed";
  ASSERT_NE(output->Open(), 0);
  std::vector<int16_t> buffer(frames);
  int64_t one = BufferTime(22050);
  output->QueueBuffer(buffer.data());
  output->QueueBuffer(buffer.data());
  clock.Advance(one / 2);
  EXPECT_NE(output->Pause(), 0);
  clock.Advance(one * 10);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "paused time does not count";
  EXPECT_NE(output->Resume(), 0);
  clock.Advance(one / 2 + 1);
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  // The second buffer is half played when the output closes: it is dropped, never reported.
  clock.Advance(one / 2);
  EXPECT_NE(output->Close(), 0);
  clock.Advance(one * 4);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u);
  // Completions not asked for before a close can be asked for until the next open.
  ASSERT_NE(output->Open(), 0);
  output->QueueBuffer(buffer.data());
  clock.Advance(one);
  output->Close();
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  ASSERT_NE(output->Open(), 0);
  output->QueueBuffer(buffer.data());
  clock.Advance(one);
  output->Close();
  ASSERT_NE(output->Open(), 0);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "an open forgets them";
  clock.Advance(one * 4);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "reopened, it starts empty";
  module->DestroyOutput(output);
}

// An owner that runs ahead of real time keeps the output's clock: buffers play, and are
// recorded, as the owner's time passes their end, whatever the kernel's clock or the at-once
// setting say; the owner's clock never goes back.
TEST_F(SoundOutputTest, AnOwnerClockPlaysBuffersAsItsTimePasses) {
  setenv(kx::ddk::kSoundOutputAtOnceVariable, "1", 1);
  std::string path = "/tmp/vireo-sound-output-owner-" + std::to_string(getpid()) + ".wav";
  setenv(kx::ddk::kSoundOutputWavVariable, path.c_str(), 1);
  ISoundOutput* output = module->CreateOutput(22050, 16, 1);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output->Open(), 0);
  int64_t one = BufferTime(22050);
  output->FollowClock(5 * one);
  std::vector<std::vector<int16_t>> buffers;
  for (int16_t i = 1; i <= 3; ++i) buffers.emplace_back(frames, i);
  for (const std::vector<int16_t>& buffer : buffers) ASSERT_NE(output->QueueBuffer(buffer.data()), 0);
  clock.Advance(one * 10);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "the kernel's time is not the owner's";
  output->FollowClock(5 * one + one / 2);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "half played";
  output->FollowClock(6 * one + one / 2);
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  output->FollowClock(one);
  EXPECT_EQ(output->GetCompletedBufferCount(), 0u) << "the owner's clock does not go back";
  output->FollowClock(7 * one);
  EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
  // The third buffer has not played when the output closes: it is not recorded.
  output->Close();
  module->DestroyOutput(output);
  std::vector<uint8_t> wav = ReadFile(path);
  std::remove(path.c_str());
  ASSERT_EQ(wav.size(), 44u + 2 * frames * 2);
  EXPECT_EQ(int16_t(U16At(wav, 44)), 1);
  EXPECT_EQ(int16_t(U16At(wav, 44 + frames * 2)), 2);
}

TEST_F(SoundOutputTest, TheQueueIsBounded) {
  ISoundOutput* output = module->CreateOutput(8000, 8, 1);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output->Open(), 0);
  std::vector<uint8_t> buffer(frames, 128);
  uint32_t taken = 0;
  while (taken < 1000 && output->QueueBuffer(buffer.data()) != 0) ++taken;
  EXPECT_GE(taken, count);
  EXPECT_LT(taken, 1000u);
  EXPECT_EQ(output->QueueBuffer(nullptr), 0);
  module->DestroyOutput(output);
}

TEST_F(SoundOutputTest, TheRateSettingLimitsTheProbeAndCreation) {
  const uint32_t rates[] = {5512, 8000, 11025, 16000, 22050, 32000, 44100};
  struct Case {
    const char* setting;
    std::vector<uint32_t> accepted;
  } cases[] = {
      {nullptr, {5512, 8000, 11025, 16000, 22050, 32000, 44100}},
      {"", {5512, 8000, 11025, 16000, 22050, 32000, 44100}},
      {"22050", {22050}},
      {"8000, 44100", {8000, 44100}},
      {"48000", {}},
  };
  for (const Case& c : cases) {
    if (c.setting != nullptr)
      setenv(kx::ddk::kSoundOutputRatesVariable, c.setting, 1);
    else
      unsetenv(kx::ddk::kSoundOutputRatesVariable);
    for (uint32_t rate : rates) {
      bool expected = std::find(c.accepted.begin(), c.accepted.end(), rate) != c.accepted.end();
      EXPECT_EQ(module->IsSampleRateSupported(rate), expected) << (c.setting ? c.setting : "unset") << " " << rate;
      ISoundOutput* output = module->CreateOutput(rate, 16, 2);
      EXPECT_EQ(output != nullptr, expected) << rate;
      module->DestroyOutput(output);
    }
    EXPECT_FALSE(module->IsSampleRateSupported(48000));
  }
}

TEST_F(SoundOutputTest, CreationRefusesBadFormatsAndOutputsPastTheLimit) {
  struct Case {
    uint32_t rate, bits, channels;
  } bad[] = {{44100, 24, 2}, {44100, 16, 3}, {44100, 16, 0}, {48000, 16, 2}, {0, 16, 2}};
  for (const Case& c : bad)
    EXPECT_EQ(module->CreateOutput(c.rate, c.bits, c.channels), nullptr)
        << c.rate << " " << c.bits << " " << c.channels;

  setenv(kx::ddk::kSoundOutputLimitVariable, "1", 1);
  ISoundOutput* first = module->CreateOutput(44100, 16, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(module->CreateOutput(44100, 16, 2), nullptr);
  module->DestroyOutput(first);
  ISoundOutput* again = module->CreateOutput(44100, 16, 2);
  EXPECT_NE(again, nullptr) << "a destroyed output frees its place";
  module->DestroyOutput(again);
  setenv(kx::ddk::kSoundOutputLimitVariable, "0", 1);
  EXPECT_EQ(module->CreateOutput(44100, 16, 2), nullptr);
}

TEST_F(SoundOutputTest, FocusMovesBetweenOutputs) {
  ISoundOutput* a = module->CreateOutput(44100, 16, 2);
  ISoundOutput* b = module->CreateOutput(44100, 16, 2);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_FALSE(a->HasFocus());
  module->SetFocus(a);
  EXPECT_TRUE(a->HasFocus());
  module->SetFocus(b);
  EXPECT_FALSE(a->HasFocus());
  EXPECT_TRUE(b->HasFocus());
  module->DestroyOutput(b);
  module->SetFocus(nullptr);
  EXPECT_FALSE(a->HasFocus());
  module->DestroyOutput(a);
}

// Once the owner names the recording's start, the recording keeps the output's time: silence
// from the start to the first buffer, between runs of buffers (the output closed or starved),
// and from the last buffer to the output's end; a pause is no time of it. On the owner's clock
// the same, from the owner's time.
TEST_F(SoundOutputTest, ARecordingWithAStartKeepsTheSilenceBetweenItsBuffers) {
  const uint32_t rate = 8000;
  const int64_t one = BufferTime(rate);
  std::vector<int16_t> tone(frames, 1000);
  for (bool owner : {false, true}) {
    SCOPED_TRACE(owner ? "owner's clock" : "kernel clock");
    std::string path = TempPath(owner ? "_owner.wav" : "_kernel.wav");
    setenv(kx::ddk::kSoundOutputWavVariable, path.c_str(), 1);
    ISoundOutput* output = module->CreateOutput(rate, 16, 1);
    ASSERT_NE(output, nullptr);
    int64_t now = owner ? 0 : clock.time.load();
    auto advance = [&](int64_t nanos) {
      now += nanos;
      if (owner)
        output->FollowClock(now);
      else
        clock.Advance(nanos);
    };
    if (owner) output->FollowClock(now);
    output->StartRecordingAt(now);
    output->Open();
    advance(2 * one);  // two buffers' time of silence
    output->QueueBuffer(tone.data());
    advance(one);
    EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
    output->Close();
    advance(3 * one);  // closed: silence
    output->Open();
    output->QueueBuffer(tone.data());
    advance(one);
    EXPECT_EQ(output->GetCompletedBufferCount(), 1u);
    output->Pause();
    advance(5 * one);  // paused: no time of the recording
    output->Resume();
    advance(one);  // starved: silence to the end
    module->DestroyOutput(output);

    // The module's second recording is named with -2.
    std::vector<uint8_t> wav = ReadFile(owner ? TempPath("_owner-2.wav") : path);
    ASSERT_EQ(wav.size(), 44u + 8 * size_t(frames) * 2);
    EXPECT_EQ(U32At(wav, 40), 8 * frames * 2);
    auto sampleAt = [&](size_t frame) { return int16_t(U16At(wav, 44 + 2 * frame)); };
    // Buffer by buffer: silence, silence, tone, silence x3, tone, silence.
    const int expected[] = {0, 0, 1000, 0, 0, 0, 1000, 0};
    for (size_t buffer = 0; buffer < 8; ++buffer) {
      EXPECT_EQ(sampleAt(buffer * frames), expected[buffer]) << "buffer " << buffer;
      EXPECT_EQ(sampleAt(buffer * frames + frames - 1), expected[buffer]) << "buffer " << buffer;
    }
  }
}

// Each output records to its own file; a file holds exactly the buffers that played, in order,
// as they were when they played, and its header describes them.
TEST_F(SoundOutputTest, OutputsRecordWhatTheyPlay) {
  std::string path = TempPath(".wav");
  std::string second = TempPath("-2.wav");
  setenv(kx::ddk::kSoundOutputWavVariable, path.c_str(), 1);
  ISoundOutput* stereo = module->CreateOutput(32000, 16, 2);
  ISoundOutput* mono = module->CreateOutput(11025, 16, 1);
  ASSERT_TRUE(stereo != nullptr && mono != nullptr);
  stereo->Open();
  mono->Open();

  std::vector<std::vector<int16_t>> buffers(3, std::vector<int16_t>(frames * 2));
  for (size_t b = 0; b < buffers.size(); ++b) {
    for (size_t i = 0; i < buffers[b].size(); ++i) buffers[b][i] = int16_t(b * 1000 + i % 500);
    stereo->QueueBuffer(buffers[b].data());
  }
  clock.Advance(BufferTime(32000) * 2);
  ASSERT_EQ(stereo->GetCompletedBufferCount(), 2u);
  // Completed buffers belong to the caller again: changing them changes nothing recorded.
  buffers[0].assign(buffers[0].size(), 7);
  stereo->Close();  // the third never plays

  std::vector<int16_t> quiet(frames, 1000);
  module->SetVolume(50);
  mono->QueueBuffer(quiet.data());
  clock.Advance(BufferTime(11025));
  EXPECT_EQ(mono->GetCompletedBufferCount(), 1u);
  module->SetVolume(100);
  module->DestroyOutput(stereo);
  module->DestroyOutput(mono);

  std::vector<uint8_t> wav = ReadFile(path);
  ASSERT_EQ(wav.size(), 44u + 2 * frames * 4);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32At(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U16At(wav, 20), 1u);
  EXPECT_EQ(U16At(wav, 22), 2u);
  EXPECT_EQ(U32At(wav, 24), 32000u);
  EXPECT_EQ(U32At(wav, 28), 32000u * 4);
  EXPECT_EQ(U16At(wav, 32), 4u);
  EXPECT_EQ(U16At(wav, 34), 16u);
  EXPECT_EQ(U32At(wav, 40), 2 * frames * 4);
  for (size_t b = 0; b < 2; ++b) {
    for (size_t i = 0; i < frames * 2; i += 97) {
      size_t at = 44 + (b * frames * 2 + i) * 2;
      EXPECT_EQ(int16_t(U16At(wav, at)), int16_t(b * 1000 + i % 500)) << b << " " << i;
    }
  }

  std::vector<uint8_t> monoWav = ReadFile(second);
  ASSERT_EQ(monoWav.size(), 44u + frames * 2);
  EXPECT_EQ(U16At(monoWav, 22), 1u);
  EXPECT_EQ(U32At(monoWav, 24), 11025u);
  EXPECT_EQ(int16_t(U16At(monoWav, 44)), 500) << "recorded at half volume";
  remove(path.c_str());
  remove(second.c_str());
}

TEST_F(SoundOutputTest, RecordingNamesKeepTheExtensionLast) {
  struct Case {
    const char* setting;
    const char* third;
  } cases[] = {{"/a.b/sound", "/a.b/sound-3"}, {"x.wav", "x-3.wav"}, {"dir/.hidden", "dir/.hidden-3"}};
  std::string dir = TempPath("_names");
  ASSERT_EQ(system(("mkdir -p " + dir + "/a.b " + dir + "/dir").c_str()), 0);
  for (const Case& c : cases) {
    // A fresh module load numbers its outputs from the first again.
    kernel->ReleaseModule(module);
    module = static_cast<IQV31NativeSoundOutput*>(kernel->AcquireModule("IQV31NativeSoundOutput"));
    ASSERT_NE(module, nullptr);
    std::string setting = dir + "/" + c.setting;
    setenv(kx::ddk::kSoundOutputWavVariable, setting.c_str(), 1);
    ISoundOutput* outputs[3];
    for (ISoundOutput*& output : outputs) output = module->CreateOutput(44100, 16, 2);
    for (ISoundOutput* output : outputs) module->DestroyOutput(output);
    std::string expected = dir + "/" + c.third;
    EXPECT_FALSE(ReadFile(expected).empty()) << expected;
  }
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
