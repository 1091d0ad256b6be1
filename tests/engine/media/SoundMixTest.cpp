// The mixer's channel rules with a recording host: what plays, how often, when a sound is
// refused, and when the output device closes and the rate is chosen again.
#include "MixerRig.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// A 44,100-Hz mono 16-bit native-order sound of count samples 1, 2, 3, ...
struct PcmSound {
  explicit PcmSound(int count, uint8_t format = 0x0E) : samples(size_t(count)) {
    std::iota(samples.begin(), samples.end(), int16_t(1));
    sound.format = format;
    sound.sampleCount = uint32_t(count);
    sound.data = reinterpret_cast<const uint8_t*>(samples.data());
    sound.dataLength = uint32_t(count * 2);
  }
  std::vector<int16_t> samples;
  CSound sound;
};

// Polls and completes until the mixer has nothing left to play (bounded).
void PlayOut(MixerRig& rig) {
  for (int tick = 0; tick < 200 && rig.mixer->DeviceOpen(); ++tick) {
    rig.mixer->PollSound();
    rig.CompleteAll();
  }
  // Stopped channels leave the list at the next purge.
  rig.mixer->PurgeList();
}

std::vector<int16_t> Sounding(const std::vector<int16_t>& samples) {
  std::vector<int16_t> out;
  for (int16_t s : samples) {
    if (s != 0) out.push_back(s);
  }
  return out;
}

TEST(SoundMixTest, AnEventSoundPlaysItsSamplesOncePerLoop) {
  struct Case {
    int loops;
    int plays;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    PcmSound pcm(40);
    MixerRig rig({4});
    CSoundChannel* channel = rig.Channel(&pcm.sound);
    channel->loops = c.loops;
    channel->inPoint = 5;
    ASSERT_EQ(rig.mixer->AddSound(channel, nullptr), 1);
    EXPECT_TRUE(rig.mixer->DeviceOpen());
    PlayOut(rig);
    std::vector<int16_t> expected;
    for (int i = 0; i < c.plays; ++i) expected.insert(expected.end(), pcm.samples.begin() + 5, pcm.samples.end());
    EXPECT_EQ(Sounding(rig.PlayedSamples()), expected);
    EXPECT_EQ(rig.mixer->channels, nullptr);
    EXPECT_FALSE(rig.mixer->DeviceOpen()) << "the last channel gone closes the device";
    EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), PlatformSoundMix::kNoSampleRate);
  }
}

// A 44,100-Hz 16-bit stereo sound fills a whole mixing scratch per output buffer at 44,100 Hz:
// every buffer takes all of its frames, none is lost or replaced by silence at a buffer's end.
TEST(SoundMixTest, StereoAtTheBaseRateFillsEveryBufferWithoutLosingFrames) {
  constexpr int kFrames = 200;  // a little over six 32-frame buffers
  std::vector<int16_t> frames;
  for (int i = 1; i <= kFrames; ++i) {
    frames.push_back(int16_t(i));
    frames.push_back(int16_t(1000 + 3 * i));
  }
  CSound sound;
  sound.format = 0x0F;  // 44,100 Hz, 16-bit, stereo
  sound.sampleCount = kFrames;
  sound.data = reinterpret_cast<const uint8_t*>(frames.data());
  sound.dataLength = uint32_t(frames.size() * 2);
  for (uint16_t outputChannels : {1, 2}) {
    SCOPED_TRACE(outputChannels);
    MixerRig rig({4}, 2, outputChannels);
    ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&sound), nullptr), 1);
    PlayOut(rig);
    std::vector<int16_t> expected;
    for (int i = 0; i < kFrames; ++i) {
      const int left = frames[size_t(2 * i)];
      const int right = frames[size_t(2 * i + 1)];
      if (outputChannels == 1) {
        expected.push_back(int16_t((left + right) / 2));
      } else {
        expected.push_back(int16_t(left));
        expected.push_back(int16_t(right));
      }
    }
    std::vector<int16_t> played = rig.PlayedSamples();
    ASSERT_GE(played.size(), expected.size());
    played.resize(expected.size());
    EXPECT_EQ(played, expected);
  }
}

TEST(SoundMixTest, APollSendsAtMostAllButOneBufferAndOnlyFreeOnes) {
  PcmSound pcm(1000);
  MixerRig rig({4});
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&pcm.sound), nullptr), 1);
  rig.mixer->PollSound();
  EXPECT_EQ(rig.host.played.size(), 3u);
  rig.mixer->PollSound();
  EXPECT_EQ(rig.host.played.size(), 4u);
  rig.mixer->PollSound();
  EXPECT_EQ(rig.host.played.size(), 4u) << "no buffer is free until the host completes one";
  rig.mixer->BufferComplete();
  rig.mixer->PollSound();
  EXPECT_EQ(rig.host.played.size(), 5u);
}

TEST(SoundMixTest, ANinthSoundIsRefusedAndANinthWithTheStopFlagStopsItsSound) {
  PcmSound a(5000);
  PcmSound b(5000);
  MixerRig rig({4});
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&a.sound), nullptr), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&b.sound), nullptr), 1);
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&a.sound), nullptr), 0);
  EXPECT_TRUE(rig.mixer->SoundPlaying(&a.sound));
  CSoundChannel* stop = rig.Channel(&a.sound);
  stop->flags = CSoundChannel::kStopSound;
  EXPECT_EQ(rig.mixer->AddSound(stop, nullptr), 0);
  EXPECT_FALSE(rig.mixer->SoundPlaying(&a.sound));
  EXPECT_TRUE(rig.mixer->SoundPlaying(&b.sound));
}

TEST(SoundMixTest, AnEmptyPlayRangeDoesNotStart) {
  struct Case {
    const char* name;
    int32_t in;
    int32_t out;
  } cases[] = {{"in point past the out point", 30, 20},
               {"in point past the end", 50, 0x7FFFFFFF},
               {"in at the out point", 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcmSound pcm(40);
    MixerRig rig({4});
    CSoundChannel* channel = rig.Channel(&pcm.sound);
    channel->inPoint = c.in;
    channel->outPoint = c.out;
    EXPECT_EQ(rig.mixer->AddSound(channel, nullptr), 0);
    EXPECT_FALSE(rig.mixer->DeviceOpen());
  }
}

TEST(SoundMixTest, NoMultipleInstancesWhileTheSoundPlays) {
  PcmSound pcm(400);
  MixerRig rig({4});
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&pcm.sound), nullptr), 1);
  CSoundChannel* again = rig.Channel(&pcm.sound);
  again->flags = CSoundChannel::kNoMultiple;
  EXPECT_EQ(rig.mixer->AddSound(again, nullptr), 0);
}

TEST(SoundMixTest, TheNextSoundChoosesTheRateAgainAfterTheListEmptied) {
  PcmSound low(400, 0x06);  // 11,025 Hz
  PcmSound high(400);
  MixerRig rig({4, 2});
  CSoundChannel* first = rig.Channel(&low.sound);
  ASSERT_EQ(rig.mixer->AddSound(first, nullptr), 1);
  EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), 2);
  rig.mixer->RemoveSound(first);
  EXPECT_EQ(rig.host.closes, 1);
  EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), PlatformSoundMix::kNoSampleRate);
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&high.sound), nullptr), 1);
  EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), 4);
  EXPECT_EQ(rig.mixer->outputRate, 44100);
}

// A sound that came to its own end still sounds in the buffers the host holds: the next
// sound does not close the device under them (the host would drop them unplayed), it follows
// them; and with nothing more to play the device closes once the host has played them. A sound
// stopped before its end closes the device at once.
TEST(SoundMixTest, TheLastBuffersOfASoundThatEndedPlayOut) {
  PcmSound first(40);
  PcmSound second(20);
  MixerRig rig({4});
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&first.sound), nullptr), 1);
  rig.mixer->PollSound();
  ASSERT_GT(rig.mixer->playCount, 1) << "the whole sound is with the host";
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&second.sound), nullptr), 1);
  EXPECT_EQ(rig.host.closes, 0) << "the first sound's end was not played yet";
  EXPECT_EQ(rig.host.opens, 1);
  PlayOut(rig);
  std::vector<int16_t> expected = first.samples;
  expected.insert(expected.end(), second.samples.begin(), second.samples.end());
  EXPECT_EQ(Sounding(rig.PlayedSamples()), expected);
  EXPECT_FALSE(rig.mixer->DeviceOpen());
  EXPECT_EQ(rig.mixer->GetCurrentSampleRate(), PlatformSoundMix::kNoSampleRate);

  // Alone, its end plays out too: the list empties, the device stays open until the host is done.
  MixerRig alone({4});
  ASSERT_EQ(alone.mixer->AddSound(alone.Channel(&first.sound), nullptr), 1);
  alone.mixer->PollSound();
  alone.mixer->PurgeList();
  EXPECT_EQ(alone.mixer->channels, nullptr);
  EXPECT_TRUE(alone.mixer->DeviceOpen());
  alone.CompleteAll();
  alone.mixer->PollSound();
  EXPECT_FALSE(alone.mixer->DeviceOpen()) << "played out, the device closes";
  EXPECT_EQ(alone.mixer->GetCurrentSampleRate(), PlatformSoundMix::kNoSampleRate);

  PcmSound longSound(400);
  MixerRig stopped({4});
  CSoundChannel* channel = stopped.Channel(&longSound.sound);
  ASSERT_EQ(stopped.mixer->AddSound(channel, nullptr), 1);
  stopped.mixer->PollSound();
  stopped.mixer->RemoveSound(channel);
  EXPECT_EQ(stopped.host.closes, 1) << "a sound stopped before its end stops at once";
}

// The host reports its buffers played one at a time, as a device does: each buffer it still
// holds keeps the device open, the last one included, so the sound's last frame is heard.
TEST(SoundMixTest, EachBufferTheHostHoldsKeepsTheDeviceOpenToTheLast) {
  PcmSound pcm(100);  // a little over three 32-frame buffers
  MixerRig rig({4});
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&pcm.sound), nullptr), 1);
  size_t reported = 0;
  for (int tick = 0; tick < 50 && rig.mixer->DeviceOpen(); ++tick) {
    rig.mixer->PollSound();
    rig.mixer->PurgeList();
    if (!rig.mixer->DeviceOpen()) break;
    if (rig.mixer->playCount > 0) {
      rig.mixer->BufferComplete();
      ++reported;
    }
  }
  EXPECT_FALSE(rig.mixer->DeviceOpen());
  EXPECT_EQ(rig.mixer->playCount, 0) << "the device closed under a buffer the host had not played";
  ASSERT_LE(reported, rig.host.played.size());
  std::vector<int16_t> heard;
  for (size_t i = 0; i < reported; ++i) {
    for (size_t b = 0; b + 1 < rig.host.played[i].size(); b += 2) {
      int16_t value;
      std::memcpy(&value, rig.host.played[i].data() + b, 2);
      if (value != 0) heard.push_back(value);
    }
  }
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), pcm.samples.back()) << "the samples played end with the sound's last frame";
  EXPECT_EQ(heard, pcm.samples);
}

TEST(SoundMixTest, AnUnlistedDecoderOrAFailedDeviceRefusesTheSound) {
  PcmSound adpcm(40, 0x1E);
  PcmSound pcm(40);
  MixerRig rig({4});
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&adpcm.sound), nullptr), 0);
  EXPECT_TRUE(rig.host.created.empty());
  rig.host.openResult = 0;
  EXPECT_EQ(rig.mixer->AddSound(rig.Channel(&pcm.sound), nullptr), 0);
  EXPECT_EQ(rig.mixer->channels, nullptr) << "every channel is removed";
}

TEST(SoundMixTest, TwoFullScaleChannelsSaturate) {
  PcmSound loud(64);
  MixerRig rig({4});
  for (int16_t& s : loud.samples) s = (&s - loud.samples.data()) % 2 ? int16_t(-32768) : int16_t(32767);
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&loud.sound), nullptr), 1);
  ASSERT_EQ(rig.mixer->AddSound(rig.Channel(&loud.sound), nullptr), 1);
  rig.mixer->PollSound();
  std::vector<int16_t> played = rig.PlayedSamples();
  ASSERT_GE(played.size(), 4u);
  EXPECT_EQ(played[0], 32767);
  EXPECT_EQ(played[1], -32768);
}

}  // namespace
