// The records the 2dHwBlit callbacks take: a fill, a blit and its options, each naming its planes
// either by plane object or by the render plane's id.
#ifndef VIREO_HOST_HWBLITRECORDS_H
#define VIREO_HOST_HWBLITRECORDS_H

#include <stdint.h>

#include "SI_Fncs.h"
#include "kx/marquee/Plane.h"

namespace glint {

// Format indexes of the group, mapped to plane formats by SI2dHwBlit.cpp.
enum HwBlitFormatIndex : uint32_t {
  kHwBlitFormatClut1 = 0,
  kHwBlitFormatClut2 = 1,
  kHwBlitFormatClut4 = 2,
  kHwBlitFormatClut8 = 3,
  kHwBlitFormatRgb565 = 4,
  kHwBlitFormatArgb8888 = 5,
  kHwBlitFormatNone = 6,
  kHwBlitFormatRgb555 = 7,
  kHwBlitFormatCount = 8,
};

// A plane given by object, or else by id (the render plane's).
struct HwBlitPlaneRef {
  kx::marquee::Plane* plane;
  uintptr_t id;
};

struct HwBlitFillRecord {
  int16_t x0;
  int16_t x1;
  int16_t y0;
  int16_t y1;
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
  HwBlitPlaneRef destination;
  uint8_t blend;
};

struct HwBlitOptionsRecord {
  uint32_t alphaMultiplier;  // the transform value: alpha x multiplier / 256
  uint32_t flags;            // kx::marquee::BlitFlags: enabled, blend, smooth
};

struct HwBlitRecord {
  const kx::marquee::BlitColor* palette;  // RGBA entries, as many as the source's format has
  HwBlitPlaneRef source;
  int32_t sourceX;
  int32_t sourceY;
  int32_t scaleX;  // 16.16
  int32_t scaleY;
  HwBlitPlaneRef destination;
  int32_t destinationX;
  int32_t destinationY;
  int32_t destinationWidth;
  int32_t destinationHeight;
  const HwBlitOptionsRecord* options;
};

// The slots in table order.
typedef int32_t (*HwBlitProc)(PX_Object* player, const HwBlitRecord* record);
typedef int32_t (*HwFillRectProc)(PX_Object* player, const HwBlitFillRecord* record);
typedef void (*HwFlushProc)(PX_Object* player);
typedef kx::marquee::Plane* (*HwCreatePlaneProc)(PX_Object* player, uint32_t formatIndex, uint32_t width,
                                                 uint32_t height, uint32_t* rowBytes);
typedef void (*HwDestroyPlaneProc)(PX_Object* player, kx::marquee::Plane* plane);
typedef void* (*HwLockPlaneProc)(PX_Object* player, kx::marquee::Plane* plane);
typedef void (*HwUnlockPlaneProc)(PX_Object* player, kx::marquee::Plane* plane);
typedef int32_t (*HwCapabilitiesProc)(PX_Object* player);

enum HwBlitSlot : uint32_t {
  kHwBlitSlotBlit = 0,
  kHwBlitSlotFillRect = 1,
  kHwBlitSlotFlush = 2,
  kHwBlitSlotCreatePlane = 3,
  kHwBlitSlotDestroyPlane = 4,
  kHwBlitSlotLockPlane = 5,
  kHwBlitSlotUnlockPlane = 6,
  kHwBlitSlotCapabilities = 7,
};

}  // namespace glint

#endif
