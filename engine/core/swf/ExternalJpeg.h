// JPEG data of bitmap tags made ready for a decoder outside the engine (the host's), which
// takes one complete, plain JPEG stream.
#ifndef VIREO_CORE_SWF_EXTERNALJPEG_H
#define VIREO_CORE_SWF_EXTERNALJPEG_H

#include <cstdint>

class Allocator;

// Joins a movie's JPEGTables body (without its final end-of-image marker) and a DefineBits
// image (without its leading start-of-image marker) into one stream from the main allocator,
// which the caller frees. False, with nothing made, when a part is missing or empty or the
// allocation fails.
bool GetExternallyDecodableJpegFromDefineBits(Allocator* allocator, const uint8_t* tables, int32_t tablesLength,
                                              const uint8_t* image, int32_t imageLength, uint8_t** outData,
                                              int32_t* outLength);

// Cleans a DefineBitsJPEG2/3 stream in place: drops a leading end-of-image/start-of-image
// pair written before the real start, and neutralises an end-of-image marker that joins two
// streams before the first scan. Always true.
bool GetExternallyDecodableJpegFromDefineBitsJPEG(uint8_t* data, int32_t* length);

#endif
