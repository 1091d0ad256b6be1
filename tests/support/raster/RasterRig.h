// The rasteriser test tool: real player globals over a test allocator, a frame buffer with
// host callbacks that can refuse, solid fills, shapes turned into edge lists (by hand or
// through REdgeAdder), a paint pass, PNG output into the build tree, and the same shapes
// rendered by cairo as an independent reference.
#ifndef VIREO_TESTS_SUPPORT_RASTER_RASTERRIG_H
#define VIREO_TESTS_SUPPORT_RASTER_RASTERRIG_H

#include "foundation/ChunkAllocator.h"
#include "platform/PlatformGlobals.h"
#include "render/CRaster.h"
#include "render/BitmapStore.h"
#include "render/PlatformBitBuffer.h"
#include "support/RoutedGlobals.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// One segment of a contour in pixels: a line to (x, y), or a quadratic curve through the
// control (cx, cy) when curve is set.
struct RigSegment {
  double x, y;
  bool curve;
  double cx, cy;
};

// Closed contours, each starting at its first point.
struct RigShape {
  struct Contour {
    double startX, startY;
    std::vector<RigSegment> segments;
  };
  std::vector<Contour> contours;

  RigShape& MoveTo(double x, double y);
  RigShape& LineTo(double x, double y);
  RigShape& QuadTo(double cx, double cy, double x, double y);
  // Appends a closed rectangle contour, clockwise or not.
  RigShape& Rect(double x1, double y1, double x2, double y2, bool reverse = false);
};

// A host frame-buffer stand-in: hands out its pixels, or refuses when told to.
struct RigHostPlane {
  std::vector<uint32_t> pixels;
  uint32_t* next = nullptr;  // what the next lock returns (null refuses)
  int locks = 0;
  int unlocks = 0;
};

class RasterRig {
 public:
  // A buffer of width x height 32-bit pixels cleared to clearPixel. With hostPlane the
  // buffer borrows its pixels through the host callbacks, else it wraps them.
  RasterRig(int width, int height, int factor, uint32_t clearPixel = 0, bool hostPlane = false);
  ~RasterRig();

  RColor* Solid(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255);
  // A linear gradient whose ramp position is the pixel x: (x - 128) x 0x8000 in gradient space.
  RColor* LinearGradient(SRGB from, SRGB to);
  // A 32-bit bitmap fill drawn 1:1 at the device origin; pixel (x, y) = 0xFF000000 | x << 16 | y << 8.
  RColor* BitmapFill(int w, int h, bool clipped);
  // The shape's edges through REdgeAdder (clamping on), in supersampled units.
  REdge* Edges(const RigShape& shape, RColor* fill, uint32_t rule, RColor* fill2 = nullptr);
  // One hand-built edge in supersampled units: a line, or a curve through (cx, cy).
  REdge* HandEdge(int x0, int y0, int x2, int y2, RColor* fill1, RColor* fill2, uint32_t rule, bool down);
  REdge* HandCurve(int x0, int y0, int cx, int cy, int x2, int y2, RColor* fill, uint32_t rule, bool down);
  static REdge* Join(REdge* first, REdge* second);

  // Attach, BeginPaint, AddEdges of each object in order (bottom first), PaintBits.
  struct Object {
    REdge* edges;
    RColor* fill;
  };
  void Paint(const std::vector<Object>& objects, bool compositePass = false);

  uint32_t At(int x, int y) const;
  const uint32_t* Pixels() const;
  // Writes the buffer to <build dir>/render_png/<name>.png; false when it cannot.
  bool WritePng(const std::string& name) const;

  int width, height, factor;
  RoutedGlobals routed;
  TestAllocator& main = routed.main;
  PlatformGlobals& globals = routed.globals;
  bool ready = false;
  RenderBlitTables tables;
  RasterPlayer player;
  RigHostPlane plane;
  FrameBufferHost host;
  std::vector<uint32_t> wrapped;
  std::unique_ptr<PlatformBitBuffer> buffer;
  std::unique_ptr<CRaster> raster;
  ChunkAllocator edgePool;
  std::deque<RColor> fills;
  std::deque<REdge> handEdges;
  std::deque<SBitmapCore> bitmaps;
};

// Writes 0xAARRGGBB premultiplied pixels as an RGBA PNG (un-premultiplied).
bool WritePremultipliedPng(const std::string& path, const uint32_t* pixels, int width, int height);
std::string RenderOutputPath(const std::string& name);

// The same shapes through cairo, in an ARGB32 image surface (same pixel layout as ours),
// anti-aliased. Each shape is filled with its premultiplied colour, bottom first.
struct CairoShape {
  RigShape shape;
  uint8_t red, green, blue, alpha;
  bool evenOdd;
};
std::vector<uint32_t> RenderWithCairo(int width, int height, uint32_t clearPixel, const std::vector<CairoShape>& shapes,
                                      bool antialias);

#endif
