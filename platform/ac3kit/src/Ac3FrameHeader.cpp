// Reads AC-3 sync and bit-stream information with a bounded bit reader (see Ac3FrameHeader.h).
#include "Ac3FrameHeader.h"

namespace ac3kit {
namespace {

constexpr uint16_t kBitRatesKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int32_t kSampleRates[3] = {48000, 44100, 32000};
// Full-range channels of each audio coding mode.
constexpr int32_t kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kNoExtension = 0x3fff;

// Reads bits most significant first and reports running past the end instead of reading it.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t count) : bytes_(bytes), bits_(count * 8) {}

  uint32_t read(unsigned width) {
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 1) | readBit();
    return value;
  }
  void skip(size_t width) { position_ += width; }
  bool overrun() const { return position_ > bits_; }

 private:
  uint32_t readBit() {
    size_t at = position_++;
    if (at >= bits_) return 0;
    return (bytes_[at / 8] >> (7 - at % 8)) & 1;
  }

  const uint8_t* bytes_;
  size_t bits_;
  size_t position_ = 0;
};

// Skips the fields that come once per programme (repeated for the second mono channel).
void skipProgrammeFields(BitReader& bits) {
  bits.skip(5);                    // dialogue normalisation
  if (bits.read(1)) bits.skip(8);  // compression gain
  if (bits.read(1)) bits.skip(8);  // language code
  if (bits.read(1)) bits.skip(7);  // mixing level and room type
}

uint32_t readExtensions(BitReader& bits) {
  uint32_t first = bits.read(1) ? bits.read(14) | 0x4000 : kNoExtension;
  uint32_t second = bits.read(1) ? bits.read(14) | 0x4000 : kNoExtension;
  if (first == kNoExtension && second == kNoExtension) return 0xffffffffu;
  return first << 16 | second;
}

}  // namespace

ByteOrder syncOrder(const uint8_t* bytes, size_t count) {
  if (count < 2) return ByteOrder::kNone;
  if (bytes[0] == 0x0b && bytes[1] == 0x77) return ByteOrder::kStream;
  if (bytes[0] == 0x77 && bytes[1] == 0x0b) return ByteOrder::kSwapped;
  return ByteOrder::kNone;
}

uint32_t frameBytesOf(uint8_t sizeByte) {
  unsigned rateCode = sizeByte >> 6;
  unsigned sizeCode = sizeByte & 0x3f;
  if (rateCode > 2 || sizeCode >= 38) return 0;
  uint32_t kbps = kBitRatesKbps[sizeCode / 2];
  uint32_t words = 0;
  if (rateCode == 0) words = kbps * 2;
  if (rateCode == 1) words = kbps * 320 / 147 + (sizeCode & 1);
  if (rateCode == 2) words = kbps * 3;
  return words * 2;
}

bool readFrameHeader(const uint8_t* frame, size_t count, Ac3FrameHeader* header) {
  if (count < 6 || syncOrder(frame, count) != ByteOrder::kStream) return false;
  header->frameBytes = frameBytesOf(frame[4]);
  if (header->frameBytes == 0 || header->frameBytes > count) return false;
  header->sampleRate = kSampleRates[frame[4] >> 6];
  header->bitRate = kBitRatesKbps[(frame[4] & 0x3f) / 2] * 1000;

  BitReader bits(frame + 5, header->frameBytes - 5);
  uint32_t bsid = bits.read(5);
  if (bsid > 8) return false;
  bits.skip(3);  // bit-stream mode
  uint32_t mode = bits.read(3);
  if ((mode & 1) && mode != 1) bits.skip(2);  // centre mix level
  if (mode & 4) bits.skip(2);                 // surround mix level
  if (mode == 2) bits.skip(2);                // Dolby surround mode
  uint32_t lfe = bits.read(1);
  header->channels = kModeChannels[mode] + static_cast<int32_t>(lfe);
  skipProgrammeFields(bits);
  if (mode == 0) skipProgrammeFields(bits);
  bits.skip(2);  // copyright and original bit stream
  if (bsid == 6) {
    header->extendedBsi = readExtensions(bits);
  } else {
    header->extendedBsi = 0xffffffffu;
    if (bits.read(1)) bits.skip(14);  // time codes
    if (bits.read(1)) bits.skip(14);
  }
  if (bits.read(1)) bits.skip((bits.read(6) + 1) * 8);  // additional information
  return !bits.overrun();
}

}  // namespace ac3kit
