// The WMA Pro output stage the decoder uses: each decoded subframe is rebuilt, inverse
// transformed and overlapped in its channels' buffers, each finished frame moves the output
// counters and the mixing matrix on, and the hand-out converts, folds down and advances.
#include "wmapro/WmaOutputStage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "wmapro/WmaImdct.h"
#include "wmapro/WmaReconstruct.h"

namespace audiosrv {

namespace {

// Sizes the 16-bit scratch buffer the hand-out works in: 131072 bytes hold 65536 samples, so 32768
// frames of a stereo stream or 10922 of a six-channel one.
constexpr uint32_t kPcmLimitBytes = 0x20000;
// Room past a subframe's end: block scaling works in groups of 8 coefficients.
constexpr uint32_t kBufferSlack = 8;

// Only a two-channel stream's rotation keeps its own routine; elsewhere it is a 2 x 2 matrix.
WmaGroupTransform reconTransformOf(const WmaDecoderContext& ctx, const WmaChannelGroup& group) {
  // The test is on the stream's channel count, not the group's: a rotated pair inside a
  // six-channel stream goes the matrix way, and the reconstruction refuses such a group when its
  // matrix is null.
  if (group.transform == WmaGroupTransform::kRotation45 && ctx.channels != 2) return WmaGroupTransform::kMatrix;
  return group.transform;
}

// Groups name stream channels, while the reconstruction indexes the subframe's own list: with
// channels {0, 2, 5}, channel 5 is at position 2. The -1 for an absent channel makes the
// reconstruction's consistency check fail, so the subframe ends as kWmaBrokenData.
int32_t positionInSubframe(const WmaSubframe& sf, uint8_t channel) {
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    if (sf.channels[i] == channel) return static_cast<int32_t>(i);
  }
  return -1;
}

// The decoder's per-subframe records as the reconstruction takes them.
struct ReconInput {
  WmaReconChannel channels[kWmaMaxChannels];
  WmaReconGroup groups[kWmaMaxChannels];
  uint8_t bandFlags[kWmaMaxChannels][kWmaMaxBands];
  int32_t bandEnds[kWmaMaxBands];
  // Points into the sibling arrays above, so a filled ReconInput must stay where it is; a copy
  // would still refer to the original's arrays.
  WmaReconSubframe subframe;
};

void fillReconChannels(const WmaDecoderContext& ctx, ReconInput& in) {
  const WmaSubframe& sf = ctx.subframe;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    const WmaChannel& ch = ctx.channelRecords[sf.channels[i]];
    WmaReconChannel& rc = in.channels[i];
    rc = WmaReconChannel{};
    // Borrowed, not copied: the reconstruction shifts, rotates and dequantises the decoder's
    // coefficients in place.
    rc.coefficients = ch.coefficients;
    rc.transmitted = ch.transmits;
    rc.isLfe = static_cast<int32_t>(sf.channels[i]) == ctx.lfeChannel;
    rc.quantStep = sf.quantStep + ch.stepModifier;
    rc.scaleFactorStep = static_cast<int32_t>(ch.scaleStep);
    rc.maxScaleFactor = ch.maxScaleFactor;
    // Null stands for "no factors": the reconstruction then zeroes a channel that was not
    // transmitted, but rejects the subframe if the channel was.
    rc.scaleFactors = ch.hasScaleFactors ? ch.bandFactors : nullptr;
  }
}

void fillReconGroups(const WmaDecoderContext& ctx, ReconInput& in) {
  const WmaSubframe& sf = ctx.subframe;
  const uint32_t bands = ctx.bandCount[sf.level];
  for (uint32_t g = 0; g < sf.groupCount; ++g) {
    const WmaChannelGroup& group = ctx.groups[g];
    WmaReconGroup& rg = in.groups[g];
    rg.channelCount = static_cast<int32_t>(group.count);
    for (uint32_t k = 0; k < group.count; ++k) rg.channels[k] = positionInSubframe(sf, group.channels[k]);
    rg.transform = reconTransformOf(ctx, group);
    rg.matrix = group.matrix;
    for (uint32_t b = 0; b < bands; ++b) in.bandFlags[g][b] = group.bandTransformed[b] ? 1 : 0;
    rg.bandTransformed = in.bandFlags[g];
  }
}

void fillReconSubframe(const WmaDecoderContext& ctx, int32_t rateShift, ReconInput& in) {
  const WmaSubframe& sf = ctx.subframe;
  const uint32_t bands = ctx.bandCount[sf.level];
  for (uint32_t b = 0; b < bands; ++b) in.bandEnds[b] = ctx.bandEnd[sf.level][b];
  fillReconChannels(ctx, in);
  fillReconGroups(ctx, in);
  WmaReconSubframe& s = in.subframe;
  // The length stays at the stream's rate even at half rate, because the band ends and the LFE
  // cutoff count coefficients of the full spectrum; codedLength clips the bands. For 2048
  // coefficients at half rate the pair is 2048 and 1024.
  s.length = static_cast<int32_t>(sf.length);
  // At half rate only the lower half of the spectrum is transformed.
  s.codedLength = static_cast<int32_t>(sf.length) >> rateShift;
  s.bandCount = static_cast<int32_t>(bands);
  s.bandEnds = in.bandEnds;
  s.lfeCutoff = wmaLfeCutoff(static_cast<int32_t>(sf.length), ctx.format.sampleRate);
  // More channels leave fewer bits for each, as a transform sums across them: 30 bits for one
  // channel, 29 for two, 27 for six.
  s.headroom = wmaHeadroomLimit(static_cast<int32_t>(ctx.channels));
  // Only the starting value of the shift count, with no coefficient moved yet. wmaRestoreScale
  // later undoes the whole count, so 16-bit streams come out 5 bits lower than they would from 0.
  s.initialShift = ctx.validBits == 16 ? 5 : 0;
  s.channelCount = static_cast<int32_t>(sf.channelCount);
  s.channels = in.channels;
  s.groupCount = static_cast<int32_t>(sf.groupCount);
  s.groups = in.groups;
}

}  // namespace

WmaResult planWmaOutput(const WmaStreamFormat& stream, const WmaPcmFormat& output, const WmaDecoderOptions& options,
                        WmaOutputPlan* plan) {
  const bool halfRate = (options.flags & kWmaOptionHalfRate) != 0;
  if (wmaPlanRates(stream.sampleRate, output.sampleRate, halfRate, &plan->rates) != kWmaOk) {
    return kWmaNotSupported;
  }
  // No resampler: the output must run at the decoding rate, which is the stream's or half of it.
  if (plan->rates.path != WmaRatePath::kSame) return kWmaNotSupported;
  // The rest of the stage uses rateShift directly as a right shift on lengths and offsets, so only
  // 0 (full rate) and 1 (half rate) may pass.
  if (plan->rates.rateShift < 0 || plan->rates.rateShift > 1) return kWmaNotSupported;
  // The two-channel limit of a surround stream has no stage that would produce it.
  if ((options.flags & kWmaOptionTwoChannels) && stream.channels > 2) return kWmaNotSupported;
  return wmaSelectFoldDown(static_cast<int32_t>(stream.channels), stream.channelMask,
                           static_cast<int32_t>(output.channels), output.channelMask, &plan->foldDown);
}

WmaResult WmaPcmOutput::setUp(const WmaDecoderContext& ctx) {
  WmaResult result = planWmaOutput(ctx.format, ctx.output, ctx.options, &plan_);
  if (result != kWmaOk) return result;
  channels_ = static_cast<int32_t>(ctx.channels);
  period_ = static_cast<int32_t>(ctx.samplesPerFrame >> plan_.rates.rateShift);
  validBits_ = static_cast<int32_t>(ctx.validBits);
  // Half a period in front for the overlap to reach back into, one period for the current frame,
  // then the slack. A period of 2048 gives 3080 values per channel. reset() must compute the same
  // stride.
  const size_t stride = static_cast<size_t>(period_) + period_ / 2 + kBufferSlack;
  samples_.reset(new (std::nothrow) int32_t[stride * ctx.channels]);
  if (!mixing_) mixing_.reset(new (std::nothrow) WmaMixingState);
  pcmFrames_ = kPcmLimitBytes / (2 * ctx.channels);
  pcm_.reset(new (std::nothrow) int16_t[kPcmLimitBytes / 2]);
  if (!samples_ || !mixing_ || !pcm_) return kWmaOutOfMemory;
  // Views into samples_, which keeps the ownership; they hold only until the next setUp replaces
  // that block.
  for (uint32_t c = 0; c < ctx.channels; ++c) buffers_[c] = samples_.get() + stride * c;
  wmaDynamicRangeSetUp(&dynamicRange_, ctx.options.dynamicRangeLevel, plan_.rates.decodingRate, validBits_);
  // Comes last because it clears the buffers and counters by the channel count and period set
  // above.
  reset();
  return kWmaOk;
}

void WmaPcmOutput::reset() {
  if (!samples_) return;
  const size_t stride = static_cast<size_t>(period_) + period_ / 2 + kBufferSlack;
  std::memset(samples_.get(), 0, sizeof(int32_t) * stride * static_cast<size_t>(channels_));
  // Zero marks a channel without a predecessor, so its next subframe overlaps as if the previous
  // one had its own length.
  for (int32_t c = 0; c < channels_; ++c) previousLength_[c] = 0;
  wmaResetCounters(&counters_, period_);
  wmaMixingReset(mixing_.get(), channels_);
  wmaDynamicRangeReset(&dynamicRange_);
}

// Offsets arrive at the stream's rate and are scaled here. With a 2048-sample frame at half rate
// the period is 1024, so offset 512 lands at 512 + 256 = 768.
int32_t* WmaPcmOutput::subframeStart(uint32_t channel, uint32_t offset) const {
  return buffers_[channel] + period_ / 2 + (offset >> plan_.rates.rateShift);
}

WmaResult WmaPcmOutput::transformSubframe(WmaDecoderContext& ctx) {
  ReconInput in;
  fillReconSubframe(ctx, plan_.rates.rateShift, in);
  if (wmaReconstructSubframe(in.subframe) != kWmaOk) return kWmaBrokenData;
  const WmaSubframe& sf = ctx.subframe;
  const int32_t length = static_cast<int32_t>(sf.length >> plan_.rates.rateShift);
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    int32_t* values = subframeStart(sf.channels[i], sf.offset);
    std::memcpy(values, in.channels[i].coefficients, sizeof(int32_t) * static_cast<size_t>(length));
    if (!wmaInverseMdct(values, length, length, plan_.rates.rateShift != 0)) continue;
    // The reconstruction scaled each channel by its own shift to use the full 31 bits. Undoing it
    // here puts neighbouring subframes on one level before they are overlapped.
    wmaRestoreScale(values, length, in.channels[i].scale);
  }
  return kWmaOk;
}

// Lossless samples already carry the scale transformed ones reach the overlap with.
void WmaPcmOutput::placeLosslessSubframe(WmaDecoderContext& ctx) {
  const WmaSubframe& sf = ctx.subframe;
  const int32_t shift = plan_.rates.rateShift;
  const uint32_t length = sf.length >> shift;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    const int32_t* from = ctx.channelRecords[sf.channels[i]].samples + sf.offset;
    int32_t* to = subframeStart(sf.channels[i], sf.offset);
    // At half rate every second sample is kept, so 2048 samples become 1024.
    for (uint32_t k = 0; k < length; ++k) to[k] = from[k << shift];
  }
}

void WmaPcmOutput::overlapSubframe(const WmaDecoderContext& ctx) {
  const WmaSubframe& sf = ctx.subframe;
  const int32_t length = static_cast<int32_t>(sf.length >> plan_.rates.rateShift);
  uint32_t i = 0;
  // The pair routine takes a single previous length, so two channels share the call only when
  // theirs agree; otherwise each goes through the loop below.
  if (sf.channelCount == 2 && previousLength_[sf.channels[0]] == previousLength_[sf.channels[1]]) {
    const int32_t previous = previousLength_[sf.channels[0]] != 0 ? previousLength_[sf.channels[0]] : length;
    wmaOverlapPair(subframeStart(sf.channels[0], sf.offset) - previous / 2,
                   subframeStart(sf.channels[1], sf.offset) - previous / 2, previous, length);
    i = 2;
  }
  for (; i < sf.channelCount; ++i) {
    const uint8_t c = sf.channels[i];
    const int32_t previous = previousLength_[c] != 0 ? previousLength_[c] : length;
    // The overlap starts half the previous length before the subframe: after one of 512 samples it
    // begins 256 earlier. That never passes the half period kept in front, as long as no subframe
    // exceeds a frame.
    wmaOverlap(subframeStart(c, sf.offset) - previous / 2, previous, length);
  }
  // Stored only after the overlaps, which still need the old lengths.
  for (uint32_t k = 0; k < sf.channelCount; ++k) previousLength_[sf.channels[k]] = length;
}

WmaResult WmaPcmOutput::reconstructSubframe(WmaDecoderContext& ctx) {
  if (!samples_) return kWmaBrokenData;
  if (ctx.subframe.lossless) {
    placeLosslessSubframe(ctx);
  } else {
    WmaResult result = transformSubframe(ctx);
    // Leaves before the overlap, so a subframe that cannot be rebuilt changes neither the time
    // buffers nor the previous lengths.
    if (result != kWmaOk) return result;
  }
  overlapSubframe(ctx);
  return kWmaOk;
}

// The samples a frame trims at its start are dropped from the hand-out; a trim at its end is not
// applied, as the next frame's overlap needs the buffers to move on by whole frames.
void WmaPcmOutput::takeHalfFrame(WmaDecoderContext& ctx, uint32_t) {
  // Finishing the frame moves counters_.end on; the old end is kept so that the dynamic range gain
  // covers only the samples that became final with this frame, and none twice.
  const int32_t finalFrom = counters_.end;
  wmaFinishFrame(&counters_, previousLength_, channels_);
  wmaDynamicRangeApply(&dynamicRange_, static_cast<uint8_t>(ctx.frame.dynamicRangeGain), buffers_, channels_, finalFrom,
                       counters_.end - finalFrom);
  wmaMixingNextFrame(mixing_.get(), ctx.frame.mixingPresent ? ctx.frame.mixing : nullptr);
  int32_t skipped = static_cast<int32_t>(ctx.frame.trimStart >> plan_.rates.rateShift);
  const int32_t ready = wmaFramesReady(counters_);
  if (skipped > ready) skipped = ready;
  if (skipped > 0 && wmaAdvance(&counters_, skipped, buffers_, channels_) != kWmaOk) reset();
}

uint32_t WmaPcmOutput::framesReady() const { return samples_ ? static_cast<uint32_t>(wmaFramesReady(counters_)) : 0; }

uint32_t WmaPcmOutput::handOut(WmaDecoderContext&, uint8_t* pcm, uint32_t maxFrames) {
  uint32_t frames = framesReady();
  if (frames > maxFrames) frames = maxFrames;
  // The scratch buffer is limited by the stream's channel count, not the output's, because all
  // stream channels are written to it before the fold-down.
  if (frames > pcmFrames_) frames = pcmFrames_;
  if (frames > static_cast<uint32_t>(kWmaHandOutFramesMax)) frames = kWmaHandOutFramesMax;
  if (frames == 0) return 0;
  const int32_t n = static_cast<int32_t>(frames);
  const WmaPcmSource source{buffers_, channels_, counters_.readPosition, validBits_};
  wmaWritePcm(source, mixing_.get(), pcm_.get(), n);
  // Folds down in place in the scratch buffer, so the caller's memory only needs room for the
  // output channels: 1000 frames from six channels to two copy 4000 bytes, not 12000.
  wmaFoldDown(plan_.foldDown, pcm_.get(), n);
  const int32_t outputChannels = plan_.foldDown.active ? plan_.foldDown.outputChannels : channels_;
  std::memcpy(pcm, pcm_.get(), sizeof(int16_t) * frames * static_cast<uint32_t>(outputChannels));
  // Advancing waits until the samples are copied out, since it is handed the buffers to move on.
  // If it fails, the stage starts afresh and reports 0 frames, whatever was already copied.
  if (wmaAdvance(&counters_, n, buffers_, channels_) != kWmaOk) {
    reset();
    return 0;
  }
  if (const char* message = wmaRateMessage(plan_.rates)) {
    std::printf("%s", message);
    std::fflush(stdout);
  }
  return frames;
}

}  // namespace audiosrv
