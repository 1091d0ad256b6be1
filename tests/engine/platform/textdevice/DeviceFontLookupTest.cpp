// Vector-font mode: text finds the device's fonts through the player, by family name and
// style, under the generic names the host maps, and falls back to the first font for an
// unknown name; fonts read from a host font file measure and draw like a movie's.
#include "GlyphPaintRig.h"

#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "fontmovie/DeviceFontMovie.h"
#include "public/ZI_Fncs.h"
#include "support/HostFileServer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Both rigs in these tests are built with this bit; the first test then expects a lock without a
// drawing tool to choose glyph mode.
constexpr uint32_t kVectorFontMode = 0x800000;

TEST(DeviceFontLookupTest, TheDeviceFamiliesAreFoundByNameAndStyle) {
  fontmovie::DeviceFontMovie movie;
  std::string message;
  ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(movie, message)) << message;
  ASSERT_EQ(movie.fonts, 12) << "four styles of three families";
  TextDeviceRig rig(kVectorFontMode);
  ASSERT_TRUE(rig.player->Fonts().AddVectorFontData(movie.swf.data(), int32_t(movie.swf.size())));
  ZI_SetVectorFontMap(rig.player->Handle(), movie.sansFamily.c_str(), movie.serifFamily.c_str(),
                      movie.monospaceFamily.c_str());
  std::map<const SCharacter*, std::string> names;
  // The family name is compared from the second character of the stored name, so the first
  // character is skipped here; without the + 1 no name below would match.
  for (const EmbeddedFontReference* r = rig.player->Fonts().References(); r; r = r->next)
    names[r->character] = r->name + 1;
  ASSERT_EQ(names.size(), 12u);
  for (const std::string& family : {movie.sansFamily, movie.serifFamily, movie.monospaceFamily}) {
    // The style number is the value of the font's two low flag bits, so 0 to 3 covers the four
    // combinations.
    for (int style = 0; style < 4; ++style) {
      const SCharacter* font = rig.player->Fonts().Find(family.c_str(), style);
      ASSERT_NE(font, nullptr) << family << " " << style;
      EXPECT_EQ(names[font], family) << style;
      EXPECT_EQ(font->u.font.flags & 3, style) << family;
    }
  }
  const SCharacter* unknown = rig.player->Fonts().Find("NoSuchFamily", 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(names[unknown], movie.sansFamily);
  EXPECT_EQ(unknown->u.font.flags & 3, 0);

  // Text under the generic names measures in the mapped families.
  EDeviceLock lock(rig.device.get(), nullptr);
  // The width checks below mean something only in glyph mode, because device mode would measure
  // with the host's text service instead of the movie's fonts.
  ASSERT_EQ(rig.device->lockMode(), EDevice::kGlyphMode);
  rig.Select("_sans");
  const int32_t generic = rig.Width(u"Vireo");
  rig.Select(movie.sansFamily.c_str());
  // Without this check the comparison that follows would also pass if both names measured zero.
  EXPECT_GT(generic, 0);
  EXPECT_EQ(rig.Width(u"Vireo"), generic);
  rig.Select("_typewriter");
  EXPECT_GT(rig.Width(u"iiii"), 0);
  EXPECT_EQ(rig.Width(u"iiii"), rig.Width(u"MMMM")) << "the monospace family";
  EXPECT_TRUE(rig.host.errors().empty());
}

TEST(DeviceFontLookupTest, FontsOfAHostFontFileMeasureAndDraw) {
  TextDeviceRig text(kVectorFontMode);
  ServedFile file{"fonts.swf", BlockFontMovie()};
  HostFileServer server(text.block.globals, &file);
  ASSERT_TRUE(text.player->Fonts().AddVectorFontFile("fonts.swf"));
  {
    // The inner scope releases the lock before the painting rig is set up, and the drawing further
    // down takes a lock of its own.
    EDeviceLock lock(text.device.get(), nullptr);
    text.Select("Blocks", -512);
    int32_t ascent = 0, descent = 0, third = 0;
    text.device->GetFontMetrics(ascent, descent, third);
    // At size 512 the ascent is 460800 >> 10 = 450 and the descent 153600 >> 10 = 150.
    EXPECT_EQ(ascent, (512 * 900) >> 10);
    EXPECT_EQ(descent, (512 * 300) >> 10);
    // One advance is 19660800 >> 16 = 300, so two letters measure 600; the shift is applied per
    // letter, before doubling.
    EXPECT_EQ(text.Width(u"AA"), 2 * ((512 * 600 * 64) >> 16));
  }
  GlyphPaintRig rig(text, 48, 56, kRigFactor, kBlack);
  rig.owner.outlines = false;
  // A 16.16 scale from twips to supersampled units. Multiplying by 0x10000 before the division
  // keeps the fraction that whole-number division would drop.
  rig.owner.transform = {0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0,
                         0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0};
  {
    EDeviceLock lock(text.device.get(), nullptr);
    text.format->Init("Blocks", -512, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 8);
    text.device->SetCharFormat(text.format.get(), 8);
    std::vector<EChar> chars = TextDeviceRig::Chars(u"AA");
    text.device->TextOut(0, 25 * kRigTwipsPerPixel, nullptr, chars.data(), 2, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0);
  }
  rig.Paint();
  // The three probes share one row above the baseline at 25: the outer two hit one block each, and
  // the middle one must find the bare background between them.
  EXPECT_EQ(rig.raster.At(9, 15), 0xFFFFFFFFu);
  EXPECT_EQ(rig.raster.At(17, 15), kBlack);
  EXPECT_EQ(rig.raster.At(25, 15), 0xFFFFFFFFu);
  EXPECT_GT(file.reads, 0);
  EXPECT_TRUE(text.host.errors().empty());
}

}  // namespace
