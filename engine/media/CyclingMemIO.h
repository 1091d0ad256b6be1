// A byte source over a fixed ring of download buffers that belong to the host's URL-stream
// buffer pool: the host fills them one after another, the reader follows, and buffers the
// reader has left behind go back to the host to be filled again.
#ifndef VIREO_MEDIA_CYCLINGMEMIO_H
#define VIREO_MEDIA_CYCLINGMEMIO_H

#include "media/BaseIO.h"

// What the ring needs of the stream that owns it (the NetStream): its URL stream, the movie
// that stream loads into, and the host's download behind both.
class BufferRingOwner {
 public:
  virtual bool HasURLStream() = 0;
  // The URL stream is not deleted and still has its movie.
  virtual bool URLStreamLive() = 0;
  // Asks the host to restart the download at position; false when it refuses.
  virtual bool RequestStreamSeek(int64_t position) = 0;
  // The movie's ring starts again; buffers given back after this are free for the new data.
  virtual void ResetStreamBuffers() = 0;
  virtual void GiveBufferBack(uint8_t* buffer) = 0;

 protected:
  ~BufferRingOwner() = default;
};

class CyclingMemIO : public BaseIO {
 public:
  // A forward seek at most this far ahead waits for the download instead of restarting it.
  static constexpr int64_t kWaitingSeekReach = 0x1FFFF;
  // Buffers the reader keeps behind it (a box or tag header may straddle them).
  static constexpr uint32_t kBuffersKeptBehind = 3;

  explicit CyclingMemIO(BufferRingOwner* owner) : owner(owner) {}
  ~CyclingMemIO() override;

  bool Configure(Allocator* allocator, uint32_t bufferSize, uint32_t slotCount);
  bool Open(Allocator* allocator) override;
  void Close() override;
  // The host started filling buffer: it becomes the next slot of the ring.
  bool SetWriteBuffer(uint8_t* buffer, int32_t length);
  // The host wrote n more bytes into the write buffer (src is that buffer; nothing is copied).
  int32_t Append(Allocator* allocator, const void* src, int32_t n) override;
  int32_t Read(void* dst, int32_t n) override;
  int64_t Seek(int64_t offset, uint8_t origin) override;
  int64_t Tell() override { return readOffset; }
  int64_t Size() override { return size; }
  // -1 asks whether the reader is at the end of what arrived.
  bool IsAtPosition(int64_t position) override;
  uint8_t* GetEmpty(bool atEnd) override;
  CyclingMemIO* AsCyclingMemIO() override { return this; }
  // Takes back every held buffer, one per call, oldest first; null when none is left.
  uint8_t* RemoveBuffer();
  void UpdateReadBuffer();

  bool SeekPending() const { return seekPending != 0; }
  int64_t StartOffset() const { return startOffset; }
  int64_t WriteOffset() const { return writeOffset; }
  uint32_t ReadIndex() const { return readIndex; }
  uint32_t OldestIndex() const { return oldestIndex; }
  uint32_t WriteIndex() const { return writeIndex; }

 private:
  bool ReadingWriteBuffer() const { return readIndex == writeIndex && writeBuffer != nullptr; }
  void RefreshReadBuffer();
  bool CopyOut(uint8_t* dst, int32_t n);
  int32_t WaitOrRecycle();
  uint8_t* TakeOldest();
  int64_t SeekInWindow(int64_t target);
  int64_t RestartDownload(int64_t target);

  BufferRingOwner* owner;
  uint32_t bufferSize = 0;
  uint32_t slotCount = 0;
  int64_t startOffset = 0;
  int64_t writeOffset = 0;
  int64_t readOffset = 0;
  int64_t size = 0;
  uint8_t* readBuffer = nullptr;
  uint32_t readInBuffer = 0;
  int64_t readAvailable = 0;
  uint8_t* writeBuffer = nullptr;
  int64_t writeFill = 0;
  uint8_t** slots = nullptr;
  uint32_t writeIndex = 0;
  uint32_t oldestIndex = 0;
  uint32_t readIndex = 0;
  uint32_t seekPending = 0;
};

#endif
