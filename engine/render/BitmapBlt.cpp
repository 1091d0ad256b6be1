// Rectangle fast path of bitmap fills: per row, clipped fills paint the inside with one
// blitter call and extend the edge pixels outward; repeating fills cut the row into pieces
// that stay inside the bitmap. A 1:1 copy of 32-bit pixels goes in one call for all rows,
// and a row whose source row is the one of the row above copies that row.
#include "render/BitmapBlt.h"

#include "render/PixelKernels.h"

#include <cstring>

namespace {

// v mod n, made non-negative.
int64_t LimitAbs(int64_t v, int64_t n) {
  int64_t r = v % n;
  return r < 0 ? r + n : r;
}

int64_t CeilDiv(int64_t num, int64_t den) { return num <= 0 ? 0 : (num + den - 1) / den; }

// Write when opaque, blend when partly transparent, skip when clear.
void ExtendEdge(uint32_t* dst, int32_t n, uint32_t pixel) {
  uint32_t alpha = pixel >> 24;
  if (alpha == 0) return;
  if (alpha == 255) {
    for (int32_t i = 0; i < n; ++i) dst[i] = pixel;
    return;
  }
  RGBI color;
  color.blue = uint16_t(pixel & 0xFF);
  color.green = uint16_t((pixel >> 8) & 0xFF);
  color.red = uint16_t((pixel >> 16) & 0xFF);
  color.alpha = uint16_t(alpha);
  DrawRGBASolidSlab32A(dst, 0, &color, n);
}

// The edge pixel as the row's blitter paints it over nothing.
uint32_t EdgePixel(Blt32Proc blt, const BltInfo* info, int32_t column, int32_t row) {
  SPOINT pt{column << 16, row << 16};
  uint32_t pixel = 0;
  blt(info, &pt, 1, &pixel);
  return pixel;
}

// The columns of a clipped row: [0, left) take the left edge pixel, [left, inside) come from
// the bitmap and [inside, count) take the right edge pixel. Every row starts at the same
// source x, so every row has the same three parts.
struct ClippedColumns {
  int32_t left;
  int32_t inside;
};

ClippedColumns ClipColumns(const BltInfo* info, int64_t sx, int32_t count) {
  const int64_t step = info->xStep;
  const int64_t limit = int64_t(info->width) << 16;
  int64_t left = sx < 0 ? CeilDiv(-sx, step) : 0;
  if (left > count) left = count;
  int64_t inside = CeilDiv(limit - sx, step);
  if (inside < left) inside = left;
  if (inside > count) inside = count;
  return {int32_t(left), int32_t(inside)};
}

// The stretch of a row that the blitter paints from the source row alone, kept so that the
// next row, when it maps to the same source row, copies it instead of blitting again (a
// bitmap scaled up vertically). Only blitters that write without reading the target qualify.
class RepeatedRows {
 public:
  explicit RepeatedRows(bool enabled) : enabled_(enabled) {}
  // True when `stretch` (count pixels) was copied from the previous row of source row `row`.
  bool CopyIfRepeated(int32_t row, uint32_t* stretch, int32_t count) {
    if (!enabled_ || !previous_ || row != previousRow_) return false;
    std::memcpy(stretch, previous_, 4 * size_t(count));
    return true;
  }
  void Painted(int32_t row, const uint32_t* stretch) {
    previousRow_ = row;
    previous_ = stretch;
  }

 private:
  bool enabled_;
  int32_t previousRow_ = 0;
  const uint32_t* previous_ = nullptr;
};

void ClippedRow(Blt32Proc blt, const BltInfo* info, int64_t sx, const ClippedColumns& columns, int32_t row,
                int32_t count, uint32_t* dst, RepeatedRows* repeated) {
  const int32_t left = columns.left, inside = columns.inside;
  if (left > 0) ExtendEdge(dst, left, EdgePixel(blt, info, 0, row));
  if (inside > left && !repeated->CopyIfRepeated(row, dst + left, inside - left)) {
    SPOINT pt{int32_t(sx + int64_t(left) * info->xStep), row << 16};
    blt(info, &pt, inside - left, dst + left);
    repeated->Painted(row, dst + left);
  }
  if (inside < count) ExtendEdge(dst + inside, count - inside, EdgePixel(blt, info, info->width - 1, row));
}

void RepeatingRow(Blt32Proc blt, const BltInfo* info, int64_t sx, int32_t sy, int32_t count, uint32_t* dst,
                  RepeatedRows* repeated) {
  if (repeated->CopyIfRepeated(sy >> 16, dst, count)) return;
  repeated->Painted(sy >> 16, dst);
  const int64_t step = info->xStep;
  const int64_t limit = int64_t(info->width) << 16;
  int64_t x = LimitAbs(sx, limit);
  int32_t done = 0;
  while (done < count) {
    int64_t n = CeilDiv(limit - x, step);
    if (n < 1) n = 1;
    if (n > count - done) n = count - done;
    SPOINT pt{int32_t(x), sy};
    blt(info, &pt, int32_t(n), dst + done);
    done += int32_t(n);
    x = LimitAbs(x + n * step, limit);
  }
}

// A 32-bit bitmap drawn 1:1 with every row and column inside it: its rows copied in one
// call. False, drawing nothing, for any other.
bool CopyWholeRect(Blt32Proc blt, const BltInfo* info, const MATRIX& m, const SPOINT& start, uint8_t* to,
                   int32_t toRowBytes, int32_t count, int32_t rows) {
  if (blt != Blt32to32 || m.a != 0x10000 || m.d != 0x10000 || !info->pixels || info->rowBytes <= 0) return false;
  const int64_t firstColumn = start.x >> 16, firstRow = start.y >> 16;
  if (firstColumn < 0 || firstColumn + count > info->width || firstRow < 0 || firstRow + rows > info->height) {
    return false;
  }
  const uint8_t* from = info->pixels + firstRow * int64_t(info->rowBytes) + 4 * firstColumn;
  pixelkernels::CopyRows(from, info->rowBytes, to, toRowBytes, count, rows);
  return true;
}

}  // namespace

bool BitmapBltRect(const RenderBlitTables* tables, const BitmapBltTarget* target, const SRECT* rect,
                   const BitmapBltSource* source) {
  const BltInfo* info = source->info;
  if (!info || !target->bits || PixelFormatDepth(target->pixelFormat) != 32) return false;
  if (source->hasColorMap || source->smooth) return false;
  const MATRIX& m = source->deviceToBitmap;
  if (m.a <= 0 || m.d <= 0 || m.b != 0 || m.c != 0 || info->yStep != 0) return false;
  if (source->bitmapType < 0 || source->bitmapType >= kBitmapTypeCount) return false;
  if (info->width <= 0 || info->height <= 0) return false;

  Blt32Proc blt = tables->direct32[source->bitmapType];
  if (source->transparent || !blt) {
    if (source->bitmapType == kBitmap32Bit)
      blt = CompositeBlt32To32A;
    else if (source->bitmapType == kBitmap8Bit)
      blt = CompositeBlt8To32A;
    else
      return false;
  }

  SRECT r = *rect;
  if (r.xmin < 0) r.xmin = 0;
  if (r.ymin < 0) r.ymin = 0;
  if (r.xmax > target->width) r.xmax = target->width;
  if (r.ymax > target->height) r.ymax = target->height;
  if (r.xmin >= r.xmax || r.ymin >= r.ymax) return true;

  BltInfo rowInfo = *info;
  rowInfo.xStep = m.a;
  SPOINT device{int32_t((uint32_t(r.xmin) << 16) + uint32_t(source->deviceOrigin.x)),
                int32_t((uint32_t(r.ymin) << 16) + uint32_t(source->deviceOrigin.y))};
  SPOINT start;
  MatrixTransformPoint(&m, &device, &start);

  const int32_t count = r.xmax - r.xmin;
  const int32_t rows = r.ymax - r.ymin;
  uint8_t* firstRow = target->bits + size_t(r.ymin) * size_t(target->rowBytes) + 4 * size_t(r.xmin);
  if (CopyWholeRect(blt, &rowInfo, m, start, firstRow, target->rowBytes, count, rows)) return true;

  // Video frames may change between rows; the compositing blitters read the target.
  RepeatedRows repeated(blt == tables->direct32[source->bitmapType] && source->bitmapType != kBitmapVideo);
  const ClippedColumns columns = ClipColumns(&rowInfo, start.x, count);
  const int64_t heightFixed = int64_t(info->height) << 16;
  int64_t sy = start.y;
  for (int32_t y = r.ymin; y < r.ymax; ++y, sy += m.d) {
    auto* dst = reinterpret_cast<uint32_t*>(target->bits + size_t(y) * size_t(target->rowBytes)) + r.xmin;
    if (source->clipped) {
      int64_t row = sy >> 16;
      int32_t clampedRow = row < 0 ? 0 : (row >= info->height ? info->height - 1 : int32_t(row));
      ClippedRow(blt, &rowInfo, start.x, columns, clampedRow, count, dst, &repeated);
    } else {
      RepeatingRow(blt, &rowInfo, start.x, int32_t(LimitAbs(sy, heightFixed)), count, dst, &repeated);
    }
  }
  return true;
}
