// The adapter layer over the Sorenson H.263 kit: one decoded-frame record per stream, holding
// the kit, the last frame's planes and the colour table.
#ifndef VIREO_VIDEODECODER_SORENSONDECOMPRESS_H
#define VIREO_VIDEODECODER_SORENSONDECOMPRESS_H

#include <stdint.h>

#include "ColorConverter.h"
#include "DecodedFrameRecord.h"
#include "FrameworkMemory.h"

// A setting read or written through DecompressGetSettings and DecompressSetSettings.
struct DecompressSettings {
  int32_t kind;
  int32_t value;
};

// The kit's answer when a picture's size differs from the size the adapter was opened at.
const int32_t kH263SizeChangedResult = 30;

const int32_t kSettingsDeblocking = 8;
const int32_t kSettingsUnsupported = 16;

// Null when the record, the kit or the colour table cannot be had.
DecodedFrameRecord* DecompressOpen(int32_t width, int32_t height, IAllocator* allocator);
void DecompressClose(DecodedFrameRecord* state);
int32_t DecompressGetFrameAttributes(DecodedFrameRecord* state, const uint8_t* data, uint32_t length,
                                     int32_t* frameType, int32_t* width, int32_t* height);
// The kit's result code; with an image, the frame is also converted into it.
int32_t DecompressFrame(DecodedFrameRecord* state, const uint8_t* data, uint32_t length, SMImage_t* image);
int32_t DecompressGetSettings(DecodedFrameRecord* state, DecompressSettings* settings);
int32_t DecompressSetSettings(DecodedFrameRecord* state, const DecompressSettings* settings);
void DecompressSetAlpha(DecodedFrameRecord* state, const DecodedFrameRecord* source);

#endif
