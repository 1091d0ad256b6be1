// The colour converter over libswscale: the crop rectangles become plane pointers and strides, and
// one scaler context of equal source and destination size does the conversion.
#include "media/stagefright/ColorConverter.h"

#include <string.h>

#include <memory>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace android {

namespace {

// Frames beyond this on a side are refused, which keeps every stride and size within int.
const size_t kMaxSide = 16384;

struct Rect {
  size_t left, top, width, height;
};

// The inclusive crop edges as a rectangle inside a frame of the given size; false when they are
// reversed or run past the frame.
bool CropRect(size_t frameWidth, size_t frameHeight, size_t left, size_t top, size_t right, size_t bottom, Rect* out) {
  if (frameWidth == 0 || frameHeight == 0 || frameWidth > kMaxSide || frameHeight > kMaxSide) return false;
  if (left > right || top > bottom || right >= frameWidth || bottom >= frameHeight) return false;
  *out = Rect{left, top, right - left + 1, bottom - top + 1};
  return true;
}

// A row length rounded up to 64 bytes, and 64 bytes more.
size_t Padded(size_t bytes) { return (bytes + 63) / 64 * 64 + 64; }

void CopyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, size_t bytes, size_t rows) {
  for (size_t row = 0; row < rows; ++row) memcpy(to + row * toStride, from + row * fromStride, bytes);
}

}  // namespace

ColorConverter::ColorConverter(OMX_COLOR_FORMATTYPE from, OMX_COLOR_FORMATTYPE to) : m_from(from), m_to(to) {}

ColorConverter::~ColorConverter() {}

bool ColorConverter::isValid() const {
  return m_from == OMX_COLOR_FormatYUV420Planar && m_to == OMX_COLOR_Format32bitARGB8888;
}

status_t ColorConverter::convert(const void* srcBits, size_t srcWidth, size_t srcHeight, size_t srcCropLeft,
                                 size_t srcCropTop, size_t srcCropRight, size_t srcCropBottom, void* dstBits,
                                 size_t dstWidth, size_t dstHeight, size_t dstCropLeft, size_t dstCropTop,
                                 size_t dstCropRight, size_t dstCropBottom) {
  if (!isValid()) return ERROR_UNSUPPORTED;
  Rect src;
  Rect dst;
  if (srcBits == nullptr || dstBits == nullptr ||
      !CropRect(srcWidth, srcHeight, srcCropLeft, srcCropTop, srcCropRight, srcCropBottom, &src) ||
      !CropRect(dstWidth, dstHeight, dstCropLeft, dstCropTop, dstCropRight, dstCropBottom, &dst))
    return BAD_VALUE;
  if (src.width != dst.width || src.height != dst.height || (src.left & 1) != 0 || (src.top & 1) != 0) return BAD_VALUE;

  const size_t chromaWidth = (srcWidth + 1) / 2;
  const size_t chromaHeight = (srcHeight + 1) / 2;
  const uint8_t* luma = static_cast<const uint8_t*>(srcBits);
  const uint8_t* u = luma + srcWidth * srcHeight;
  const uint8_t* v = u + chromaWidth * chromaHeight;

  // The scaler reads and writes whole vector widths past the end of a row, and a row past the
  // last one: it works on padded copies, so that neither the caller's frame nor its picture is
  // touched outside the rectangles.
  const size_t width = src.width;
  const size_t height = src.height;
  const size_t cropChromaWidth = (width + 1) / 2;
  const size_t cropChromaHeight = (height + 1) / 2;
  const size_t lumaStride = Padded(width);
  const size_t chromaStride = Padded(cropChromaWidth);
  const size_t outStride = Padded(width * 4);
  const size_t lumaBytes = lumaStride * (height + 2);
  const size_t chromaBytes = chromaStride * (cropChromaHeight + 2);
  const size_t outBytes = outStride * (height + 2);
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[lumaBytes + 2 * chromaBytes + outBytes]());
  if (!scratch) return ERROR_UNSUPPORTED;
  uint8_t* planes[3] = {scratch.get(), scratch.get() + lumaBytes, scratch.get() + lumaBytes + chromaBytes};
  uint8_t* picture = planes[2] + chromaBytes;
  CopyRows(luma + src.top * srcWidth + src.left, srcWidth, planes[0], lumaStride, width, height);
  CopyRows(u + src.top / 2 * chromaWidth + src.left / 2, chromaWidth, planes[1], chromaStride, cropChromaWidth,
           cropChromaHeight);
  CopyRows(v + src.top / 2 * chromaWidth + src.left / 2, chromaWidth, planes[2], chromaStride, cropChromaWidth,
           cropChromaHeight);

  const int strides[3] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride), static_cast<int>(chromaStride)};
  uint8_t* const out[1] = {picture};
  const int outStrides[1] = {static_cast<int>(outStride)};
  // Native-order ARGB words, opaque: what a frame without an alpha plane becomes. Each chroma
  // sample serves its 2 x 2 pixels as it stands, as the decoder's own row converters do.
  SwsContext* context = sws_getContext(static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_YUV420P,
                                       static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGB32,
                                       SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (context == nullptr) return ERROR_UNSUPPORTED;
  int rows = sws_scale(context, planes, strides, 0, static_cast<int>(height), out, outStrides);
  sws_freeContext(context);
  if (rows != static_cast<int>(height)) return ERROR_UNSUPPORTED;
  CopyRows(picture, outStride, static_cast<uint8_t*>(dstBits) + (dst.top * dstWidth + dst.left) * 4, dstWidth * 4,
           width * 4, height);
  return OK;
}

}  // namespace android
