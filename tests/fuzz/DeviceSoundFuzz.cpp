// libFuzzer target: the device sound emulator's reading of a sound file (body in
// DeviceSoundFuzz.h).
#include "fuzz/DeviceSoundFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devicesoundfuzz::FuzzDeviceSound(data, size);
  return 0;
}
