// libFuzzer entry for streamed sound: arbitrary bytes streamed by a movie's Sound, with starts
// at seconds within, ahead of and behind the download between ticks.
#include "fuzz/StreamedSoundFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  streamedsoundfuzz::FuzzStreamedSound(data, size);
  return 0;
}
