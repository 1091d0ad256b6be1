// Inflating a compressed movie's body with the engine's zlib stream.
#include "core/swf/SwfCompressInfo.h"

#include <zlib.h>

// Feeds one piece of input to the running zlib stream and measures the output as the growth of its
// running total: from 1000 before the call to 1500 after it, 500 bytes were produced.
int SwfCompressInfo::Inflate(const uint8_t* in, size_t inLen, uint8_t* out, size_t room, size_t* produced) {
  *produced = 0;
  if (done_ || inLen == 0) return 1;
  if (inLen > UINT32_MAX || room > UINT32_MAX) return 0;
  unsigned long before = stream_.TotalOut();
  stream_.SetNextIn(in);
  stream_.SetAvailIn(uint32_t(inLen));
  stream_.SetNextOut(out);
  stream_.SetAvailOut(uint32_t(room));
  int result = stream_.Inflate();
  if (result == Z_STREAM_END) {
    done_ = true;
  } else if (result != Z_OK) {
    return 0;
  }
  *produced = size_t(stream_.TotalOut() - before);
  return 1;
}
