// libFuzzer entry for the ID3v2 tag reader: arbitrary bytes, in pieces, through Init and
// every ReadFrame.
#include "fuzz/ID3Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  id3fuzz::FuzzId3(data, size);
  return 0;
}
