// The byte source the media readers read through: 64-bit positions, all-or-nothing reads and
// a read-position bookmark, whatever holds the bytes (a host file, a growing memory buffer or
// the ring of download buffers).
#ifndef VIREO_MEDIA_BASEIO_H
#define VIREO_MEDIA_BASEIO_H

#include <cstdint>

class Allocator;
class CyclingMemIO;

// Seek origins.
enum : uint8_t { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

class BaseIO {
 public:
  static constexpr int64_t kNoBookmark = -1;

  BaseIO() = default;
  virtual ~BaseIO() = default;

  // Lock (true) sets the bookmark to the current position, or returns to it when one is set;
  // Unlock (true) moves the bookmark to the current position. False does nothing in both:
  // callers pass whether the bookmark matters to them this time.
  virtual void Lock(bool restore);
  virtual void Unlock(bool save);
  virtual bool Open(Allocator* allocator) = 0;
  virtual void Close() = 0;
  // The new position, -1 when the target is refused.
  virtual int64_t Seek(int64_t offset, uint8_t origin) = 0;
  // n or 0: a read never returns part of a request.
  virtual int32_t Read(void* dst, int32_t n) = 0;
  virtual int32_t Append(Allocator* allocator, const void* src, int32_t n) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;
  virtual int64_t GetLockPosition() { return lockPosition; }
  virtual bool IsAtPosition(int64_t position) { return Tell() == position; }
  // Only the buffer ring hands buffers back to the host.
  virtual uint8_t* GetEmpty(bool atEnd) {
    (void)atEnd;
    return nullptr;
  }
  virtual CyclingMemIO* AsCyclingMemIO() { return nullptr; }

  bool IsOpen() const { return isOpen != 0; }

 protected:
  uint8_t isOpen = 0;
  int64_t lockPosition = kNoBookmark;

 private:
  BaseIO(const BaseIO&) = delete;
  BaseIO& operator=(const BaseIO&) = delete;
};

#endif
