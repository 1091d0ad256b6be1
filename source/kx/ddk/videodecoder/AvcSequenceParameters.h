// The picture size an H.264 sequence parameter set gives, by the rule the decoder reports:
// the cropped size rounded up to whole macroblocks.
#ifndef VIREO_VIDEODECODER_AVCSEQUENCEPARAMETERS_H
#define VIREO_VIDEODECODER_AVCSEQUENCEPARAMETERS_H

#include <stdint.h>

namespace kx {
namespace ddk {
namespace videodecoder {

const uint8_t kNalTypeMask = 0x1F;
enum {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSequenceParameterSet = 7,
  kNalPictureParameterSet = 8,
  kNalAccessUnitDelimiter = 9,
};

struct AvcPictureSize {
  uint32_t width;
  uint32_t height;
  uint32_t codedWidth;  // before cropping
  uint32_t codedHeight;
};

// Reads the SPS NAL unit (header byte included). False when the unit is not an SPS, is cut short
// or malformed, or names a picture larger than 4096 on a side.
bool ReadAvcPictureSize(const uint8_t* nal, uint32_t size, AvcPictureSize* result);

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
