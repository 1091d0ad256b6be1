// libFuzzer target: arbitrary server bytes to the chunk reader, with the writer answering its
// events (see RtmpChunkFuzz.h).
#include "fuzz/RtmpChunkFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtmpchunkfuzz::FuzzRtmpChunk(data, size);
  return 0;
}
