// The WMA Pro output stage: decoding rate and rate terms, the counters of samples decoded and
// handed out, the frame's channel mixing matrix (interpolated across a hand-out), conversion to
// interleaved 16-bit PCM and the fold-down to fewer output channels.
//
// What the decoder keeps and hands over:
// - at set-up: wmaPlanRates (stream rate, requested output rate, the half-rate flag) and
//   wmaSelectFoldDown (stream and output channel counts and masks); both may refuse the stream;
// - per channel a buffer of 1.5 x the frame length at the decoding rate, which the transform
//   writes and the hand-out reads from the counters' read position;
// - after each frame: wmaFinishFrame with each channel's last subframe length, and
//   wmaMixingNextFrame with the frame's mixing matrix (null when it carries none);
// - per hand-out: wmaWritePcm for n <= wmaFramesReady frames (the caller also limits n by its
//   buffer, which must hold n x stream channels 16-bit samples), then wmaFoldDown when a
//   fold-down is active, then wmaAdvance, and wmaRateMessage to print when it is not null.
#pragma once

#include <cstdint>

#include "wmapro/WmaProCommon.h"
#include "wmapro/WmaProResult.h"

namespace audiosrv {

constexpr int32_t kWmaHandOutFramesMax = 32767;

enum class WmaRatePath : uint8_t { kSame, kDouble, kGeneral };

struct WmaRatePlan {
  uint32_t decodingRate;
  uint32_t outputRate;
  int32_t rateShift;  // the decoding rate is the stream rate x 2^-rateShift
  uint32_t decodingTerm;
  uint32_t outputTerm;
  WmaRatePath path;
};

// Returns 0 or kWmaNotSupported (a rate of 0, or a rate term above 9999).
int32_t wmaPlanRates(uint32_t streamRate, uint32_t outputRate, bool halfRate, WmaRatePlan* plan);

// The line a hand-out prints when the output rate differs from the decoding rate, or null.
const char* wmaRateMessage(const WmaRatePlan& plan);

struct WmaOutputCounters {
  int32_t end;           // samples decoded into the buffers
  int32_t readPosition;  // samples handed out
  int32_t period;        // the frame length at the decoding rate
};

void wmaResetCounters(WmaOutputCounters* counters, int32_t period);
// The samples a finished frame makes final: the second half of each channel's last subframe
// waits for the next frame's overlap.
void wmaFinishFrame(WmaOutputCounters* counters, const int32_t* lastSubframeLengths, int32_t channels);
int32_t wmaFramesReady(const WmaOutputCounters& counters);
// Moves the read position on by `frames`; at the period both counters drop by it and the unread
// tail of each buffer (period / 2 samples) moves to its start. Returns 0 or kWmaFailure.
int32_t wmaAdvance(WmaOutputCounters* counters, int32_t frames, int32_t* const* channelBuffers, int32_t channels);

struct WmaMixingMatrix {
  bool present;
  int32_t coefficients[kWmaMaxChannels * kWmaMaxChannels];  // units of 2^-30
};

struct WmaMixingState {
  int32_t channels;
  WmaMixingMatrix current;
  WmaMixingMatrix previous;
};

void wmaMixingReset(WmaMixingState* state, int32_t channels);
// The frame's matrix (channels x channels, row r gives output channel r) or null.
void wmaMixingNextFrame(WmaMixingState* state, const int32_t* matrix);

struct WmaPcmSource {
  const int32_t* const* channelBuffers;
  int32_t channels;
  int32_t readPosition;
  int32_t validBits;  // of the stream: 16 saturates, other depths drop 8 bits first
};

// Writes `frames` interleaved 16-bit frames of all stream channels, mixed by the frame's matrix.
// An interpolation from the previous frame's matrix spans this hand-out; the previous matrix then
// becomes the current one, so a later hand-out of the same frame continues at the current matrix.
void wmaWritePcm(const WmaPcmSource& source, WmaMixingState* mixing, int16_t* out, int32_t frames);

struct WmaFoldDown {
  bool active;
  bool surroundToStereo;  // 6 or 8 channels with LFE fourth to 2: the fixed routine
  int32_t streamChannels;
  int32_t outputChannels;
  int32_t matrix[2 * 8];  // outputChannels x streamChannels, units of 2^-23
};

// Picks the fold-down for a stream and output description; returns 0 or kWmaNotSupported.
int32_t wmaSelectFoldDown(int32_t streamChannels, uint32_t streamMask, int32_t outputChannels, uint32_t outputMask,
                          WmaFoldDown* foldDown);

// Folds `frames` interleaved frames of stream channels to output channels in place.
void wmaFoldDown(const WmaFoldDown& foldDown, int16_t* samples, int32_t frames);

}  // namespace audiosrv
