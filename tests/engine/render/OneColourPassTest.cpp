// A pass whose fills are one opaque solid colour under clip masks (a text field) counts the
// samples each pixel covers instead of gathering coverage runs. Its pixels must be the runs'
// pixels byte for byte: each scene is painted with the counting allowed and again with it
// refused, at factors 2 and 4, written and composited, and both buffers must be equal.
// Scenes that the counting must leave to the runs (two colours, a transparent colour, a
// clear hole) check that it stays out of them.
#include "GlyphShapes.h"
#include "RasterRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

struct OneColourLayer {
  RigShape shape;
  uint32_t colour;  // 0xAARRGGBB, straight alpha
  uint32_t rule;
  bool clipped;  // under the scene's clip rectangle
};

// How the clipped layers are clipped.
enum class SceneClip {
  kNone,
  kMask,        // a clip mask over [3.25, 40.75) x [1.5, 18.25)
  kNestedMask,  // that mask, and inside it a mask over [11.6, 29.4) x [4.4, 15.8) clipped by it
  kColourFill,  // the first layer's fill stands where a mask would (its own pixels are painted too)
};

struct OneColourScene {
  const char* name;
  bool counts;  // whether the pass may count samples
  SceneClip clip;
  std::function<std::vector<OneColourLayer>()> layers;
};

constexpr uint32_t kOneColourInk = 0xFF203040u;

// A line of small glyphs at sub-pixel steps, some of them touching or overlapping.
std::vector<OneColourLayer> GlyphLine(uint32_t colour, uint32_t rule, bool clipped) {
  OneColourLayer ink{{}, colour, rule, clipped};
  for (int i = 0; i < 8; ++i) {
    const double x = 4.3 + i * 4.85;
    GlyphRing(ink.shape, x, 6.4 + (i % 3) * 0.33, 2.6, 1.3);
    GlyphStem(ink.shape, x + 0.9, 10.2, 0.45 + 0.2 * (i % 4), 6.3, 1.1 - 0.35 * i);
  }
  // Thin slivers, a quarter to one and three quarters of a pixel wide.
  for (int i = 0; i < 7; ++i) ink.shape.Rect(2.1 + i * 5.75, 17.0, 2.35 + i * 5.75 + i * 0.25, 19.6);
  return {ink};
}

const std::vector<OneColourScene>& OneColourScenes() {
  static const std::vector<OneColourScene> scenes = {
      {"glyphs_winding", true, SceneClip::kNone, [] { return GlyphLine(kOneColourInk, kFillRuleWinding, false); }},
      {"glyphs_even_odd", true, SceneClip::kNone, [] { return GlyphLine(kOneColourInk, kFillRuleEvenOdd, false); }},
      {"glyphs_under_clip", true, SceneClip::kMask, [] { return GlyphLine(kOneColourInk, kFillRuleWinding, true); }},
      // The inner mask opens and closes inside rows where glyphs are open, and its own
      // paintability follows the outer one.
      {"glyphs_under_nested_clips", true, SceneClip::kNestedMask,
       [] {
         std::vector<OneColourLayer> layers = GlyphLine(kOneColourInk, kFillRuleWinding, true);
         OneColourLayer outside{{}, kOneColourInk, kFillRuleEvenOdd, false};
         GlyphRing(outside.shape, 20.2, 9.6, 8.3, 3.1);
         layers.push_back(outside);
         return layers;
       }},
      {"glyphs_clipped_by_a_fill_of_the_colour", true, SceneClip::kColourFill,
       [] {
         OneColourLayer block{{}, kOneColourInk, kFillRuleWinding, false};
         block.shape.Rect(9.5, 3.25, 33.75, 16.5);
         std::vector<OneColourLayer> layers = {block};
         for (OneColourLayer& layer : GlyphLine(kOneColourInk, kFillRuleEvenOdd, true)) layers.push_back(layer);
         return layers;
       }},
      {"whole_pixels_and_glyphs", true, SceneClip::kNone,
       [] {
         std::vector<OneColourLayer> layers = GlyphLine(kOneColourInk, kFillRuleWinding, false);
         OneColourLayer block{{}, kOneColourInk, kFillRuleWinding, false};
         block.shape.Rect(6, 12, 30, 15).Rect(1.5, 2.25, 44.75, 3.0);
         layers.push_back(block);
         return layers;
       }},
      {"two_fills_of_one_colour_overlapping", true, SceneClip::kMask,
       [] {
         std::vector<OneColourLayer> layers = GlyphLine(kOneColourInk, kFillRuleWinding, true);
         OneColourLayer over{{}, kOneColourInk, kFillRuleEvenOdd, false};
         GlyphRing(over.shape, 20.2, 9.6, 8.3, 3.1);
         layers.push_back(over);
         return layers;
       }},
      {"two_colours", false, SceneClip::kNone,
       [] {
         std::vector<OneColourLayer> layers = GlyphLine(kOneColourInk, kFillRuleWinding, false);
         OneColourLayer red{{}, 0xFFC02010u, kFillRuleWinding, false};
         GlyphRing(red.shape, 20.2, 9.6, 6.3, 2.1);
         layers.push_back(red);
         return layers;
       }},
      {"transparent_colour", false, SceneClip::kMask, [] { return GlyphLine(0x80203040u, kFillRuleWinding, true); }},
      {"clear_hole", false, SceneClip::kNone, [] { return GlyphLine(0x00000000u, kFillRuleWinding, false); }},
  };
  return scenes;
}

// Paints the scene into a rig: the clip masks first when the scene has them, then each
// layer bottom first, every layer's fill under the innermost mask (or the first layer's fill)
// when it asks.
void PaintOneColourScene(RasterRig& rig, const OneColourScene& scene, bool composite, bool allowCounting) {
  const std::vector<OneColourLayer> layers = scene.layers();
  std::vector<std::pair<REdge*, RColor*>> masks;  // outermost first
  const auto addMask = [&](double xmin, double ymin, double xmax, double ymax) {
    RColor* mask = rig.Solid(0, 0, 0);
    mask->kind = kRColorClipMask;
    RigShape box;
    box.Rect(xmin, ymin, xmax, ymax);
    masks.push_back({rig.Edges(box, mask, kFillRuleEvenOdd), mask});
  };
  if (scene.clip == SceneClip::kMask || scene.clip == SceneClip::kNestedMask) addMask(3.25, 1.5, 40.75, 18.25);
  if (scene.clip == SceneClip::kNestedMask) addMask(11.6, 4.4, 29.4, 15.8);
  std::vector<std::pair<REdge*, RColor*>> objects;
  for (const OneColourLayer& layer : layers) {
    RColor* fill = rig.Solid(uint8_t(layer.colour >> 16), uint8_t(layer.colour >> 8), uint8_t(layer.colour),
                             uint8_t(layer.colour >> 24));
    // A clear colour marked opaque is a hole cut on purpose: it is painted.
    if (layer.colour == 0) fill->transparent = 0;
    objects.push_back({rig.Edges(layer.shape, fill, layer.rule), fill});
  }
  ASSERT_TRUE(rig.buffer->LockBits());
  rig.raster->allowCoverage = allowCounting;
  rig.raster->Attach(rig.buffer.get(), nullptr, rig.factor);
  rig.raster->composite = composite ? 1 : 0;
  for (RColor& fill : rig.fills) fill.BuildCache();
  rig.raster->BeginPaint();
  RColor* clip = nullptr;
  for (const auto& [edges, mask] : masks) {
    mask->next = nullptr;
    rig.raster->AddEdges(edges, mask, clip);
    clip = mask;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    RColor* fill = objects[i].second;
    fill->next = nullptr;
    RColor* over = scene.clip == SceneClip::kColourFill ? objects[0].second : clip;
    rig.raster->AddEdges(objects[i].first, fill, layers[i].clipped ? over : nullptr);
  }
  rig.raster->PaintBits();
  rig.buffer->UnlockBits();
}

TEST(OneColourPassTest, CountedSamplesPaintWhatCoverageRunsPaint) {
  constexpr int kWidth = 48, kHeight = 22;
  for (const OneColourScene& scene : OneColourScenes()) {
    for (int factor : {2, 4}) {
      for (bool composite : {false, true}) {
        SCOPED_TRACE(std::string(scene.name) + " factor " + std::to_string(factor) +
                     (composite ? " composited" : " written"));
        // A composited pass blends over a background of its own; a written one replaces it.
        const uint32_t background = composite ? 0xFF8899AAu : 0u;
        RasterRig runs(kWidth, kHeight, factor, background);
        RasterRig counted(kWidth, kHeight, factor, background);
        ASSERT_TRUE(runs.ready && counted.ready);
        PaintOneColourScene(runs, scene, composite, false);
        PaintOneColourScene(counted, scene, composite, true);
        EXPECT_FALSE(runs.raster->lastPassCovered);
        EXPECT_EQ(counted.raster->lastPassCovered, scene.counts);

        int inked = 0, differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            inked += runs.At(x, y) != background;
            if (runs.At(x, y) != counted.At(x, y) && differing++ == 0) {
              firstX = x;
              firstY = y;
            }
          }
        }
        if (scene.counts) {
          EXPECT_GT(inked, 150);
        }
        EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): runs " << std::hex
                                << (firstX >= 0 ? runs.At(firstX, firstY) : 0u) << ", counted "
                                << (firstX >= 0 ? counted.At(firstX, firstY) : 0u);
      }
    }
  }
}

// A fill keeps the clip of the last pass that drew it, and every later pass reads the links of
// all the table's fills. A released clip mask (its object gone between frames) must leave no
// link behind: here its memory is scribbled over as the pool's reuse would, and a pass that no
// longer draws the clipped glyphs but paints the same colour must still count its samples.
TEST(OneColourPassTest, ReleasedClipMaskLeavesNoLinkBehind) {
  RasterRig rig(48, 22, 2);
  ASSERT_TRUE(rig.ready);
  RColor* mask = rig.Solid(0, 0, 0);
  mask->kind = kRColorClipMask;
  RigShape box;
  box.Rect(3.25, 1.5, 40.75, 18.25);
  REdge* maskEdges = rig.Edges(box, mask, kFillRuleEvenOdd);
  RColor* glyphs = rig.Solid(0x20, 0x30, 0x40);
  REdge* glyphEdges = rig.Edges(GlyphLine(kOneColourInk, kFillRuleWinding, true)[0].shape, glyphs, kFillRuleWinding);
  RColor* block = rig.Solid(0x20, 0x30, 0x40);
  RigShape blockShape;
  blockShape.Rect(6, 12, 30, 15);
  REdge* blockEdges = rig.Edges(blockShape, block, kFillRuleWinding);
  ASSERT_TRUE(rig.buffer->LockBits());
  rig.raster->Attach(rig.buffer.get(), nullptr, rig.factor);
  for (RColor& fill : rig.fills) fill.BuildCache();
  rig.raster->BeginPaint();
  rig.raster->AddEdges(maskEdges, mask, nullptr);
  rig.raster->AddEdges(glyphEdges, glyphs, mask);
  rig.raster->PaintBits();
  ASSERT_TRUE(rig.raster->lastPassCovered);
  ASSERT_EQ(glyphs->clip, mask);

  mask->FreeCache();
  EXPECT_EQ(glyphs->clip, nullptr);
  std::memset(static_cast<void*>(mask), 0xA5, sizeof(RColor));
  rig.raster->BeginPaint();
  rig.raster->AddEdges(blockEdges, block, nullptr);
  rig.raster->PaintBits();
  EXPECT_TRUE(rig.raster->lastPassCovered);
  rig.buffer->UnlockBits();
  // The rig releases its fills when it goes: the scribbled one is set back to a plain fill.
  std::memset(static_cast<void*>(mask), 0, sizeof(RColor));
}

}  // namespace
