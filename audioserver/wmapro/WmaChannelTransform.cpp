// Channel groups and their transforms in a WMA Pro subframe.
#include "wmapro/WmaChannelTransform.h"

#include <cmath>
#include <cstring>

namespace audiosrv {

namespace {

// 181/256 in 30 fraction bits, the value roundTo256ths gives for the square root of one half.
constexpr int32_t kSqrtHalf = 0x2D400000;

int32_t fraction30(double v) { return static_cast<int32_t>(std::lround(v * kWmaOne)); }

int32_t mul30(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 30); }

// Rounds to the nearest multiple of 2^22, halves away from zero. Working on the magnitude treats
// both signs alike: 1.5 steps become 2 and -1.5 become -2.
int32_t roundTo256ths(int32_t v) {
  constexpr int32_t step = 1 << 22;
  int32_t half = step / 2;
  int32_t q = v >= 0 ? (v + half) / step : -((-v + half) / step);
  return q * step;
}

}  // namespace

// Angles count 64ths of pi, so 16 is an eighth turn and gives about 0.7071 in 30 fraction bits.
int32_t wmaRotationSin(int32_t angle) { return fraction30(std::sin(angle * M_PI / 64)); }
int32_t wmaRotationCos(int32_t angle) { return fraction30(std::cos(angle * M_PI / 64)); }

// Starts from a diagonal of plus or minus one and rotates each pair of rows i < j by its own
// angle. The angles lie in triangular order: for n = 3 the pairs (0,1), (0,2) and (1,2) use angles
// 0, 1 and 2.
void buildWmaCodedMatrix(uint32_t n, const int32_t* angles, const bool* signs, int32_t* matrix) {
  for (uint32_t i = 0; i < n * n; ++i) matrix[i] = 0;
  for (uint32_t i = 0; i < n; ++i) matrix[i * n + i] = signs[i] ? kWmaOne : -kWmaOne;
  for (uint32_t j = 1; j < n; ++j) {
    for (uint32_t i = 0; i < j; ++i) {
      int32_t a = angles[j * (j - 1) / 2 + i];
      int32_t sinT = wmaRotationSin(a);
      int32_t cosT = wmaRotationCos(a);
      // Columns beyond j are still zero in both rows, because row j and those below it have not
      // been rotated with a later row yet.
      for (uint32_t col = 0; col <= j; ++col) {
        int32_t ri = matrix[i * n + col];
        int32_t rj = matrix[j * n + col];
        matrix[i * n + col] = mul30(cosT, ri) + mul30(sinT, rj);
        matrix[j * n + col] = -mul30(sinT, ri) + mul30(cosT, rj);
      }
    }
  }
  // Rounding waits until all rotations are done, so that its error is not carried from one into
  // the next.
  for (uint32_t i = 0; i < n * n; ++i) matrix[i] = roundTo256ths(matrix[i]);
}

namespace {

uint32_t takeGroupChannels(WmaDecoderContext& ctx, bool* grouped, WmaChannelGroup& g) {
  const WmaSubframe& sf = ctx.subframe;
  uint32_t remaining = 0;
  for (uint32_t i = 0; i < sf.channelCount; ++i) remaining += grouped[i] ? 0 : 1;
  g.count = 0;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    if (grouped[i]) continue;
    // With one or two channels left no bits are read and they all join this group. Otherwise each
    // ungrouped channel has its own bit, and remaining stays fixed during the loop so that the
    // rule cannot change halfway.
    if (remaining > 2 && !ctx.reader->readBit()) continue;
    grouped[i] = true;
    g.channels[g.count++] = sf.channels[i];
  }
  return remaining - g.count;
}

// For a pair, bit 0 selects the rotation, bits 1 0 no transform, and bits 1 1 are rejected.
WmaResult readRotationOrIdentity(WmaBitReader& r, WmaChannelGroup& g) {
  if (!r.readBit()) {
    g.transform = WmaGroupTransform::kRotation45;
    int32_t rows[4] = {kSqrtHalf, -kSqrtHalf, kSqrtHalf, kSqrtHalf};
    std::memcpy(g.matrix, rows, sizeof rows);
    return kWmaOk;
  }
  if (r.readBit()) return kWmaBrokenData;
  g.transform = WmaGroupTransform::kNone;
  return kWmaOk;
}

void readCodedMatrix(WmaBitReader& r, WmaChannelGroup& g) {
  int32_t angles[kWmaMaxChannels * (kWmaMaxChannels - 1) / 2];
  bool signs[kWmaMaxChannels];
  uint32_t n = g.count;
  // Six bits give -32 to 31, a quarter turn either way: a read of 40 becomes 8, or pi/8. All
  // angles come before the first sign.
  for (uint32_t i = 0; i < n * (n - 1) / 2; ++i) angles[i] = static_cast<int32_t>(r.read(6)) - 32;
  for (uint32_t i = 0; i < n; ++i) signs[i] = r.readBit();
  buildWmaCodedMatrix(n, angles, signs, g.matrix);
}

WmaResult readTransform(WmaDecoderContext& ctx, WmaChannelGroup& g) {
  WmaBitReader& r = *ctx.reader;
  g.transform = WmaGroupTransform::kNone;
  if (g.count == 1) return kWmaOk;
  if (g.count == 2) return readRotationOrIdentity(r, g);
  if (!r.readBit()) return kWmaOk;
  g.transform = WmaGroupTransform::kMatrix;
  if (r.readBit()) {
    readCodedMatrix(r, g);
  } else {
    const int32_t* m = ctx.defaultMatrices.get() + ctx.defaultMatrixOffset[g.count];
    std::memcpy(g.matrix, m, sizeof(int32_t) * g.count * g.count);
  }
  return kWmaOk;
}

void readBandBits(WmaDecoderContext& ctx, WmaChannelGroup& g) {
  WmaBitReader& r = *ctx.reader;
  uint32_t bands = ctx.bandCount[ctx.subframe.level];
  bool all = r.readBit();
  // When the shared bit is set, the short circuit reads no bits for the single bands.
  for (uint32_t b = 0; b < bands; ++b) g.bandTransformed[b] = all || r.readBit();
}

}  // namespace

WmaResult readWmaChannelGroups(WmaDecoderContext& ctx) {
  WmaSubframe& sf = ctx.subframe;
  sf.groupCount = 0;
  if (ctx.channels == 1) {
    WmaChannelGroup& g = ctx.groups[0];
    g.count = 1;
    g.channels[0] = sf.channels[0];
    g.transform = WmaGroupTransform::kNone;
    g.matrix[0] = kWmaOne;
    sf.groupCount = 1;
    return kWmaOk;
  }
  // A transform bit that must be clear.
  if (ctx.reader->readBit()) return kWmaBrokenData;
  bool grouped[kWmaMaxChannels] = {};
  uint32_t remaining = sf.channelCount;
  while (remaining > 0) {
    WmaChannelGroup& g = ctx.groups[sf.groupCount];
    remaining = takeGroupChannels(ctx, grouped, g);
    // An empty group would leave remaining unchanged and the loop without an end; since each group
    // takes a channel, there are never more groups than channels.
    if (g.count == 0) return kWmaBrokenData;
    ++sf.groupCount;
    WmaResult result = readTransform(ctx, g);
    if (result != kWmaOk) return result;
    if (g.transform != WmaGroupTransform::kNone) readBandBits(ctx, g);
    // Past the end of the input the reader delivers zeros that parse like real fields, so a group
    // read from them is not accepted.
    if (ctx.reader->ranOut()) return kWmaNeedsMoreData;
  }
  return kWmaOk;
}

}  // namespace audiosrv
