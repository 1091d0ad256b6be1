// Our pictures against cairo's: a cairo canvas over our background whose pixels come out in
// our layout, and the comparison the rasteriser and shape tests share (largest channel
// difference inside shapes and on edge pixels).
#ifndef VIREO_TESTS_SUPPORT_RASTER_PICTURECOMPARE_H
#define VIREO_TESTS_SUPPORT_RASTER_PICTURECOMPARE_H

#include "RasterRig.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

// A width x height ARGB32 cairo image (the same pixel layout as ours) cleared to clearPixel.
class CairoCanvas {
 public:
  CairoCanvas(int width, int height, uint32_t clearPixel);
  ~CairoCanvas();
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  // Starts a new path of the shape's contours, each quadratic as the cubic with the same
  // curve; closeContours joins each contour's end to its start (for fills it makes no
  // difference; a stroke then has a join there instead of two caps).
  void Path(const RigShape& shape, bool closeContours);
  std::vector<uint32_t> Pixels();

  int width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Differences between our picture and cairo's, split into pixels away from any edge (uniform
// 3 x 3 neighbourhood in the reference) and edge pixels.
struct CompareResult {
  int worstInside = 0;
  int worstEdge = 0;
  long edgeCount = 0;
  long overStep = 0;  // edge pixels beyond one coverage step (256 / factor^2 + 2)
  long edgeSum = 0;
};
CompareResult ComparePictures(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& reference, int width,
                              int height, int factor);
// The largest difference of any of the four channels.
int ChannelDiff(uint32_t a, uint32_t b);

#endif
