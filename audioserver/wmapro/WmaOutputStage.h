// The seam between the WMA Pro frame loop and what turns its subframes into PCM: the
// reconstruction of each decoded subframe, the half-frame hand-over, and the PCM hand-out.
#pragma once

#include <cstdint>

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

class WmaOutputStage {
public:
  virtual ~WmaOutputStage() = default;
  virtual void reset() = 0;
  // The subframe in ctx.subframe has been decoded.
  virtual void reconstructSubframe(WmaDecoderContext& ctx) = 0;
  // A frame is complete; `samples` per channel are ready once trimmed.
  virtual void takeHalfFrame(WmaDecoderContext& ctx, uint32_t samples) = 0;
  virtual uint32_t framesReady() const = 0;
  // Writes at most `maxFrames` ready frames to `pcm`; returns the frames written.
  virtual uint32_t handOut(WmaDecoderContext& ctx, uint8_t* pcm, uint32_t maxFrames) = 0;
};

// Until spectra are turned into samples, each frame is handed out as silence of its length at
// the output's channel count and 16-bit container, so a client's pacing holds.
class WmaSilentOutput : public WmaOutputStage {
public:
  void reset() override { ready_ = 0; }
  void reconstructSubframe(WmaDecoderContext&) override {}
  void takeHalfFrame(WmaDecoderContext&, uint32_t samples) override { ready_ += samples; }
  uint32_t framesReady() const override { return ready_; }
  uint32_t handOut(WmaDecoderContext& ctx, uint8_t* pcm, uint32_t maxFrames) override;

private:
  uint32_t ready_ = 0;
};

}  // namespace audiosrv
