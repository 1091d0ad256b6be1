// The rasteriser's benchmark scene: a few hundred random quadratic shapes with solid (opaque
// and transparent) and gradient fills, a third of them stroked with round joins, and a
// painter that draws them with our rasteriser into a buffer of the caller's.
#ifndef VIREO_TOOLS_RASTERSCENE_RASTERSCENE_H
#define VIREO_TOOLS_RASTERSCENE_RASTERSCENE_H

#include "foundation/ChunkAllocator.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CoreGlobals;

namespace rasterscene {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kShapes = 300;
constexpr uint32_t kClear = 0xFF000000u;

struct Point {
  double x, y;
};

struct Shape {
  Point start;
  std::vector<Point> controls, ends;  // one quadratic per pair
  uint8_t red, green, blue, alpha;
  int gradient;        // 0 solid, 1 linear, 2 radial
  double strokeWidth;  // pixels; 0: not stroked
  Point centre;
  double radius;
};

// The same shapes on every call (a fixed seed): kShapes of them, or `count` (the first
// kShapes of a larger scene are the kShapes of the default one, more follow from the same seed).
const std::vector<Shape>& Scene(int count = kShapes);

// Gradient stop i (0..2) of a shape, and the ratios of the three stops.
SRGB Stop(const Shape& s, int i);
extern const uint8_t kRatios[3];

// Paints the scene with our rasteriser at an anti-alias factor into kWidth x kHeight pixels
// (row bytes kWidth x 4) that the caller owns; one fill and one stroke fill per shape.
class ScenePainter {
 public:
  ScenePainter(CoreGlobals* globals, const std::vector<Shape>& scene, int factor, uint32_t* pixels);
  ~ScenePainter();
  ScenePainter(const ScenePainter&) = delete;
  ScenePainter& operator=(const ScenePainter&) = delete;

  // Clears the pixels to kClear and paints every shape, bottom first, compositing.
  void Render();

 private:
  const std::vector<Shape>& shapes;
  int f;
  CoreGlobals* globals;
  uint32_t* pixels;
  RenderBlitTables tables;
  RasterPlayer player;
  std::unique_ptr<PlatformBitBuffer> buffer;
  std::unique_ptr<CRaster> raster;
  ChunkAllocator edgePool;
  std::deque<RColor> fills;
  std::deque<RColor> strokeFills;
};

}  // namespace rasterscene

#endif
