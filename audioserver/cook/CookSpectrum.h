// The quantised spectrum of a Cook frame: vectors of magnitudes and signs per region, scaled
// by the region's step into fixed point, and the split of coupled regions into two channels.
#pragma once

#include <cstdint>

#include "cook/CookBitReader.h"
#include "cook/CookSideInfo.h"

namespace audiosrv {
namespace cook {

// Coefficients of one frame with kSampleFraction fraction bits, and their headroom exponent
// for the transform.
struct CookSpectrum {
  int32_t values[2 * kMaxSamplesPerChannel];
  int exponent;
};

// Decodes the regions of `plan` into `spectrum` (count coefficients; the uncoded rest is 0).
// A region whose codes run past the reader's end is silent, and so is every later one.
void readSpectrum(CookBitReader& bits, const CookDecoder& decoder, CookRegionPlan& plan, int count,
                  CookSpectrum* spectrum);

// Splits the jointly coded spectrum (channels interleaved by region below the coupling start,
// one coupled channel above) into left and right.
void splitCoupledChannels(const CookDecoder& decoder, const CookSpectrum& joint, const int* couplingValues,
                          CookSpectrum* left, CookSpectrum* right);

}  // namespace cook
}  // namespace audiosrv
