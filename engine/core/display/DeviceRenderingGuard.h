// DeviceRenderingGuard: while the host draws device text into the frame buffer, the
// rasteriser's bit buffer hands the plane back, and takes it again when the guard ends.
#ifndef VIREO_CORE_DISPLAY_DEVICERENDERINGGUARD_H
#define VIREO_CORE_DISPLAY_DEVICERENDERINGGUARD_H

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "render/CRaster.h"

#include <cstddef>

class DeviceRenderingGuard {
 public:
  explicit DeviceRenderingGuard(DisplayHost* host)
      : bits_(host && host->StageObjects().raster ? host->StageObjects().raster->buffer : nullptr) {
    if (bits_) bits_->Interrupt();
  }
  ~DeviceRenderingGuard() {
    if (bits_) bits_->Resume();
  }
  DeviceRenderingGuard(const DeviceRenderingGuard&) = delete;
  DeviceRenderingGuard& operator=(const DeviceRenderingGuard&) = delete;
  static void* operator new(size_t) = delete;

 private:
  PlatformBitBuffer* bits_;
};

#endif
