// The one WMA Pro decoder of the server process, as its codec operations reach it.
#include "wmapro/WmaProDecoder.h"

#include <memory>
#include <new>

#include "wmapro/WmaDecoderState.h"

namespace audiosrv {

namespace {

std::unique_ptr<WmaDecoderState> g_decoder;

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

bool wmaProOpen(const WmaProOpenParams& params, WmaProOutputFormat* format) {
  g_decoder.reset(new (std::nothrow) WmaDecoderState);
  if (!g_decoder) return false;
  WmaOpenPlan plan;
  if (g_decoder->open(argumentsOf(params), &plan) != kWmaOk) {
    g_decoder.reset();
    return false;
  }
  format->sampleRate = plan.output.sampleRate;
  format->channels = plan.output.channels;
  format->containerBytes = plan.output.containerBytes;
  return true;
}

int32_t wmaProDecode(const uint8_t* packet, int32_t bytes, int32_t* feedState, uint8_t* pcm, uint32_t pcmCapacity) {
  if (!g_decoder) return -1;
  return g_decoder->decode(packet, bytes, feedState, pcm, pcmCapacity);
}

void wmaProReset() {
  if (g_decoder) g_decoder->flush();
}

void wmaProClose() { g_decoder.reset(); }

}  // namespace audiosrv
