// Compositing the render plane over the output plane for the runner's pictures.
#include "StageFrames.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

namespace runner {

namespace marquee = kx::marquee;

namespace {

// Blends two planes pixel by pixel and converts stage positions to plane positions. PictureSource
// picks the plane to save from and calls CompositeOver only once the output plane has been
// flushed. CompositeOver checks formats and sizes, locks the three planes and passes each pair of
// words to Over. StagePixelInPlane is arithmetic alone and touches no plane.
bool Is32Bit(marquee::Plane& plane) { return marquee::ColorFormatBitsPerPixel(plane.GetColorFormat()) == 32; }

// One premultiplied 0xAARRGGBB word over another.
uint32_t Over(uint32_t top, uint32_t bottom) {
  // The share of the bottom that shows through: a top alpha of 128 keeps 127, so a bottom channel
  // of 200 adds (200 * 127 + 127) / 255 = 100.
  uint32_t keep = 255 - (top >> 24);
  uint32_t result = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    uint32_t channel = ((top >> shift) & 0xFF) + (((bottom >> shift) & 0xFF) * keep + 127) / 255;
    // A top channel larger than its own alpha can push the sum past 255; unclamped, it would spill
    // into the next channel.
    result |= (channel > 255 ? 255 : channel) << shift;
  }
  return result;
}

}  // namespace

bool CompositeOver(marquee::Plane& top, marquee::Plane& bottom, marquee::Plane& result) {
  uint32_t width = top.GetWidth();
  uint32_t height = top.GetHeight();
  if (!Is32Bit(top) || !Is32Bit(bottom) || !Is32Bit(result) || bottom.GetWidth() != width ||
      bottom.GetHeight() != height || result.GetWidth() != width || result.GetHeight() != height)
    return false;
  const uint8_t* topPixels = static_cast<const uint8_t*>(top.Lock());
  const uint8_t* bottomPixels = static_cast<const uint8_t*>(bottom.Lock());
  uint8_t* resultPixels = static_cast<uint8_t*>(result.Lock());
  // A failed lock skips the loop instead of returning, so that the Unlock calls below still run.
  bool locked = topPixels != nullptr && bottomPixels != nullptr && resultPixels != nullptr;
  for (uint32_t y = 0; locked && y < height; ++y) {
    // The stride counts bytes, so the row is found on the byte pointer before the cast to words.
    const uint32_t* topRow = reinterpret_cast<const uint32_t*>(topPixels + size_t(y) * top.GetStride());
    const uint32_t* bottomRow = reinterpret_cast<const uint32_t*>(bottomPixels + size_t(y) * bottom.GetStride());
    uint32_t* resultRow = reinterpret_cast<uint32_t*>(resultPixels + size_t(y) * result.GetStride());
    for (uint32_t x = 0; x < width; ++x) resultRow[x] = Over(topRow[x], bottomRow[x]);
  }
  result.Unlock(0);
  bottom.Unlock(0);
  top.Unlock(0);
  return locked;
}

marquee::Plane* PictureSource(marquee::Plane* render, marquee::Plane* output, marquee::Plane* scratch) {
  if (render == nullptr || output == nullptr || scratch == nullptr || output->GetFlushCount() == 0) return render;
  return CompositeOver(*render, *output, *scratch) ? scratch : render;
}

PlanePoint StagePixelInPlane(int x, int y, uint32_t stageWidth, uint32_t stageHeight, uint32_t planeWidth,
                             uint32_t planeHeight) {
  if (stageWidth == 0 || stageHeight == 0 || planeWidth == 0 || planeHeight == 0) return PlanePoint{x, y};
  // A 550 x 400 stage in a 1280 x 720 plane scales by 1.8, the smaller ratio, and leaves 145
  // pixels at the left and none at the top.
  double scale = std::min(double(planeWidth) / stageWidth, double(planeHeight) / stageHeight);
  double left = (planeWidth - stageWidth * scale) / 2;
  double top = (planeHeight - stageHeight * scale) / 2;
  // The plane pixel nearest the stage pixel's corner: the player takes a plane pixel's corner
  // back to the stage, so at whole scales the movie sees the very stage pixel given.
  double planeX = std::floor(left + x * scale + 0.5);
  double planeY = std::floor(top + y * scale + 0.5);
  // Rounding can step past the edge: at scale 0.5, stage pixel 99 of 100 gives 50 in a plane whose
  // last pixel is 49.
  planeX = std::min(std::max(planeX, 0.0), double(planeWidth - 1));
  planeY = std::min(std::max(planeY, 0.0), double(planeHeight - 1));
  return PlanePoint{int(planeX), int(planeY)};
}

}  // namespace runner
