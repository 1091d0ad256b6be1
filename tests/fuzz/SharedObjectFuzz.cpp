// libFuzzer entry for stored shared-object records: arbitrary bytes as the record a host
// hands back, through the record check, the data-section reader and a collection.
#include "fuzz/SharedObjectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sharedobjectfuzz::FuzzSharedObject(data, size);
  return 0;
}
