// Sequence parameter set reading (ITU-T H.264 7.3.2.1.1) as far as the frame size and cropping.
// Emulation-prevention bytes are skipped as the bits are read.
#include "AvcSequenceParameters.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Reads a sequence parameter set bit by bit up to the frame size and cropping, passing over the
// fields before them because their variable lengths decide where the size begins. RbspBits
// supplies the bits and remembers a failure: later reads go on without touching memory past the
// end, so callers can test Failed once after a group of fields. ReadAvcPictureSize drives the
// skips in stream order and turns macroblock counts into the coded size, then into the cropped
// size.
const uint32_t kMaxSide = 4096;
const uint32_t kMacroblock = 16;

class RbspBits {
 public:
  RbspBits(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

  // Takes bits from the highest down and fetches a byte when the current one is used up. Past the
  // end it answers 0 and the failure stays set.
  uint32_t Bit() {
    if (m_bit == 0 && !NextByte()) return 0;
    --m_bit;
    return (m_current >> m_bit) & 1;
  }
  uint32_t Bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  // Exp-Golomb; codes longer than 32 bits mark the reader as failed.
  uint32_t Unsigned() {
    uint32_t zeros = 0;
    while (Bit() == 0) {
      // Past the end Bit keeps answering 0, so the failure test is needed to end this loop.
      if (m_failed || ++zeros > 31) {
        m_failed = true;
        return 0;
      }
    }
    // For 00101 two zeros are counted before the 1, and the two bits 01 follow: 3 + 1 = 4.
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t Signed() {
    uint32_t code = Unsigned();
    // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
    return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  bool Failed() const { return m_failed; }

 private:
  bool NextByte() {
    if (m_position >= m_size) {
      m_failed = true;
      return false;
    }
    uint8_t byte = m_data[m_position++];
    // In 00 00 03 the 03 is only padding that keeps start codes out of the data. It is dropped and
    // the count of zeros starts again.
    if (m_zeros >= 2 && byte == 3) {
      m_zeros = 0;
      return NextByte();
    }
    m_zeros = byte == 0 ? m_zeros + 1 : 0;
    m_current = byte;
    m_bit = 8;
    return true;
  }

  const uint8_t* m_data;
  uint32_t m_size;
  uint32_t m_position = 0;
  uint32_t m_zeros = 0;
  uint8_t m_current = 0;
  uint32_t m_bit = 0;
  bool m_failed = false;
};

bool HasChromaFormat(uint32_t profile) {
  static const uint32_t kProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  for (uint32_t known : kProfiles) {
    if (profile == known) return true;
  }
  return false;
}

void SkipScalingList(RbspBits& bits, uint32_t entries) {
  int32_t last = 8;
  int32_t next = 8;
  for (uint32_t j = 0; j < entries && !bits.Failed(); ++j) {
    // Once next becomes 0 the rest of the list has no deltas in the stream, so no more bits may be
    // read for it.
    if (next != 0) next = (last + bits.Signed() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

void SkipChromaFormat(RbspBits& bits) {
  uint32_t chromaFormat = bits.Unsigned();
  if (chromaFormat == 3) bits.Bit();  // separate_colour_plane_flag
  bits.Unsigned();                    // bit_depth_luma_minus8
  bits.Unsigned();                    // bit_depth_chroma_minus8
  bits.Bit();                         // qpprime_y_zero_transform_bypass_flag
  if (bits.Bit() == 0) return;
  uint32_t lists = chromaFormat == 3 ? 12 : 8;
  for (uint32_t i = 0; i < lists && !bits.Failed(); ++i) {
    // The first six lists are 4 x 4 with 16 entries, the others 8 x 8 with 64.
    if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
  }
}

bool SkipPictureOrderCount(RbspBits& bits) {
  uint32_t type = bits.Unsigned();
  if (type == 0) {
    bits.Unsigned();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (type == 1) {
    bits.Bit();
    bits.Signed();
    bits.Signed();
    uint32_t cycle = bits.Unsigned();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !bits.Failed(); ++i) bits.Signed();
  } else if (type != 2) {
    return false;
  }
  return !bits.Failed();
}

// 1080 becomes 1095 / 16 * 16 = 1088; 1088 stays as it is.
uint32_t RoundUp16(uint32_t value) { return (value + kMacroblock - 1) / kMacroblock * kMacroblock; }

// Cropped size in whole macroblocks; false when the crop eats the picture.
bool Crop(uint32_t coded, uint64_t cropSamples, uint32_t* size) {
  // Tested before the subtraction, which would otherwise wrap around.
  if (cropSamples >= coded) return false;
  *size = RoundUp16(coded - static_cast<uint32_t>(cropSamples));
  return true;
}

}  // namespace

bool ReadAvcPictureSize(const uint8_t* nal, uint32_t size, AvcPictureSize* result) {
  if (nal == nullptr || size < 1 || (nal[0] & kNalTypeMask) != kNalSequenceParameterSet) return false;
  RbspBits bits(nal + 1, size - 1);
  uint32_t profile = bits.Bits(8);
  bits.Bits(16);    // constraint flags, level_idc
  bits.Unsigned();  // seq_parameter_set_id
  if (HasChromaFormat(profile)) SkipChromaFormat(bits);
  bits.Unsigned();  // log2_max_frame_num_minus4
  if (!SkipPictureOrderCount(bits)) return false;
  bits.Unsigned();  // max_num_ref_frames
  bits.Bit();       // gaps_in_frame_num_value_allowed_flag
  // Widened before adding 1, so that the largest codes cannot wrap to a small size and pass the
  // limit below.
  uint64_t widthInMbs = uint64_t(bits.Unsigned()) + 1;
  uint64_t heightInMapUnits = uint64_t(bits.Unsigned()) + 1;
  uint32_t frameMbsOnly = bits.Bit();
  if (!frameMbsOnly) bits.Bit();  // mb_adaptive_frame_field_flag
  bits.Bit();                     // direct_8x8_inference_flag
  // A field-coded stream's map units are pairs of macroblock rows.
  uint64_t heightInMbs = heightInMapUnits * (2 - frameMbsOnly);
  if (bits.Failed() || widthInMbs * kMacroblock > kMaxSide || heightInMbs * kMacroblock > kMaxSide) return false;
  result->codedWidth = static_cast<uint32_t>(widthInMbs * kMacroblock);
  result->codedHeight = static_cast<uint32_t>(heightInMbs * kMacroblock);
  result->width = result->codedWidth;
  result->height = result->codedHeight;
  // With no cropping the coded size already set is the answer; the failure test covers the flag
  // itself being cut off.
  if (!bits.Bit()) return !bits.Failed();
  uint64_t left = bits.Unsigned();
  uint64_t right = bits.Unsigned();
  uint64_t top = bits.Unsigned();
  uint64_t bottom = bits.Unsigned();
  // Vertical offsets count two rows in frame coding and four in field coding. A 1920 x 1080 stream
  // coded as 1088 rows with a bottom offset of 4 loses 8 rows, and 1080 then rounds back up to
  // 1088.
  uint32_t cropUnitY = frameMbsOnly ? 2 : 4;
  if (bits.Failed()) return false;
  return Crop(result->codedWidth, 2 * (left + right), &result->width) &&
         Crop(result->codedHeight, cropUnitY * (top + bottom), &result->height);
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
