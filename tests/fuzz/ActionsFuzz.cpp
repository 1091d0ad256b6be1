// libFuzzer entry for the interpreter: arbitrary bytes as frame, clip-event and function
// actions of a written movie that plays a few frames.
#include "fuzz/ActionsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  actionsfuzz::FuzzActions(data, size);
  return 0;
}
