// Malformed shape and morph records: truncated styles, bit fields past the end, style indexes
// and counts beyond what is there, unknown fill types and bad morph offsets halt the player
// with code 3, leave the object with nothing, and leak nothing; every truncation of a rich
// shape and of a morph is either built or refused the same way.
#include "ShapeRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 40;
constexpr int kH = 30;

std::vector<uint8_t> Body(const swf::Tag& tag) { return ShapeRig::DefinitionBody(tag); }

swf::Shape TwoFillShape() {
  swf::Shape s;
  s.AddFill(swf::FillStyle::Solid(Rgba(255, 0, 0, 200))).AddFill(swf::FillStyle::Solid(Rgba(0, 0, 255)));
  s.AddLine(swf::LineStyle::Solid(40, Rgba(255, 255, 255)));
  s.Fill0(1).Line(1).Rectangle(80, 80, 320, 240).Fill0(2).CurveBy(100, 200, 100, -200);
  return s;
}

struct BadCase {
  std::string name;
  uint8_t tagCode;
  uint8_t kind;
  std::vector<uint8_t> body;
};

std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  const std::vector<uint8_t> good = Body(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, TwoFillShape(), 3));

  // Count, one RGBA fill, then the second fill cut inside its colour.
  cases.push_back({"truncated fill styles", 32, kCharacterShape, std::vector<uint8_t>(good.begin(), good.begin() + 8)});
  // Styles complete, records cut: the bit reader runs past the end.
  cases.push_back({"edge bits past the end", 32, kCharacterShape, std::vector<uint8_t>(good.begin(), good.end() - 4)});

  // Five fill styles announced, one present.
  cases.push_back({"more fill styles than present", 32, kCharacterShape, {5, 0x00, 1, 2, 3, 4}});
  // An escaped count of 300 with two fills present.
  cases.push_back(
      {"escaped count past the data", 22, kCharacterShape, {0xFF, 0x2C, 0x01, 0x00, 1, 2, 3, 0x00, 4, 5, 6}});

  // A fill index beyond the group's fill count.
  swf::Shape badIndex;
  badIndex.AddFill(swf::FillStyle::Solid(Rgba(1, 2, 3)));
  badIndex.forcedFillBits = 3;
  badIndex.Fill0(5).Rectangle(0, 0, 100, 100);
  cases.push_back({"fill index beyond the styles", 2, kCharacterShape,
                   Body(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, badIndex, 1))});
  swf::Shape badLine;
  badLine.AddLine(swf::LineStyle::Solid(20, Rgba(1, 2, 3)));
  badLine.forcedLineBits = 2;
  badLine.Line(2).Rectangle(0, 0, 100, 100);
  cases.push_back({"line index beyond the styles", 2, kCharacterShape,
                   Body(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, badLine, 1))});

  cases.push_back({"unknown fill type", 2, kCharacterShape, {1, 0x20, 0, 0, 0, 0, 0x11, 0x00}});

  // A gradient whose stops are cut.
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {255, Rgba(0, 0, 255)}};
  swf::Shape gradient;
  gradient.AddFill(swf::FillStyle::Linear(swf::Matrix::Scale(2560, 2560, 800, 640), g))
      .Fill0(1)
      .Rectangle(0, 0, 100, 100);
  std::vector<uint8_t> cutGradient = Body(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, gradient, 3));
  cutGradient.resize(12);
  cases.push_back({"gradient stops cut", 32, kCharacterShape, cutGradient});

  // Morphs: the offset to the end edges points past the data, or is negative.
  swf::MorphShapeDefinition d;
  d.startBounds = d.endBounds = swf::Rect{0, 0, 1600, 1280};
  d.fills.push_back(swf::MorphFillStyle::Solid(Rgba(1, 2, 3), Rgba(4, 5, 6)));
  d.startEdges.Fill0(1).Rectangle(0, 0, 100, 100);
  d.endEdges.Rectangle(0, 0, 200, 200);
  const std::vector<uint8_t> morph = Body(swf::DefineMorphShape(d));
  std::vector<uint8_t> farOffset = morph;
  farOffset[0] = 0xF0;
  farOffset[1] = 0x0F;
  cases.push_back({"morph end offset past the data", 46, kCharacterMorphShape, farOffset});
  std::vector<uint8_t> negative = morph;
  negative[3] = 0x80;
  cases.push_back({"negative morph end offset", 46, kCharacterMorphShape, negative});
  return cases;
}

TEST(ShapeMalformed, BadRecordsHaltWithCodeThreeAndLeaveNothing) {
  for (const BadCase& k : BadCases()) {
    ShapeRig rig(kW, kH, 4, 0xFF000000u);
    const SShapeCharacter c = rig.DefineRaw(k.tagCode, k.kind, k.body);
    SShapeObject object;
    EXPECT_FALSE(rig.Build(c, &object)) << k.name;
    ASSERT_FALSE(rig.movie.codes.empty()) << k.name;
    EXPECT_EQ(rig.movie.codes.front(), 3) << k.name;
    EXPECT_EQ(rig.rig.player.abortCode, 3) << k.name;
    EXPECT_EQ(object.edges, nullptr) << k.name;
    EXPECT_EQ(object.fills, nullptr) << k.name;
  }
}

// A rich shape (every fill kind, both line-style forms, a second style group) and a morph, cut
// at every length and with every byte flipped in turn: built, or refused with code 3.
TEST(ShapeMalformed, EveryTruncationAndFlipIsBuiltOrRefusedCleanly) {
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {128, Rgba(0, 255, 0, 100)}, {255, Rgba(0, 0, 255)}};
  swf::Shape rich;
  rich.AddFill(swf::FillStyle::Solid(Rgba(10, 20, 30, 40)))
      .AddFill(swf::FillStyle::Radial(swf::Matrix::Scale(2560, 2560, 400, 400), g))
      .AddFill(swf::FillStyle::Bitmap(7, swf::Matrix::Scale(20 << 16, 20 << 16), swf::kFillRepeatingBitmap));
  swf::LineStyle fancy = swf::LineStyle::Solid(60, Rgba(1, 2, 3));
  fancy.joinStyle = swf::kJoinMiter;
  fancy.fill = swf::FillStyle::Solid(Rgba(9, 9, 9));
  rich.AddLine(fancy);
  rich.Fill0(1).Fill1(2).Line(1).Rectangle(40, 40, 300, 200).Fill0(3).CurveBy(50, 90, 60, -90);
  swf::Styles more;
  more.fills.push_back(swf::FillStyle::Focal(swf::Matrix::Identity(), g, 64));
  rich.NewStyles(more).Fill0(1).Rectangle(100, 100, 50, 50);
  swf::ShapeDefinition def;
  def.bounds = def.edgeBounds = swf::Rect{0, 0, 1600, 1280};
  def.shape = rich;
  def.shapeVersion = 4;
  const std::vector<uint8_t> shape = Body(swf::DefineShape(def));

  swf::MorphShapeDefinition d;
  d.morphVersion = 2;
  d.startBounds = d.endBounds = d.startEdgeBounds = d.endEdgeBounds = swf::Rect{0, 0, 1600, 1280};
  d.fills.push_back(
      swf::MorphFillStyle::Linear(swf::Matrix::Identity(), swf::Matrix::Scale(2 << 16, 2 << 16),
                                  {{0, Rgba(1, 2, 3), 10, Rgba(4, 5, 6)}, {255, Rgba(7, 8, 9), 200, Rgba(1, 1, 1)}}));
  swf::MorphLineStyle ml;
  ml.joinStyle = swf::kJoinMiter;
  d.lines.push_back(ml);
  d.startEdges.Fill0(1).Line(1).Rectangle(0, 0, 300, 300);
  d.endEdges.Rectangle(40, 40, 200, 200);
  const std::vector<uint8_t> morph = Body(swf::DefineMorphShape(d));

  struct Subject {
    const std::vector<uint8_t>* body;
    uint8_t tagCode;
    uint8_t kind;
  };
  for (const Subject& s : {Subject{&shape, 83, kCharacterShape}, Subject{&morph, 84, kCharacterMorphShape}}) {
    std::vector<std::vector<uint8_t>> variants;
    for (size_t n = 0; n <= s.body->size(); ++n) variants.emplace_back(s.body->begin(), s.body->begin() + long(n));
    for (size_t i = 0; i < s.body->size(); ++i) {
      variants.push_back(*s.body);
      variants.back()[i] ^= 0xA5;
    }
    ShapeRig rig(kW, kH, 4, 0xFF000000u);
    rig.AddBitmap(7, 4, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60 + y); });
    int built = 0;
    for (const std::vector<uint8_t>& body : variants) {
      rig.movie.codes.clear();
      rig.rig.player.abortWord = 0;
      rig.rig.player.abortCode = 0;
      SShapeObject object;
      object.ratio = 30000;
      if (rig.Build(rig.DefineRaw(s.tagCode, s.kind, body), &object)) {
        ++built;
        rig.Paint({&object});
      } else if (!rig.movie.codes.empty()) {
        EXPECT_EQ(rig.movie.codes.front(), 3);
      }
      rig.Free(&object);
    }
    EXPECT_GT(built, 0);  // the whole body at least
  }
}

}  // namespace

namespace {

// Refusing each allocation of a build in turn (pool chunks, the grown style table, gradient and
// bitmap records, ramps): the build fails or goes on without any report, and leaves nothing.
TEST(ShapeMalformed, RefusedAllocationsFailQuietly) {
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {255, Rgba(0, 0, 255)}};
  swf::Shape shape;
  for (int i = 0; i < 40; ++i) shape.AddFill(swf::FillStyle::Solid(Rgba(uint8_t(i), 0, 0)));
  shape.AddFill(swf::FillStyle::Linear(swf::Matrix::Scale(2560, 2560, 800, 640), g));
  shape.AddFill(swf::FillStyle::Bitmap(7, swf::Matrix::Scale(20 << 16, 20 << 16)));
  shape.AddLine(swf::LineStyle::Solid(40, Rgba(255, 255, 255)));
  shape.Fill0(41).Line(1).Rectangle(40, 40, 300, 200).Fill0(42).Rectangle(400, 40, 300, 200);
  const swf::Tag tag = swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 3);
  int needed = 0;
  {
    ShapeRig rig(kW, kH, 4, 0xFF000000u);
    rig.AddBitmap(7, 4, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60 + y); });
    const SShapeCharacter c = rig.Define(tag);
    const int before = rig.rig.main.allocs();
    SShapeObject object;
    ASSERT_TRUE(rig.Build(c, &object));
    needed = rig.rig.main.allocs() - before;
    rig.Free(&object);
  }
  ASSERT_GT(needed, 0);
  std::printf("allocations of the build: %d\n", needed);
  for (int k = 0; k < needed; ++k) {
    ShapeRig rig(kW, kH, 4, 0xFF000000u);
    rig.AddBitmap(7, 4, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60 + y); });
    const SShapeCharacter c = rig.Define(tag);
    rig.rig.main.RefuseAfter(rig.rig.main.allocs() + k);
    SShapeObject object;
    const bool built = rig.Build(c, &object);
    rig.rig.main.RefuseAfter(-1);
    EXPECT_TRUE(rig.movie.codes.empty()) << k;
    if (!built) {
      EXPECT_EQ(object.edges, nullptr) << k;
      EXPECT_EQ(object.fills, nullptr) << k;
    }
    rig.Free(&object);
  }
}

}  // namespace
