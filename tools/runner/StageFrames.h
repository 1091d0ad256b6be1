// What a viewer of the device sees, for the runner's pictures: the stage window with its output
// plane (where stream players show video) and the render plane laid over it.
#ifndef VIREO_RUNNER_STAGEFRAMES_H
#define VIREO_RUNNER_STAGEFRAMES_H

#include <stdint.h>

#include <atomic>

#include "kx/marquee/Plane.h"
#include "kx/marquee/StageWindow.h"

namespace runner {

// Premultiplied "over": each pixel of top laid over the same pixel of bottom, into result. The
// three planes are 32-bit planes of one size; false (result untouched) otherwise.
bool CompositeOver(kx::marquee::Plane& top, kx::marquee::Plane& bottom, kx::marquee::Plane& result);

// The plane a picture is written from: the render plane until something has drawn into the output
// plane, then the render plane composited over it in the scratch plane. The render plane when the
// composite cannot be made.
kx::marquee::Plane* PictureSource(kx::marquee::Plane* render, kx::marquee::Plane* output, kx::marquee::Plane* scratch);

// Where a stage pixel lies in a plane of another size: the player shows the whole stage, scaled
// by the smaller of the two ratios and centred, unless the movie asks for another fit (then the
// point is where the stage pixel would be in that default). Inside the plane.
struct PlanePoint {
  int x;
  int y;
};
PlanePoint StagePixelInPlane(int x, int y, uint32_t stageWidth, uint32_t stageHeight, uint32_t planeWidth,
                             uint32_t planeHeight);

// The runner's window: the memory watch the runner gives it (none by default), and an output
// plane the runner makes with the render plane.
class RunnerStageWindow : public kx::marquee::StageWindow {
 public:
  kx::marquee::MemoryWatchdog* GetMemoryWatchdog() override { return m_watchdog; }
  void SetMemoryWatchdog(kx::marquee::MemoryWatchdog* watchdog) { m_watchdog = watchdog; }
  kx::marquee::Plane* GetOutputPlane() override { return m_output; }
  void SetOutputPlane(kx::marquee::Plane* plane) { m_output = plane; }

 private:
  kx::marquee::MemoryWatchdog* m_watchdog = nullptr;
  // Set by the runner's thread, read by the player's.
  std::atomic<kx::marquee::Plane*> m_output{nullptr};
};

}  // namespace runner

#endif
