// libFuzzer entry for the host URL-stream protocol: the engine's four notices driven with
// chosen ids, header records, block sizes, final URLs, close kinds and statuses against a
// loading level, a loading clip and a data load (see UrlStreamFuzz.h for the input's form).
#include "fuzz/UrlStreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  urlstreamfuzz::FuzzUrlStream(data, size);
  return 0;
}
