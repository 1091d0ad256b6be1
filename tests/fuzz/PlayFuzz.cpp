// libFuzzer entry for playing: arbitrary bytes as the root movie of a small player, ticked,
// hit-tested, seeked and destroyed.
#include "fuzz/PlayFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swffuzz::FuzzPlay(data, size);
  return 0;
}
