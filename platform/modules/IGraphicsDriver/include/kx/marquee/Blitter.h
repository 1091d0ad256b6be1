// A plane's blitter: rectangle fills and scaled copies from another plane, drawn by the graphics
// driver into the plane that owns it.
#ifndef KX_MARQUEE_BLITTER_H
#define KX_MARQUEE_BLITTER_H

#include <stdint.h>

#include "kx/core/KXError.h"

namespace kx {
namespace marquee {

class Plane;

// Straight (not premultiplied) colour; also the layout of a palette entry.
struct BlitColor {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

struct BlitDestination {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

enum BlitFlags : uint32_t {
  kBlitEnabled = 0x1,  // the blit is wanted at all
  kBlitBlend = 0x2,    // drawn over the destination by the source's alpha, else copied
  kBlitSmooth = 0x4,   // a hint; this driver samples the nearest pixel
};

struct BlitOptions {
  // The source's alpha is multiplied by alphaMultiplier / 256 (256 leaves it).
  uint32_t alphaMultiplier;
  uint32_t flags;
};

class Blitter {
 public:
  // Clipped to the plane. With blend the colour is drawn over what is there by its alpha.
  virtual kx::core::KXError Fill(int32_t x, int32_t y, int32_t width, int32_t height, BlitColor color, bool blend) = 0;
  // Copies source pixels from (sourceX, sourceY) on, scaled by scaleX and scaleY (16.16, the
  // destination's size over the source's), into the destination rectangle, clipped to both
  // planes. A tint is laid over every source pixel by its own alpha. Palette sources need a palette.
  virtual kx::core::KXError Blit(Plane* source, int32_t sourceX, int32_t sourceY, int32_t scaleX, int32_t scaleY,
                                 const BlitDestination& destination, const BlitOptions& options,
                                 const BlitColor* tint) = 0;
  // Ends the work queued so far (a software blitter has none left).
  virtual kx::core::KXError Finish() = 0;
  virtual uint32_t GetFinishCount() = 0;

 protected:
  virtual ~Blitter() {}
};

}  // namespace marquee
}  // namespace kx

#endif
