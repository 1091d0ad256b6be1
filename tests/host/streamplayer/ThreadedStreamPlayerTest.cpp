// The threaded feeder over a raw player that captures what reaches it: caching while the raw
// buffers are full, draining in order, Stop, Flush, the levels it reports, its end, and the cache
// display on the output plane.
#include <gtest/gtest.h>

#include <memory>

#include "StreamTestSupport.h"
#include "ThreadedStreamPlayer.h"

namespace streamtest {
namespace {

using Bytes = std::vector<uint8_t>;
using glint::ThreadedStreamPlayer;

// sp::Time counts nanoseconds here: 10 ms is sent as 10,000,000.
const sp::Time kMillisecond = 1000 * 1000;
// What the cache counts for a payload on top of its own bytes: an 8-byte payload takes 24 + 8 = 32
// bytes of the cache level.
const size_t kRecordHeader = 24;

class ThreadedStreamPlayerTest : public ::testing::Test {
 protected:
  // The feeder is built over the stage as it stands at this moment, so a derived fixture that
  // wants an output plane sets it before calling this.
  void SetUp() override {
    player = std::make_unique<ThreadedStreamPlayer>(stage, raw, TestKernel());
    ASSERT_TRUE(player->IsReady());
  }

  // Sends a payload of `size` bytes filled with `mark` at `milliseconds`; the call returns once
  // the feeder has taken it, so everything posted before it has been handled too.
  void Send(sp::StreamerType stream, uint8_t mark, int64_t milliseconds, size_t size = 8) {
    Bytes payload(size, mark);
    sp::Time time = milliseconds * kMillisecond;
    if (stream == sp::kStreamerVideo)
      ASSERT_EQ(player->SendVideoES(&time, payload.data(), uint32_t(size), sp::kFrameInter), kx::core::KXError_OK);
    else
      ASSERT_EQ(player->SendAudioES(&time, payload.data(), uint32_t(size)), kx::core::KXError_OK);
  }

  // The first byte and the time in milliseconds of each piece of the stream the raw player got.
  std::vector<std::pair<uint8_t, int64_t>> Received(sp::StreamerType stream) {
    // An empty piece is listed with mark 0, and the time is divided back from nanoseconds to the
    // milliseconds that Send was given.
    std::vector<std::pair<uint8_t, int64_t>> received;
    for (const Piece& piece : raw.PiecesOf(stream))
      received.push_back({piece.bytes.empty() ? 0 : piece.bytes[0], piece.time / kMillisecond});
    return received;
  }

  // The player is declared last so that it goes first: its destructor takes its notifier away from
  // `raw`, which must still exist then.
  TestStage stage;
  CapturePlayer raw{sp::kAudioTypeAAC, sp::kVideoTypeH264};
  std::unique_ptr<ThreadedStreamPlayer> player;
};

TEST_F(ThreadedStreamPlayerTest, WhileTheRawBuffersAreFullPayloadsWaitInTheCachesAndLeaveInOrder) {
  Send(sp::kStreamerVideo, 1, 10);
  EXPECT_EQ(raw.Pieces().size(), 1u) << "with room, payloads go straight on";

  // Raise only posts the event. The sends that follow are what make sure the feeder has seen it
  // before anything is checked.
  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  for (uint8_t i = 2; i <= 5; ++i) Send(sp::kStreamerVideo, i, 10 * i);
  for (uint8_t i = 1; i <= 3; ++i) Send(sp::kStreamerAudio, uint8_t(100 + i), 7 * i, 5);
  EXPECT_EQ(raw.Pieces().size(), 1u);
  // Four video records of 24 + 8 bytes make 128, three audio records of 24 + 5 make 87.
  EXPECT_EQ(player->CachedBytes(sp::kStreamerVideo), 4 * (kRecordHeader + 8));
  EXPECT_EQ(player->CachedBytes(sp::kStreamerAudio), 3 * (kRecordHeader + 5));

  // Room for video must not release audio. Payload 6 also works as a barrier: once its send
  // returns, the drain of 2 to 5 is over and the order can be checked without waiting.
  raw.Raise(sp::kEventBufferNotFull, sp::kStreamerVideo);
  Send(sp::kStreamerVideo, 6, 60);
  EXPECT_EQ(Received(sp::kStreamerVideo),
            (std::vector<std::pair<uint8_t, int64_t>>{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}}));
  EXPECT_TRUE(Received(sp::kStreamerAudio).empty()) << "the audio buffers are still full";

  // An empty buffer counts as room just as a "not full" event does, so it starts the audio drain
  // too.
  raw.Raise(sp::kEventBufferEmpty, sp::kStreamerAudio);
  Send(sp::kStreamerAudio, 104, 28, 5);
  EXPECT_EQ(Received(sp::kStreamerAudio),
            (std::vector<std::pair<uint8_t, int64_t>>{{101, 7}, {102, 14}, {103, 21}, {104, 28}}));
  EXPECT_EQ(player->CachedBytes(sp::kStreamerVideo) + player->CachedBytes(sp::kStreamerAudio), 0u);
}

TEST_F(ThreadedStreamPlayerTest, StopHoldsTheCachesUntilPlayAndFlushEmptiesThem) {
  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  Send(sp::kStreamerVideo, 1, 1);
  ASSERT_EQ(player->Stop(false), kx::core::KXError_OK);
  EXPECT_EQ(raw.stops, 1);
  // The raw player has room again, but the feeder is stopped, so payload 1 stays and payload 2
  // joins it: 2 x 32 = 64 bytes.
  raw.Raise(sp::kEventBufferNotFull, sp::kStreamerVideo);
  Send(sp::kStreamerVideo, 2, 2);
  EXPECT_TRUE(raw.Pieces().empty()) << "a stopped feeder keeps what it has";
  EXPECT_EQ(player->CachedBytes(sp::kStreamerVideo), 2 * (kRecordHeader + 8));

  ASSERT_EQ(player->Play(), kx::core::KXError_OK);
  Send(sp::kStreamerVideo, 3, 3);
  EXPECT_EQ(Received(sp::kStreamerVideo), (std::vector<std::pair<uint8_t, int64_t>>{{1, 1}, {2, 2}, {3, 3}}));

  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  Send(sp::kStreamerVideo, 4, 4);
  Send(sp::kStreamerAudio, 5, 5);
  ASSERT_EQ(player->Flush(), kx::core::KXError_OK);
  EXPECT_EQ(raw.flushes, 1);
  EXPECT_EQ(player->CachedBytes(sp::kStreamerVideo), 0u);
  EXPECT_EQ(player->CachedBytes(sp::kStreamerAudio), 0u);

  // The video buffers were last reported full, before the flush, so room has to be reported again
  // or payload 6 would wait in the cache. The four pieces at the end are 1, 2, 3 and 6.
  raw.Raise(sp::kEventBufferEmpty, sp::kStreamerVideo);
  ASSERT_EQ(player->Play(), kx::core::KXError_OK);
  Send(sp::kStreamerVideo, 6, 6);
  EXPECT_EQ(Received(sp::kStreamerVideo).back(), (std::pair<uint8_t, int64_t>{6, 6}));
  EXPECT_EQ(Received(sp::kStreamerVideo).size(), 4u) << "flushed payloads never arrive";
}

TEST_F(ThreadedStreamPlayerTest, BufferLevelsIncludeTheCachedBytes) {
  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  Send(sp::kStreamerVideo, 1, 1, 100);
  Send(sp::kStreamerAudio, 2, 1, 10);
  uint32_t levels[6] = {};
  EXPECT_EQ(player->GetBufferLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]), 1);
  // The order is low, high, held for audio, then the same for video. Only the held values grow: 3
  // + 24 + 10 = 37 and 6 + 24 + 100 = 130.
  EXPECT_EQ(std::vector<uint32_t>(levels, levels + 6),
            (std::vector<uint32_t>{1, 2, uint32_t(3 + kRecordHeader + 10), 4, 5, uint32_t(6 + kRecordHeader + 100)}));

  // All bits set means the level is unknown. Adding the 34 cached audio bytes to it would wrap
  // round to 33 and look like a real level.
  raw.heldLevels[2] = 0xFFFFFFFFu;
  raw.heldLevels[5] = 0xFFFFFFFFu;
  player->GetBufferLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]);
  EXPECT_EQ(levels[2], 0xFFFFFFFFu) << "an unknown level stays unknown";
  EXPECT_EQ(levels[5], 0xFFFFFFFFu);
}

TEST_F(ThreadedStreamPlayerTest, AudioTheRawPlayerDropsOnPurposeCountsAsDelivered) {
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  Send(sp::kStreamerAudio, 1, 1);
  Send(sp::kStreamerAudio, 2, 2);
  // The answer is set before room is reported, because the drain may start as soon as the event is
  // posted.
  raw.sendAnswer = sp::kAudioNotPlayed.GetCode();
  raw.Raise(sp::kEventBufferNotFull, sp::kStreamerAudio);
  Send(sp::kStreamerAudio, 3, 3);
  EXPECT_EQ(Received(sp::kStreamerAudio).size(), 3u) << "the drain went on past the first answer";

  // The capture player keeps a piece even when it refuses it, so 4 and 5 are counted below. The
  // feeder does not offer a refused payload again, which leaves just payload 6 in the cache.
  raw.sendAnswer = sp::StreamPlayer::OperationFailed.GetCode();
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  Send(sp::kStreamerAudio, 4, 4);
  Send(sp::kStreamerAudio, 5, 5);
  raw.Raise(sp::kEventBufferNotFull, sp::kStreamerAudio);
  Send(sp::kStreamerAudio, 6, 6);
  // The drain stopped at 4; the next payload's drain took 5, was refused again, and left 6 waiting.
  EXPECT_EQ(Received(sp::kStreamerAudio).size(), 5u);
  EXPECT_EQ(player->CachedBytes(sp::kStreamerAudio), kRecordHeader + 8);
}

TEST_F(ThreadedStreamPlayerTest, DestructionEndsBothFeedersAndTakesItsNotifierAway) {
  EXPECT_EQ(raw.NotifierCount(), 1u);
  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  Send(sp::kStreamerVideo, 1, 1);
  player.reset();
  EXPECT_EQ(raw.NotifierCount(), 0u);
  EXPECT_TRUE(raw.Pieces().empty());
}

class CacheDisplayTest : public ThreadedStreamPlayerTest {
 protected:
  // The plane and the display switch are in place before the base fixture builds the player over
  // this stage.
  void SetUp() override {
    ASSERT_NE(module.get(), nullptr);
    stage.outputPlane = &plane;
    module->SetShowCaches(true);
    ThreadedStreamPlayerTest::SetUp();
  }
  void TearDown() override { module->SetShowCaches(false); }

  // The four bytes in memory order are blue, green, red, alpha, so {0xFF, 0, 0, 0xFF} is opaque
  // blue.
  Bytes PixelAt(uint32_t x, uint32_t y) { return Bytes(plane.Pixel(x, y), plane.Pixel(x, y) + 4); }

  StreamPlayerModule module;
  TestPlane plane{720, 288};
};

TEST_F(CacheDisplayTest, TwoMegabytesCachedDrawAFullVideoBar) {
  raw.Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  raw.Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  for (int i = 0; i < 4; ++i) Send(sp::kStreamerVideo, uint8_t(i), i, 512 * 1024);
  // With its header this record fills exactly 32 KB of the audio cache. The audio bar then covers
  // x 80 to 379, 300 of the 600 pixels, so a full audio bar stands for 64 KB.
  Send(sp::kStreamerAudio, 9, 1, 32 * 1024 - kRecordHeader);
  ASSERT_GE(player->CachedBytes(sp::kStreamerVideo), size_t(2 * 1024 * 1024));

  const Bytes full = {0xFF, 0x00, 0x00, 0xFF};
  const Bytes part = {0xFF, 0xFF, 0x00, 0xFF};
  const Bytes track = {0x00, 0x00, 0xFF, 0xFF};
  const Bytes clear = {0, 0, 0, 0};
  // The points sit on both sides of the bars' edges: video covers rows 200 to 219, audio rows 230
  // to 249, both from x 80 to 679.
  struct Case {
    uint32_t x;
    uint32_t y;
    Bytes colour;
  } cases[] = {{80, 200, full}, {679, 219, full}, {79, 210, clear},  {680, 210, clear}, {80, 199, clear},
               {80, 230, part}, {379, 249, part}, {380, 230, track}, {679, 249, track}, {80, 250, clear}};
  for (const Case& c : cases) EXPECT_EQ(PixelAt(c.x, c.y), c.colour) << c.x << ", " << c.y;
  EXPECT_GT(plane.GetFlushCount(), 0u);

  module->SetShowCaches(false);
  raw.Raise(sp::kEventRedraw, sp::kStreamerVideo);
  EXPECT_EQ(PixelAt(80, 200), clear) << "switching the display off clears it";
  EXPECT_EQ(PixelAt(500, 240), clear);
}

}  // namespace
}  // namespace streamtest
