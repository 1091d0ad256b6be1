// Converting a decoded block to the output rate. Within a rate family the rate changes by
// powers of two, in place, interpolating against the previous block's last frame. Across
// families a block is cut into periods of S input frames (S the source rate in kHz) that
// give L output frames (L the output rate in kHz), stepping and interpolating by
// precomputed tables; 16-bit sources at two or more times the output rate are averaged.
#ifndef VIREO_MEDIA_SOUNDRATECONVERSION_H
#define VIREO_MEDIA_SOUNDRATECONVERSION_H

#include <cstdint>

// Per source table (by the source kHz: 5 or 8 -> 0, 11 or 16 -> 1, 22 or 32 -> 2, 44 -> 3)
// a step and a fraction for each of the L outputs of a period.
struct ResampleTables {
  static constexpr int kTables = 4;
  static constexpr int kMaxOutputs = 44;
  int32_t outputKiloHertz = 0;
  uint8_t step[kTables][kMaxOutputs] = {};
  uint8_t fraction[kTables][kMaxOutputs] = {};

  // Builds the tables for an output rate in Hz; 0 for a rate of neither family.
  int PreComputeArrays(int32_t outputRate);
};

// The last frame of the block before (up to 16-bit stereo) carried from block to block.
struct PreviousFrame {
  int32_t valid = 0;
  uint8_t bytes[4] = {};
};

// Changes frames of a block of the given sample format from the decoded shift to the
// output shift (a lower shift is a higher rate) and returns the frames it now holds. The
// block must have room for the result.
int32_t ConvertWithinFamily(uint8_t* block, int32_t frames, uint32_t sampleWord, int decodedShift, int outputShift,
                            PreviousFrame* previous);

// Converts frames of a block at sourceRate into outputFrames frames at the tables' output
// rate, written to out (zeroed by the caller). capacity is the block's size in bytes: the
// frame just after the block, read as the target of the last interpolation, lies inside it.
void ConvertAcrossFamilies(const uint8_t* block, int32_t frames, int32_t capacity, uint32_t sampleWord,
                           int32_t sourceRate, const ResampleTables& tables, uint8_t* out, int32_t outputFrames);

#endif
