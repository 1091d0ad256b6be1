// libFuzzer entry for what a streaming server sends a NetStream (NetStreamServerFuzz.h).
#include "fuzz/NetStreamServerFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netstreamserverfuzz::FuzzNetStreamServer(data, size);
  return 0;
}
