// The AC-3 client session of the tests (see Ac3Session.h).
#include "Ac3Session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audiosrv_test {
namespace {

using audiosrv::kTagAc3;

// Every value the set-up leaves to the kit's defaults is sent as "not given".
constexpr int32_t kNotGiven = -1;
// Bounds both loops below, so a server that keeps answering without moving through the stream
// cannot hang a test.
constexpr int kMaxCalls = 10000;

// The command block holds only 32-bit integers, so a float travels as its bit pattern: -1.0f is
// sent as 0xbf800000, where a plain cast would send 0xffffffff.
int32_t floatBits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Copies the next piece of the stream to the start of the kit's buffer and returns its length,
// which is shorter than the buffer only at the stream's end. `at` must not lie beyond the stream,
// because the subtraction is unsigned.
size_t fill(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& stream, size_t at) {
  size_t n = std::min(static_cast<size_t>(buffer.bytes), stream.size() - at);
  std::memcpy(client.input() + buffer.offset, stream.data() + at, n);
  return n;
}

// On success `*at` stands behind the bytes this phase consumed, and decodeAc3 goes on from there
// instead of from the beginning.
bool readStreamInformation(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& stream, size_t* at,
                           Ac3Decoded* decoded, std::string* why) {
  for (int call = 0; call < kMaxCalls && *at < stream.size(); ++call) {
    size_t n = fill(client, buffer, stream, *at);
    if (!client.command(audiosrv::kCmdOpen, {{0x14, 2}, {0x10, static_cast<int32_t>(n)}}) ||
        client.word(0) != kTagAc3) {
      *why = "stream information failed: word 0 = " + std::to_string(client.word(0));
      return false;
    }
    *at += static_cast<size_t>(client.word(0x20));
    // The format words are taken only once 0x24 reads 1; until then each round offers the kit the
    // bytes that follow those it consumed.
    if (client.word(0x24) == 1) {
      decoded->sampleRate = client.word(0x14);
      decoded->channels = client.word(0x18);
      decoded->bitRate = client.word(0x10);
      return true;
    }
    // With nothing consumed, the next round would send the same bytes again.
    if (client.word(0x20) == 0) break;
  }
  *why = "the kit never finished its initialisation";
  return false;
}

}  // namespace

bool setUpAc3(AudioClient& client, const Ac3Options& options, Ac3Buffer* buffer, int segmentId) {
  int32_t selected = 0;
  // select also returns true when the server acknowledges but refuses the tag, leaving 0 in
  // `selected`, so both have to be checked.
  if (!client.select(kTagAc3, &selected) || selected != kTagAc3) return false;
  std::initializer_list<Field> fields = {{0x08, segmentId == -1 ? client.inputId() : segmentId},
                                         {0x14, 1},
                                         {0x20, kNotGiven},
                                         {0x24, kNotGiven},
                                         {0x28, kNotGiven},
                                         {0x2c, kNotGiven},
                                         {0x30, kNotGiven},
                                         {0x34, kNotGiven},
                                         {0x38, options.routing},
                                         {0x3c, floatBits(-1.0f)},
                                         {0x40, floatBits(-1.0f)},
                                         {0x44, floatBits(-1.0f)},
                                         {0x48, kNotGiven},
                                         {0x4c, options.wideSamples}};
  if (!client.command(audiosrv::kCmdOpen, fields) || client.word(0) != kTagAc3) return false;
  // Offset 0x20 carried kNotGiven on the way in and holds the buffer's size in the answer, so it
  // is read only after the command has succeeded.
  buffer->offset = client.word(0x1c);
  buffer->bytes = client.word(0x20);
  // This has to follow the open, because attachOutput takes the segment's id from word 4 of the
  // answer.
  return client.attachOutput() != nullptr;
}

bool decodeAc3(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& stream, Ac3Decoded* decoded,
               std::string* why) {
  size_t at = 0;
  if (!readStreamInformation(client, buffer, stream, &at, decoded, why)) return false;
  for (int call = 0; call < kMaxCalls && at < stream.size(); ++call) {
    size_t n = fill(client, buffer, stream, at);
    if (!client.command(audiosrv::kCmdDecode, {{0x08, static_cast<int32_t>(n)}}) || client.word(0) != kTagAc3) {
      *why = "decode not answered: word 0 = " + std::to_string(client.word(0));
      return false;
    }
    int32_t pcmBytes = client.word(0x04);
    int32_t step = client.word(0x10);
    // Offset 0x08 carries the byte count in and a status out. A negative status is counted and the
    // loop goes on, so one bad frame does not end the session.
    if (client.word(0x08) < 0) ++decoded->decodeErrors;
    const uint8_t* pcm = client.attachOutput();
    // Each decode's PCM is read from the start of the same segment, so it is copied out before the
    // next command.
    decoded->pcm.insert(decoded->pcm.end(), pcm, pcm + pcmBytes);
    decoded->extendedBsi = static_cast<uint32_t>(client.word(0x1c));
    // A step of 0 that still delivered PCM is progress, and the same position is offered again;
    // only a call that gives neither ends the loop.
    if (step == 0 && pcmBytes == 0) break;
    at += static_cast<size_t>(step);
  }
  return true;
}

// Empty `bytes` still sends a decode, with a count of 0. Nothing is cut to the buffer's size here,
// unlike in fill, so the caller must keep `bytes` within the segment.
bool decodeOnce(AudioClient& client, const Ac3Buffer& buffer, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) std::memcpy(client.input() + buffer.offset, bytes.data(), bytes.size());
  return client.command(audiosrv::kCmdDecode, {{0x08, static_cast<int32_t>(bytes.size())}}) &&
         client.word(0) == kTagAc3;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFixture(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An odd last byte stays where it is: {1, 2, 3} becomes {2, 1, 3}.
std::vector<uint8_t> swapBytePairs(std::vector<uint8_t> bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

std::vector<int16_t> samples16(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> samples24To16(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> samples(pcm.size() / 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    int32_t value;
    std::memcpy(&value, pcm.data() + i * 4, 4);
    // Drops the low 8 of the 24 bits: 0x123456 becomes 0x1234.
    samples[i] = static_cast<int16_t>(value >> 8);
  }
  return samples;
}

// Samples are interleaved, so `i` steps over whole frames and `k` picks the channel. An error of 1
// on samples of 1000 gives 10 * log10(1000000 / 1) = 60 dB.
double lowestChannelSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& reference,
                        const std::vector<int>& order) {
  size_t channels = order.size();
  if (got.size() != reference.size() || channels == 0 || got.size() % channels != 0) return -1;
  double lowest = 1000;
  for (size_t k = 0; k < channels; ++k) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < got.size(); i += channels) {
      double want = reference[i + order[k]];
      signal += want * want;
      noise += (got[i + k] - want) * (got[i + k] - want);
    }
    // An exact match has no noise to divide by and counts as 1000 dB, the value `lowest` starts
    // from.
    double snr = noise == 0 ? 1000 : 10 * std::log10(signal / noise);
    lowest = std::min(lowest, snr);
  }
  return lowest;
}

}  // namespace audiosrv_test
