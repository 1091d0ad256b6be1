// A plane whose pixels are a block of ordinary memory.
#ifndef VIREO_PLATFORM_MEMORYPLANE_H
#define VIREO_PLATFORM_MEMORYPLANE_H

#include <pthread.h>

#include <string>
#include <vector>

#include "SoftwareBlitter.h"
#include "kx/marquee/Plane.h"

namespace vireo_platform {

class MemoryPlane final : public kx::marquee::Plane {
 public:
  // Null when the size overflows or the memory cannot be had.
  static MemoryPlane* Create(const char* name, uint32_t width, uint32_t height, kx::marquee::ColorFormat format,
                             bool offscreen);
  ~MemoryPlane() override;

  const char* GetName() override { return m_name.c_str(); }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  kx::marquee::ColorFormat GetColorFormat() override { return m_format; }
  uint32_t GetStride() override { return m_stride; }
  bool IsOffscreen() override { return m_offscreen; }

  // A lock keeps other threads out until the matching unlock: the thread holding it may lock
  // again (locks nest), any other waits. A picture drawn by one thread is thus never read
  // half-drawn by another that locks the plane to read it.
  void* Lock() override;
  void Unlock(uint32_t moreToCome) override;
  kx::core::KXError Flush(int32_t x, int32_t y, int32_t width, int32_t height) override;

  uint32_t GetLockCount() override;
  uint32_t GetFlushCount() override;
  bool GetFlushedRect(kx::marquee::PlaneRect* rect) override;
  void ResetFlushedRect() override;

  // Only 32-bit ARGB planes have one.
  kx::marquee::Blitter* GetBlitter() override { return m_blitter; }
  kx::core::KXError SetPalette(const kx::marquee::BlitColor* entries, uint32_t count) override;
  const kx::marquee::BlitColor* GetPalette(uint32_t* count) override;

  // The pixels, for the driver's own readers (the PNG writer).
  const uint8_t* Pixels() const { return m_pixels; }

 private:
  MemoryPlane() = default;

  std::string m_name;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_stride = 0;
  kx::marquee::ColorFormat m_format = kx::marquee::kColorFormat_Unknown;
  bool m_offscreen = false;
  uint8_t* m_pixels = nullptr;
  SoftwareBlitter* m_blitter = nullptr;

  pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;  // guards what follows
  pthread_cond_t m_unlocked = PTHREAD_COND_INITIALIZER;
  pthread_t m_holder = {};  // the thread holding the locks while m_lockCount is not 0
  uint32_t m_lockCount = 0;
  uint32_t m_flushCount = 0;
  bool m_hasFlushedRect = false;
  kx::marquee::PlaneRect m_flushedRect = {0, 0, 0, 0};
  std::vector<kx::marquee::BlitColor> m_palette;
};

}  // namespace vireo_platform

#endif
