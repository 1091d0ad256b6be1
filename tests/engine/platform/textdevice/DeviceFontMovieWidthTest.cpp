// Widths measured in glyph mode with the device font movie equal FreeType's unhinted advances
// of the same face, up to the truncation of each advance to whole twips.
#include "TextDeviceRig.h"

#include "fontmovie/DeviceFontMovie.h"
#include "hosttext/FontMatch.h"
#include "hosttext/TextFont.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(DeviceFontMovieWidthTest, StringWidthsEqualFreeTypeAdvances) {
  fontmovie::DeviceFontMovie movie;
  std::string message;
  ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(movie, message)) << message;
  TextDeviceRig rig;
  rig.owner.outlines = true;
  ASSERT_TRUE(rig.LoadFonts(movie.swf));
  const std::u16string texts[] = {u"Hamburgefonstiv", u"\u0391\u03B8\u03AE\u03BD\u03B1",
                                  u"\u041C\u043E\u0441\u043A\u0432\u0430"};
  EDeviceLock lock(rig.device.get(), nullptr);
  for (bool bold : {false, true}) {
    hosttext::FaceLocation face;
    ASSERT_TRUE(hosttext::MatchFace(movie.sansFamily, bold, false, face));
    for (int points : {12, 16, 36}) {
      auto reference = hosttext::TextFont::OpenFile(face.file, face.index, points);
      ASSERT_TRUE(reference);
      rig.format->Init(movie.sansFamily.c_str(), -points * 20, bold ? ECharFormat::kStyleBold : 0, {0, 0, 0, 0xFF}, 8);
      rig.device->SetCharFormat(rig.format.get(), 8);
      for (const std::u16string& text : texts) {
        int64_t advance16 = 0;  // 16.16 pixels
        for (char16_t c : text) advance16 += reference->Advance(c);
        const double freeTypeTwips = double(advance16) * 20 / 65536;
        const int32_t engineTwips = rig.Width(text);
        // Each advance is cut to whole twips: the sum lies below by less than a twip a glyph.
        std::printf("%s %d pt, %zu glyphs: engine %d twips, FreeType %.2f twips\n", bold ? "bold" : "regular", points,
                    text.size(), engineTwips, freeTypeTwips);
        EXPECT_LE(engineTwips, freeTypeTwips + 1e-6);
        EXPECT_GT(engineTwips, freeTypeTwips - double(text.size()));
      }
    }
  }
  EXPECT_TRUE(rig.host.errors().empty());
}

}  // namespace
