// The host text service over Debian's DejaVu faces: matching refuses substitute families,
// widths are unhinted and linear in the size, bitmaps have the promised layout, drawing keeps
// inside its clip, and complex line breaks cover the text once in visual order.
#include "hosttext/FontMatch.h"
#include "hosttext/LineBreaker.h"
#include "hosttext/TextFont.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hosttext::BitmapKind;
using hosttext::TextFont;

// A lower-case request is found and reported in the face's own spelling, while an unknown or empty
// name fails instead of yielding some other font.
TEST(TextServiceTest, MatchesOnlyTheRequestedFamily) {
  struct Case {
    const char* family;
    bool bold;
    bool italic;
    bool found;
    const char* spelled;
  } cases[] = {
      {"DejaVu Serif", false, false, true, "DejaVu Serif"},
      {"dejavu sans mono", false, false, true, "DejaVu Sans Mono"},
      {"DejaVu Sans", true, true, true, "DejaVu Sans"},
      {"NoSuchFont", false, false, false, ""},
      {"", false, false, false, ""},
  };
  for (const Case& c : cases) {
    hosttext::FaceLocation location;
    // Stops the test on a mismatch, because location is only worth reading after a successful
    // match.
    ASSERT_EQ(hosttext::MatchFace(c.family, c.bold, c.italic, location), c.found) << c.family;
    if (!c.found) continue;
    EXPECT_EQ(location.family, c.spelled);
    EXPECT_EQ(location.bold, c.bold) << c.family;
    EXPECT_EQ(location.italic, c.italic) << c.family;
  }
}

TEST(TextServiceTest, WidthsAreUnhintedAndLinearInSize) {
  const std::u32string text = U"Hamburgefontsiv";
  auto small = TextFont::Open("DejaVu Sans", 12, false, false);
  auto large = TextFont::Open("DejaVu Sans", 36, false, false);
  ASSERT_TRUE(small && large);
  int64_t small16 = 0, large16 = 0;
  for (char32_t c : text) {
    small16 += small->Advance(c);
    large16 += large->Advance(c);
  }
  // Unhinted 16.16 advances scale exactly up to FreeType's own rounding of each advance.
  EXPECT_NEAR(double(large16), 3.0 * double(small16), double(text.size()) * 3);
  // The width is rounded once, over the whole sum: 0x8000 is half a pixel in 16.16. Rounding each
  // character would let the error grow with the text.
  EXPECT_EQ(small->TextWidth(text), int((small16 + 0x8000) >> 16));
  EXPECT_EQ(small->Advance(U'\u4E00'), 0);  // not in the face
  hosttext::FontMetrics metrics = large->Metrics();
  EXPECT_GT(metrics.ascent, 0);
  EXPECT_GT(metrics.descent, 0);
  EXPECT_LE(metrics.ascent + metrics.descent, 36 * 2);
}

TEST(TextServiceTest, GlyphBitmapsOfBothKinds) {
  auto font = TextFont::Open("DejaVu Sans", 24, false, false);
  ASSERT_TRUE(font);
  hosttext::GlyphBitmap mono, argb;
  ASSERT_TRUE(font->Render(U'W', BitmapKind::kMono, mono));
  ASSERT_TRUE(font->Render(U'W', BitmapKind::kArgb32, argb));
  // One bit a pixel, rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2. Rows follow
  // each other without further padding.
  EXPECT_EQ(mono.rowBytes, (mono.width + 7) / 8);
  EXPECT_EQ(mono.pixels.size(), size_t(mono.rowBytes) * size_t(mono.height));
  EXPECT_EQ(argb.rowBytes, argb.width * 4);
  EXPECT_GT(mono.originY, 0);
  EXPECT_EQ(mono.advance, argb.advance);
  bool sawInk = false, sawKey = false;
  for (size_t i = 0; i + 4 <= argb.pixels.size(); i += 4) {
    // Put together from bytes, lowest first, so the check fixes the order in memory whatever the
    // host's own byte order is. The glyph must show both untouched background in the key colour
    // and full ink in opaque white.
    uint32_t pixel = uint32_t(argb.pixels[i]) | uint32_t(argb.pixels[i + 1]) << 8 | uint32_t(argb.pixels[i + 2]) << 16 |
                     uint32_t(argb.pixels[i + 3]) << 24;
    if (pixel == hosttext::kKeyColour) sawKey = true;
    if (pixel == 0xFFFFFFFFu) sawInk = true;
  }
  EXPECT_TRUE(sawInk && sawKey);
  // A character the face lacks is refused, not drawn as a placeholder box.
  EXPECT_FALSE(font->Render(U'\u4E00', BitmapKind::kMono, mono));
}

TEST(TextServiceTest, DrawingStaysInsideClipAndCanvas) {
  auto font = TextFont::Open("DejaVu Sans", 20, false, false);
  ASSERT_TRUE(font);
  constexpr int kSize = 64;
  constexpr uint32_t kPaper = 0xFF102030;
  struct Case {
    const char* name;
    int rotation;
    hosttext::ClipRect clip;
  } cases[] = {
      {"clipped window", 0, {10, 10, 30, 30}},
      {"clip beyond the canvas", 0, {-100, -100, 1000, 1000}},
      {"turned a quarter", 90, {0, 0, kSize, kSize}},
  };
  for (const Case& c : cases) {
    // Each case starts on fresh paper, so a pixel that differs from kPaper was drawn by this run.
    std::vector<uint32_t> pixels(kSize * kSize, kPaper);
    hosttext::Canvas canvas = {pixels.data(), kSize, kSize, kSize};
    font->DrawRun(U"MMMMMMMM", canvas, 2, 30, c.clip, 0xFFFFFFFF, c.rotation);
    int inked = 0, outside = 0, belowBaseline = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (pixels[y * kSize + x] == kPaper) continue;
        ++inked;
        // The clip is half-open: its right column and bottom row are already outside.
        if (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom) ++outside;
        // The baseline is at y = 30. Counting from row 35 leaves a few rows of slack for soft
        // glyph edges.
        if (y > 34) ++belowBaseline;
      }
    }
    EXPECT_GT(inked, 0) << c.name;
    EXPECT_EQ(outside, 0) << c.name;
    // Upright M has no descender; turned clockwise the run goes down the canvas.
    if (c.rotation == 90) {
      EXPECT_GT(belowBaseline, 50) << c.name;
    }
    if (c.rotation == 0) {
      EXPECT_EQ(belowBaseline, 0) << c.name;
    }
  }
}

TEST(TextServiceTest, ComplexLineBreaks) {
  auto font = TextFont::Open("DejaVu Sans", 16, false, false);
  ASSERT_TRUE(font);
  const std::u32string text = U"one two three four five six";
  std::u32string visual;
  std::vector<uint16_t> lengths;
  ASSERT_TRUE(hosttext::BreakLines(*font, text, 20, 90, true, visual, lengths));
  ASSERT_GT(lengths.size(), 1u);
  size_t start = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::u32string line = text.substr(start, lengths[i]);
    // The first line starts 20 in, which leaves 90 - 20 = 70 of the width. Later lines have all
    // 90.
    int room = i == 0 ? 70 : 90;
    // A line of one character is exempt, because it is taken even when it is too wide. The extra
    // pixel below allows for the rounding in TextWidth.
    if (lengths[i] > 1) {
      EXPECT_LE(font->TextWidth(line), room + 1) << "line " << i;
    }
    if (start + lengths[i] < text.size()) {
      // Lines break after a space, and that space counts towards the line it ends, so the lengths
      // add up to the whole text.
      EXPECT_EQ(line.back(), U' ') << "line " << i;
    }
    start += lengths[i];
  }
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(visual, text);  // left-to-right text keeps its order

  // Hebrew comes out in visual order: reversed within its line.
  const std::u32string hebrew = U"\u05E9\u05DC\u05D5\u05DD";
  ASSERT_TRUE(hosttext::BreakLines(*font, hebrew, 0, 1000, true, visual, lengths));
  EXPECT_EQ(visual, std::u32string(hebrew.rbegin(), hebrew.rend()));
  ASSERT_EQ(lengths.size(), 1u);

  // A width too narrow for one character still takes one character a line.
  ASSERT_TRUE(hosttext::BreakLines(*font, U"abc", 0, 1, false, visual, lengths));
  EXPECT_EQ(lengths, (std::vector<uint16_t>{1, 1, 1}));
  // Empty text and a width of zero are refused, in contrast to the width of 1 above, which still
  // gives lines.
  EXPECT_FALSE(hosttext::BreakLines(*font, U"", 0, 100, true, visual, lengths));
  EXPECT_FALSE(hosttext::BreakLines(*font, U"abc", 0, 0, true, visual, lengths));
}

}  // namespace
