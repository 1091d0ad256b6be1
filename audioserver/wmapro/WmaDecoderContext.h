// The WMA Pro stream context: values fixed at stream set-up, the per-channel decoding records,
// and the state one frame and one subframe leave for the reconstruction.
#pragma once

#include <cstdint>
#include <memory>

#include "wmapro/WmaBitReader.h"
#include "wmapro/WmaProCommon.h"
#include "wmapro/WmaStreamFormat.h"
#include "wmapro/WmaVlc.h"

namespace audiosrv {

// Matrix entries and rotation values are fractions in units of 2^-30.
constexpr int32_t kWmaOne = 1 << 30;

struct WmaChannel {
  // Tiling of the current frame.
  uint32_t subframeCount = 0;
  uint16_t subframeLength[kWmaMaxSubframes] = {};
  uint16_t subframeOffset[kWmaMaxSubframes] = {};
  uint32_t assigned = 0;
  uint32_t currentSubframe = 0;
  uint32_t decodedSamples = 0;
  // The subframe being decoded.
  uint32_t length = 0;
  uint32_t offset = 0;
  bool transmits = false;
  int32_t stepModifier = 0;
  uint32_t vectorCount = 0;
  // Scale factors: two sets (current and previous), the level each belongs to.
  uint32_t scaleStep = 1;
  int32_t scaleFactors[2][kWmaMaxBands] = {};
  uint32_t scaleLevel[2] = {};
  uint32_t currentSet = 0;
  bool hasScaleFactors = false;
  // This subframe's factors, either the current set or the previous one resampled.
  int32_t bandFactors[kWmaMaxBands] = {};
  int32_t maxScaleFactor = 0;
  uint32_t magnitudeOr = 0;
  // Quantised coefficients of the subframe (transform subframes) and time samples at their
  // frame position (lossless subframes); both hold one frame.
  int32_t* coefficients = nullptr;
  int32_t* samples = nullptr;
};

struct WmaChannelGroup {
  uint32_t count = 0;
  uint8_t channels[kWmaMaxChannels] = {};
  WmaGroupTransform transform = WmaGroupTransform::kNone;
  bool bandTransformed[kWmaMaxBands] = {};
  int32_t matrix[kWmaMaxChannels * kWmaMaxChannels] = {};
};

struct WmaFrameHeader {
  uint32_t lengthField = 0;
  bool sharedLayout = false;
  bool mixingPresent = false;
  int32_t mixing[kWmaMaxChannels * kWmaMaxChannels] = {};
  uint32_t dynamicRangeGain = 0;
  uint32_t trimStart = 0;
  uint32_t trimEnd = 0;
};

// The channels decoded together in one subframe and what their header said.
struct WmaSubframe {
  uint32_t channelCount = 0;
  uint8_t channels[kWmaMaxChannels] = {};
  uint32_t length = 0;
  uint32_t offset = 0;
  uint32_t level = 0;
  bool lossless = false;
  uint32_t groupCount = 0;
  bool anyTransmits = false;
  int32_t quantStep = 0;
};

struct WmaCodeTables {
  WmaVlc scaleFactorDifference;
  WmaVlc scaleFactorRunLevel;
  WmaVlc coefficientRunLevel[2];
  WmaVlc vector4;
  WmaVlc vector2;
  WmaVlc vector1;
};

struct WmaDecoderContext {
  WmaStreamFormat format;
  WmaPcmFormat output;
  WmaDecoderOptions options;
  uint32_t channels = 0;
  uint32_t samplesPerFrame = 0;
  uint32_t maxSubframes = 1;
  uint32_t minSubframeLength = 0;
  uint32_t levels = 1;
  uint32_t validBits = 16;
  uint32_t lengthFieldBits = 0;
  uint16_t encoderOptions = 0;
  int32_t lfeChannel = -1;
  // Scale-factor bands per length level: count and upper edges.
  uint32_t bandCount[kWmaMaxLevels] = {};
  uint16_t bandEnd[kWmaMaxLevels][kWmaMaxBands] = {};
  // For each (previous level, current level) the previous band covering each band's centre.
  uint8_t bandMap[kWmaMaxLevels][kWmaMaxLevels][kWmaMaxBands] = {};
  // Default decorrelation matrices by group size, entry (k, j) at [k * n + j].
  std::unique_ptr<int32_t[]> defaultMatrices;
  uint32_t defaultMatrixOffset[kWmaMaxChannels + 1] = {};
  std::unique_ptr<WmaChannel[]> channelRecords;
  std::unique_ptr<int32_t[]> channelBuffers;
  std::unique_ptr<WmaChannelGroup[]> groups;
  std::unique_ptr<WmaCodeTables> codes;
  WmaFrameHeader frame;
  WmaSubframe subframe;
  WmaBitReader* reader = nullptr;
  // What the last frame parse consumed against its length field.
  uint64_t frameStartBit = 0;
  uint64_t lastFrameBits = 0;
  uint32_t lastFrameLength = 0;
};

// Sets the context up for a checked stream: tables, bands, matrices and channel records.
WmaResult setUpWmaContext(WmaDecoderContext& ctx, const WmaOpenPlan& plan, uint32_t samplesPerFrame);

// The coding state a reset clears: per-channel scale factors and tiling.
void resetWmaCodingState(WmaDecoderContext& ctx);

}  // namespace audiosrv
