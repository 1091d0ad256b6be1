// Static text to rasteriser edges: the text records (font, colour, position, height) and
// their glyphs, each glyph's outline read from its font and built with the record's fill.
#include "core/swf/ShapeParser.h"

#include "foundation/ChunkAllocator.h"
#include "foundation/Wrap32.h"
#include "render/CRaster.h"
#include "render/RColor.h"

#include <cstring>

namespace {

// Walks the text records up to a zero flag byte and turns their glyphs into edges on one display
// object. Position, font, scale and fill are locals of BuildStaticTextEdges and carry over from
// record to record until a flag replaces them. For each glyph, GlyphData finds the outline and
// BuildGlyph runs a fresh SCharacterParser over it, adding to the same object. Reads return no
// error of their own, so Failed is checked after a group of them, before anything is built from
// their values.
constexpr uint8_t kTextHasFont = 0x08;
constexpr uint8_t kTextHasColour = 0x04;
constexpr uint8_t kTextHasY = 0x02;
constexpr uint8_t kTextHasX = 0x01;
constexpr int kMaxTextBits = 32;

// Reports bad data through the reader's movie (code 3).
class TextReader {
 public:
  TextReader(const SShapeContext* context, const SShapeCharacter* character) : context_(context) {
    probe_.movie = context->movie;
    probe_.tagCode = character->tagCode;
    parser.Attach(&probe_, character->data, 0, context->version, character->length > 0 ? character->length : 0, 0);
  }
  void Bad() {
    probe_.NoteFailure("text records", probe_.tagCode, parser.script, parser.pos, "text record outside the format");
    probe_.AbortPlayer(ZI_ErrorCorruptData);
  }
  bool Failed() const { return probe_.bad || context_->Aborted(); }

  SParser parser;

 private:
  const SShapeContext* context_;
  SShapeParser::BadDataProbe probe_;
};

RColor* TextFill(const SShapeContext* context, SShapeObject* object, SRGB colour, const ColorTransform& cx,
                 const MATRIX& matrix, uint32_t layer) {
  auto* fill = static_cast<RColor*>(context->fillPool->Alloc());
  if (!fill) return nullptr;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(context->raster);
  fill->layer = layer;
  fill->SetSolid(cx.Apply(colour));
  // Appended at the tail, so a later record's fill, with its higher layer, follows the earlier
  // ones.
  RColor** tail = &object->fills;
  while (*tail) tail = &(*tail)->next;
  *tail = fill;
  SetupColor(context->version, context->raster, fill, matrix, cx);
  return fill;
}

// The glyph's outline: its offset from the font's table, inside the font's data.
bool GlyphData(const SShapeFont& font, uint32_t index, const uint8_t** data, int32_t* length) {
  const int64_t width = font.wideOffsets ? 4 : 2;
  const int64_t entry = int64_t(index) * width;
  if (font.length < 0 || entry + width > font.length) return false;
  const uint8_t* p = font.table + entry;
  int64_t offset = int64_t(p[0]) | int64_t(p[1]) << 8;
  if (font.wideOffsets) offset |= int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
  if (offset >= font.length) return false;
  *data = font.table + offset;
  *length = int32_t(font.length - offset);
  return true;
}

bool BuildGlyph(const SShapeContext* context, SShapeObject* object, const SShapeFont& font, const uint8_t* data,
                int32_t length, const MATRIX& matrix, RColor* fill) {
  SCharacterParser glyph;
  glyph.Initialise(context, data, length, &matrix);
  glyph.probe.tagCode = font.tagCode;
  glyph.Bind(object);
  glyph.SetGlyphFill(fill);
  glyph.glyphCoordinateMode = font.tagCode;
  // A glyph of a clip layer is itself part of the clip: the clip test of shapes does not apply.
  const uint16_t clipDepth = object->clipDepth;
  object->clipDepth = 0;
  const bool built = glyph.BuildEdges(0, nullptr, 0);
  // Restored whether or not the build worked, since the caller tests clipDepth again at the next
  // colour record.
  object->clipDepth = clipDepth;
  return built;
}

}  // namespace

bool BuildStaticTextEdges(const SShapeContext* context, const SShapeCharacter* character, const MATRIX* matrix,
                          const ColorTransform* cx, SShapeObject* object, int clipOnly) {
  TextReader in(context, character);
  SParser& p = in.parser;
  const ColorTransform identity;
  const ColorTransform& colours = cx ? *cx : identity;
  MATRIX textMatrix, local;
  p.GetMatrix(&local);
  MatrixConcat(&local, matrix, &textMatrix);
  const int glyphBits = p.GetByte();
  const int advanceBits = p.GetByte();
  if (in.Failed()) return false;
  if (glyphBits > kMaxTextBits || advanceBits > kMaxTextBits) {
    in.Bad();
    return false;
  }
  RColor* fill = nullptr;
  if (object->clipDepth) {
    fill = CreateShapeClipColor(context);
    if (!fill) return false;
    // One clip fill serves all glyphs of a clip layer; colour records do not replace it.
    fill->next = object->fills;
    object->fills = fill;
  }
  const bool hasAlpha = character->tagCode == kTagDefineText2;
  SShapeFont font;
  bool haveFont = false;
  int32_t glyphScale = 0;
  int32_t x = 0, y = 0;
  uint32_t layer = 1;
  for (;;) {
    if (in.Failed()) return false;
    const uint8_t flags = p.GetByte();
    if (flags == 0) break;
    if (flags & kTextHasFont) {
      const uint16_t id = p.GetWord();
      if (!context->findFont || !context->findFont(context->fontContext, id, &font)) {
        in.Bad();
        return false;
      }
      haveFont = true;
    }
    if (flags & kTextHasColour) {
      // Read even when no fill is made from it, so that the fields after it start at the right
      // byte.
      const SRGB colour = p.GetColor(hasAlpha);
      if (!object->clipDepth && !clipOnly) {
        fill = TextFill(context, object, colour, colours, textMatrix, layer++);
        if (!fill) return false;
      }
    }
    // Without its flag a coordinate keeps its value, so x goes on from the last advance of the
    // previous record. The cast makes the word signed: 0xFFEC is -20.
    if (flags & kTextHasX) x = int16_t(p.GetWord());
    if (flags & kTextHasY) y = int16_t(p.GetWord());
    // The height follows the offsets in the record, so it cannot be read together with the font
    // id. Times 64 gives a 16.16 scale over 1024 units: height 240 becomes 15360, which maps 1024
    // to 240.
    if (flags & kTextHasFont) glyphScale = int32_t(p.GetWord()) * 64;
    const int count = p.GetByte();
    if (in.Failed()) return false;
    if (count == 0) {
      in.Bad();
      return false;
    }
    p.InitBits();
    for (int i = 0; i < count; ++i) {
      const uint32_t index = p.GetBits(glyphBits);
      const int32_t advance = p.GetSBits(advanceBits);
      if (in.Failed()) return false;
      // Until a record names a font, glyph entries draw nothing but still move x.
      if (haveFont) {
        const uint8_t* data = nullptr;
        int32_t length = 0;
        if (!GlyphData(font, index, &data, &length)) {
          in.Bad();
          return false;
        }
        const MATRIX place{glyphScale, 0, 0, glyphScale, x, y};
        MATRIX glyphMatrix;
        MatrixConcat(&place, &textMatrix, &glyphMatrix);
        if (!BuildGlyph(context, object, font, data, length, glyphMatrix, fill)) return false;
      }
      x = Add32(x, advance);
    }
    p.ByteAlign();
  }
  object->paintDirectly = 0;
  return !in.Failed();
}
