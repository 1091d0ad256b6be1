// What the device sound emulator reads of a sound file before it plays it: where the MP3 frames
// begin, their rate and channel count, and the files it refuses outright (RIFF and ASF).
#include "DeviceSoundEmulator.h"

namespace glint {

namespace {

// Kilobits per second by bitrate index: MPEG-1 Layers I, II, III; MPEG-2 and 2.5 Layer I;
// MPEG-2 and 2.5 Layers II and III.
const uint16_t kMp3Bitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
const uint32_t kMp3Mpeg1Rates[3] = {44100, 48000, 32000};

// The header object's GUID that starts every ASF (WMA, WMV) file.
const uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint32_t kId3v1TagBytes = 128;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithBytes(const uint8_t* data, uint32_t length, const uint8_t* prefix, uint32_t prefixLength) {
  if (length < prefixLength) return false;
  for (uint32_t i = 0; i < prefixLength; ++i) {
    if (data[i] != prefix[i]) return false;
  }
  return true;
}

bool IsRefusedContainer(const uint8_t* data, uint32_t length) {
  if (length > 3 && DeviceSoundEmulator::StripPrefix(reinterpret_cast<const char*>(data), "RIFF") != nullptr)
    return true;
  return length > 15 && StartsWithBytes(data, length, kAsfHeaderGuid, sizeof(kAsfHeaderGuid));
}

bool HasId3v1Tag(const uint8_t* last128) { return last128[0] == 'T' && last128[1] == 'A' && last128[2] == 'G'; }

struct FrameFacts {
  uint32_t bits;
  uint32_t rate;
  uint32_t samples;
  uint32_t channels;
};

bool DecodeFrame(const uint8_t* header, FrameFacts* facts) {
  return DeviceSoundEmulator::DecodeHeader(header, &facts->bits, &facts->rate, &facts->samples, &facts->channels);
}

}  // namespace

bool DeviceSoundEmulator::DecodeHeader(const uint8_t* header, uint32_t* frameBits, uint32_t* rate,
                                       uint32_t* samplesPerFrame, uint32_t* channels) {
  if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return false;
  uint32_t versionBits = (header[1] >> 3) & 3;
  uint32_t layerBits = (header[1] >> 1) & 3;
  uint32_t bitrateIndex = header[2] >> 4;
  uint32_t rateIndex = (header[2] >> 2) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  uint32_t version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);
  uint32_t layer = 4 - layerBits;
  uint32_t row = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
  uint32_t bitrate = uint32_t(kMp3Bitrates[row][bitrateIndex]) * 1000;
  uint32_t padding = (header[2] >> 1) & 1;
  *rate = kMp3Mpeg1Rates[rateIndex] >> version;
  *channels = (header[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1) {
    *samplesPerFrame = 384;
    *frameBits = (bitrate * 12 / *rate + padding) * 32;
    return true;
  }
  bool halfFrames = layer == 3 && version != 0;
  *samplesPerFrame = halfFrames ? 576 : 1152;
  *frameBits = (bitrate * (halfFrames ? 72 : 144) / *rate + padding) * 8;
  return true;
}

bool DeviceSoundEmulator::GetMP3SoundInfo(const uint8_t** data, uint32_t* length, uint32_t* rate, uint32_t* channels) {
  const uint8_t* bytes = *data;
  uint32_t total = *length;
  if (bytes == nullptr || IsRefusedContainer(bytes, total)) return false;
  for (uint32_t at = 0; total >= 4 && at <= total - 4; ++at) {
    FrameFacts first;
    if (bytes[at] != 0xFF || !DecodeFrame(bytes + at, &first)) continue;
    uint32_t frameBytes = first.bits / 8;
    uint32_t rest = total - at;
    FrameFacts last = first;
    bool exact = frameBytes == rest;
    bool followed =
        !exact && frameBytes > 0 && uint64_t(frameBytes) + 4 <= rest && DecodeFrame(bytes + at + frameBytes, &last);
    if (!exact && !followed) continue;
    *data = bytes + at;
    *length = rest;
    // An ID3v1 tag comes after the last frame: "TAG" in a last 128 bytes that begin inside the
    // first frame is that frame's own data, and cutting there would leave less than the frame
    // (as little as part of its header) to play.
    if (rest >= kId3v1TagBytes && rest - kId3v1TagBytes >= frameBytes && HasId3v1Tag(bytes + total - kId3v1TagBytes))
      *length -= kId3v1TagBytes;
    *rate = last.rate;
    *channels = last.channels;
    return true;
  }
  return false;
}

const char* DeviceSoundEmulator::StripPrefix(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return nullptr;
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (LowerAscii(*text) != LowerAscii(*prefix)) return nullptr;
  }
  return text;
}

}  // namespace glint
