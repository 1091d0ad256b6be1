// Dictionary entries feed the edge building: a static text defined by a movie is built with
// the glyphs of the movie's own font and paints what the same records give from the bare tags.
#include "ShapeRig.h"
#include "TestPlayer.h"
#include "core/display/SCharacterShape.h"
#include "core/ScriptPlayer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks that text taken from a movie's dictionary is drawn with the font the movie defines. A
// small movie with a font, a text and an empty shape is written and its definitions run; the text
// is then built and painted with FindShapeFont as the lookup. A second rig gets the same text and
// font from the raw tag bodies, and the two images must match pixel for pixel. Both font versions
// go through the same steps.
class DictionaryShapeTest : public PlayerFixture {};

swf::TextDefinition Text(uint16_t id, uint16_t fontId) {
  swf::TextDefinition text;
  text.id = id;
  text.textVersion = 2;
  text.bounds = swf::Rect{0, 0, 1600, 1280};
  swf::TextRecord record;
  record.fontId = fontId;
  record.height = 640;
  record.color = swf::Color{200, 10, 10, 255};
  record.x = 160;
  record.y = 640;
  record.glyphs = {{0, 400}, {1, 480}};
  text.records = {record};
  return text;
}

swf::FontDefinition Font(uint16_t id, int fontVersion) {
  swf::FontDefinition font;
  font.id = id;
  font.fontVersion = fontVersion;
  font.name = "Boxes";
  font.glyphs.resize(2);
  // Version 3 fonts store glyph coordinates 20 times finer than version 2. Scaling the boxes gives
  // both the same size on screen: a side of 608 becomes 12160.
  int unit = fontVersion == 3 ? 20 : 1;
  font.glyphs[0].shape.Fill1(1).Rectangle(96 * unit, -704 * unit, 608 * unit, 608 * unit);
  font.glyphs[1].shape.Fill1(1).Rectangle(0, -400 * unit, 300 * unit, 400 * unit);
  return font;
}

TEST_F(DictionaryShapeTest, StaticTextBuildsWithTheMoviesFont) {
  for (int fontVersion : {2, 3}) {
    SCOPED_TRACE(fontVersion);
    swf::Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                          .Add(swf::DefineFont2(Font(1, fontVersion)))
                          .Add(swf::DefineText(Text(2, 1)))
                          .Add(swf::DefineShape(3, {0, 0, 10, 10}, swf::Shape()))
                          .Write();
    auto movie = std::make_unique<ScriptPlayer>(1, player);
    ASSERT_EQ(movie->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
    movie->RunDefinitions();

    SShapeCharacter text;
    ASSERT_TRUE(ShapeCharacterOf(movie->FindCharacter(2), &text));
    EXPECT_EQ(text.kind, kCharacterText);
    EXPECT_EQ(text.bounds.xmax, 1600);
    SShapeFont font;
    EXPECT_TRUE(FindShapeFont(movie.get(), 1, &font));
    EXPECT_FALSE(FindShapeFont(movie.get(), 3, &font)) << "a shape is no font";
    EXPECT_FALSE(ShapeCharacterOf(movie->FindCharacter(1), &text)) << "a font is no shape";
    // Read again, because the refused lookup just above was handed the same object.
    ASSERT_TRUE(ShapeCharacterOf(movie->FindCharacter(2), &text));

    ShapeRig fromMovie(100, 80, 4, 0xFF202020u);
    fromMovie.context.findFont = FindShapeFont;
    fromMovie.context.fontContext = movie.get();
    SShapeObject built;
    ASSERT_TRUE(fromMovie.Build(text, &built));
    EXPECT_EQ(fromMovie.FillCount(&built), 1);
    fromMovie.Paint({&built});

    // The same text from the bare tag bodies, its font looked up by hand.
    ShapeRig bare(100, 80, 4, 0xFF202020u);
    ByteWriter writer;
    swf::DefineFont2(Font(1, fontVersion)).body(writer, swf::WriteContext{});
    // The lookup below is a lambda without captures, so what it uses must have static storage. The
    // bytes are kept along with the font because handFont.table points into them; both are filled
    // anew for each version.
    static std::vector<uint8_t> fontBody;
    fontBody = writer.Take();
    static SShapeFont handFont;
    // Skips to the glyph offset table: 5 bytes of id, flags, language and name length, 5 for the
    // name "Boxes" and 2 for the glyph count. Another name length would move the table.
    handFont.table = fontBody.data() + 5 + 5 + 2;
    handFont.length = int32_t(fontBody.size() - 12);
    handFont.tagCode = fontVersion == 3 ? 75 : 48;
    // Bit 0x08 of the flags byte says whether the offsets take 4 bytes instead of 2; a wrong value
    // would misread the table.
    handFont.wideOffsets = (fontBody[2] & 0x08) != 0;
    bare.context.findFont = [](void*, uint16_t id, SShapeFont* out) {
      if (id != 1) return false;
      *out = handFont;
      return true;
    };
    SShapeCharacter bareText =
        bare.DefineRaw(33, kCharacterText, ShapeRig::DefinitionBody(swf::DefineText(Text(2, 1))));
    SShapeObject reference;
    ASSERT_TRUE(bare.Build(bareText, &reference));
    bare.Paint({&reference});
    EXPECT_EQ(fromMovie.Pixels(), bare.Pixels());
    int painted = 0;
    // Two blank images would be equal as well, so pixels that differ from the background are
    // counted.
    for (uint32_t pixel : fromMovie.Pixels()) painted += pixel != 0xFF202020u ? 1 : 0;
    EXPECT_GT(painted, 100) << "the glyphs were drawn";
    fromMovie.Free(&built);
    bare.Free(&reference);
  }
}

}  // namespace
