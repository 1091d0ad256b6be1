// A WMA Pro client session over the audio server: the open words of a stream and the open.
#pragma once

#include <cstdint>

#include "AudioClient.h"

namespace audiosrv_test {

// The thirteen open words from byte 0x20, for a 48 kHz stereo stream of 24 valid bits.
struct WmaOpenWords {
  int32_t options = 0;
  int32_t outputMask = 0;
  int32_t rate = 48000;
  int32_t channels = 2;
  int32_t bitRate = 287456;
  int32_t validBits = 24;
  int32_t formatTag = 0x0162;
  int32_t channelMask = 3;
  int32_t encoderOptions = 0xe0;
  int32_t blockAlign = 16384;
  int32_t containerBits = 32;
  int32_t advanced = 0;
  int32_t advanced2 = 0;
};

// Sends the open; true when it was answered (word 0 then holds the tag or -1).
bool openWma(AudioClient& c, const WmaOpenWords& w);

}  // namespace audiosrv_test
