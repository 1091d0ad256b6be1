// libFuzzer entry for the host URL-stream protocol: the engine's four notices driven with
// chosen ids, header records, block sizes, final URLs, close kinds and statuses against a
// loading level, a loading clip and a data load (see UrlStreamFuzz.h for the input's form); or,
// with a first byte from 0x80 on, header lines to the host's header consumers
// (UrlStreamHeadersFuzz.h).
#include "fuzz/UrlStreamFuzz.h"
#include "fuzz/UrlStreamHeadersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != 0 && (data[0] & urlstreamfuzz::kHostHalf) != 0)
    urlstreamheadersfuzz::FuzzHeaderLines(data, size);
  else
    urlstreamfuzz::FuzzUrlStream(data, size);
  return 0;
}
