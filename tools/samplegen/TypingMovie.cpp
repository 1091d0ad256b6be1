// The typing movie: one input field bound to a variable, drawn from an embedded font whose
// glyphs are blocks of a height of their own, so a picture of the field tells its text apart.
#include <cstring>
#include <string>

#include "samplegen/SampleMovies.h"

namespace samplegen {

namespace {

// DefineFont3 units: 1024 to the em, twenty to each; the field's font height is 20 pixels, so
// one pixel is 1024 units.
const int32_t kUnitsPerPixel = 1024;
const int kFontHeightPixels = 20;
const int kAdvancePixels = 10;
// The characters the font has, in order; each block is two pixels taller than the one before.
const char kTypingCharacters[] = "Helo123";

// The font's code table is in code order: space, the digits, then the letters.
swf::FontDefinition BlockFont() {
  swf::FontDefinition font;
  font.id = 1;
  font.fontVersion = 3;
  font.name = "TypingBlocks";
  font.layout = swf::FontLayout{uint16_t(18 * kUnitsPerPixel), uint16_t(4 * kUnitsPerPixel), 0, {}};
  for (char code : std::string(" 123Helo")) {
    swf::Glyph glyph;
    glyph.code = uint16_t(code);
    glyph.advance = int16_t(kAdvancePixels * kUnitsPerPixel);
    const char* at = std::strchr(kTypingCharacters, code);
    if (code != ' ' && at != nullptr) {
      int32_t height = int32_t(6 + 2 * (at - kTypingCharacters)) * kUnitsPerPixel;
      glyph.shape.Fill1(1).Rectangle(1 * kUnitsPerPixel, -height, 6 * kUnitsPerPixel, height);
    }
    font.glyphs.push_back(glyph);
  }
  return font;
}

}  // namespace

const TypingField kTypingField = {10, 10, 190, 50, 12};

swf::Bytes TypingMovie(const char* initialText) {
  const int kTwips = 20;
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {kTypingField.left * kTwips, kTypingField.top * kTwips, kTypingField.right * kTwips,
                  kTypingField.bottom * kTwips};
  field.useOutlines = true;
  field.fontId = 1;
  field.fontHeight = uint16_t(kFontHeightPixels * kTwips);
  field.textColor = swf::Color{0, 0, 0, 255};
  field.maxLength = 32;
  field.variableName = kTypingVariable;
  if (initialText != nullptr) field.initialText = initialText;
  swf::Placement place;
  place.depth = 1;
  place.characterId = 2;
  swf::SwfMovie movie(8, {0, 0, kTypingWidth * kTwips, kTypingHeight * kTwips});
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DefineFont2(BlockFont()))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame());
  return movie.Write();
}

}  // namespace samplegen
