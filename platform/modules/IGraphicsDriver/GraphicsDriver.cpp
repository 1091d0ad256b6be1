// IGraphicsDriver over memory planes: planes are made and destroyed here, and written out as PNG.
#include <pthread.h>

#include <new>

#include "MemoryPlane.h"
#include "ModuleKernel.h"
#include "PlanePng.h"
#include "kx/ddk/IGraphicsDriver.h"

namespace vireo_platform {
namespace {

using kx::core::KXError;
using kx::marquee::ColorFormat;
using kx::marquee::Plane;

// Hands out planes kept in ordinary memory and writes them to PNG files. Both create calls lead to
// MemoryPlane::Create and differ only in the offscreen flag, and the planes are given back through
// DestroyPlane. The maximum output size is a stored pair of numbers behind a mutex; the create
// calls do not consult it.
class MemoryGraphicsDriver final : public kx::ddk::IGraphicsDriver {
 public:
  ~MemoryGraphicsDriver() override { pthread_mutex_destroy(&m_mutex); }

  Plane* CreateRenderPlane(const char* name, uint32_t width, uint32_t height, ColorFormat format) override {
    return MemoryPlane::Create(name, width, height, format, false);
  }

  Plane* CreateOffscreenPlane(const char* name, uint32_t width, uint32_t height, ColorFormat format) override {
    return MemoryPlane::Create(name, width, height, format, true);
  }

  // The cast holds only for planes made by MemoryPlane::Create; null does nothing.
  void DestroyPlane(Plane* plane) override { delete static_cast<MemoryPlane*>(plane); }

  void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override {
    // Both numbers are read under one lock, so a caller never gets the width of one setting with
    // the height of another.
    pthread_mutex_lock(&m_mutex);
    if (width != nullptr) *width = m_maxWidth;
    if (height != nullptr) *height = m_maxHeight;
    pthread_mutex_unlock(&m_mutex);
  }

  void SetMaxOutputPlaneDims(uint32_t width, uint32_t height) override {
    pthread_mutex_lock(&m_mutex);
    m_maxWidth = width;
    m_maxHeight = height;
    pthread_mutex_unlock(&m_mutex);
  }

  KXError SavePlaneAsPNG(Plane* plane, const char* path) override {
    if (plane == nullptr) return kx::core::KXError_InvalidParameters;
    // Needs the concrete type, since the writer reads the pixels through MemoryPlane::Pixels.
    return WritePlaneAsPNG(*static_cast<MemoryPlane*>(plane), path);
  }

 private:
  pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
  uint32_t m_maxWidth = 1280;
  uint32_t m_maxHeight = 720;
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IGraphicsDriver_ModuleLoad() {
  return new (std::nothrow) vireo_platform::MemoryGraphicsDriver();
}

KX_MODULE_EXPORT void IKXModule_IGraphicsDriver_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
