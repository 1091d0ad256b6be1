// Body of the device sound fuzz target, shared with its replay in the ordinary build: the device
// sound emulator's reading of a sound file (frame search, frame headers, the RIFF, ASF and ID3v1
// checks) on arbitrary bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "DeviceSoundEmulator.h"

namespace devicesoundfuzz {

inline void FuzzDeviceSound(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return;
  const uint8_t* first = data;
  uint32_t length = uint32_t(size);
  uint32_t rate = 0;
  uint32_t channels = 0;
  if (glint::DeviceSoundEmulator::GetMP3SoundInfo(&first, &length, &rate, &channels)) {
    // What was found lies inside the input and starts with a header that decodes.
    if (first < data || first + length > data + size || length < 4) __builtin_trap();
    uint32_t bits = 0;
    uint32_t samples = 0;
    if (!glint::DeviceSoundEmulator::DecodeHeader(first, &bits, &rate, &samples, &channels)) __builtin_trap();
  }
}

}  // namespace devicesoundfuzz
