// Transform arithmetic in whole percentages, saturating to 16 bits.
#include "media/SoundXform.h"

#include "media/SoundFormat.h"
#include "media/SoundSamples.h"

void ConcatSoundXform(SoundXform* out, const SoundXform& a, const SoundXform& b) {
  SoundXform result;
  result.volume = b.volume * a.volume / 100;
  // Left reaches left straight through both transforms, or crosses to the right in a and back in
  // b. Multiplying two percentages leaves one factor of 100 to divide out, dropping the fraction.
  result.ll = (a.rl * b.lr + a.ll * b.ll) / 100;
  result.lr = (b.ll * a.lr + b.lr * a.rr) / 100;
  result.rl = (a.rl * b.rr + a.ll * b.rl) / 100;
  result.rr = (a.rr * b.rr + a.lr * b.rl) / 100;
  *out = result;
}

void ApplySoundXform(uint8_t* block, int32_t frames, uint32_t formatWord, const SoundXform& xform) {
  if (!sound_format::IsSixteenBit(formatWord) || xform.IsIdentity()) return;
  using sound_samples::Clamp;
  using sound_samples::Read;
  using sound_samples::Write;
  // Mono takes the volume alone; the four mixing percentages have no effect on it.
  if (!sound_format::IsStereo(formatWord)) {
    for (int32_t i = 0; i < frames; ++i) {
      Write(block, true, i, Clamp(int64_t(xform.volume) * Read(block, true, i) / 100, -32768, 32767));
    }
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    // Both sides are read before either is written, since each output mixes both.
    int64_t left = Read(block, true, 2 * i);
    int64_t right = Read(block, true, 2 * i + 1);
    // Volume and mix are both percentages, hence 10000: volume 50, ll 100, lr 0 turn 1000 into
    // 500.
    int64_t newLeft = xform.volume * (xform.ll * left + xform.lr * right) / 10000;
    int64_t newRight = xform.volume * (xform.rr * right + xform.rl * left) / 10000;
    Write(block, true, 2 * i, Clamp(newLeft, -32768, 32767));
    Write(block, true, 2 * i + 1, Clamp(newRight, -32768, 32767));
  }
}
