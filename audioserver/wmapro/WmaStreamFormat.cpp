// The WMA Pro open's option bits and the format check of its stream set-up.
#include "wmapro/WmaStreamFormat.h"

namespace audiosrv {

// Turns the open's arguments into a plan and decides whether that plan can be decoded. The
// arguments are first copied into a stream and an output description; the option bits then change
// only the output side and the decoder flags, so the check can compare the wanted output with the
// untouched stream. Two small calculations, bit length and frame size, stand apart from the plan.
uint32_t wmaBitLength(uint32_t value) {
  uint32_t bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

namespace {

uint32_t countBits(uint32_t mask) {
  uint32_t n = 0;
  // Each pass clears the lowest set bit, so mask 0x3F takes six passes.
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

void describe(const WmaOpenArguments& a, WmaOpenPlan& plan) {
  WmaStreamFormat& s = plan.stream;
  s.formatTag = static_cast<uint16_t>(a.formatTag);
  // Clamped rather than cut to 16 bits: 65538 would otherwise become 2 and pass the channel limit
  // in checkWmaFormat.
  s.channels = static_cast<uint16_t>(a.channels > 0xffff ? 0xffff : a.channels);
  s.sampleRate = a.sampleRate;
  s.averageBytesPerSecond = a.averageBytesPerSecond;
  s.blockAlign = static_cast<uint16_t>(a.blockAlign);
  s.validBits = static_cast<uint16_t>(a.validBits);
  s.channelMask = a.channelMask;
  s.encoderOptions = a.encoderOptions;
  s.advancedEncoderOptions = a.advancedEncoderOptions;
  s.advancedEncoderOptions2 = a.advancedEncoderOptions2;
  WmaPcmFormat& o = plan.output;
  o.sampleRate = a.sampleRate;
  o.channels = a.channels;
  o.channelMask = a.channelMask;
  o.containerBytes = a.containerBits / 8;
  o.validBits = a.validBits;
  o.sampleType = 0;
}

// Works on the output rate in a fixed order: replace, halve or double, then snap. With 0x20 and
// 0x80 together, 44100 doubles to 88200 and snaps back to 44100.
void applyRateOptions(const WmaOpenArguments& a, WmaOpenPlan& plan) {
  uint32_t& rate = plan.output.sampleRate;
  if (a.optionBits & 0x4) {
    if (a.rateOverride != 0)
      rate = a.rateOverride;
    else if (plan.stream.sampleRate == 32000)
      rate = 22050;
  }
  // 0x10 sets the half-rate flag but leaves the rate alone, and it wins over 0x8, which does both;
  // 0x20 counts only when neither is set.
  if (a.optionBits & 0x10) {
    plan.options.flags |= kWmaOptionHalfRate;
  } else if (a.optionBits & 0x8) {
    plan.options.flags |= kWmaOptionHalfRate;
    rate /= 2;
  } else if (a.optionBits & 0x20) {
    rate *= 2;
  }
  if (a.optionBits & 0x80) {
    if (rate % 44100 == 0)
      rate = 44100;
    else if (rate % 48000 == 0)
      rate = 48000;
  }
}

}  // namespace

WmaOpenPlan planWmaOpen(const WmaOpenArguments& a) {
  WmaOpenPlan plan;
  describe(a, plan);
  WmaPcmFormat& o = plan.output;
  if (a.optionBits & 0x1) {
    o.channelMask = a.outputChannelMask;
    o.channels = countBits(a.outputChannelMask);
  }
  // Runs after the mask override, so a six-channel mask is still cut to two channels with mask 3;
  // a mono output keeps its own mask.
  if (a.optionBits & 0x100) {
    if (o.channels > 2) o.channels = 2;
    plan.options.flags |= kWmaOptionTwoChannels;
    if (o.channels == 2) o.channelMask = 3;
  }
  if (a.optionBits & 0x40) {
    o.containerBytes = 2;
    o.validBits = 16;
  }
  if (a.optionBits & 0x2) {
    plan.options.flags |= kWmaOptionDynamicRange;
    plan.options.dynamicRangeLevel = a.dynamicRangeLevel;
  }
  applyRateOptions(a, plan);
  return plan;
}

namespace {

bool validDepth(uint32_t bits) { return bits == 16 || bits == 20 || bits == 24 || bits == 32; }

bool outputDescribable(const WmaPcmFormat& o) {
  if (o.sampleType != 0 || !validDepth(o.validBits)) return false;
  // The valid bits are rounded up to whole bytes: 20 bits need a container of at least 3.
  return o.containerBytes >= 2 && o.containerBytes <= 4 && o.containerBytes >= (o.validBits + 7) / 8;
}

}  // namespace

WmaResult checkWmaFormat(const WmaOpenPlan& plan) {
  const WmaStreamFormat& s = plan.stream;
  const WmaPcmFormat& o = plan.output;
  if (s.formatTag != 0x0166 && s.formatTag != 0x0162) return kWmaNotSupported;
  if (s.channels > 32 || s.sampleRate == 0 || s.channels == 0) return kWmaNotSupported;
  if (!outputDescribable(o) || !validDepth(s.validBits)) return kWmaNotSupported;
  if (s.averageBytesPerSecond < 0 || s.blockAlign == 0) return kWmaBadArgument;
  if (plan.options.dynamicRangeLevel > 2) return kWmaNotSupported;
  bool advanced = s.advancedEncoderOptions != 0 || s.advancedEncoderOptions2 != 0;
  if (advanced && o.sampleRate != s.sampleRate) return kWmaNotSupported;
  if (plan.options.flags & kWmaOptionRefused) return kWmaNotSupported;
  // The output may run from half the stream rate up to the full rate: for 44100, 22050 passes and
  // 22049 does not. The 64-bit factor keeps the doubling from wrapping.
  if (o.sampleRate > s.sampleRate || s.sampleRate > 2ull * o.sampleRate) return kWmaNotSupported;
  return kWmaOk;
}

uint32_t wmaSamplesPerFrame(uint32_t sampleRate, uint16_t encoderOptions) {
  uint32_t samples = sampleRate <= 16000   ? 512
                     : sampleRate <= 22050 ? 1024
                     : sampleRate <= 48000 ? 2048
                     : sampleRate <= 96000 ? 4096
                                           : 8192;
  // Bits 1 and 2 scale the base size: at 44100, option value 2 gives 4096 samples and 6 gives 512.
  // The result is a power of two in every case.
  switch ((encoderOptions >> 1) & 3) {
    case 1:
      return samples * 2;
    case 2:
      return samples / 2;
    case 3:
      return samples / 4;
    default:
      return samples;
  }
}

}  // namespace audiosrv
