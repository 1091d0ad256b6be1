// The stream and output descriptions of a WMA Pro decoder, its options, and the open that
// checks them and sets the decoder up.
#pragma once

#include <cstdint>

#include "wmapro/WmaProResult.h"

namespace audiosrv {

struct WmaStreamFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  int32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t validBits = 0;
  uint32_t channelMask = 0;
  uint16_t encoderOptions = 0;
  uint16_t advancedEncoderOptions = 0;
  uint32_t advancedEncoderOptions2 = 0;
};

struct WmaPcmFormat {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t channelMask = 0;
  uint32_t validBits = 0;
  uint32_t containerBytes = 0;
  uint32_t sampleType = 0;
};

constexpr uint16_t kWmaOptionHalfRate = 0x2;
constexpr uint16_t kWmaOptionRefused = 0x8;
constexpr uint16_t kWmaOptionDynamicRange = 0x80;
constexpr uint16_t kWmaOptionTwoChannels = 0x100;

struct WmaDecoderOptions {
  uint16_t flags = 0;
  uint16_t dynamicRangeLevel = 0;
};

// The open's arguments, as the codec operation hands them over.
struct WmaOpenArguments {
  uint16_t optionBits = 0;
  uint16_t dynamicRangeLevel = 0;
  uint32_t outputChannelMask = 0;
  uint32_t rateOverride = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  int32_t averageBytesPerSecond = 0;
  uint32_t validBits = 0;
  uint32_t formatTag = 0;
  uint32_t channelMask = 0;
  uint16_t encoderOptions = 0;
  uint32_t blockAlign = 0;
  uint32_t containerBits = 0;
  uint16_t advancedEncoderOptions = 0;
  uint32_t advancedEncoderOptions2 = 0;
};

struct WmaOpenPlan {
  WmaStreamFormat stream;
  WmaPcmFormat output;
  WmaDecoderOptions options;
};

// Applies the open's option bits in their order: the stream and output descriptions the
// stream set-up gets.
WmaOpenPlan planWmaOpen(const WmaOpenArguments& args);

// The format check of the stream set-up.
WmaResult checkWmaFormat(const WmaOpenPlan& plan);

// Samples per frame at the stream rate, by rate and encoder options; 0 when unusable.
uint32_t wmaSamplesPerFrame(uint32_t sampleRate, uint16_t encoderOptions);

// Number of bits needed to write `value`.
uint32_t wmaBitLength(uint32_t value);

}  // namespace audiosrv
