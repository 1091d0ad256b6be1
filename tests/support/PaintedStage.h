// A player on a 100 x 50 pixel stage that paints into the host's frame buffer, set up the
// way the host does it: the tests of the draw pass, cached surfaces and the screen update
// (PaintTest, SurfaceTest, ScreenTest) drive their movies through it.
#ifndef VIREO_TESTS_SUPPORT_PAINTEDSTAGE_H
#define VIREO_TESTS_SUPPORT_PAINTEDSTAGE_H

#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"

#include <cstdint>
#include <string>
#include <vector>

class PaintedStage {
 public:
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 50;
  static constexpr uint32_t kStartTime = 10000;

  PaintedStage() { host.SetTime(kStartTime); }
  // A stage whose player may take large buffers from host memory (the downloads' buffer rings).
  explicit PaintedStage(bool hostMemoryAllowed) : block(&host, PlayerHost::kDefaultBlockSize, hostMemoryAllowed) {
    host.SetTime(kStartTime);
  }

  // The globals and the player; false when either could not be made.
  bool Open();
  // Hands the stage's pixels to the player as the host's frame buffer; false when refused.
  bool InstallBuffer();
  // Hands the movie over as one buffer from url; false when refused.
  bool Load(std::vector<uint8_t> movie, const char* url);
  // One host tick at the given clock time, or 100 ms after the last.
  void TickAt(uint32_t at);
  void Tick() { TickAt(time + 100); }

  uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  // The rectangle the host reads back after a tick, as "left,right,top,bottom" pixels, or
  // "none" when nothing was drawn.
  std::string HostDirtyRect();

  FakeHost host;
  PlayerHost block{&host};
  PlatformPlayer* player = nullptr;
  uint32_t time = kStartTime;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
};

#endif
