// A Cook client session over the audio server: codec data built for the tests, open, and
// decodes of whole frames one at a time; also the alignment of a decode with a reference.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioClient.h"

namespace audiosrv_test {

constexpr int kCookFrameBytes = 186;  // the frame size of both sample streams
constexpr int kCookSampleRate = 44100;

// One codec data header; the coupling fields are written from version 0x01000003 on and the
// channel mask for version 0x02000000 only.
struct CookHeaderFields {
  uint32_t version = 0x01000003;
  uint16_t samplesPerFrame = 1024;
  uint16_t regions = 47;
  uint16_t couplingStart = 0;
  uint16_t couplingBits = 0;
  uint32_t channelMask = 0;
};
std::vector<uint8_t> cookHeader(const CookHeaderFields& fields);

// The codec data of the two sample streams.
std::vector<uint8_t> cookMonoCodecData();    // 8 bytes, version 0x01000002, 47 regions
std::vector<uint8_t> cookStereoCodecData();  // 16 bytes, joint stereo from region 6, 5-bit coupling

struct CookOpen {
  std::vector<uint8_t> codecData;
  int32_t codecDataBytes = -1;  // the length sent at 0x10; -1 sends the codec data's size
  int32_t frameBytes = kCookFrameBytes;
  int32_t channels = 1;
  int32_t sampleRate = kCookSampleRate;
};

// Selects Cook; true when the server acknowledged it.
bool selectCook(AudioClient& client);

// Places the codec data in the input segment and opens; true when the open answered. Word 0
// then holds the tag or -1; the returned budget is in `budget` when given.
bool openCook(AudioClient& client, const CookOpen& open, int32_t* budget = nullptr);

struct CookDecoded {
  std::vector<int16_t> pcm;
  std::vector<int32_t> pcmBytes;  // per decode
  std::vector<int32_t> consumed;  // per decode
};

// Decodes `frames` one frame of `frameBytes` after another; false when a decode is not answered.
bool decodeCookFrames(AudioClient& client, const std::vector<uint8_t>& frames, int frameBytes, int outputChannels,
                      CookDecoded* decoded);

// Channel `channel` of interleaved `got` against channel `referenceChannel` of `reference`, at
// the lag within +-maxLag sample frames where they correlate best: the signal-to-noise ratio
// in dB over the overlapping part.
double alignedChannelSnr(const std::vector<int16_t>& got, int gotChannels, int channel,
                         const std::vector<int16_t>& reference, int referenceChannels, int referenceChannel,
                         int maxLag);

// Each channel of interleaved `samples` summed over a sliding window of `width` sample frames: a
// low-pass that keeps what lies below the coarsely coded upper band.
std::vector<int16_t> lowPassed(const std::vector<int16_t>& samples, int channels, int width);

}  // namespace audiosrv_test
