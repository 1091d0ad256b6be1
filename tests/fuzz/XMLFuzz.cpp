// libFuzzer entry for XML: arbitrary bytes through the tokenizer and the document builder.
#include "fuzz/XMLFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xmlfuzz::FuzzXML(data, size);
  return 0;
}
