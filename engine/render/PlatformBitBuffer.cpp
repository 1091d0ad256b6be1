// Locking the host's render plane and the direct drawing operations of the frame buffer.
#include "render/PlatformBitBuffer.h"

#include "render/Blitters.h"
#include "render/CRaster.h"

namespace {

// Packs straight into 0xAARRGGBB with alpha stored as given: the colour channels are not
// multiplied by it, and DrawPixel overwrites what was there, so the direct operations replace
// pixels and never blend.
uint32_t PixelOf(SRGB c) {
  return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

void* PX_SI_GetLockedFrameBuffer(const FrameBufferHost* host) {
  if (!host || !host->getLockedFrameBuffer) return nullptr;
  return host->getLockedFrameBuffer(host->player);
}

void PX_SI_UnlockFrameBuffer(const FrameBufferHost* host, void* pixels) {
  if (!host || !host->unlockFrameBuffer) return;
  host->unlockFrameBuffer(host->player, pixels);
}

// Given pixels start with a count of 1 and hostOwned set. Balanced lock and unlock pairs then move
// the count between 1 and higher values, and the hostOwned tests keep the host callbacks out of
// it.
PlatformBitBuffer::PlatformBitBuffer(FrameBufferHost* frameHost, void* givenPixels, int32_t format, int32_t w,
                                     int32_t h, int32_t stride)
    : pixelFormat(format),
      width(w),
      height(h),
      rowBytes(stride),
      bytesPerPixel(PixelFormatDepth(format) / 8),
      bounds{0, w, 0, h},
      host(frameHost),
      pixels(static_cast<uint8_t*>(givenPixels)),
      lockCount(givenPixels ? 1 : 0),
      hostOwned(givenPixels ? 1 : 0) {}

// Makes no host call; handing a borrowed plane back is left to UnlockBits.
PlatformBitBuffer::~PlatformBitBuffer() { pixels = nullptr; }

bool PlatformBitBuffer::LockBits() {
  ++lockCount;
  // Only the outermost lock asks the host; nested locks just count and share the same pointer. A
  // refusal puts the count back to 0, so the caller must not unlock after false.
  if (lockCount == 1 && !hostOwned) {
    pixels = static_cast<uint8_t*>(PX_SI_GetLockedFrameBuffer(host));
    if (!pixels) lockCount = 0;
  }
  return pixels != nullptr;
}

void PlatformBitBuffer::UnlockBits() {
  // An unbalanced unlock (after a lost lock) must not reach the host a second time.
  if (lockCount <= 0) return;
  --lockCount;
  if (lockCount == 0 && !hostOwned) {
    if (pixels) PX_SI_UnlockFrameBuffer(host, pixels);
    pixels = nullptr;
  }
}

void PlatformBitBuffer::Interrupt() {
  // The count and the pixels pointer stay as they were: Resume compares the old address with the
  // new one to see whether the plane moved. The interrupted flag makes a second call harmless to
  // the host.
  if (lockCount <= 0 || hostOwned || interrupted) return;
  interrupted = 1;
  PX_SI_UnlockFrameBuffer(host, pixels);
}

bool PlatformBitBuffer::Resume() {
  // Without a pending Interrupt this only reports whether pixels are there, so it can be called
  // unconditionally.
  if (!interrupted) return pixels != nullptr;
  interrupted = 0;
  uint8_t* fresh = static_cast<uint8_t*>(PX_SI_GetLockedFrameBuffer(host));
  if (fresh != pixels) {
    pixels = fresh;
    if (host && host->displayRaster) host->displayRaster->NotifyBitBufferModified(this);
  }
  // Without pixels the lock is gone: nothing is handed back to the host for it later.
  if (!pixels) lockCount = 0;
  return pixels != nullptr;
}

void PlatformBitBuffer::FillRect(const SRECT* rect, SRGB color) {
  if (host && host->displayFormat != 0) return;
  FillRect32(rect, color);
}

void PlatformBitBuffer::DrawHLine(int32_t x1, int32_t x2, int32_t y, SRGB color) {
  // The 32-bit form tests the display format again through CanDraw, which covers callers that go
  // to it directly.
  if (host && host->displayFormat != 0) return;
  DrawHLine32(x1, x2, y, color);
}

void PlatformBitBuffer::DrawVLine(int32_t y1, int32_t y2, int32_t x, SRGB color) {
  if (host && host->displayFormat != 0) return;
  DrawVLine32(y1, y2, x, color);
}

void PlatformBitBuffer::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB color) {
  if (host && host->displayFormat != 0) return;
  DrawLine32(x1, y1, x2, y2, color);
}

void PlatformBitBuffer::FillRect32(const SRECT* rect, SRGB color) {
  if (!rect || !CanDraw()) return;
  // The rectangle is half-open: xmax and ymax are not painted, so xmin 2 and xmax 5 fill columns
  // 2, 3 and 4. Clipping to bounds keeps each address inside the buffer, and the extra comparisons
  // drop rectangles without width or height.
  SRECT r;
  RectIntersect(rect, &bounds, &r);
  if (RectIsEmpty(&r) || r.xmin >= r.xmax || r.ymin >= r.ymax) return;
  uint32_t value = PixelOf(color);
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    uint32_t* row = RowAddress(y);
    for (int32_t x = r.xmin; x < r.xmax; ++x) DrawPixel(row + x, value);
  }
}

void PlatformBitBuffer::DrawHLine32(int32_t x1, int32_t x2, int32_t y, SRGB color) {
  // An empty buffer must be turned away before clamping, because width - 1 would then be an upper
  // limit below 0.
  if (x2 < x1 || !CanDraw() || width <= 0 || height <= 0) return;
  // Both ends are painted, and coordinates are clamped, not clipped: in a buffer 100 wide, x1 = -5
  // and x2 = 120 paint columns 0 to 99, and a y above the top lands on row 0.
  x1 = Clamp(x1, 0, width - 1);
  x2 = Clamp(x2, 0, width - 1);
  y = Clamp(y, 0, height - 1);
  uint32_t value = PixelOf(color);
  uint32_t* row = RowAddress(y);
  for (int32_t x = x1; x <= x2; ++x) DrawPixel(row + x, value);
}

void PlatformBitBuffer::DrawVLine32(int32_t y1, int32_t y2, int32_t x, SRGB color) {
  if (y2 < y1 || !CanDraw() || width <= 0 || height <= 0) return;
  y1 = Clamp(y1, 0, height - 1);
  y2 = Clamp(y2, 0, height - 1);
  x = Clamp(x, 0, width - 1);
  uint32_t value = PixelOf(color);
  for (int32_t y = y1; y <= y2; ++y) DrawPixel(RowAddress(y) + x, value);
}

void PlatformBitBuffer::DrawLine32(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB color) {
  if (!CanDraw()) return;
  // Ends are swapped so that x runs upwards; count below is then never negative and the loop can
  // step one column at a time.
  if (x2 < x1) {
    int32_t t = x1;
    x1 = x2;
    x2 = t;
    t = y1;
    y1 = y2;
    y2 = t;
  }
  const uint32_t value = PixelOf(color);
  auto plot = [&](int64_t x, int64_t y) {
    // Each pixel is tested on its own, so a line may start or end outside the buffer and keeps its
    // slope where it crosses it.
    if (x >= 0 && x < width && y >= 0 && y < height) DrawPixel(RowAddress(int32_t(y)) + x, value);
  };
  const int64_t count = int64_t(x2) - x1;
  const int64_t rise = int64_t(y2) - y1;
  if (count == 0) {
    // Callers draw columns with DrawVLine; a column given here is still drawn whole.
    for (int64_t y = y1 < y2 ? y1 : y2, end = y1 < y2 ? y2 : y1; y <= end; ++y) plot(x1, y);
    return;
  }
  int64_t previous = y1;
  int64_t sum = 0;
  for (int64_t i = 0; i <= count; ++i) {
    // The row is worked out afresh from the running sum, so rounding does not build up and the
    // last column lands on y2. From (0,0) to (2,5), sum is 0, 5, 10 and y is 0, 2, 5; the columns
    // paint row 0, rows 1 to 2 and rows 3 to 5.
    int64_t y = y1 + sum / count;
    // The rows passed over since the previous column are filled in this column, so a steep
    // line stays connected.
    int64_t from = i == 0 ? y : (y > previous ? previous + 1 : (y < previous ? previous - 1 : y));
    if (from <= y) {
      for (int64_t r = from; r <= y; ++r) plot(x1 + i, r);
    } else {
      for (int64_t r = from; r >= y; --r) plot(x1 + i, r);
    }
    previous = y;
    sum += rise;
  }
}
