// The inflate state of a compressed movie: everything after the 8-byte header is one zlib
// stream, inflated piece by piece as the bytes arrive.
#ifndef VIREO_CORE_SWF_SWFCOMPRESSINFO_H
#define VIREO_CORE_SWF_SWFCOMPRESSINFO_H

#include "foundation/Allocator.h"
#include "foundation/PlatformZlibStream.h"

#include <cstddef>
#include <cstdint>

class SwfCompressInfo {
 public:
  explicit SwfCompressInfo(Allocator* allocator) : stream_(allocator) {}

  bool Init() { return stream_.Init(); }
  // Inflates the input into out (room bytes). 1 on success with *produced set; 0 on a zlib
  // error or an input that does not fit one call. After the end of the stream every call
  // succeeds and produces nothing.
  int Inflate(const uint8_t* in, size_t inLen, uint8_t* out, size_t room, size_t* produced);
  bool done() const { return done_; }

 private:
  PlatformZlibStream stream_;
  bool done_ = false;
};

#endif
