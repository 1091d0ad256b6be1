// The device font movie: built from the installed DejaVu faces, it holds the three families in
// every style they have, and the engine takes it and finds each family by name and style.
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "fontmovie/DeviceFontMovie.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

namespace {

const fontmovie::DeviceFontMovie& Movie() {
  static fontmovie::DeviceFontMovie movie;
  static bool built = false;
  if (!built) {
    std::string message;
    built = fontmovie::BuildDeviceFontMovie(movie, message);
    EXPECT_TRUE(built) << message;
  }
  return movie;
}

TEST(DeviceFontMovieTest, HoldsTheGenericFamiliesAsVersion7DefineFont3) {
  const fontmovie::DeviceFontMovie& movie = Movie();
  EXPECT_EQ(movie.sansFamily, "DejaVu Sans");
  EXPECT_EQ(movie.serifFamily, "DejaVu Serif");
  EXPECT_EQ(movie.monospaceFamily, "DejaVu Sans Mono");
  EXPECT_EQ(movie.fonts, 12);  // four styles each, the oblique faces from fonts-dejavu-extra
  ASSERT_GT(movie.swf.size(), 8u);
  EXPECT_EQ(std::string(movie.swf.begin(), movie.swf.begin() + 3), "FWS");
  EXPECT_EQ(movie.swf[3], 7);
  // Only a few very wide symbols overflow DefineFont3's 16-bit advance.
  EXPECT_LT(movie.glyphsLeftOut, movie.glyphs / 100);
  std::printf("device font movie: %d fonts, %d glyphs, %d left out, %zu bytes\n", movie.fonts, movie.glyphs,
              movie.glyphsLeftOut, movie.swf.size());
}

TEST(DeviceFontMovieTest, TheEngineFindsEachFamilyByNameAndStyle) {
  const fontmovie::DeviceFontMovie& movie = Movie();
  FakeHost fake;
  PlayerHost host(&fake, size_t(16) << 20);
  ASSERT_TRUE(host.InitGlobals());
  PlatformPlayer* player = host.CreatePlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->Fonts().AddVectorFontData(movie.swf.data(), int32_t(movie.swf.size())));
  EXPECT_TRUE(fake.errors().empty());
  ScriptPlayer* fonts = player->Fonts().Movies();
  ASSERT_NE(fonts, nullptr);
  for (const std::string& family : {movie.sansFamily, movie.serifFamily, movie.monospaceFamily}) {
    for (int style = 0; style < 4; ++style) {
      SCharacter* font = fonts->FindFont(family.c_str(), style);
      ASSERT_NE(font, nullptr) << family << " style " << style;
      EXPECT_EQ(font->tagCode, kTagDefineFont3);
      EXPECT_EQ(font->u.font.flags & 3, style) << family;
      EXPECT_EQ(font->u.font.flags & (kFontFlagHasLayout | kFontFlagWideCodes),
                kFontFlagHasLayout | kFontFlagWideCodes);
      EXPECT_GT(font->u.font.glyphCount, 1000);
    }
  }
  EXPECT_EQ(fonts->FindFont("NoSuchFamily", 0), nullptr);
  // The fallback for unknown names is the first font: sans regular.
  SCharacter* first = fonts->FindCharacter(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, fonts->FindFont(movie.sansFamily.c_str(), 0));
}

}  // namespace
