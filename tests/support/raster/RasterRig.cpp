// The rasteriser test tool: see RasterRig.h.
#include "RasterRig.h"

#include "PictureCompare.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

// Sets up a rasteriser with its own memory, fills and edges, so that a test can paint a few shapes
// and look at the pixels. A RigShape collects contours, Edges scales them by factor into a list of
// REdge, and Paint runs the lists through the raster into either a host plane or wrapped memory,
// which Pixels, At and WritePng read. HandEdge and HandCurve bypass the shape step for edges given
// field by field. RenderWithCairo draws shapes on a CairoCanvas to give a picture to compare with.
RigShape& RigShape::MoveTo(double x, double y) {
  contours.push_back(Contour{x, y, {}});
  return *this;
}

// Needs an earlier MoveTo, as does QuadTo: back() on an empty contour list is undefined.
RigShape& RigShape::LineTo(double x, double y) {
  contours.back().segments.push_back(RigSegment{x, y, false, 0, 0});
  return *this;
}

RigShape& RigShape::QuadTo(double cx, double cy, double x, double y) {
  contours.back().segments.push_back(RigSegment{x, y, true, cx, cy});
  return *this;
}

// The two orders wind in opposite directions, so a reversed rectangle inside a normal one sums to
// winding 0 and makes a hole under the nonzero rule.
RigShape& RigShape::Rect(double x1, double y1, double x2, double y2, bool reverse) {
  MoveTo(x1, y1);
  if (reverse) {
    LineTo(x1, y2).LineTo(x2, y2).LineTo(x2, y1).LineTo(x1, y1);
  } else {
    LineTo(x2, y1).LineTo(x2, y2).LineTo(x1, y2).LineTo(x1, y1);
  }
  return *this;
}

namespace {

void* RigGetLocked(void* player) {
  auto* plane = static_cast<RigHostPlane*>(player);
  ++plane->locks;
  return plane->next;
}

void RigUnlock(void* player, void*) { ++static_cast<RigHostPlane*>(player)->unlocks; }

}  // namespace

RasterRig::RasterRig(int w, int h, int f, uint32_t clearPixel, bool hostPlane) : width(w), height(h), factor(f) {
  ready = globals.InitMem() && globals.Init();
  InitBlitTables(&tables);
  host = FrameBufferHost{RigGetLocked, RigUnlock, &plane, 0, nullptr};
  if (hostPlane) {
    plane.pixels.assign(size_t(w) * size_t(h), clearPixel);
    plane.next = plane.pixels.data();
    // Null pixels here: in this mode the memory comes from RigGetLocked, which hands out
    // plane.next. The pitch is in bytes, four per pixel.
    buffer.reset(new PlatformBitBuffer(&host, nullptr, 0, w, h, w * 4));
  } else {
    wrapped.assign(size_t(w) * size_t(h), clearPixel);
    buffer.reset(new PlatformBitBuffer(&host, wrapped.data(), 0, w, h, w * 4));
  }
  raster.reset(new CRaster(&globals, &tables, &player));
  host.displayRaster = raster.get();
  raster->Attach(buffer.get(), nullptr, factor);
  edgePool.Init(&globals.chunkMediator, sizeof(REdge), 2048, true);
}

// Teardown runs from users to providers: fill caches go while the raster still exists, the raster
// goes before the bitmaps, and the edge pool goes before the globals whose chunk mediator it was
// given. The leak count means something only after all of that.
RasterRig::~RasterRig() {
  for (RColor& fill : fills) fill.FreeCache();
  raster.reset();
  for (SBitmapCore& b : bitmaps) b.PIFree();
  edgePool.FreeAll();
  globals.Destroy();
  globals.DestroyMem();
  EXPECT_EQ(main.live(), 0) << "the rasteriser left blocks behind";
}

RColor* RasterRig::LinearGradient(SRGB from, SRGB to) {
  fills.emplace_back();
  RColor* fill = &fills.back();
  fill->SetUp(raster.get());
  RColorGradInfo* info = raster->CreateColorGradInfo();
  info->fillType = kGradientLinear;
  info->ramp.nStops = 2;
  info->ramp.ratios[0] = 0;
  info->ramp.ratios[1] = 255;
  info->ramp.colors[0] = from;
  info->ramp.colors[1] = to;
  info->deviceMatrix = MATRIX{0x800000, 0, 0, 0, -0x400000, 0};
  fill->SetGradient(info);
  fill->transparent = from.alpha < 255 || to.alpha < 255;
  // The size is taken after the new fill was added, so layers count from 1 in order of creation,
  // across all kinds of fill.
  fill->layer = uint32_t(fills.size());
  return fill;
}

// Each pixel encodes its own position, red as x and green as y, so (3, 5) holds 0xFF030500 and a
// test can tell which source pixel was drawn. This is unique only up to 256 pixels a side. Returns
// null when the bitmap can't be created.
RColor* RasterRig::BitmapFill(int w, int h, bool clipped) {
  bitmaps.emplace_back();
  SBitmapCore* b = &bitmaps.back();
  b->PIInit();
  if (b->PICreate(0, &main, kBitmap32Bit, w, h, nullptr) != 1) return nullptr;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8;
      std::memcpy(b->bits + size_t(y) * size_t(b->rowBytes) + 4 * size_t(x), &p, 4);
    }
  }
  fills.emplace_back();
  RColor* fill = &fills.back();
  fill->SetUp(raster.get());
  RColorBMInfo* info = raster->CreateColorBMInfo();
  info->bitmap = b;
  info->flags = uint8_t((clipped ? kBitmapFillClipped : 0) | kBitmapFillNoSmooth);
  info->deviceMatrix = MATRIX{0x10000, 0, 0, 0x10000, 0, 0};
  fill->SetBitmap(info);
  fill->layer = uint32_t(fills.size());
  return fill;
}

RColor* RasterRig::Solid(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  fills.emplace_back();
  RColor* fill = &fills.back();
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(raster.get());
  fill->SetSolid(SRGB{red, green, blue, alpha});
  fill->layer = uint32_t(fills.size());
  return fill;
}

// Adds only the segments listed, so an open contour is not closed here, whereas RenderWithCairo
// closes it; Rect therefore draws its fourth side explicitly. A shape without segments gives null.
REdge* RasterRig::Edges(const RigShape& shape, RColor* fill, uint32_t rule, RColor* fill2) {
  REdge* head = nullptr;
  REdgeAdder adder;
  adder.edgePool = &edgePool;
  adder.clamp = 1;
  adder.rule = rule;
  adder.fill1 = fill;
  adder.fill2 = fill2;
  adder.head = &head;
  auto sp = [&](double x, double y) {
    // Rounds to the subpixel grid: 1.3 at factor 4 becomes 5.2 and then 5.
    return SPOINT{int32_t(std::lround(x * factor)), int32_t(std::lround(y * factor))};
  };
  for (const RigShape::Contour& c : shape.contours) {
    SPOINT from = sp(c.startX, c.startY);
    for (const RigSegment& s : c.segments) {
      SPOINT to = sp(s.x, s.y);
      if (s.curve) {
        SPOINT control = sp(s.cx, s.cy);
        CURVE curve;
        CurveSet(&from, &control, &to, &curve);
        adder.AddCurve(&curve);
      } else {
        adder.AddEdge(&from, &to);
      }
      from = to;
    }
  }
  return head;
}

// Coordinates go in as given, without the factor that Edges applies, and must fit int16_t. A null
// fill is stored as slot 0. The control point is the midpoint, truncated to an integer: 3 and 8
// give 5.
REdge* RasterRig::HandEdge(int x0, int y0, int x2, int y2, RColor* fill1, RColor* fill2, uint32_t rule, bool down) {
  handEdges.push_back(REdge{});
  REdge* e = &handEdges.back();
  e->flags = (fill1 ? fill1->slot : 0) | (uint32_t(fill2 ? fill2->slot : 0) << kEdgeFill2Shift) |
             (rule << kEdgeRuleShift) | kEdgeLine | (down ? kEdgeDown : 0);
  e->x0 = int16_t(x0);
  e->y0 = int16_t(y0);
  e->x2 = int16_t(x2);
  e->y2 = int16_t(y2);
  e->cx = int16_t((x0 + x2) / 2);
  e->cy = int16_t((y0 + y2) / 2);
  return e;
}

REdge* RasterRig::HandCurve(int x0, int y0, int cx, int cy, int x2, int y2, RColor* fill, uint32_t rule, bool down) {
  REdge* e = HandEdge(x0, y0, x2, y2, fill, nullptr, rule, down);
  // HandEdge marked this as a line with a midpoint control; both are replaced to make it a curve.
  e->flags &= ~kEdgeLine;
  e->cx = int16_t(cx);
  e->cy = int16_t(cy);
  return e;
}

// Links the lists in place, so first itself grows. The two must not share edges: joining a list to
// itself would make a cycle.
REdge* RasterRig::Join(REdge* first, REdge* second) {
  if (!first) return second;
  REdge* last = first;
  while (last->next) last = last->next;
  last->next = second;
  return first;
}

void RasterRig::Paint(const std::vector<Object>& objects, bool compositePass) {
  if (!buffer->LockBits()) {
    // The paint still runs, as a display list whose lock failed would not: nothing may be
    // written, and nothing may crash.
  }
  raster->Attach(buffer.get(), nullptr, factor);
  raster->composite = compositePass ? 1 : 0;
  for (RColor& fill : fills) fill.BuildCache();
  raster->BeginPaint();
  for (const Object& o : objects) {
    // A fill reused from an earlier paint may still carry a link, so it is cleared before the fill
    // is handed over.
    if (o.fill) o.fill->next = nullptr;
    raster->AddEdges(o.edges, o.fill, nullptr);
  }
  raster->PaintBits();
  buffer->UnlockBits();
}

// In host-plane mode this reads the rig's own plane, even if plane.next was pointed elsewhere.
const uint32_t* RasterRig::Pixels() const { return wrapped.empty() ? plane.pixels.data() : wrapped.data(); }

uint32_t RasterRig::At(int x, int y) const { return Pixels()[size_t(y) * size_t(width) + size_t(x)]; }

bool RasterRig::WritePng(const std::string& name) const {
  return WritePremultipliedPng(RenderOutputPath(name), Pixels(), width, height);
}

std::string RenderOutputPath(const std::string& name) {
  std::string dir = VIREO_RENDER_PNG_DIR;
  // The result is ignored because the directory usually exists already. Only the last path level
  // is created; if that fails, writing the PNG reports it.
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name + ".png";
}

// PNG stores straight alpha, so the colours are divided by alpha with rounding: alpha 128 and
// channel 64 give (64 * 255 + 64) / 128 = 128. Alpha 0 gives black, and a channel larger than its
// alpha is capped at 255.
bool WritePremultipliedPng(const std::string& path, const uint32_t* pixels, int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    const uint32_t p = pixels[i];
    const uint32_t a = p >> 24;
    auto channel = [&](int shift) -> uint8_t {
      const uint32_t c = (p >> shift) & 0xFF;
      if (a == 0) return 0;
      const uint32_t v = (c * 255 + a / 2) / a;
      return uint8_t(v > 255 ? 255 : v);
    };
    rgba[i * 4 + 0] = channel(16);
    rgba[i * 4 + 1] = channel(8);
    rgba[i * 4 + 2] = channel(0);
    rgba[i * 4 + 3] = uint8_t(a);
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Shapes are painted in list order, later ones over earlier ones. Their colours are straight
// alpha, as cairo_set_source_rgba expects, while clearPixel and the result are premultiplied.
std::vector<uint32_t> RenderWithCairo(int width, int height, uint32_t clearPixel, const std::vector<CairoShape>& shapes,
                                      bool antialias) {
  CairoCanvas canvas(width, height, clearPixel);
  cairo_set_antialias(canvas.cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  for (const CairoShape& s : shapes) {
    canvas.Path(s.shape, true);
    cairo_set_fill_rule(canvas.cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(canvas.cr, s.red / 255.0, s.green / 255.0, s.blue / 255.0, s.alpha / 255.0);
    cairo_fill(canvas.cr);
  }
  return canvas.Pixels();
}
