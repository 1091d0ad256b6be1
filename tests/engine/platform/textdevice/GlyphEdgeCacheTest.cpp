// Kept glyph edges: copies moved to a new translation with the fill of the draw, kept only
// for the same outline bytes and linear transform and within the cache's bound, and fields
// drawn from them paint byte for byte what building every glyph paints. A mask remembered
// with an entry is given back only while it is the one the mask cache would find.
#include "GlyphPaintRig.h"

#include "core/CoreGlobals.h"
#include "core/text/GlyphEdgeCache.h"
#include "fontmovie/DeviceFontMovie.h"
#include "foundation/ChunkAllocator.h"
#include "render/GlyphMasks.h"
#include "render/REdge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<REdge> ListOf(const REdge* head) {
  std::vector<REdge> edges;
  for (const REdge* e = head; e; e = e->next) edges.push_back(*e);
  return edges;
}

void FreeList(ChunkAllocator& pool, REdge* head) {
  while (head) {
    REdge* next = head->next;
    pool.Free(head);
    head = next;
  }
}

// Two edges naming the fill in either place, recorded at one translation and replayed at
// others: the copies come in the list order of the recording, their coordinates moved by the
// difference (wrapping at 16 bits as edge coordinates do) and their slots those of the fill
// they are replayed with.
TEST(GlyphEdgeCacheTest, ReplaysTheEdgesMovedAndNamingTheFillOfTheDraw) {
  RasterRig rig(32, 32, 4);
  ASSERT_TRUE(rig.ready);
  RColor* recorded = rig.Solid(0, 0, 0);
  RColor* drawn = rig.Solid(9, 9, 9);
  ASSERT_NE(recorded->slot, drawn->slot);
  REdge* first = rig.HandCurve(10, -20, 30, 5, 12, 40, recorded, kFillRuleWinding, true);
  REdge* second = rig.HandEdge(-7, 3, 32000, 9, nullptr, recorded, kFillRuleWinding, false);
  RasterRig::Join(first, second);
  const uint8_t outline[] = {0x12, 0x34, 0x56};
  const GlyphEdgeCache::Key key{outline, 3, 0x10000, 0, 0x2000, 0x10000, 48};
  GlyphEdgeCache cache(&rig.main, GlyphEdgeCache::kDefaultBound);
  const int32_t tx = 100, ty = -50;
  cache.Record(key, 3, tx, ty, recorded, first, nullptr);
  ASSERT_EQ(cache.Entries(), 1u);

  const struct Move { int32_t dx, dy; } moves[] = {{0, 0}, {7, -3}, {-130, 32767}, {INT32_MAX, INT32_MIN}};
  for (const Move& move : moves) {
    REdge* head = nullptr;
    ASSERT_TRUE(cache.Replay(key, int32_t(uint32_t(tx) + uint32_t(move.dx)), int32_t(uint32_t(ty) + uint32_t(move.dy)),
                             drawn, &rig.edgePool, &head));
    const std::vector<REdge> copies = ListOf(head);
    const std::vector<REdge> originals = ListOf(first);
    ASSERT_EQ(copies.size(), originals.size());
    for (size_t i = 0; i < copies.size(); ++i) {
      const REdge& c = copies[i];
      const REdge& o = originals[i];
      const auto moved = [](int16_t v, int32_t by) { return int16_t(uint16_t(uint32_t(int32_t(v)) + uint32_t(by))); };
      uint32_t flags = o.flags & ~(kEdgeFill1Mask | kEdgeFill2Mask);
      if (o.flags & kEdgeFill1Mask) flags |= drawn->slot;
      if (o.flags & kEdgeFill2Mask) flags |= uint32_t(drawn->slot) << kEdgeFill2Shift;
      EXPECT_EQ(c.flags, flags) << "edge " << i << ", move " << move.dx << ", " << move.dy;
      EXPECT_EQ(c.x0, moved(o.x0, move.dx));
      EXPECT_EQ(c.cx, moved(o.cx, move.dx));
      EXPECT_EQ(c.x2, moved(o.x2, move.dx));
      EXPECT_EQ(c.y0, moved(o.y0, move.dy));
      EXPECT_EQ(c.cy, moved(o.cy, move.dy));
      EXPECT_EQ(c.y2, moved(o.y2, move.dy));
      EXPECT_EQ(c.bucketNext, nullptr);
    }
    FreeList(rig.edgePool, head);
  }
}

// What the cache keeps and refuses: another outline at the same address or another linear
// transform finds nothing (bytes past what the build read do not matter), edges naming a
// fill other than the glyph's are not kept, an entry larger than the bound is not kept and
// one that would pass it empties the cache first.
TEST(GlyphEdgeCacheTest, KeepsOnlyTheSameOutlineAndTransformWithinItsBound) {
  RasterRig rig(32, 32, 4);
  ASSERT_TRUE(rig.ready);
  RColor* fill = rig.Solid(0, 0, 0);
  RColor* other = rig.Solid(1, 2, 3);
  REdge* edges = rig.HandEdge(0, 0, 4, 8, fill, nullptr, kFillRuleWinding, true);
  REdge* mixed = RasterRig::Join(rig.HandEdge(0, 0, 4, 8, fill, nullptr, kFillRuleWinding, true),
                                 rig.HandEdge(1, 0, 5, 8, other, nullptr, kFillRuleWinding, true));
  uint8_t outline[] = {1, 2, 3, 4};
  const GlyphEdgeCache::Key key{outline, 4, 0x10000, 0, 0, 0x10000, 48};
  auto found = [&](GlyphEdgeCache& cache, const GlyphEdgeCache::Key& k) {
    REdge* head = nullptr;
    const bool hit = cache.Replay(k, 0, 0, fill, &rig.edgePool, &head);
    FreeList(rig.edgePool, head);
    return hit;
  };

  GlyphEdgeCache cache(&rig.main, GlyphEdgeCache::kDefaultBound);
  cache.Record(key, 3, 0, 0, fill, edges, nullptr);  // the build read 3 of the 4 bytes there
  EXPECT_TRUE(found(cache, key));
  outline[3] = 9;  // past what the build read
  EXPECT_TRUE(found(cache, key));
  GlyphEdgeCache::Key shorter = key;
  shorter.length = 2;
  EXPECT_FALSE(found(cache, shorter));
  GlyphEdgeCache::Key turned = key;
  turned.b = 1;
  EXPECT_FALSE(found(cache, turned));
  GlyphEdgeCache::Key otherMode = key;
  otherMode.mode = 75;
  EXPECT_FALSE(found(cache, otherMode));
  outline[2] = 5;  // another outline where the first one was
  EXPECT_FALSE(found(cache, key));
  outline[2] = 3;
  EXPECT_TRUE(found(cache, key));

  GlyphEdgeCache refusing(&rig.main, GlyphEdgeCache::kDefaultBound);
  refusing.Record(key, 4, 0, 0, fill, mixed, nullptr);
  EXPECT_EQ(refusing.Entries(), 0u) << "edges of another fill";
  refusing.Record(key, 4, 0, 0, nullptr, edges, nullptr);
  EXPECT_EQ(refusing.Entries(), 0u) << "no fill";

  const size_t one = cache.Bytes();
  GlyphEdgeCache small(&rig.main, one - 1);
  small.Record(key, 4, 0, 0, fill, edges, nullptr);
  EXPECT_EQ(small.Entries(), 0u) << "larger than the bound";
  GlyphEdgeCache single(&rig.main, one + one / 2);
  single.Record(key, 4, 0, 0, fill, edges, nullptr);
  single.Record(turned, 4, 0, 0, fill, edges, nullptr);
  EXPECT_EQ(single.Entries(), 1u);
  EXPECT_LE(single.Bytes(), single.Bound());
  EXPECT_TRUE(found(single, turned));
  EXPECT_FALSE(found(single, key));
  single.SetBound(0);
  EXPECT_EQ(single.Entries(), 0u);
  EXPECT_EQ(single.Bytes(), 0u);
}

// A run drawn from kept edges paints what building its glyphs paints, byte for byte: at the
// position they were kept at and moved by whole pixels and by parts of one, partly off the
// top left, upright, skewed and rotated, without anti-aliasing and at factor 4. Memory
// pressure frees them, and a field whose clip passes the coordinate clamp's limits builds
// its glyphs and keeps nothing.
TEST(GlyphEdgeCacheTest, RunsDrawnFromKeptEdgesPaintWhatBuildingPaints) {
  fontmovie::DeviceFontMovie movie;
  std::string message;
  ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(movie, message)) << message;
  TextDeviceRig text;
  ASSERT_TRUE(text.LoadFonts(movie.swf));
  CoreGlobals* globals = text.player->Globals();
  const std::u16string run = u"Quick fog, jaw";
  constexpr int kWidth = 140, kHeight = 60;
  const struct Shape {
    const char* name;
    int32_t skew;
    int32_t rotation;
  } shapes[] = {{"upright", 0, 0}, {"skewed", 0x3000, 0}, {"rotated", 0, 30}};
  // Owner translations in supersampled units of factor 4 (scaled to the factor), and the
  // run's start in twips: the first draw keeps the edges, the others copy them.
  const struct Place {
    int32_t tx, ty, start;
  } places[] = {{0, 0, 300}, {0, 0, 300}, {8, 4, 300}, {-3, 5, 313}, {-90, -60, 305}};
  auto paint = [&](int factor, const Shape& shape, const Place& place, const SRECT* bounds) {
    GlyphPaintRig rig(text, kWidth, kHeight, factor, kBlack);
    const int32_t scale = 0x10000 * factor / kRigTwipsPerPixel;
    rig.owner.transform = {scale, 0, shape.skew, scale, place.tx * factor / 4, place.ty * factor / 4};
    if (bounds) {
      rig.owner.hasBounds = true;
      rig.owner.bounds = *bounds;
    }
    {
      EDeviceLock lock(text.device.get(), nullptr);
      text.format->Init("DejaVu Sans", -18 * kRigTwipsPerPixel, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 8);
      text.device->SetCharFormat(text.format.get(), 8);
      std::vector<EChar> chars = TextDeviceRig::Chars(run);
      text.device->TextOut(place.start, 500, nullptr, chars.data(), int(chars.size()), {0xFF, 0xFF, 0xFF, 0xFF},
                           shape.rotation, 0);
    }
    rig.Paint();
    EXPECT_TRUE(rig.movie.codes.empty());
    return rig.raster.wrapped;
  };
  for (const int factor : {1, 4}) {
    for (const Shape& shape : shapes) {
      std::vector<std::vector<uint32_t>> built;
      globals->SetGlyphEdgeBound(0);
      for (const Place& place : places) built.push_back(paint(factor, shape, place, nullptr));
      globals->SetGlyphEdgeBound(GlyphEdgeCache::kDefaultBound);
      for (size_t i = 0; i < std::size(places); ++i) {
        const std::vector<uint32_t> kept = paint(factor, shape, places[i], nullptr);
        long inked = 0;
        for (uint32_t p : built[i]) inked += p != kBlack;
        EXPECT_GT(inked, 0);
        EXPECT_TRUE(kept == built[i]) << "factor " << factor << ", " << shape.name << ", place " << i;
      }
      ASSERT_NE(globals->KeptGlyphEdges(), nullptr);
      EXPECT_GT(globals->KeptGlyphEdges()->Entries(), 0u);
    }
  }

  // Memory pressure gives the kept edges back with the bitmap cache.
  globals->FreeBitmapCache(SIZE_MAX);
  ASSERT_NE(globals->KeptGlyphEdges(), nullptr);
  EXPECT_EQ(globals->KeptGlyphEdges()->Entries(), 0u);
  EXPECT_EQ(globals->KeptGlyphEdges()->Bytes(), 0u);

  // A clip beyond the clamp's limits: built and not kept.
  const SRECT huge{-200000, 200000, -100, 4000};
  paint(4, shapes[0], places[0], &huge);
  EXPECT_EQ(globals->KeptGlyphEdges()->Entries(), 0u);
}

// A mask remembered with a glyph's entry comes back only from the same mask cache, at the
// same factor and sub-pixel phase, while that cache has freed nothing since; one made from
// more outline bytes than the entry's is not kept.
TEST(GlyphEdgeCacheTest, RemembersAGlyphsMaskUntilTheMasksAreFreed) {
  RasterRig rig(32, 32, 4);
  ASSERT_TRUE(rig.ready);
  RColor* fill = rig.Solid(0, 0, 0);
  REdge* edges = rig.HandEdge(0, 0, 4, 8, fill, nullptr, kFillRuleWinding, true);
  const uint8_t outline[] = {1, 2, 3, 4};
  const GlyphEdgeCache::Key key{outline, 4, 0x10000, 0, 0, 0x10000, 48};
  GlyphEdgeCache cache(&rig.main, GlyphEdgeCache::kDefaultBound);
  cache.Record(key, 3, 0, 0, fill, edges, nullptr);
  REdge* head = nullptr;
  GlyphEdgeCache::Entry* entry = nullptr;
  ASSERT_TRUE(cache.Replay(key, 0, 0, fill, &rig.edgePool, &head, nullptr, &entry));
  FreeList(rig.edgePool, head);
  ASSERT_NE(entry, nullptr);

  GlyphMaskCache masks(nullptr, GlyphMaskCache::kDefaultBound);
  GlyphMaskCache others(nullptr, GlyphMaskCache::kDefaultBound);
  GlyphMask mask{};
  mask.key = key;
  mask.key.length = 3;
  mask.factor = 4;
  mask.phaseX = 1;
  mask.phaseY = 2;
  cache.RememberMask(entry, &masks, &mask);
  const struct {
    const char* name;
    const GlyphMaskCache* masks;
    int32_t factor, tx, ty;
    bool found;
  } kAsks[] = {
      {"the same phase", &masks, 4, 1, 2, true},        {"the same phase a pixel on", &masks, 4, 5, -6, true},
      {"another column phase", &masks, 4, 2, 2, false}, {"another row phase", &masks, 4, 1, 3, false},
      {"another factor", &masks, 2, 1, 2, false},       {"another mask cache", &others, 4, 1, 2, false},
  };
  for (const auto& ask : kAsks) {
    SCOPED_TRACE(ask.name);
    EXPECT_EQ(cache.RememberedMask(entry, ask.masks, ask.factor, ask.tx, ask.ty), ask.found ? &mask : nullptr);
  }
  masks.Clear();
  EXPECT_EQ(cache.RememberedMask(entry, &masks, 4, 1, 2), nullptr) << "the masks were freed";
  GlyphMask longer = mask;
  longer.key.length = 4;
  cache.RememberMask(entry, &masks, &longer);
  EXPECT_EQ(cache.RememberedMask(entry, &masks, 4, 1, 2), nullptr) << "made from bytes the entry does not hold";
  cache.RememberMask(entry, &masks, &mask);
  EXPECT_EQ(cache.RememberedMask(entry, &masks, 4, 1, 2), &mask);
}

}  // namespace
