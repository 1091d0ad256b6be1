// The subframe header state machine of the WMA Pro decoder.
#include "wmapro/WmaSubframe.h"

#include "wmapro/WmaChannelTransform.h"
#include "wmapro/WmaCoefficients.h"
#include "wmapro/WmaLossless.h"
#include "wmapro/WmaScaleFactors.h"

namespace audiosrv {

namespace {

// Chooses the channels of the next subframe; false when every channel is done. The first
// channel (in stream order) whose next subframe starts earliest sets the length; the other
// channels at that offset join when their subframe has the same length.
bool pickChannels(WmaDecoderContext& ctx) {
  WmaSubframe& sf = ctx.subframe;
  // Start values no real subframe reaches: if no channel has one left, length stays above the
  // frame size and the function returns false.
  uint32_t offset = ctx.samplesPerFrame;
  uint32_t length = ctx.samplesPerFrame + 1;
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    const WmaChannel& ch = ctx.channelRecords[c];
    if (ch.currentSubframe >= ch.subframeCount) continue;
    uint32_t o = ch.subframeOffset[ch.currentSubframe];
    uint32_t l = ch.subframeLength[ch.currentSubframe];
    // The strict comparison keeps the earlier channel on a tie. If channel 0 has 1024 samples at
    // offset 0 and channel 1 has 512, channel 0 goes alone and channel 1 is picked on the next
    // call.
    if (o < offset) {
      offset = o;
      length = l;
    }
  }
  if (length > ctx.samplesPerFrame) return false;
  sf.channelCount = 0;
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    WmaChannel& ch = ctx.channelRecords[c];
    if (ch.currentSubframe >= ch.subframeCount) continue;
    if (ch.subframeOffset[ch.currentSubframe] != offset || ch.subframeLength[ch.currentSubframe] != length) continue;
    sf.channels[sf.channelCount++] = static_cast<uint8_t>(c);
    ch.length = length;
    ch.offset = offset;
  }
  sf.length = length;
  sf.offset = offset;
  // The level is the base-2 logarithm of how many such subframes fit in a frame: 2048 / 512 = 4
  // has bit length 3, so level 2; a whole-frame subframe has level 0.
  sf.level = wmaBitLength(ctx.samplesPerFrame / length) - 1;
  return true;
}

void skipFill(WmaBitReader& r) {
  if (!r.readBit()) return;
  uint32_t n = r.read(2);
  // Counts 1 to 3 are given directly; 0 announces a 4-bit width and then the count less one, so
  // width 5 and value 9 skip 10 bits.
  if (n == 0) n = r.read(r.read(4)) + 1;
  r.skip(n);
}

void readTransmitBits(WmaDecoderContext& ctx) {
  WmaSubframe& sf = ctx.subframe;
  sf.anyTransmits = false;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    WmaChannel& ch = ctx.channelRecords[sf.channels[i]];
    ch.transmits = ctx.reader->readBit();
    sf.anyTransmits = sf.anyTransmits || ch.transmits;
  }
}

bool readVectorCounts(WmaDecoderContext& ctx) {
  WmaBitReader& r = *ctx.reader;
  const WmaSubframe& sf = ctx.subframe;
  if (!r.readBit()) return false;
  // Wide enough for the highest count itself: 512 samples give 128, which needs 8 bits.
  uint32_t bits = wmaBitLength((sf.length + 3) / 4);
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    ctx.channelRecords[sf.channels[i]].vectorCount = r.read(bits);
  }
  return true;
}

void readStepModifiers(WmaDecoderContext& ctx) {
  WmaBitReader& r = *ctx.reader;
  const WmaSubframe& sf = ctx.subframe;
  // Cleared first because a single channel has no modifiers in the stream and would otherwise keep
  // those of an earlier subframe.
  for (uint32_t i = 0; i < sf.channelCount; ++i) ctx.channelRecords[sf.channels[i]].stepModifier = 0;
  if (sf.channelCount == 1) return;
  uint32_t width = r.read(3);
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    WmaChannel& ch = ctx.channelRecords[sf.channels[i]];
    // The stored value is one less than the modifier, so width 3 covers 1 to 8; with width 0 the
    // flag bit alone means 1.
    if (r.readBit()) ch.stepModifier = width == 0 ? 1 : static_cast<int32_t>(r.read(width)) + 1;
  }
}

WmaResult readCoefficientsOfChannels(WmaDecoderContext& ctx, bool vectorCountGiven) {
  const WmaSubframe& sf = ctx.subframe;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    WmaChannel& ch = ctx.channelRecords[sf.channels[i]];
    if (!ch.transmits) {
      // Cleared so that the buffer does not carry an earlier subframe's values.
      for (uint32_t k = 0; k < sf.length; ++k) ch.coefficients[k] = 0;
      continue;
    }
    WmaResult result = readWmaCoefficients(ctx, ch, vectorCountGiven);
    if (result != kWmaOk) return result;
  }
  return kWmaOk;
}

// The calls follow the order of the fields in the bit stream, so they can't be rearranged.
WmaResult decodeTransformSubframe(WmaDecoderContext& ctx) {
  WmaSubframe& sf = ctx.subframe;
  WmaResult result = readWmaChannelGroups(ctx);
  if (result != kWmaOk) return result;
  readTransmitBits(ctx);
  // With no channel transmitting, no step or scale factors follow; this call only zeroes the
  // coefficients.
  if (!sf.anyTransmits) return readCoefficientsOfChannels(ctx, false);
  bool vectorCountGiven = readVectorCounts(ctx);
  // Multiplied before dividing to keep precision: 16 bits start at 90, 20 at 112 and 24 at 135.
  int32_t start = static_cast<int32_t>(90 * ctx.validBits / 16);
  result = readWmaQuantStep(*ctx.reader, start, &sf.quantStep);
  if (result != kWmaOk) return result;
  readStepModifiers(ctx);
  result = readWmaScaleFactors(ctx);
  if (result != kWmaOk) return result;
  return readCoefficientsOfChannels(ctx, vectorCountGiven);
}

void finishChannels(WmaDecoderContext& ctx) {
  const WmaSubframe& sf = ctx.subframe;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    WmaChannel& ch = ctx.channelRecords[sf.channels[i]];
    ch.decodedSamples += sf.length;
    ++ch.currentSubframe;
  }
}

}  // namespace

WmaResult readWmaQuantStep(WmaBitReader& r, int32_t start, int32_t* step) {
  // Shifting up and back extends the sign of the 6-bit field, so 63 becomes -1.
  int32_t coded = static_cast<int32_t>(r.read(6) << 26) >> 26;
  int32_t value = start + coded;
  // Both ends of the range are escapes followed by 5-bit pieces, where 31 means another piece
  // follows: start 90, then 31, 31 and 4, gives 156.
  if (coded == 31 || coded == -32) {
    int32_t sign = coded < 0 ? -1 : 1;
    for (;;) {
      uint32_t more = r.read(5);
      if (more != 31) {
        value += sign * static_cast<int32_t>(more);
        break;
      }
      value += sign * 31;
      // Ends the loop if the data stops while pieces of 31 keep coming.
      if (r.ranOut()) break;
    }
  }
  *step = value;
  // The step must be positive; otherwise the caller gets 62 together with the error.
  if (value > 0) return kWmaOk;
  *step = 62;
  return kWmaBrokenData;
}

// Must not be called once every channel has finished its frame, since that returns kWmaBrokenData.
// The channels' positions advance only after the whole subframe was read within the available
// bits, so a failed call leaves currentSubframe and decodedSamples to finishChannels untouched.
WmaResult decodeWmaSubframe(WmaDecoderContext& ctx) {
  if (!pickChannels(ctx)) return kWmaBrokenData;
  WmaBitReader& r = *ctx.reader;
  skipFill(r);
  ctx.subframe.lossless = r.readBit();
  WmaResult result = ctx.subframe.lossless ? readWmaLosslessSubframe(ctx) : decodeTransformSubframe(ctx);
  if (result != kWmaOk) return result;
  if (r.ranOut()) return kWmaNeedsMoreData;
  finishChannels(ctx);
  return kWmaOk;
}

}  // namespace audiosrv
