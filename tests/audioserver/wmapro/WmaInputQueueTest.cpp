// The feed states of the WMA Pro input queue, with the decoder behind it replaced by one that
// records each run.
#include <gtest/gtest.h>

#include "wmapro/WmaInputQueue.h"

namespace audiosrv {
namespace {

// Stands in for the decoder: counts its runs and, when asked, uses up the current packet.
class RecordingTarget : public WmaFeedTarget {
 public:
  explicit RecordingTarget(WmaInputQueue& queue) : queue_(queue) {}
  // The 7 is a marker: a feed that returns it has passed on the decoder's own count.
  int32_t decodeQueued() override {
    ++runs;
    if (consumePacket) queue_.advanceSlot();
    return 7;
  }
  void inputArrived() override { ++arrivals; }

  int runs = 0;
  int arrivals = 0;
  bool consumePacket = false;

 private:
  WmaInputQueue& queue_;
};

// The steps share one queue and one target, so each depends on those before it. The target uses up
// no packet here: after two packets both slots stay busy, and the third is refused although the
// decoder runs.
TEST(WmaInputQueue, FeedStates) {
  WmaInputQueue queue;
  queue.setBlockSize(4);
  RecordingTarget target(queue);
  const uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Step {
    const char* what;
    int32_t bytes;
    int32_t stateIn;
    int32_t frames;
    int32_t stateOut;
    int runs;  // decoder runs so far
  };
  const Step steps[] = {
      {"the first packet is only queued", 8, 1, 0, 1, 0},
      {"the second waits", 8, 1, 7, 0, 1},
      {"a third is refused", 8, 0, 7, -1, 2},
      {"no packet while one waits decodes", 0, 0, 7, 0, 3},
      {"0 bytes with room starts draining", 0, 1, 7, -2, 4},
      {"draining goes on while data is queued", 0, -2, 7, -2, 5},
  };
  for (const Step& s : steps) {
    int32_t state = s.stateIn;
    EXPECT_EQ(s.frames, feedWmaInput(queue, target, packet, s.bytes, &state)) << s.what;
    EXPECT_EQ(s.stateOut, state) << s.what;
    EXPECT_EQ(s.runs, target.runs) << s.what;
  }
  // Two packets were queued, but the target was told of an arrival only once.
  EXPECT_EQ(1, target.arrivals);
  queue.clear();
  int32_t state = -2;
  EXPECT_EQ(-1, feedWmaInput(queue, target, nullptr, 0, &state)) << "an empty queue while draining";
  state = 1;
  EXPECT_EQ(-1, feedWmaInput(queue, target, packet, 0, &state)) << "0 bytes with room and nothing queued";
  EXPECT_EQ(-2, state);
  // Still the count from the last step: neither feed of the empty queue reached the decoder.
  EXPECT_EQ(5, target.runs);
}

TEST(WmaInputQueue, TheWaitingPacketMovesUpAndRoomReturns) {
  WmaInputQueue queue;
  queue.setBlockSize(4);
  RecordingTarget target(queue);
  const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t second[3] = {9, 8, 7};
  int32_t state = 1;
  feedWmaInput(queue, target, first, 6, &state);
  // Set only after the first packet is queued, so that the second feed's decoder run frees the
  // current slot. The second packet then moves up at once, and the state returns as 1 instead of
  // the 0 seen when nothing is used up.
  target.consumePacket = true;
  EXPECT_EQ(7, feedWmaInput(queue, target, second, 3, &state));
  EXPECT_EQ(1, state) << "the waiting slot emptied as the first packet was used up";
  ASSERT_TRUE(queue.current().busy());
  EXPECT_EQ(3u, queue.current().size);
  EXPECT_EQ(9, queue.current().data[0]);
  EXPECT_FALSE(queue.waiting().busy());
  EXPECT_EQ(3u, queue.blockBytes(queue.current(), 0)) << "a cut packet has a short block";
  // Position 4 lies past the packet's 3 bytes and must give 0, not an unsigned difference that
  // wraps.
  EXPECT_EQ(0u, queue.blockBytes(queue.current(), 4));
}

}  // namespace
}  // namespace audiosrv
