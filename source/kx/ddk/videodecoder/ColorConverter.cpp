// The converters. One template per shape serves the 8-bit and the 16-bit sample variants; the
// pixel arithmetic itself is in ColorPixel.h.
#include "ColorConverter.h"

#include <stddef.h>

#include "ColorPixel.h"
#include "VP6Lib.h"

namespace {

using namespace colorpixel;

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Luma of the conversion rule for table index i.
int32_t LumaOf(int32_t i)
{
    return (298 * Clamp(i, 16, 235) - 4767) >> 8;
}

uint32_t PackLanes(int32_t red, int32_t green, int32_t blue)
{
    return static_cast<uint32_t>(red) << 22 | static_cast<uint32_t>(green) << 12 | static_cast<uint32_t>(blue) << 2;
}

// Where the chroma sample of pixel (x, row) sits.
template <typename Sample>
struct ChromaRow {
    const Sample* u;
    const Sample* v;

    ChromaRow(const Sample* uPlane, const Sample* vPlane, int32_t uvStride, int32_t row)
        : u(uPlane + static_cast<ptrdiff_t>(row / 2) * uvStride), v(vPlane + static_cast<ptrdiff_t>(row / 2) * uvStride)
    {
    }
    uint32_t At(const ColorConverter_t* table, int32_t x) const { return Chroma(table, u[x / 2], v[x / 2]); }
};

// Walks a span: an odd first pixel alone, then pairs sharing one chroma sum, then an odd last
// pixel alone. `put` receives (index in span, packed sum).
template <typename Sample, typename Put>
void WalkSpan(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* yPlane,
              const Sample* uPlane, const Sample* vPlane, int32_t count, int32_t x, int32_t row, Put put)
{
    if (count <= 0)
        return;
    const Sample* luma = yPlane + static_cast<ptrdiff_t>(row) * yStride;
    ChromaRow<Sample> chroma(uPlane, vPlane, uvStride, row);
    int32_t index = 0;
    if (x & 1) {
        put(index++, Sum(table, chroma.At(table, x), luma[x]));
    }
    for (; index + 1 < count; index += 2) {
        int32_t column = x + index;
        uint32_t shared = chroma.At(table, column);
        put(index, Sum(table, shared, luma[column]));
        put(index + 1, Sum(table, shared, luma[column + 1]));
    }
    if (index < count)
        put(index, Sum(table, chroma.At(table, x + index), luma[x + index]));
}

template <typename Sample>
void SpanTo32(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y, const Sample* u,
              const Sample* v, uint32_t* destination, int32_t count, int32_t x, int32_t row)
{
    WalkSpan(table, yStride, uvStride, y, u, v, count, x, row,
             [destination](int32_t i, uint32_t sum) { destination[i] = ToARGB(sum); });
}

template <typename Sample>
void SpanTo16(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y, const Sample* u,
              const Sample* v, uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format)
{
    WalkSpan(table, yStride, uvStride, y, u, v, count, x, row,
             [destination, format](int32_t i, uint32_t sum) { destination[i] = To16(sum, format); });
}

// Row r of the frame in the image, honouring bottom-up storage.
uint8_t* ImageRow(const SMImage_t* image, int32_t row)
{
    int32_t stored = image->bottomUp ? image->height - 1 - row : row;
    return image->pixels + static_cast<ptrdiff_t>(stored) * image->rowBytes;
}

// Calls convertRow(row, imageRowStart, width) for every row of the frame that fits the image;
// rows go two per pass, sharing one chroma row.
template <typename ConvertRow>
void WalkFrame(const DecodedFrameRecord* record, SMImage_t* image, ConvertRow convertRow)
{
    int32_t width = record->width < image->width ? record->width : image->width;
    int32_t height = record->height < image->height ? record->height : image->height;
    if (width <= 0 || height <= 0)
        return;
    for (int32_t row = 0; row < height; row += 2) {
        convertRow(row, ImageRow(image, row), width);
        if (row + 1 < height)
            convertRow(row + 1, ImageRow(image, row + 1), width);
    }
}

template <typename Sample>
const Sample* Plane(const DecodedFrameRecord* record, int index)
{
    return static_cast<const Sample*>(record->planes[index]);
}

template <typename Sample>
void FrameToBGRA(const DecodedFrameRecord* record, SMImage_t* image)
{
    WalkFrame(record, image, [record](int32_t row, uint8_t* out, int32_t width) {
        SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
                 Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), reinterpret_cast<uint32_t*>(out),
                 width, 0, row);
    });
}

// Premultiplied form: no colour channel above the pixel's alpha.
uint32_t ClampAlpha(uint32_t alpha, uint32_t argb)
{
    uint32_t red = (argb >> 16) & 0xFF;
    uint32_t green = (argb >> 8) & 0xFF;
    uint32_t blue = argb & 0xFF;
    red = red < alpha ? red : alpha;
    green = green < alpha ? green : alpha;
    blue = blue < alpha ? blue : alpha;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

bool HasPlanes(const DecodedFrameRecord* record)
{
    return record->planes != nullptr && record->planes[kPlaneY] != nullptr && record->planes[kPlaneU] != nullptr &&
           record->planes[kPlaneV] != nullptr && record->colorTable != nullptr;
}

}  // namespace

void SetYImpact(ColorConverter_t* table)
{
    for (int32_t i = 0; i < 256; ++i) {
        int32_t y = LumaOf(i);
        table->y[i] = PackLanes(y, y, y);
    }
}

void SetUVImpact(ColorConverter_t* table)
{
    for (int32_t i = -128; i < 128; ++i) {
        int32_t a = Clamp(i, -112, 112);
        table->u[i + 128] = PackLanes(256, ((-100 * a + 128) >> 8) + 256, ((516 * a) >> 8) + 256);
        table->v[i + 128] = PackLanes(((409 * a + 128) >> 8) + 256, ((-208 * a + 128) >> 8) + 256, 256);
    }
}

namespace {

ColorConverter_t* FillTable(void* block)
{
    ColorConverter_t* table = static_cast<ColorConverter_t*>(block);
    if (table != nullptr) {
        SetYImpact(table);
        SetUVImpact(table);
    }
    return table;
}

}  // namespace

ColorConverter_t* OpenColorConverter(IAllocator* allocator)
{
    return FillTable(IAllocator_Malloc(allocator, sizeof(ColorConverter_t)));
}

void CloseColorConverter(ColorConverter_t* table)
{
    IAllocator_Free(table);
}

ColorConverter_t* OpenColorConverterVP6(CVP6Lib* lib)
{
    return lib == nullptr ? nullptr : FillTable(lib->Allocate(sizeof(ColorConverter_t)));
}

void CloseColorConverterVP6(CVP6Lib* lib, ColorConverter_t* table)
{
    if (lib != nullptr)
        lib->Release(table);
}

void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* destination,
                                int32_t count, int32_t x, int32_t row)
{
    SpanTo32(table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                 const uint16_t* y, const uint16_t* u, const uint16_t* v, uint32_t* destination,
                                 int32_t count, int32_t x, int32_t row)
{
    SpanTo32(table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertCharYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                  const uint8_t* u, const uint8_t* v, uint32_t* destination, int32_t x, int32_t row)
{
    SpanTo32(table, yStride, uvStride, y, u, v, destination, 1, x, row);
}

void ConvertShortYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                   const uint16_t* u, const uint16_t* v, uint32_t* destination, int32_t x, int32_t row)
{
    SpanTo32(table, yStride, uvStride, y, u, v, destination, 1, x, row);
}

void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                 const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t count, int32_t x,
                                 int32_t row, int32_t format)
{
    SpanTo16(table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                  const uint16_t* u, const uint16_t* v, uint16_t* destination, int32_t count,
                                  int32_t x, int32_t row, int32_t format)
{
    SpanTo16(table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                   const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t x, int32_t row,
                                   int32_t format)
{
    SpanTo16(table, yStride, uvStride, y, u, v, destination, 1, x, row, format);
}

void ConvertShortYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                                    const uint16_t* y, const uint16_t* u, const uint16_t* v, uint16_t* destination,
                                    int32_t x, int32_t row, int32_t format)
{
    SpanTo16(table, yStride, uvStride, y, u, v, destination, 1, x, row, format);
}

void ConvertCharYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image)
{
    FrameToBGRA<uint8_t>(record, image);
}

void ConvertShortYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image)
{
    FrameToBGRA<uint16_t>(record, image);
}

void ConvertCharYUV12AToBGRA(const DecodedFrameRecord* record, SMImage_t* image)
{
    const uint8_t* alphaPlane = Plane<uint8_t>(record, kPlaneAlpha);
    WalkFrame(record, image, [record, alphaPlane](int32_t row, uint8_t* out, int32_t width) {
        uint32_t* pixels = reinterpret_cast<uint32_t*>(out);
        SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<uint8_t>(record, kPlaneY),
                 Plane<uint8_t>(record, kPlaneU), Plane<uint8_t>(record, kPlaneV), pixels, width, 0, row);
        const uint8_t* alpha = alphaPlane + static_cast<ptrdiff_t>(row) * record->alphaStride;
        for (int32_t x = 0; x < width; ++x)
            pixels[x] = alpha[x] == 0 ? 0 : ClampAlpha(alpha[x], pixels[x]);
    });
}

namespace {

template <typename Sample>
void FrameToBGR24(const DecodedFrameRecord* record, SMImage_t* image)
{
    WalkFrame(record, image, [record](int32_t row, uint8_t* out, int32_t width) {
        WalkSpan(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
                 Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), width, 0, row,
                 [out](int32_t i, uint32_t sum) {
                     uint8_t* pixel = out + static_cast<ptrdiff_t>(i) * 3;
                     pixel[0] = static_cast<uint8_t>(Blue(sum));
                     pixel[1] = static_cast<uint8_t>(Green(sum));
                     pixel[2] = static_cast<uint8_t>(Red(sum));
                 });
    });
}

}  // namespace

void ConvertShortYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image)
{
    FrameToBGR24<uint16_t>(record, image);
}

void ConvertCharYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image)
{
    FrameToBGR24<uint8_t>(record, image);
}

namespace {

template <typename Sample>
void RecordSpanTo32(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint32_t* destination)
{
    SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
             Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), destination, count, x, y);
}

template <typename Sample>
void RecordSpanTo16(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint16_t* destination,
                    int32_t format)
{
    SpanTo16(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
             Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), destination, count, x, y, format);
}

const uint32_t kOpaqueBlack = 0xFF000000u;

}  // namespace

int32_t BlitYUVto32(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint32_t* destination)
{
    if (record == nullptr)
        return 0;
    if (!HasPlanes(record)) {
        for (int32_t i = 0; i < count; ++i)
            destination[i] = kOpaqueBlack;
        return 0;
    }
    if (record->byteSamples)
        RecordSpanTo32<uint8_t>(record, x, y, count, destination);
    else
        RecordSpanTo32<uint16_t>(record, x, y, count, destination);
    return 0;
}

int32_t BlitYUVto32Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint32_t* destination)
{
    return BlitYUVto32(record, x, y, 1, destination);
}

int32_t BlitYUVto16(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint16_t* destination,
                    int32_t format)
{
    if (record == nullptr)
        return 0;
    if (!HasPlanes(record)) {
        for (int32_t i = 0; i < count; ++i)
            destination[i] = 0;
        return 0;
    }
    if (record->byteSamples)
        RecordSpanTo16<uint8_t>(record, x, y, count, destination, format);
    else
        RecordSpanTo16<uint16_t>(record, x, y, count, destination, format);
    return 0;
}

int32_t BlitYUVto16Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint16_t* destination,
                          int32_t format)
{
    return BlitYUVto16(record, x, y, 1, destination, format);
}

int32_t CreateBGRAFromYUV(const DecodedFrameRecord* record, SMImage_t* image)
{
    if (record == nullptr || image == nullptr || !HasPlanes(record))
        return 0;
    if (image->kind == SMImageKind_BGR24) {
        // 8-bit samples read as 16-bit ones would run past the planes.
        if (record->byteSamples)
            ConvertCharYUV12ToBGR24(record, image);
        else
            ConvertShortYUV12ToBGR24(record, image);
        return 0;
    }
    if (image->kind != SMImageKind_BGRA)
        return kUnsupportedImageKind;
    bool hasAlpha = record->planes[kPlaneAlpha] != nullptr;
    if (hasAlpha && record->byteSamples)
        ConvertCharYUV12AToBGRA(record, image);
    else if (record->byteSamples)
        ConvertCharYUV12ToBGRA(record, image);
    else
        ConvertShortYUV12ToBGRA(record, image);
    return 0;
}
