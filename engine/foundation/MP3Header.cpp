// MP3 frame-header tables and the frame count of a whole MP3 blob.
#include "foundation/MP3Header.h"

#include <cstring>

namespace {

// Kilobits per second by bitrate index, per row: MPEG-1 Layer I, II, III; MPEG-2/2.5
// Layer I; MPEG-2/2.5 Layers II and III.
constexpr uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Parse halves these once per version step: 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

// What Parse reads from a four-byte header. It is filled only when Parse returns true; after a
// failure the members are not set.
struct Fields {
  uint32_t version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t layer;    // 1..3
  uint32_t bitrate;  // bits per second
  uint32_t rate;
  uint32_t rateIndex;
  uint32_t padding;
  uint32_t channels;
  // Length of the whole frame with its header; always a multiple of 8.
  uint32_t frameBits;
  uint32_t samplesPerFrame;
};

// The caller must make sure that four bytes can be read at h; only null is checked here.
bool Parse(const uint8_t* h, Fields* f) {
  if (!h || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  uint32_t versionBits = (h[1] >> 3) & 3;
  uint32_t layerBits = (h[1] >> 1) & 3;
  uint32_t bitrateIndex = h[2] >> 4;
  uint32_t rateIndex = (h[2] >> 2) & 3;
  // Refuses the reserved version, layer and rate codes, and bitrate indexes 0 and 15, whose table
  // entries are 0. Rate index 3 would also read past kMpeg1Rates.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  f->version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  f->layer = 4 - layerBits;
  int row = f->version == 0 ? int(f->layer) - 1 : (f->layer == 1 ? 3 : 4);
  f->bitrate = uint32_t(kBitrates[row][bitrateIndex]) * 1000;
  f->rate = kMpeg1Rates[rateIndex] >> f->version;
  f->rateIndex = rateIndex;
  f->padding = (h[2] >> 1) & 1;
  f->channels = (h[3] >> 6) == 3 ? 1 : 2;
  if (f->layer == 1) {
    f->samplesPerFrame = 384;
    f->frameBits = (f->bitrate * 12 / f->rate + f->padding) * 32;
  } else {
    f->samplesPerFrame = (f->layer == 3 && f->version != 0) ? 576 : 1152;
    uint32_t factor = (f->layer == 3 && f->version != 0) ? 72 : 144;
    // The division drops the fraction before padding is added: MPEG-1 Layer III at 128000 bits per
    // second and 44100 Hz gives 417 bytes, or 418 with padding.
    f->frameBits = (f->bitrate * factor / f->rate + f->padding) * 8;
  }
  return true;
}

}  // namespace

int DecodeHeader(const uint8_t* header, MP3INFO* info) {
  Fields f;
  if (!Parse(header, &f)) {
    std::memset(info, 0, sizeof(*info));
    return 0;
  }
  info->frameBits = f.frameBits;
  info->samplesPerFrame = f.samplesPerFrame;
  info->version = f.version;
  info->rateIndex = f.rateIndex;
  info->channels = f.channels;
  // For example, 1152 samples at 44100 Hz last about 26.12 ms.
  info->frameMilliseconds = double(f.samplesPerFrame) * 1000.0 / double(f.rate);
  return 1;
}

// All three out pointers must be valid, since they are written on failure too, as zeros.
int DecodeHeader(const uint8_t* header, uint32_t* frameBits, uint32_t* samplesPerFrame, uint32_t* bitrate) {
  Fields f;
  if (!Parse(header, &f)) {
    *frameBits = *samplesPerFrame = *bitrate = 0;
    return 0;
  }
  *frameBits = f.frameBits;
  *samplesPerFrame = f.samplesPerFrame;
  *bitrate = f.bitrate;
  return 1;
}

uint32_t MP3SampleRate(const uint8_t* header) {
  Fields f;
  return Parse(header, &f) ? f.rate : 0;
}

// Searches for the first believable frame and estimates the total from its size, taking the other
// frames to be equally long. Either out pointer may be null.
int GetMP3SoundInfo(const uint8_t* data, uint32_t length, uint32_t* sampleCount, uint32_t* sampleRate) {
  if (!data || (length >= 4 && std::memcmp(data, "RIFF", 4) == 0)) return 0;
  // Testing length >= 4 first keeps the unsigned length - 4 from wrapping.
  for (uint32_t at = 0; length >= 4 && at <= length - 4; ++at) {
    Fields first;
    if (data[at] != 0xFF || !Parse(data + at, &first)) continue;
    uint32_t frameBytes = first.frameBits / 8;
    uint32_t rest = length - at;
    Fields second;
    // Sync bits can turn up by chance, so a header counts only if its frame ends exactly with the
    // data or another valid header follows it.
    bool exact = frameBytes == rest;
    bool followed = frameBytes > 0 && uint64_t(frameBytes) + 4 <= rest && Parse(data + at + frameBytes, &second);
    if (!exact && !followed) continue;
    uint32_t counted = length;
    // A closing 128-byte block that starts with TAG is an ID3v1 tag, not audio.
    if (length >= 128 && std::memcmp(data + length - 128, "TAG", 3) == 0) counted -= 128;
    // The added 1 lets a last frame that is one byte short still count: 833 bytes in frames of 417
    // give 2.
    uint64_t count = exact ? uint64_t(counted) / frameBytes : (uint64_t(counted) + 1) / frameBytes;
    count *= first.samplesPerFrame;
    if (sampleCount) *sampleCount = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
    if (sampleRate) *sampleRate = first.rate;
    return 1;
  }
  return 0;
}

// The fallback is returned only when the data does not begin with a usable header; unlike
// GetMP3SoundInfo, this does not search for one.
int32_t MP3BlockSampleCount(const uint8_t* data, uint32_t length, int32_t fallback) {
  Fields first;
  if (!data || length < 4 || !Parse(data, &first) || first.frameBits < 8) return fallback;
  uint64_t total = 0;
  // At other rates the first frame's size stands for all and a partial tail is dropped: 1000 bytes
  // in frames of 417 give 2 frames. At these two rates each header is read in turn, so frame sizes
  // may vary and a last frame that is cut short still counts.
  if (first.rate != 16000 && first.rate != 24000) {
    total = uint64_t(length / (first.frameBits / 8)) * first.samplesPerFrame;
  } else {
    Fields frame;
    for (uint32_t at = 0; at + 4 <= length && Parse(data + at, &frame) && frame.frameBits >= 8;
         at += frame.frameBits / 8) {
      total += frame.samplesPerFrame;
    }
  }
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
}
