// libFuzzer entry for the XML socket's receive framing: arbitrary bytes in arbitrary pieces,
// under SWF 5, 6 and 8, with and without the system code page.
#include "fuzz/XMLSocketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xmlsocketfuzz::FuzzXMLSocket(data, size);
  return 0;
}
