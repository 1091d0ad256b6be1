// Turns 4:2:0 pictures into 32-bit bgra rows of the same size with the fixed-point terms of
// libswscale's unscaled converter, so the pixels are the ones it makes, in about half its time.
#ifndef VIREO_PLATFORM_PICTURECONVERTER_H
#define VIREO_PLATFORM_PICTURECONVERTER_H

#include <stddef.h>
#include <stdint.h>

namespace vireo_platform {

// Widths this converter takes: those libswscale also converts whole, with no rounding of its own
// at a row's end.
const int32_t kConvertedWidthMultiple = 16;

// Whether this processor runs the converter (it needs AVX2).
bool PictureConverterAvailable();

// Whether the converter takes a picture of this size here: it is available, the width is a
// positive multiple of kConvertedWidthMultiple and the height a positive even number (libswscale
// filters a picture of an odd height rather than converting it directly).
bool PictureConverterTakes(int32_t width, int32_t height);

// Converts a width x height picture (limited-range BT.601 samples, chroma halved both ways:
// row y and column x take chroma row y / 2 and column x / 2 of their planes) into rows of
// opaque bgra. False, with nothing written, when the converter does not take the size.
bool ConvertYuv420ToBgra(const uint8_t* const planes[3], const int strides[3], int32_t width, int32_t height,
                         uint8_t* target, ptrdiff_t targetStride);

}  // namespace vireo_platform

#endif
