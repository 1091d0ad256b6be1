// Font and text tags: DefineFont 1/2/3 (glyph shapes, 16/32-bit offsets, code table, layout),
// DefineFontInfo 1/2, DefineText 1/2 (text records) and DefineEditText.
#ifndef VIREO_TOOLS_SWF_TEXTTAGS_H
#define VIREO_TOOLS_SWF_TEXTTAGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/ShapeWriter.h"
#include "swf/SwfTag.h"

namespace swf {

struct Glyph {
  Shape shape;          // records only; fill index 1 fills the glyph
  uint16_t code = 0;    // character code (code table)
  int16_t advance = 0;  // layout only
  Rect bounds;          // layout only
};

// DefineFont (1): glyph shapes only.
Tag DefineFont(uint16_t id, const std::vector<Glyph>& glyphs);

struct KerningRecord {
  uint16_t code1 = 0;
  uint16_t code2 = 0;
  int16_t adjustment = 0;
};

struct FontLayout {
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t leading = 0;
  std::vector<KerningRecord> kerning;
};

// DefineFont2 (fontVersion 2, tag 48) and DefineFont3 (fontVersion 3, tag 75). DefineFont3
// glyph coordinates are in twentieths of the DefineFont2 units; the writer stores them as given.
struct FontDefinition {
  uint16_t id = 1;
  int fontVersion = 2;
  std::string name;
  uint8_t language = 1;
  bool shiftJis = false;
  bool smallText = false;
  bool ansi = false;
  bool italic = false;
  bool bold = false;
  // Chosen from the data unless set: 32-bit offsets when 16 bits cannot hold them; 16-bit
  // codes for DefineFont3 and for any code above 255.
  std::optional<bool> wideOffsets;
  std::optional<bool> wideCodes;
  std::vector<Glyph> glyphs;
  std::optional<FontLayout> layout;  // advances and bounds come from the glyphs
};

Tag DefineFont2(const FontDefinition& font);

// DefineFontInfo (version 1, tag 13) and DefineFontInfo2 (version 2, tag 62).
struct FontInfoDefinition {
  uint16_t fontId = 1;
  int infoVersion = 1;
  std::string name;
  bool smallText = false;
  bool shiftJis = false;
  bool ansi = false;
  bool italic = false;
  bool bold = false;
  bool wideCodes = false;
  uint8_t language = 1;  // version 2
  std::vector<uint16_t> codes;
};

Tag DefineFontInfo(const FontInfoDefinition& info);

struct TextGlyphEntry {
  uint32_t index = 0;
  int32_t advance = 0;
};

struct TextRecord {
  std::optional<uint16_t> fontId;
  uint16_t height = 240;  // written with the font
  std::optional<Color> color;
  std::optional<int16_t> x;
  std::optional<int16_t> y;
  std::vector<TextGlyphEntry> glyphs;  // at most 255
};

// DefineText (textVersion 1, tag 11, RGB colours) and DefineText2 (2, tag 33, RGBA).
struct TextDefinition {
  uint16_t id = 1;
  int textVersion = 1;
  Rect bounds;
  Matrix matrix;
  std::vector<TextRecord> records;
  std::optional<int> glyphBits;    // computed from the largest index unless set
  std::optional<int> advanceBits;  // computed from the advances unless set
};

Tag DefineText(const TextDefinition& text);

struct EditTextLayout {
  uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  uint16_t leftMargin = 0;
  uint16_t rightMargin = 0;
  uint16_t indent = 0;
  int16_t leading = 0;
};

struct EditTextDefinition {
  uint16_t id = 1;
  Rect bounds;
  bool wordWrap = false;
  bool multiline = false;
  bool password = false;
  bool readOnly = false;
  bool autoSize = false;
  bool noSelect = false;
  bool border = false;
  bool wasStatic = false;
  bool html = false;
  bool useOutlines = false;
  std::optional<uint16_t> fontId;
  uint16_t fontHeight = 240;       // written with the font
  std::optional<Color> textColor;  // RGBA
  std::optional<uint16_t> maxLength;
  std::optional<EditTextLayout> layout;
  std::string variableName;
  std::optional<std::string> initialText;
};

Tag DefineEditText(const EditTextDefinition& text);

}  // namespace swf

#endif
