// A channel's volume envelope: up to eight points of position (base units) and left and
// right levels (32,768 is unity), applied along a block with a linear slope between points.
#ifndef VIREO_MEDIA_SOUNDENVELOPE_H
#define VIREO_MEDIA_SOUNDENVELOPE_H

#include <cstdint>

struct SoundEnvelopePoint {
  uint32_t position;
  uint16_t left;
  uint16_t right;
};

struct SoundEnvelope {
  static constexpr int kMaxPoints = 8;
  int32_t count = 0;
  SoundEnvelopePoint points[kMaxPoints] = {};
};

// Applies the envelope to samples frames of a block of the given format, the first frame
// being at position (base units).
void ApplyEnvelope(uint32_t formatWord, uint8_t* block, int32_t frames, int32_t position,
                   const SoundEnvelope& envelope);

#endif
