// libFuzzer entry for policy files: arbitrary text as a policy document of each kind, a
// streamed socket answer, a port list, a socket pseudo-URL and a meta-policy header.
#include "fuzz/PolicyFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  policyfilefuzz::FuzzPolicyFile(data, size);
  return 0;
}
