// A measuring text field over a synthetic font "Grid" whose advances are round numbers of
// twips at size 1024, measured in glyph mode on a player of the fake host.
#ifndef VIREO_TESTS_CORE_TEXT_FIELDRIG_H
#define VIREO_TESTS_CORE_TEXT_FIELDRIG_H

#include "../../platform/textdevice/TextDeviceRig.h"

#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "script/ScriptRuntime.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace fieldrig {

// The host's vector fonts measure every field: glyph mode without embedded outlines.
constexpr uint32_t kVectorFonts = 0x800000;
// At size 1024 a font unit is a twip: ascent 800, descent 200, a line 1000 high.
constexpr int32_t kSize = -1024;
constexpr int32_t kLineHeight = 1000;

inline swf::Glyph GridGlyph(uint16_t code, int16_t advance) {
  swf::Glyph glyph;
  glyph.shape.Fill1(1).Rectangle(0, -700, advance > 20 ? advance - 20 : advance, 700);
  glyph.code = code;
  glyph.advance = advance;
  return glyph;
}

// Lower-case letters, digits, '*' and '-' 100 wide, capitals 200, space 50, the CJK and
// Hebrew characters the tests use 200, and U+FFFD 100.
inline swf::Bytes GridFontMovie() {
  swf::FontDefinition font;
  font.id = 1;
  font.fontVersion = 2;
  font.name = "Grid";
  font.layout = swf::FontLayout{800, 200, 0, {}};
  font.wideCodes = true;
  std::vector<std::pair<uint16_t, int16_t>> codes;
  for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back({c, 100});
  for (uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back({c, 200});
  for (uint16_t c = '0'; c <= '9'; ++c) codes.push_back({c, 100});
  for (uint16_t c : {uint16_t('*'), uint16_t('-'), uint16_t(0xFFFD)}) codes.push_back({c, 100});
  codes.push_back({' ', 50});
  for (uint16_t c : {0x3002, 0x300C, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0xFF05, 0x05D0, 0x05D1, 0x05D2, 0x82A0, 0x82A2})
    codes.push_back({c, 200});
  std::sort(codes.begin(), codes.end());
  for (auto [code, advance] : codes) font.glyphs.push_back(GridGlyph(code, advance));
  swf::SwfMovie movie(8, {0, 0, 11000, 8000});
  movie.Add({swf::DefineFont2(font)});
  return movie.Write(swf::Compression::None);
}

class FieldRig {
 public:
  explicit FieldRig(int version = 8) : text(kVectorFonts, version) {
    loaded = text.player && text.LoadFonts(GridFontMovie());
    if (!loaded) return;
    PlatformECharFormat format(text.player->MainAllocator());
    format.Init("Grid", kSize, 0, {0, 0, 0, 0xFF}, version);
    field = std::make_unique<RichEdit>(&text.player->TextFields(), &format, version);
  }
  ~FieldRig() { field.reset(); }

  // A text rectangle of the width and height at (0, 0).
  void Bounds(int32_t width, int32_t height = 20000) {
    field->SetFieldBounds(
        {-RichEdit::kTextInset, width + RichEdit::kTextInset, -RichEdit::kTextInset, height + RichEdit::kTextInset});
  }

  std::u16string LineText(int32_t row) const {
    std::u16string out;
    const ELine* line = field->Line(row);
    for (int32_t i = 0; line && i < line->count; ++i) out.push_back(char16_t(line->chars[i].code));
    return out;
  }
  std::vector<std::u16string> Lines() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < field->LineCount(); ++i) out.push_back(LineText(i));
    return out;
  }
  std::string Text(const char* newline = nullptr) {
    char* text = field->GetText(0, field->TextLength(), newline);
    std::string out = text ? text : "";
    AllocatorFree(text);
    return out;
  }

  TextDeviceRig text;
  bool loaded = false;
  std::unique_ptr<RichEdit> field;
};

}  // namespace fieldrig

#endif
