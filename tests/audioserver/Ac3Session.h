// An AC-3 client session over the audio server as a device client runs one: select, set-up,
// stream information until the kit is initialised, then decodes that drop the bytes the server
// says were consumed or are to be skipped. Also the fixtures and the comparison with ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AudioClient.h"

namespace audiosrv_test {

struct Ac3Options {
  int32_t routing = -1;
  int32_t wideSamples = 0;
};

struct Ac3Decoded {
  std::vector<uint8_t> pcm;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitRate = 0;
  uint32_t extendedBsi = 0;
  int decodeErrors = 0;
};

struct Ac3Buffer {
  int32_t offset = 0;  // of the kit's input buffer inside the client's input segment
  int32_t bytes = 0;
};

constexpr uint32_t kInputSegmentBytes = 8192;

// Selects AC-3 and runs the set-up in the client's input segment, which must exist, or in the
// segment `segmentId` names. False when either fails.
bool setUpAc3(AudioClient& client, const Ac3Options& options, Ac3Buffer* buffer, int segmentId = -1);

// Runs stream information and decodes over the whole stream after a set-up.
bool decodeAc3(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& stream, Ac3Decoded* decoded,
               std::string* why);

// One decode of `bytes` placed at the start of the kit's input buffer.
bool decodeOnce(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& bytes);

std::vector<uint8_t> readFixture(const std::string& name);
// What `dd conv=swab` makes of a stream: the bytes of each 16-bit word exchanged.
std::vector<uint8_t> swapBytePairs(std::vector<uint8_t> bytes);
std::vector<int16_t> samples16(const std::vector<uint8_t>& pcm);
// 24-bit values in 32-bit words taken to 16 bits.
std::vector<int16_t> samples24To16(const std::vector<uint8_t>& pcm);

// The lowest signal-to-noise ratio in dB over the channels of `got` against `reference`, with
// `got`'s channel k compared to the reference's channel order[k]; -1 when the sizes differ.
double lowestChannelSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& reference,
                        const std::vector<int>& order);

}  // namespace audiosrv_test
