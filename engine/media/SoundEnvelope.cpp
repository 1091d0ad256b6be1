// Envelope levels run in Q30 (level << 15) with a per-sample slope; a sample is scaled by
// the level's Q15 value. Points come from content, so every step is 64-bit and a level
// above unity saturates instead of wrapping.
#include "media/SoundEnvelope.h"

#include "media/SoundFormat.h"
#include "media/SoundSamples.h"

namespace {

struct EnvelopeSegment {
  int64_t value[2];  // Q30 start level, left and right
  int64_t slope[2];  // per sample
  int64_t frames;    // frames the segment covers from the current position
};

void ScaleFrames(uint8_t* block, int32_t first, int32_t frames, uint32_t formatWord, EnvelopeSegment segment) {
  bool sixteen = sound_format::IsSixteenBit(formatWord);
  int channels = sound_format::Channels(formatWord);
  if (channels == 1) {
    segment.value[0] = (segment.value[0] + segment.value[1]) / 2;
    segment.slope[0] = (segment.slope[0] + segment.slope[1]) / 2;
  }
  for (int32_t frame = first; frame < first + frames; ++frame) {
    for (int c = 0; c < channels; ++c) {
      int32_t index = frame * channels + c;
      int64_t level = segment.value[c] >> 15;
      int32_t sample = sound_samples::Read(block, sixteen, index);
      int64_t scaled = sixteen ? (sample * level) >> 15 : ((level * (sample - 128)) >> 15) + 128;
      sound_samples::Write(
          block, sixteen, index,
          sixteen ? sound_samples::Clamp(scaled, -32768, 32767) : sound_samples::Clamp(scaled, 0, 255));
      segment.value[c] += segment.slope[c];
    }
  }
}

EnvelopeSegment Constant(const SoundEnvelopePoint& point, int64_t frames) {
  return {{int64_t(point.left) << 15, int64_t(point.right) << 15}, {0, 0}, frames};
}

}  // namespace

void ApplyEnvelope(uint32_t formatWord, uint8_t* block, int32_t frames, int32_t position,
                   const SoundEnvelope& envelope) {
  int32_t count = envelope.count < 0                           ? 0
                  : envelope.count > SoundEnvelope::kMaxPoints ? SoundEnvelope::kMaxPoints
                                                               : envelope.count;
  if (count == 0 || frames <= 0) return;
  const SoundEnvelopePoint* points = envelope.points;
  int shift = sound_format::Shift(formatWord);
  int64_t pos = position;
  int32_t done = 0;
  while (done < frames) {
    int64_t remaining = frames - done;
    int k = 0;
    while (k < count && int64_t(points[k].position) <= pos) ++k;
    EnvelopeSegment segment;
    if (k == 0 || k == count) {
      segment = Constant(points[k == 0 ? 0 : count - 1], remaining);
    } else {
      const SoundEnvelopePoint& from = points[k - 1];
      const SoundEnvelopePoint& to = points[k];
      int64_t length = (int64_t(to.position) - pos) >> shift;
      int64_t span = (int64_t(to.position) - int64_t(from.position)) >> shift;
      if (length <= 0 || span <= 0) {
        // A point closer than one sample: nothing to ramp, move on to it.
        pos = to.position;
        continue;
      }
      int64_t into = (pos >> shift) - (int64_t(from.position) >> shift);
      int64_t slopeLeft = ((int64_t(to.left) - from.left) * 32768) / span;
      int64_t slopeRight = ((int64_t(to.right) - from.right) * 32768) / span;
      segment = {{into * slopeLeft + (int64_t(from.left) << 15), into * slopeRight + (int64_t(from.right) << 15)},
                 {slopeLeft, slopeRight},
                 length < remaining ? length : remaining};
    }
    ScaleFrames(block, done, int32_t(segment.frames), formatWord, segment);
    done += int32_t(segment.frames);
    pos += segment.frames << shift;
  }
}
