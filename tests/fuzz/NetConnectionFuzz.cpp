// libFuzzer entry for NetConnection's readers: remoting replies and command-message bodies.
#include "fuzz/NetConnectionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netconnectionfuzz::FuzzNetConnection(data, size);
  return 0;
}
