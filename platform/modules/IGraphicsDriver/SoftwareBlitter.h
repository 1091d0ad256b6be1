// The memory planes' blitter: fills and nearest-pixel scaled copies computed on the CPU in
// premultiplied 32-bit words.
#ifndef VIREO_PLATFORM_SOFTWAREBLITTER_H
#define VIREO_PLATFORM_SOFTWAREBLITTER_H

#include <atomic>

#include "kx/marquee/Plane.h"

namespace vireo_platform {

class SoftwareBlitter final : public kx::marquee::Blitter {
 public:
  // Draws into target, whose format must be ARGB8888 or ARGB8888_PM.
  explicit SoftwareBlitter(kx::marquee::Plane* target) : m_target(target) {}
  ~SoftwareBlitter() override {}

  kx::core::KXError Fill(int32_t x, int32_t y, int32_t width, int32_t height, kx::marquee::BlitColor color,
                         bool blend) override;
  kx::core::KXError Blit(kx::marquee::Plane* source, int32_t sourceX, int32_t sourceY, int32_t scaleX, int32_t scaleY,
                         const kx::marquee::BlitDestination& destination, const kx::marquee::BlitOptions& options,
                         const kx::marquee::BlitColor* tint) override;
  kx::core::KXError Finish() override {
    ++m_finishes;
    return kx::core::KXError_OK;
  }
  uint32_t GetFinishCount() override { return m_finishes; }

 private:
  kx::marquee::Plane* m_target;
  std::atomic<uint32_t> m_finishes{0};
};

// Premultiplied 0xAARRGGBB of a straight colour.
uint32_t PremultipliedWord(kx::marquee::BlitColor color);
// src drawn over dst, both premultiplied.
uint32_t BlendOver(uint32_t source, uint32_t destination);

}  // namespace vireo_platform

#endif
