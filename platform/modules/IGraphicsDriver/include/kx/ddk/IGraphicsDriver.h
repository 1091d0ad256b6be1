// The graphics driver module: planes held in memory, and writing a plane out as a PNG file.
#ifndef KX_DDK_IGRAPHICSDRIVER_H
#define KX_DDK_IGRAPHICSDRIVER_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"
#include "kx/marquee/Plane.h"

namespace kx {
namespace ddk {

class IGraphicsDriver : public kx::core::IKXModule {
 public:
  // Planes start cleared to zero. Null for a zero or oversized dimension or an unknown format.
  virtual kx::marquee::Plane* CreateRenderPlane(const char* name, uint32_t width, uint32_t height,
                                                kx::marquee::ColorFormat format) = 0;
  virtual kx::marquee::Plane* CreateOffscreenPlane(const char* name, uint32_t width, uint32_t height,
                                                   kx::marquee::ColorFormat format) = 0;
  // Null is ignored.
  virtual void DestroyPlane(kx::marquee::Plane* plane) = 0;

  // The largest output plane the display takes (1280 by 720 unless set).
  virtual void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) = 0;
  virtual void SetMaxOutputPlaneDims(uint32_t width, uint32_t height) = 0;

  // Writes the plane as an 8-bit RGBA PNG (premultiplied colour is divided out). Palette planes
  // are refused with KXError_Usage.
  virtual kx::core::KXError SavePlaneAsPNG(kx::marquee::Plane* plane, const char* path) = 0;
};

}  // namespace ddk
}  // namespace kx

#endif
