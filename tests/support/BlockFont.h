// "Block3", the embedded DefineFont3 the text tests draw with: at a height of 256 twips each
// glyph is 10 px wide, with a block 7.5 px wide and 9 px high standing on the baseline (ascent
// 200, descent 100 twips), so each glyph's ink is easy to find on a painted stage and the
// columns between blocks hold none.
#ifndef VIREO_TESTS_SUPPORT_BLOCKFONT_H
#define VIREO_TESTS_SUPPORT_BLOCKFONT_H

#include "swf/TextTags.h"

#include <cstdint>
#include <initializer_list>

inline swf::FontDefinition BlockFontDefinition(uint16_t id, std::initializer_list<uint16_t> codes) {
  swf::FontDefinition font;
  font.id = id;
  font.fontVersion = 3;
  font.name = "Block3";
  font.layout = swf::FontLayout{16000, 8000, 0, {}};
  for (uint16_t code : codes) {
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, -14400, 12000, 14400);
    glyph.code = code;
    glyph.advance = 16000;
    font.glyphs.push_back(glyph);
  }
  return font;
}

inline swf::Tag BlockFont(uint16_t id, std::initializer_list<uint16_t> codes) {
  return swf::DefineFont2(BlockFontDefinition(id, codes));
}

#endif
