// The memory and host-file byte sources: all-or-nothing reads, seek limits, the growth rule
// and the read-ahead buffer, seen from what reaches the host.
#include "media/FileIO.h"
#include "media/MediaFileHost.h"
#include "media/MemIO.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Checks two byte sources behind the same calls: MemIO, which keeps its data in one growing
// buffer, and FileIO, which reads through a host interface. The data comes from CountingBytes, so
// that a read from a wrong position shows up in the comparison. RecordingFiles stands in for the
// host and notes what it is asked, which lets the tests tell a read served from the read-ahead
// buffer from one that reached the host. Streams are opened first; calls on a closed one must
// answer with a failure value.
std::vector<uint8_t> CountingBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  // i * 7 alone repeats after 256 bytes; the i / 251 term shifts the pattern, so byte 0 is 0 and
  // byte 256 is 1.
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

TEST(MemIOTest, ReadsAreAllOrNothingAndSeeksStopAtTheSize) {
  TestAllocator allocator;
  MemIO io;
  ASSERT_TRUE(io.Open(&allocator));
  std::vector<uint8_t> bytes = CountingBytes(20);
  ASSERT_EQ(io.Append(&allocator, bytes.data(), 20), 20);
  ASSERT_EQ(io.Seek(11, kSeekFromStart), 11);
  uint8_t out[10];
  EXPECT_EQ(io.Read(out, 10), 0) << "9 bytes are left";
  // A refused read leaves the position alone, so a shorter read can follow from the same place.
  EXPECT_EQ(io.Tell(), 11);
  EXPECT_EQ(io.Read(out, 9), 9);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 11, 9));

  // The size itself is a valid position, one past it is not. From position 5, a step of 16 would
  // reach 21 and is refused.
  struct Case {
    int64_t offset;
    uint8_t origin;
    int64_t result;
  } cases[] = {
      {20, kSeekFromStart, 20},   {21, kSeekFromStart, -1},
      {-1, kSeekFromStart, -1},   {0, kSeekFromEnd, 20},
      {1, kSeekFromEnd, -1},      {-20, kSeekFromEnd, 0},
      {-21, kSeekFromEnd, -1},    {5, kSeekFromCurrent, 10},
      {16, kSeekFromCurrent, -1}, {3, 7, 5},  // an unknown origin keeps the position
  };
  for (const Case& c : cases) {
    // Puts the position back to 5, which the rows relative to the current position and the check
    // after a failed seek count on.
    io.Seek(5, kSeekFromStart);
    EXPECT_EQ(io.Seek(c.offset, c.origin), c.result) << c.offset << " from " << int(c.origin);
    EXPECT_EQ(io.Tell(), c.result < 0 ? 5 : c.result);
  }
}

TEST(MemIOTest, WithoutABufferNothingIsReadOrSought) {
  MemIO io;
  // Opening without an allocator succeeds but leaves the stream without a buffer, so even a seek
  // to 0 fails.
  ASSERT_TRUE(io.Open(nullptr));
  uint8_t byte;
  EXPECT_EQ(io.Seek(0, kSeekFromStart), -1);
  EXPECT_EQ(io.Read(&byte, 1), 0);
  EXPECT_EQ(io.GetLockPosition(), 0);
}

TEST(MemIOTest, CapacityDoublesTo512KThenGrowsBy100K) {
  // After 524288 a step adds 102400 bytes: 524288 + 102400 = 626688.
  const int64_t expected[] = {8192, 16384, 32768, 65536, 131072, 262144, 524288, 626688, 729088, 831488, 933888};
  TestAllocator allocator;
  MemIO io;
  // Opened without a buffer, so the first Append has to create it and its size is the first one
  // seen.
  ASSERT_TRUE(io.Open(nullptr));
  std::vector<uint8_t> block(4096, 0x5A);
  std::vector<int64_t> seen;
  while (io.Size() < 900000) {
    ASSERT_EQ(io.Append(&allocator, block.data(), int32_t(block.size())), 4096);
    // Notes a capacity only when it changes; most blocks fit in the space already there.
    if (seen.empty() || seen.back() != io.Capacity()) seen.push_back(io.Capacity());
  }
  EXPECT_EQ(seen, std::vector<int64_t>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(allocator.live(), 1) << "each old buffer is freed";
}

TEST(MemIOTest, AFailedGrowthKeepsTheData) {
  TestAllocator allocator;
  MemIO io;
  ASSERT_TRUE(io.Open(&allocator));
  std::vector<uint8_t> bytes = CountingBytes(8192);
  // Fills the first buffer to its last byte, so that the single byte below cannot be added without
  // growing.
  ASSERT_EQ(io.Append(&allocator, bytes.data(), 8192), 8192);
  allocator.RefuseAll(true);
  // A failed Append adds nothing and leaves the old buffer, its size and its content in place.
  EXPECT_EQ(io.Append(&allocator, bytes.data(), 1), 0);
  EXPECT_EQ(io.Size(), 8192);
  EXPECT_EQ(io.Capacity(), 8192);
  EXPECT_EQ(0, std::memcmp(io.Data(), bytes.data(), 8192));
  MemIO refused;
  EXPECT_FALSE(refused.Open(&allocator));
}

TEST(BaseIOTest, BookmarkFollowsLockAndUnlock) {
  TestAllocator allocator;
  MemIO io;
  ASSERT_TRUE(io.Open(&allocator));
  std::vector<uint8_t> bytes = CountingBytes(100);
  io.Append(&allocator, bytes.data(), 100);
  io.Seek(40, kSeekFromStart);
  // With false the bookmark is not moved to the current position, 40.
  io.Lock(false);
  EXPECT_EQ(io.GetLockPosition(), 0);
  io.Lock(true);  // a bookmark is set (Open set it to 0): return to it
  EXPECT_EQ(io.Tell(), 0);
  io.Seek(60, kSeekFromStart);
  // With false the bookmark stays where it was; the call with true below stores the current
  // position, 60.
  io.Unlock(false);
  EXPECT_EQ(io.GetLockPosition(), 0);
  io.Unlock(true);
  EXPECT_EQ(io.GetLockPosition(), 60);
  io.Seek(10, kSeekFromStart);
  io.Lock(true);
  EXPECT_EQ(io.Tell(), 60);
  EXPECT_TRUE(io.IsAtPosition(60));
  EXPECT_EQ(io.GetEmpty(true), nullptr);
  EXPECT_EQ(io.AsCyclingMemIO(), nullptr);
}

// A host file in memory that records every call the stream makes.
class RecordingFiles : public MediaFileHost {
 public:
  // Holds its own copy of the bytes, so a test can compare with its vector independently of the
  // host.
  explicit RecordingFiles(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  virtual ~RecordingFiles() = default;

  // The mode is noted before the refusal, so a test can see the mode of an open that failed. A
  // successful open starts again at the first byte.
  bool OpenMediaFile(void** file, const char*, int32_t mode) override {
    opens.push_back(mode);
    if (refuseOpen) return false;
    *file = this;
    at_ = 0;
    return true;
  }
  uint32_t ReadMediaFile(void*, void* buffer, uint32_t count) override {
    // Notes the count asked for, not the count delivered, so a buffer fill near the end of the
    // file still shows its full size.
    reads.push_back(count);
    uint64_t left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
    uint32_t got = uint32_t(count < left ? count : left);
    std::memcpy(buffer, bytes_.data() + at_, got);
    at_ += got;
    return got;
  }
  int64_t MediaFileSize(void*) override { return int64_t(bytes_.size()); }
  bool SeekMediaFile(void*, int64_t offset, int32_t origin) override {
    seeks.push_back(offset);
    // Origin 2 counts from the end; any other origin is taken as an absolute position.
    int64_t target = origin == 2 ? int64_t(bytes_.size()) + offset : offset;
    // The end itself is a valid target. A refused seek leaves the position as it was, though the
    // call has been noted.
    if (target < 0 || target > int64_t(bytes_.size())) return false;
    at_ = uint64_t(target);
    return true;
  }
  void CloseMediaFile(void*) override { ++closes; }
  void DeleteMediaFile(const char* path) override { deleted.push_back(path); }

  std::vector<int32_t> opens;
  std::vector<uint32_t> reads;
  std::vector<int64_t> seeks;
  std::vector<std::string> deleted;
  int closes = 0;
  bool refuseOpen = false;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t at_ = 0;
};

TEST(FileIOTest, ReadAheadServesSmallReadsAndLargeOnesGoStraightToTheHost) {
  // The expected reads show the limit: below 4096 bytes the request costs a whole buffer fill,
  // from 4096 on the host gets the request itself.
  struct Case {
    int32_t request;
    std::vector<uint32_t> hostReads;
  } cases[] = {
      {4095, {4096}},  // fills the read-ahead buffer first
      {4096, {4096}},  // bypasses it: one host read of exactly the request
      {1, {4096}},
      {6000, {6000}},
  };
  std::vector<uint8_t> bytes = CountingBytes(20000);
  for (const Case& c : cases) {
    TestAllocator allocator;
    RecordingFiles files(bytes);
    FileIO io(&files, &allocator, "/movies/a.mp4", false);
    ASSERT_TRUE(io.Open(&allocator));
    std::vector<uint8_t> out(size_t(c.request));
    ASSERT_EQ(io.Read(out.data(), c.request), c.request);
    EXPECT_EQ(files.reads, c.hostReads) << c.request;
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), out.size()));
    // Tell counts what the caller has read, not how far the host has been read: after a 1-byte
    // request the host is at 4096 and Tell gives 1.
    EXPECT_EQ(io.Tell(), c.request);
  }
}

TEST(FileIOTest, ARequestAcrossTheReadAheadEndTakesTheRestFromTheHost) {
  TestAllocator allocator;
  std::vector<uint8_t> bytes = CountingBytes(20000);
  RecordingFiles files(bytes);
  FileIO io(&files, &allocator, "/movies/a.mp4", false);
  ASSERT_TRUE(io.Open(&allocator));
  uint8_t small[100];
  // Fills the buffer with 4096 bytes and leaves 3996 of them for the next request.
  ASSERT_EQ(io.Read(small, 100), 100);
  std::vector<uint8_t> out(5000);
  ASSERT_EQ(io.Read(out.data(), 5000), 5000);
  EXPECT_EQ(0, std::memcmp(out.data(), bytes.data() + 100, 5000));
  // 3996 from the buffer, then 1004 by a buffer fill.
  EXPECT_EQ(files.reads, (std::vector<uint32_t>{4096, 4096}));
  // Back inside the second buffer: no host call.
  ASSERT_EQ(io.Seek(4200, kSeekFromStart), 4200);
  // The second fill holds bytes 4096 to 8191, so 4200 is reached by moving inside the buffer.
  EXPECT_TRUE(files.seeks.empty());
  ASSERT_EQ(io.Read(small, 10), 10);
  EXPECT_EQ(0, std::memcmp(small, bytes.data() + 4200, 10));
  // Outside it: the host seeks.
  ASSERT_EQ(io.Seek(-10, kSeekFromCurrent), 4200);
  ASSERT_EQ(io.Seek(100, kSeekFromStart), 100);
  // One entry only: the relative seek to 4200 before it stayed in the buffer and did not reach the
  // host.
  EXPECT_EQ(files.seeks, (std::vector<int64_t>{100}));
  ASSERT_EQ(io.Read(small, 10), 10);
  EXPECT_EQ(0, std::memcmp(small, bytes.data() + 100, 10));
}

TEST(FileIOTest, SeekFromTheEndServesTheBytesThere) {
  TestAllocator allocator;
  std::vector<uint8_t> bytes = CountingBytes(10000);
  RecordingFiles files(bytes);
  FileIO io(&files, &allocator, "/movies/a.mp4", false);
  ASSERT_TRUE(io.Open(&allocator));
  uint8_t out[16];
  ASSERT_EQ(io.Read(out, 16), 16);
  // 9984 lies outside the first 4096 bytes, so the read after it must not be served from the old
  // buffer.
  EXPECT_EQ(io.Seek(-16, kSeekFromEnd), 10000 - 16);
  ASSERT_EQ(io.Read(out, 16), 16);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 10000 - 16, 16));
  EXPECT_EQ(io.Read(out, 1), 0) << "at the end";
  // A target before the first byte is refused.
  EXPECT_EQ(io.Seek(-20000, kSeekFromEnd), -1);
}

TEST(FileIOTest, ClosedStreamsAnswerFailure) {
  TestAllocator allocator;
  RecordingFiles files(CountingBytes(10));
  files.refuseOpen = true;
  // The last argument is true here: the file is opened in the temporary mode and its path is
  // deleted on Close.
  FileIO io(&files, &allocator, "/movies/a.mp4", true);
  EXPECT_FALSE(io.Open(&allocator));
  EXPECT_EQ(files.opens, (std::vector<int32_t>{kMediaFileTemporary}));
  uint8_t out[4];
  // Read answers 0 on a closed stream, while Seek, Tell, Size and Append answer -1.
  EXPECT_EQ(io.Read(out, 4), 0);
  EXPECT_EQ(io.Seek(0, kSeekFromStart), -1);
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Size(), -1);
  EXPECT_EQ(io.Append(&allocator, out, 4), -1);
  files.refuseOpen = false;
  // A failed open does not use up the stream; the same object can be opened again.
  ASSERT_TRUE(io.Open(&allocator));
  EXPECT_EQ(io.Size(), 10);
  io.Close();
  // Exactly one close: the refused open had no host file to close.
  EXPECT_EQ(files.closes, 1);
  EXPECT_EQ(files.deleted, (std::vector<std::string>{"/movies/a.mp4"}));
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.GetLockPosition(), -1);
  EXPECT_EQ(allocator.live(), 1) << "only the copied path is left until destruction";
}

TEST(FileIOTest, WithoutAReadAheadBufferNothingIsRead) {
  TestAllocator allocator;
  RecordingFiles files(CountingBytes(10));
  FileIO io(&files, &allocator, "/movies/a.mp4", false);
  allocator.RefuseAfter(1);  // the path copy only
  // Open succeeds even when the read-ahead buffer cannot be had; the lack shows at the first read,
  // which returns 0 without asking the host.
  ASSERT_TRUE(io.Open(&allocator));
  uint8_t out[4];
  EXPECT_EQ(io.Read(out, 4), 0);
  EXPECT_TRUE(files.reads.empty());
}

}  // namespace
