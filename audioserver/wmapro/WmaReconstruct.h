// Reconstruction of one WMA Pro subframe's spectrum from its quantised coefficients: band gains,
// block scaling for headroom, the inverse channel transforms of each channel group, the LFE
// bandwidth limit and the inverse quantisation by scale-factor band.
//
// What the frame decoder hands over for a subframe (WmaReconSubframe):
// - per channel of the subframe (WmaReconChannel): its coefficient buffer at the subframe's
//   position (stored values, i.e. already shifted left by 5 for 16-bit streams), room for the
//   subframe length rounded up to 8; the transmit flag; the quantisation step (subframe step plus
//   the channel's modifier); the scale-factor step and largest scale factor; the scale factors
//   per band of this subframe's length level (current or reused, already mapped to these bands;
//   null when the channel has none); whether it is the stream's LFE channel;
// - the subframe length and coded length (both at the decoding rate), the band count and each
//   band's upper edge for the subframe's length level, the LFE cutoff of that level
//   (wmaLfeCutoff) and the stream's headroom limit (wmaHeadroomLimit);
// - the channel groups with their transform: kRotation45 only for a two-channel stream's
//   45-degree rotation, kMatrix with the group's n x n matrix (units of 2^-30, row r gives output
//   channel r) for every other transformed group, and the per-band transform flags;
// - the starting block-scaling shift (5 for 16-bit streams, 0 for deeper ones).
// After wmaReconstructSubframe, each channel runs through wmaInverseMdct, then wmaRestoreScale
// with its WmaChannelScale, and then the windowed overlap (WmaImdct.h). Along that chain, band
// gains times stored values (without the 16-bit stream's shift of 5) that equal the negated
// unnormalised MDCT of a sine-windowed signal come out as that signal.
#pragma once

#include <cstdint>

#include "wmapro/WmaFixedTables.h"
#include "wmapro/WmaProCommon.h"
#include "wmapro/WmaProResult.h"

namespace audiosrv {

// 10^(exponent/20) with extraShift added to the shift; exponents outside the table are
// interpolated from kWmaPow2Fraction.
WmaBandGain wmaBandGain(int32_t exponent, int32_t extraShift);
// Whole bits of 10^(e/20) for e >= 0, capped at 30.
int32_t wmaGainBits(int32_t exponent);
// First coefficient the LFE channel drops in a subframe of `length` samples at `sampleRate`.
int32_t wmaLfeCutoff(int32_t length, uint32_t sampleRate);
// Bits of magnitude the block scaling allows before the channel transforms.
int32_t wmaHeadroomLimit(int32_t channels);

struct WmaReconGroup {
  int32_t channelCount;
  int32_t channels[kWmaMaxChannels];  // positions in WmaReconSubframe::channels
  WmaGroupTransform transform;
  const int32_t* matrix;           // kMatrix: channelCount x channelCount, units of 2^-30
  const uint8_t* bandTransformed;  // per band: non-zero when the band is transformed
};

// The scale a channel's samples carry after the inverse transform, undone by wmaRestoreScale.
struct WmaChannelScale {
  int32_t accumulatedShift;
  int32_t wholeBits;        // W: whole bits of the channel's smallest band gain
  WmaBandGain largestGain;  // G: the channel's largest band gain, W added to its shift
};

struct WmaReconChannel {
  int32_t* coefficients;
  bool transmitted;
  bool isLfe;
  int32_t quantStep;
  int32_t scaleFactorStep;
  int32_t maxScaleFactor;
  const int32_t* scaleFactors;
  WmaChannelScale scale;  // filled by wmaReconstructSubframe
};

struct WmaReconSubframe {
  int32_t length;
  int32_t codedLength;
  int32_t bandCount;
  const int32_t* bandEnds;
  int32_t lfeCutoff;
  int32_t headroom;
  int32_t initialShift;
  int32_t channelCount;
  WmaReconChannel* channels;
  int32_t groupCount;
  const WmaReconGroup* groups;
};

// Turns the subframe's quantised coefficients into scaled spectral values in place.
// Returns 0 or kWmaBrokenData.
int32_t wmaReconstructSubframe(WmaReconSubframe& subframe);

// Inverse channel transforms alone (part of wmaReconstructSubframe), over the coded length.
void wmaApplyChannelGroup(const WmaReconSubframe& subframe, const WmaReconGroup& group);

// Zeroes the LFE channel's coefficients from the cutoff to the subframe length.
void wmaLimitLfeBandwidth(int32_t* coefficients, int32_t cutoff, int32_t length);

// The shift that, with the channel's accumulated shift and whole bits, brings transformed samples
// to the overlap's scale.
constexpr int32_t kWmaRestoreShift = 4;

// Brings one channel's transformed samples back, negated, to the scale all channels share before
// the overlap.
void wmaRestoreScale(int32_t* samples, int32_t count, const WmaChannelScale& scale);

}  // namespace audiosrv
