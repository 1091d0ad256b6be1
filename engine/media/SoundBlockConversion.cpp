// Rate first, in the decoded sample format, then sample size and channels.
#include "media/SoundBlockConversion.h"

#include "media/SoundFormat.h"
#include "media/SoundSamples.h"

#include <cstring>

int32_t GetNumSamplesPerBuffer(uint32_t decodedWord, int32_t samplesPerBuffer, uint32_t outputWord, int32_t outputRate,
                               int32_t nativeRate) {
  // Within a family the count follows from the decoded rate's shift alone: 2048 with a shift of 1
  // gives 1024.
  if (!sound_format::IsDifferentSampleRateGroup(nativeRate, outputRate)) {
    return samplesPerBuffer >> sound_format::Shift(decodedWord);
  }
  int32_t outputKiloHertz = sound_format::KiloHertz(outputRate);
  if (outputKiloHertz == 0) return 0;
  // Multiplied before dividing to keep precision: kilohertz values of 44 native and 48 output with
  // 2048 output samples give 1877, rounded down.
  return sound_format::KiloHertz(nativeRate) * (samplesPerBuffer >> sound_format::Shift(outputWord)) / outputKiloHertz;
}

// Converts in place, so block must have room for the output frames, not just the input ones.
// Across families it needs temp and the tables, and returns 0 with block untouched when either is
// missing; previous serves only the conversion within a family.
int ConvertToOutput(const BlockConversion& conversion, uint8_t* block, int32_t frames, int32_t capacity,
                    PreviousFrame* previous, uint8_t* temp) {
  uint32_t decoded = conversion.decodedWord;
  int outputShift = sound_format::Shift(conversion.outputWord);
  int32_t outputFrames = conversion.samplesPerBuffer >> outputShift;
  if (sound_format::IsDifferentSampleRateGroup(conversion.nativeRate, conversion.outputRate)) {
    if (!temp || !conversion.tables) return 0;
    size_t bytes = size_t(outputFrames) * size_t(sound_format::BytesPerFrame(decoded));
    // Frames the converter leaves unwritten reach the block as zeros.
    std::memset(temp, 0, bytes);
    ConvertAcrossFamilies(block, frames, capacity, decoded, conversion.nativeRate, *conversion.tables, temp,
                          outputFrames);
    std::memcpy(block, temp, bytes);
  } else {
    ConvertWithinFamily(block, frames, decoded, sound_format::Shift(decoded), outputShift, previous);
  }
  // Runs last because both rate paths work on, and size their data by, the decoded format.
  sound_samples::ConvertSampleFormat(block, outputFrames, decoded, conversion.outputWord);
  return 1;
}
