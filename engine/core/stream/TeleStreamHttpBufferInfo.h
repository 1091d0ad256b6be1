// A ring of equal buffers for loads whose consumer reads as the bytes come (progressive
// video, streamed sound): the host fills one buffer after another, and the consumer hands
// each back when it is done with it.
#ifndef VIREO_CORE_TELESTREAMHTTPBUFFERINFO_H
#define VIREO_CORE_TELESTREAMHTTPBUFFERINFO_H

#include "foundation/Allocator.h"

#include <cstdint>

struct ZI_NetworkBufferInfo;

class TeleStreamHttpBufferInfo {
 public:
  TeleStreamHttpBufferInfo() = default;
  ~TeleStreamHttpBufferInfo();

  // count ring slots holding count - 1 buffers of bufferSize bytes, all free. False (with
  // nothing kept) when count is below 2, a size is not positive or an allocation fails.
  bool Configure(Allocator* allocator, int32_t bufferSize, int32_t count);
  // The free buffer at the read index, null when none is free.
  uint8_t* Take();
  // Puts one of the ring's own buffers back at the write index; false for a buffer that is
  // not the ring's or when the ring is full (it was never taken).
  bool Give(uint8_t* buffer);
  bool Owns(const uint8_t* buffer) const;
  bool Empty() const { return readIndex == writeIndex; }

  uint8_t** buffers = nullptr;  // the count - 1 buffers allocated
  uint8_t** ring = nullptr;     // count slots of free buffers
  int32_t bufferSize = 0;
  int32_t count = 0;
  int32_t readIndex = 0;
  int32_t writeIndex = 0;
  uint8_t* firstBuffer = nullptr;                  // the first buffer handed to the host
  ZI_NetworkBufferInfo* pendingRequest = nullptr;  // the host waits for a free buffer

 private:
  void Release();

  TeleStreamHttpBufferInfo(const TeleStreamHttpBufferInfo&) = delete;
  TeleStreamHttpBufferInfo& operator=(const TeleStreamHttpBufferInfo&) = delete;
};

#endif
