// Lossless-coded WMA Pro subframes. Sums wrap in 32 bits as the format's encoder computes them,
// so they run in unsigned arithmetic.
#include "wmapro/WmaLossless.h"

#include "wmapro/WmaScaleFactors.h"

namespace audiosrv {

namespace {

// One header serves all channels of the subframe; only `coded` differs, indexed by position in the
// subframe's channel list and not by channel number.
struct LosslessHeader {
  bool raw = false;
  bool coded[kWmaMaxChannels] = {};
  bool lpc = false;
  uint32_t order = 0;
  uint32_t shift = 0;
  uint32_t extraWidth = 0;
  uint32_t c = 0;
  uint32_t multiplier = 1;
};

// Flipping and then subtracting the sign bit extends it: with 4 bits, 13 becomes 5 - 8 = -3, while
// 5 becomes 13 - 8 = 5.
int32_t signExtend(uint32_t value, uint32_t bits) {
  if (bits == 0 || bits >= 32) return static_cast<int32_t>(value);
  uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

WmaResult readHeader(WmaDecoderContext& ctx, LosslessHeader& h) {
  WmaBitReader& r = *ctx.reader;
  if (r.readBit()) return kWmaBrokenData;
  h.raw = r.readBit();
  for (uint32_t i = 0; i < ctx.subframe.channelCount; ++i) {
    h.coded[i] = r.readBit();
    resampleWmaScaleFactors(ctx, ctx.channelRecords[ctx.subframe.channels[i]]);
  }
  // Bit 0x100 chooses LPC over the first-order predictor. reconstruct tests the same bit, so the
  // two must change together.
  if (ctx.encoderOptions & 0x100) {
    h.lpc = r.readBit();
    if (h.lpc) {
      h.order = r.read(5) + 1;
      h.shift = r.read(4);
      // With the shift at most 12 and extraWidth at most 8, a coefficient takes at most 20 bits.
      if (h.shift > 12) return kWmaBrokenData;
      h.extraWidth = r.read(3) + 1;
    }
  } else if (!h.raw) {
    h.c = r.read(6);
  }
  if (!h.raw) h.multiplier = r.read(8) + 1;
  return kWmaOk;
}

void readRaw(WmaDecoderContext& ctx, int32_t* x, uint32_t n, uint32_t s) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = static_cast<uint32_t>(signExtend(ctx.reader->read(ctx.validBits), ctx.validBits));
    // With s = 5 a raw 3 becomes 3 << 6 = 192, with s = 0 it becomes 6. The extra bit matches the
    // coded path, whose first sample is one bit wider than validBits.
    x[i] = static_cast<int32_t>(v << (1 + s));
  }
}

// A run of ones counts q, a zero ends it, and k low bits follow: q = 2, k = 3 and low bits 5 give
// 21.
uint32_t readRice(WmaBitReader& r, uint32_t k) {
  uint32_t q = 0;
  while (r.readBit() && !r.ranOut()) ++q;
  return k >= 32 ? r.read(32) : (q << k) | r.read(k);
}

WmaResult readResiduals(WmaDecoderContext& ctx, const LosslessHeader& h, int32_t* x, uint32_t n, int32_t* a) {
  WmaBitReader& r = *ctx.reader;
  uint32_t b = ctx.validBits;
  for (uint32_t i = 0; h.lpc && i < h.order; ++i) {
    a[i] = signExtend(r.read(h.shift + h.extraWidth), h.shift + h.extraWidth);
  }
  uint32_t k = r.read(5);
  if (k > b) return kWmaBrokenData;
  // The first sample is sent whole in validBits + 1 bits, top bit first: at 16 bits, 1 and 0xFFFF
  // make 0x1FFFF, which is -1. At 32 bits the top bit is read but dropped.
  uint32_t high = r.read(1);
  uint32_t first = r.read(b);
  x[0] = b >= 32 ? static_cast<int32_t>(first) : signExtend((high << b) | first, b + 1);
  for (uint32_t i = 1; i < n && !r.ranOut(); ++i) x[i] = wmaRiceToResidual(readRice(r, k));
  return r.ranOut() ? kWmaNeedsMoreData : kWmaOk;
}

void reconstruct(const WmaDecoderContext& ctx, const LosslessHeader& h, int32_t* x, uint32_t n, const int32_t* a) {
  // The multiplier comes before prediction, since the predictors feed on finished samples. With
  // bit 0x100 set but lpc clear, the products already are the samples.
  for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) * h.multiplier);
  if ((ctx.encoderOptions & 0x100) == 0)
    wmaFirstOrderPredict(x, n, h.c);
  else if (h.lpc)
    wmaLpcPredict(x, n, a, h.order, h.shift);
}

WmaResult decodeChannel(WmaDecoderContext& ctx, const LosslessHeader& h, WmaChannel& ch, bool coded) {
  uint32_t n = ctx.subframe.length;
  int32_t* x = ch.samples + ctx.subframe.offset;
  uint32_t s = ctx.validBits == 16 ? 5 : 0;
  if (!coded) {
    for (uint32_t i = 0; i < n; ++i) x[i] = 0;
    return kWmaOk;
  }
  if (h.raw) {
    readRaw(ctx, x, n, s);
    return kWmaOk;
  }
  // Holds the largest order readHeader can produce, read(5) + 1 = 32.
  int32_t a[32] = {};
  WmaResult result = readResiduals(ctx, h, x, n, a);
  if (result != kWmaOk) return result;
  reconstruct(ctx, h, x, n, a);
  // Scaling waits until after prediction, because the predictors' rounding shifts would give other
  // results on scaled values.
  for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) << s);
  return kWmaOk;
}

}  // namespace

int32_t wmaRiceToResidual(uint32_t value) {
  return (value & 1) ? -static_cast<int32_t>((value >> 1)) - 1 : static_cast<int32_t>(value >> 1);
}

void wmaFirstOrderPredict(int32_t* x, uint32_t n, uint32_t c) {
  for (uint32_t i = 1; i < n; ++i) {
    // The weight c is in 64ths, and 32 rounds: c = 32 after a sample of 5 gives (160 + 32) >> 6 =
    // 3. Each step needs the finished sample before it, so the loop must run upwards.
    int32_t predicted = static_cast<int32_t>(c * static_cast<uint32_t>(x[i - 1]) + 32) >> 6;
    x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) + static_cast<uint32_t>(predicted));
  }
}

void wmaLpcPredict(int32_t* x, uint32_t n, const int32_t* a, uint32_t order, uint32_t shift) {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  // Until `order` samples exist, a straight line through the last two predicts the next: 10, 12
  // and residual 1 give 24 - 10 + 1 = 15.
  for (uint32_t i = 1; i < n && i < order; ++i) {
    uint32_t trend = i == 1 ? u(x[0]) : 2 * u(x[i - 1]) - u(x[i - 2]);
    x[i] = static_cast<int32_t>(trend + u(x[i]));
  }
  for (uint32_t i = order; i < n; ++i) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < order; ++j) sum += u(a[j]) * u(x[i - 1 - j]);
    // The prediction is subtracted: order 1, a[0] = -8, shift 3 and a previous sample of 10 give
    // -80 >> 3 = -10, so 10 is added to the residual.
    x[i] = static_cast<int32_t>(u(x[i]) - u(static_cast<int32_t>(sum) >> shift));
  }
}

WmaResult readWmaLosslessSubframe(WmaDecoderContext& ctx) {
  LosslessHeader h;
  WmaResult result = readHeader(ctx, h);
  if (result != kWmaOk) return result;
  // Channel data follow one another in the bit stream, so the list order must be kept and the
  // first failure ends the subframe.
  for (uint32_t i = 0; i < ctx.subframe.channelCount; ++i) {
    result = decodeChannel(ctx, h, ctx.channelRecords[ctx.subframe.channels[i]], h.coded[i]);
    if (result != kWmaOk) return result;
  }
  return kWmaOk;
}

}  // namespace audiosrv
