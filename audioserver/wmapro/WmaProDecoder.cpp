// A WMA Pro decoder as its codec operations reach it (see WmaProDecoder.h).
#include "wmapro/WmaProDecoder.h"

#include <memory>
#include <new>

#include "wmapro/WmaDecoderState.h"

namespace audiosrv {

namespace {

WmaOpenArguments argumentsOf(const WmaProOpenParams& p) {
  WmaOpenArguments a;
  a.optionBits = p.optionBits;
  a.outputChannelMask = p.outputChannelMask;
  a.sampleRate = p.sampleRate;
  a.channels = p.channels;
  a.averageBytesPerSecond = static_cast<int32_t>(p.averageBytesPerSecond);
  a.validBits = p.bitsPerSample;
  a.formatTag = p.formatTag;
  a.channelMask = static_cast<uint32_t>(p.channelMask);
  a.encoderOptions = p.encoderOptions;
  a.blockAlign = p.blockAlign;
  a.containerBits = p.containerBytes * 8;
  a.advancedEncoderOptions = p.advancedEncoderOptions;
  a.advancedEncoderOptions2 = p.advancedEncoderOptions2;
  return a;
}

}  // namespace

// Defaulted here rather than in the header, because unique_ptr can delete WmaDecoderState only
// where that type is complete.
WmaProDecoder::WmaProDecoder() = default;
WmaProDecoder::~WmaProDecoder() = default;

bool wmaProOpen(WmaProDecoder& decoder, const WmaProOpenParams& params, WmaProOutputFormat* format) {
  // Replaces what an earlier open made, so that stream is gone even when this open fails.
  decoder.state_.reset(new (std::nothrow) WmaDecoderState);
  if (!decoder.state_) return false;
  WmaOpenPlan plan;
  if (decoder.state_->open(argumentsOf(params), &plan) != kWmaOk) {
    // A state that did not open is dropped at once: wmaProDecode then returns -1 and wmaProReset
    // does nothing, as before any open. The caller's format is left untouched.
    decoder.state_.reset();
    return false;
  }
  format->sampleRate = plan.output.sampleRate;
  format->channels = plan.output.channels;
  format->containerBytes = plan.output.containerBytes;
  return true;
}

int32_t wmaProDecode(WmaProDecoder& decoder, const uint8_t* packet, int32_t bytes, int32_t* feedState, uint8_t* pcm,
                     uint32_t pcmCapacity) {
  // Without an open stream, the feed state and the PCM buffer stay as the caller passed them.
  if (!decoder.state_) return -1;
  return decoder.state_->decode(packet, bytes, feedState, pcm, pcmCapacity);
}

void wmaProReset(WmaProDecoder& decoder) {
  if (decoder.state_) decoder.state_->flush();
}

void wmaProClose(WmaProDecoder& decoder) { decoder.state_.reset(); }

}  // namespace audiosrv
