// The shape test tool: see ShapeRig.h.
#include "ShapeRig.h"

#include "render/RColor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

// Builds shape definitions into edge and fill lists through BuildShapeObjectEdges, paints them,
// and measures the result against a cairo picture. The constructor wires one SShapeContext to the
// rig's pools, raster and bitmap map, and Build works through it. A test goes from Define or
// DefineRaw to Build, Paint, Pixels and last Free, which hands the lists back to the pools they
// came from. TwinPath records one geometry in twips and in pixels, so ShapeCanvas can draw the
// reference that ExpectFilledAgree checks.
void ShapeRig::Movie::AbortPlayer(int code) {
  codes.push_back(code);
  if (player) player->AbortPlayer(code);
}

namespace {

// The context must be the rig's bitmaps map, as the cast cannot check it. An unknown id gives null
// and adds no entry.
SBitmapCore* LookUp(void* context, uint16_t id) {
  auto* map = static_cast<std::map<uint16_t, SBitmapCore*>*>(context);
  auto it = map->find(id);
  return it == map->end() ? nullptr : it->second;
}

}  // namespace

ShapeRig::ShapeRig(int width, int height, int factor, uint32_t clearPixel, int version)
    : rig(width, height, factor, clearPixel) {
  EXPECT_TRUE(fillPool.Init(&rig.globals.chunkMediator, sizeof(RColor), 2048, true));
  movie.player = &rig.player;
  rig.player.contentVersion = version;
  // The context keeps pointers into this object, so a rig has to stay where it was built.
  context.movie = &movie;
  context.abortWord = &rig.player.abortWord;
  context.version = version;
  context.allocator = &rig.main;
  context.edgePool = &rig.edgePool;
  context.fillPool = &fillPool;
  context.raster = rig.raster.get();
  context.findBitmap = LookUp;
  context.bitmapContext = &bitmaps;
}

// Runs while rig and its chunkMediator still exist, since members are destroyed after this body.
ShapeRig::~ShapeRig() { fillPool.FreeAll(); }

SShapeCharacter ShapeRig::Define(const swf::Tag& tag) {
  SRECT bounds;
  std::vector<uint8_t> rest = DefinitionBody(tag, &bounds);
  const int code = tag.code;
  const bool morph = code == kTagDefineMorphShape || code == kTagDefineMorphShape68 || code == kTagDefineMorphShape81 ||
                     code == kTagDefineMorphShape2;
  SShapeCharacter c = DefineRaw(uint8_t(code), morph ? kCharacterMorphShape : kCharacterShape, std::move(rest));
  // DefineRaw leaves bounds alone, and Build needs them for the device rectangle.
  c.bounds = bounds;
  return c;
}

// Writes the whole tag, then parses its head only to learn where it ends: pos is then the offset
// of the first byte to keep. Text tags take the last branch, where the bounds are the one
// rectangle skipped.
std::vector<uint8_t> ShapeRig::DefinitionBody(const swf::Tag& tag, SRECT* boundsOut) {
  ByteWriter w;
  tag.body(w, swf::WriteContext{});
  std::vector<uint8_t> body = w.Take();
  SParser p;
  p.Attach(nullptr, body.data(), 0, 10, int32_t(body.size()));
  p.GetWord();  // id
  SRECT bounds, dropped;
  p.GetRect(&bounds);
  const int code = tag.code;
  const bool morph = code == kTagDefineMorphShape || code == kTagDefineMorphShape68 || code == kTagDefineMorphShape81 ||
                     code == kTagDefineMorphShape2;
  // DefineMorphShape has two rectangles in all; the other morph codes have four, and
  // DefineMorphShape2 a byte after them.
  if (morph) {
    p.GetRect(&dropped);
    if (code != kTagDefineMorphShape) {
      p.GetRect(&dropped);
      p.GetRect(&dropped);
    }
    if (code == kTagDefineMorphShape2) p.GetByte();
  } else {
    if (code == kTagDefineShape67 || code == kTagDefineShape80 || code == kTagDefineShape4) p.GetRect(&dropped);
    if (code == kTagDefineShape4) p.GetByte();
  }
  if (boundsOut) *boundsOut = bounds;
  return std::vector<uint8_t>(body.begin() + p.pos, body.end());
}

// The character points into bodies, a deque, so adding another body does not move this one; the
// data lives as long as the rig.
SShapeCharacter ShapeRig::DefineRaw(uint8_t tagCode, uint8_t kind, std::vector<uint8_t> body) {
  bodies.push_back(std::move(body));
  SShapeCharacter c;
  c.data = bodies.back().data();
  c.length = int32_t(bodies.back().size());
  c.tagCode = tagCode;
  c.kind = kind;
  return c;
}

MATRIX ShapeRig::DeviceMatrix(double offsetX, double offsetY) const {
  // 16.16 fixed point: factor 4 gives 4 * 4096 = 16384, a quarter unit per twip, so 16 twips span
  // the 4 samples of one pixel.
  const int32_t scale = rig.factor * (0x10000 / kRigTwipsPerPixel);
  return MATRIX{scale, 0, 0, scale, int32_t(offsetX * rig.factor), int32_t(offsetY * rig.factor)};
}

bool ShapeRig::Build(const SShapeCharacter& character, SShapeObject* object, const MATRIX* matrix,
                     const ColorTransform* cx) {
  const MATRIX m = matrix ? *matrix : DeviceMatrix();
  SRECT device;
  MatrixTransformRectFast(&m, &character.bounds, &device);
  return BuildShapeObjectEdges(&context, &character, &m, cx, object, 0, &device);
}

void ShapeRig::Paint(const std::vector<SShapeObject*>& objects) {
  rig.raster->Attach(rig.buffer.get(), nullptr, rig.factor);
  rig.raster->composite = 1;
  rig.raster->BeginPaint();
  for (SShapeObject* o : objects) rig.raster->AddEdges(o->edges, o->fills, nullptr);
  rig.raster->PaintBits();
}

bool ShapeRig::PaintDirect(SShapeObject* object) {
  rig.raster->Attach(rig.buffer.get(), nullptr, rig.factor);
  return rig.raster->PaintEdges(object->edges, nullptr);
}

void ShapeRig::Free(SShapeObject* object) {
  FreeShapeEdges(&rig.edgePool, &object->edges);
  FreeShapeFills(&fillPool, &object->fills);
}

SBitmapCore* ShapeRig::AddBitmap(uint16_t id, int w, int h, uint32_t (*pixel)(int x, int y)) {
  rig.bitmaps.emplace_back();
  SBitmapCore* b = &rig.bitmaps.back();
  b->PIInit();
  // On failure the id stays unmapped, though the new element remains in rig.bitmaps.
  if (b->PICreate(0, &rig.main, kBitmap32Bit, w, h, nullptr) != 1) return nullptr;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      std::memcpy(b->bits + size_t(y) * size_t(b->rowBytes) + 4 * size_t(x), &p, 4);
    }
  }
  bitmaps[id] = b;
  return b;
}

std::vector<uint32_t> ShapeRig::Pixels() const {
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + size_t(rig.width) * size_t(rig.height));
}

int ShapeRig::FillCount(const SShapeObject* object) const {
  int n = 0;
  for (const RColor* f = object->fills; f; f = f->next) ++n;
  return n;
}

TwinPath& TwinPath::Move(int32_t x, int32_t y) {
  shape_->MoveTo(x, y);
  x_ = x;
  y_ = y;
  rig_->MoveTo(double(x) / scale_, double(y) / scale_);
  return *this;
}

// The shape takes deltas but the contour takes absolute points, so the pen moves on before LineTo.
TwinPath& TwinPath::Line(int32_t dx, int32_t dy) {
  shape_->LineBy(dx, dy);
  x_ += dx;
  y_ += dy;
  rig_->LineTo(double(x_) / scale_, double(y_) / scale_);
  return *this;
}

// The control point is relative to the pen and the anchor to the control point: from x 160, cdx 16
// and adx 32 give 176 and 208 twips, or 11 and 13 pixels at 16 twips each.
TwinPath& TwinPath::Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
  shape_->CurveBy(cdx, cdy, adx, ady);
  const int32_t cx = x_ + cdx, cy = y_ + cdy;
  x_ = cx + adx;
  y_ = cy + ady;
  rig_->QuadTo(double(cx) / scale_, double(cy) / scale_, double(x_) / scale_, double(y_) / scale_);
  return *this;
}

TwinPath& TwinPath::Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  return Move(x, y).Line(w, 0).Line(0, h).Line(-w, 0).Line(0, -h);
}

void ShapeCanvas::Fill(const RigShape& shape, swf::Color c) {
  Path(shape, false);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  cairo_fill(cr);
}

void ShapeCanvas::Stroke(const RigShape& shape, double width, swf::Color c) {
  Path(shape, false);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, width);
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  cairo_stroke(cr);
}

void ShapeCanvas::FillGradient(bool linear, const swf::Gradient& gradient) {
  // Cairo samples pixel centres and we sample corners: its geometry moves by half a pixel.
  cairo_pattern_t* p = linear ? cairo_pattern_create_linear(10.5, 0, 90.5, 0)
                              : cairo_pattern_create_radial(50.5, 40.5, 0, 50.5, 40.5, 40);
  // Dividing by 256 puts ratio 128 at exactly 0.5 and ratio 255 just short of the end; cairo pads
  // with the last colour beyond it.
  for (const swf::GradientRecord& s : gradient.records) {
    cairo_pattern_add_color_stop_rgba(p, s.ratio / 256.0, s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0,
                                      s.color.a / 255.0);
  }
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void ExpectFilledAgree(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref, int width, int height,
                       int factor, const std::string& what, int subRows, int overStepPercent) {
  const CompareResult r = ComparePictures(ours, ref, width, height, factor);
  // Factor 4 gives 256 / 16 + 2 = 18 here, and with one sub-row an edge limit of 18 + 64 = 82.
  const int stepTolerance = 256 / (factor * factor) + 2;
  EXPECT_LE(r.worstInside, 2) << what;
  EXPECT_LE(r.worstEdge, stepTolerance + subRows * 256 / factor) << what;
  // Multiplied out, so a picture without edge pixels causes no division by zero.
  EXPECT_LE(r.overStep * 100, r.edgeCount * overStepPercent) << what;
  std::printf("%s: inside %d, edge %d, %ld of %ld edge pixels beyond one step\n", what.c_str(), r.worstInside,
              r.worstEdge, r.overStep, r.edgeCount);
}
