// libFuzzer entry for AMF0: arbitrary bytes through the script-value reader and tag headers,
// and what was read back through the writer.
#include "fuzz/Amf0Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  amf0fuzz::FuzzAmf0(data, size);
  return 0;
}
