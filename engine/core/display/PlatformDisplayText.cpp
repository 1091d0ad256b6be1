// The display list's device-text paint: the tree walked so that fields whose text the host
// draws are painted into the frame buffer by their text device.
#include "core/display/PlatformDisplay.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"

bool PlatformDisplay::ClipAndDraw(const SRECT& rect, SObject* object, CRaster* raster, const STransform* transform) {
  if (!object || !raster || !transform) return false;
  if (RectIsEmpty(&rect)) return true;
  DisplayList* display = object->display;
  DisplayHost* host = display ? display->host : nullptr;
  const uint32_t flags = host ? host->HostCreationFlags() : 0;
  constexpr uint32_t kPlainWalk = ZI_CreateExtendedInterface | ZI_CreateVectorFonts;
  if ((flags & kPlainWalk) == kPlainWalk) return object->Draw(raster, transform, nullptr, 0);
  if (display) ++display->devFontPasses;
  return object->DrawDevFont(raster, transform, nullptr, 0);
}
