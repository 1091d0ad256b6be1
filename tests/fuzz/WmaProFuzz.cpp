// libFuzzer target: random packets fed to an opened WMA Pro decoder. The first bytes choose the
// stream (channels, valid bits, encoder options, packet size); the rest is cut into packets and
// fed as a client does, ending with the end of input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wmapro/WmaDecoderState.h"

using namespace audiosrv;

namespace {

constexpr size_t kSetupBytes = 5;

WmaOpenArguments streamOf(const uint8_t* d) {
  static const uint32_t kValidBits[] = {16, 20, 24, 32};
  WmaOpenArguments a;
  a.sampleRate = 48000;
  a.channels = 1u + d[0] % 8;
  a.averageBytesPerSecond = 24000;
  a.validBits = kValidBits[d[1] % 4];
  a.formatTag = 0x0162;
  a.channelMask = (1u << a.channels) - 1;
  // Only the switches the decoder accepts, never the lossless pattern.
  a.encoderOptions = static_cast<uint16_t>(((d[2] << 8) | d[3]) & 0x01fe);
  a.blockAlign = (d[4] + 1u) * 64;
  a.containerBits = 32;
  // Spare bits of the valid-bits byte ask for half rate and for a fold-down to stereo.
  if (d[1] & 0x4) a.optionBits |= 0x8;
  if (d[1] & 0x8) {
    a.optionBits |= 0x1;
    a.outputChannelMask = 3;
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetupBytes) return 0;
  WmaOpenArguments args = streamOf(data);
  WmaDecoderState decoder;
  WmaOpenPlan plan;
  if (decoder.open(args, &plan) != kWmaOk) return 0;
  std::vector<uint8_t> pcm(kWmaPcmLimitBytes);
  int32_t state = kFeedRoom;
  size_t at = kSetupBytes;
  for (int calls = 0; calls < 10000; ++calls) {
    if (at < size && (state == kFeedRoom || state == kFeedRefused)) {
      size_t n = size - at < args.blockAlign ? size - at : args.blockAlign;
      decoder.decode(data + at, static_cast<int32_t>(n), &state, pcm.data(), static_cast<uint32_t>(pcm.size()));
      if (state != kFeedRefused) at += n;
      continue;
    }
    if (decoder.decode(nullptr, 0, &state, pcm.data(), static_cast<uint32_t>(pcm.size())) < 0) break;
  }
  return 0;
}
