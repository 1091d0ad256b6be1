// The host-file byte source and its read-ahead buffer.
#include "media/FileIO.h"

#include "foundation/Allocator.h"
#include "media/MediaFileHost.h"

#include <cstring>

// Reads a host file through a 4096-byte buffer, keeping the reader's position apart from the
// host's own file position. After a fill the host stands behind the buffer's last byte, so a read
// or seek that leaves the buffer must first bring the two together. Open copies the path, and the
// caller's string has to live until then.
FileIO::FileIO(MediaFileHost* host, Allocator* allocator, const char* path, bool deleteOnClose)
    : host(host), allocator(allocator), requestedPath(path), deleteOnClose(deleteOnClose ? 1 : 0) {}

FileIO::~FileIO() {
  CloseFile();
  AllocatorFree(readAhead);
  AllocatorFree(path);
}

bool FileIO::CopyPath() {
  if (path) return true;
  if (!requestedPath) return false;
  size_t length = std::strlen(requestedPath);
  path = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  if (!path) return false;
  std::memcpy(path, requestedPath, length + 1);
  return true;
}

bool FileIO::Open(Allocator*) {
  if (isOpen || !host || !CopyPath()) return false;
  if (!host->OpenMediaFile(&file, path, deleteOnClose ? kMediaFileTemporary : kMediaFileRead)) {
    file = nullptr;
    return false;
  }
  isOpen = 1;
  position = 0;
  lockPosition = 0;
  if (!readAhead) readAhead = static_cast<uint8_t*>(AllocatorAlloc(allocator, kReadAheadSize));
  readAheadLength = 0;
  readAheadStart = 0;
  return true;
}

void FileIO::CloseFile() {
  if (!isOpen) return;
  host->CloseMediaFile(file);
  // Deletion follows the close and needs the copied path, so the destructor frees that path only
  // after CloseFile.
  if (deleteOnClose) host->DeleteMediaFile(path);
  file = nullptr;
  isOpen = 0;
  position = -1;
  lockPosition = kNoBookmark;
  readAheadLength = 0;
}

void FileIO::Close() {
  CloseFile();
  AllocatorFree(readAhead);
  readAhead = nullptr;
}

int64_t FileIO::Size() { return isOpen ? host->MediaFileSize(file) : -1; }

int32_t FileIO::Append(Allocator*, const void*, int32_t) { return -1; }

// Bytes at the position that the read-ahead buffer holds, at most n of them.
int32_t FileIO::ReadFromReadAhead(uint8_t* dst, int32_t n) {
  if (readAheadLength == 0 || position < readAheadStart) return 0;
  int64_t inBuffer = position - readAheadStart;
  if (inBuffer >= readAheadLength) return 0;
  int32_t take = int32_t(readAheadLength - inBuffer) < n ? int32_t(readAheadLength - inBuffer) : n;
  std::memcpy(dst, readAhead + inBuffer, size_t(take));
  position += take;
  return take;
}

// Reads from wherever the host's file stands, so that must equal position on entry. A count above
// the buffer size is taken as a failure.
bool FileIO::FillReadAhead() {
  readAheadLength = 0;
  uint32_t got = host->ReadMediaFile(file, readAhead, kReadAheadSize);
  if (got == 0 || got > kReadAheadSize) return false;
  readAheadStart = position;
  readAheadLength = got;
  return true;
}

int32_t FileIO::Read(void* dst, int32_t n) {
  if (!isOpen || !readAhead || n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(dst);
  int32_t served = ReadFromReadAhead(out, n);
  if (served == n) return n;
  if (served > 0) {
    // The buffer ran dry mid-request: the host file sits just behind its last byte.
    readAheadLength = 0;
    // With bytes 0 to 4095 buffered, a read of 10 at 4090 gets 6 here; position is then 4096,
    // where the host stands, and the other 4 come from a new fill.
    int32_t rest = Read(out + served, n - served);
    return served + rest;
  }
  readAheadLength = 0;
  // Large requests go straight into the caller's memory, sparing a copy through the buffer.
  if (uint32_t(n) >= kReadAheadSize) {
    uint32_t got = host->ReadMediaFile(file, out, uint32_t(n));
    if (got > uint32_t(n)) got = 0;
    position += got;
    return int32_t(got);
  }
  if (!FillReadAhead()) return 0;
  return ReadFromReadAhead(out, n) == n ? n : 0;
}

int64_t FileIO::SeekFromStart(int64_t target) {
  if (target == position) return position;
  // A target inside the buffer only moves position and costs no host call.
  if (readAheadLength > 0 && target >= readAheadStart && target < readAheadStart + readAheadLength) {
    position = target;
    return position;
  }
  // The host's file sits behind the read-ahead buffer, not at position: move it.
  readAheadLength = 0;
  if (target < 0 || !host->SeekMediaFile(file, target, kSeekFromStart)) return -1;
  position = target;
  return position;
}

int64_t FileIO::Seek(int64_t offset, uint8_t origin) {
  if (!isOpen) return -1;
  // Relative seeks start from the reader's position, because the host's file is usually further
  // on.
  if (origin == kSeekFromCurrent) return SeekFromStart(position + offset);
  if (origin == kSeekFromStart) return SeekFromStart(offset);
  readAheadLength = 0;
  if (!host->SeekMediaFile(file, offset, origin)) return -1;
  int64_t size = host->MediaFileSize(file);
  if (size < 0) return -1;
  // The offset counts from the end: -128 in a file of 1000 bytes gives position 872.
  position = size + offset;
  return position;
}
