// The 32-bit pixel target every rasteriser paints into: the host's render plane borrowed
// for the length of a lock, or pixels given at creation that count as locked for ever;
// plus the few direct drawing operations of device text decorations and solid rectangles.
#ifndef VIREO_RENDER_PLATFORMBITBUFFER_H
#define VIREO_RENDER_PLATFORMBITBUFFER_H

#include "foundation/Geometry.h"

#include <cstddef>
#include <cstdint>

class CRaster;

// How a buffer reaches the host's render plane. The player fills one in from the host's
// frame-buffer callbacks (slots 0 and 1 of its frame-buffer group) with the player handle
// the host expects, and keeps it alive as long as its buffers.
struct FrameBufferHost {
  void* (*getLockedFrameBuffer)(void* player);            // the plane's pixels, or null
  void (*unlockFrameBuffer)(void* player, void* pixels);  // hands the plane back
  void* player;                                           // handle passed to both
  int32_t displayFormat;                                  // the player's display format: drawing happens only for 0
  CRaster* displayRaster;                                 // told when Resume finds the plane moved; may be null
};

// Host calls; an empty slot gives null or does nothing.
void* PX_SI_GetLockedFrameBuffer(const FrameBufferHost* host);
void PX_SI_UnlockFrameBuffer(const FrameBufferHost* host, void* pixels);

class PlatformBitBuffer {
 public:
  // pixels non-null: the buffer wraps them, locked for ever, and never calls the host.
  PlatformBitBuffer(FrameBufferHost* host, void* pixels, int32_t format, int32_t width, int32_t height,
                    int32_t rowBytes);
  ~PlatformBitBuffer();

  // True when pixels are available; a refused first lock is undone.
  bool LockBits();
  void UnlockBits();
  // Lends the plane back to the host while device rendering needs it, keeping the count.
  void Interrupt();
  // Takes the plane again; false when there are then no pixels (callers stop painting).
  bool Resume();

  void FillRect(const SRECT* rect, SRGB color);
  void DrawHLine(int32_t x1, int32_t x2, int32_t y, SRGB color);
  void DrawVLine(int32_t y1, int32_t y2, int32_t x, SRGB color);
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB color);
  static void DrawPixel(uint32_t* address, uint32_t value) { *address = value; }

  void FillRect32(const SRECT* rect, SRGB color);
  void DrawHLine32(int32_t x1, int32_t x2, int32_t y, SRGB color);
  void DrawVLine32(int32_t y1, int32_t y2, int32_t x, SRGB color);
  void DrawLine32(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB color);

  uint8_t* Pixels() const { return pixels; }
  uint32_t* RowAddress(int32_t y) const { return reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(rowBytes)); }

  // Fields in their documented order.
  int32_t pixelFormat;
  int32_t width;
  int32_t height;
  int32_t lineClipX = 0;  // lower clip bounds of line drawing
  int32_t lineClipY = 0;
  int32_t rowBytes;
  int32_t reserved = 0;
  int32_t bytesPerPixel;
  SRECT bounds;
  FrameBufferHost* host;
  uint8_t* pixels;
  int32_t lockCount;
  uint8_t hostOwned;
  uint8_t interrupted = 0;

 private:
  bool CanDraw() const { return pixels && pixelFormat == 0 && (!host || host->displayFormat == 0); }

  PlatformBitBuffer(const PlatformBitBuffer&) = delete;
  PlatformBitBuffer& operator=(const PlatformBitBuffer&) = delete;
};

#endif
