// The cairo canvas and the picture comparison of the raster test tool.
#include "PictureCompare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Draws reference pictures with cairo and measures how far another picture departs from them. A
// canvas starts filled with the raw clear pixel, Path lays down contours for the caller to fill or
// stroke through cr, and Pixels copies the result into rows without padding. ComparePictures
// classes each pixel by the reference alone and measures it with ChannelDiff.
CairoCanvas::CairoCanvas(int w, int h, uint32_t clearPixel)
    : width(w), height(h), surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
  const int stride = cairo_image_surface_get_stride(surface);
  // Direct writes to the pixels must sit between this flush and the mark_dirty below, or cairo may
  // work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < width; ++x) row[x] = clearPixel;
  }
  cairo_surface_mark_dirty(surface);
  cr = cairo_create(surface);
}

CairoCanvas::~CairoCanvas() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void CairoCanvas::Path(const RigShape& shape, bool closeContours) {
  cairo_new_path(cr);
  for (const RigShape::Contour& c : shape.contours) {
    double fx = c.startX, fy = c.startY;
    cairo_move_to(cr, fx, fy);
    for (const RigSegment& s : c.segments) {
      if (s.curve) {
        // Each cubic control point lies two thirds of the way from an end to the quadratic's
        // control: for x running from 0 to 6 with control 3, they are 2 and 4.
        cairo_curve_to(cr, fx + 2.0 / 3.0 * (s.cx - fx), fy + 2.0 / 3.0 * (s.cy - fy), s.x + 2.0 / 3.0 * (s.cx - s.x),
                       s.y + 2.0 / 3.0 * (s.cy - s.y), s.x, s.y);
      } else {
        cairo_line_to(cr, s.x, s.y);
      }
      fx = s.x;
      fy = s.y;
    }
    if (closeContours) cairo_close_path(cr);
  }
}

std::vector<uint32_t> CairoCanvas::Pixels() {
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    // Copied row by row because cairo's stride may be wider than the picture.
    std::memcpy(&out[size_t(y) * size_t(width)], data + size_t(y) * size_t(stride), size_t(width) * 4);
  }
  return out;
}

int ChannelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return worst;
}

CompareResult ComparePictures(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref, int w, int h,
                              int factor) {
  CompareResult r;
  // Factor 4 gives 18 and factor 2 gives 66; factor 1 gives 258, which no channel difference can
  // exceed.
  const int stepTolerance = 256 / (factor * factor) + 2;
  auto inside = [&](int x, int y) {
    // Border pixels count as inside unchecked, which keeps the neighbour reads below within the
    // picture.
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return true;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (ref[size_t(y + dy) * size_t(w) + size_t(x + dx)] != ref[size_t(y) * size_t(w) + size_t(x)]) return false;
      }
    }
    return true;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = ChannelDiff(ours[size_t(y) * size_t(w) + size_t(x)], ref[size_t(y) * size_t(w) + size_t(x)]);
      if (inside(x, y)) {
        r.worstInside = std::max(r.worstInside, d);
      } else {
        r.worstEdge = std::max(r.worstEdge, d);
        ++r.edgeCount;
        r.edgeSum += d;
        r.overStep += d > stepTolerance;
      }
    }
  }
  return r;
}
