// The ring of download buffers. Indexes run on without wrapping (slot = index mod slotCount),
// so distances between the oldest, read and write buffers are plain differences.
#include "media/CyclingMemIO.h"

#include "foundation/Allocator.h"

#include <cstring>

CyclingMemIO::~CyclingMemIO() { AllocatorFree(slots); }

bool CyclingMemIO::Configure(Allocator* allocator, uint32_t size, uint32_t count) {
  if (size == 0 || count == 0) return false;
  auto** ring = static_cast<uint8_t**>(AllocatorAlloc(allocator, sizeof(uint8_t*) * count));
  if (!ring) return false;
  std::memset(ring, 0, sizeof(uint8_t*) * count);
  AllocatorFree(slots);
  slots = ring;
  bufferSize = size;
  slotCount = count;
  return true;
}

bool CyclingMemIO::Open(Allocator*) {
  isOpen = 1;
  return true;
}

void CyclingMemIO::Close() {
  readBuffer = nullptr;
  writeBuffer = nullptr;
  readInBuffer = 0;
  readAvailable = 0;
  writeFill = 0;
  isOpen = 0;
}

bool CyclingMemIO::SetWriteBuffer(uint8_t* buffer, int32_t) {
  if (!slots) return false;
  writeBuffer = buffer;
  slots[writeIndex % slotCount] = buffer;
  if (readIndex == writeIndex) {
    readBuffer = buffer;
    readAvailable = writeFill;
  }
  return true;
}

int32_t CyclingMemIO::Append(Allocator*, const void*, int32_t n) {
  if (!writeBuffer || n < 0 || writeFill + n > int64_t(bufferSize)) return 0;
  writeOffset += n;
  if (writeOffset > size) size = writeOffset;
  writeFill += n;
  if (readBuffer == writeBuffer) readAvailable += n;
  if (writeFill == int64_t(bufferSize)) {
    writeBuffer = nullptr;
    ++writeIndex;
    writeFill = 0;
  }
  return n;
}

void CyclingMemIO::UpdateReadBuffer() {
  if (readIndex == writeIndex) return;
  ++readIndex;
  readInBuffer = 0;
  RefreshReadBuffer();
}

// The buffer at readIndex as it stands: complete, being written, or not there yet.
void CyclingMemIO::RefreshReadBuffer() {
  if (readIndex < writeIndex || ReadingWriteBuffer()) {
    readBuffer = slots[readIndex % slotCount];
    readAvailable = readIndex < writeIndex ? int64_t(bufferSize) : writeFill;
    return;
  }
  readBuffer = nullptr;
  readAvailable = 0;
}

bool CyclingMemIO::CopyOut(uint8_t* dst, int32_t n) {
  int32_t remaining = n;
  while (remaining > 0) {
    RefreshReadBuffer();
    if (!readBuffer) return false;
    int64_t left = readAvailable - readInBuffer;
    if (left <= 0) return false;
    int32_t take = left < remaining ? int32_t(left) : remaining;
    std::memcpy(dst, readBuffer + readInBuffer, size_t(take));
    dst += take;
    remaining -= take;
    readInBuffer += uint32_t(take);
    readOffset += take;
    if (readInBuffer >= bufferSize) UpdateReadBuffer();
  }
  return true;
}

int32_t CyclingMemIO::Read(void* dst, int32_t n) {
  if (seekPending || !slots || n <= 0 || !dst) return 0;
  if (writeOffset - readOffset < n) return WaitOrRecycle();
  // A read either completes or leaves the reader where it was.
  uint8_t* savedBuffer = readBuffer;
  uint32_t savedIndex = readIndex;
  uint32_t savedInBuffer = readInBuffer;
  int64_t savedAvailable = readAvailable;
  int64_t savedOffset = readOffset;
  if (CopyOut(static_cast<uint8_t*>(dst), n)) return n;
  readBuffer = savedBuffer;
  readIndex = savedIndex;
  readInBuffer = savedInBuffer;
  readAvailable = savedAvailable;
  readOffset = savedOffset;
  return 0;
}

// Not enough data: wait while the host still has a free slot to fill; with the ring full,
// give the host the oldest buffer the reader has left so that the download can go on.
int32_t CyclingMemIO::WaitOrRecycle() {
  if (writeIndex + 1 - oldestIndex < slotCount) return 0;
  uint8_t* emptied = GetEmpty(true);
  if (emptied && owner && owner->URLStreamLive()) owner->GiveBufferBack(emptied);
  return 0;
}

bool CyclingMemIO::IsAtPosition(int64_t position) {
  if (position == -1) return readOffset == size;
  return readOffset == position;
}

uint8_t* CyclingMemIO::TakeOldest() {
  uint8_t* buffer = slots[oldestIndex % slotCount];
  slots[oldestIndex % slotCount] = nullptr;
  ++oldestIndex;
  startOffset += bufferSize;
  return buffer;
}

uint8_t* CyclingMemIO::GetEmpty(bool atEnd) {
  uint32_t behind = atEnd ? 1 : kBuffersKeptBehind;
  if (!slots || readIndex - oldestIndex < behind || readIndex < oldestIndex) return nullptr;
  return TakeOldest();
}

uint8_t* CyclingMemIO::RemoveBuffer() {
  if (!slots) return nullptr;
  uint32_t held = writeIndex + (writeBuffer ? 1 : 0);
  while (oldestIndex < held) {
    uint8_t* buffer = TakeOldest();
    if (readIndex < oldestIndex) readIndex = oldestIndex;
    if (buffer) return buffer;
  }
  oldestIndex = writeIndex;
  readIndex = writeIndex;
  return nullptr;
}

// The target lies in a held buffer: nothing changes unless that buffer is there.
int64_t CyclingMemIO::SeekInWindow(int64_t target) {
  uint64_t intoWindow = uint64_t(target - startOffset);
  uint32_t index = oldestIndex + uint32_t(intoWindow / bufferSize);
  if (index > writeIndex) return -1;
  uint8_t* buffer = slots[index % slotCount];
  if (!buffer) return -1;
  readIndex = index;
  readBuffer = buffer;
  readInBuffer = uint32_t(intoWindow % bufferSize);
  readAvailable = index == writeIndex ? writeFill : int64_t(bufferSize);
  readOffset = target;
  return target;
}

int64_t CyclingMemIO::RestartDownload(int64_t target) {
  if (!owner || !owner->HasURLStream()) return -1;
  if (owner->URLStreamLive()) {
    if (!owner->RequestStreamSeek(target)) {
      seekPending = 1;
      return -1;
    }
    owner->ResetStreamBuffers();
    while (uint8_t* buffer = RemoveBuffer()) owner->GiveBufferBack(buffer);
  }
  // The old window is gone either way: the new one starts empty at the target.
  oldestIndex = readIndex = writeIndex;
  readBuffer = writeBuffer = nullptr;
  readInBuffer = 0;
  readAvailable = 0;
  writeFill = 0;
  readOffset = writeOffset = startOffset = target;
  return target;
}

int64_t CyclingMemIO::Seek(int64_t offset, uint8_t origin) {
  int64_t target = origin == kSeekFromCurrent ? readOffset + offset : offset;
  seekPending = 0;
  if (target == readOffset) return target;
  if (target < 0 || !slots) return -1;
  if (target >= startOffset && target <= writeOffset) return SeekInWindow(target);
  bool nearAhead = target > readOffset && target - readOffset <= kWaitingSeekReach;
  if (nearAhead && writeIndex - readIndex < slotCount) {
    seekPending = 1;
    return -1;
  }
  return RestartDownload(target);
}
