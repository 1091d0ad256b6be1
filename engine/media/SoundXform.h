// The sound transform of a timeline: a volume and four channel-mixing percentages, how two
// of them combine and how one is applied to a mixed block of 16-bit samples.
#ifndef VIREO_MEDIA_SOUNDXFORM_H
#define VIREO_MEDIA_SOUNDXFORM_H

#include <cstdint>

struct SoundXform {
  int32_t volume;
  int32_t ll;  // left to left
  int32_t lr;  // right to left
  int32_t rl;  // left to right
  int32_t rr;  // right to right

  static SoundXform Identity() { return {100, 100, 0, 0, 100}; }
  bool IsIdentity() const { return volume == 100 && ll == 100 && lr == 0 && rl == 0 && rr == 100; }
};

// out = a applied first, then b (out may alias either).
void ConcatSoundXform(SoundXform* out, const SoundXform& a, const SoundXform& b);

// Applies a transform to frames of the given format; only 16-bit samples change.
void ApplySoundXform(uint8_t* block, int32_t frames, uint32_t formatWord, const SoundXform& xform);

#endif
