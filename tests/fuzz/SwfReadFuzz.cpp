// libFuzzer entry for SWF reading: arbitrary bytes through the header checks, the tag
// parser and its records, metadata, GUID and the JPEG glue.
#include "fuzz/SwfReadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swffuzz::FuzzSwfRead(data, size);
  return 0;
}
