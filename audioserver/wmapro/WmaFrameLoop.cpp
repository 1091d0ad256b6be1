// The WMA Pro frame loop. A frame whose input runs out before its end is given up: the client
// only asks for decoding with the next packet queued, so that happens at the end of the stream.
#include "wmapro/WmaFrameLoop.h"

#include "wmapro/WmaFrameHeader.h"
#include "wmapro/WmaSubframe.h"

namespace audiosrv {

namespace {

bool subframesLeft(const WmaDecoderContext& ctx) {
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    const WmaChannel& ch = ctx.channelRecords[c];
    if (ch.currentSubframe < ch.subframeCount) return true;
  }
  return false;
}

WmaResult decodeFrame(WmaDecoderContext& ctx, WmaOutputStage& output) {
  WmaResult result = readWmaFrameHeader(ctx);
  if (result != kWmaOk) return result;
  while (subframesLeft(ctx)) {
    result = decodeWmaSubframe(ctx);
    if (result != kWmaOk) return result;
    result = output.reconstructSubframe(ctx);
    if (result != kWmaOk) return result;
  }
  return kWmaOk;
}

}  // namespace

WmaResult runWmaFrameLoop(WmaDecoderContext& ctx, WmaFrameLoopState& loop, WmaOutputStage& output, uint32_t* samples) {
  *samples = 0;
  if (!loop.nextFrame) return kWmaEndOfPacket;
  WmaBitReader& r = *ctx.reader;
  ++loop.framesDecoded;
  r.setFrameInProgress(true);
  ctx.frameStartBit = r.consumed();
  WmaResult result = decodeFrame(ctx, output);
  if (result == kWmaOk) loop.nextFrame = r.readBit();
  r.setFrameInProgress(false);
  if (r.ranOut()) return kWmaNeedsMoreData;
  if (result != kWmaOk) return result;
  ctx.lastFrameBits = r.consumed() - ctx.frameStartBit;
  ctx.lastFrameLength = ctx.frame.lengthField;
  if (ctx.encoderOptions & 0x40) {
    // The length field counts one bit past the next-frame flag; the next frame starts there.
    if (ctx.lastFrameBits >= ctx.frame.lengthField) return kWmaBrokenData;
    r.skip(static_cast<uint32_t>(ctx.frame.lengthField - ctx.lastFrameBits));
  }
  uint32_t trimmed = ctx.frame.trimStart + ctx.frame.trimEnd;
  if (trimmed > ctx.samplesPerFrame) return kWmaBrokenData;
  *samples = ctx.samplesPerFrame - trimmed;
  output.takeHalfFrame(ctx, *samples);
  return kWmaOk;
}

}  // namespace audiosrv
