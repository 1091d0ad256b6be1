// The fake host's JPEG decoder: libjpeg decodes the data the engine hands over, and the
// pixels go into the buffer the engine gives back through ZI_GetDecodeImageBuffer.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTJPEG_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTJPEG_H

#include "public/ZI_Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A JPEG decoded to opaque 0xAARRGGBB pixels; false when libjpeg refuses the data.
bool DecodeJpegPixels(const uint8_t* data, size_t length, int* width, int* height, std::vector<uint32_t>* pixels);

// A DecodeJpegImage callback for FakeHost::decodeJpegImage: decodes, asks the engine for
// the buffer, writes the pixels and reports the end of the decode. 1 when decoded, else 0.
int16_t FakeHostDecodeJpeg(PX_Object* player, uint32_t requestId, const ZI_ImageData* image);

#endif
