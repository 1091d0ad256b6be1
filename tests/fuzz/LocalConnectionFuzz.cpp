// libFuzzer entry for the LocalConnection segment: arbitrary names lists, slot lengths and
// message bytes under a player with connections of its own.
#include "fuzz/LocalConnectionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  localconnectionfuzz::FuzzLocalConnection(data, size);
  return 0;
}
