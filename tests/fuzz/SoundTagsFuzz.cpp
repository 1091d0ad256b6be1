// libFuzzer entry for a Sound's tags and loaded file: arbitrary bytes loaded whole in pieces by
// a movie's Sound, and handed in the same pieces to another Sound's tag collector.
#include "fuzz/SoundTagsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  soundtagsfuzz::FuzzSoundTags(data, size);
  return 0;
}
