// libFuzzer entry for the MP3 converter: arbitrary bytes in pieces, with a restart between them.
#include "fuzz/MP3ConverterFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp3converterfuzz::FuzzConverter(data, size);
  return 0;
}
