// A glyph-mode owner painted by our rasteriser: the owner's shape context over a raster rig,
// display objects for the glyphs, the border and the clip, and a paint pass that adds the
// clip first and draws the glyphs and border under it.
#ifndef VIREO_TESTS_TEXTDEVICE_GLYPHPAINTRIG_H
#define VIREO_TESTS_TEXTDEVICE_GLYPHPAINTRIG_H

#include "TextDeviceRig.h"

#include "RasterRig.h"
#include "core/swf/ShapeParser.h"
#include "render/RColor.h"

#include <gtest/gtest.h>

#include <vector>

// Anti-alias factor 4, and 16 twips to the pixel: a power of two keeps twips to pixels exact.
constexpr int kRigFactor = 4;
constexpr int kRigTwipsPerPixel = 16;
constexpr uint32_t kBlack = 0xFF000000u;

struct AbortRecorder : SParserMovie {
  void AbortPlayer(int code) override { codes.push_back(code); }
  bool IsAwaitingStreamData() const override { return false; }
  std::vector<int> codes;
};

// The owner of glyph-mode drawing: the rig's raster and pools and its display objects.
class PaintingOwner : public TestTextOwner {
 public:
  const SShapeContext* ShapeContext() const override { return context; }
  SShapeObject* ShapeObject() const override { return object; }
  SShapeObject* BorderObject() const override { return border; }
  SShapeObject* ClipObject() const override { return clip; }
  bool CharacterBounds(SRECT* r) const override {
    if (!hasBounds) return false;
    *r = bounds;
    return true;
  }
  bool SurfaceOrigin(SPOINT* origin) const override {
    if (!inSurface) return false;
    *origin = surface;
    return true;
  }
  bool VisibleRange(int32_t* left, int32_t* right) const override {
    if (!limited) return false;
    *left = visibleLeft;
    *right = visibleRight;
    return true;
  }
  SShapeContext* context = nullptr;
  SShapeObject* object = nullptr;
  SShapeObject* border = nullptr;
  SShapeObject* clip = nullptr;
  bool hasBounds = false;
  SRECT bounds{};
  bool inSurface = false;
  SPOINT surface{0, 0};
  bool limited = false;
  int32_t visibleLeft = 0, visibleRight = 0;
};

// A font "Blocks" of one glyph 'A': at size 512 it is 250 twips wide and 350 high, its pen
// moving 300 twips; the movie's frame size puts its first tag where host font files have it,
// so the same bytes serve as a font file.
inline swf::Bytes BlockFontMovie() {
  swf::FontDefinition font;
  font.id = 1;
  font.fontVersion = 2;
  font.name = "Blocks";
  font.layout = swf::FontLayout{900, 300, 0, {}};
  swf::Glyph glyph;
  glyph.shape.Fill1(1).Rectangle(0, -700, 500, 700);
  glyph.code = 'A';
  glyph.advance = 600;
  font.glyphs.push_back(glyph);
  swf::SwfMovie movie(7, {0, 0, 11000, 8000});
  movie.Add({swf::DefineFont2(font)});
  return movie.Write(swf::Compression::None);
}

class GlyphPaintRig {
 public:
  GlyphPaintRig(TextDeviceRig& text, int width, int height, int factor, uint32_t clearPixel)
      : text_(text), raster(width, height, factor, clearPixel) {
    EXPECT_TRUE(fillPool.Init(&raster.globals.chunkMediator, sizeof(RColor), 2048, true));
    context.movie = &movie;
    context.abortWord = &raster.player.abortWord;
    context.version = 8;
    context.allocator = &raster.main;
    context.edgePool = &raster.edgePool;
    context.fillPool = &fillPool;
    context.raster = raster.raster.get();
    owner.player = text.player;
    owner.outlines = true;
    owner.timeline = text.owner.timeline;
    owner.context = &context;
    owner.object = &object;
    text.device->SetOwner(&owner);
  }
  ~GlyphPaintRig() {
    for (SShapeObject* o : {&object, &border, &clip}) {
      FreeShapeEdges(&raster.edgePool, &o->edges);
      FreeShapeFills(&fillPool, &o->fills);
    }
    fillPool.FreeAll();
    text_.device->SetOwner(&text_.owner);
  }

  // The clip object's edges first, then the border and the glyphs under its clip fill.
  void Paint() {
    raster.raster->Attach(raster.buffer.get(), nullptr, raster.factor);
    raster.raster->composite = 1;
    raster.raster->BeginPaint();
    RColor* clipFill = nullptr;
    if (clip.edges) {
      clipFill = clip.fills;
      raster.raster->AddEdges(clip.edges, clip.fills, nullptr);
    }
    if (border.edges) raster.raster->AddEdges(border.edges, border.fills, clipFill);
    raster.raster->AddEdges(object.edges, object.fills, clipFill);
    raster.raster->PaintBits();
  }

  TextDeviceRig& text_;
  RasterRig raster;
  ChunkAllocator fillPool;
  AbortRecorder movie;
  SShapeContext context;
  SShapeObject object, border, clip;
  PaintingOwner owner;
};

#endif
