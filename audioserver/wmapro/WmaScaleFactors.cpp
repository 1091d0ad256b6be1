// Decoding the scale factors of the channels of a WMA Pro subframe.
#include "wmapro/WmaScaleFactors.h"

namespace audiosrv {

// Fills bandFactors of a subframe's channels, either by mapping the last kept set onto this
// subframe's bands or by reading changes from the bit stream. A channel without a kept set reads
// difference-coded factors; one with a set reads run-level corrections that are added to the
// resampled values, so resampling must come first. A new set is stored with its level, which lets
// later subframes with another band layout reuse it.
void resampleWmaScaleFactors(const WmaDecoderContext& ctx, WmaChannel& ch) {
  uint32_t level = ctx.subframe.level;
  if (!ch.hasScaleFactors) return;
  const int32_t* prev = ch.scaleFactors[ch.currentSet];
  const uint8_t* map = ctx.bandMap[ch.scaleLevel[ch.currentSet]][level];
  for (uint32_t b = 0; b < ctx.bandCount[level]; ++b) ch.bandFactors[b] = prev[map[b]];
}

namespace {

WmaResult readDifferences(WmaDecoderContext& ctx, WmaChannel& ch, int32_t* factors) {
  WmaBitReader& r = *ctx.reader;
  ch.scaleStep = r.read(2) + 1;
  // The running value starts at 45 divided by the step, rounded down (11 for step 4); symbol 60
  // leaves it unchanged and 63 raises it by 3.
  int32_t value = static_cast<int32_t>(45 / ch.scaleStep);
  for (uint32_t b = 0; b < ctx.bandCount[ctx.subframe.level]; ++b) {
    value += static_cast<int32_t>(ctx.codes->scaleFactorDifference.decode(r)) - 60;
    factors[b] = value;
  }
  return kWmaOk;
}

// Sign bits read as in the coefficients' run-level stage: 1 is positive.
WmaResult readRunLevel(WmaDecoderContext& ctx, int32_t* factors) {
  WmaBitReader& r = *ctx.reader;
  uint32_t bands = ctx.bandCount[ctx.subframe.level];
  uint32_t pos = 0;
  for (;;) {
    uint32_t symbol = ctx.codes->scaleFactorRunLevel.decode(r);
    if (symbol == kRunLevelEnd || r.ranOut()) return kWmaOk;
    int32_t level;
    uint32_t run;
    bool negative;
    if (symbol == kRunLevelEscape) {
      // Level, run and sign from the top bit down: 325 gives level 5, run 2 and a positive sign,
      // so two bands stay as they are and the third gains 5.
      uint32_t e = r.read(14);
      level = static_cast<int32_t>(e >> 6);
      negative = (e & 1) == 0;
      run = (e >> 1) & 31;
    } else {
      level = kScaleFactorLevel[symbol];
      run = kScaleFactorRun[symbol];
      negative = !r.readBit();
    }
    pos += run;
    if (pos >= bands) return kWmaOk;
    factors[pos++] += negative ? -level : level;
  }
}

// Fills the set not in use, then makes it current. The maximum starts from the first factor, not
// zero, so an all-negative set still gets its true largest value.
void keepSet(WmaDecoderContext& ctx, WmaChannel& ch, const int32_t* factors) {
  uint32_t set = ch.currentSet ^ 1;
  uint32_t bands = ctx.bandCount[ctx.subframe.level];
  int32_t largest = factors[0];
  for (uint32_t b = 0; b < bands; ++b) {
    ch.scaleFactors[set][b] = factors[b];
    ch.bandFactors[b] = factors[b];
    largest = factors[b] > largest ? factors[b] : largest;
  }
  ch.scaleLevel[set] = ctx.subframe.level;
  ch.currentSet = set;
  ch.hasScaleFactors = true;
  ch.maxScaleFactor = largest;
}

WmaResult readChannel(WmaDecoderContext& ctx, WmaChannel& ch) {
  WmaBitReader& r = *ctx.reader;
  bool firstInFrame = ch.currentSubframe == 0;
  // In transform mode a channel's first subframe of a frame has no flag bit; reading one there
  // would misalign everything after it.
  bool update = (firstInFrame && !ctx.subframe.lossless) || r.readBit();
  resampleWmaScaleFactors(ctx, ch);
  if (!update) return kWmaOk;
  int32_t factors[kWmaMaxBands];
  for (uint32_t b = 0; b < ctx.bandCount[ctx.subframe.level]; ++b) factors[b] = ch.bandFactors[b];
  WmaResult result = ch.hasScaleFactors ? readRunLevel(ctx, factors) : readDifferences(ctx, ch, factors);
  if (result != kWmaOk) return result;
  keepSet(ctx, ch, factors);
  return kWmaOk;
}

}  // namespace

WmaResult readWmaScaleFactors(WmaDecoderContext& ctx) {
  const WmaSubframe& sf = ctx.subframe;
  for (uint32_t i = 0; i < sf.channelCount; ++i) {
    WmaResult result = readChannel(ctx, ctx.channelRecords[sf.channels[i]]);
    if (result != kWmaOk) return result;
    // readRunLevel returns kWmaOk even when the bits end early, so that case is caught here.
    if (ctx.reader->ranOut()) return kWmaNeedsMoreData;
  }
  return kWmaOk;
}

}  // namespace audiosrv
