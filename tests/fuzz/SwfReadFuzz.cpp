// libFuzzer entry for SWF reading: arbitrary bytes through the header checks, the tag
// parser and its records, metadata, GUID, the JPEG glue and movie stream input.
#include "fuzz/StreamInputFuzz.h"
#include "fuzz/SwfReadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swffuzz::FuzzSwfRead(data, size);
  swffuzz::FuzzStreamInput(data, size);
  return 0;
}
