// Turns one decoded block of a channel into a block of the output format: how many frames a
// buffer needs from the channel, then its rate, sample size and channel count.
#ifndef VIREO_MEDIA_SOUNDBLOCKCONVERSION_H
#define VIREO_MEDIA_SOUNDBLOCKCONVERSION_H

#include "media/SoundRateConversion.h"

#include <cstdint>

struct BlockConversion {
  uint32_t decodedWord;  // the channel's decoded format word (rate code in the output's family)
  int32_t nativeRate;    // the rate the decoder produces, in Hz
  uint32_t outputWord;
  int32_t outputRate;
  int32_t samplesPerBuffer;  // base units
  const ResampleTables* tables;
};

// Frames of decoded sound one output buffer needs.
int32_t GetNumSamplesPerBuffer(uint32_t decodedWord, int32_t samplesPerBuffer, uint32_t outputWord, int32_t outputRate,
                               int32_t nativeRate);

// Converts the block (frames decoded frames, capacity bytes of room, zero beyond the block)
// in place to samplesPerBuffer >> output shift frames of the output format. temp must hold
// that many decoded frames when the block changes family. 0 when the rates are unknown.
int ConvertToOutput(const BlockConversion& conversion, uint8_t* block, int32_t frames, int32_t capacity,
                    PreviousFrame* previous, uint8_t* temp);

#endif
