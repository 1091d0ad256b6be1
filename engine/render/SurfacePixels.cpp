// Pixel routines of script-made images. Pixels are 0xAARRGGBB words; a transparent image
// stores them premultiplied, an opaque one straight with alpha 0xFF.
#include "render/SurfacePixels.h"

#include "foundation/Allocator.h"
#include "foundation/GrowableArray.h"
#include "render/ColorTransform.h"
#include "render/PlatformBitBuffer.h"

#include <cstring>

namespace {

// Fills, copies, blends, recolours, searches and hit-tests 32-bit pixel buffers. Work on colours
// follows one path: GetPixel turns the stored word into a straight colour, the operation changes
// it and StorePixel turns it back, while plain copies, blits and alpha tests use the stored words
// directly. Rectangles and points from a script are cut to the buffer or tested against it first,
// because PixelAddress, GetPixel and StorePixel check nothing. The copying routines and the flood
// fill empty the changed rectangle at the start and set it only when pixels are written.
constexpr int kChannelShifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha

uint32_t ChannelOf(uint32_t argb, int shift) { return (argb >> shift) & 0xFFu; }

uint32_t WithChannel(uint32_t argb, int shift, uint32_t value) {
  return (argb & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

// x / 255 rounded, for x up to 255 x 255.
uint32_t RoundDiv255(uint32_t x) { return (x + ((x + 127) >> 8) + 128) >> 8; }

int32_t ClampChannel(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

uint32_t* PixelAddress(const PlatformBitBuffer* buffer, int32_t x, int32_t y) { return buffer->RowAddress(y) + x; }

bool InsideBuffer(const PlatformBitBuffer* buffer, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < buffer->width && y < buffer->height;
}

// The stored form of a straight colour.
uint32_t StoredPixel(uint32_t argb, bool transparent) {
  // An opaque image forces alpha to 0xFF whatever the colour carried, so no operation that stores
  // through here can make one translucent.
  return transparent ? PreMultiplyPixel(argb) : (argb | 0xFF000000u);
}

void StorePixel(PlatformBitBuffer* buffer, int32_t x, int32_t y, bool transparent, uint32_t argb) {
  *PixelAddress(buffer, x, y) = StoredPixel(argb, transparent);
}

SRECT BufferRect(const PlatformBitBuffer* buffer) { return SRECT{0, buffer->width, 0, buffer->height}; }

void GrowChanged(SRECT* changed, int32_t x, int32_t y) {
  if (!changed) return;
  if (RectIsEmpty(changed)) {
    *changed = SRECT{x, x + 1, y, y + 1};
    return;
  }
  if (x < changed->xmin) changed->xmin = x;
  if (x >= changed->xmax) changed->xmax = x + 1;
  if (y < changed->ymin) changed->ymin = y;
  if (y >= changed->ymax) changed->ymax = y + 1;
}

}  // namespace

// Scales all four channels, alpha included, by alpha / 255 with rounding: channel 100 at alpha 128
// gives 12800 / 255 = 50. Alpha 0 clears the pixel, and 255 or more returns the colour untouched.
uint32_t PreMultiplyColor(uint32_t colour, uint32_t alpha) {
  if (alpha == 0) return 0;
  if (alpha >= 255) return colour;
  uint32_t out = 0;
  for (int shift : kChannelShifts) out |= RoundDiv255(ChannelOf(colour, shift) * alpha) << shift;
  return out;
}

// Alpha is set to 0xFF first because PreMultiplyColor scales it too: 255 x 128 / 255 keeps an
// alpha of 128, where scaling the original alpha by itself would give 64.
uint32_t PreMultiplyPixel(uint32_t argb) { return PreMultiplyColor(argb | 0xFF000000u, argb >> 24); }

uint32_t UnMultiplyColor(uint32_t pixel) {
  const uint32_t alpha = pixel >> 24;
  // No colour survives at alpha 0, so the result is 0 and the division below cannot meet a zero.
  if (alpha == 0) return 0;
  if (alpha == 255) return pixel;
  // 65280 is 255 x 256, so k is 255 / alpha with 8 fraction bits. At alpha 128 k is 510, and a
  // stored 64 gives (32640 + 127) >> 8 = 127. Both 127 and 128 are stored as 64 at that alpha, so
  // reading a pixel back can lose a step.
  const uint32_t k = 65280u / alpha;
  uint32_t out = pixel & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = (ChannelOf(pixel, kChannelShifts[i]) * k + 127) >> 8;
    out |= (c > 255 ? 255 : c) << kChannelShifts[i];
  }
  return out;
}

uint32_t SRGBToPixel(SRGB colour) {
  return (uint32_t(colour.alpha) << 24) | (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) | colour.blue;
}

SRGB PixelToSRGB(uint32_t argb) {
  return SRGB{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

bool SurfaceBufferUsable(const PlatformBitBuffer* buffer) {
  return buffer && buffer->Pixels() && buffer->width > 0 && buffer->height > 0;
}

uint32_t GetPixel(const PlatformBitBuffer* buffer, int32_t x, int32_t y, bool transparent) {
  const uint32_t stored = *PixelAddress(buffer, x, y);
  return transparent ? UnMultiplyColor(stored) : stored;
}

void SetPixel(PlatformBitBuffer* buffer, int32_t x, int32_t y, bool transparent, SRGB colour, SRECT* changed) {
  if (!SurfaceBufferUsable(buffer) || !InsideBuffer(buffer, x, y)) return;
  StorePixel(buffer, x, y, transparent, SRGBToPixel(colour));
  if (changed) *changed = SRECT{x, x + 1, y, y + 1};
}

uint32_t* CalcStartOffset(const PlatformBitBuffer* buffer, const SRECT* rect, int32_t* stride) {
  *stride = buffer->rowBytes / 4;
  return PixelAddress(buffer, rect->xmin, rect->ymin);
}

uint32_t BlitFunc(uint32_t source, uint32_t destination, int32_t mode) {
  if (mode != kBlitOverOpaque) return source;
  // Counting from 256 makes both ends exact: at source alpha 0 the destination comes through
  // unchanged, and at 255 it adds at most 255 >> 8 = 0. At alpha 128, a source channel of 64 over
  // 200 gives 64 + (128 x 200 >> 8) = 164.
  const uint32_t keep = 256 - (source >> 24);
  uint32_t out = 0;
  for (int shift : kChannelShifts) {
    const uint32_t c = ChannelOf(source, shift) + ((keep * ChannelOf(destination, shift)) >> 8);
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}

// The empty rectangle of Geometry.h has every edge equal, so it needs no test of its own;
// a script's rectangle may start at INT32_MIN and still cover pixels.
bool PixelRectEmpty(const SRECT* r) { return !r || r->xmin >= r->xmax || r->ymin >= r->ymax; }

void ClipPixelRect(const SRECT* bounds, SRECT* r) {
  if (PixelRectEmpty(r)) {
    RectSetEmpty(r);
    return;
  }
  SRECT clipped{r->xmin > bounds->xmin ? r->xmin : bounds->xmin, r->xmax < bounds->xmax ? r->xmax : bounds->xmax,
                r->ymin > bounds->ymin ? r->ymin : bounds->ymin, r->ymax < bounds->ymax ? r->ymax : bounds->ymax};
  // Disjoint rectangles leave the clipped edges crossed, so the result is normalised to the one
  // empty rectangle that Geometry.h knows.
  if (PixelRectEmpty(&clipped)) RectSetEmpty(&clipped);
  *r = clipped;
}

// The value is written as it is, so the caller passes the stored form: premultiplied for a
// transparent image, with alpha 0xFF for an opaque one.
void FillRect(PlatformBitBuffer* buffer, const SRECT* rect, uint32_t value) {
  if (!SurfaceBufferUsable(buffer)) return;
  SRECT r = *rect;
  const SRECT bounds = BufferRect(buffer);
  ClipPixelRect(&bounds, &r);
  if (PixelRectEmpty(&r)) return;
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    uint32_t* row = PixelAddress(buffer, 0, y);
    for (int32_t x = r.xmin; x < r.xmax; ++x) row[x] = value;
  }
}

namespace {

// Red and green divide (truncating toward zero), blue and alpha shift: the two forms
// differ for negative multipliers, and content depends on both.
uint32_t TransformStraight(uint32_t argb, const ColorTransform* cx) {
  // Channel 1 with multiplier -128 gives -128, which the division turns into 0 and the shift used
  // for blue into -1. Clamping comes after the addend, so a negative addend can bring a product
  // above 255 back into range.
  const int32_t r = ClampChannel(int32_t(ChannelOf(argb, 16)) * cx->redMul / 256 + cx->redAdd);
  const int32_t g = ClampChannel(int32_t(ChannelOf(argb, 8)) * cx->greenMul / 256 + cx->greenAdd);
  const int32_t b = ClampChannel(((int32_t(ChannelOf(argb, 0)) * cx->blueMul) >> 8) + cx->blueAdd);
  const int32_t a = ClampChannel(((int32_t(ChannelOf(argb, 24)) * cx->alphaMul) >> 8) + cx->alphaAdd);
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

}  // namespace

void PerformColorTransform(PlatformBitBuffer* buffer, const SRECT* rect, const ColorTransform* cx, bool transparent) {
  if (!SurfaceBufferUsable(buffer) || cx->flags == 0) return;
  SRECT r = *rect;
  const SRECT bounds = BufferRect(buffer);
  ClipPixelRect(&bounds, &r);
  if (PixelRectEmpty(&r)) return;
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    for (int32_t x = r.xmin; x < r.xmax; ++x) {
      // A pixel with alpha 0 reads as 0, so a positive alpha addend makes it appear in the
      // addends' colour alone. An opaque image ignores the transformed alpha, since StorePixel
      // sets 0xFF.
      StorePixel(buffer, x, y, transparent, TransformStraight(GetPixel(buffer, x, y, transparent), cx));
    }
  }
}

namespace {

// A rectangle in 64 bits, so that moving a script's rectangle cannot wrap.
struct WideRect {
  int64_t xmin, xmax, ymin, ymax;
};

int64_t WideMax(int64_t a, int64_t b) { return a > b ? a : b; }

// Cuts `a` to [0, width) x [0, height) and `b` by the same amounts on each side.
void ClipPair(int64_t width, int64_t height, WideRect* a, WideRect* b) {
  // With width 100, a from -10 to 50 and b from 20 to 80, left is 10 and the results are 0 to 50
  // and 30 to 80, so the two keep equal sizes. A rectangle wholly outside comes back with crossed
  // edges, which the caller finds with WideEmpty.
  const int64_t left = WideMax(0 - a->xmin, 0);
  const int64_t top = WideMax(0 - a->ymin, 0);
  const int64_t right = WideMax(a->xmax - width, 0);
  const int64_t bottom = WideMax(a->ymax - height, 0);
  a->xmin += left;
  b->xmin += left;
  a->ymin += top;
  b->ymin += top;
  a->xmax -= right;
  b->xmax -= right;
  a->ymax -= bottom;
  b->ymax -= bottom;
}

bool WideEmpty(const WideRect& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

SRECT NarrowRect(const WideRect& r) {
  return SRECT{int32_t(r.xmin), int32_t(r.xmax), int32_t(r.ymin), int32_t(r.ymax)};
}

}  // namespace

bool ClipSourceAndDestRects(const PlatformBitBuffer* source, const PlatformBitBuffer* destination, const SRECT* srcRect,
                            const SPOINT* dstPoint, SRECT* clippedSrc, SRECT* clippedDst) {
  RectSetEmpty(clippedSrc);
  RectSetEmpty(clippedDst);
  if (PixelRectEmpty(srcRect)) return false;
  WideRect src{srcRect->xmin, srcRect->xmax, srcRect->ymin, srcRect->ymax};
  // dstPoint is where the unclipped top-left corner of srcRect lands, so the offset is taken
  // before clipping; cutting the source on the left then moves the destination's left edge too.
  const int64_t dx = int64_t(dstPoint->x) - srcRect->xmin;
  const int64_t dy = int64_t(dstPoint->y) - srcRect->ymin;
  WideRect dst{src.xmin + dx, src.xmax + dx, src.ymin + dy, src.ymax + dy};
  ClipPair(source->width, source->height, &src, &dst);
  if (WideEmpty(src)) return false;
  // The roles swap: the destination is cut to its own buffer and the source follows. Rectangles
  // only shrink here, so the source stays inside its buffer and narrowing both to 32 bits loses
  // nothing.
  ClipPair(destination->width, destination->height, &dst, &src);
  if (WideEmpty(dst)) return false;
  *clippedSrc = NarrowRect(src);
  *clippedDst = NarrowRect(dst);
  return true;
}

namespace {

void MoveRows(const PlatformBitBuffer* source, PlatformBitBuffer* destination, const SRECT& src, const SRECT& dst) {
  const size_t bytes = size_t(src.xmax - src.xmin) * 4;
  const int32_t rows = src.ymax - src.ymin;
  // Within one buffer a destination below the source is moved from the bottom row up, so
  // that no source row is overwritten before it is read.
  const bool upwards = source == destination && dst.ymin > src.ymin;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t row = upwards ? rows - 1 - i : i;
    // memmove copes with a row that overlaps itself sideways, as when part of an image is shifted
    // along the same rows.
    std::memmove(PixelAddress(destination, dst.xmin, dst.ymin + row), PixelAddress(source, src.xmin, src.ymin + row),
                 bytes);
  }
}

void MixRows(const PlatformBitBuffer* source, PlatformBitBuffer* destination, const SRECT& src, const SRECT& dst,
             int32_t mode) {
  for (int32_t row = 0; row < src.ymax - src.ymin; ++row) {
    const uint32_t* from = PixelAddress(source, src.xmin, src.ymin + row);
    uint32_t* to = PixelAddress(destination, dst.xmin, dst.ymin + row);
    for (int32_t i = 0; i < src.xmax - src.xmin; ++i) {
      // Both results carry alpha 0xFF: over an opaque image, or an opaque source.
      to[i] = BlitFunc(from[i], to[i], mode) | 0xFF000000u;
    }
  }
}

}  // namespace

void PixelBlit(const PlatformBitBuffer* source, PlatformBitBuffer* destination, const SRECT* srcRect,
               const SPOINT* dstPoint, SRECT* changed, int32_t mode) {
  RectSetEmpty(changed);
  if (!SurfaceBufferUsable(source) || !SurfaceBufferUsable(destination)) return;
  SRECT src, dst;
  if (!ClipSourceAndDestRects(source, destination, srcRect, dstPoint, &src, &dst)) return;
  if (mode == kBlitSameKind) {
    MoveRows(source, destination, src, dst);
  } else {
    MixRows(source, destination, src, dst, mode);
  }
  *changed = dst;
}

namespace {

// Walks the clipped pixel pairs of a copy between two images of their own transparency,
// storing what `combine` makes of the straight source and destination colours.
template <class Combine>
void CombinePixels(const PlatformBitBuffer* source, bool sourceTransparent, PlatformBitBuffer* destination,
                   bool destinationTransparent, const SRECT* srcRect, const SPOINT* dstPoint, SRECT* changed,
                   Combine combine) {
  RectSetEmpty(changed);
  if (!SurfaceBufferUsable(source) || !SurfaceBufferUsable(destination)) return;
  SRECT src, dst;
  if (!ClipSourceAndDestRects(source, destination, srcRect, dstPoint, &src, &dst)) return;
  for (int32_t row = 0; row < src.ymax - src.ymin; ++row) {
    for (int32_t i = 0; i < src.xmax - src.xmin; ++i) {
      // Both pixels are made straight before they are combined, so the combining function need not
      // know how either image stores them.
      const uint32_t s = GetPixel(source, src.xmin + i, src.ymin + row, sourceTransparent);
      const uint32_t d = GetPixel(destination, dst.xmin + i, dst.ymin + row, destinationTransparent);
      StorePixel(destination, dst.xmin + i, dst.ymin + row, destinationTransparent, combine(s, d));
    }
  }
  *changed = dst;
}

int ChannelShift(int32_t code) {
  switch (code) {
    case kChannelRed:
      return 16;
    case kChannelGreen:
      return 8;
    case kChannelBlue:
      return 0;
    case kChannelAlpha:
      return 24;
    default:
      return -1;
  }
}

}  // namespace

void CopyChannelPixels(const PlatformBitBuffer* source, bool sourceTransparent, PlatformBitBuffer* destination,
                       bool destinationTransparent, const SRECT* srcRect, const SPOINT* dstPoint, int32_t sourceChannel,
                       int32_t destinationChannel, SRECT* changed) {
  const int from = ChannelShift(sourceChannel);
  const int to = ChannelShift(destinationChannel);
  if (from < 0 || to < 0) {
    RectSetEmpty(changed);
    return;
  }
  // Copying a colour channel into a pixel of alpha 0 leaves it 0, since storing multiplies by that
  // alpha. Copying into the alpha of an opaque image has no effect, as it is stored with 0xFF.
  CombinePixels(source, sourceTransparent, destination, destinationTransparent, srcRect, dstPoint, changed,
                [from, to](uint32_t s, uint32_t d) { return WithChannel(d, to, ChannelOf(s, from)); });
}

void MergePixels(const PlatformBitBuffer* source, bool sourceTransparent, PlatformBitBuffer* destination,
                 bool destinationTransparent, const SRECT* srcRect, const SPOINT* dstPoint,
                 const int32_t multipliers[4], SRECT* changed) {
  CombinePixels(source, sourceTransparent, destination, destinationTransparent, srcRect, dstPoint, changed,
                [multipliers](uint32_t s, uint32_t d) {
                  uint32_t out = 0;
                  for (int i = 0; i < 4; ++i) {
                    // The multipliers come in the order red, green, blue, alpha, and 256 takes the
                    // source alone. At 64, a destination of 200 and a source of 40 give (200 x 192
                    // + 40 x 64) >> 8 = 160. The result is cut to its low 8 bits, not clamped: 512
                    // with destination 0 and source 255 makes 510, stored as 254.
                    const uint32_t m = uint32_t(multipliers[i]);
                    const int shift = kChannelShifts[i];
                    out |= (((ChannelOf(d, shift) * (256 - m) + ChannelOf(s, shift) * m) >> 8) & 0xFFu) << shift;
                  }
                  return out;
                });
}

namespace {

// One pending span of the seed fill: the row `y + dy` between xl and xr is to be scanned,
// `y` being the row it was found from.
struct FillSpan {
  int32_t y, xl, xr, dy;
};

// The span stack, grown from the allocator by doubling.
class SpanStack {
 public:
  static constexpr int32_t kFirstCapacity = 256;

  explicit SpanStack(Allocator* allocator) : spans_(allocator, kFirstCapacity) {
    failed_ = !spans_.Reserve(kFirstCapacity);
  }

  bool Ready() const { return spans_.capacity() > 0; }
  bool Failed() const { return failed_; }
  // Rows beyond the image are not pushed; false once an allocation has failed.
  bool Push(int32_t y, int32_t xl, int32_t xr, int32_t dy, int32_t height) {
    // Failure is sticky: after one refused allocation Push and Pop both return false, which ends
    // the fill instead of carrying on with a span missing.
    if (failed_) return false;
    // A span off the top or bottom succeeds with nothing to do, so that false means a refused
    // allocation.
    if (y + dy < 0 || y + dy >= height) return true;
    if (!spans_.Append(FillSpan{y, xl, xr, dy})) {
      failed_ = true;
      return false;
    }
    return true;
  }
  bool Pop(FillSpan* span) {
    if (spans_.empty() || failed_) return false;
    *span = spans_[spans_.count() - 1];
    spans_.Remove(spans_.count() - 1);
    return true;
  }

 private:
  GrowableArray<FillSpan> spans_;
  bool failed_ = false;
};

// The pixels a fill may still take: of the old colour, and not already stored as the new
// one (premultiplying can make the new colour read back as the old).
struct FillArea {
  PlatformBitBuffer* buffer;
  bool transparent;
  uint32_t oldColour;
  uint32_t newStored;
  SRECT* changed;
  bool any;

  bool Takes(int32_t x, int32_t y) const {
    // The new colour is compared with the raw word, the old one with the straight colour. A pixel
    // that has been set holds newStored and is refused from then on, which is what makes the fill
    // end.
    return *PixelAddress(buffer, x, y) != newStored && GetPixel(buffer, x, y, transparent) == oldColour;
  }
  void Set(int32_t x, int32_t y) {
    *PixelAddress(buffer, x, y) = newStored;
    GrowChanged(changed, x, y);
    any = true;
  }
};

// Fills one popped span's row and pushes the spans it reaches; false when the stack failed.
bool FillSpanRow(FillArea* area, SpanStack* stack, const FillSpan& span) {
  // With xl 5 and xr 8 on a row where 3 to 10 can be taken, the walk left sets 5, 4 and 3 and
  // pushes 3 to 4 back towards the row the span came from. The walk right sets 6 to 10, pushes 3
  // to 10 onwards and 9 to 10 back.
  const int32_t y = span.y + span.dy;
  const int32_t width = area->buffer->width;
  const int32_t height = area->buffer->height;
  int32_t x = span.xl;
  while (x >= 0 && area->Takes(x, y)) area->Set(x--, y);
  bool skip = x >= span.xl;
  int32_t left = x + 1;
  if (!skip) {
    // The pixels left of xl lie beyond the span this row was reached from, so the row behind may
    // still have some to take there; the step is reversed to go and look.
    if (left < span.xl && !stack->Push(y, left, span.xl - 1, -span.dy, height)) return false;
    x = span.xl + 1;
  }
  do {
    if (!skip) {
      while (x < width && area->Takes(x, y)) area->Set(x++, y);
      if (!stack->Push(y, left, x - 1, span.dy, height)) return false;
      if (x > span.xr + 1 && !stack->Push(y, span.xr + 1, x - 1, -span.dy, height)) return false;
    }
    skip = false;
    // Looks for the next run within the span, past the pixel that stopped the last one. Beyond xr
    // nothing is connected through this span, so the search ends there.
    for (++x; x <= span.xr && !area->Takes(x, y); ++x) {}
    left = x;
  } while (x <= span.xr);
  return true;
}

}  // namespace

bool FloodFillPixels(Allocator* allocator, PlatformBitBuffer* buffer, bool transparent, int32_t x, int32_t y,
                     uint32_t argb, SRECT* changed) {
  RectSetEmpty(changed);
  if (!SurfaceBufferUsable(buffer) || !InsideBuffer(buffer, x, y)) return false;
  const uint32_t newColour = transparent ? argb : (argb | 0xFF000000u);
  FillArea area{buffer,  transparent, GetPixel(buffer, x, y, transparent), StoredPixel(newColour, transparent),
                changed, false};
  if (area.oldColour == newColour) return false;
  SpanStack stack(allocator);
  if (!stack.Ready()) return false;
  // The seed row is scanned first, then grows both ways.
  stack.Push(y, x, x, 1, buffer->height);
  // The last span pushed is popped first, and y + 1 with a step of -1 names the seed row itself.
  // Its own pushes downwards cover only pixels to the left and right of x, so the span pushed
  // before it is needed for the pixel below the seed.
  stack.Push(y + 1, x, x, -1, buffer->height);
  FillSpan span;
  while (stack.Pop(&span)) {
    if (!FillSpanRow(&area, &stack, span)) break;
  }
  // False also when the new colour differs but is stored the same, as 0x00FF0000 is in a
  // transparent pixel holding 0. If the stack runs out of memory, the pixels already set stay and
  // are reported in changed.
  return area.any;
}

namespace {

struct ColorMatch {
  uint32_t mask;
  uint32_t colour;
  bool find;
  uint32_t forcedAlpha;  // 0xFF000000 for opaque images: alpha counts as 0xFF on both sides

  bool At(const PlatformBitBuffer* buffer, bool transparent, int32_t x, int32_t y) const {
    const uint32_t pixel = GetPixel(buffer, x, y, transparent) | forcedAlpha;
    // Only the pixel is masked, so a colour with red, green or blue bits outside the mask equals
    // no pixel. With find false the test is turned round and the pixels that differ count.
    return (((pixel & (mask | forcedAlpha)) == (colour | forcedAlpha)) == find);
  }
  bool InRow(const PlatformBitBuffer* b, bool t, int32_t y) const {
    for (int32_t x = 0; x < b->width; ++x) {
      if (At(b, t, x, y)) return true;
    }
    return false;
  }
  bool InColumn(const PlatformBitBuffer* b, bool t, int32_t x, int32_t top, int32_t bottom) const {
    for (int32_t y = top; y <= bottom; ++y) {
      if (At(b, t, x, y)) return true;
    }
    return false;
  }
};

}  // namespace

void FindColorBoundsPixels(const PlatformBitBuffer* buffer, bool transparent, uint32_t mask, uint32_t colour, bool find,
                           SRECT* out) {
  *out = SRECT{0, 0, 0, 0};
  if (!SurfaceBufferUsable(buffer)) return;
  const ColorMatch match{mask, colour, find, transparent ? 0u : 0xFF000000u};
  int32_t top = 0;
  while (top < buffer->height && !match.InRow(buffer, transparent, top)) ++top;
  if (top == buffer->height) return;
  // Row top is known to hold a match, so the scans from the bottom, left and right are sure to
  // stop inside the buffer. Columns are searched from top to bottom only, as no match lies outside
  // those rows.
  int32_t bottom = buffer->height - 1;
  while (!match.InRow(buffer, transparent, bottom)) --bottom;
  int32_t left = 0;
  while (!match.InColumn(buffer, transparent, left, top, bottom)) ++left;
  int32_t right = buffer->width - 1;
  while (!match.InColumn(buffer, transparent, right, top, bottom)) --right;
  *out = SRECT{left, right + 1, top, bottom + 1};
}

namespace {

WideRect PlacedRect(const PlatformBitBuffer* buffer, const SPOINT* position) {
  return WideRect{position->x, int64_t(position->x) + buffer->width, position->y,
                  int64_t(position->y) + buffer->height};
}

WideRect OverlapOf(const WideRect& a, const WideRect& b) {
  return WideRect{WideMax(a.xmin, b.xmin), a.xmax < b.xmax ? a.xmax : b.xmax, WideMax(a.ymin, b.ymin),
                  a.ymax < b.ymax ? a.ymax : b.ymax};
}

uint32_t AlphaAt(const PlatformBitBuffer* buffer, const SPOINT* position, int64_t x, int64_t y) {
  // Premultiplying leaves alpha as it was, so the stored word serves without conversion. The point
  // must lie on the placed image.
  return *PixelAddress(buffer, int32_t(x - position->x), int32_t(y - position->y)) >> 24;
}

// Some pixel of the placed image inside `area` (within the image) reaches the threshold.
bool AnyAlphaReaches(const PlatformBitBuffer* buffer, const SPOINT* position, int32_t threshold, const WideRect& area) {
  for (int64_t y = area.ymin; y < area.ymax; ++y) {
    for (int64_t x = area.xmin; x < area.xmax; ++x) {
      if (int32_t(AlphaAt(buffer, position, x, y)) >= threshold) return true;
    }
  }
  return false;
}

bool HitPlacedRect(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                   const WideRect& rect) {
  const WideRect area = OverlapOf(PlacedRect(buffer, position), rect);
  if (WideEmpty(area)) return false;
  // An opaque image is hit by any overlap, whatever the threshold.
  return !transparent || AnyAlphaReaches(buffer, position, threshold, area);
}

}  // namespace

bool HitTestRect(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                 const SRECT* rect) {
  if (!SurfaceBufferUsable(buffer) || PixelRectEmpty(rect)) return false;
  return HitPlacedRect(buffer, transparent, threshold, position,
                       WideRect{rect->xmin, rect->xmax, rect->ymin, rect->ymax});
}

bool HitTestPoint(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                  const SPOINT* point) {
  if (!SurfaceBufferUsable(buffer)) return false;
  if (!InsideBuffer(buffer, int64_t(point->x) - position->x, int64_t(point->y) - position->y)) return false;
  // Alpha is never negative, so a threshold below 0 is met by any pixel inside.
  if (!transparent || threshold < 0) return true;
  return int32_t(AlphaAt(buffer, position, point->x, point->y)) >= threshold;
}

bool HitTestImages(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                   const PlatformBitBuffer* other, bool otherTransparent, int32_t otherThreshold,
                   const SPOINT* otherPosition) {
  if (!SurfaceBufferUsable(buffer) || !SurfaceBufferUsable(other)) return false;
  const WideRect mine = PlacedRect(buffer, position);
  const WideRect theirs = PlacedRect(other, otherPosition);
  // An opaque image acts as its plain rectangle, so only the other image's pixels need testing;
  // HitPlacedRect settles two opaque images by overlap alone.
  if (!transparent) return HitPlacedRect(other, otherTransparent, otherThreshold, otherPosition, mine);
  if (!otherTransparent) return HitPlacedRect(buffer, transparent, threshold, position, theirs);
  // Both images are transparent from here on, and one and the same position has to reach both
  // thresholds. An empty overlap gives the loops no rows or no columns, so the answer is false.
  const WideRect area = OverlapOf(mine, theirs);
  for (int64_t y = area.ymin; y < area.ymax; ++y) {
    for (int64_t x = area.xmin; x < area.xmax; ++x) {
      if (int32_t(AlphaAt(buffer, position, x, y)) >= threshold &&
          int32_t(AlphaAt(other, otherPosition, x, y)) >= otherThreshold) {
        return true;
      }
    }
  }
  return false;
}
