// Sample size and channel conversion, silence and the saturating sum of mixed blocks.
#include "media/SoundSamples.h"

#include "media/SoundFormat.h"

namespace sound_samples {

namespace {

void WidenToSixteen(uint8_t* block, int32_t samples) {
  // Backwards: every sample doubles in size.
  for (int32_t i = samples - 1; i >= 0; --i) Write(block, true, i, (int32_t(block[i]) - 128) * 256);
}

// Keeps the high byte and moves the centre from 0 to 128, so -256 becomes 127 and 256 becomes 129.
// Walking forwards works here: byte i is written only after the sample at bytes 2i and 2i + 1 has
// been read.
void NarrowToEight(uint8_t* block, int32_t samples) {
  for (int32_t i = 0; i < samples; ++i) block[i] = uint8_t(((Read(block, true, i) >> 8) + 128) & 0xFF);
}

void StereoToMono(uint8_t* block, int32_t frames, bool sixteen) {
  for (int32_t i = 0; i < frames; ++i) {
    int32_t sum = Read(block, sixteen, 2 * i) + Read(block, sixteen, 2 * i + 1);
    Write(block, sixteen, i, sixteen ? sum / 2 : sum >> 1);
  }
}

void MonoToStereo(uint8_t* block, int32_t frames, bool sixteen) {
  // Backwards, as the block doubles: the frames still to be read lie below the two slots being
  // written. At frame 0 the slots overlap the source, hence the read into value first.
  for (int32_t i = frames - 1; i >= 0; --i) {
    int32_t value = Read(block, sixteen, i);
    Write(block, sixteen, 2 * i + 1, value);
    Write(block, sixteen, 2 * i, value);
  }
}

}  // namespace

void ConvertSampleFormat(uint8_t* block, int32_t frames, uint32_t fromWord, uint32_t toWord) {
  bool fromSixteen = sound_format::IsSixteenBit(fromWord);
  bool toSixteen = sound_format::IsSixteenBit(toWord);
  // Counted with the source's channels, because the sample size changes before the channel count;
  // the channel steps below therefore already work in the target's sample size.
  int32_t samples = frames * sound_format::Channels(fromWord);
  if (!fromSixteen && toSixteen) WidenToSixteen(block, samples);
  if (fromSixteen && !toSixteen) NarrowToEight(block, samples);
  bool fromStereo = sound_format::IsStereo(fromWord);
  bool toStereo = sound_format::IsStereo(toWord);
  if (fromStereo && !toStereo) StereoToMono(block, frames, toSixteen);
  if (!fromStereo && toStereo) MonoToStereo(block, frames, toSixteen);
}

void FillSilence(uint8_t* block, bool sixteen, int32_t samples) {
  if (samples <= 0) return;
  if (sixteen) {
    std::memset(block, 0, size_t(samples) * 2);
  } else {
    std::memset(block, 128, size_t(samples));
  }
}

void SumBlocks(uint8_t* out, const uint8_t* const* blocks, int32_t count, int32_t samples, bool sixteen) {
  if (count <= 0) {
    FillSilence(out, sixteen, samples);
    return;
  }
  if (count == 1) {
    std::memcpy(out, blocks[0], size_t(samples) * (sixteen ? 2 : 1));
    return;
  }
  // Each 8-bit sample carries a centre of 128 and the sum must keep just one: 200 and 100 give 300
  // - 128 = 172.
  int64_t bias = sixteen ? 0 : int64_t(count - 1) * 128;
  int32_t low = sixteen ? -32768 : 0;
  int32_t high = sixteen ? 32767 : 255;
  for (int32_t i = 0; i < samples; ++i) {
    int64_t sum = -bias;
    for (int32_t b = 0; b < count; ++b) sum += Read(blocks[b], sixteen, i);
    Write(out, sixteen, i, Clamp(sum, low, high));
  }
}

}  // namespace sound_samples
