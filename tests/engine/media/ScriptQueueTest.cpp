// The queue of converted streamed-sound chunks: pre-buffering before play and again when the
// bytes in play run out, walking and seeking over entries, and the bounded played history.
#include "media/ScriptQueue.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

namespace scriptqueuetest {

uint8_t* Chunk(TestAllocator* allocator, uint32_t length) {
  return static_cast<uint8_t*>(AllocatorAlloc(allocator, length));
}

// Queues `count` chunks of `length` bytes holding `frames` frames each, numbered on.
void Fill(ScriptQueue* queue, TestAllocator* allocator, uint32_t count, uint32_t length, uint32_t frames,
          uint32_t* nextFrame) {
  for (uint32_t i = 0; i < count; ++i) {
    bool wasEmpty = false;
    ASSERT_TRUE(queue->AddAndOwn(Chunk(allocator, length), length, *nextFrame, *nextFrame + frames - 1, &wasEmpty));
    *nextFrame += frames;
  }
}

TEST(ScriptQueueTest, PlaysOnceThresholdOrEndIsReachedAndBuffersAgainWhenPlayRunsOut) {
  TestAllocator allocator;
  {
    ScriptQueue queue(&allocator);
    EXPECT_EQ(queue.Threshold(), 71680u);
    queue.SetThreshold(1000);
    uint32_t frame = 0;
    EXPECT_FALSE(queue.HasEnoughPrebufferedData(false));
    Fill(&queue, &allocator, 2, 400, 10, &frame);
    EXPECT_FALSE(queue.HasEnoughPrebufferedData(false));
    Fill(&queue, &allocator, 1, 400, 10, &frame);
    EXPECT_TRUE(queue.HasEnoughPrebufferedData(false));
    EXPECT_TRUE(queue.Playing());
    // A chunk queued during play does not count toward what is in play.
    Fill(&queue, &allocator, 1, 400, 10, &frame);
    uint32_t offset = 0;
    const uint8_t* data;
    uint32_t length;
    for (uint32_t entry = 0; entry < 3; ++entry) {
      ASSERT_TRUE(queue.GetScriptBuffer(&offset, &data, &length));
      offset = length;
      EXPECT_TRUE(queue.HasEnoughPrebufferedData(false));
      queue.DeleteAndRelease(int32_t(entry));
    }
    EXPECT_FALSE(queue.HasEnoughPrebufferedData(false));  // 1,200 played, 400 < 1,000 queued
    EXPECT_FALSE(queue.Playing());
    EXPECT_TRUE(queue.HasEnoughPrebufferedData(true));  // the download ended: play what is left
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(ScriptQueueTest, WalksSeeksAndFindsTheChunkBeforeAPlayedBlock) {
  TestAllocator allocator;
  ScriptQueue queue(&allocator);
  uint32_t frame = 0;
  Fill(&queue, &allocator, 5, 100, 10, &frame);  // frames 0-9, 10-19, ... 40-49; grows past 2 entries
  EXPECT_EQ(queue.Count(), 5u);
  const uint8_t* entries[5];
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t length = 0, first = 0;
    ASSERT_TRUE(queue.GetScriptBuffer(i, &entries[i], &length, &first));
    EXPECT_EQ(first, i * 10);
  }
  uint32_t offset = 0;
  const uint8_t* data;
  uint32_t length;
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.GetScriptBuffer(&offset, &data, &length));
    EXPECT_EQ(data, entries[i]);
    offset = length;
  }
  EXPECT_FALSE(queue.GetScriptBuffer(&offset, &data, &length));  // past the tail

  struct {
    uint32_t frame;
    int32_t entry;
  } const seeks[] = {{0, 0}, {9, 0}, {10, 1}, {35, 3}, {49, 4}, {50, -1}};
  for (const auto& s : seeks) EXPECT_EQ(queue.Seek(s.frame), s.entry) << "frame " << s.frame;
  struct {
    const uint8_t* pointer;
    int32_t entry;
  } const releases[] = {
      {entries[0] + 50, -1}, {entries[1], 0}, {entries[4] + 99, 3}, {entries[4] + 100, -1}, {nullptr, -1}};
  for (const auto& r : releases) EXPECT_EQ(queue.GetScriptToBeReleased(r.pointer), r.entry);
}

TEST(ScriptQueueTest, PlayedHistoryIsKeptOnlyWhileSmallAndRecent) {
  struct Case {
    uint32_t length;
    uint32_t framesPerChunk;
    uint32_t heldAfterPlaying;  // entries still queued after ten were played
  } const cases[] = {
      {100, 1, 11},   // 40 frames of history fit: nothing goes (ten played plus the current)
      {100, 10, 5},   // history bounded to 40 frames: four old chunks and the current stay
      {13000, 1, 9},  // old chunks go until 18,022 bytes of room are free again: two of them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TestAllocator allocator;
    {
      ScriptQueue queue(&allocator);
      uint32_t frame = 0;
      Fill(&queue, &allocator, 11, c.length, c.framesPerChunk, &frame);
      ASSERT_TRUE(queue.HasEnoughPrebufferedData(true));
      uint32_t offset = 0;
      const uint8_t* data;
      uint32_t length;
      ASSERT_TRUE(queue.GetScriptBuffer(&offset, &data, &length));
      for (int played = 0; played < 10; ++played) {
        offset = length;
        ASSERT_TRUE(queue.GetScriptBuffer(&offset, &data, &length));
        queue.DeleteAndRelease(queue.GetScriptToBeReleased(data));
      }
      EXPECT_EQ(queue.Count(), c.heldAfterPlaying);
      EXPECT_EQ(queue.BytesHeld(), c.heldAfterPlaying * c.length);
    }
    EXPECT_EQ(allocator.live(), 0);
  }
}

TEST(ScriptQueueTest, AChunkThatCannotBeQueuedIsFreedAndTheLimitHolds) {
  TestAllocator allocator;
  {
    ScriptQueue queue(&allocator);
    EXPECT_TRUE(queue.HasAvailableSpace(ScriptQueue::kLimitBytes));
    EXPECT_FALSE(queue.HasAvailableSpace(ScriptQueue::kLimitBytes + 1));
    uint32_t frame = 0;
    Fill(&queue, &allocator, 2, 70000, 1, &frame);
    EXPECT_TRUE(queue.HasAvailableSpace(4179));
    EXPECT_FALSE(queue.HasAvailableSpace(4180));
    uint8_t* refused = Chunk(&allocator, 10);
    allocator.RefuseAll(true);  // the queue is full and cannot grow
    bool wasEmpty = true;
    EXPECT_FALSE(queue.AddAndOwn(refused, 10, 2, 2, &wasEmpty));
    EXPECT_FALSE(wasEmpty);
    allocator.RefuseAll(false);
    EXPECT_EQ(queue.Count(), 2u);
    queue.Empty();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.BytesHeld(), 0u);
    EXPECT_EQ(allocator.live(), 1);  // the entry table only
  }
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace scriptqueuetest
