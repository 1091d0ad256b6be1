// libFuzzer entry for URL handling: arbitrary text through cracking, resolution against a
// base, local-name conversion and the URL comparison helpers.
#include "fuzz/UrlFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  urlfuzz::FuzzUrl(data, size);
  return 0;
}
