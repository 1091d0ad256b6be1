// Pixel exactness of the renderer: the rasteriser's benchmark scene, the blitters of the blit
// benchmark, a set of rasteriser scenes (solid, transparent, gradient, bitmap and stroked
// fills at every factor) and frames of the heavy playback movie are painted and compared byte
// for byte with reference pictures painted by an earlier build. Speed work on the rasteriser,
// span writers and blitters must leave every one of these bytes as it is.
//
// The references are PNG files under data/exact/ holding the buffer's bytes as they are
// (premultiplied, not converted); data/exact/README.md says how to make them again.
#include "PictureCompare.h"
#include "RasterRig.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "rasterscene/RasterScene.h"
#include "render/Blitters.h"
#include "render/ColorMap.h"
#include "render/SStroker.h"
#include "render/SpanWriters.h"
#include "samplegen/SampleMovies.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The pixels are stored row by row without padding, so pixel (x, y) is at y * width + x and the
// vector must hold exactly width * height values. The comparison and both PNG functions rely on
// that.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB as painted
};

std::string ReferencePath(const std::string& name) {
  return std::string(VIREO_TEST_DATA_DIR) + "/exact/" + name + ".png";
}

// Set to a directory, the test writes its pictures there instead of comparing them.
const char* WriteDirectory() { return std::getenv("VIREO_EXACT_WRITE_DIR"); }

// The bytes of each pixel as RGBA samples, unchanged: red, green, blue and alpha of the
// premultiplied pixel.
bool WriteRawPng(const std::string& path, const Picture& p) {
  // The shifts fix the sample order whatever the byte order of the machine: pixel 0x80402010
  // becomes the bytes 40 20 10 80 in hex.
  std::vector<uint8_t> rgba(p.pixels.size() * 4);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const uint32_t v = p.pixels[i];
    rgba[i * 4 + 0] = uint8_t(v >> 16);
    rgba[i * 4 + 1] = uint8_t(v >> 8);
    rgba[i * 4 + 2] = uint8_t(v);
    rgba[i * 4 + 3] = uint8_t(v >> 24);
  }
  png_image image;
  // libpng's simplified interface wants the structure zeroed and the version set before any other
  // call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(p.width);
  image.height = png_uint_32(p.height);
  image.format = PNG_FORMAT_RGBA;
  // The first 0 asks for no conversion to 8 bits, since the samples have 8 bits already. The
  // second is the row stride, where 0 means tightly packed rows, as rgba has them.
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool ReadRawPng(const std::string& path, Picture* p) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Reading the header fills in the file's own format. Overwriting it makes libpng deliver four
  // 8-bit samples per pixel, and it must happen before PNG_IMAGE_SIZE, which computes the buffer
  // size from the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  // The result is touched only from here on, so a failed read leaves the caller's picture as it
  // was.
  p->width = int(image.width);
  p->height = int(image.height);
  p->pixels.resize(size_t(p->width) * size_t(p->height));
  for (size_t i = 0; i < p->pixels.size(); ++i) {
    // The inverse of the packing in WriteRawPng. The samples are widened to uint32_t before
    // shifting, because a uint8_t promotes to int and an alpha of 128 or more shifted by 24 would
    // not fit there.
    p->pixels[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4 + 0]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                   rgba[i * 4 + 2];
  }
  return true;
}

// Compares with the reference of that name (or writes it), naming the first pixel that differs.
void ExpectSameAsReference(const std::string& name, const Picture& ours) {
  // In write mode nothing is compared, so a test then fails here only if its file can't be
  // written. The name becomes the file name and has to be unique across the tests.
  if (const char* dir = WriteDirectory()) {
    EXPECT_TRUE(WriteRawPng(std::string(dir) + "/" + name + ".png", ours)) << name;
    return;
  }
  Picture reference;
  // The ASSERT macros leave only this function. The calling test goes on, so one missing reference
  // does not hide the results of the pictures after it.
  ASSERT_TRUE(ReadRawPng(ReferencePath(name), &reference)) << "no reference picture " << ReferencePath(name);
  // Equal sizes are required before the loop, which uses one index for both pixel vectors.
  ASSERT_EQ(reference.width, ours.width) << name;
  ASSERT_EQ(reference.height, ours.height) << name;
  long differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    if (ours.pixels[i] == reference.pixels[i]) continue;
    // The index is kept only while the count is still zero, so it stays at the first difference in
    // row order. In a picture 96 wide, index 200 is reported as (8, 2).
    if (differing++ == 0) first = i;
  }
  // The streamed message is evaluated only when the check fails, so pixels[first] is read only if
  // some pixel differed.
  EXPECT_EQ(differing, 0) << name << ": first at (" << first % size_t(ours.width) << ", " << first / size_t(ours.width)
                          << ") " << std::hex << ours.pixels[first] << " instead of " << reference.pixels[first];
  if (differing)
    WritePremultipliedPng(RenderOutputPath("exact_" + name + "_ours"), ours.pixels.data(), ours.width, ours.height);
}

// Copies the pixels out, so the picture stays valid after the rig is gone.
Picture RigPicture(const RasterRig& rig) {
  Picture p;
  p.width = rig.width;
  p.height = rig.height;
  p.pixels.assign(rig.Pixels(), rig.Pixels() + size_t(rig.width) * size_t(rig.height));
  return p;
}

// ---- The rasteriser's benchmark scene ----

TEST(PixelExactTest, TheBenchmarkSceneAtFactorsTwoAndFour) {
  for (int factor : {2, 4}) {
    SCOPED_TRACE(factor);
    // Each factor gets globals of its own, so nothing cached at factor 2 can reach the pass at
    // factor 4.
    RoutedGlobals routed;
    // The memory must be set up before the rest of the globals; the && stops at the first step
    // that fails.
    ASSERT_TRUE(routed.globals.InitMem() && routed.globals.Init());
    Picture p;
    p.width = rasterscene::kWidth;
    p.height = rasterscene::kHeight;
    // The painter is handed a raw pointer into this vector, so it gets its full size first and
    // must not be resized while the painter exists.
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    {
      rasterscene::ScenePainter painter(&routed.globals, rasterscene::Scene(), factor, p.pixels.data());
      painter.Render();
      // A second pass over the same rasteriser paints the same.
      painter.Render();
    }
    // The painter refers to the globals and has been destroyed at the end of the inner block. The
    // teardown then runs in the reverse order of the setup.
    routed.globals.Destroy();
    routed.globals.DestroyMem();
    ExpectSameAsReference("bench_scene_f" + std::to_string(factor), p);
  }
}

// ---- Rasteriser scenes ----

constexpr int kW = 96;
// The scene shapes are laid out in these picture pixels at every factor. Only hand-made edges and
// stroke points are multiplied by the factor where they are built.
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

// Opaque and transparent shapes under both fill rules, curved and slanted (the shapes of the
// cairo comparison), with a stack of transparent layers deeper than a run's grid.
void AddShapes(RasterRig& rig, std::vector<RasterRig::Object>* objects) {
  RigShape blob;
  blob.MoveTo(30, 6).QuadTo(58, 4, 56, 30).QuadTo(54, 58, 30, 56).QuadTo(4, 56, 6, 30).QuadTo(2, 4, 30, 6);
  RigShape diamond;
  diamond.MoveTo(70, 4).LineTo(92, 30).LineTo(70, 56).LineTo(48, 30).LineTo(70, 4);
  RigShape star;
  // The five lines cross each other, so the middle of the star is enclosed twice. Under the
  // even-odd rule it stays empty, and the shapes below show through.
  star.MoveTo(48, 40).LineTo(58, 76).LineTo(28, 54).LineTo(68, 54).LineTo(38, 76).LineTo(48, 40);
  RigShape glass;
  glass.MoveTo(10, 44).QuadTo(40, 20, 88, 50).QuadTo(60, 78, 10, 44);
  // A braced list is evaluated from left to right: Solid runs first, inside the call of Edges, and
  // fills.back() then names that same fill. Adding another fill in between would pair the edges
  // with the wrong one. The pointer is kept until painting, so it must survive later additions to
  // fills.
  objects->push_back({rig.Edges(blob, rig.Solid(30, 140, 220), kFillRuleWinding), &rig.fills.back()});
  objects->push_back({rig.Edges(diamond, rig.Solid(240, 200, 20, 200), kFillRuleWinding), &rig.fills.back()});
  objects->push_back({rig.Edges(star, rig.Solid(200, 30, 60), kFillRuleEvenOdd), &rig.fills.back()});
  objects->push_back({rig.Edges(glass, rig.Solid(255, 255, 255, 96), kFillRuleWinding), &rig.fills.back()});
  for (int i = 0; i < 8; ++i) {
    RigShape band;
    // Each band is shifted against the one before, yet all eight cover the area from x 25.3 to 60
    // and y 60.6 to 71.5. The fractional coordinates put edges inside pixels. Alpha runs from 60
    // to 200 and red from 0 to 210, so the uint8_t casts lose nothing.
    band.Rect(4 + 3 * i + 0.3, 60 - 2 * i + 0.6, 60 + 2.5 * i, 78.5 - i, i % 2 == 1);
    objects->push_back(
        {rig.Edges(band, rig.Solid(uint8_t(30 * i), uint8_t(255 - 30 * i), 90, uint8_t(60 + 20 * i)), kFillRuleWinding),
         &rig.fills.back()});
  }
}

// Pixel-aligned rectangles (painted a pixel row at a time), opaque and transparent, and a
// rectangle of two fills under the edge rule.
void AddRectangles(RasterRig& rig, std::vector<RasterRig::Object>* objects) {
  RigShape a;
  a.Rect(4, 4, 40, 30);
  objects->push_back({rig.Edges(a, rig.Solid(255, 0, 0), kFillRuleWinding), &rig.fills.back()});
  RigShape b;
  b.Rect(20, 10, 90, 70, true);
  objects->push_back({rig.Edges(b, rig.Solid(0, 200, 50, 128), kFillRuleWinding), &rig.fills.back()});
  RigShape c;
  // Two nested rectangles under the even-odd rule make a bar 10 pixels wide with a hole from (52,
  // 20) to (58, 40).
  c.Rect(50, 2, 60, 78).Rect(52, 20, 58, 40);
  objects->push_back({rig.Edges(c, rig.Solid(10, 20, 250), kFillRuleEvenOdd), &rig.fills.back()});
  RColor* left = rig.Solid(250, 250, 0, 200);
  RColor* right = rig.Solid(0, 250, 250);
  // Hand-made edges take coordinates already multiplied by the factor: at factor 4 the edge at
  // pixel 45 is passed as 180.
  const int f = rig.factor;
  // Going right, each edge names the fill it leaves and the fill it enters, with nullptr for none.
  // The shared edge has 1 added after scaling, so at factor 4 it is at 121, a quarter pixel past
  // 30, and both fills meet inside one pixel. At factor 1 it falls on the whole pixel 31.
  REdge* edges =
      RasterRig::Join(rig.HandEdge(8 * f, 44 * f, 8 * f, 76 * f, nullptr, left, kFillRuleEdge, true),
                      rig.HandEdge(30 * f + 1, 44 * f, 30 * f + 1, 76 * f, left, right, kFillRuleEdge, true));
  edges = RasterRig::Join(edges, rig.HandEdge(45 * f, 44 * f, 45 * f, 76 * f, right, nullptr, kFillRuleEdge, true));
  // An object carries one fill pointer; the second fill is reached through the edges alone.
  objects->push_back({edges, left});
}

// Linear gradients (opaque and transparent) and bitmap fills: clipped and repeating, 1:1,
// scaled and smoothed, rotated, through colour transforms of each map mode, transparent.
void AddPatterns(RasterRig& rig, std::vector<RasterRig::Object>* objects) {
  rig.player.contentVersion = 8;  // bitmaps smooth
  RigShape whole;
  whole.Rect(0, 0, kW, 30);
  objects->push_back(
      {rig.Edges(whole, rig.LinearGradient(SRGB{255, 0, 0, 255}, SRGB{0, 0, 255, 255}), kFillRuleWinding),
       &rig.fills.back()});
  RigShape glassBand;
  glassBand.MoveTo(0, 20).QuadTo(50, 0, 96, 24).LineTo(96, 34).LineTo(0, 40).LineTo(0, 20);
  objects->push_back(
      {rig.Edges(glassBand, rig.LinearGradient(SRGB{0, 255, 0, 60}, SRGB{255, 255, 255, 200}), kFillRuleWinding),
       &rig.fills.back()});
  struct BitmapCase {
    double x1, y1, x2, y2;
    bool clipped;
    MATRIX matrix;      // device (16.16 pixels) to bitmap
    int transformMode;  // -1 none, else the colour map mode wanted
    bool transparent;
  };
  // Matrix values are 16.16, so 0xC000 steps 0.75 bitmap pixels per device pixel. The first case
  // moves by -2 and -30, which puts bitmap pixel (0, 0) at the rectangle's corner (2, 30). The
  // rectangles are larger than the 13 x 11 bitmap, so sampling also runs past its edges.
  const BitmapCase cases[] = {
      {2, 30, 30, 52, true, MATRIX{0x10000, 0, 0, 0x10000, -0x20000, -0x1E0000}, -1, false},
      {32, 30, 62, 52, false, MATRIX{0x6000, 0, 0, 0x7000, 0, 0}, -1, false},
      {64, 30, 94, 52, false, MATRIX{0x9000, 0x3000, -0x2800, 0x9800, 0x1234, 0x5678}, 2, false},
      {2, 54, 30, 78, true, MATRIX{0xC000, 0, 0, 0xC000, -0x10000, -0x320000}, 1, true},
      {32, 54, 62, 78, false, MATRIX{0x10000, 0, 0, 0x10000, 0, 0}, 0, false},
      {64, 54, 94, 78, false, MATRIX{0xE000, 0x800, 0, 0xE000, 0, 0}, 3, true},
  };
  for (const BitmapCase& k : cases) {
    RColor* fill = rig.BitmapFill(13, 11, k.clipped);
    // A failure here returns only from this function; the calling test still paints the objects
    // added so far.
    ASSERT_NE(fill, nullptr);
    SBitmapCore* bitmap = &rig.bitmaps.back();
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        // Each channel is scaled by alpha, so it never exceeds it, as premultiplied pixels
        // require. At x 6, y 2 of a transparent bitmap alpha is 134 and the channels 114, 46 and
        // 36 become 59, 24 and 18. Only the blue product can pass 255 and needs the mask.
        const uint32_t alpha = k.transparent ? uint32_t(20 * x + 7 * y) & 0xFF : 255;
        const uint32_t c = (uint32_t(x * 19) * alpha / 255) << 16 | (uint32_t(y * 23) * alpha / 255) << 8 |
                           (uint32_t(x * y * 3) & 0xFF) * alpha / 255;
        const uint32_t p = alpha << 24 | c;
        // Rows are found through rowBytes, which need not equal 13 * 4, and memcpy stores the
        // pixel without assuming anything about the alignment of bits.
        std::memcpy(bitmap->bits + size_t(y) * size_t(bitmap->rowBytes) + 4 * size_t(x), &p, 4);
      }
    }
    // The pixels were written directly into the bitmap, so the fill has to be told by hand whether
    // they carry transparency.
    fill->transparent = k.transparent;
    RColorBMInfo* info = fill->cache.bitmap;
    info->flags = uint8_t(k.clipped ? kBitmapFillClipped : 0);
    info->deviceMatrix = k.matrix;
    if (k.transformMode >= 0) {
      ColorTransform& t = info->colorTransform;
      // The modes differ in the fields that are set: mode 1 is the one with an alpha addition,
      // mode 2 changes colour with alphaMul at 255, and mode 3 sets alphaMul alone. The blit test
      // uses the same four sets of values, so change both together.
      switch (k.transformMode) {
        case 0:
          t.alphaMul = 300;
          t.redMul = 180;
          t.blueAdd = 40;
          break;
        case 1:
          t.alphaMul = 200;
          t.alphaAdd = 30;
          t.greenMul = 320;
          t.redAdd = -20;
          break;
        case 2:
          t.redMul = 200;
          t.greenAdd = 20;
          t.alphaMul = 255;
          break;
        default:
          t.alphaMul = 150;
          break;
      }
      // The flags are derived from the multipliers and additions, so this has to follow the last
      // change to them.
      t.CalcFlags();
      info->hasColorTransform = 1;
    }
    RigShape r;
    r.Rect(k.x1, k.y1, k.x2, k.y2);
    objects->push_back({rig.Edges(r, fill, kFillRuleWinding), fill});
  }
}

// Strokes of curves and lines over a transparent shape.
void AddStrokes(RasterRig& rig, std::vector<RasterRig::Object>* objects) {
  RigShape under;
  under.MoveTo(10, 10).QuadTo(80, 0, 86, 60).LineTo(20, 70).LineTo(10, 10);
  objects->push_back({rig.Edges(under, rig.Solid(90, 200, 120, 150), kFillRuleWinding), &rig.fills.back()});
  const int f = rig.factor;
  const double widths[] = {1.0, 2.5, 7.0};
  for (int i = 0; i < 3; ++i) {
    RColor* stroke = rig.Solid(uint8_t(250 - 60 * i), uint8_t(40 * i), 200, i == 1 ? 140 : 255);
    // The stroker fills this list through the pointer it is given, and the list is taken only
    // after EndStroke.
    REdge* outline = nullptr;
    SStroker stroker(&rig.edgePool, &outline, f);
    // The width is scaled before it is cut to a whole number: 2.5 becomes 2 at factor 1 but 5 at
    // factor 2 and 10 at factor 4.
    stroker.BeginStroke(int32_t(widths[i] * f), stroke);
    auto sp = [&](double x, double y) { return SPOINT{int32_t(x * f), int32_t(y * f)}; };
    SPOINT a = sp(8 + 10 * i, 70 - 5 * i), b = sp(40, 5 + 10 * i), c = sp(90 - 8 * i, 60), d = sp(60, 76);
    CURVE curve;
    CurveSet(&a, &b, &c, &curve);
    stroker.AddStrokeCurve(&curve);
    // The second curve starts at c, where the first one ended, so the stroke has a join there. For
    // i = 0 this control point is exactly halfway between c (90, 60) and d (60, 76), which makes a
    // straight segment; the other two strokes bend.
    SPOINT mid = sp(75, 68);
    CurveSet(&c, &mid, &d, &curve);
    stroker.AddStrokeCurve(&curve);
    stroker.EndStroke();
    objects->push_back({outline, stroke});
  }
}

TEST(PixelExactTest, RasteriserScenesAtEveryFactor) {
  struct Scene {
    const char* name;
    void (*add)(RasterRig&, std::vector<RasterRig::Object>*);
  };
  const Scene scenes[] = {
      {"shapes", AddShapes}, {"rects", AddRectangles}, {"patterns", AddPatterns}, {"strokes", AddStrokes}};
  for (const Scene& scene : scenes) {
    for (int factor : {1, 2, 4}) {
      // Over an opaque background with compositing, and over a transparent one without.
      for (bool composite : {true, false}) {
        // The name combines scene, factor and background, as in "shapes_f2_over", giving 24
        // reference pictures. Renaming a scene means renaming its references.
        const std::string name =
            std::string(scene.name) + "_f" + std::to_string(factor) + (composite ? "_over" : "_clear");
        SCOPED_TRACE(name);
        RasterRig rig(kW, kH, factor, composite ? kClear : 0);
        ASSERT_TRUE(rig.ready);
        // The objects point to edges and fills owned by the rig, so a new rig and a new list are
        // made for each picture.
        std::vector<RasterRig::Object> objects;
        scene.add(rig, &objects);
        rig.Paint(objects, composite);
        ExpectSameAsReference(name, RigPicture(rig));
      }
    }
  }
}

// ---- The blitters of the blit benchmark ----

constexpr int kBlitW = 160;
constexpr int kBlitH = 96;

// A source with smooth gradients, a hashed scatter and partial transparency (premultiplied).
std::vector<uint32_t> BlitSource() {
  std::vector<uint32_t> source(size_t(kBlitW) * kBlitH);
  for (int y = 0; y < kBlitH; ++y) {
    for (int x = 0; x < kBlitW; ++x) {
      // The unsigned constants make the products wrap around in a defined way; the top eight bits
      // serve as noise that repeats on every run.
      const uint32_t hash = uint32_t(x * 2654435761u + y * 40503u) >> 24;
      // The left half is opaque. In the right half alpha steps by 3 per pixel and wraps, so in row
      // 0 it is 240 at x 80 and 2 at x 86.
      const uint32_t alpha = x < kBlitW / 2 ? 255 : (uint32_t(x * 3 + y) & 0xFF);
      auto channel = [&](uint32_t v) { return (v & 0xFF) * alpha / 255; };
      source[size_t(y) * kBlitW + size_t(x)] =
          alpha << 24 | channel(x * 2 + hash / 8) << 16 | channel(y * 3 + hash / 4) << 8 | channel(hash);
    }
  }
  return source;
}

// One band of rows per kind: each row blitted from (x0, y) with the steps, through the 32-bit
// or the RGBI blitter (then optionally a colour map, then the RGBI writer).
TEST(PixelExactTest, BlitsOfTheBlitBenchmarkKinds) {
  const std::vector<uint32_t> source = BlitSource();
  std::vector<uint16_t> source565(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    const uint32_t p = source[i];
    // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0x80402010 becomes
    // 0x4102. Partly transparent pixels stay darkened by their premultiplication.
    source565[i] = uint16_t(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
  }
  BltInfo info;
  info.pixels = reinterpret_cast<const uint8_t*>(source.data());
  info.rowBytes = kBlitW * 4;
  info.width = kBlitW;
  info.height = kBlitH;
  BltInfo info565 = info;
  info565.pixels = reinterpret_cast<const uint8_t*>(source565.data());
  info565.rowBytes = kBlitW * 2;

  ColorTransform transforms[4];
  transforms[0].alphaMul = 300, transforms[0].redMul = 180, transforms[0].blueAdd = 40;
  transforms[1].alphaMul = 200, transforms[1].alphaAdd = 30, transforms[1].greenMul = 320, transforms[1].redAdd = -20;
  transforms[2].redMul = 200, transforms[2].greenAdd = 20, transforms[2].alphaMul = 255;
  transforms[3].alphaMul = 150;
  // The table of kinds holds pointers into this array, so it must stay in place until the last
  // band is drawn.
  RColorMap maps[5];
  for (int i = 0; i < 4; ++i) {
    transforms[i].CalcFlags();
    BuildColorMap(&maps[i], transforms[i], i == 1);
  }
  BuildColorMap(&maps[4], transforms[1], false);  // mode 1 on opaque pixels too

  // Exactly one of direct and rgbi is set in each entry, and map is looked at only on the rgbi
  // path.
  struct Kind {
    const char* what;
    Blt32Proc direct;
    BltIProc rgbi;
    const BltInfo* source;
    int32_t x0, xStep, yStep, yRowStep;  // yRowStep: source rows per destination row (16.16)
    int32_t rightEdge, bottomEdge;
    const RColorMap* map;
  };
  // Offsets from the last column or row back to the first: the right one counts pixels (159 - 159
  // = 0), the bottom one counts bytes, 640 * -95 = -60800.
  const int32_t wrapRight = 1 - kBlitW, wrapBottom = kBlitW * 4 * (1 - kBlitH);
  // The order of the entries fixes where each band lies in the picture. A kind added or moved
  // changes the reference, even if no blitter does.
  const Kind kinds[] = {
      {"plain", Blt32to32, nullptr, &info, 0, 0x10000, 0, 0x10000, 0, 0, nullptr},
      {"plain offset", Blt32to32, nullptr, &info, -0x30000, 0x10000, 0, 0x10000, 0, 0, nullptr},
      {"scaled", Blt32to32, nullptr, &info, 0, 0xAAAA, 0, 0xAAAA, 0, 0, nullptr},
      {"scaled down", Blt32to32, nullptr, &info, 0x8000, 0x18000, 0, 0x14000, 0, 0, nullptr},
      {"rotated", Blt32to32, nullptr, &info, 0x20000, 0xE000, 0x3000, 0xC000, 0, 0, nullptr},
      {"composite", CompositeBlt32To32A, nullptr, &info, 0, 0xC000, 0, 0xC000, 0, 0, nullptr},
      {"smoothed", Blt32to32Smooth, nullptr, &info, 0x8000, 0xFF00, 0, 0x10000, 0, 0, nullptr},
      {"smoothed scaled", Blt32to32Smooth, nullptr, &info, 0x1234, 0x5555, 0, 0x6000, 0, 0, nullptr},
      {"smoothed wrapping", Blt32to32Smooth, nullptr, &info, 0x4000, 0x13000, 0, 0x11000, wrapRight, wrapBottom,
       nullptr},
      {"smoothed rotated", Blt32to32Smooth, nullptr, &info, 0x30000, 0xE800, 0x2800, 0xD000, 0, 0, nullptr},
      {"smoothed RGBI", nullptr, Blt32toISmooth, &info, 0x8000, 0xFF00, 0, 0x10000, 0, 0, nullptr},
      {"smoothed RGBI rotated", nullptr, Blt32toISmooth, &info, 0x30000, 0xE800, -0x2800, 0xD000, wrapRight, wrapBottom,
       nullptr},
      {"smoothed 565", nullptr, Blt16toISmooth, &info565, 0x8000, 0x9000, 0, 0x9000, 0, 0, nullptr},
      {"565", nullptr, Blt16toI, &info565, 0, 0x10000, 0, 0x10000, 0, 0, nullptr},
      {"RGBI", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, nullptr},
      {"RGBI scaled", nullptr, Blt32toI, &info, 0, 0xAAAA, 0, 0xAAAA, 0, 0, nullptr},
      {"transform mode 0", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, &maps[0]},
      {"transform mode 1", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, &maps[1]},
      {"transform mode 1 opaque", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, &maps[4]},
      {"transform mode 2", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, &maps[2]},
      {"transform mode 3", nullptr, Blt32toI, &info, 0, 0x10000, 0, 0x10000, 0, 0, &maps[3]},
      {"transform smoothed", nullptr, Blt32toISmooth, &info, 0x8000, 0xFF00, 0, 0x10000, 0, 0, &maps[2]},
  };
  const int kBand = 24;
  const int kinds_n = int(sizeof(kinds) / sizeof(kinds[0]));
  Picture p;
  p.width = kBlitW;
  p.height = kBand * kinds_n;
  // The composite kind goes over a pattern that is not flat.
  p.pixels.resize(size_t(p.width) * size_t(p.height));
  // The product is cut to 32 bits before the shift, which clears the top byte for the opaque
  // alpha.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = 0xFF000000u | uint32_t(i * 2246822519u) >> 8;
  for (int k = 0; k < kinds_n; ++k) {
    const Kind& kind = kinds[k];
    SCOPED_TRACE(kind.what);
    // A copy, because the steps and edge offsets are set per kind while the source description is
    // shared by many.
    BltInfo s = *kind.source;
    s.xStep = kind.xStep;
    s.yStep = kind.yStep;
    s.rightEdgeOffset = kind.rightEdge;
    s.bottomEdgeOffset = kind.bottomEdge;
    for (int row = 0; row < kBand; ++row) {
      uint32_t* out = p.pixels.data() + size_t(k * kBand + row) * size_t(p.width);
      // Odd rows start 0x1000, a sixteenth of a source pixel, lower, so successive rows don't all
      // sample at the same vertical fraction.
      SPOINT pt{kind.x0, row * kind.yRowStep + 0x1000 * (row & 1)};
      // Runs of different lengths, as spans come: 1, 7, 40, then the rest.
      int32_t x = 0;
      // The same pt goes through all four runs (1 + 7 + 40 + 112 = 160), so each run has to leave
      // it where the next one starts. An error in advancing it shows in the pixels that follow.
      for (int32_t n : {1, 7, 40, kBlitW - 48}) {
        if (kind.direct) {
          kind.direct(&s, &pt, n, out + x);
        } else {
          // One entry more than the run needs, with known values, so that a write past the end can
          // be detected below.
          std::vector<RGBI> batch(size_t(n) + 1, RGBI{1, 2, 3, 4});
          kind.rgbi(&s, &pt, n, batch.data());
          if (kind.map) ApplyColorMap(kind.map, batch.data(), n);
          // This writer takes the start of the row and a range of x, while the direct blitters
          // above take a pointer to the first pixel of the run.
          DrawRGBSlab32A(out, x, x + n, batch.data());
          EXPECT_EQ(RGBIWord0(batch[size_t(n)]), 0x20001u) << "nothing past the run";
        }
        x += n;
      }
      // After the row, pt must have moved by exactly 160 steps, without being wrapped into the
      // source. For "rotated", x goes from 2 to 2 + 160 * 0.875 = 142. The unsigned arithmetic
      // keeps negative starts and steps well defined.
      const SPOINT expectEnd{
          int32_t(uint32_t(kind.x0) + uint32_t(kBlitW) * uint32_t(kind.xStep)),
          int32_t(uint32_t(row * kind.yRowStep + 0x1000 * (row & 1)) + uint32_t(kBlitW) * uint32_t(kind.yStep))};
      EXPECT_EQ(pt.x, expectEnd.x);
      EXPECT_EQ(pt.y, expectEnd.y);
    }
  }
  ExpectSameAsReference("blits", p);
}

// Span writers over an uneven background: solid blends, composite slabs and pixels, and the
// RGBI compositing helpers, each over a band.
TEST(PixelExactTest, SpanWritersOverAnUnevenBackground) {
  // Six groups of four rows, one for each way of writing. No group touches the rows of another, so
  // the place of a difference tells which writer changed.
  const int w = 128, band = 4;
  Picture p;
  p.width = w;
  p.height = band * 6;
  p.pixels.resize(size_t(w) * size_t(p.height));
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    // As 7 is odd, alpha takes each of its 256 values once in every two rows. The channels are
    // scaled by it to stay premultiplied.
    const uint32_t alpha = uint32_t(i * 7) & 0xFF;
    const uint32_t v = uint32_t(i * 2246822519u);
    p.pixels[i] = alpha << 24 | (((v >> 16) & 0xFF) * alpha / 255) << 16 | (((v >> 8) & 0xFF) * alpha / 255) << 8 |
                  (v & 0xFF) * alpha / 255;
  }
  std::vector<RGBI> colours(w);
  for (int x = 0; x < w; ++x) {
    const uint16_t a = uint16_t((x * 9) & 0xFF);
    // Every channel is a fraction of a and so never above it: at x 10, a is 90 and the colour is
    // 25, 45, 30.
    colours[size_t(x)] = RGBI{uint16_t(a * (x & 7) / 7), uint16_t(a / 2), uint16_t(a * ((x >> 3) & 3) / 3), a};
  }
  // Puts full alpha and an entirely empty colour next to each other amid the partial ones.
  colours[5].alpha = 255;
  colours[6] = RGBI{0, 0, 0, 0};
  for (int row = 0; row < band; ++row) {
    uint32_t* r = p.pixels.data() + size_t(row) * w;
    // The runs grow by 3 (1, 4, 7 and so on), so they start at varied columns. The tenth starts at
    // 117 with length 28 and is cut to the 11 pixels left in the row.
    for (int32_t x = 0, n = 1; x < w; x += n, n += 3) {
      const RGBI c{uint16_t(n * 3), uint16_t(n * 5), uint16_t(n), uint16_t(n * 7 > 255 ? 255 : n * 7)};
      DrawRGBASolidSlab32A(r, x, &c, x + n > w ? w - x : n);
    }
    DrawCompositeRGBSlab32A(p.pixels.data() + size_t(band + row) * w, 0, w, colours.data());
    uint32_t* third = p.pixels.data() + size_t(2 * band + row) * w;
    // Starting at the row number shifts the written columns by one per row and leaves untouched
    // background between them.
    for (int x = row; x < w; x += 3) DrawCompositeRGBPixel32A(third, x, &colours[size_t(x)]);
    std::vector<RGBI> buf(w);
    // The helpers work on a buffer: the background is read into it, the colours are composited
    // there and the result is written back. Each group reads its own background first, so the
    // buffer's old contents don't matter.
    GetBackground32(p.pixels.data() + size_t(3 * band + row) * w, 0, w, buf.data());
    CompositeRGB(colours.data(), buf.data(), w);
    DrawRGBSlab32A(p.pixels.data() + size_t(3 * band + row) * w, 0, w, buf.data());
    GetBackground32(p.pixels.data() + size_t(4 * band + row) * w, 0, w, buf.data());
    CompositeRGBSolid(&colours[size_t(17 + row)], buf.data(), w);
    DrawRGBSlab32A(p.pixels.data() + size_t(4 * band + row) * w, 0, w, buf.data());
    GetBackground32(p.pixels.data() + size_t(5 * band + row) * w, 0, w, buf.data());
    CompositeRGBToColor(&colours[size_t(40 + row)], buf.data(), w);
    // Stops at column 119, where the next call takes over for the last nine pixels, so the two
    // ranges meet without overlapping.
    DrawRGBSlab32A(p.pixels.data() + size_t(5 * band + row) * w, 0, w - 9, buf.data());
    DrawRGBISlab32A(p.pixels.data() + size_t(5 * band + row) * w, w - 9, w, &colours[5]);
  }
  ExpectSameAsReference("span_writers", p);
}

// ---- Frames of the heavy playback movie ----

// The playback benchmark's 1280 x 720 movie, ticked through the public entries at its own
// quality; the first frame and a later one.
TEST(PixelExactTest, FramesOfTheHeavyMovie) {
  swf::Bytes movie = samplegen::HeavyMovie(300, 12);
  FakeHost host;
  // The player's time comes from this fake host, which keeps the frames independent of how fast
  // the test runs.
  host.SetTime(10000);
  PlayerHost block(&host, size_t(96) << 20);
  ASSERT_TRUE(block.InitGlobals());
  PlatformPlayer* player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  const int w = 1280, h = 720;
  Picture p;
  p.width = w;
  p.height = h;
  // The player paints straight into this vector, so it must not be resized once it has been handed
  // over as the frame buffer.
  p.pixels.assign(size_t(w) * size_t(h), 0);
  ASSERT_EQ(ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(p.pixels.data()), w, h, w * 4), 1);
  ASSERT_EQ(
      ZI_SetSWFDataBuffer(player->Handle(), "file:///movies/heavy.swf", movie.data(), uint32_t(movie.size()), 0, 0, 0),
      1u);
  ZI_SetQuality(player->Handle(), 2);
  for (int tick = 0; tick < 12; ++tick) {
    host.Advance(40);
    ZI_DoPlay(player->Handle(), 0);
    // Ticks count from 0, so the pictures are taken after the second and the twelfth call, with
    // the clock at 10080 and 10480.
    if (tick == 1 || tick == 11) ExpectSameAsReference("heavy_movie_tick" + std::to_string(tick), p);
  }
  // Also holds in write mode, where no picture is compared and a movie that stood still would
  // otherwise go unnoticed.
  EXPECT_GT(player->RootMovie().curFrame, 5) << "the movie plays";
}

}  // namespace
