// The WMA Pro frame header and tiling.
#include "wmapro/WmaFrameHeader.h"

namespace audiosrv {

namespace {

// floor(log2(log2 M)) + 1, which is the bit length of log2 M.
uint32_t lengthCodeBits(uint32_t maxSubframes) { return wmaBitLength(wmaBitLength(maxSubframes) - 1); }

// The result is a right shift of the frame length. For 4 and 16 a zero flag alone means the whole
// frame, and a set flag adds 1 or 2 bits, giving shifts 1-2 or 1-4. Other limits use a fixed
// width: 8 reads 2 bits.
uint32_t readLengthCode(WmaBitReader& r, uint32_t maxSubframes) {
  if (maxSubframes == 4) return r.readBit() ? r.read(1) + 1 : 0;
  if (maxSubframes == 16) return r.readBit() ? r.read(2) + 1 : 0;
  return r.read(lengthCodeBits(maxSubframes));
}

// Channels whose assigned count is the smallest, as a bit set; `least` receives that count.
uint32_t candidates(const WmaDecoderContext& ctx, uint32_t* least) {
  // Starting from the full frame length makes `least` equal it once every channel is filled, which
  // ends the tiling loop.
  uint32_t m = ctx.samplesPerFrame;
  for (uint32_t c = 0; c < ctx.channels; ++c)
    m = ctx.channelRecords[c].assigned < m ? ctx.channelRecords[c].assigned : m;
  uint32_t set = 0;
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    if (ctx.channelRecords[c].assigned == m) set |= 1u << c;
  }
  *least = m;
  return set;
}

uint32_t countOf(uint32_t set) {
  uint32_t n = 0;
  for (; set != 0; set &= set - 1) ++n;
  return n;
}

// Reads one bit per candidate in ascending channel order, but none when the layout is shared or
// only one channel qualifies. The result can be empty, which the caller rejects.
uint32_t chooseTakers(WmaBitReader& r, uint32_t set, bool shared) {
  if (shared || countOf(set) < 2) return set;
  uint32_t takers = 0;
  for (uint32_t c = 0; c < 32; ++c) {
    if ((set >> c) & 1) takers |= r.read(1) << c;
  }
  return takers;
}

// The offset is the channel's total before this subframe is added, so subframes lie end to end. A
// failure can leave channels already updated.
WmaResult assign(WmaDecoderContext& ctx, uint32_t takers, uint32_t length) {
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    if (((takers >> c) & 1) == 0) continue;
    WmaChannel& ch = ctx.channelRecords[c];
    if (ch.subframeCount >= kWmaMaxSubframes) return kWmaBrokenData;
    ch.subframeLength[ch.subframeCount] = static_cast<uint16_t>(length);
    ch.subframeOffset[ch.subframeCount] = static_cast<uint16_t>(ch.assigned);
    ++ch.subframeCount;
    ch.assigned += length;
    if (ch.assigned > ctx.samplesPerFrame) return kWmaBrokenData;
  }
  return kWmaOk;
}

void clearTiling(WmaDecoderContext& ctx) {
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    WmaChannel& ch = ctx.channelRecords[c];
    ch.subframeCount = 0;
    ch.assigned = 0;
    ch.currentSubframe = 0;
    ch.decodedSamples = 0;
    ch.hasScaleFactors = false;
  }
}

}  // namespace

// Each round extends only the channels that are furthest behind, until all reach the frame length.
WmaResult readWmaTiling(WmaDecoderContext& ctx) {
  WmaBitReader& r = *ctx.reader;
  clearTiling(ctx);
  uint32_t s = ctx.samplesPerFrame;
  if (ctx.maxSubframes == 1) {
    for (uint32_t c = 0; c < ctx.channels; ++c) assign(ctx, 1u << c, s);
    return kWmaOk;
  }
  ctx.frame.sharedLayout = r.readBit();
  for (;;) {
    uint32_t least = 0;
    uint32_t set = candidates(ctx, &least);
    if (least >= s) return kWmaOk;
    uint32_t takers = chooseTakers(r, set, ctx.frame.sharedLayout);
    if (takers == 0) return kWmaBrokenData;
    uint32_t length = ctx.minSubframeLength;
    // When exactly one minimum subframe remains, its length is implied and no code is read.
    if (s - least != ctx.minSubframeLength) {
      uint32_t code = readLengthCode(r, ctx.maxSubframes);
      // Shifting a 32-bit value by 32 or more is undefined, so such codes become 0 and fail the
      // minimum check.
      length = code >= 32 ? 0 : s >> code;
    }
    if (length < ctx.minSubframeLength) return kWmaBrokenData;
    WmaResult result = assign(ctx, takers, length);
    if (result != kWmaOk) return result;
    if (r.ranOut()) return kWmaNeedsMoreData;
  }
}

WmaResult readWmaMixingMatrix(WmaDecoderContext& ctx) {
  WmaBitReader& r = *ctx.reader;
  WmaFrameHeader& f = ctx.frame;
  if (ctx.channels < 2 || !r.readBit()) return kWmaOk;
  uint32_t n = ctx.channels;
  if (r.readBit()) {
    for (uint32_t i = 0; i < n * n; ++i) {
      // Sign-extends the 4-bit value, then negates it: bits 1100 give -4 and store 2^29.
      int32_t v = static_cast<int32_t>(r.read(4) << 28) >> 28;
      f.mixing[i] = -v * (1 << 27);
    }
    f.mixingPresent = true;
    return kWmaOk;
  }
  if (n != 6 || ctx.format.channelMask != 63) {
    f.mixingPresent = false;
    return kWmaOk;
  }
  // Identity except row 2, which becomes half of columns 0 and 1 with a zero diagonal.
  for (uint32_t i = 0; i < n * n; ++i) f.mixing[i] = (i / n == i % n && i / n != 2) ? kWmaOne : 0;
  f.mixing[2 * n + 0] = kWmaOne / 2;
  f.mixing[2 * n + 1] = kWmaOne / 2;
  f.mixingPresent = true;
  return kWmaOk;
}

WmaResult readWmaFrameHeader(WmaDecoderContext& ctx) {
  WmaBitReader& r = *ctx.reader;
  WmaFrameHeader& f = ctx.frame;
  if (ctx.encoderOptions & 0x40) f.lengthField = r.read(ctx.lengthFieldBits);
  WmaResult result = readWmaTiling(ctx);
  if (result != kWmaOk) return result;
  readWmaMixingMatrix(ctx);
  if (ctx.encoderOptions & 0x80) f.dynamicRangeGain = r.read(8);
  f.trimStart = 0;
  f.trimEnd = 0;
  if (r.readBit()) {
    // The width is floor(log2(2 x frame length)): 2048 samples give 12 bits, enough to hold 2048
    // itself. Larger sums are rejected later by the frame loop.
    uint32_t t = wmaBitLength(2 * ctx.samplesPerFrame) - 1;
    if (r.readBit()) f.trimStart = r.read(t);
    if (r.readBit()) f.trimEnd = r.read(t);
  }
  return kWmaOk;
}

}  // namespace audiosrv
