// Sample access and the per-sample steps of mixing a block: 8/16-bit and mono/stereo
// conversion and the saturating sum of the channels' blocks. Blocks hold 8-bit unsigned or
// 16-bit signed native-order samples, frames interleaved left then right.
#ifndef VIREO_MEDIA_SOUNDSAMPLES_H
#define VIREO_MEDIA_SOUNDSAMPLES_H

#include <cstdint>
#include <cstring>

namespace sound_samples {

inline int32_t Read(const uint8_t* block, bool sixteen, int32_t index) {
  if (!sixteen) return block[index];
  int16_t value;
  std::memcpy(&value, block + 2 * index, 2);
  return value;
}

inline void Write(uint8_t* block, bool sixteen, int32_t index, int32_t value) {
  if (!sixteen) {
    block[index] = uint8_t(value);
    return;
  }
  int16_t narrow = int16_t(value);
  std::memcpy(block + 2 * index, &narrow, 2);
}

inline int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : int32_t(value);
}

// The average of two samples: 8-bit by shift, 16-bit by truncating division.
inline int32_t Average(int32_t a, int32_t b, bool sixteen) { return sixteen ? (a + b) / 2 : (a + b) >> 1; }

// Converts frames of the from-format to the sample size and channel count of the
// to-format, in place (the block must hold the larger of both sizes). Rates are not touched.
void ConvertSampleFormat(uint8_t* block, int32_t frames, uint32_t fromWord, uint32_t toWord);

// Fills samples with the silence of the format.
void FillSilence(uint8_t* block, bool sixteen, int32_t samples);

// Sums count blocks of samples samples into out: 16-bit saturates, 8-bit sums the unsigned
// samples less (count - 1) x 128 and clamps to 0..255. No block writes silence.
void SumBlocks(uint8_t* out, const uint8_t* const* blocks, int32_t count, int32_t samples, bool sixteen);

}  // namespace sound_samples

#endif
