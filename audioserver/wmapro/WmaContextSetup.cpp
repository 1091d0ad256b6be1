// Sets a WMA Pro stream context up from its checked formats: frame and subframe sizes, the
// scale-factor bands of every subframe length and the mapping between them, the default
// decorrelation matrices, the code tables and the per-channel records.
#include <cmath>
#include <new>

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

namespace {

// Turns an open plan into the tables that frame decoding looks up. setUpWmaContext derives the
// scalar sizes first, since the builders read samplesPerFrame, levels and channels from the
// context. Band edges come next, then the band map made from them, then the matrices, code tables
// and channel records, with the coding-state reset last because it writes to those records. A
// failed allocation or table build ends set-up with kWmaOutOfMemory. resetWmaCodingState can run
// again later without rebuilding the tables.
constexpr uint16_t kCriticalFrequencies[] = {100,  200,  300,   400,   510,   630,   770,   920,  1080, 1270,
                                             1480, 1720, 2000,  2320,  2700,  3150,  3700,  4400, 5300, 6400,
                                             7700, 9500, 12000, 15500, 20675, 28575, 41375, 63875};

// Decorrelation matrices for groups of 1 to 6 channels, row by row, in units of 1/256; each group
// size's matrix starts on a line of its own, a layout the formatter is told to keep.
// clang-format off
constexpr int16_t kFixedMatrices[] = {
    256,
    181, -181, 181, 181,
    148, 181, 105, 148, -181, 105, 148, 0, -209,
    128, 167, 128, 69, 128, 69, -128, -167, 128, -69, -128, 167, 128, -167, 128, -69,
    114, 154, 131, 95, 50, 114, 95, -50, -154, -131, 114, 0, -162, 0, 162, 114, -95, -50, 154, -131,
    114, -154, 131, -95, 50,
    105, 143, 128, 105, 74, 38, 105, 105, 0, -105, -148, -105, 105, 38, -128, -105, 74, 143,
    105, -38, -128, 105, 74, -143, 105, -105, 0, 105, -148, 105, 105, -143, 128, -105, 74, -38};
// clang-format on

void buildBands(WmaDecoderContext& ctx) {
  // Level 0 is a whole frame and each further level halves the length, so a frequency lands on a
  // lower edge at each level.
  for (uint32_t level = 0; level < ctx.levels; ++level) {
    uint32_t n = ctx.samplesPerFrame >> level;
    uint32_t count = 0;
    uint32_t last = 0;
    for (uint16_t freq : kCriticalFrequencies) {
      uint32_t edge = static_cast<uint32_t>(2ull * n * freq / ctx.format.sampleRate);
      // Rounds to the nearest multiple of 4. At 48000 Hz and n = 2048, 100 Hz gives 8 and stays 8,
      // while 400 Hz gives 34 and becomes 36.
      edge = (edge + 2) & ~3u;
      if (edge >= n) break;
      // Short subframes round several frequencies to one edge, or to 0, and these would make empty
      // bands. At 48000 Hz and n = 128, 100 to 300 Hz round to 0 and are dropped, 400 Hz gives 4,
      // and 510 Hz gives 4 again and is dropped.
      if (edge > last) ctx.bandEnd[level][count++] = static_cast<uint16_t>(edge);
      last = edge > last ? edge : last;
    }
    // The loop stops before n, so this closes the last band at the subframe's end and gives even
    // the shortest length at least one band.
    ctx.bandEnd[level][count++] = static_cast<uint16_t>(n);
    ctx.bandCount[level] = count;
  }
}

// Must follow buildBands, whose edges and counts it reads for both levels.
void buildBandMap(WmaDecoderContext& ctx) {
  for (uint32_t prev = 0; prev < ctx.levels; ++prev) {
    for (uint32_t cur = 0; cur < ctx.levels; ++cur) {
      uint32_t lower = 0;
      for (uint32_t k = 0; k < ctx.bandCount[cur]; ++k) {
        uint32_t upper = ctx.bandEnd[cur][k];
        // Shifting by the level puts positions of both lengths on the scale of a whole frame,
        // where they can be compared. For a level 4 band from 0 to 4 the centre is (3 << 4) / 2 =
        // 24; against level 0 edges 8, 16, 24 the search stops at band 2, as 24 is not below 24.
        uint32_t centre = ((lower + upper - 1) << cur) / 2;
        uint32_t b = 0;
        while (b + 1 < ctx.bandCount[prev] && (static_cast<uint32_t>(ctx.bandEnd[prev][b]) << prev) < centre) ++b;
        ctx.bandMap[prev][cur][k] = static_cast<uint8_t>(b);
        lower = upper;
      }
    }
  }
}

// Entry of an orthonormal DCT-II matrix, row k and column j, rounded to the nearest eighth. For n
// = 8 and j = 0, v is about 0.354; adding 1/16 and multiplying by 8 gives 3.33, which truncates to
// 3, so the entry is 3/8. The 1/16 takes the sign of v because the cast truncates towards zero.
int32_t computedEntry(uint32_t n, uint32_t k, uint32_t j) {
  float s = j == 0 ? 0.70710677f : 1.0f;
  float v = s * std::sqrt(2.0f / static_cast<float>(n)) *
            std::cos(static_cast<float>(j) * (static_cast<float>(k) + 0.5f) * static_cast<float>(M_PI) /
                     static_cast<float>(n));
  v = v >= 0.0f ? v + 1.0f / 16 : v - 1.0f / 16;
  int32_t eighths = static_cast<int32_t>(v * 8.0f);
  return eighths * (kWmaOne / 8);
}

// Packs the matrices for group sizes 1 to ctx.channels into one array, so sizes 1, 2, 3 and 4
// start at 0, 1, 5 and 14.
bool buildDefaultMatrices(WmaDecoderContext& ctx) {
  uint32_t total = 0;
  for (uint32_t n = 1; n <= ctx.channels; ++n) {
    ctx.defaultMatrixOffset[n] = total;
    total += n * n;
  }
  ctx.defaultMatrices.reset(new (std::nothrow) int32_t[total]);
  if (!ctx.defaultMatrices) return false;
  uint32_t fixed = 0;
  for (uint32_t n = 1; n <= ctx.channels; ++n) {
    int32_t* m = ctx.defaultMatrices.get() + ctx.defaultMatrixOffset[n];
    for (uint32_t i = 0; i < n * n; ++i) {
      // A table unit of 1/256 is 2^22 in units of 2^-30, so 256 becomes exactly kWmaOne. `fixed`
      // must advance by n * n for each size to stay on the right matrix.
      m[i] = n <= 6 ? kFixedMatrices[fixed + i] * (1 << 22) : computedEntry(n, i / n, i % n);
    }
    if (n <= 6) fixed += n * n;
  }
  return true;
}

// Stops at the first table that fails to build, leaving the later ones unbuilt, so the codes may
// be used only after a true result.
bool buildCodeTables(WmaDecoderContext& ctx) {
  ctx.codes.reset(new (std::nothrow) WmaCodeTables);
  if (!ctx.codes) return false;
  WmaCodeTables& t = *ctx.codes;
  return t.scaleFactorDifference.build(kScaleFactorDifferenceCodes, 10) &&
         t.scaleFactorRunLevel.build(kScaleFactorRunLevelCodes, 10) &&
         t.coefficientRunLevel[0].build(kCoefficientRunLevelCodes0, 10) &&
         t.coefficientRunLevel[1].build(kCoefficientRunLevelCodes1, 10) && t.vector4.build(kVector4Codes, 7) &&
         t.vector2.build(kVector2Codes, 6) && t.vector1.build(kVector1Codes, 10);
}

bool allocateChannels(WmaDecoderContext& ctx) {
  ctx.channelRecords.reset(new (std::nothrow) WmaChannel[ctx.channels]);
  ctx.channelBuffers.reset(new (std::nothrow) int32_t[2ull * ctx.samplesPerFrame * ctx.channels]());
  ctx.groups.reset(new (std::nothrow) WmaChannelGroup[ctx.channels]);
  if (!ctx.channelRecords || !ctx.channelBuffers || !ctx.groups) return false;
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    // Each channel owns two consecutive frames of the shared buffer, coefficients and then
    // samples. With 2048 samples per frame, channel 1 has its coefficients at 4096 and its samples
    // at 6144. The records hold plain pointers, so they are valid only as long as channelBuffers
    // is.
    ctx.channelRecords[c].coefficients = ctx.channelBuffers.get() + 2ull * ctx.samplesPerFrame * c;
    ctx.channelRecords[c].samples = ctx.channelRecords[c].coefficients + ctx.samplesPerFrame;
  }
  return true;
}

// Channels are stored in mask bit order, so the index is the number of bits set below 0x8: mask
// 0x3f gives 3 and 0xb gives 2. Without that bit the result is -1.
int32_t lfeChannelOf(uint32_t mask) {
  if ((mask & 0x8) == 0) return -1;
  int32_t index = 0;
  for (uint32_t bit = 1; bit < 0x8; bit <<= 1) index += (mask & bit) ? 1 : 0;
  return index;
}

}  // namespace

WmaResult setUpWmaContext(WmaDecoderContext& ctx, const WmaOpenPlan& plan, uint32_t samplesPerFrame) {
  ctx.format = plan.stream;
  ctx.output = plan.output;
  ctx.options = plan.options;
  ctx.channels = plan.stream.channels;
  ctx.samplesPerFrame = samplesPerFrame;
  ctx.encoderOptions = plan.stream.encoderOptions;
  // Option bits 3 to 5 hold the base-2 logarithm of the subframe limit, from 1 to 128. A value of
  // 4 allows 16 subframes, which makes the shortest 128 samples in a frame of 2048.
  ctx.maxSubframes = 1u << ((ctx.encoderOptions >> 3) & 7);
  ctx.minSubframeLength = samplesPerFrame / ctx.maxSubframes;
  ctx.levels = wmaBitLength(ctx.maxSubframes);
  ctx.validBits = plan.stream.validBits;
  ctx.lengthFieldBits = wmaBitLength(static_cast<uint32_t>(plan.stream.blockAlign) * 8);
  ctx.lfeChannel = lfeChannelOf(plan.stream.channelMask);
  if (ctx.minSubframeLength < 4) return kWmaNotSupported;
  buildBands(ctx);
  buildBandMap(ctx);
  if (!buildDefaultMatrices(ctx) || !buildCodeTables(ctx) || !allocateChannels(ctx)) return kWmaOutOfMemory;
  resetWmaCodingState(ctx);
  return kWmaOk;
}

void resetWmaCodingState(WmaDecoderContext& ctx) {
  for (uint32_t c = 0; c < ctx.channels; ++c) {
    WmaChannel& ch = ctx.channelRecords[c];
    // Clearing the flag is enough to retire the old scale factors; their values stay in the
    // record.
    ch.hasScaleFactors = false;
    ch.subframeCount = 0;
    ch.assigned = 0;
    ch.currentSubframe = 0;
    ch.decodedSamples = 0;
  }
  ctx.frame.mixingPresent = false;
}

}  // namespace audiosrv
