// Writer-made shapes (DefineShape 1-4 with solid, gradient and bitmap fills and strokes) built
// by the shape parser, painted by the rasteriser and compared with cairo renderings of the
// same geometry; directly painted rectangles; clip layers; style tables that grow.
#include "ShapeRig.h"

#include "render/RColor.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int kW = 100;
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

// ---- Solid fills, DefineShape 1 to 4 ----

TEST(ShapeParserCairo, SolidFillsOfEveryShapeVersionAgreeWithCairo) {
  for (int version = 1; version <= 4; ++version) {
    // Alpha is carried from DefineShape3 on; before, colours are opaque.
    const swf::Color red = Rgba(230, 40, 30), glass = Rgba(40, 120, 250, version >= 3 ? 150 : 255);
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Solid(red)).AddFill(swf::FillStyle::Solid(glass));
    RigShape frame, blob;
    TwinPath framePath(&shape, &frame);
    shape.Fill0(1);
    framePath.Rect(80, 64, 800, 640);
    framePath.Rect(320, 256, 240, 192);  // a hole by the even-odd rule
    shape.Fill0(2);
    TwinPath blobPath(&shape, &blob);
    blobPath.Move(960, 160).Curve(480, 0, 0, 400).Curve(0, 400, -480, 0).Curve(-480, 0, 0, -400).Curve(0, -400, 480, 0);
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.Fill(frame, red);
    cairo.Fill(blob, glass);
    const std::vector<uint32_t> reference = cairo.Pixels();
    for (int f : {1, 4}) {
      ShapeRig rig(kW, kH, f, kClear);
      const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, version));
      SShapeObject object;
      ASSERT_TRUE(rig.Build(c, &object));
      EXPECT_EQ(rig.FillCount(&object), 2);
      rig.Paint({&object});
      const std::string name = "shape_solid_v" + std::to_string(version) + "_f" + std::to_string(f);
      EXPECT_TRUE(rig.rig.WritePng(name));
      if (f == 1) {
        // One sample per pixel: only the insides are comparable.
        EXPECT_LE(ComparePictures(rig.Pixels(), reference, kW, kH, f).worstInside, 2) << name;
      } else {
        ExpectFilledAgree(rig.Pixels(), reference, kW, kH, f, name);
      }
      EXPECT_EQ(rig.rig.player.abortWord, 0);
      rig.Free(&object);
    }
  }
}

// ---- Strokes ----

TEST(ShapeParserCairo, StrokesOfPlainAndVersion4LineStylesAgreeWithCairo) {
  for (int version : {1, 4}) {
    const swf::Color yellow = Rgba(240, 200, 30), cyan = Rgba(40, 200, 240);
    swf::Shape shape;
    shape.AddLine(swf::LineStyle::Solid(80, yellow)).AddLine(swf::LineStyle::Solid(48, cyan));
    RigShape open, square;
    shape.Line(1);
    TwinPath(&shape, &open).Move(320, 160).Line(640, 64).Line(-160, 576).Curve(-320, 160, -320, -240);
    shape.Line(2);
    // A 3-pixel stroke centred on half pixels covers whole pixels: the stroker's snapping
    // of straight strokes to the pixel grid leaves it where cairo puts it.
    TwinPath(&shape, &square).Rect(1048, 168, 400, 400);
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.Stroke(open, 80.0 / kRigTwipsPerPixel, yellow);
    cairo.Stroke(square, 48.0 / kRigTwipsPerPixel, cyan);
    const std::vector<uint32_t> reference = cairo.Pixels();
    EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath("shape_strokes_cairo"), reference.data(), kW, kH));
    const int f = 4;
    ShapeRig rig(kW, kH, f, kClear);
    const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, version));
    SShapeObject object;
    ASSERT_TRUE(rig.Build(c, &object));
    EXPECT_EQ(object.rebuild, 1);  // a stroked shape never keeps its edges across a move
    EXPECT_EQ(object.paintDirectly, 0);
    rig.Paint({&object});
    const std::string name = "shape_strokes_v" + std::to_string(version);
    EXPECT_TRUE(rig.rig.WritePng(name));
    // The stroke comparison of the rasteriser tests: 2 inside, one step plus two units on
    // edge pixels, at most 12 in 100 beyond one step, mean below 12.
    const CompareResult r = ComparePictures(rig.Pixels(), reference, kW, kH, f);
    const int stepTolerance = 256 / (f * f) + 2;
    EXPECT_LE(r.worstInside, 2) << name;
    EXPECT_LE(r.worstEdge, stepTolerance + 2 * 256 / f) << name;
    EXPECT_LE(r.overStep * 100, r.edgeCount * 12) << name;
    EXPECT_LE(r.edgeSum, r.edgeCount * 12) << name;
    rig.Free(&object);
  }
}

// ---- Gradients ----

struct GradientScene {
  const char* name;
  uint8_t type;
};

TEST(ShapeParserCairo, GradientFillsAgreeWithCairo) {
  // The gradient square (+-16384) scaled by 2560 / 65536 is 1280 twips wide: 80 pixels,
  // centred on (800, 640) twips = (50, 40) pixels.
  const swf::Matrix gm = swf::Matrix::Scale(2560, 2560, 800, 640);
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {128, Rgba(0, 220, 40)}, {255, Rgba(0, 0, 255, 160)}};
  for (const GradientScene& scene :
       {GradientScene{"linear", kGradientLinear}, GradientScene{"radial", kGradientRadial}}) {
    for (int version : {6, 8}) {
      swf::Shape shape;
      shape.AddFill(scene.type == kGradientLinear ? swf::FillStyle::Linear(gm, g) : swf::FillStyle::Radial(gm, g));
      RigShape area;
      shape.Fill0(1);
      TwinPath(&shape, &area).Rect(0, 0, 1600, 1280);
      ShapeCanvas cairo(kW, kH, kClear);
      cairo.FillGradient(scene.type == kGradientLinear, g);
      const std::vector<uint32_t> reference = cairo.Pixels();
      for (int f : {1, 4}) {
        ShapeRig rig(kW, kH, f, kClear, version);
        const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 3));
        SShapeObject object;
        ASSERT_TRUE(rig.Build(c, &object));
        ASSERT_NE(object.fills, nullptr);
        EXPECT_EQ(object.fills->kind, kRColorGradient);
        EXPECT_EQ(object.fills->transparent, 1);
        rig.Paint({&object});
        const std::string name =
            std::string("shape_gradient_") + scene.name + "_swf" + std::to_string(version) + "_f" + std::to_string(f);
        EXPECT_TRUE(rig.rig.WritePng(name));
        // The gradient comparison of the fill tests: two ramp steps (the largest stop-to-stop
        // change per ratio, here 2) plus 2, for every pixel.
        int worst = 0;
        const std::vector<uint32_t> ours = rig.Pixels();
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, ChannelDiff(ours[i], reference[i]));
        EXPECT_LE(worst, 2 * 2 + 2) << name;
        rig.Free(&object);
      }
    }
  }
}

// ---- Bitmaps ----

uint32_t Checker(int x, int y) {
  return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | uint32_t((x + y) & 1) * 255;
}

TEST(ShapeParserCairo, BitmapFillAgreesWithCairoAndAMissingBitmapPaintsRed) {
  // An 8 x 6 bitmap, each of its pixels 4 x 4 device pixels (64 twips), from (10, 10).
  const swf::Matrix bm = swf::Matrix::Scale(64 << 16, 64 << 16, 160, 160);
  for (int version : {6, 8}) {
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Bitmap(7, bm, swf::kFillNonSmoothedClippedBitmap));
    shape.AddFill(swf::FillStyle::Bitmap(99, bm, swf::kFillNonSmoothedClippedBitmap));  // no such character
    RigShape area, missing;
    shape.Fill0(1);
    TwinPath(&shape, &area).Rect(160, 160, 8 * 64, 6 * 64);
    shape.Fill0(2);
    TwinPath(&shape, &missing).Rect(1120, 160, 320, 320);

    ShapeCanvas cairo(kW, kH, kClear);
    std::vector<uint32_t> texels(8 * 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) texels[size_t(y) * 8 + size_t(x)] = Checker(x, y);
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(texels.data()),
                                                                 CAIRO_FORMAT_ARGB32, 8, 6, 8 * 4);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_matrix_t toTexels;  // user space to pattern space: (p - 10) / 4
    cairo_matrix_init(&toTexels, 0.25, 0, 0, 0.25, -2.5, -2.5);
    cairo_pattern_set_matrix(pattern, &toTexels);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cairo.cr, pattern);
    cairo.Path(area, false);
    cairo_fill(cairo.cr);
    cairo_pattern_destroy(pattern);
    cairo.Fill(missing, Rgba(255, 0, 0));
    const std::vector<uint32_t> reference = cairo.Pixels();
    cairo_surface_destroy(image);

    for (int f : {1, 4}) {
      ShapeRig rig(kW, kH, f, kClear, version);
      rig.AddBitmap(7, 8, 6, Checker);
      const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 1));
      SShapeObject object;
      ASSERT_TRUE(rig.Build(c, &object));
      ASSERT_NE(object.fills, nullptr);
      EXPECT_EQ(object.fills->kind, kRColorBitmap);
      EXPECT_EQ(object.fills->next->kind, kRColorSolid);
      rig.Paint({&object});
      const std::string name = "shape_bitmap_swf" + std::to_string(version) + "_f" + std::to_string(f);
      EXPECT_TRUE(rig.rig.WritePng(name));
      EXPECT_EQ(rig.rig.At(80, 20), 0xFFFF0000u) << name;
      // Whole-pixel rectangles of whole texels: exact.
      const std::vector<uint32_t> ours = rig.Pixels();
      for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == reference[i]) continue;
        ADD_FAILURE() << name << ": pixel (" << i % kW << ", " << i / kW << ") " << std::hex << ours[i] << " not "
                      << reference[i];
        break;
      }
      rig.Free(&object);
    }
  }
}

// A bitmap fill far from the origin (translations past 16 bits once moved to 16.16), brought
// on screen by the object's matrix, paints the same pixels as the same fill near the origin.
TEST(ShapeParserCairo, FarBitmapFillPaintsLikeANearOne) {
  auto picture = [](int32_t far, int version) {
    const swf::Matrix bm = swf::Matrix::Scale(64 << 16, 64 << 16, far + 160, far + 160);
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Bitmap(7, bm, swf::kFillNonSmoothedClippedBitmap));
    shape.Fill0(1).Rectangle(far + 160, far + 160, 8 * 64, 6 * 64);
    ShapeRig rig(kW, kH, 4, kClear, version);
    rig.AddBitmap(7, 8, 6, Checker);
    const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{far, far, far + 1600, far + 1280}, shape, 1));
    const MATRIX m = rig.DeviceMatrix(-double(far) / kRigTwipsPerPixel, -double(far) / kRigTwipsPerPixel);
    SShapeObject object;
    EXPECT_TRUE(rig.Build(c, &object, &m));
    rig.Paint({&object});
    std::vector<uint32_t> pixels = rig.Pixels();
    rig.Free(&object);
    return pixels;
  };
  for (int version : {6, 8}) {
    const std::vector<uint32_t> near = picture(0, version);
    EXPECT_EQ(picture(48000, version), near) << version;
    EXPECT_EQ(picture(-48000, version), near) << version;
  }
}

// ---- Directly painted rectangles ----

TEST(ShapeParserDirect, SeparateSolidRectanglesArePaintedDirectlyAndSnapped) {
  struct Case {
    const char* name;
    bool stroke;
    bool shareFill;
    bool expected;
  };
  for (const Case& k : {Case{"own fills", false, false, true}, Case{"stroked", true, false, false},
                        Case{"shared fill", false, true, false}}) {
    swf::Shape shape;
    const swf::Color colours[3] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255)};
    for (const swf::Color& c : colours) shape.AddFill(swf::FillStyle::Solid(c));
    if (k.stroke) shape.AddLine(swf::LineStyle::Solid(20, Rgba(255, 255, 255)));
    ShapeCanvas cairo(kW, kH, kClear);
    for (int i = 0; i < 3; ++i) {
      shape.Fill0(k.shareFill && i == 2 ? 1 : uint32_t(i + 1));
      if (k.stroke && i == 0) shape.Line(1);
      // A quarter of a sub-pixel off the grid: snapping moves the edges back onto it.
      shape.Rectangle(80 + 400 * i + 1, 160 + 1, 320, 480);
      RigShape rect;
      rect.Rect(5 + 25 * i, 10, 25 + 25 * i, 40);
      cairo.Fill(rect, colours[k.shareFill && i == 2 ? 0 : i]);
    }
    ShapeRig rig(kW, kH, 4, kClear);
    const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 1));
    SShapeObject object;
    ASSERT_TRUE(rig.Build(c, &object)) << k.name;
    EXPECT_EQ(object.paintDirectly != 0, k.expected) << k.name;
    if (!k.expected) {
      rig.Free(&object);
      continue;
    }
    for (const REdge* e = object.edges; e; e = e->next) {
      EXPECT_EQ(e->x0 % 4, 0);
      EXPECT_EQ(e->y0 % 4, 0);
      EXPECT_EQ(e->y2 % 4, 0);
    }
    ASSERT_TRUE(rig.PaintDirect(&object));
    EXPECT_TRUE(rig.rig.WritePng("shape_direct_rects"));
    EXPECT_EQ(rig.Pixels(), cairo.Pixels());
    rig.Free(&object);
  }
}

TEST(ShapeParserDirect, SeventeenRectanglesOrThinOnesAreNotPaintedDirectly) {
  for (int count : {16, 17}) {
    swf::Shape shape;
    for (int i = 0; i < count; ++i) {
      shape.AddFill(swf::FillStyle::Solid(Rgba(uint8_t(i * 15), 100, 100)));
      shape.Fill0(uint32_t(i + 1)).Rectangle(40 + 90 * i, 100, 64, 200);
    }
    ShapeRig rig(kW, kH, 4, kClear);
    SShapeObject object;
    ASSERT_TRUE(rig.Build(rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 2)), &object));
    EXPECT_EQ(object.paintDirectly, count == 16 ? 1 : 0) << count;
    rig.Free(&object);
  }
  // One pixel (16 twips) wide: below two anti-alias cells.
  swf::Shape thin;
  thin.AddFill(swf::FillStyle::Solid(Rgba(1, 2, 3))).Fill0(1).Rectangle(160, 160, 16, 320);
  ShapeRig rig(kW, kH, 4, kClear);
  SShapeObject object;
  ASSERT_TRUE(rig.Build(rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, thin, 1)), &object));
  EXPECT_EQ(object.paintDirectly, 0);
  rig.Free(&object);
}

// ---- Styles ----

TEST(ShapeParserStyles, EscapedFillCountGrowsTheTableAndNewStylesShiftLayers) {
  swf::Shape shape;
  for (int i = 0; i < 300; ++i) shape.AddFill(swf::FillStyle::Solid(Rgba(uint8_t(i), 0, 0)));
  shape.Fill0(300).Rectangle(160, 160, 320, 320);
  swf::Styles second;
  second.fills.push_back(swf::FillStyle::Solid(Rgba(0, 0, 255)));
  second.lines.push_back(swf::LineStyle::Solid(40, Rgba(255, 255, 255)));
  shape.NewStyles(second).Fill0(1).Line(1).Rectangle(800, 160, 320, 320);

  ShapeRig rig(kW, kH, 4, kClear);
  const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 2));
  SShapeObject object;
  SCharacterParser parser;
  const MATRIX m = rig.DeviceMatrix();
  parser.Initialise(&rig.context, c.data, c.length, &m);
  parser.Bind(&object);
  ASSERT_TRUE(parser.GetStyles());
  EXPECT_EQ(parser.fillStyleCount, 300);
  EXPECT_EQ(parser.fillCapacity, 301);
  EXPECT_EQ(parser.FillAt(300)->layer, 300u);
  parser.Finalize();
  rig.Free(&object);

  ASSERT_TRUE(rig.Build(c, &object));
  EXPECT_EQ(rig.FillCount(&object), 302);
  // The second group's fill and line sit above the whole first group.
  const RColor* last = object.fills;
  while (last->next && last->next->next) last = last->next;
  EXPECT_EQ(last->layer, 301u);
  EXPECT_EQ(last->next->layer, 302u);
  rig.Paint({&object});
  EXPECT_EQ(rig.rig.At(20, 20), 0xFF2B0000u);  // fill 300: red 299 & 0xFF
  EXPECT_EQ(rig.rig.At(60, 20), 0xFF0000FFu);
  rig.Free(&object);
}

TEST(ShapeParserStyles, ClipLayerGetsOneClipFillForEveryStyle) {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid(Rgba(255, 0, 0))).AddFill(swf::FillStyle::Solid(Rgba(0, 255, 0)));
  shape.AddLine(swf::LineStyle::Solid(40, Rgba(255, 255, 255)));
  shape.Fill0(1).Line(1).Rectangle(160, 160, 320, 320).Fill0(2).Rectangle(800, 160, 320, 320);
  ShapeRig rig(kW, kH, 4, kClear);
  SShapeObject object;
  object.clipDepth = 5;
  ASSERT_TRUE(rig.Build(rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 1)), &object));
  ASSERT_EQ(rig.FillCount(&object), 1);
  EXPECT_EQ(object.fills->kind, kRColorClipMask);
  int edges = 0;
  for (const REdge* e = object.edges; e; e = e->next, ++edges) EXPECT_EQ(e->flags & kEdgeFill1Mask, object.fills->slot);
  EXPECT_EQ(edges, 4);  // two rectangles' vertical sides, no stroke outline
  rig.Free(&object);
}

TEST(ShapeParserStyles, ColourTransformAndClipOnlyBuilds) {
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {255, Rgba(0, 0, 255)}};
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid(Rgba(255, 0, 0)))
      .AddFill(swf::FillStyle::Linear(swf::Matrix::Scale(2560, 2560, 800, 640), g));
  shape.AddLine(swf::LineStyle::Solid(40, Rgba(255, 255, 255)));
  shape.Fill0(1).Line(1).Rectangle(160, 160, 320, 320).Fill0(2).Rectangle(800, 160, 320, 320);
  ShapeRig rig(kW, kH, 4, 0xFF000000u);
  const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 1));

  // Half alpha: opaque styles become transparent, colours are premultiplied after the transform.
  ColorTransform half;
  half.alphaMul = 128;
  half.CalcFlags();
  SShapeObject object;
  ASSERT_TRUE(rig.Build(c, &object, nullptr, &half));
  EXPECT_EQ(object.fills->transparent, 1);
  EXPECT_EQ(object.fills->next->transparent, 1);
  EXPECT_EQ(object.rebuild, 1);
  rig.Paint({&object});
  const uint32_t painted = rig.rig.At(20, 20);
  EXPECT_NEAR(int((painted >> 16) & 0xFF), 128, 1);
  EXPECT_EQ(painted & 0xFFFFu, 0u);
  rig.Free(&object);

  // A clip-only build drops the strokes: the two rectangles' sides alone.
  SShapeObject clip;
  const MATRIX m = rig.DeviceMatrix();
  ASSERT_TRUE(BuildShapeObjectEdges(&rig.context, &c, &m, nullptr, &clip, 1, nullptr));
  int edges = 0;
  for (const REdge* e = clip.edges; e; e = e->next) ++edges;
  EXPECT_EQ(edges, 4);
  EXPECT_EQ(clip.rebuild, 0);
  rig.Free(&clip);
}

TEST(ShapeParserGlyphs, GlyphsFillByWindingWithTheTextFillAndFont3CoordinatesAreFiner) {
  // Two nested squares drawn the same way round: the winding rule fills the inner one, where
  // the even-odd rule of shapes would leave a hole.
  swf::Shape glyph;
  glyph.Fill1(1).Rectangle(0, 0, 640, 640).Rectangle(160, 160, 320, 320);
  ByteWriter w;
  swf::WriteShapeWithoutStyles(w, glyph, 1);
  const std::vector<uint8_t> body = w.Take();
  for (int mode : {-1, int(kTagDefineFont3)}) {
    ShapeRig rig(kW, kH, 4, 0xFF000000u);
    RColor* fill = rig.rig.Solid(0, 255, 0);
    fill->BuildCache();
    SShapeObject object;
    SCharacterParser parser;
    const MATRIX m = rig.DeviceMatrix(8, 8);
    parser.Initialise(&rig.context, body.data(), int32_t(body.size()), &m);
    parser.Bind(&object);
    parser.SetGlyphFill(fill);
    parser.glyphCoordinateMode = mode;
    ASSERT_TRUE(parser.BuildEdges(0, nullptr, 0)) << mode;
    int right = 0;
    for (const REdge* e = object.edges; e; e = e->next) {
      EXPECT_EQ(e->flags >> kEdgeRuleShift, kFillRuleWinding);
      EXPECT_EQ(e->flags & kEdgeFill1Mask, fill->slot);
      right = std::max<int>(right, e->x2);
    }
    // 640 twips are 40 pixels, or 2 when the glyph's units are twentieths; plus the offset.
    EXPECT_EQ(right, (mode == kTagDefineFont3 ? 2 + 8 : 40 + 8) * 4) << mode;
    EXPECT_EQ(object.fills, nullptr);  // the text's fill is not the glyph's to keep
    rig.Paint({&object});
    if (mode != kTagDefineFont3) {
      EXPECT_EQ(rig.rig.At(8 + 20, 8 + 20), 0xFF00FF00u);
    }
    FreeShapeEdges(&rig.rig.edgePool, &object.edges);
  }
}

TEST(ShapeParserMatrix, BitmapMatrixSetupMapsDevicePointsToBitmapPixels) {
  // A 64 x 48 bitmap over character bounds 1280 x 960 twips: 20 twips per bitmap pixel.
  const MATRIX map{20 << 16, 0, 0, 20 << 16, 100, 200};
  struct Case {
    const char* name;
    MATRIX object;
  };
  const double angle = 30 * M_PI / 180;
  for (const Case& k : {Case{"scale", MATRIX{0x4000 * 3 / 2, 0, 0, 0x4000, 400, 80}},
                        Case{"rotated", MATRIX{int32_t(std::lround(0x4000 * std::cos(angle))),
                                               int32_t(std::lround(0x4000 * std::sin(angle))),
                                               int32_t(std::lround(-0x4000 * std::sin(angle))),
                                               int32_t(std::lround(0x4000 * std::cos(angle))), 800, 40}}}) {
    MATRIX inverse;
    BitmapMatrixSetup(&k.object, &map, 4, &inverse);
    for (SPOINT texel : {SPOINT{0, 0}, SPOINT{63, 0}, SPOINT{10, 47}, SPOINT{40, 30}}) {
      // The texel's device pixel in 16.16, the exact way round.
      const double tx = texel.x * 20.0 + 100, ty = texel.y * 20.0 + 200;
      const double dx = (k.object.a * tx + k.object.c * ty) / 65536.0 + k.object.tx;
      const double dy = (k.object.b * tx + k.object.d * ty) / 65536.0 + k.object.ty;
      const SPOINT device{int32_t(std::lround(dx / 4 * 65536)), int32_t(std::lround(dy / 4 * 65536))};
      SPOINT back;
      MatrixTransformPoint(&inverse, &device, &back);
      EXPECT_NEAR(back.x / 65536.0, texel.x, 0.01) << k.name;
      EXPECT_NEAR(back.y / 65536.0, texel.y, 0.01) << k.name;
    }
  }
}

}  // namespace
