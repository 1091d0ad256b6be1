// The text device in glyph mode: metrics and widths read from DefineFont2 and DefineFont3
// copies of the same numbers, small text, sizes whose products need 64 bits, and a table of
// malformed fonts and text that stop the player with code 3 or measure nothing.
#include "TextDeviceRig.h"

#include "core/swf/SwfTags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Checks glyph-mode measuring by writing small font movies in memory, loading them through a
// TextDeviceRig and comparing the device's answers with integer arithmetic repeated in the test.
// The well-formed fonts come from Font and FontMovie, while RawFont assembles a tag body byte by
// byte so that one field can be wrong. The owner's outlines flag has to be set before the device
// is locked, because the first lock picks the mode, and a font is selected before it is measured.
constexpr uint16_t kAscent = 900;
constexpr uint16_t kDescent = 300;
constexpr int16_t kAdvanceA = 600;
constexpr int16_t kAdvanceB = 1000;

// Versions 2 and 3 get the same unscaled numbers, so a difference in measurement comes from how
// the device treats the version.
swf::FontDefinition Font(uint16_t id, int fontVersion, const char* name, bool smallText = false) {
  swf::FontDefinition font;
  font.id = id;
  font.fontVersion = fontVersion;
  font.name = name;
  font.smallText = smallText;
  font.layout = swf::FontLayout{kAscent, kDescent, 0, {}};
  // Codes are added in ascending order, which lookup depends on; the unsorted case further down
  // shows a miss.
  for (auto [code, advance] : {std::pair<uint16_t, int16_t>{'A', kAdvanceA}, {'B', kAdvanceB}, {'i', 7}}) {
    swf::Glyph glyph;
    // The outline is 500 units wide for every glyph, unlike any of the advances, so a width taken
    // from the shape would not match.
    glyph.shape.Fill1(1).Rectangle(0, -700, 500, 700);
    glyph.code = code;
    glyph.advance = advance;
    font.glyphs.push_back(glyph);
  }
  return font;
}

swf::Bytes FontMovie(std::vector<swf::Tag> tags) {
  swf::SwfMovie movie(7, {0, 0, 200, 200});
  movie.Add(std::move(tags));
  return movie.Write(swf::Compression::None);
}

swf::Bytes TwoFontsMovie() {
  return FontMovie({swf::DefineFont2(Font(1, 2, "Font2")), swf::DefineFont2(Font(2, 3, "Font3")),
                    swf::DefineFont2(Font(3, 2, "Small", true))});
}

TEST(GlyphModeTest, DefineFont3MeasuresOneTwentiethOfDefineFont2) {
  TextDeviceRig rig;
  rig.owner.outlines = true;
  ASSERT_TRUE(rig.LoadFonts(TwoFontsMovie()));
  EDeviceLock lock(rig.device.get(), nullptr);
  ASSERT_EQ(rig.device->lockMode(), EDevice::kGlyphMode);
  // The sign of the size must not matter: expectations use its absolute value. The odd sizes make
  // the shifts drop fractions.
  for (int32_t size : {-240, 240, -1000, -7}) {
    const int64_t h = std::llabs(size);
    rig.Select("Font2", size);
    int32_t ascent = -1, descent = -1, mean = -1;
    rig.device->GetFontMetrics(ascent, descent, mean);
    // At size 240 this is 216000 >> 10 = 210, the descent is 70 and the mean 140.
    EXPECT_EQ(ascent, (h * kAscent) >> 10) << size;
    EXPECT_EQ(descent, (h * kDescent) >> 10) << size;
    EXPECT_EQ(mean, (ascent + descent) >> 1) << size;
    // Each advance is truncated before summing. At size 240, A gives 140 and B gives 234, so the
    // pair measures 374.
    const int32_t widthA = int32_t((h * kAdvanceA * 64) >> 16), widthB = int32_t((h * kAdvanceB * 64) >> 16);
    EXPECT_EQ(rig.Width(u"AB"), widthA + widthB) << size;
    // An absent code adds nothing and the rest keep their widths.
    EXPECT_EQ(rig.Width(u"A?B"), widthA + widthB) << size;

    rig.Select("Font3", size);
    rig.device->GetFontMetrics(ascent, descent, mean);
    EXPECT_EQ(ascent, ((h * kAscent) >> 10) / 20) << size;
    EXPECT_EQ(descent, ((h * kDescent) >> 10) / 20) << size;
    // The division by 20 is also per glyph: at size 1000, 585 / 20 + 976 / 20 = 29 + 48 = 77,
    // whereas dividing the sum 1561 would give 78.
    EXPECT_EQ(rig.Width(u"AB"), widthA / 20 + widthB / 20) << size;
  }
  rig.Select("NoSuchFont", -240);
  // Starting from -1 proves that the call writes zeros for an unknown font; untouched values would
  // sum to -3.
  int32_t ascent = -1, descent = -1, mean = -1;
  rig.device->GetFontMetrics(ascent, descent, mean);
  EXPECT_EQ(ascent + descent + mean, 0);
  EXPECT_EQ(rig.Width(u"AB"), 0);
  EXPECT_TRUE(rig.host.errors().empty());
}

TEST(GlyphModeTest, SmallTextRoundsEachAdvanceUpToWholePixels) {
  for (int version : {7, 6}) {
    TextDeviceRig rig(0, version);
    rig.owner.outlines = true;
    ASSERT_TRUE(rig.LoadFonts(TwoFontsMovie()));
    EDeviceLock lock(rig.device.get(), nullptr);
    rig.Select("Small", -1024);  // an advance of 7 units is 7 twips
    // Rounding applies per glyph: 7 twips become 20, so two make 40, while rounding the total of
    // 14 would give 20. The font bytes are the same in both passes; only the rig's version
    // differs.
    EXPECT_EQ(rig.Width(u"ii"), version >= 7 ? 40 : 14) << version;
  }
}

TEST(GlyphModeTest, LargeSizesMeasureWithoutOverflow) {
  TextDeviceRig rig;
  rig.owner.outlines = true;
  swf::FontDefinition wide = Font(1, 3, "Wide");
  // Glyph 0 is 'A', and 32767 is the largest advance an int16_t can hold.
  wide.glyphs[0].advance = 32767;
  ASSERT_TRUE(rig.LoadFonts(FontMovie({swf::DefineFont2(wide)})));
  EDeviceLock lock(rig.device.get(), nullptr);
  const int32_t size = 1 << 20;  // size x advance x 64 needs 42 bits
  rig.Select("Wide", -size);
  // The shifted product is 1024 x 32767 = 33553408, which fits 32 bits again, and a twentieth of
  // it is 1677670.
  EXPECT_EQ(rig.Width(u"A"), int32_t(((int64_t(size) * 32767 * 64) >> 16) / 20));
  EXPECT_EQ(rig.Width(u"AA"), 2 * int32_t(((int64_t(size) * 32767 * 64) >> 16) / 20));
}

TEST(GlyphModeTest, LockModeFollowsTheOwnerAndTheVectorFontFlag) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool outlines;
    EDevice::LockMode mode;
  } cases[] = {
      {"device fonts", 0, false, EDevice::kDeviceMode},
      {"embedded outlines", 0, true, EDevice::kGlyphMode},
      {"vector-font mode", 0x800000, false, EDevice::kGlyphMode},
  };
  for (const Case& c : cases) {
    TextDeviceRig rig(c.flags);
    rig.owner.outlines = c.outlines;
    // Locked by hand rather than with EDeviceLock, so that the depth can be checked between the
    // two unlocks.
    rig.device->Lock(nullptr);
    rig.device->Lock(nullptr);
    EXPECT_EQ(rig.device->lockMode(), c.mode) << c.name;
    EXPECT_EQ(rig.device->lockDepth(), 2);
    rig.device->PlatformUnlock();
    EXPECT_EQ(rig.device->lockMode(), c.mode) << c.name;  // nested levels only count
    rig.device->PlatformUnlock();
    EXPECT_EQ(rig.device->lockMode(), EDevice::kUnlocked) << c.name;
    EXPECT_TRUE(rig.device->UnlockRequest());  // never below zero
    EXPECT_EQ(rig.device->lockDepth(), 0);
    // Two nested locks begin drawing once in device mode, and glyph mode does not begin it at all.
    // The surplus unlock request must not add an end either.
    EXPECT_EQ(rig.text.beginDraws, c.mode == EDevice::kDeviceMode ? 1 : 0) << c.name;
    EXPECT_EQ(rig.text.endDraws, rig.text.beginDraws) << c.name;
  }
}

// A DefineFont2 body written by hand, so that each field can be made wrong.
struct RawFont {
  // Written as given and not derived from codes, so the declared count can disagree with the
  // tables.
  uint16_t glyphCount = 2;
  bool wideOffsets = false;
  bool layout = true;
  std::optional<uint32_t> codeTableOffset;  // counted from the offset table
  std::vector<uint16_t> codes = {'A', 'B'};
  std::optional<size_t> cutTo;  // body bytes kept after the glyph count

  swf::Tag Tag() const {
    swf::Bytes tail;
    auto put16 = [&tail](uint32_t v) {
      tail.push_back(uint8_t(v));
      tail.push_back(uint8_t(v >> 8));
    };
    const size_t shapes = codes.size();
    const size_t entry = wideOffsets ? 4 : 2;
    // Offsets count from the start of the offset table, which has one extra entry for the code
    // table. With two codes and narrow offsets, the shapes start at 6, the codes at 10, the ascent
    // at 14, the advances at 20, and the tail ends at 28.
    const uint32_t table = uint32_t((shapes + 1) * entry);
    for (size_t i = 0; i <= shapes; ++i) {
      uint32_t offset = i < shapes ? uint32_t(table + i * 2) : codeTableOffset.value_or(uint32_t(table + shapes * 2));
      put16(offset);
      if (wideOffsets) put16(offset >> 16);
    }
    // Each empty shape takes two bytes, which is why the glyph offsets above step by 2.
    for (size_t i = 0; i < shapes; ++i) tail.insert(tail.end(), {0x10, 0x00});
    for (uint16_t code : codes) put16(code);
    if (layout) {
      put16(kAscent);
      put16(kDescent);
      put16(0);
      for (size_t i = 0; i < shapes; ++i) put16(uint16_t(kAdvanceA));
      for (size_t i = 0; i < shapes; ++i) tail.push_back(0);  // empty bounds (5-bit sizes of 0)
      put16(0);
    }
    // Cut before the header and glyph count are put in front, so cutTo uses the same origin as the
    // offsets.
    if (cutTo && *cutTo < tail.size()) tail.resize(*cutTo);
    // Flag 0x04 declares two-byte codes, 0x08 four-byte offsets and 0x80 the layout block; they
    // must agree with what the tail holds.
    swf::Bytes body = {1, 0, uint8_t(0x04 | (wideOffsets ? 0x08 : 0) | (layout ? 0x80 : 0)), 1, 3, 'B', 'a', 'd'};
    body.push_back(uint8_t(glyphCount));
    body.push_back(uint8_t(glyphCount >> 8));
    body.insert(body.end(), tail.begin(), tail.end());
    return swf::RawTag(kTagDefineFont2, body);
  }
};

TEST(GlyphModeTest, MalformedFontsAndTextStopThePlayerOrMeasureNothing) {
  RawFont good;
  RawFont many = good;
  many.glyphCount = 65535;
  RawFont pastData = good;
  pastData.codeTableOffset = 4000;
  RawFont negative = good;
  // Narrow offsets would keep only 0xFFF0; four bytes are needed for the value to read as -16 when
  // signed.
  negative.wideOffsets = true;
  negative.codeTableOffset = 0xFFFFFFF0u;
  RawFont cutCodes = good;
  cutCodes.cutTo = 11;  // offsets and shapes, half a code table
  RawFont cutLayout = good;
  cutLayout.cutTo = 14;  // codes and half the ascent
  RawFont cutAdvances = good;
  cutAdvances.cutTo = 21;  // ascent, descent, leading and one advance byte
  RawFont unsorted = good;
  unsorted.codes = {'B', 'A'};
  RawFont noLayout = good;
  noLayout.layout = false;
  struct Case {
    const char* name;
    RawFont font;
    std::u16string text;
    int version;
    bool aborts;
  } cases[] = {
      {"glyph count 65535 with short data", many, u"A", 8, true},
      {"code table offset past the data", pastData, u"A", 8, true},
      {"negative code table offset", negative, u"A", 8, true},
      {"cut code table", cutCodes, u"A", 8, true},
      {"cut layout", cutLayout, u"A", 8, true},
      {"cut advance table", cutAdvances, u"A", 8, true},
      {"unsorted code table misses the code", unsorted, u"A", 8, false},
      {"no layout", noLayout, u"A", 8, false},
      {"lone high surrogate", good, u"\xD800", 8, false},
      {"lone low surrogate", good, u"\xDC00", 8, false},
      {"U+FFFF", good, u"\xFFFF", 8, false},
      {"trailing lead byte of old text", good, u"\x0081", 5, false},
  };
  for (const Case& c : cases) {
    TextDeviceRig rig(0, c.version);
    rig.owner.outlines = true;
    // Loading must succeed even for a malformed font: the damage is expected to show only once the
    // font is measured.
    ASSERT_TRUE(rig.LoadFonts(FontMovie({c.font.Tag()}))) << c.name;
    EDeviceLock lock(rig.device.get(), nullptr);
    rig.Select("Bad", -240);
    EXPECT_EQ(rig.Width(c.text), 0) << c.name;
    int32_t ascent = 0, descent = 0, mean = 0;
    // Metrics are read only while the player still runs; the tick after measuring tells whether it
    // has halted.
    if (!rig.player->Tick().Halted()) rig.device->GetFontMetrics(ascent, descent, mean);
    EXPECT_EQ(rig.AbortedWithCorruptData(), c.aborts) << c.name;
    if (!c.aborts) {
      // Text or fonts that merely measure nothing must not report an error to the host.
      EXPECT_TRUE(rig.host.errors().empty()) << c.name;
    }
  }
}

}  // namespace
