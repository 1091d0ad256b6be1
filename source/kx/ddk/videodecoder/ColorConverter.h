// YUV 4:2:0 to RGB conversion: the colour table, the span, single-pixel and whole-frame
// converters, and the dispatchers over a decoded-frame record.
#ifndef VIREO_VIDEODECODER_COLORCONVERTER_H
#define VIREO_VIDEODECODER_COLORCONVERTER_H

#include <stdint.h>

#include "DecodedFrameRecord.h"
#include "FrameworkMemory.h"

// Three tables of packed 10-bit lanes (blue bits 2-11, green 12-21, red 22-31); see ColorPixel.h.
struct ColorConverter_t {
  uint32_t y[256];
  uint32_t v[256];
  uint32_t u[256];
};
static_assert(sizeof(ColorConverter_t) == 3072, "the colour table is three tables of 256 words");

class CVP6Lib;

void SetYImpact(ColorConverter_t* table);
void SetUVImpact(ColorConverter_t* table);
ColorConverter_t* OpenColorConverter(IAllocator* allocator);
void CloseColorConverter(ColorConverter_t* table);
ColorConverter_t* OpenColorConverterVP6(CVP6Lib* lib);
void CloseColorConverterVP6(CVP6Lib* lib, ColorConverter_t* table);

// 16-bit pixel layouts.
enum EPixelFormat {
  EPixelFormat_RGB555 = 4,
  EPixelFormat_RGB565Gap = 5,  // red 11-15, green 6-10, bit 5 clear, blue 0-4
  EPixelFormat_ARGB4444 = 6,
};

enum { SMImageKind_BGR24 = 2, SMImageKind_BGRA = 3 };

// Destination of a whole-frame conversion.
struct SMImage_t {
  int32_t kind;
  int32_t width;
  int32_t height;
  int32_t bottomUp;  // rows stored last row first
  int32_t rowBytes;
  uint8_t* pixels;
};

// Span converters: `count` pixels from (x, y). The two unnamed sizes are the frame's, unused.
void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* destination,
                                int32_t count, int32_t x, int32_t row);
void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                 const uint16_t* y, const uint16_t* u, const uint16_t* v, uint32_t* destination,
                                 int32_t count, int32_t x, int32_t row);
void ConvertCharYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                  const uint8_t* u, const uint8_t* v, uint32_t* destination, int32_t x, int32_t row);
void ConvertShortYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                   const uint16_t* u, const uint16_t* v, uint32_t* destination, int32_t x, int32_t row);
void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                 const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t count, int32_t x,
                                 int32_t row, int32_t format);
void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                  const uint16_t* u, const uint16_t* v, uint16_t* destination, int32_t count, int32_t x,
                                  int32_t row, int32_t format);
void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                   const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t x, int32_t row,
                                   int32_t format);
void ConvertShortYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                    const uint16_t* u, const uint16_t* v, uint16_t* destination, int32_t x, int32_t row,
                                    int32_t format);

// The span converters come in instruction-set forms chosen at run time; every form gives the
// per-pixel rule's bytes. The forms are named so that tests and benchmarks can hold one against
// another; a form the processor lacks runs the portable one.
enum ColorConverterForm : int32_t {
  ColorConverterForm_Portable = 0,
  ColorConverterForm_SSE2 = 1,
  ColorConverterForm_AVX2 = 2,
};
bool ColorConverterHasForm(ColorConverterForm form);
ColorConverterForm ColorConverterBestForm();
void ConvertYUV12ToRGBASpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                              const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* destination,
                              int32_t count, int32_t x, int32_t row);
void ConvertYUV12ToRGBASpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                              const uint16_t* y, const uint16_t* u, const uint16_t* v, uint32_t* destination,
                              int32_t count, int32_t x, int32_t row);
void ConvertYUV12ToRGB16SpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride,
                               int32_t uvStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format);
void ConvertYUV12ToRGB16SpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride,
                               int32_t uvStride, const uint16_t* y, const uint16_t* u, const uint16_t* v,
                               uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format);

// Whole frames of the record's size (cut to the image's size) into an image.
void ConvertCharYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image);
void ConvertShortYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image);
void ConvertCharYUV12AToBGRA(const DecodedFrameRecord* record, SMImage_t* image);
void ConvertShortYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image);
void ConvertCharYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image);

// Dispatchers over a record; without planes they write opaque black (32-bit) or 0 (16-bit).
int32_t BlitYUVto32(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint32_t* destination);
int32_t BlitYUVto32Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint32_t* destination);
int32_t BlitYUVto16(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint16_t* destination,
                    int32_t format);
int32_t BlitYUVto16Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint16_t* destination,
                          int32_t format);
// 0 when converted (or nothing to do); kUnsupportedImageKind for an image kind other than 2 or 3.
const int32_t kUnsupportedImageKind = 0x32;
int32_t CreateBGRAFromYUV(const DecodedFrameRecord* record, SMImage_t* image);

#endif
