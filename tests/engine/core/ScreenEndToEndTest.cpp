// Movies ticked through the player's public entries into a host frame buffer, compared with
// cairo's rendering of the same geometry and with libjpeg's own decode of the same images:
// shapes of every version with solid, gradient and bitmap fills and strokes, a morph at three
// ratios, every bitmap tag kind, and the host's background under a transparent stage.
#include "PictureCompare.h"
#include "ShapeRig.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/FakeHostJpeg.h"
#include "support/Placements.h"
#include "support/PlayerHost.h"
#include "support/TestJpeg.h"
#include "swf/BitmapTags.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kW = 100;
constexpr int kH = 80;
constexpr double kTwips = 20.0;  // the stage is shown 1:1
constexpr uint32_t kClear = 0xFF202020u;
constexpr int kFactor = 4;  // quality 2

// A player made through the public entries, drawing into a kW x kH buffer of our own.
class Stage {
 public:
  explicit Stage(int width = kW, int height = kH) : w(width), h(height), pixels(size_t(width) * size_t(height), 0) {
    host.SetTime(10000);
    EXPECT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    EXPECT_NE(player, nullptr);
  }

  // A one-stage movie of the given tags on the dark background.
  static swf::SwfMovie Movie(std::vector<swf::Tag> tags, int version = 8) {
    swf::SwfMovie movie(version, {0, 0, kW * 20, kH * 20});
    movie.Add(swf::SetBackgroundColor({32, 32, 32}));
    for (swf::Tag& tag : tags) movie.Add(std::move(tag));
    return movie;
  }

  // Hands the movie over at quality 2 and ticks until its first frame is on the screen.
  void Play(const swf::SwfMovie& movie) {
    Load(movie);
    ZI_SetQuality(player->Handle(), 2);
    for (int i = 0; i < 10 && DirtyRect() == "none"; ++i) Tick();
    EXPECT_EQ(player->RootMovie().curFrame, 0) << "the first frame is on the screen";
  }

  void Load(const swf::SwfMovie& movie) {
    ASSERT_EQ(ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4), 1);
    Load(movie.Write());
  }

  void Load(const swf::Bytes& file) {
    bytes = file;
    ASSERT_EQ(ZI_SetSWFDataBuffer(player->Handle(), "file:///movies/stage.swf", bytes.data(), uint32_t(bytes.size()), 0,
                                  0, 0),
              1u);
  }

  void Tick(uint32_t milliseconds = 100) {
    host.Advance(milliseconds);
    ZI_DoPlay(player->Handle(), 0);
  }

  std::string DirtyRect() {
    ZI_Rect r{};
    if (ZI_GetDirtyRect(player->Handle(), &r) != 1) return "none";
    return std::to_string(r.left) + "," + std::to_string(r.right) + "," + std::to_string(r.top) + "," +
           std::to_string(r.bottom);
  }

  bool WritePng(const std::string& name) const {
    return WritePremultipliedPng(RenderOutputPath(name), pixels.data(), w, h);
  }

  int w, h;
  FakeHost host;
  PlayerHost block{&host};
  PlatformPlayer* player = nullptr;
  swf::Bytes bytes;
  std::vector<uint32_t> pixels;
};

// The filled-shape tolerances at this stage's size and factor.
void ExpectFilledAgree(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref, const std::string& what,
                       int subRows = 1, int overStepPercent = 15) {
  ::ExpectFilledAgree(ours, ref, kW, kH, kFactor, what, subRows, overStepPercent);
}

// ---- Shapes ----

TEST(ScreenEndToEnd, SolidFilledShapesOfEveryVersionMatchCairo) {
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    Stage stage;
    const swf::Color red = Rgba(230, 40, 30), glass = Rgba(40, 120, 250, version >= 3 ? 150 : 255);
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Solid(red)).AddFill(swf::FillStyle::Solid(glass));
    RigShape frame, blob;
    TwinPath framePath(&shape, &frame, kTwips);
    shape.Fill0(1);
    framePath.Rect(100, 80, 1000, 800);
    framePath.Rect(400, 320, 300, 240);  // a hole by the even-odd rule
    shape.Fill0(2);
    TwinPath(&shape, &blob, kTwips)
        .Move(1200, 200)
        .Curve(600, 0, 0, 500)
        .Curve(0, 500, -600, 0)
        .Curve(-600, 0, 0, -500)
        .Curve(0, -500, 600, 0);
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.Fill(frame, red);
    cairo.Fill(blob, glass);
    stage.Play(Stage::Movie({swf::DefineShape(1, swf::Rect{0, 0, 2000, 1600}, shape, version),
                             swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
    const std::string name = "e2e_shape_solid_v" + std::to_string(version);
    EXPECT_TRUE(stage.WritePng(name));
    ExpectFilledAgree(stage.pixels, cairo.Pixels(), name);
  }
}

TEST(ScreenEndToEnd, StrokesMatchCairo) {
  for (int version : {1, 4}) {
    SCOPED_TRACE(version);
    Stage stage;
    const swf::Color yellow = Rgba(240, 200, 30), cyan = Rgba(40, 200, 240);
    swf::Shape shape;
    shape.AddLine(swf::LineStyle::Solid(100, yellow)).AddLine(swf::LineStyle::Solid(60, cyan));
    RigShape open, square;
    shape.Line(1);
    TwinPath(&shape, &open, kTwips).Move(400, 200).Line(800, 80).Line(-200, 720).Curve(-400, 200, -400, -300);
    shape.Line(2);
    // A 3-pixel stroke centred on half pixels covers whole pixels.
    TwinPath(&shape, &square, kTwips).Rect(1310, 210, 500, 500);
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.Stroke(open, 100 / kTwips, yellow);
    cairo.Stroke(square, 60 / kTwips, cyan);
    stage.Play(Stage::Movie({swf::DefineShape(1, swf::Rect{0, 0, 2000, 1600}, shape, version),
                             swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
    const std::string name = "e2e_shape_strokes_v" + std::to_string(version);
    EXPECT_TRUE(stage.WritePng(name));
    // The stroke comparison of the rasteriser tests: two sub-rows on edges, 12 in 100.
    ExpectFilledAgree(stage.pixels, cairo.Pixels(), name, 2, 12);
  }
}

TEST(ScreenEndToEnd, LinearAndRadialGradientsMatchCairo) {
  // The gradient square (+-16384) scaled by 3200 / 65536 is 1600 twips wide: 80 pixels,
  // centred on (1000, 800) twips = (50, 40) pixels.
  const swf::Matrix gm = swf::Matrix::Scale(3200, 3200, 1000, 800);
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {128, Rgba(0, 220, 40)}, {255, Rgba(0, 0, 255, 160)}};
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear);
    Stage stage;
    swf::Shape shape;
    shape.AddFill(linear ? swf::FillStyle::Linear(gm, g) : swf::FillStyle::Radial(gm, g));
    shape.Fill0(1).Rectangle(0, 0, 2000, 1600);
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.FillGradient(linear, g);
    const std::vector<uint32_t> reference = cairo.Pixels();
    stage.Play(Stage::Movie({swf::DefineShape(1, swf::Rect{0, 0, 2000, 1600}, shape, 3),
                             swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
    const std::string name = std::string("e2e_gradient_") + (linear ? "linear" : "radial");
    EXPECT_TRUE(stage.WritePng(name));
    // Two ramp steps plus 2 for every pixel, as the fill tests allow.
    int worst = 0;
    for (size_t i = 0; i < stage.pixels.size(); ++i)
      worst = std::max(worst, ChannelDiff(stage.pixels[i], reference[i]));
    EXPECT_LE(worst, 2 * 2 + 2) << name;
  }
}

TEST(ScreenEndToEnd, AMorphAtThreeRatiosMatchesCairosShapeInBetween) {
  // A square that grows into a wider rectangle with a bulging top, red turning half
  // transparent blue.
  struct Geometry {
    double x, y, w, h, bulge;
  };
  const Geometry start{10, 10, 20, 20, 0}, end{40, 20, 50, 50, -16};
  auto edges = [](const Geometry& g) {
    swf::Shape s;
    const int32_t x = int32_t(g.x * 20), y = int32_t(g.y * 20), w = int32_t(g.w * 20), h = int32_t(g.h * 20);
    const int32_t bulge = int32_t(g.bulge * 20);
    s.Fill0(1).MoveTo(x, y);
    s.CurveBy(w / 2, bulge, w / 2, -bulge).LineBy(0, h).LineBy(-w, 0).LineBy(0, -h);
    return s;
  };
  const swf::Color from = Rgba(255, 0, 0), to = Rgba(0, 0, 255, 128);
  for (uint16_t ratio : {uint16_t(0), uint16_t(32768), uint16_t(65535)}) {
    SCOPED_TRACE(ratio);
    Stage stage;
    swf::MorphShapeDefinition morph;
    morph.id = 1;
    morph.startBounds = swf::Rect{200, 200, 600, 600};
    morph.endBounds = swf::Rect{800, 80, 1800, 1400};
    morph.fills = {swf::MorphFillStyle::Solid(from, to)};
    morph.startEdges = edges(start);
    morph.endEdges = edges(end);
    swf::Placement place = NewPlacement(1, 1);
    place.ratio = ratio;
    stage.Play(Stage::Movie({swf::DefineMorphShape(morph), swf::PlaceObject2(place), swf::ShowFrame()}));

    const double t = ratio / 65536.0;
    auto mix = [t](double a, double b) { return a + t * (b - a); };
    const Geometry g{mix(start.x, end.x), mix(start.y, end.y), mix(start.w, end.w), mix(start.h, end.h),
                     mix(start.bulge, end.bulge)};
    RigShape area;
    area.MoveTo(g.x, g.y).QuadTo(g.x + g.w / 2, g.y + g.bulge, g.x + g.w, g.y).LineTo(g.x + g.w, g.y + g.h);
    area.LineTo(g.x, g.y + g.h).LineTo(g.x, g.y);
    auto channel = [&mix](uint8_t a, uint8_t b) { return uint8_t(mix(a, b) + 0.5); };
    ShapeCanvas cairo(kW, kH, kClear);
    cairo.Fill(area, Rgba(channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a)));
    const std::string name = "e2e_morph_" + std::to_string(ratio);
    EXPECT_TRUE(stage.WritePng(name));
    ExpectFilledAgree(stage.pixels, cairo.Pixels(), name);
  }
}

// ---- Bitmaps ----

// The JPEG fixture of these tests.
swf::Bytes MakeJpeg(int w, int h) { return MakeTestJpeg(w, h, 85); }

// Premultiplied src over the opaque background.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min(255u, s + (d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// One bitmap tag kind: the tags that define bitmap 2 (w x h) and the premultiplied pixels
// it must show.
struct BitmapCase {
  std::string name;
  std::vector<swf::Tag> tags;
  int width, height;
  std::vector<uint32_t> expected;
  bool hostDecodes = false;  // the player is made for a host that decodes JPEG
};

swf::LosslessBitmap LosslessOf(uint8_t format, int w, int h, bool alpha) {
  swf::LosslessBitmap b;
  b.id = 2;
  b.format = format;
  b.width = uint16_t(w);
  b.height = uint16_t(h);
  if (format == swf::kLosslessColorMapped8) {
    b.colorTable = {{200, 10, 20, 255},
                    {0, uint8_t(alpha ? 120 : 255), 0, uint8_t(alpha ? 128 : 255)},
                    {10, 20, 200, 255},
                    {90, 80, 70, 255}};
    for (int i = 0; i < w * h; ++i) b.pixels.push_back(uint8_t((i + i / w) % 4));
  } else if (format == swf::kLosslessRgb15) {
    for (int i = 0; i < w * h; ++i) {
      const uint16_t v = uint16_t((i * 7 % 32) << 10 | (i * 3 % 32) << 5 | (31 - i % 32));
      b.pixels.push_back(uint8_t(v >> 8));
      b.pixels.push_back(uint8_t(v));
    }
  } else {
    for (int i = 0; i < w * h; ++i) {
      uint8_t rgb[3];
      TestPicture(i % w, i / w, rgb);
      const uint8_t a = alpha ? uint8_t(i % 3 == 0 ? 255 : i % 3 == 1 ? 160 : 0) : 255;
      b.pixels.push_back(a);
      for (uint8_t c : rgb) b.pixels.push_back(uint8_t(std::min<int>(c, a)));  // premultiplied: none above alpha
    }
  }
  return b;
}

// What a lossless bitmap shows, premultiplied 0xAARRGGBB.
std::vector<uint32_t> LosslessPixels(const swf::LosslessBitmap& b, bool alpha) {
  std::vector<uint32_t> out;
  const int n = b.width * b.height;
  for (int i = 0; i < n; ++i) {
    if (b.format == swf::kLosslessColorMapped8) {
      const swf::Color c = b.colorTable[b.pixels[size_t(i)]];
      // The table's colours are premultiplied already, as the format keeps them.
      const uint32_t a = alpha ? c.a : 255;
      out.push_back(a << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    } else if (b.format == swf::kLosslessRgb15) {
      const uint32_t v = uint32_t(b.pixels[size_t(2 * i)]) << 8 | b.pixels[size_t(2 * i + 1)];
      const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
      // Stored as 5-6-5: green widened to six bits, then each channel back to eight.
      const uint32_t g6 = g << 1 | g >> 4;
      out.push_back(0xFF000000u | (r << 3 | r >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (bl << 3 | bl >> 2));
    } else {
      const uint8_t* p = &b.pixels[size_t(4 * i)];
      out.push_back(uint32_t(alpha ? p[0] : 255) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
  }
  return out;
}

std::vector<BitmapCase> BitmapCases() {
  std::vector<BitmapCase> cases;
  const int jw = 21, jh = 13;  // sizes off the 8 x 8 blocks
  const swf::Bytes jpeg = MakeJpeg(jw, jh);
  int w = 0, h = 0;
  std::vector<uint32_t> decoded;
  EXPECT_TRUE(DecodeJpegPixels(jpeg.data(), jpeg.size(), &w, &h, &decoded));
  swf::Bytes tables, image;
  SplitJpegTables(jpeg, &tables, &image);
  {
    BitmapCase k{"DefineBits with JPEGTables", {}, jw, jh, decoded};
    k.tags.push_back(swf::JPEGTables(tables));
    k.tags.push_back(swf::DefineBits(2, image));
    cases.push_back(std::move(k));
  }
  {
    BitmapCase k{"JPEG2", {}, jw, jh, decoded};
    k.tags.push_back(swf::DefineBitsJPEG2(2, jpeg));
    cases.push_back(std::move(k));
  }
  {
    BitmapCase k{"JPEG2 decoded by the host", {}, jw, jh, decoded, true};
    k.tags.push_back(swf::DefineBitsJPEG2(2, jpeg));
    cases.push_back(std::move(k));
  }
  {
    BitmapCase k{"DefineBits decoded by the host", {}, jw, jh, decoded, true};
    k.tags.push_back(swf::JPEGTables(tables));
    k.tags.push_back(swf::DefineBits(2, image));
    cases.push_back(std::move(k));
  }
  {
    swf::Bytes alpha(size_t(jw * jh));
    std::vector<uint32_t> expected(decoded.size());
    for (size_t i = 0; i < alpha.size(); ++i) {
      const uint32_t a = i % 4 == 0 ? 0 : i % 4 == 1 ? 90 : 255;
      alpha[i] = uint8_t(a);
      expected[i] = a << 24;
      for (int shift : {0, 8, 16}) expected[i] |= std::min((decoded[i] >> shift) & 0xFF, a) << shift;
    }
    BitmapCase k{"JPEG3 with alpha", {}, jw, jh, expected};
    k.tags.push_back(swf::DefineBitsJPEG3(2, jpeg, alpha));
    cases.push_back(std::move(k));
  }
  for (bool alpha : {false, true}) {
    for (uint8_t format : {swf::kLosslessColorMapped8, swf::kLosslessRgb15, swf::kLosslessRgb32}) {
      if (alpha && format == swf::kLosslessRgb15) continue;  // Lossless2 has no 15-bit form
      const int lw = 11, lh = 7;                             // odd widths pad every row in the file
      const swf::LosslessBitmap b = LosslessOf(format, lw, lh, alpha);
      BitmapCase k{std::string(alpha ? "Lossless2" : "Lossless") + " format " + std::to_string(format),
                   {},
                   lw,
                   lh,
                   LosslessPixels(b, alpha)};
      k.tags.push_back(alpha ? swf::DefineBitsLossless2(b) : swf::DefineBitsLossless(b));
      cases.push_back(std::move(k));
    }
  }
  return cases;
}

// Each bitmap drawn 1:1 by a clipped bitmap fill at (10, 10) pixels shows its pixels over the
// background; for JPEG those are libjpeg's own decode.
TEST(ScreenEndToEnd, EveryBitmapTagKindShowsItsPixels) {
  std::vector<BitmapCase> cases = BitmapCases();
  for (BitmapCase& k : cases) {
    SCOPED_TRACE(k.name);
    Stage stage;
    if (k.hostDecodes) {
      static_cast<PlatformGlobals*>(stage.player->Globals())->SetCreationFlags(ZI_CreateHostDecodesJpeg);
      stage.host.decodeJpegImage = FakeHostDecodeJpeg;
    }
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(20 << 16, 20 << 16, 200, 200),
                                         swf::kFillNonSmoothedClippedBitmap));
    shape.Fill0(1).Rectangle(200, 200, k.width * 20, k.height * 20);
    std::vector<swf::Tag> tags = std::move(k.tags);
    tags.push_back(swf::DefineShape(1, swf::Rect{200, 200, 200 + k.width * 20, 200 + k.height * 20}, shape, 1));
    tags.push_back(swf::PlaceObject2(NewPlacement(1, 1)));
    tags.push_back(swf::ShowFrame());
    stage.Play(Stage::Movie(std::move(tags)));
    EXPECT_TRUE(stage.host.errors().empty());
    EXPECT_EQ(stage.host.CallCount(SI_Group_Image, 2), k.hostDecodes ? 1 : 0) << "decodes by the host";
    int worst = 0;
    for (int y = 0; y < k.height; ++y) {
      for (int x = 0; x < k.width; ++x) {
        const uint32_t want = Over(k.expected[size_t(y * k.width + x)], kClear);
        worst = std::max(worst, ChannelDiff(stage.pixels[size_t((y + 10) * kW + x + 10)], want));
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(stage.WritePng("e2e_bitmap_" + std::to_string(&k - &cases[0])));
    EXPECT_EQ(stage.pixels[size_t(9 * kW + 9)], kClear) << "nothing outside the image";
    EXPECT_EQ(stage.pixels[size_t((10 + k.height) * kW + 10 + k.width)], kClear);
  }
}

// While memory is short, a JPEG four times the screen's size is decoded at a quarter of its
// size; drawn over the whole stage it shows libjpeg's decode averaged over 4 x 4 blocks.
TEST(ScreenEndToEnd, ABigJpegIsDecodedAtTheScreensSizeWhileMemoryIsShort) {
  const int jw = kW * 4, jh = kH * 4;
  const swf::Bytes jpeg = MakeJpeg(jw, jh);
  int w = 0, h = 0;
  std::vector<uint32_t> decoded;
  ASSERT_TRUE(DecodeJpegPixels(jpeg.data(), jpeg.size(), &w, &h, &decoded));
  Stage stage;
  stage.player->Screen().SetShouldStartDownscalingImages(true);
  swf::Shape shape;
  // Five twips per texel: the image covers the stage.
  shape.AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(5 << 16, 5 << 16), swf::kFillNonSmoothedClippedBitmap));
  shape.Fill0(1).Rectangle(0, 0, kW * 20, kH * 20);
  stage.Play(
      Stage::Movie({swf::DefineBitsJPEG2(2, jpeg), swf::DefineShape(1, swf::Rect{0, 0, kW * 20, kH * 20}, shape, 1),
                    swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
  EXPECT_TRUE(stage.WritePng("e2e_bitmap_downscaled"));
  SCharacter* bitmap = stage.player->RootMovie().FindCharacter(2);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->u.bitmap.core.width, kW);
  EXPECT_EQ(bitmap->u.bitmap.core.decodeScale, 4);
  int worst = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const uint32_t p = decoded[size_t((4 * y + j) * jw + 4 * x + i)];
          for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      }
      const uint32_t want = 0xFF000000u | (sum[2] / 16) << 16 | (sum[1] / 16) << 8 | sum[0] / 16;
      worst = std::max(worst, ChannelDiff(stage.pixels[size_t(y * kW + x)], want));
    }
  }
  EXPECT_LE(worst, 1);
}

// Cairo's picture of the 11 x 7 texels scaled up four times into the 44 x 28 pixels at
// (10, 10), the pattern moved by shift texels, drawn through the given filter.
std::vector<uint32_t> CairoScaledTexels(std::vector<uint32_t>* texels, double shift, cairo_filter_t filter) {
  ShapeCanvas cairo(kW, kH, kClear);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(texels->data()),
                                                                 CAIRO_FORMAT_ARGB32, 11, 7, 11 * 4);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t toTexels;  // user space to texels: (p - 10) / 4 + shift
  cairo_matrix_init(&toTexels, 0.25, 0, 0, 0.25, -2.5 + shift, -2.5 + shift);
  cairo_pattern_set_matrix(pattern, &toTexels);
  cairo_pattern_set_filter(pattern, filter);
  cairo_set_source(cairo.cr, pattern);
  cairo_rectangle(cairo.cr, 10, 10, 44, 28);
  cairo_fill(cairo.cr);
  cairo_pattern_destroy(pattern);
  const std::vector<uint32_t> reference = cairo.Pixels();
  cairo_surface_destroy(surface);
  return reference;
}

// An unsmoothed bitmap fill scaled up four times: cairo's nearest texels, exactly, as the
// shape parser's bitmap test finds below the player.
TEST(ScreenEndToEnd, AScaledBitmapMatchesCairosNearestTexels) {
  const swf::LosslessBitmap b = LosslessOf(swf::kLosslessRgb32, 11, 7, false);
  std::vector<uint32_t> texels = LosslessPixels(b, false);
  // Unsmoothed by its fill style, or by a movie older than version 8.
  for (int version : {8, 7}) {
    SCOPED_TRACE(version);
    Stage stage;
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(80 << 16, 80 << 16, 200, 200),
                                         version == 8 ? swf::kFillNonSmoothedClippedBitmap : swf::kFillClippedBitmap));
    shape.Fill0(1).Rectangle(200, 200, 11 * 80, 7 * 80);
    stage.Play(Stage::Movie({swf::DefineBitsLossless(b), swf::DefineShape(1, swf::Rect{200, 200, 1080, 760}, shape, 1),
                             swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()},
                            version));
    EXPECT_TRUE(stage.WritePng("e2e_bitmap_scaled_v" + std::to_string(version)));
    const std::vector<uint32_t> reference = CairoScaledTexels(&texels, 0, CAIRO_FILTER_NEAREST);
    for (size_t i = 0; i < reference.size(); ++i) {
      if (stage.pixels[i] == reference[i]) continue;
      ADD_FAILURE() << "pixel (" << i % kW << ", " << i / kW << ") " << std::hex << stage.pixels[i] << " not "
                    << reference[i];
      break;
    }
  }
}

// A smoothed bitmap fill scaled up four times in a version 8 movie: cairo's bilinear filter
// of the same texels. Our filter puts a texel's value on its top-left corner and samples
// pixel corners, where cairo centres both: cairo's pattern is moved by 3/8 texel to match.
TEST(ScreenEndToEnd, AScaledSmoothedBitmapMatchesCairosBilinearFilter) {
  Stage stage;
  const swf::LosslessBitmap b = LosslessOf(swf::kLosslessRgb32, 11, 7, false);
  std::vector<uint32_t> texels = LosslessPixels(b, false);
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(80 << 16, 80 << 16, 200, 200), swf::kFillClippedBitmap));
  shape.Fill0(1).Rectangle(200, 200, 11 * 80, 7 * 80);
  stage.Play(Stage::Movie({swf::DefineBitsLossless(b), swf::DefineShape(1, swf::Rect{200, 200, 1080, 760}, shape, 1),
                           swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
  EXPECT_TRUE(stage.WritePng("e2e_bitmap_smoothed"));
  const std::vector<uint32_t> reference = CairoScaledTexels(&texels, 0.375, CAIRO_FILTER_BILINEAR);
  // Inside the image, away from its last row and column, where the two disagree on what lies
  // beyond the edge; fixed-point steps allow a few levels.
  int worst = 0;
  for (int y = 10; y < 10 + 6 * 4; ++y) {
    for (int x = 10; x < 10 + 10 * 4; ++x) {
      worst = std::max(worst, ChannelDiff(stage.pixels[size_t(y * kW + x)], reference[size_t(y * kW + x)]));
    }
  }
  EXPECT_LE(worst, 3);
}

// ---- The host's background ----

TEST(ScreenEndToEnd, ATransparentStageLeavesTheBackgroundToTheHost) {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid(Rgba(255, 0, 0)));
  shape.Fill0(1).Rectangle(400, 400, 400, 400);
  struct Case {
    const char* name;
    uint32_t alpha;
    int32_t transparent;
    uint32_t backgroundPixel;  // what the buffer shows where only the stage is
    bool hostPrepares;
  };
  const uint32_t hostPixel = 0x80402010u;  // what the host laid into the buffer before
  for (const Case& k :
       {Case{"opaque stage", 255, 0, kClear, false}, Case{"alpha ignored without transparency", 100, 0, kClear, false},
        Case{"transparent, alpha 0", 0, 1, hostPixel, true},
        Case{"transparent, alpha 128", 128, 1, Over(0x80101010u, hostPixel) & 0x00FFFFFFu, true}}) {
    SCOPED_TRACE(k.name);
    Stage stage;
    stage.host.backgroundRegions.clear();
    std::fill(stage.pixels.begin(), stage.pixels.end(), hostPixel);
    ZI_SetBackgroundAlpha(stage.player->Handle(), k.alpha, k.transparent);
    stage.Play(Stage::Movie({swf::DefineShape(1, swf::Rect{400, 400, 800, 800}, shape, 1),
                             swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
    EXPECT_EQ(stage.pixels[size_t(30 * kW + 30)], 0xFFFF0000u) << "the shape";
    const uint32_t corner = stage.pixels[0];
    if (k.alpha == 128) {
      // Half the stage's colour over what the host prepared.
      EXPECT_LE(ChannelDiff(corner & 0x00FFFFFFu, k.backgroundPixel), 2) << std::hex << corner;
      EXPECT_GE(corner >> 24, 0xBFu);
    } else {
      EXPECT_EQ(corner, k.backgroundPixel) << std::hex << corner;
    }
    if (k.hostPrepares) {
      ASSERT_FALSE(stage.host.backgroundRegions.empty());
      const ZI_Rect& r = stage.host.backgroundRegions.front();
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.right, kW);
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.bottom, kH);
    } else {
      EXPECT_TRUE(stage.host.backgroundRegions.empty());
    }
  }
}

// ---- What is redrawn ----

TEST(ScreenEndToEnd, AMovingShapeRedrawsItsOldAndNewPlacesAndAStillOneNothing) {
  Stage stage;
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(Rgba(255, 0, 0))).Fill0(1).Rectangle(400, 400, 400, 400);
  swf::Placement move;
  move.depth = 1;
  move.move = true;
  move.matrix = swf::Matrix::Translate(800, 200);
  // Frame 1 places it at (20..40, 20..40); frame 2 moves it to (60..80, 30..50); frames 3
  // and 4 change nothing.
  stage.Play(Stage::Movie({swf::DefineShape(1, swf::Rect{400, 400, 800, 800}, square, 1),
                           swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame(), swf::PlaceObject2(move),
                           swf::ShowFrame(), swf::ShowFrame(), swf::ShowFrame()}));
  EXPECT_EQ(stage.pixels[size_t(30 * kW + 30)], 0xFFFF0000u);
  for (int i = 0; i < 20 && stage.player->RootMovie().curFrame < 1; ++i) stage.Tick();
  ASSERT_EQ(stage.player->RootMovie().curFrame, 1);
  EXPECT_EQ(stage.pixels[size_t(40 * kW + 70)], 0xFFFF0000u) << "the square moved";
  EXPECT_EQ(stage.pixels[size_t(25 * kW + 25)], kClear) << "where it was is background again";
  // Old and new bounds united, each grown by two pixels.
  EXPECT_EQ(stage.DirtyRect(), "18,82,18,52");
  for (int i = 0; i < 20 && stage.player->RootMovie().curFrame < 3; ++i) {
    stage.Tick();
    if (stage.player->RootMovie().curFrame >= 2) {
      EXPECT_EQ(stage.DirtyRect(), "none") << "frame " << stage.player->RootMovie().curFrame;
    }
  }
  EXPECT_EQ(stage.player->RootMovie().curFrame, 3);
}

TEST(ScreenEndToEnd, AStillMovieRedrawsNothingAfterItsFirstFrame) {
  Stage stage;
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(Rgba(0, 200, 0))).Fill0(1).Rectangle(400, 400, 400, 400);
  std::vector<swf::Tag> tags;
  tags.push_back(swf::DefineShape(1, swf::Rect{400, 400, 800, 800}, square, 1));
  tags.push_back(swf::PlaceObject2(NewPlacement(1, 1)));
  for (int i = 0; i < 5; ++i) tags.push_back(swf::ShowFrame());
  ASSERT_EQ(ZI_SetFrameBuffer(stage.player->Handle(), reinterpret_cast<uint8_t*>(stage.pixels.data()), kW, kH, kW * 4),
            1);
  stage.bytes = Stage::Movie(std::move(tags)).Write();
  ASSERT_EQ(ZI_SetSWFDataBuffer(stage.player->Handle(), "file:///movies/still.swf", stage.bytes.data(),
                                uint32_t(stage.bytes.size()), 0, 0, 0),
            1u);
  std::vector<std::string> dirty;
  int firstDrawn = -1;
  for (int i = 0; i < 12; ++i) {
    stage.Tick();
    dirty.push_back(stage.DirtyRect());
    if (firstDrawn < 0 && dirty.back() != "none") firstDrawn = i;
  }
  ASSERT_GE(firstDrawn, 0) << "the first frame is drawn";
  EXPECT_EQ(dirty[size_t(firstDrawn)], "0,100,0,80") << "the whole stage at first";
  for (size_t i = size_t(firstDrawn) + 1; i < dirty.size(); ++i) EXPECT_EQ(dirty[i], "none") << "tick " << i;
  EXPECT_EQ(stage.pixels[size_t(30 * kW + 30)], 0xFF00C800u);
}

// ---- A movie from an outside writer ----

swf::Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return swf::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Peak signal to noise over the colour channels of an opaque frame against 8-bit RGB.
double Psnr(const uint32_t* ours, const uint8_t* rgb, size_t count) {
  double squares = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double d = double((ours[i] >> (16 - 8 * c)) & 0xFF) - double(rgb[3 * i + size_t(c)]);
      squares += d * d;
    }
  }
  if (squares == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (squares / double(3 * count)));
}

// The JPEG frames of an ffmpeg-made movie ticked through the player, against ffmpeg's own
// decode of the same file (data/README.md has both commands). The writer shows each frame by
// freeing bitmap 0 (FreeCharacter) and defining a new bitmap 0; the player skips
// FreeCharacter and keeps the first definition of an id, so every frame shows the first
// image, which must match ffmpeg's first frame.
TEST(ScreenEndToEnd, AnOutsideWritersJpegFramesMatchItsOwnDecode) {
  constexpr int kMovieW = 32, kMovieH = 24, kFrames = 3;
  const swf::Bytes movie = ReadData("ffmpeg_mjpeg.swf");
  const swf::Bytes frames = ReadData("ffmpeg_mjpeg_frames.rgb");
  ASSERT_FALSE(movie.empty());
  ASSERT_EQ(frames.size(), size_t(kMovieW * kMovieH * 3 * kFrames));
  const size_t frameBytes = size_t(kMovieW * kMovieH * 3);
  Stage stage(kMovieW, kMovieH);
  ASSERT_EQ(ZI_SetFrameBuffer(stage.player->Handle(), reinterpret_cast<uint8_t*>(stage.pixels.data()), kMovieW, kMovieH,
                              kMovieW * 4),
            1);
  stage.Load(movie);
  std::vector<bool> seen(kFrames, false);
  for (int tick = 0; tick < 40; ++tick) {
    stage.Tick(50);
    const int frame = stage.player->RootMovie().curFrame;
    if (frame < 0 || frame >= kFrames || seen[size_t(frame)]) continue;
    seen[size_t(frame)] = true;
    const double psnr = Psnr(stage.pixels.data(), &frames[0], size_t(kMovieW * kMovieH));
    std::printf("frame %d: PSNR %.1f dB against ffmpeg's first frame, %.1f against its own\n", frame, psnr,
                Psnr(stage.pixels.data(), &frames[size_t(frame) * frameBytes], size_t(kMovieW * kMovieH)));
    EXPECT_GE(psnr, 35.0) << "frame " << frame;
    EXPECT_TRUE(stage.WritePng("e2e_ffmpeg_frame" + std::to_string(frame)));
  }
  for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(seen[size_t(f)]) << "frame " << f << " was shown";
  EXPECT_TRUE(stage.host.errors().empty());
}

}  // namespace
