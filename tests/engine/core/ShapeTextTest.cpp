// Writer-made static text over DefineFont2 and DefineFont3 glyphs built, painted and compared
// with cairo; bad text records (glyph bits past 32, a font that is missing, a glyph past the
// font's table, an empty glyph run) halt with code 3.
#include "ShapeRig.h"

#include "swf/TextTags.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Lays out the same two glyphs twice, once as font and text tags built by ShapeRig and once as
// cairo polygons, and compares the pictures. FontTable answers the parser's font lookups through
// context.findFont, so it must outlive the Build that asks. CairoText knows nothing of advances:
// the test works out each pen position by hand, so a change to the glyphs, the advances or the
// height has to be made on both sides. The second test feeds broken records and looks at the abort
// code and the empty lists.
constexpr int kW = 100;
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

struct FontTable {
  std::map<uint16_t, SShapeFont> fonts;
  // Owns the bytes the fonts point into; a deque keeps earlier bodies in place when another is
  // added.
  std::deque<std::vector<uint8_t>> bodies;

  // The body as the DefineFont2/3 handler leaves it: from the glyph offset table on.
  void Add(const swf::Tag& tag) {
    ByteWriter w;
    tag.body(w, swf::WriteContext{});
    bodies.push_back(w.Take());
    const std::vector<uint8_t>& b = bodies.back();
    const uint16_t id = uint16_t(b[0] | b[1] << 8);
    const uint8_t flags = b[2];
    const size_t nameLength = b[4];
    // The fixed head is five bytes, with the name length last; the name and two more bytes follow.
    // A name length of 5 puts the table at 5 + 5 + 2 = 12.
    const size_t table = 5 + nameLength + 2;
    SShapeFont font;
    font.table = b.data() + table;
    font.length = int32_t(b.size() - table);
    font.tagCode = uint8_t(tag.code);
    font.wideOffsets = (flags & 0x08) != 0;
    fonts[id] = font;
  }
  // An unknown id returns false and leaves the caller's font untouched.
  static bool Find(void* context, uint16_t id, SShapeFont* font) {
    auto* self = static_cast<FontTable*>(context);
    auto it = self->fonts.find(id);
    if (it == self->fonts.end()) return false;
    *font = it->second;
    return true;
  }
};

// Glyph 0 a square, glyph 1 a triangle, in 1024-unit em squares above the baseline; DefineFont3
// stores twentieths. At the text height used (640 twips) every corner falls on a quarter pixel,
// the sample grid of the anti-alias factor 4, so coverage is compared, not quantisation.
std::vector<swf::Glyph> Glyphs(int unit) {
  std::vector<swf::Glyph> glyphs(2);
  // At 640 / 1024 twips per unit, 96 units are 60 twips, or 3.75 pixels, and 704 units are 440
  // twips, or 27.5 pixels.
  glyphs[0].shape.Fill1(1).Rectangle(96 * unit, -704 * unit, 608 * unit, 608 * unit);
  glyphs[1]
      .shape.Fill1(1)
      .MoveTo(0, 0)
      .LineBy(768 * unit, 0)
      .LineBy(-384 * unit, -768 * unit)
      .LineBy(-384 * unit, 768 * unit);
  return glyphs;
}

struct Placed {
  int glyph;
  double x, y, scale;  // twips, twips per em unit
  swf::Color colour;
};

std::vector<uint32_t> CairoText(const std::vector<Placed>& placed) {
  CairoCanvas canvas(kW, kH, kClear);
  cairo_t* cr = canvas.cr;
  for (const Placed& p : placed) {
    auto pt = [&](double ux, double uy) {
      return std::pair<double, double>{(p.x + ux * p.scale) / kRigTwipsPerPixel,
                                       (p.y + uy * p.scale) / kRigTwipsPerPixel};
    };
    cairo_new_path(cr);
    // These corners repeat Glyphs by hand: the square's lower edge is -704 + 608 = -96.
    std::vector<std::pair<double, double>> corners =
        p.glyph == 0 ? std::vector<std::pair<double, double>>{pt(96, -704), pt(704, -704), pt(704, -96), pt(96, -96)}
                     : std::vector<std::pair<double, double>>{pt(0, 0), pt(768, 0), pt(384, -768)};
    cairo_move_to(cr, corners[0].first, corners[0].second);
    for (size_t i = 1; i < corners.size(); ++i) cairo_line_to(cr, corners[i].first, corners[i].second);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, p.colour.r / 255.0, p.colour.g / 255.0, p.colour.b / 255.0, p.colour.a / 255.0);
    cairo_fill(cr);
  }
  return canvas.Pixels();
}

TEST(ShapeTextCairo, StaticTextOfFont2AndFont3GlyphsAgreesWithCairo) {
  const swf::Color red{230, 40, 30, 255}, blue{40, 120, 250, 200};
  for (int fontVersion : {2, 3}) {
    swf::FontDefinition fd;
    fd.fontVersion = fontVersion;
    fd.name = "Boxes";
    fd.glyphs = Glyphs(fontVersion == 3 ? 20 : 1);
    swf::TextDefinition td;
    // Version 2 text stores colours with alpha, which the translucent blue needs.
    td.textVersion = 2;
    td.bounds = swf::Rect{0, 0, 1600, 1280};
    swf::TextRecord first;
    first.fontId = 1;
    first.height = 640;  // 640 / 1024 twips per unit
    first.color = red;
    first.x = 160;
    first.y = 640;
    first.glyphs = {{0, 400}, {1, 480}, {0, 480}};
    // Sets neither font nor height: both carry over from the first record, so the reference uses
    // the same scale for its glyph.
    swf::TextRecord second;
    second.color = blue;
    second.x = 320;
    second.y = 1200;
    second.glyphs = {{1, 0}};
    td.records = {first, second};

    const double s = 640.0 / 1024;
    // The pen starts at 160 and moves by the advances: 160 + 400 = 560, then 560 + 480 = 1040.
    const std::vector<uint32_t> reference =
        CairoText({{0, 160, 640, s, red}, {1, 560, 640, s, red}, {0, 1040, 640, s, red}, {1, 320, 1200, s, blue}});
    FontTable fonts;
    fonts.Add(swf::DefineFont2(fd));
    const int f = 4;
    ShapeRig rig(kW, kH, f, kClear);
    rig.context.findFont = FontTable::Find;
    rig.context.fontContext = &fonts;
    SShapeCharacter c = rig.DefineRaw(33, kCharacterText, ShapeRig::DefinitionBody(swf::DefineText(td)));
    SShapeObject object;
    ASSERT_TRUE(rig.Build(c, &object)) << fontVersion;
    // One fill for each record's colour, not one for each glyph.
    EXPECT_EQ(rig.FillCount(&object), 2);
    rig.Paint({&object});
    const std::string name = "shape_text_font" + std::to_string(fontVersion);
    EXPECT_TRUE(rig.rig.WritePng(name));
    EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath(name + "_cairo"), reference.data(), kW, kH));
    const CompareResult r = ComparePictures(rig.Pixels(), reference, kW, kH, f);
    EXPECT_LE(r.worstInside, 2) << name;
    EXPECT_LE(r.worstEdge, 256 / (f * f) + 2 + 256 / f) << name;
    EXPECT_LE(r.overStep * 100, r.edgeCount * 15) << name;
    rig.Free(&object);
  }
}

TEST(ShapeText, BadTextRecordsHaltWithCodeThree) {
  swf::FontDefinition fd;
  fd.name = "Boxes";
  fd.glyphs = Glyphs(1);
  FontTable fonts;
  fonts.Add(swf::DefineFont2(fd));
  // Makes a body of one record that repeats the glyph count times; a count of 0 gives the empty
  // run.
  auto text = [](uint16_t fontId, uint32_t glyph, int count) {
    swf::TextDefinition td;
    td.bounds = swf::Rect{0, 0, 1600, 1280};
    swf::TextRecord r;
    r.fontId = fontId;
    r.color = swf::Color{1, 2, 3, 255};
    for (int i = 0; i < count; ++i) r.glyphs.push_back({glyph, 100});
    td.records = {r};
    return ShapeRig::DefinitionBody(swf::DefineText(td));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  // Identity matrix (one byte), glyph bits 33, advance bits 8, then a record.
  const std::vector<Case> cases = {
      {"glyph bits of 33", {0x00, 33, 8, 0x8C, 1, 0, 1, 2, 3, 0xF0, 0, 1, 0xFF, 0xFF, 0}},
      {"a font that is missing", text(9, 0, 1)},
      {"a glyph past the font's table", text(1, 200, 1)},
      {"an empty glyph run", text(1, 0, 0)},
  };
  for (const Case& k : cases) {
    // A new rig for each case, so the codes seen belong to this body alone.
    ShapeRig rig(40, 30, 4, 0xFF000000u);
    rig.context.findFont = FontTable::Find;
    rig.context.fontContext = &fonts;
    SShapeObject object;
    EXPECT_FALSE(rig.Build(rig.DefineRaw(11, kCharacterText, k.body), &object)) << k.name;
    // Stops the test here when nothing was recorded, since front on an empty vector is undefined.
    ASSERT_FALSE(rig.movie.codes.empty()) << k.name;
    EXPECT_EQ(rig.movie.codes.front(), 3) << k.name;
    // A failed build must leave no lists behind, as nothing here calls Free.
    EXPECT_EQ(object.edges, nullptr) << k.name;
    EXPECT_EQ(object.fills, nullptr) << k.name;
  }
}

}  // namespace
