// Glyph coverage masks: text drawn through them paints byte for byte what scanning the
// glyphs' edges paints, over sizes, factors, sub-pixel origins, skewed and rotated runs,
// glyphs that share pixels or samples and glyphs cut by their clip rectangle; passes where
// masks could differ (another shape of the colour, glyphs off the buffer, masks freed or
// refused) scan the edges instead, and the masks stay within their bound and go under memory
// pressure.
#include "GlyphPaintRig.h"

#include "core/CoreGlobals.h"
#include "fontmovie/DeviceFontMovie.h"
#include "render/CRaster.h"
#include "render/GlyphMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr SRGB kWhite{0xFF, 0xFF, 0xFF, 0xFF};

// One text run of the table, drawn by the device into a glyph paint rig.
struct MaskCase {
  const char* name;
  int factor;
  int pixelSize;
  int32_t tx, ty;    // owner translation, supersampled units of the factor
  int32_t x, y;      // run start, twips
  int32_t skew;      // the owner transform's c
  int32_t rotation;  // degrees
  const char16_t* text;
  // A second run of the same colour drawn over the first, moved by (dx, dy) twips; 0, 0: none.
  int32_t dx, dy;
  // A clip rectangle in twips; empty: none.
  SRECT clip;
  bool fillRect;  // a rectangle of the text colour under the run
  bool masked;    // whether the pass is expected to add masks
};

struct Painted {
  std::vector<uint32_t> pixels;
  bool masked = false;
  long inked = 0;
  int standIns = 0;  // glyphs drawn as stand-ins
};

int StandIns(const REdge* edges) {
  int n = 0;
  for (const REdge* e = edges; e; e = e->next) n += IsGlyphStandIn(e) ? 1 : 0;
  return n;
}

class GlyphMaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    movie_ = new fontmovie::DeviceFontMovie();
    std::string message;
    ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(*movie_, message)) << message;
  }
  static void TearDownTestSuite() {
    delete movie_;
    movie_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(text_.LoadFonts(movie_->swf)); }

 public:
  CoreGlobals* Globals() { return text_.player->Globals(); }

 protected:
  // edgesPerList: above 0, the glyphs' edges are given to the rasteriser in lists of that many
  // edges (in their order), as many callers would give them; below 0, a list per glyph. The
  // list is joined again after.
  // alter (when given) changes the drawn edges before they are painted; reversed gives the
  // lists last first. Lists cut from the edges, and edges altered, are of the glyphs' edges:
  // glyphs drawn as stand-ins become their edges first (realise: false keeps them, each one
  // list). before (when given) runs between the draw and the paint.
  Painted Paint(const MaskCase& c, bool masks, int32_t edgesPerList = 0, bool reversed = false,
                void (*alter)(REdge* edges) = nullptr, bool realise = true,
                void (*before)(GlyphMaskTest* test, GlyphPaintRig& rig) = nullptr) {
    constexpr int kWidth = 160, kHeight = 64;
    GlyphPaintRig rig(text_, kWidth, kHeight, c.factor, kBlack);
    rig.owner.clip = &rig.clip;
    rig.raster.raster->allowGlyphMasks = masks;
    const int32_t scale = 0x10000 * c.factor / kRigTwipsPerPixel;
    rig.owner.transform = {scale, 0, c.skew, scale, c.tx, c.ty};
    Painted painted;
    {
      EDeviceLock lock(text_.device.get(), nullptr);
      text_.format->Init("DejaVu Sans", -c.pixelSize * kRigTwipsPerPixel, 0, kWhite, 8);
      text_.device->SetCharFormat(text_.format.get(), 8);
      if (!RectIsEmpty(&c.clip)) text_.device->ClipRect(c.clip);
      if (c.fillRect) text_.device->FillRect(c.x, c.y + 40, c.x + 600, c.y + 56, kWhite);
      std::vector<EChar> chars = TextDeviceRig::Chars(c.text);
      text_.device->TextOut(c.x, c.y, nullptr, chars.data(), int(chars.size()), kWhite, c.rotation, 0);
      if (c.dx != 0 || c.dy != 0) {
        text_.device->TextOut(c.x + c.dx, c.y + c.dy, nullptr, chars.data(), int(chars.size()), kWhite, c.rotation, 0);
      }
    }
    painted.standIns = StandIns(rig.object.edges);
    if (realise && (alter || edgesPerList != 0)) RealiseGlyphStandIns(&rig.raster.edgePool, rig.object.edges);
    if (alter) alter(rig.object.edges);
    if (before) before(this, rig);
    if (edgesPerList != 0)
      PaintInLists(rig, edgesPerList, reversed);
    else
      rig.Paint();
    EXPECT_TRUE(rig.movie.codes.empty());
    painted.pixels = rig.raster.wrapped;
    painted.masked = rig.raster.raster->lastPassMasked;
    for (uint32_t p : painted.pixels) painted.inked += p != kBlack;
    return painted;
  }

  static void PaintInLists(GlyphPaintRig& rig, int32_t edgesPerList, bool reversed) {
    CRaster* raster = rig.raster.raster.get();
    raster->Attach(rig.raster.buffer.get(), nullptr, rig.raster.factor);
    raster->composite = 1;
    raster->BeginPaint();
    raster->AddEdges(nullptr, rig.object.fills, nullptr);
    std::vector<const REdge*> glyphStarts;
    for (const RColor* f = rig.object.fills; f; f = f->next) {
      for (int32_t n = 0; f->glyphMasks && n < f->glyphMasks->count; ++n) {
        glyphStarts.push_back(f->glyphMasks->notes[n].first);
      }
    }
    const auto endsList = [&](const REdge* e, int32_t inList) {
      if (edgesPerList > 0) return inList == edgesPerList;
      return std::find(glyphStarts.begin(), glyphStarts.end(), e->next) != glyphStarts.end();
    };
    std::vector<REdge*> firsts, lasts;
    for (REdge* e = rig.object.edges; e;) {
      firsts.push_back(e);
      for (int32_t n = 1; !endsList(e, n) && e->next; ++n) e = e->next;
      lasts.push_back(e);
      REdge* next = e->next;
      e->next = nullptr;
      e = next;
    }
    if (reversed) {
      for (size_t i = firsts.size(); i > 0; --i) raster->AddEdges(firsts[i - 1]);
    } else {
      for (REdge* first : firsts) raster->AddEdges(first);
    }
    raster->PaintBits();
    for (size_t i = 0; i + 1 < firsts.size(); ++i) lasts[i]->next = firsts[i + 1];
  }

  static fontmovie::DeviceFontMovie* movie_;
  TextDeviceRig text_;
};

fontmovie::DeviceFontMovie* GlyphMaskTest::movie_ = nullptr;

constexpr SRECT kNoClip{0, 0, 0, 0};

const MaskCase kCases[] = {
    // name, factor, size, tx, ty, x, y, skew, rotation, text, dx, dy, clip, fillRect, masked
    {"upright_14_factor_4", 4, 14, 0, 0, 32, 400, 0, 0, u"Quick fog, jaw", 0, 0, kNoClip, false, true},
    {"upright_14_factor_2", 2, 14, 0, 0, 32, 400, 0, 0, u"Quick fog, jaw", 0, 0, kNoClip, false, true},
    {"small_9", 4, 9, 0, 0, 20, 300, 0, 0, u"mimimi wavy", 0, 0, kNoClip, false, true},
    {"large_31", 4, 31, 0, 0, 20, 600, 0, 0, u"Wg&@", 0, 0, kNoClip, false, true},
    // Sub-pixel origins of the owner and of the run (1/16 pixel steps of the twips).
    {"origin_quarter_pixels", 4, 14, 1, 3, 37, 403, 0, 0, u"abcdefghij", 0, 0, kNoClip, false, true},
    {"origin_half_pixel_factor_2", 2, 14, 1, 1, 41, 409, 0, 0, u"klmnopqrst", 0, 0, kNoClip, false, true},
    {"origin_moved_whole_pixels", 4, 14, 24, 8, 37, 403, 0, 0, u"abcdefghij", 0, 0, kNoClip, false, true},
    // Pairs that lean into each other and kerned-looking pairs share pixels, not samples.
    {"italic_skew", 4, 14, 0, 0, 32, 400, 0x4000, 0, u"fffiWAVAyjy", 0, 0, kNoClip, false, true},
    {"tight_pairs", 4, 18, 0, 0, 32, 500, 0, 0, u"rnffTyAVLT", 0, 0, kNoClip, false, true},
    {"rotated", 4, 14, 0, 0, 600, 200, 0, 20, u"turned", 0, 0, kNoClip, false, true},
    // The same run again a third of a glyph along: glyphs share samples, and their windings
    // (all of one sign) add up there, so the masks combine.
    {"overlapping_runs", 4, 14, 0, 0, 32, 400, 0, 0, u"overlap", 37, 5, kNoClip, false, true},
    {"overlapping_runs_factor_2", 2, 18, 1, 0, 32, 400, 0x2000, 0, u"OVERLAP", 29, 3, kNoClip, false, true},
    // Inside a clip rectangle, and across its sides: a mask adds its samples inside the clip.
    {"inside_clip", 4, 14, 0, 0, 64, 400, 0, 0, u"inside", 0, 0, SRECT{16, 2400, 16, 900}, false, true},
    {"crossing_clip", 4, 14, 0, 0, 64, 400, 0, 0, u"crossing", 0, 0, SRECT{200, 1300, 300, 900}, false, true},
    {"crossing_clip_factor_2", 2, 14, 1, 1, 64, 400, 0, 0, u"crossing", 0, 0, SRECT{205, 1303, 309, 900}, false, true},
    // A rectangle of the text colour: its edges are not a glyph's.
    {"with_rectangle", 4, 14, 0, 0, 32, 400, 0, 0, u"underlined", 0, 0, kNoClip, true, false},
    // Partly off the top left of the buffer.
    {"off_the_top_left", 4, 14, -90, -60, 20, 300, 0, 0, u"cut off", 0, 0, kNoClip, false, false},
};

TEST_F(GlyphMaskTest, MasksPaintWhatTheEdgesPaint) {
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Painted edges = Paint(c, false);
    EXPECT_FALSE(edges.masked);
    EXPECT_GT(edges.inked, 0);
    // Twice: the first draw makes the masks, the second finds them kept.
    for (int round = 0; round < 2; ++round) {
      const Painted masks = Paint(c, true);
      EXPECT_EQ(masks.masked, c.masked) << "round " << round;
      EXPECT_TRUE(masks.pixels == edges.pixels) << "round " << round;
    }
  }
  ASSERT_NE(Globals()->KeptGlyphMasks(), nullptr);
  EXPECT_GT(Globals()->KeptGlyphMasks()->Entries(), 0u);
  EXPECT_LE(Globals()->KeptGlyphMasks()->Bytes(), Globals()->KeptGlyphMasks()->Bound());
}

// A bound too small for every glyph leaves some without masks: their passes scan the edges.
// Memory pressure frees the masks with the bitmap cache, and a pass whose notes name freed
// masks scans the edges too.
TEST_F(GlyphMaskTest, BoundAndPressureLeaveThePassToTheEdges) {
  const MaskCase c = kCases[0];
  const Painted edges = Paint(c, false);
  ASSERT_TRUE(Paint(c, true).masked);
  GlyphMaskCache* masks = Globals()->GlyphMasks();
  ASSERT_NE(masks, nullptr);
  const size_t all = masks->Bytes();
  ASSERT_GT(all, 0u);

  Globals()->SetGlyphMaskBound(all / 4);
  EXPECT_EQ(masks->Entries(), 0u) << "a smaller bound than the masks held empties the cache";
  for (int round = 0; round < 2; ++round) {
    const Painted bounded = Paint(c, true);
    EXPECT_FALSE(bounded.masked) << "round " << round;
    EXPECT_TRUE(bounded.pixels == edges.pixels) << "round " << round;
    EXPECT_LE(masks->Bytes(), all / 4);
  }
  Globals()->SetGlyphMaskBound(GlyphMaskCache::kDefaultBound);
  ASSERT_TRUE(Paint(c, true).masked);

  // Freed between the draw and the paint.
  GlyphPaintRig rig(text_, 160, 64, c.factor, kBlack);
  const int32_t scale = 0x10000 * c.factor / kRigTwipsPerPixel;
  rig.owner.transform = {scale, 0, 0, scale, 0, 0};
  {
    EDeviceLock lock(text_.device.get(), nullptr);
    text_.format->Init("DejaVu Sans", -c.pixelSize * kRigTwipsPerPixel, 0, kWhite, 8);
    text_.device->SetCharFormat(text_.format.get(), 8);
    std::vector<EChar> chars = TextDeviceRig::Chars(c.text);
    text_.device->TextOut(c.x, c.y, nullptr, chars.data(), int(chars.size()), kWhite, 0, 0);
  }
  Globals()->FreeBitmapCache(SIZE_MAX);
  EXPECT_EQ(masks->Entries(), 0u);
  EXPECT_EQ(masks->Bytes(), 0u);
  rig.Paint();
  EXPECT_FALSE(rig.raster.raster->lastPassMasked);
  EXPECT_TRUE(rig.raster.wrapped == edges.pixels);
}

// A pass drawn through masks may be kept for a replay (its pixels whose counts are not whole
// sub-rows kept as cut ones): drawn again moved by whole pixels, the kept pass is replayed,
// and both draws paint what the edges paint.
TEST_F(GlyphMaskTest, APassKeptWhileDrawnThroughMasksReplaysTheEdgesPixels) {
  for (const int factor : {2, 4}) {
    SCOPED_TRACE(factor);
    const struct Move { int32_t tx, ty; } moves[] = {{0, 0}, {3 * factor, 2 * factor}, {-5 * factor, 7 * factor}};
    std::vector<std::vector<uint32_t>> expected;
    for (const Move& move : moves) {
      MaskCase c = kCases[0];
      c.factor = factor;
      c.tx = move.tx;
      c.ty = move.ty;
      expected.push_back(Paint(c, false).pixels);
    }
    GlyphPaintRig rig(text_, 160, 64, factor, kBlack);
    const int32_t scale = 0x10000 * factor / kRigTwipsPerPixel;
    for (size_t i = 0; i < std::size(moves); ++i) {
      FreeShapeEdges(&rig.raster.edgePool, &rig.object.edges);
      FreeShapeFills(&rig.fillPool, &rig.object.fills);
      std::fill(rig.raster.wrapped.begin(), rig.raster.wrapped.end(), kBlack);
      rig.owner.transform = {scale, 0, 0, scale, moves[i].tx, moves[i].ty};
      {
        EDeviceLock lock(text_.device.get(), nullptr);
        text_.format->Init("DejaVu Sans", -kCases[0].pixelSize * kRigTwipsPerPixel, 0, kWhite, 8);
        text_.device->SetCharFormat(text_.format.get(), 8);
        std::vector<EChar> chars = TextDeviceRig::Chars(kCases[0].text);
        text_.device->TextOut(kCases[0].x, kCases[0].y, nullptr, chars.data(), int(chars.size()), kWhite, 0, 0);
      }
      rig.Paint();
      EXPECT_EQ(rig.raster.raster->lastPassMasked, i == 0) << "move " << i;
      EXPECT_EQ(rig.raster.raster->lastPassReplayed, i > 0) << "move " << i;
      EXPECT_TRUE(rig.raster.wrapped == expected[i]) << "move " << i;
    }
  }
}

// However the pass's edges were given to the rasteriser (in one list, a list per glyph, more
// lists than it follows, a glyph's edges split between lists), the masks paint what the edges
// paint; they are used while every glyph's edges still follow one another.
TEST_F(GlyphMaskTest, EdgesGivenInManyListsPaintThroughMasksAsInOne) {
  const struct {
    int32_t perList;  // 0: one list, below 0: a list per glyph
    bool masked;
  } kLists[] = {{0, true}, {-1, true}, {1, false}, {7, false}, {40, false}};
  MaskCase c = kCases[2];  // more glyphs than the rasteriser follows lists
  c.text = u"mimimi wavy lines too";
  for (const auto& lists : kLists) {
    SCOPED_TRACE(lists.perList);
    const Painted edges = Paint(c, false, lists.perList);
    const Painted masks = Paint(c, true, lists.perList);
    EXPECT_EQ(masks.masked, lists.masked);
    EXPECT_GT(edges.inked, 0);
    EXPECT_TRUE(masks.pixels == edges.pixels);
    EXPECT_TRUE(masks.pixels == Paint(c, false).pixels);
  }
}

// The pass checks each noted glyph's edges against its mask as they come: glyphs given in
// another order than drawn are still drawn through their masks, and a glyph whose edges
// changed after it was noted (one moved by a sample, or by a whole pixel on its own) leaves
// the pass to the edges; every case paints what the edges paint.
TEST_F(GlyphMaskTest, NotedGlyphsAreCheckedAgainstTheirMasksInAnyOrder) {
  const struct {
    const char* name;
    int32_t perList;
    bool reversed;
    void (*alter)(REdge* edges);
    bool masked;
  } kChanges[] = {
      {"lists per glyph, last first", -1, true, nullptr, true},
      {"one list, unchanged", 0, false, nullptr, true},
      {"an edge's end moved a sample", 0, false, [](REdge* e) { e->next->next->x2 = int16_t(e->next->next->x2 + 1); },
       false},
      {"a control point moved a sample", -1, true, [](REdge* e) { e->next->cy = int16_t(e->next->cy + 1); }, false},
      {"a glyph's first edge moved a pixel", 0, false,
       [](REdge* e) {
         e->x0 = int16_t(e->x0 + 4);
         e->cx = int16_t(e->cx + 4);
         e->x2 = int16_t(e->x2 + 4);
       },
       false},
  };
  MaskCase c = kCases[0];
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.name);
    const Painted edges = Paint(c, false, change.perList, change.reversed, change.alter);
    const Painted masks = Paint(c, true, change.perList, change.reversed, change.alter);
    EXPECT_EQ(masks.masked, change.masked);
    EXPECT_GT(edges.inked, 0);
    EXPECT_TRUE(masks.pixels == edges.pixels);
  }
}

// A glyph whose kept mask a pass will take is drawn as one stand-in edge; every pass that
// cannot take it whole builds the glyph's edges where the stand-in lies. Each case paints
// byte for byte what the edges paint, drawn with masks kept (the second round).
TEST_F(GlyphMaskTest, GlyphStandInsPaintWhatTheEdgesPaint) {
  MaskCase big = kCases[3];
  big.pixelSize = 300;  // beyond the largest mask
  big.text = u"W";
  MaskCase many = kCases[2];
  many.text = u"mimimi wavy lines too";  // more glyphs than the rasteriser follows lists
  const struct {
    const char* name;
    MaskCase c;
    bool standIns;
    bool masked;
    int32_t perList;
    void (*before)(GlyphMaskTest* test, GlyphPaintRig& rig);
  } kFallBacks[] = {
      {"upright", kCases[0], true, true, 0, nullptr},
      {"too big for a mask", big, false, false, 0, nullptr},
      {"skewed field", kCases[7], false, true, 0, nullptr},
      {"rotated field", kCases[9], false, true, 0, nullptr},
      {"clip crossing the glyphs", kCases[13], true, true, 0, nullptr},
      {"a pass the masks cannot take", kCases[15], true, false, 0, nullptr},
      {"glyphs off the buffer", kCases[16], true, false, 0, nullptr},
      {"masks freed between draw and pass", kCases[0], true, false, 0,
       [](GlyphMaskTest* test, GlyphPaintRig&) {
         test->Globals()->FreeBitmapCache(SIZE_MAX);
         EXPECT_EQ(test->Globals()->KeptGlyphMasks()->Entries(), 0u);
       }},
      {"more lists than the pass follows", many, true, false, -1, nullptr},
      {"replay off", kCases[0], true, true, 0,
       [](GlyphMaskTest*, GlyphPaintRig& rig) { rig.raster.raster->allowReplay = false; }},
      {"no masks in the pass", kCases[0], true, false, 0,
       [](GlyphMaskTest*, GlyphPaintRig& rig) { rig.raster.raster->allowGlyphMasks = false; }},
  };
  for (const auto& f : kFallBacks) {
    SCOPED_TRACE(f.name);
    const Painted edges = Paint(f.c, false);
    EXPECT_EQ(edges.standIns, 0);
    EXPECT_GT(edges.inked, 0);
    for (int round = 0; round < 2; ++round) {
      const Painted drawn = Paint(f.c, true, f.perList, false, nullptr, false, round == 1 ? f.before : nullptr);
      if (round == 1) {
        EXPECT_EQ(drawn.standIns > 0, f.standIns);
        EXPECT_EQ(drawn.masked, f.masked);
      }
      EXPECT_TRUE(drawn.pixels == edges.pixels) << "round " << round;
    }
  }
  // Masks freed while stand-ins held them went with the stand-ins.
  Globals()->FreeBitmapCache(SIZE_MAX);
  EXPECT_EQ(Globals()->KeptGlyphMasks()->Bytes(), 0u);
}

// What reads a field's edges other than a pass (hit tests, a field used as a mask) gets the
// glyphs' edges: a list of stand-ins, realised, is the list the edges would have been, also
// after the field moved.
TEST_F(GlyphMaskTest, RealisedStandInsAreTheGlyphsEdges) {
  const MaskCase c = kCases[4];
  const auto draw = [&](GlyphPaintRig& rig, bool masks) {
    rig.raster.raster->allowGlyphMasks = masks;
    const int32_t scale = 0x10000 * c.factor / kRigTwipsPerPixel;
    rig.owner.transform = {scale, 0, 0, scale, c.tx, c.ty};
    EDeviceLock lock(text_.device.get(), nullptr);
    text_.format->Init("DejaVu Sans", -c.pixelSize * kRigTwipsPerPixel, 0, kWhite, 8);
    text_.device->SetCharFormat(text_.format.get(), 8);
    std::vector<EChar> chars = TextDeviceRig::Chars(c.text);
    text_.device->TextOut(c.x, c.y, nullptr, chars.data(), int(chars.size()), kWhite, 0, 0);
  };
  ASSERT_TRUE(Paint(c, true).masked);  // the masks are kept
  for (const int32_t move : {0, 4 * 7, -13}) {
    SCOPED_TRACE(move);
    std::vector<REdge> expected;
    {
      GlyphPaintRig eager(text_, 160, 64, c.factor, kBlack);
      draw(eager, false);
      TranslateShapeEdges(eager.object.edges, move, -move);
      for (const REdge* e = eager.object.edges; e; e = e->next) expected.push_back(*e);
    }
    GlyphPaintRig lazy(text_, 160, 64, c.factor, kBlack);
    draw(lazy, true);
    ASSERT_GT(StandIns(lazy.object.edges), 0);
    TranslateShapeEdges(lazy.object.edges, move, -move);
    RealiseGlyphStandIns(&lazy.raster.edgePool, lazy.object.edges);
    EXPECT_EQ(StandIns(lazy.object.edges), 0);
    size_t count = 0;
    for (const REdge* e = lazy.object.edges; e && count < expected.size(); e = e->next, ++count) {
      const REdge& a = expected[count];
      ASSERT_EQ(a.flags, e->flags) << "edge " << count;
      ASSERT_TRUE(a.x0 == e->x0 && a.y0 == e->y0 && a.cx == e->cx && a.cy == e->cy && a.x2 == e->x2 && a.y2 == e->y2)
          << "edge " << count;
    }
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count, expected.size());
    size_t all = 0;
    for (const REdge* e = lazy.object.edges; e; e = e->next) ++all;
    EXPECT_EQ(all, expected.size());
  }
}

}  // namespace
