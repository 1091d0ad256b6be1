// One WMA Pro decoder: the stream context, the input queue and its bit reader, the run state,
// and the decode step and run loop that alternate between decoding frames and handing out PCM.
#pragma once

#include <cstdint>
#include <memory>

#include "wmapro/WmaDecoderContext.h"
#include "wmapro/WmaFrameLoop.h"
#include "wmapro/WmaInputQueue.h"
#include "wmapro/WmaOutputStage.h"

namespace audiosrv {

enum class WmaRunState : uint8_t { kStopped = 0, kNeedsInput = 1, kRunnable = 2, kPcmReady = 3 };

constexpr uint32_t kWmaPcmLimitBytes = 0x20000;

class WmaDecoderState : public WmaFeedTarget {
 public:
  // Sets the decoder up; on success `plan` holds the output it writes.
  WmaResult open(const WmaOpenArguments& args, WmaOpenPlan* plan);

  // The input queue's feed: returns sample frames written to `pcm` or -1.
  int32_t decode(const uint8_t* packet, int32_t bytes, int32_t* feedState, uint8_t* pcm, uint32_t pcmCapacity);

  // Back to a packet start, dropping the block in hand.
  void reset();
  // Empties both slots, then resets.
  void flush();

  // Replaces the output stage before an open (the decoder does not own it); nullptr restores its
  // own.
  void setOutputStage(WmaOutputStage* stage) { output_ = stage ? stage : &pcmOutput_; }

  const WmaDecoderContext& context() const { return ctx_; }
  WmaRunState runState() const { return runState_; }

  int32_t decodeQueued() override;
  void inputArrived() override { reader_.inputArrived(); }

 private:
  WmaResult headerStep();
  WmaResult decodeStep();
  uint32_t handOut();

  WmaDecoderContext ctx_;
  WmaInputQueue queue_;
  WmaBitReader reader_;
  WmaFrameLoopState loop_;
  WmaPcmOutput pcmOutput_;
  WmaOutputStage* output_ = &pcmOutput_;
  WmaRunState runState_ = WmaRunState::kStopped;
  bool needHeader_ = true;
  uint8_t* pcm_ = nullptr;
  uint32_t pcmCapacity_ = 0;
};

}  // namespace audiosrv
