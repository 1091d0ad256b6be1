// The instance's sound negotiation and the SoundControl callbacks over it, with the real sound
// output and audio decoder modules: the format and buffers announced for each rate setting, the
// decoders made for each codec and format, and where the stream, pause and resume slots lead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"
#include "StageSound.h"

using glint::MarqueeSIManager;
using glint::StageSound;

namespace {

// The tests call the SoundControl slots of the instance's function table the way the player would,
// with a fake stage standing behind the player handle. Negotiate puts a fresh StageSound on that
// stage and lets it choose a rate from the real module; the slots called afterwards act on that
// object. Until then the stage has no sound and the slots return 0. SetUp reads the module's
// buffer geometry, which the tests use to check the announced sizes and to size their own buffers.
// The sound has to go before the module it negotiated with is released.
class SoundControlTest : public ::testing::Test {
 protected:
  SoundControlTest() : manager(HostTestKernel()) { manager.InitializeSIFunctionTable(false, false); }

  void SetUp() override {
    // Values left in the environment by the shell or an earlier test would narrow the rates or
    // change where the sound goes, so each test starts with both variables unset.
    unsetenv(kx::ddk::kSoundOutputWavVariable);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
    kernel = HostTestKernel();
    module = static_cast<kx::ddk::IQV31NativeSoundOutput*>(kernel->AcquireModule("IQV31NativeSoundOutput"));
    ASSERT_NE(module, nullptr);
    module->GetBufferGeometry(&frames, &buffers);
  }

  void TearDown() override {
    // Deleted while the module is still held, since the sound may still have an output that the
    // module made. Deleting null is harmless for tests that never negotiate.
    delete sound;
    kernel->ReleaseModule(module);
    unsetenv(kx::ddk::kSoundOutputRatesVariable);
  }

  // A stage sound negotiated with the module as the rate setting stands.
  bool Negotiate(ZI_StreamSoundInfo* format, ZI_StreamSoundSetupInfo* setup) {
    // Can be called repeatedly in one test: the old sound goes first, and the fake stage is
    // pointed at the new one even when the negotiation then fails.
    delete sound;
    sound = new StageSound(kernel, nullptr);
    stage.sound = sound;
    return sound->Negotiate(module, format, setup);
  }

  const SI_SoundControlFncs* slots() const {
    return static_cast<const SI_SoundControlFncs*>(manager.GetSIFunctionTable()->groups[SI_Group_SoundControl]);
  }

  MarqueeSIManager manager;
  FakeStage stage;
  kx::core::IKXKernel* kernel = nullptr;
  kx::ddk::IQV31NativeSoundOutput* module = nullptr;
  StageSound* sound = nullptr;
  uint32_t frames = 0;
  uint32_t buffers = 0;
};

TEST_F(SoundControlTest, TheFirstAcceptedRateAndTheBuffersAreAnnounced) {
  // The rates variable lists what the output accepts. With 8000 and 11025 the answer is the same
  // kind of code as for a single rate, 2, while 48000 alone matches nothing the sound asks for.
  struct Case {
    const char* rates;
    uint16_t type;  // 0: the probe fails
  } cases[] = {{nullptr, 4}, {"22050", 3}, {"8000,11025", 2}, {"5512", 1}, {"16000, 32000", 7}, {"48000", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rates != nullptr ? c.rates : "all");
    if (c.rates != nullptr)
      setenv(kx::ddk::kSoundOutputRatesVariable, c.rates, 1);
    else
      unsetenv(kx::ddk::kSoundOutputRatesVariable);
    ZI_StreamSoundInfo format = {};
    ZI_StreamSoundSetupInfo setup = {};
    testing::internal::CaptureStderr();
    bool negotiated = Negotiate(&format, &setup);
    std::string log = testing::internal::GetCapturedStderr();
    if (c.type == 0) {
      EXPECT_FALSE(negotiated);
      EXPECT_NE(log.find("E/QVMSTG: RED ALERT: No compatible output hardware audio sample rate\n"), std::string::npos)
          << log;
      // The stage does have a StageSound here, so this checks that a failed negotiation keeps the
      // device shut, not that a missing sound does.
      EXPECT_EQ(slots()->OpenStreamSoundDevice(stage.player()), 0) << "no rate, no output";
      continue;
    }
    ASSERT_TRUE(negotiated) << log;
    EXPECT_EQ(format.type, c.type);
    EXPECT_EQ(format.bits, 2);
    EXPECT_EQ(format.channels, 2);
    // A frame is two channels of two bytes, so a module geometry of 2048 frames would announce
    // 8192 bytes.
    EXPECT_EQ(setup.bufferBytes, frames * 4);
    EXPECT_EQ(setup.bufferCount, buffers);
    // Stops the test on a wrong count, because the next check reads five entries. That check also
    // fixes their order.
    ASSERT_EQ(setup.codecCount, 5);
    EXPECT_EQ(std::vector<uint32_t>(setup.codecs, setup.codecs + 5),
              (std::vector<uint32_t>{0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000}));
  }
}

TEST_F(SoundControlTest, DecompressorsFollowTheCodecAndFormatTables) {
  ZI_StreamSoundInfo format = {};
  ZI_StreamSoundSetupInfo setup = {};
  ASSERT_TRUE(Negotiate(&format, &setup));
  // Each info is type, bits, channels. The five codecs announced by the negotiation are all made.
  // 0x1010000 is refused with the same {4, 2, 2} that 0x1030001 accepts, so the codec is at fault;
  // the remaining refusals change one field of that format at a time.
  struct Case {
    uint32_t codec;
    ZI_StreamSoundInfo info;
    bool made;
  } cases[] = {
      {0x1030001, {4, 2, 2}, true},  {0x1030000, {1, 1, 1}, true},  {0x1010001, {3, 2, 1}, true},
      {0x1020000, {2, 2, 1}, true},  {0x1040000, {4, 2, 2}, true},  {0x1010000, {4, 2, 2}, false},
      {0x1030001, {0, 2, 2}, false}, {0x1030001, {8, 2, 2}, false}, {0x1030001, {4, 3, 2}, false},
      {0x1030001, {4, 2, 3}, false}, {0x1030001, {4, 2, 0}, false},
  };
  for (Case& c : cases) {
    void* decoder = slots()->CreateSoundDecompressor(stage.player(), &c.info, c.codec);
    EXPECT_EQ(decoder != nullptr, c.made)
        << std::hex << c.codec << " " << c.info.type << " " << c.info.bits << " " << c.info.channels;
    // Runs for the refused rows too, so the slot has to accept a null decoder.
    slots()->DestroySoundDecompressor(stage.player(), decoder);
  }
  // Little-endian PCM comes out as it went in; a null destination skips.
  ZI_StreamSoundInfo mono = {4, 2, 1};
  void* decoder = slots()->CreateSoundDecompressor(stage.player(), &mono, 0x1030001);
  ASSERT_NE(decoder, nullptr);
  // Four mono samples, low byte first: 1, -1, -32768 and 0x1234.
  const uint8_t pcm[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x34, 0x12};
  ZI_StreamSoundDecompressorInfo record = {pcm, sizeof pcm, 1, 1};
  slots()->SetupSoundDecompressor(stage.player(), decoder, &record);
  int16_t out[4] = {};
  // The output below starts at the third sample, so two are used up before the second call, and
  // this null read reports one of them. The second call asks for four and gets the two that are
  // left.
  EXPECT_EQ(slots()->DecompressSound(stage.player(), decoder, nullptr, 1), 1);
  EXPECT_EQ(slots()->DecompressSound(stage.player(), decoder, out, 4), 2);
  EXPECT_EQ(out[0], int16_t(-32768));
  EXPECT_EQ(out[1], int16_t(0x1234));
  slots()->DestroySoundDecompressor(stage.player(), decoder);
}

TEST_F(SoundControlTest, StreamAndDeviceSlotsLeadToTheirObjects) {
  // Without the instance's sound every slot does nothing.
  EXPECT_EQ(slots()->OpenStreamSoundDevice(stage.player()), 0);
  EXPECT_EQ(slots()->PlaySound(stage.player(), "x", 1, 1), 0);
  EXPECT_EQ(slots()->PauseSound(stage.player()), 0);
  EXPECT_EQ(slots()->CacheSound(stage.player(), "x", 1, nullptr), 0);
  EXPECT_EQ(slots()->PlayCachedSound(stage.player(), 1, 1), 0);

  ZI_StreamSoundInfo format = {};
  ZI_StreamSoundSetupInfo setup = {};
  ASSERT_TRUE(Negotiate(&format, &setup));
  // Negotiating only settles the format. The output object is made by the first open, so close and
  // pause have nothing to act on yet.
  EXPECT_EQ(slots()->CloseStreamSoundDevice(stage.player()), 0) << "no output yet";
  EXPECT_EQ(slots()->PauseSound(stage.player()), 0);
  EXPECT_NE(slots()->OpenStreamSoundDevice(stage.player()), 0);
  kx::ddk::ISoundOutput* output = sound->GetOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->HasFocus()) << "a window that does not say has the focus";
  // The slot takes a pointer without a length, so the buffer must hold a whole announced buffer.
  std::vector<uint8_t> buffer(frames * 4);
  EXPECT_NE(slots()->PlayStreamSoundBuffer(stage.player(), buffer.data()), 0);
  EXPECT_NE(slots()->PauseSound(stage.player()), 0);
  EXPECT_NE(slots()->ResumeSound(stage.player()), 0);
  EXPECT_NE(slots()->CloseStreamSoundDevice(stage.player()), 0);
  EXPECT_EQ(slots()->PlayStreamSoundBuffer(stage.player(), buffer.data()), 0) << "closed";
  EXPECT_NE(slots()->OpenStreamSoundDevice(stage.player()), 0);
  EXPECT_EQ(sound->GetOutput(), output) << "the output object is reused";

  // A device sound takes over: the stream output goes, pause and resume go to the emulator.
  const char notMp3[] = "not an mp3 file at all, only words";
  // The data is refused with -2, yet the switch to device sound has already happened: the emulator
  // exists, is active and answers pause and resume with 1. The pointer kept in output must not be
  // used from here on.
  EXPECT_EQ(slots()->PlaySound(stage.player(), notMp3, sizeof notMp3, 1), -2);
  EXPECT_EQ(sound->GetOutput(), nullptr);
  ASSERT_NE(sound->GetEmulator(), nullptr);
  EXPECT_TRUE(sound->IsDeviceSoundActive());
  EXPECT_EQ(slots()->PauseSound(stage.player()), 1);
  EXPECT_EQ(slots()->ResumeSound(stage.player()), 1);
  // Activation arrives while there is an emulator but no stream output, and must cope with that.
  sound->NotifyOnActivate();
  slots()->StopSound(stage.player());
  EXPECT_EQ(sound->GetEmulator(), nullptr);
  EXPECT_FALSE(sound->IsDeviceSoundActive());
  // The next stream open makes a new output.
  EXPECT_NE(slots()->OpenStreamSoundDevice(stage.player()), 0);
  // Compared with null and not with the earlier pointer, since a new object may land at the same
  // address.
  EXPECT_NE(sound->GetOutput(), nullptr);
  sound->NotifyOnActivate();
  EXPECT_TRUE(sound->GetOutput()->HasFocus());
}

}  // namespace
