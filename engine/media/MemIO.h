// A byte source over one growable memory buffer that progressive-download data is appended to.
#ifndef VIREO_MEDIA_MEMIO_H
#define VIREO_MEDIA_MEMIO_H

#include "media/BaseIO.h"

class MemIO : public BaseIO {
 public:
  static constexpr int32_t kInitialCapacity = 8192;
  // Capacities double up to this one and then grow by kGrowthStep, so a long download does
  // not claim twice what it holds.
  static constexpr int32_t kLastDoubledCapacity = 0x7FFFF;
  static constexpr int32_t kGrowthStep = 102400;

  MemIO() = default;
  ~MemIO() override;

  // With an allocator the first buffer is allocated at once (false when that fails); without
  // one the first Append allocates.
  bool Open(Allocator* allocator) override;
  void Close() override;
  int64_t Seek(int64_t offset, uint8_t origin) override;
  int32_t Read(void* dst, int32_t n) override;
  int32_t Append(Allocator* allocator, const void* src, int32_t n) override;
  int64_t Tell() override { return position; }
  int64_t Size() override { return size; }

  int32_t Capacity() const { return capacity; }
  const uint8_t* Data() const { return buffer; }

  // The capacity that holds needed bytes, grown from current by the rule above; -1 past 2 GiB.
  static int64_t GrownCapacity(int64_t current, int64_t needed);

 private:
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;
  int32_t position = 0;
};

#endif
