// A plane: a rectangle of pixels in one colour format that its owner locks, draws into and flushes.
#ifndef KX_MARQUEE_PLANE_H
#define KX_MARQUEE_PLANE_H

#include <stdint.h>

#include "kx/core/KXError.h"
#include "kx/marquee/Blitter.h"

namespace kx {
namespace marquee {

// Pixel layouts. 32-bit formats hold one native-endian word per pixel, 0xAARRGGBB; 16-bit formats
// one native-endian half word; 24-bit RGB the bytes B, G, R; palette formats pack indexes from the
// high bits of each byte.
enum ColorFormat : uint32_t {
  kColorFormat_Unknown = 0,
  kColorFormat_ARGB8888 = 1,  // straight alpha
  kColorFormat_ARGB4444 = 2,
  kColorFormat_ARGB1555 = 3,
  kColorFormat_RGB555 = 4,
  kColorFormat_RGB565 = 5,
  kColorFormat_RGB888 = 6,
  kColorFormat_ARGB8888_PM = 7,  // alpha premultiplied into the colour, as the player draws
  kColorFormat_CLUT1 = 10,
  kColorFormat_CLUT2 = 11,
  kColorFormat_CLUT4 = 12,
  kColorFormat_CLUT8 = 13,
};

// Bits per pixel of a format; 0 for formats this platform does not know.
inline uint32_t ColorFormatBitsPerPixel(ColorFormat format) {
  switch (format) {
    case kColorFormat_ARGB8888:
    case kColorFormat_ARGB8888_PM:
      return 32;
    case kColorFormat_RGB888:
      return 24;
    case kColorFormat_ARGB4444:
    case kColorFormat_ARGB1555:
    case kColorFormat_RGB555:
    case kColorFormat_RGB565:
      return 16;
    case kColorFormat_CLUT1:
      return 1;
    case kColorFormat_CLUT2:
      return 2;
    case kColorFormat_CLUT4:
      return 4;
    case kColorFormat_CLUT8:
      return 8;
    default:
      return 0;
  }
}

// Entries of a palette format's colour table; 0 for other formats.
inline uint32_t PaletteSize(ColorFormat format) {
  uint32_t bits = format >= kColorFormat_CLUT1 && format <= kColorFormat_CLUT8 ? ColorFormatBitsPerPixel(format) : 0;
  return bits == 0 ? 0 : 1u << bits;
}

struct PlaneRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

class Plane {
 public:
  virtual const char* GetName() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  virtual ColorFormat GetColorFormat() = 0;
  // Bytes from one row to the next.
  virtual uint32_t GetStride() = 0;
  virtual bool IsOffscreen() = 0;

  // Locks may nest; every lock is matched by an unlock. The pixels stay where they are.
  virtual void* Lock() = 0;
  // moreToCome: the caller will draw again soon (its work is not finished).
  virtual void Unlock(uint32_t moreToCome) = 0;
  // Shows a rectangle of the plane; it is clipped to the plane, and an empty one is ignored.
  virtual kx::core::KXError Flush(int32_t x, int32_t y, int32_t width, int32_t height) = 0;

  // What happened to the plane, for its owner: locks still held, flushes made, and the smallest
  // rectangle holding every flushed rectangle since the last reset.
  virtual uint32_t GetLockCount() = 0;
  virtual uint32_t GetFlushCount() = 0;
  virtual bool GetFlushedRect(PlaneRect* rect) = 0;
  virtual void ResetFlushedRect() = 0;

  // The plane's blitter; null for a plane that has none.
  virtual Blitter* GetBlitter() { return nullptr; }
  // Palette formats: exactly PaletteSize(format) entries. KXError_Usage for other formats.
  virtual kx::core::KXError SetPalette(const BlitColor*, uint32_t) { return kx::core::KXError_Usage; }
  // Null until a palette is set; count receives its entries.
  virtual const BlitColor* GetPalette(uint32_t* count) {
    *count = 0;
    return nullptr;
  }

 protected:
  virtual ~Plane() {}
};

}  // namespace marquee
}  // namespace kx

#endif
