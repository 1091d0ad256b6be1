// The ring of download buffers: the reader following the host across buffers, buffers handed
// back behind it, and forward seeks that either wait for the download or restart it.
#include "media/CyclingMemIO.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBufferSize = 64 * 1024;

// The NetStream's side of the ring: records what the host would see.
class TestRingOwner : public BufferRingOwner {
 public:
  virtual ~TestRingOwner() = default;
  bool HasURLStream() override { return hasStream; }
  bool URLStreamLive() override { return live; }
  bool RequestStreamSeek(int64_t position) override {
    seekRequests.push_back(position);
    return acceptSeek;
  }
  void ResetStreamBuffers() override { ++resets; }
  void GiveBufferBack(uint8_t* buffer) override { givenBack.push_back(buffer); }

  bool hasStream = true;
  bool live = true;
  bool acceptSeek = true;
  std::vector<int64_t> seekRequests;
  std::vector<uint8_t*> givenBack;
  int resets = 0;
};

// The host's buffer pool and the download: fills buffers with the stream's bytes (byte i of
// the stream is i mod 251) and hands them to the ring.
class Download {
 public:
  Download(CyclingMemIO& io, uint32_t poolSize) : io_(io), pool_(poolSize, std::vector<uint8_t>(kBufferSize)) {}

  // Delivers n more bytes; starts a new buffer when the last one is full.
  void Deliver(int64_t n) {
    while (n > 0) {
      if (fill_ == 0 || fill_ == kBufferSize) StartBuffer();
      uint32_t take = uint32_t(std::min<int64_t>(n, kBufferSize - fill_));
      for (uint32_t i = 0; i < take; ++i) current_[fill_ + i] = uint8_t((offset_ + i) % 251);
      ASSERT_EQ(io_.Append(nullptr, current_, int32_t(take)), int32_t(take));
      fill_ += take;
      offset_ += take;
      n -= take;
    }
  }
  void RestartAt(int64_t offset) {
    offset_ = offset;
    fill_ = 0;
  }
  uint8_t* Buffer(size_t i) { return pool_[i].data(); }

 private:
  void StartBuffer() {
    current_ = pool_[next_++ % pool_.size()].data();
    fill_ = 0;
    ASSERT_TRUE(io_.SetWriteBuffer(current_, int32_t(kBufferSize)));
  }

  CyclingMemIO& io_;
  std::vector<std::vector<uint8_t>> pool_;
  uint8_t* current_ = nullptr;
  uint32_t fill_ = 0;
  int64_t offset_ = 0;
  size_t next_ = 0;
};

void ExpectStreamBytes(CyclingMemIO& io, int32_t n) {
  int64_t at = io.Tell();
  std::vector<uint8_t> out(static_cast<size_t>(n));
  ASSERT_EQ(io.Read(out.data(), n), n) << "at " << at;
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], uint8_t((at + i) % 251)) << "byte " << at + i;
}

struct Ring {
  explicit Ring(uint32_t slots = 8) : io(&owner), download(io, slots) {
    EXPECT_TRUE(io.Configure(&allocator, kBufferSize, slots));
    EXPECT_TRUE(io.Open(&allocator));
  }
  TestAllocator allocator;
  TestRingOwner owner;
  CyclingMemIO io;
  Download download;
};

TEST(CyclingMemIOTest, ReadsFollowTheDownloadAcrossBuffers) {
  Ring ring;
  ring.download.Deliver(100);
  uint8_t out[200];
  EXPECT_EQ(ring.io.Read(out, 101), 0) << "never a part of a request";
  ExpectStreamBytes(ring.io, 100);
  EXPECT_TRUE(ring.io.IsAtPosition(-1)) << "at the end of what arrived";
  ring.download.Deliver(3 * kBufferSize);
  EXPECT_FALSE(ring.io.IsAtPosition(-1));
  EXPECT_TRUE(ring.io.IsAtPosition(100));
  ExpectStreamBytes(ring.io, kBufferSize);  // spans the first two buffers
  ExpectStreamBytes(ring.io, 2 * kBufferSize);
  EXPECT_TRUE(ring.io.IsAtPosition(-1));
  EXPECT_EQ(ring.io.Size(), 3 * kBufferSize + 100);
}

TEST(CyclingMemIOTest, BuffersGoBackOnlyThreeBehindTheReader) {
  Ring ring;
  ring.download.Deliver(6 * kBufferSize);
  struct Step {
    int32_t read;
    bool atEnd;
    bool handsOne;
  } steps[] = {
      {int32_t(kBufferSize), false, false},      // reader in buffer 1
      {int32_t(kBufferSize), false, false},      // buffer 2
      {int32_t(kBufferSize) - 1, false, false},  // still in buffer 2
      {0, true, true},                           // at the end one behind is enough
      {1, false, false},                         // buffer 3, oldest is 1
      {int32_t(kBufferSize), false, true},       // buffer 4: three behind
      {0, false, false},
  };
  size_t given = 0;
  for (const Step& s : steps) {
    if (s.read > 0) ExpectStreamBytes(ring.io, s.read);
    uint8_t* buffer = ring.io.GetEmpty(s.atEnd);
    EXPECT_EQ(buffer != nullptr, s.handsOne) << "reader at " << ring.io.Tell();
    if (buffer) {
      EXPECT_EQ(buffer, ring.download.Buffer(given++));
    }
  }
  EXPECT_EQ(ring.io.StartOffset(), 2 * int64_t(kBufferSize));
}

TEST(CyclingMemIOTest, AFullRingHandsTheOldestBufferBackWhenTheReaderWaits) {
  Ring ring(4);
  ring.download.Deliver(3 * kBufferSize + 10);
  ExpectStreamBytes(ring.io, 3 * kBufferSize);
  uint8_t out[20];
  EXPECT_EQ(ring.io.Read(out, 20), 0);
  EXPECT_EQ(ring.owner.givenBack, std::vector<uint8_t*>{ring.download.Buffer(0)});
  ring.owner.live = false;
  EXPECT_EQ(ring.io.Read(out, 20), 0);
  EXPECT_EQ(ring.owner.givenBack.size(), 1u) << "a deleted stream takes nothing back";
}

TEST(CyclingMemIOTest, ForwardSeeksWaitNearbyAndRestartTheDownloadFarAhead) {
  struct Case {
    int64_t ahead;
    bool hasStream;
    int64_t result;  // relative to the reader, or -1
    bool pending;
    bool restarts;
  } cases[] = {
      {1000, true, 1000, false, false},  // held: moves inside the window
      {100000, true, -1, true, false},   // beyond the data, near: waits
      {0x1FFFF, true, -1, true, false},
      {0x20000, true, 0x20000, false, true},  // far: the host restarts at the target
      {0x20000, false, -1, false, false},     // no URL stream to restart
  };
  for (const Case& c : cases) {
    Ring ring;
    ring.download.Deliver(kBufferSize + 5000);
    ExpectStreamBytes(ring.io, 1);
    ring.owner.hasStream = c.hasStream;
    int64_t target = 1 + c.ahead;
    EXPECT_EQ(ring.io.Seek(target, kSeekFromStart), c.result < 0 ? -1 : 1 + c.result) << c.ahead;
    EXPECT_EQ(ring.io.SeekPending(), c.pending) << c.ahead;
    if (c.pending) {
      uint8_t out[4];
      EXPECT_EQ(ring.io.Read(out, 1), 0) << "reads wait while the seek is pending";
    }
    if (c.restarts) {
      EXPECT_EQ(ring.owner.seekRequests, std::vector<int64_t>{target});
      EXPECT_EQ(ring.owner.resets, 1);
      EXPECT_EQ(ring.owner.givenBack, (std::vector<uint8_t*>{ring.download.Buffer(0), ring.download.Buffer(1)}));
      EXPECT_EQ(ring.io.Tell(), target);
      ring.download.RestartAt(target);
      ring.download.Deliver(100);
      ExpectStreamBytes(ring.io, 100);
    } else {
      EXPECT_TRUE(ring.owner.seekRequests.empty());
    }
  }
}

TEST(CyclingMemIOTest, ARefusedRestartLeavesTheSeekPending) {
  Ring ring;
  ring.download.Deliver(100);
  ring.owner.acceptSeek = false;
  EXPECT_EQ(ring.io.Seek(1 << 20, kSeekFromStart), -1);
  EXPECT_TRUE(ring.io.SeekPending());
  EXPECT_EQ(ring.owner.resets, 0);
  EXPECT_TRUE(ring.owner.givenBack.empty());
}

TEST(CyclingMemIOTest, AFailedSeekInTheWindowLeavesTheReaderWhereItWas) {
  Ring ring;
  ring.download.Deliver(2 * kBufferSize);  // buffer 1 full, the next not started
  ExpectStreamBytes(ring.io, 10);
  // The window ends at the start of a buffer the host has not handed over yet.
  EXPECT_EQ(ring.io.Seek(2 * kBufferSize, kSeekFromStart), -1);
  EXPECT_EQ(ring.io.Tell(), 10);
  EXPECT_EQ(ring.io.ReadIndex(), 0u);
  ExpectStreamBytes(ring.io, 10);
  // Backward inside the window and forward across a buffer.
  EXPECT_EQ(ring.io.Seek(-20, kSeekFromCurrent), 0);
  EXPECT_EQ(ring.io.Seek(kBufferSize + 7, kSeekFromStart), kBufferSize + 7);
  ExpectStreamBytes(ring.io, 100);
}

TEST(CyclingMemIOTest, RemoveBufferTakesBackEveryHeldBufferInAgeOrder) {
  Ring ring;
  ring.download.Deliver(2 * kBufferSize + 10);
  std::vector<uint8_t*> removed;
  while (uint8_t* buffer = ring.io.RemoveBuffer()) removed.push_back(buffer);
  EXPECT_EQ(removed,
            (std::vector<uint8_t*>{ring.download.Buffer(0), ring.download.Buffer(1), ring.download.Buffer(2)}));
  EXPECT_EQ(ring.io.OldestIndex(), ring.io.WriteIndex());
  EXPECT_EQ(ring.io.ReadIndex(), ring.io.WriteIndex());
  ring.io.Close();
  EXPECT_FALSE(ring.io.IsOpen());
  EXPECT_EQ(ring.io.AsCyclingMemIO(), &ring.io);
}

TEST(CyclingMemIOTest, AppendsBeyondTheBufferOrWithoutOneAreRefused) {
  Ring ring;
  uint8_t byte = 0;
  EXPECT_EQ(ring.io.Append(nullptr, &byte, 1), 0) << "no write buffer yet";
  ring.download.Deliver(kBufferSize - 1);
  ASSERT_TRUE(ring.io.SetWriteBuffer(ring.download.Buffer(0), int32_t(kBufferSize)));
  EXPECT_EQ(ring.io.Append(nullptr, &byte, 2), 0);
  TestAllocator refusing;
  refusing.RefuseAll(true);
  TestRingOwner owner;
  CyclingMemIO io(&owner);
  EXPECT_FALSE(io.Configure(&refusing, kBufferSize, 8));
}

}  // namespace
