// The playback queue's rules against its owner stand-in: buffering up to the buffer time and
// the status events it raises, the poster frame, late disposable frames, the dry end, the
// frame-rate estimate, the sound channel restarted by a new AAC configuration, the stream
// clock pacing video, and the live queue.
#include "StreamRig.h"
#include "net/rtmp/KPMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace playback_queue_test {

using Bytes = std::vector<uint8_t>;

KPMessage* Message(Allocator* heap, uint8_t type, uint32_t time, const Bytes& payload) {
  KPMessage* m = KPMessage::NewKPMessage(heap, uint32_t(payload.size()));
  m->type = type;
  m->setMsgTime(time);
  m->setMsgLen(uint32_t(payload.size()));
  if (!payload.empty()) std::memcpy(m->data, payload.data(), payload.size());
  return m;
}

// Sorenson frames: 0x12 key, 0x22 inter, 0x32 disposable; 0x52 video info.
KPMessage* Frame(TestStreamOwner& o, uint32_t time, uint8_t kind = 0x22) {
  return Message(&o.heap, KPMessage::kTypeVideo, time, Bytes{kind, 0, 0, 0});
}

KPMessage* Audio(TestStreamOwner& o, uint32_t time, const Bytes& payload) {
  return Message(&o.heap, KPMessage::kTypeAudio, time, payload);
}

// A queue with its owner and no file reader.
struct QueueRig {
  explicit QueueRig(uint32_t bufferTime) {
    owner.SetBufferTime(bufferTime);
    owner.queue->Clear(false);
  }
  TInAvSmartQueue& q() { return *owner.queue; }
  // Pops every due video frame at the stream clock; returns their times.
  std::vector<uint32_t> PopDueVideo() {
    std::vector<uint32_t> times;
    while (KPMessage* m = q().PopFront(kSlotVideo, TInAvSmartQueue::kNone)) {
      times.push_back(m->getMsgTime());
      KPMessage::DeleteKPMessage(m);
    }
    return times;
  }
  TestStreamOwner owner;
};

TEST(PlaybackQueueTest, PlaybackStartsWhenTheBufferTimeIsQueuedAndBufferFullFollowsWithinASecond) {
  QueueRig rig(2000);
  rig.q().Append(Frame(rig.owner, 0, 0x12));
  uint32_t appendedUntil = 0;
  std::vector<uint32_t> shown = rig.PopDueVideo();
  EXPECT_EQ(shown, std::vector<uint32_t>{0}) << "the poster frame";
  uint32_t fullAt = 0;
  for (uint32_t t = 40; t <= 4000; t += 40) {
    rig.owner.now += 40;
    const bool wasBuffering = rig.q().Buffering();
    rig.q().Append(Frame(rig.owner, t));
    appendedUntil = t;
    const uint32_t span = rig.q().GetLength(kSlotAll);
    if (wasBuffering) {
      EXPECT_EQ(rig.q().Buffering(), span < 2000) << "at " << t << " with " << span << " ms queued";
      if (!rig.q().Buffering()) fullAt = rig.owner.now;
    }
    rig.q().DoOnstatus();
    std::vector<uint32_t> popped = rig.PopDueVideo();
    if (rig.q().Buffering()) {
      EXPECT_TRUE(popped.empty()) << "nothing plays while buffering, at " << t;
    }
    if (rig.owner.Saw("NetStream.Buffer.Full")) break;
  }
  ASSERT_TRUE(rig.owner.Saw("NetStream.Buffer.Full"));
  ASSERT_GT(fullAt, 0u);
  EXPECT_LE(rig.owner.statuses.back().time - fullAt, 1000u);
  EXPECT_EQ(rig.owner.Count("NetStream.Buffer.Full"), 1);
  EXPECT_LT(appendedUntil, 3100u);
}

TEST(PlaybackQueueTest, OnePosterFrameIsShownWhileBuffering) {
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;   // frame kinds in order, 40 ms apart
    std::vector<uint32_t> shown;  // times popped during buffering
  } cases[] = {
      {"key then inter", {0x12, 0x22, 0x22}, {0}},
      {"an empty frame first", {0x00, 0x12, 0x22}, {0}},
      // The configuration takes the time of the key frame after it.
      {"H.264 configuration first", {0x17, 0x17, 0x27}, {40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig(5000);
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      uint8_t kind = c.kinds[i];
      Bytes payload = {kind, 1, 0, 0};
      if (kind == 0x17 && i == 0) payload[1] = 0;  // the sequence header
      if (kind == 0) payload.clear();
      rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeVideo, uint32_t(i) * 40, payload));
    }
    std::vector<uint32_t> shown;
    for (int tick = 0; tick < 10; ++tick) {
      rig.owner.now += 40;
      for (uint32_t t : rig.PopDueVideo()) shown.push_back(t);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// Decoder configurations sent at 0 ahead of media from 100 s (a recording's own times): they
// fill no buffer on their own, and the clock starts at the media's time, so the frames after
// the first come due one after another and not 100 s later.
TEST(PlaybackQueueTest, ConfigurationsAtZeroBeforeLateMediaTakeTheMediasTime) {
  QueueRig rig(500);
  rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeVideo, 0, Bytes{0x17, 0, 1, 2}));
  rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeAudio, 0, Bytes{0xAF, 0, 0x12, 0x10}));
  rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeVideo, 100000, Bytes{0x17, 1, 0, 0}));
  EXPECT_TRUE(rig.q().Buffering()) << "a frame and the configurations are no 500 ms";
  for (uint32_t t = 100040; t <= 100600; t += 40) {
    rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeVideo, t, Bytes{0x27, 1, 0, 0}));
  }
  EXPECT_FALSE(rig.q().Buffering());
  std::vector<uint32_t> shown;
  for (int tick = 0; tick < 10; ++tick) {
    rig.owner.now += 40;
    for (uint32_t t : rig.PopDueVideo()) shown.push_back(t);
  }
  ASSERT_GE(shown.size(), size_t(8));
  EXPECT_GE(shown.front(), 100000u);
  EXPECT_LT(shown.back(), 100600u);
}

TEST(PlaybackQueueTest, LateDisposableFramesAreSkippedAndOthersAlwaysDecoded) {
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;
    uint32_t clockAdvance;        // ms the clock moves before the pops
    std::vector<uint32_t> shown;  // frames handed out, in order
  } cases[] = {
      {"disposables before a due inter frame", {0x12, 0x32, 0x32, 0x22, 0x32}, 130, {0, 120}},
      {"a disposable that is the last due frame is shown", {0x12, 0x22, 0x32}, 90, {0, 40, 80}},
      {"key and inter frames are never dropped", {0x12, 0x22, 0x22, 0x12, 0x22}, 500, {0, 40, 80, 120, 160}},
      {"nothing due after the first", {0x12, 0x32, 0x32}, 10, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig(100);
    for (size_t i = 0; i < c.kinds.size(); ++i) rig.q().Append(Frame(rig.owner, uint32_t(i) * 40, c.kinds[i]));
    rig.q().Append(Message(&rig.owner.heap, KPMessage::kTypeData, 1000, Bytes{5}));  // keeps the queue full
    ASSERT_FALSE(rig.q().Buffering());
    std::vector<uint32_t> shown = rig.PopDueVideo();  // starts the clock at the first frame
    rig.owner.now += c.clockAdvance;
    for (uint32_t t : rig.PopDueVideo()) shown.push_back(t);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(PlaybackQueueTest, AtTheEndTheQueueFlushesOnceAndDrainsWithoutRebuffering) {
  QueueRig rig(2000);
  for (uint32_t t = 0; t <= 2400; t += 40) rig.q().Append(Frame(rig.owner, t, t == 0 ? 0x12 : 0x22));
  ASSERT_FALSE(rig.q().Buffering());
  rig.q().SetStreamToDry();
  rig.q().SetStreamToDry();
  size_t popped = 0;
  bool emptyBeforeTheEnd = false;
  for (int tick = 0; tick < 200; ++tick) {
    rig.owner.now += 40;
    popped += rig.PopDueVideo().size();
    rig.q().DoOnstatus();
    if (rig.q().GetLength(kSlotAll) > 0 && rig.owner.Saw("NetStream.Buffer.Empty")) emptyBeforeTheEnd = true;
    EXPECT_TRUE(!rig.q().Buffering() || rig.q().GetLength(kSlotAll) == 0) << "no rebuffering while frames remain";
  }
  EXPECT_EQ(popped, 61u);
  EXPECT_EQ(rig.owner.Count("NetStream.Buffer.Flush"), 1);
  EXPECT_FALSE(emptyBeforeTheEnd);
}

TEST(PlaybackQueueTest, TheFrameEstimatorAsksTheHostToTickFasterForAFasterStream) {
  struct Case {
    uint32_t movieInterval;
    uint32_t firstTime;
    uint32_t frameMs;
    std::vector<uint32_t> requests;
  } cases[] = {
      {83, 0, 33, {30}},      // 30 fps in a 12 fps movie: at least 30 ms
      {83, 0, 100, {66}},     // 10 fps: two thirds of 100 ms
      {83, 0, 200, {}},       // 5 fps is slower than the movie
      {83, 60000, 33, {30}},  // a stream that starts after a seek
      {20, 0, 33, {}},        // the movie already ticks faster
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameMs) + " ms from " + std::to_string(c.firstTime));
    QueueRig rig(100000);
    rig.owner.frameInterval = c.movieInterval;
    for (uint32_t i = 0; i < 20; ++i)
      rig.q().Append(Frame(rig.owner, c.firstTime + i * c.frameMs, i == 0 ? 0x12 : 0x22));
    EXPECT_EQ(rig.owner.frameIntervalRequests, c.requests);
  }
}

TEST(PlaybackQueueTest, AppendRefusesWhatCannotPlay) {
  struct Case {
    const char* what;
    uint8_t type;
    Bytes payload;
    bool kept;
  } cases[] = {
      {"Nellymoser audio", KPMessage::kTypeAudio, {0x6E, 1, 2}, false},
      {"Nellymoser 8 kHz audio", KPMessage::kTypeAudio, {0x52, 1, 2}, false},
      {"Speex audio", KPMessage::kTypeAudio, {0xB2, 1, 2}, false},
      {"empty audio", KPMessage::kTypeAudio, {}, false},
      {"ADPCM audio", KPMessage::kTypeAudio, {0x16, 1, 2}, true},
      {"AAC audio", KPMessage::kTypeAudio, {0xAF, 1, 2}, true},
      {"an inter frame before any keyframe", KPMessage::kTypeVideo, {0x22, 0}, false},
      {"a keyframe", KPMessage::kTypeVideo, {0x12, 0}, true},
      {"an empty video message", KPMessage::kTypeVideo, {}, true},
      {"data", KPMessage::kTypeData, {2, 0, 1, 'x'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig(1000);
    rig.q().Append(Message(&rig.owner.heap, c.type, 0, c.payload));
    const int slot = c.type == KPMessage::kTypeAudio   ? kSlotAudio
                     : c.type == KPMessage::kTypeVideo ? kSlotVideo
                                                       : kSlotData;
    KPMessage* kept = rig.q().PopFrontForce(slot);
    EXPECT_EQ(kept != nullptr, c.kept);
    KPMessage::DeleteKPMessage(kept);
  }
  QueueRig closed(1000);
  closed.q().Clear(true);
  closed.q().Append(Frame(closed.owner, 0, 0x12));
  EXPECT_EQ(closed.q().GetLength(kSlotAll), 0u) << "a closed queue takes nothing";
  closed.q().StreamBegin();
  closed.q().Append(Frame(closed.owner, 0, 0x12));
  EXPECT_EQ(closed.q().GetLength(kSlotAll), 1u);
}

TEST(PlaybackQueueTest, LengthsAndBitrateOfTheQueuedMessages) {
  QueueRig rig(100000);
  EXPECT_EQ(rig.q().GetLength(kSlotAll), 0u);
  rig.q().Append(Frame(rig.owner, 100, 0x12));
  EXPECT_EQ(rig.q().GetLength(kSlotVideo), 1u) << "one message spans 1 ms";
  rig.q().Append(Audio(rig.owner, 50, Bytes(100, 0x2E)));
  rig.q().Append(Audio(rig.owner, 300, Bytes(100, 0x2E)));
  EXPECT_EQ(rig.q().GetLength(kSlotAudio), 250u);
  EXPECT_EQ(rig.q().GetLength(kSlotAll), 250u);
  EXPECT_EQ(rig.q().GetAudioVideoBitrate(), 0u) << "250 ms or less";
  rig.q().Append(Frame(rig.owner, 1050));
  EXPECT_EQ(rig.q().GetLength(kSlotAll), 1000u);
  EXPECT_EQ(rig.q().GetBufferByteLength(kSlotAll), 208u);
  EXPECT_EQ(rig.q().GetAudioVideoBitrate(), 208u * 8 / 1000);
  EXPECT_EQ(rig.q().Peek(kSlotAudio, 1)->getMsgTime(), 300u);
  EXPECT_EQ(rig.q().Peek(kSlotAudio, 2), nullptr);
}

// Three AAC blocks, then a new configuration (mono instead of stereo) and two more blocks.
TEST(PlaybackQueueTest, ARepeatedAacConfigurationRestartsTheSoundWithAFreshFormat) {
  QueueRig rig(50);
  rig.owner.totalSamples = 2048;
  rig.q().Append(Audio(rig.owner, 0, {0xAF, 0, 0x12, 0x10}));
  for (uint32_t i = 0; i < 3; ++i) rig.q().Append(Audio(rig.owner, 23 * i, {0xAF, 1, 0x21, uint8_t(i)}));
  rig.q().Append(Audio(rig.owner, 69, {0xAE, 0, 0x12, 0x08}));
  for (uint32_t i = 0; i < 2; ++i) rig.q().Append(Audio(rig.owner, 69 + 23 * i, {0xAE, 1, 0x21, uint8_t(i)}));
  ASSERT_FALSE(rig.q().Buffering());
  rig.q().CleanSoundState();
  ASSERT_EQ(rig.q().SoundState(), TInAvSmartQueue::kSoundStarted);
  ASSERT_EQ(rig.owner.addedChannels.size(), 1u);
  EXPECT_EQ(rig.owner.addedFormats[0], 0xAF);
  CSoundChannel* first = rig.q().Channel();
  std::vector<int> pulled;
  for (int i = 0; i < 5; ++i) pulled.push_back(first->pull(first, 0));
  EXPECT_EQ(pulled, (std::vector<int>{1024, 1024, 1024, 1024, 0})) << "header and three blocks, then the restart";
  EXPECT_EQ(rig.owner.releasedChannels, 1);
  EXPECT_EQ(rig.q().Channel(), nullptr);
  rig.q().CleanSoundState();
  rig.q().CleanSoundState();
  ASSERT_EQ(rig.owner.addedChannels.size(), 2u);
  EXPECT_EQ(rig.owner.addedFormats[1], 0xAE) << "the new channel plays the new format";
  CSoundChannel* second = rig.q().Channel();
  EXPECT_EQ(second->pull(second, 0), 1024);
  EXPECT_EQ(rig.q().Sound().format, 0xAE);
  EXPECT_EQ(rig.q().Sound().nativeRate, 44100);
  EXPECT_EQ(second->pull(second, 0), 1024);
  EXPECT_EQ(second->pull(second, 0), 1024);
}

TEST(PlaybackQueueTest, ASoundTheMixerRefusesDropsTheQueuedAudio) {
  QueueRig rig(100);
  rig.owner.addSoundResult = 0;
  for (uint32_t i = 0; i < 8; ++i) rig.q().Append(Audio(rig.owner, 26 * i, {0x2E, 0xFF, 0xFB, 0x90, 0}));
  rig.owner.now += 2000;  // the wait for more samples is over
  rig.q().CleanSoundState();
  rig.q().CleanSoundState();
  EXPECT_TRUE(rig.q().SoundFailed());
  EXPECT_EQ(rig.q().GetLength(kSlotAudio), 0u);
  EXPECT_EQ(rig.q().Channel(), nullptr);
}

TEST(PlaybackQueueTest, TheAudioClockPacesTheVideo) {
  QueueRig rig(200);
  // 16-bit stereo PCM at 44.1 kHz: 441 samples per block are 10 ms.
  for (uint32_t t = 0; t < 1000; t += 10) rig.q().Append(Audio(rig.owner, t, Bytes(1 + 441 * 4, 0x3F)));
  for (uint32_t t = 0; t < 1000; t += 40) rig.q().Append(Frame(rig.owner, t, t == 0 ? 0x12 : 0x22));
  rig.owner.totalSamples = 441;
  rig.q().CleanSoundState();
  CSoundChannel* c = rig.q().Channel();
  ASSERT_NE(c, nullptr);
  rig.owner.soundPlaying = true;
  uint32_t consumed = 0;
  uint32_t lastShown = 0;
  for (int tick = 0; tick < 40; ++tick) {
    // The mixer pulls one block and plays it within the tick.
    ASSERT_GT(c->pull(c, 0), 0);
    rig.owner.now += 10;
    consumed += 441;
    rig.owner.consumedSamples = consumed;
    rig.owner.lastFillTime = rig.owner.now;
    const uint32_t clock = rig.q().GetStreamTime();
    for (uint32_t t : rig.PopDueVideo()) {
      EXPECT_LE(t, clock) << "no frame before its time";
      lastShown = t;
    }
    const KPMessage* next = rig.q().Peek(kSlotVideo, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->getMsgTime(), clock) << "every due frame left the queue";
    EXPECT_LE(clock - lastShown, 40u);
  }
  EXPECT_GE(lastShown, 360u);
}

// Once it locks on the stream clock the video clock runs on the player's clock, and follows the
// stream clock when the two part: a stream clock that drifts (the sound device's clock against the
// player's) is followed once the drift is a frame's worth on average, and one that jumps (a gap, a
// late sound start) at once.
TEST(PlaybackQueueTest, TheVideoClockFollowsAStreamClockThatDriftsOrJumps) {
  struct Drift {
    const char* what;
    uint32_t streamStep;  // stream clock ms for each 10 ms of the player's
  } drifts[] = {{"the stream clock runs fast", 11}, {"the stream clock runs slow", 9}};
  for (const Drift& d : drifts) {
    SCOPED_TRACE(d.what);
    QueueRig rig(100);
    TestStreamOwner& o = rig.owner;
    o.stageFrameTime = o.now;
    o.showTime = o.now;
    rig.q().StartClockAt(0);
    int32_t widest = 0;
    for (int tick = 0; tick < 400; ++tick) {
      o.now += d.streamStep;
      o.showTime += 10;
      o.stageFrameTime = o.showTime;
      const int32_t lead = int32_t(rig.q().GetStreamTime() - rig.q().GetVideoClock());
      widest = std::max(widest, lead < 0 ? -lead : lead);
    }
    // A drift of a frame's worth (25 ms) on average, and the time the average takes to see it.
    EXPECT_LT(widest, 60) << "the video clock kept up with the stream clock";
    EXPECT_GT(widest, 10) << "between corrections it runs on the player's clock";
  }
  struct Jump {
    const char* what;
    int32_t by;
  } jumps[] = {{"a gap in the stream", 500}, {"a sound that starts late", -300}};
  for (const Jump& j : jumps) {
    SCOPED_TRACE(j.what);
    QueueRig rig(100);
    TestStreamOwner& o = rig.owner;
    o.showTime = o.now;
    o.stageFrameTime = o.showTime;
    rig.q().StartClockAt(5000);
    auto tick = [&](int32_t streamStep) {
      o.now += uint32_t(streamStep);
      o.showTime += 10;
      o.stageFrameTime = o.showTime;
    };
    for (int i = 0; i < 20; ++i) {
      tick(10);
      ASSERT_EQ(rig.q().GetVideoClock(), rig.q().GetStreamTime());
    }
    tick(10 + j.by);
    EXPECT_EQ(rig.q().GetVideoClock(), rig.q().GetStreamTime());
  }
}

TEST(PlaybackQueueTest, DoSetFormatGivesTheSamplesPerBlockOfEachCodec) {
  struct Case {
    uint8_t format;
    int32_t dataLength;
    uint32_t samples;
    int32_t rate;
  } cases[] = {
      {0x3F, 0, 1024, 0},     {0x3F, 4000, 1000, 0},  {0x0A, 300, 150, 0}, {0x3B, 0, 512, 0},
      {0x33, 0, 128, 0},      {0x1E, 0, 2048, 0},     {0x16, 0, 512, 0},   {0x2E, 0, 1152, 0},
      {0xAF, 0, 1024, 44100}, {0xAB, 0, 1024, 22050}, {0x6E, 0, 1024, 0},
  };
  for (const Case& c : cases) {
    CSound sound;
    sound.nativeRate = 0;
    EXPECT_EQ(TInAvSmartQueue::DoSetFormat(&sound, c.format, c.dataLength, true), c.samples) << int(c.format);
    EXPECT_EQ(sound.format, c.format);
    EXPECT_EQ(sound.nativeRate, c.rate) << int(c.format);
  }
}

TEST(PlaybackQueueTest, TheLiveQueueDropsADueDisposableFrameWhenAnotherIsDue) {
  struct Case {
    std::vector<uint8_t> kinds;  // 40 ms apart from 0
    uint32_t now;
    std::vector<uint32_t> popped;  // frames handed out by successive pops at now
  } cases[] = {
      {{0x32, 0x32, 0x22}, 100, {80}},
      {{0x32, 0x32, 0x22}, 50, {40}},
      {{0x12, 0x32, 0x22}, 100, {0, 80}},
      {{0x22, 0x22}, 100, {0, 40}},
      {{0x32}, 0, {0}},
      {{0x22}, 0, {0}},
  };
  for (const Case& c : cases) {
    TestStreamOwner owner;
    LiveQueue live;
    // Frames of a stream whose key frame was played already.
    live.KeyFrameDecoded();
    for (size_t i = 0; i < c.kinds.size(); ++i) live.Append(Frame(owner, uint32_t(i) * 40, c.kinds[i]));
    std::vector<uint32_t> popped;
    while (KPMessage* m = live.PopFront(kSlotVideo, c.now)) {
      popped.push_back(m->getMsgTime());
      KPMessage::DeleteKPMessage(m);
    }
    EXPECT_EQ(popped, c.popped);
    live.Clear();
    EXPECT_EQ(owner.heap.live(), 0);
  }
  TestStreamOwner owner;
  LiveQueue live;
  live.Append(Message(&owner.heap, KPMessage::kTypeData, 500, Bytes{1}));
  EXPECT_EQ(live.PeekTimeFront(kSlotData), 500);
  EXPECT_EQ(live.PeekTimeFront(kSlotVideo), -1);
  EXPECT_EQ(live.PopFront(kSlotData, 499), nullptr);
  KPMessage* m = live.PopFront(kSlotData, 500);
  ASSERT_NE(m, nullptr);
  KPMessage::DeleteKPMessage(m);
}

// A live stream starts wherever it was joined: its frames before the first key frame are
// refused, as they are again after the queue is cleared; data messages always go in.
TEST(PlaybackQueueTest, TheLiveQueueTakesFramesFromTheFirstKeyFrameOn) {
  struct Case {
    std::vector<uint8_t> kinds;  // 40 ms apart from 0
    std::vector<uint32_t> kept;
  } cases[] = {
      {{0x22, 0x32, 0x12, 0x22, 0x32}, {80, 120, 160}},
      {{0x12, 0x22}, {0, 40}},
      {{0x22, 0x22}, {}},
      {{0x52, 0x12}, {40}},
  };
  for (const Case& c : cases) {
    TestStreamOwner owner;
    LiveQueue live;
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < c.kinds.size(); ++i) live.Append(Frame(owner, uint32_t(i) * 40, c.kinds[i]));
      live.Append(Message(&owner.heap, KPMessage::kTypeData, 10, Bytes{1}));
      std::vector<uint32_t> kept;
      while (KPMessage* m = live.PopFirst(kSlotVideo)) {
        kept.push_back(m->getMsgTime());
        KPMessage::DeleteKPMessage(m);
      }
      EXPECT_EQ(kept, c.kept) << "round " << round;
      EXPECT_EQ(live.PeekTimeFront(kSlotData), 10);
      live.Clear();
    }
    EXPECT_EQ(owner.heap.live(), 0);
  }
}

// A server sending data messages faster than script takes them fills the queue to its bound;
// past it the newest are refused and counted, the kept ones stay in order from the first, room
// comes back as script takes them, one message over the byte budget still goes into an empty
// queue, and a cleared queue starts afresh. Live and buffered queues alike.
template <typename Queue>
void CheckDataBound(Queue& q, TestStreamOwner& owner, const std::function<KPMessage*()>& take) {
  const uint32_t flood = QueuedDataBound::kMaxMessages + 1000;
  for (uint32_t i = 0; i < flood; ++i) q.Append(Message(&owner.heap, KPMessage::kTypeData, i, Bytes{2, 0, 1, 'x'}));
  EXPECT_EQ(q.DataBound().Messages(), QueuedDataBound::kMaxMessages);
  EXPECT_EQ(q.DataBound().Drops().Total(), 1000u);
  EXPECT_EQ(q.GetBufferByteLength(kSlotData), QueuedDataBound::kMaxMessages * 4);
  for (uint32_t i = 0; i < 3; ++i) {
    KPMessage* m = take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMsgTime(), i);
    KPMessage::DeleteKPMessage(m);
  }
  for (uint32_t i = 0; i < 4; ++i) q.Append(Message(&owner.heap, KPMessage::kTypeData, flood + i, Bytes{1}));
  EXPECT_EQ(q.DataBound().Messages(), QueuedDataBound::kMaxMessages);
  EXPECT_EQ(q.DataBound().Drops().Total(), 1001u);
  q.Clear();
  EXPECT_EQ(q.DataBound().Messages(), 0u);
  EXPECT_EQ(owner.heap.live(), 0);
  // A large message alone fits; beside it the byte budget is spent.
  q.Append(Message(&owner.heap, KPMessage::kTypeData, 0, Bytes(QueuedDataBound::kMaxBytes + 1, 0)));
  q.Append(Message(&owner.heap, KPMessage::kTypeData, 1, Bytes{1}));
  EXPECT_EQ(q.DataBound().Messages(), 1u);
  KPMessage* large = take();
  ASSERT_NE(large, nullptr);
  KPMessage::DeleteKPMessage(large);
  q.Append(Message(&owner.heap, KPMessage::kTypeData, 2, Bytes(QueuedDataBound::kMaxBytes - 1, 0)));
  q.Append(Message(&owner.heap, KPMessage::kTypeData, 3, Bytes{1}));
  q.Append(Message(&owner.heap, KPMessage::kTypeData, 4, Bytes{1, 2}));
  EXPECT_EQ(q.DataBound().Messages(), 2u);
  EXPECT_EQ(q.DataBound().Drops().Total(), 1003u);
  q.Clear();
  EXPECT_EQ(owner.heap.live(), 0);
}

TEST(PlaybackQueueTest, AFloodOfDataMessagesStopsAtTheQueuesBound) {
  {
    TestStreamOwner owner;
    LiveQueue live;
    struct Facade {
      LiveQueue& q;
      void Append(KPMessage* m) { q.Append(m); }
      QueuedDataBound& DataBound() { return q.DataBound(); }
      uint32_t GetBufferByteLength(int slot) const { return q.GetBufferByteLength(slot); }
      void Clear() { q.Clear(); }
    } facade{live};
    CheckDataBound(facade, owner, [&] { return live.PopFirst(kSlotData); });
  }
  {
    QueueRig rig(100);
    struct Facade {
      TInAvSmartQueue& q;
      void Append(KPMessage* m) { q.Append(m); }
      QueuedDataBound& DataBound() { return q.DataBound(); }
      uint32_t GetBufferByteLength(int slot) const { return q.GetBufferByteLength(slot); }
      void Clear() { q.Clear(false); }
    } facade{rig.q()};
    CheckDataBound(facade, rig.owner, [&] { return rig.q().PopFrontForce(kSlotData); });
  }
}

TEST(PlaybackQueueTest, ClosingTheQueueFreesEverything) {
  TestStreamOwner owner;
  owner.SetBufferTime(100);
  owner.queue->Clear(false);
  for (uint32_t i = 0; i < 10; ++i) {
    owner.queue->Append(Frame(owner, i * 40, i == 0 ? 0x12 : 0x22));
    owner.queue->Append(Audio(owner, i * 40, {0x2E, 0xFF, 0xFB, 0x90, 0}));
  }
  owner.queue->CleanSoundState();
  CSoundChannel* c = owner.queue->Channel();
  ASSERT_NE(c, nullptr);
  c->pull(c, 0);
  c->pull(c, 0);
  owner.queue->Clear(true);
  EXPECT_EQ(owner.heap.live(), 0);
  EXPECT_EQ(owner.locks, 0);
}

TEST(PlaybackQueueTest, BufferEventsComeInTheOrderTheyHappenedAndAreNotRepeated) {
  struct Case {
    const char* what;
    // Steps: 'f' the buffer fills (frames up to the buffer time), 'e' it runs empty (all
    // popped), 's' a status pass a second later.
    const char* steps;
    std::vector<std::string> events;
  } cases[] = {
      {"full", "fs", {"NetStream.Buffer.Full"}},
      {"full then empty in one second", "fes", {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
      {"empty then full in one second",
       "fefs",
       {"NetStream.Buffer.Full", "NetStream.Buffer.Empty", "NetStream.Buffer.Full"}},
      {"empty, refilled", "fesfs", {"NetStream.Buffer.Full", "NetStream.Buffer.Empty", "NetStream.Buffer.Full"}},
      {"empty then full after a pass",
       "fsefs",
       {"NetStream.Buffer.Full", "NetStream.Buffer.Empty", "NetStream.Buffer.Full"}},
      {"still empty", "fses", {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
      {"full twice without a pass between the events", "fsfs", {"NetStream.Buffer.Full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig(200);
    uint32_t t = 0;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'f':
          for (int i = 0; i < 8; ++i, t += 40) rig.q().Append(Frame(rig.owner, t, t == 0 ? 0x12 : 0x22));
          break;
        case 'e':
          while (KPMessage* m = rig.q().PopFrontForce(kSlotVideo)) KPMessage::DeleteKPMessage(m);
          rig.q().RestartBuffering(false);
          break;
        case 's':
          rig.owner.now += 1000;
          rig.q().DoOnstatus();
          break;
      }
      rig.owner.now += 10;
    }
    std::vector<std::string> events;
    for (const StatusEvent& e : rig.owner.statuses) events.push_back(e.code);
    EXPECT_EQ(events, c.events);
  }
}

TEST(PlaybackQueueTest, StreamBeginAndClearTellTheDecompressor) {
  RecordingDecompressor decompressor;
  QueueRig rig(100);
  rig.owner.decompressor = &decompressor;
  rig.q().Clear(true);
  EXPECT_EQ(decompressor.flushes, 1) << "a cleared queue flushes the decoder";
  EXPECT_TRUE(rig.q().Closed());
  rig.owner.externalBuffering = true;
  rig.owner.seekPendingMark = true;
  rig.owner.seekTime = 4200;
  rig.q().StreamBegin();
  EXPECT_FALSE(rig.q().Closed());
  ASSERT_EQ(decompressor.commands.size(), 1u);
  EXPECT_EQ(decompressor.commands[0], std::make_pair(VideoDecompressor::kCommandSeek, 4200u));
  EXPECT_FALSE(rig.owner.seekPendingMark);
  EXPECT_EQ(decompressor.flushes, 1) << "external buffering keeps its queue";
  rig.owner.externalBuffering = false;
  rig.q().StreamBegin();
  EXPECT_EQ(decompressor.flushes, 2);
  EXPECT_EQ(decompressor.commands.size(), 1u);
}

TEST(PlaybackQueueTest, TheLastPoppedTimeIsTakenOnce) {
  QueueRig rig(50);
  for (uint32_t t = 0; t <= 200; t += 40) rig.q().Append(Frame(rig.owner, t, t == 0 ? 0x12 : 0x22));
  EXPECT_EQ(rig.q().GetLastMsgTime(), TInAvSmartQueue::kNone);
  rig.PopDueVideo();
  EXPECT_EQ(rig.q().GetLastMsgTime(), 0u);
  EXPECT_EQ(rig.q().GetLastMsgTime(), TInAvSmartQueue::kNone);
  rig.owner.now += 85;
  rig.PopDueVideo();
  EXPECT_EQ(rig.q().GetLastMsgTime(), 80u);
}
}  // namespace playback_queue_test
