// A thin inflate stream over zlib whose every allocation comes from an engine Allocator.
#ifndef VIREO_FOUNDATION_PLATFORMZLIBSTREAM_H
#define VIREO_FOUNDATION_PLATFORMZLIBSTREAM_H

#include "foundation/Allocator.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// zlib's allocation hooks: opaque is the engine Allocator. zcalloc gives null when the
// allocator refuses or items x size does not fit a size_t; zcfree frees through the
// block's own header.
voidpf zcalloc(voidpf opaque, uInt items, uInt size);
void zcfree(voidpf opaque, voidpf block);

class PlatformZlibStream {
 public:
  explicit PlatformZlibStream(Allocator* allocator);
  ~PlatformZlibStream();

  // True when zlib accepted the stream. The installed library's own version and stream
  // size are passed, so a build against any zlib agrees with the one it runs on.
  bool Init();
  // zlib's result of inflate without flushing.
  int Inflate();

  void SetNextIn(const uint8_t* in) { stream_.next_in = const_cast<Bytef*>(in); }
  void SetAvailIn(uint32_t n) { stream_.avail_in = n; }
  void SetNextOut(uint8_t* out) { stream_.next_out = out; }
  uint8_t* NextOut() const { return stream_.next_out; }
  void SetAvailOut(uint32_t n) { stream_.avail_out = n; }
  uint32_t AvailOut() const { return stream_.avail_out; }
  uint32_t AvailIn() const { return stream_.avail_in; }
  unsigned long TotalOut() const { return stream_.total_out; }

 private:
  PlatformZlibStream(const PlatformZlibStream&) = delete;
  PlatformZlibStream& operator=(const PlatformZlibStream&) = delete;

  z_stream stream_;
  bool started_ = false;
};

#endif
