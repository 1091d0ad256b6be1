// The platform side of the mixer: which output rate a sound gets from what the host offers,
// the buffer ring between the mixer and the host, and the host's first output format.
#include "MixerRig.h"

#include <gtest/gtest.h>

namespace {

// Checks rate selection, buffer bookkeeping and elapsed time by reading the mixer's public state
// on a MixerRig. The tests that move buffers share one sequence: choose a rate, allocate the
// buffers, mark a header as filled, queue it, and let StreamData hand it to the host.
// BufferComplete then stands for the host having finished the oldest one. Some tests link a
// channel on the stack to the mixer by hand and have to undo that link before they end.
TEST(PlatformSoundMixTest, TheOutputRateFollowsWhatTheHostOffers) {
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> offered;
    uint8_t format;
    // A rate type code, not hertz. As the case names show, 3 is 22,050, 4 is 44,100, 5 is 8,000, 6
    // is 16,000 and 7 is 32,000.
    uint16_t chosen;
  } cases[] = {
      {"only 44,100 Hz: a 44,100-Hz sound", {4}, 0x0E, 4},
      {"only 44,100 Hz: a 5,512-Hz sound", {4}, 0x02, 4},
      {"only 44,100 Hz: MP3 at 8 kHz", {4}, 0xE2, 4},
      {"22,050 and 16,000: a 44,100-Hz sound takes the first slot at or below", {3, 6}, 0x0E, 3},
      {"22,050 and 16,000: MP3 at 8 kHz takes its family's rate", {3, 6}, 0xE2, 6},
      {"8,000 and 32,000: a 5,512-Hz sound takes the last offered slot", {5, 7}, 0x02, 5},
      {"44,100 and 22,050: an 11,025-Hz sound takes its family's lowest", {4, 3}, 0x06, 3},
      {"32,000 only: a 22,050-Hz sound crosses families", {7}, 0x0A, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for every case, because a mixer that has chosen its rate takes no further formats.
    MixerRig rig(c.offered);
    ASSERT_EQ(rig.mixer->InitializeWithDesiredRate(c.format), 1);
    EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), c.chosen);
  }
}

TEST(PlatformSoundMixTest, NoOfferedRateRefusesAndAChosenRateRefusesNewFormats) {
  MixerRig none({});
  EXPECT_EQ(none.mixer->InitializeWithDesiredRate(0x0E), 0);
  MixerRig rig({4});
  ASSERT_EQ(rig.mixer->InitializeWithDesiredRate(0x0E), 1);
  ZI_StreamSoundInfo info = {3, 2, 2};
  ZI_StreamSoundSetupInfo setup = {64, 4, 0, nullptr};
  // The refusal has to come from the rate chosen above, since the rig's constructor offers formats
  // through this same call before that.
  EXPECT_EQ(rig.mixer->SetupStreamSound(&rig.host, &info, &setup), 0);
}

TEST(PlatformSoundMixTest, TheChosenRateSetsTheGeometryAndTables) {
  MixerRig rig({6}, 2, 2, 400, 40);
  ASSERT_EQ(rig.mixer->InitializeWithDesiredRate(0x0E), 1);
  EXPECT_EQ(rig.mixer->outputRate, 16000);
  EXPECT_EQ(rig.mixer->bufferCount, 32) << "at most 32 buffers";
  // 400 bytes of 16-bit stereo hold 400 / (2 * 2) = 100 frames, and the mixer keeps that number
  // shifted left by 2, which is 400.
  EXPECT_EQ(rig.mixer->samplesPerBuffer, 100 << 2);
  EXPECT_EQ(rig.mixer->tables.outputKiloHertz, 16);
  int32_t perBuffer = 0;
  int32_t count = 0;
  int32_t rate = 0;
  ASSERT_EQ(rig.mixer->GetFirstOutputDeviceFormat(&perBuffer, &count, &rate), 1);
  EXPECT_EQ(rate, 16000);
  // The device format reports the 40 buffers the host offered, while bufferCount above is cut to
  // 32.
  EXPECT_EQ(count, 40);
  EXPECT_EQ(perBuffer, 100 << 2);
  MixerRig none({});
  EXPECT_EQ(none.mixer->GetFirstOutputDeviceFormat(&perBuffer, &count, &rate), 0);
}

TEST(PlatformSoundMixTest, TheRingMovesIndexesFromPendingToPlayingToFree) {
  MixerRig rig({4});
  PlatformSoundMix* m = rig.mixer;
  ASSERT_EQ(m->InitializeWithDesiredRate(0x0E), 1);
  m->AllocBuffers();
  for (int i = 0; i < 3; ++i) {
    // Set by hand in place of mixing, so the ring can be tested without any sound.
    m->headers[i].state = 1;
    m->QueueInsertOutputBuffer(&m->headers[i]);
  }
  EXPECT_EQ(m->pendingCount, 3);
  // Queued buffers are merely pending. No index counts as playing until StreamData has sent one.
  EXPECT_EQ(m->CurrentPlaybackBufferIndex(), -1);
  m->StreamData();
  EXPECT_EQ(rig.host.played.size(), 3u);
  EXPECT_EQ(m->playCount, 3);
  EXPECT_EQ(m->sentTotal, 3);
  EXPECT_EQ(m->CurrentPlaybackBufferIndex(), 0);
  m->BufferComplete();
  // Completion frees the oldest buffer sent, and the next index becomes the playing one.
  EXPECT_EQ(m->headers[0].state, 0);
  EXPECT_EQ(m->CurrentPlaybackBufferIndex(), 1);
  EXPECT_EQ(m->closeRequested, 0);
  m->BufferComplete();
  m->BufferComplete();
  EXPECT_EQ(m->closeRequested, 1) << "the host drained every buffer";
  // Cleared so that the extra completion below would show if it asked for closing again.
  m->closeRequested = 0;
  m->BufferComplete();
  EXPECT_EQ(m->playCount, 0) << "completing more than was sent does nothing";
  EXPECT_EQ(m->closeRequested, 0);
  // Three completions moved the head from 0 to 3, and the fourth found nothing to finish and left
  // it there.
  EXPECT_EQ(m->playHead, 3);
}

TEST(PlatformSoundMixTest, ResetBanksHandedOutBuffersAndEmptiesTheRings) {
  MixerRig rig({4});
  PlatformSoundMix* m = rig.mixer;
  ASSERT_EQ(m->InitializeWithDesiredRate(0x0E), 1);
  m->AllocBuffers();
  CSoundChannel channel(&rig.host);
  m->channels = &channel;
  // Indexed by buffer: 32 samples of this channel are in buffer 1, the one queued below.
  channel.delivered[1] = 32;
  m->headers[1].state = 1;
  m->QueueInsertOutputBuffer(&m->headers[1]);
  m->StreamData();
  rig.host.now = 5000;
  m->Reset();
  // Samples already handed to the host are credited as completed, so the channel's position
  // survives the reset.
  EXPECT_EQ(channel.completed, 32);
  EXPECT_EQ(channel.delivered[1], 0);
  // The clock was moved just before the reset, so this value must have been read during it.
  EXPECT_EQ(channel.lastComplete, 5000u);
  EXPECT_EQ(m->headers[1].state, 0);
  EXPECT_EQ(m->playCount, 0);
  EXPECT_EQ(m->sentTotal, 0);
  EXPECT_EQ(m->previousSlot, -1);
  // The channel is destroyed before the rig, whose destructor calls RemoveAll. Left linked, the
  // mixer would reach a dead object.
  m->channels = nullptr;
}

TEST(PlatformSoundMixTest, AFullPendingRingTakesNoMore) {
  MixerRig rig({4});
  PlatformSoundMix* m = rig.mixer;
  WaveHeader header = {1, nullptr, 0, 5};
  // The same header can be queued repeatedly because the test looks at the count alone. Of 40
  // insertions 32 are kept.
  for (int i = 0; i < 40; ++i) m->QueueInsertOutputBuffer(&header);
  EXPECT_EQ(m->pendingCount, 32);
}

TEST(PlatformSoundMixTest, TheDecoderCodeOfAFormatByteWhenTheHostListsIt) {
  MixerRig rig({4});
  struct Case {
    uint8_t format;
    uint32_t code;
  } cases[] = {{0x0E, 0x1030000}, {0x3E, 0x1030001}, {0x1E, 0}, {0x2E, 0}, {0xF0, 0}, {0x4E, 0}};
  for (const Case& c : cases) EXPECT_EQ(rig.mixer->CheckIfSoundFormatSupported(c.format), c.code) << int(c.format);
  for (uint32_t format = 0; format < 256; ++format) {
    // Validity depends on the upper four bits: 0 to 3, 10 and 14 are accepted, whatever the lower
    // four hold.
    bool valid = format < 64 || (format >= 160 && format < 176) || (format >= 224 && format < 240);
    EXPECT_EQ(sound_format::IsValidFormat(format), valid) << format;
  }
}

TEST(PlatformSoundMixTest, ElapsedFramesCountCompletedSamplesAndThePlayingBuffer) {
  MixerRig rig({4});
  CSound sound;
  sound.format = sound.decodedFormat = 0x0E;
  // 441 samples at 44,100 Hz last 10 ms, so 1323 completed samples make exactly 3 frames.
  sound.sampleCount = 441;  // 10 ms a frame
  CSoundChannel channel(&rig.host);
  channel.sound = &sound;
  EXPECT_EQ(channel.ElapsedFrames(), 0) << "not in a mixer";
  ASSERT_EQ(rig.mixer->InitializeWithDesiredRate(0x0E), 1);
  channel.mixer = rig.mixer;
  channel.completed = 441 * 3;
  EXPECT_EQ(channel.ElapsedFrames(), 3);
  // The host plays a buffer holding 441 samples of the channel, started 6 ms ago.
  rig.mixer->AllocBuffers();
  rig.mixer->headers[0].state = 1;
  rig.mixer->QueueInsertOutputBuffer(&rig.mixer->headers[0]);
  rig.mixer->StreamData();
  channel.delivered[0] = 441;
  channel.lastComplete = rig.host.now - 6;
  // 6 ms at 44,100 Hz are 264 whole samples, and 220 is half of 441 rounded down. The sum 1807
  // divided by 441 gives 4.
  EXPECT_EQ(channel.ElapsedFrames(), 4) << "(1323 + 220 + 264) / 441";
  channel.lastComplete = rig.host.now - 500;
  // 500 ms would be 22,050 samples and lead to frame 53. Limited to the 441 in the buffer, the sum
  // is 1984, which still gives 4.
  EXPECT_EQ(channel.ElapsedFrames(), 4) << "capped by the playing buffer";
  channel.ended = 1;
  // Once the channel has ended, the playing buffer no longer moves the result forward.
  EXPECT_EQ(channel.ElapsedFrames(), 3);
  channel.mixer = nullptr;
}

}  // namespace
