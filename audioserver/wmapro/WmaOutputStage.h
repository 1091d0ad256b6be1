// The seam between the WMA Pro frame loop and what turns its subframes into PCM: the
// reconstruction of each decoded subframe, the hand-over of each finished frame, and the PCM
// hand-out; and the output stage the decoder uses, which joins reconstruction, inverse transform,
// overlap and the 16-bit hand-out.
#pragma once

#include <cstdint>
#include <memory>

#include "wmapro/WmaDecoderContext.h"
#include "wmapro/WmaDynamicRange.h"
#include "wmapro/WmaOutput.h"

namespace audiosrv {

class WmaOutputStage {
 public:
  virtual ~WmaOutputStage() = default;
  // Prepares for the stream of a freshly set-up context; refuses outputs it cannot produce.
  virtual WmaResult setUp(const WmaDecoderContext&) { return kWmaOk; }
  virtual void reset() = 0;
  // The subframe in ctx.subframe has been decoded; kWmaBrokenData when it cannot be rebuilt.
  virtual WmaResult reconstructSubframe(WmaDecoderContext& ctx) = 0;
  // A frame is complete; `samples` per channel are ready once trimmed.
  virtual void takeHalfFrame(WmaDecoderContext& ctx, uint32_t samples) = 0;
  virtual uint32_t framesReady() const = 0;
  // Writes at most `maxFrames` ready frames to `pcm`; returns the frames written.
  virtual uint32_t handOut(WmaDecoderContext& ctx, uint8_t* pcm, uint32_t maxFrames) = 0;
};

// What an open may ask of the output: the rates and the fold-down it needs.
struct WmaOutputPlan {
  WmaRatePlan rates;
  WmaFoldDown foldDown;
};

// Plans the output of an open; kWmaNotSupported for outputs the stage cannot produce.
WmaResult planWmaOutput(const WmaStreamFormat& stream, const WmaPcmFormat& output, const WmaDecoderOptions& options,
                        WmaOutputPlan* plan);

// Turns decoded subframes into time samples in per-channel buffers of 1.5 frames at the decoding
// rate and hands them out as interleaved 16-bit PCM.
class WmaPcmOutput : public WmaOutputStage {
 public:
  WmaResult setUp(const WmaDecoderContext& ctx) override;
  void reset() override;
  WmaResult reconstructSubframe(WmaDecoderContext& ctx) override;
  void takeHalfFrame(WmaDecoderContext& ctx, uint32_t samples) override;
  uint32_t framesReady() const override;
  uint32_t handOut(WmaDecoderContext& ctx, uint8_t* pcm, uint32_t maxFrames) override;

 private:
  WmaResult transformSubframe(WmaDecoderContext& ctx);
  void placeLosslessSubframe(WmaDecoderContext& ctx);
  void overlapSubframe(const WmaDecoderContext& ctx);
  int32_t* subframeStart(uint32_t channel, uint32_t offset) const;

  WmaOutputPlan plan_{};
  int32_t channels_ = 0;
  int32_t period_ = 0;  // the frame length at the decoding rate
  int32_t validBits_ = 16;
  std::unique_ptr<int32_t[]> samples_;
  int32_t* buffers_[kWmaMaxChannels] = {};
  // Per channel: the length of its last subframe at the decoding rate, 0 before the first.
  int32_t previousLength_[kWmaMaxChannels] = {};
  WmaOutputCounters counters_{};
  std::unique_ptr<WmaMixingState> mixing_;
  WmaDynamicRange dynamicRange_;
  std::unique_ptr<int16_t[]> pcm_;
  uint32_t pcmFrames_ = 0;
};

}  // namespace audiosrv
