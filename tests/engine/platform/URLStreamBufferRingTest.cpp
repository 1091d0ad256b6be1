// The buffer ring's host side: a restart of the download asks the host, and a buffer handed
// back answers the host's waiting request; a deleted URL stream or one without its movie
// asks the host nothing.
#include "core/ScriptPlayer.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "net/url/URLStream.h"
#include "platform/URLStreamBufferRing.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Group and slot numbers under which the fake host counts the calls: slot 2 hands it a buffer to
// fill, slot 5 asks it to seek.
constexpr int kUrlAccess = 4;
constexpr int kLoadBufferSlot = 2;
constexpr int kSeekSlot = 5;

// Setup leaves the ring in its tightest state: every buffer is full and the host's request for the
// next one is pending. From there each test attaches the stream to a ring owner and watches which
// actions reach the host.
class URLStreamBufferRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    movie = std::make_unique<ScriptPlayer>(1, player);
    movie->loadFlags = ScriptPlayer::kLoadProgressiveVideo;
    int32_t room = 0;
    uint8_t* at = movie->InitStreamBuffer(-1, &room);
    ASSERT_NE(at, nullptr);
    at[0] = 'F';
    // The host fills every buffer of the ring and then waits for one back.
    while (at) {
      filled.push_back(at);
      // Reports the whole room as written and gets the next buffer. When none is free the result
      // is null, the loop ends, and hostRequest is left waiting for a buffer.
      at = movie->HandleStreamWriteData(&stream, room, &room, &hostRequest);
    }
    stream.consumingMovie = movie.get();
    stream.hostStreamId = 7;
  }

  FakeHost host;
  PlayerHost block{&host, size_t(4) << 20};
  PlatformPlayer* player = nullptr;
  // Declared after the block, so the movie is destroyed while its player still exists.
  std::unique_ptr<ScriptPlayer> movie;
  URLStream stream{nullptr, nullptr};
  ZI_NetworkBufferInfo hostRequest = {};
  std::vector<uint8_t*> filled;
};

TEST_F(URLStreamBufferRingTest, ABufferBackAnswersTheWaitingHost) {
  URLStreamBufferRing owner(player);
  owner.Attach(&stream);
  EXPECT_TRUE(owner.HasURLStream());
  EXPECT_TRUE(owner.URLStreamLive());
  owner.GiveBufferBack(filled[0]);
  EXPECT_EQ(host.CallCount(kUrlAccess, kLoadBufferSlot), 1);
  // The returned buffer goes straight into the waiting request, with its size as the capacity.
  // That settles the request, so the second buffer given back causes no call.
  EXPECT_EQ(hostRequest.buffer, filled[0]);
  EXPECT_EQ(hostRequest.capacity, uint32_t(movie->ringInfo->bufferSize));
  owner.GiveBufferBack(filled[1]);
  EXPECT_EQ(host.CallCount(kUrlAccess, kLoadBufferSlot), 1) << "no one waits any more";
}

TEST_F(URLStreamBufferRingTest, ARestartAsksTheHostOnlyForALiveStream) {
  URLStreamBufferRing owner(player);
  owner.Attach(&stream);
  // No answer is set for the seek slot yet, so the host refuses, but the call still counts: the
  // total after the accepted one is 2.
  EXPECT_FALSE(owner.RequestStreamSeek(1 << 20)) << "the host refuses";
  host.SetAnswer(kUrlAccess, kSeekSlot, 1);
  EXPECT_TRUE(owner.RequestStreamSeek(1 << 20));
  EXPECT_EQ(host.CallCount(kUrlAccess, kSeekSlot), 2);
  owner.ResetStreamBuffers();
  EXPECT_EQ(host.CallCount(kUrlAccess, kLoadBufferSlot), 1) << "the current buffer again";
  // The stream stays attached but no longer counts as live, so neither a seek nor a returned
  // buffer adds to the call counts.
  stream.deleted = 1;
  EXPECT_FALSE(owner.URLStreamLive());
  EXPECT_FALSE(owner.RequestStreamSeek(1 << 20));
  owner.GiveBufferBack(filled[0]);
  EXPECT_EQ(host.CallCount(kUrlAccess, kSeekSlot), 2);
  EXPECT_EQ(host.CallCount(kUrlAccess, kLoadBufferSlot), 1);
  owner.Attach(nullptr);
  EXPECT_FALSE(owner.HasURLStream());
}

}  // namespace
