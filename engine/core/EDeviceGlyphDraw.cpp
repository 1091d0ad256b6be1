// EDevice's glyph-mode drawing: each glyph's outline, read from its font, is built into the
// owner's display object with the run colour's fill, placed by the advances of the font's
// layout and mapped by the owner's transform.
#include "core/EDevice.h"

#include "core/ETextOwner.h"
#include "core/SCharacter.h"
#include "core/ShapeParser.h"
#include "foundation/ChunkAllocator.h"
#include "render/CRaster.h"
#include "render/ColorTransform.h"
#include "render/RColor.h"

#include <cstring>

namespace {

// Step, in the text's own units, to which small text positions are rounded.
constexpr int32_t kSmallTextGrid = 20;
// Bytes between the start of the layout and its advances table, which holds two bytes per glyph.
constexpr int32_t kLayoutHeader = 6;

bool SameColour(const RGBI& a, const RGBI& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Nearest multiple of 20 twips; a remainder of 10 or more rounds up.
int32_t ToSmallTextGrid(int32_t v) {
  // The second modulo keeps the remainder in 0 to 19 for negative positions too: -15 gives 5 and
  // goes to -20, -5 gives 15 and goes to 0.
  int32_t remainder = ((v % kSmallTextGrid) + kSmallTextGrid) % kSmallTextGrid;
  return remainder >= kSmallTextGrid / 2 ? v - remainder + kSmallTextGrid : v - remainder;
}

// Entries are little-endian and read byte by byte, so the table needs no alignment. With narrow
// offsets, index 3 reads bytes 6 and 7.
uint32_t ReadOffset(const uint8_t* table, uint16_t index, bool wide) {
  const uint8_t* p = table + size_t(index) * (wide ? 4 : 2);
  uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  if (wide) value |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return value;
}

}  // namespace

// Fills are matched on the colour after the owner's transform, so source colours that end up equal
// share one fill. A new fill becomes the head of the caller's list; null means there was no pool
// or no memory for it.
RColor* EDevice::FindRColor(SRGB colour, RColor*& list) {
  const SShapeContext* context = owner_ ? owner_->ShapeContext() : nullptr;
  const SRGB shown = owner_ ? owner_->TransformColour(colour) : colour;
  // A scratch fill takes the colour through SetSolid, so both sides of the comparison below have
  // the same form.
  RColor wanted;
  std::memset(static_cast<void*>(&wanted), 0, sizeof(RColor));
  wanted.SetSolid(shown);
  // The highest layer is gathered during the search, for use only when no fill matches: layers 1
  // and 3 in the list make the new one 4.
  uint32_t largest = 0;
  for (RColor* fill = list; fill; fill = fill->next) {
    if (fill->layer > largest) largest = fill->layer;
    if (fill->kind == kRColorSolid && SameColour(fill->colour, wanted.colour)) return fill;
  }
  if (!context || !context->fillPool) return nullptr;
  auto* fill = static_cast<RColor*>(context->fillPool->Alloc());
  if (!fill) return nullptr;
  // Clearing must come before SetUp and SetSolid, as it would wipe what they store.
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  if (context->raster) fill->SetUp(context->raster);
  fill->layer = largest + 1;
  fill->SetSolid(shown);
  fill->next = list;
  list = fill;
  MATRIX identity;
  MatrixIdentity(&identity);
  // The colour already carries the owner's transform, so a default one is passed here; the owner's
  // own would apply it twice.
  SetupColor(context->version, context->raster, fill, identity, ColorTransform());
  return fill;
}

// Resolves the font, checks its tables and maps the characters to glyphs before anything is built.
// Without a context, an object, a font or characters it returns without drawing.
void EDevice::GlyphModeTextOut(int32_t x, int32_t y, const EChar* chars, int count, SRGB colour, int32_t rotation) {
  const SShapeContext* context = owner_ ? owner_->ShapeContext() : nullptr;
  SShapeObject* object = owner_ ? owner_->ShapeObject() : nullptr;
  int32_t offset = 0;
  SCharacter* font = context && object ? GetPlatformFontChar(offset) : nullptr;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t start = 0;
  // The order matters: FontBytes fills in data and length and LayoutStart fills in start, which
  // the check below relies on.
  if (!font || count <= 0 || !FontBytes(font, data, length) || !LayoutStart(font, offset, start)) return;
  const int32_t glyphCount = font->u.font.glyphCount;
  // Summed in 64 bits so that a large start cannot overflow. A start of 100 with 50 glyphs puts
  // the advances at 106 and needs a length of at least 206.
  const int64_t advances = int64_t(start) + kLayoutHeader;
  if (advances + int64_t(glyphCount) * 2 > length) {
    AbortForCorruptFont();
    return;
  }
  // The glyph array belongs to this call and is freed below whether or not a fill was found.
  uint16_t* glyphs = FindPlatformGlyphs(chars, count);
  RColor* fill = glyphs ? FindRColor(colour, object->fills) : nullptr;
  if (fill) DrawGlyphs(font, data, length, data + advances, glyphs, count, x, y, rotation, fill);
  AllocatorFree(glyphs);
}

// Builds the run glyph by glyph into the owner's object. A bad offset, a failed build or an abort
// ends the run, and glyphs built before it are not undone here.
void EDevice::DrawGlyphs(const SCharacter* font, const uint8_t* data, int32_t length, const uint8_t* advances,
                         const uint16_t* glyphs, int count, int32_t x, int32_t y, int32_t rotation, RColor* fill) {
  const SShapeContext* context = owner_->ShapeContext();
  SShapeObject* object = owner_->ShapeObject();
  const bool small = IsSmallTextEnabled(font);
  if (small) {
    x = ToSmallTextGrid(x);
    y = ToSmallTextGrid(y);
  }
  // The rotation is folded into the local copy of the transform, so it turns the glyph positions
  // along with the outlines while the pen still advances along x.
  MATRIX local = owner_->Transform();
  if (rotation != 0) {
    MATRIX turn;
    MatrixRotate(rotation * 65536, &turn);
    MatrixConcat(&turn, &local, &local);
  }
  // The sign of the size is dropped. Size times 64 is size / 1024 in 16.16 fixed point: 240 gives
  // 15360, about 0.234. The product is capped at the largest int32_t.
  const int64_t size = GetCharFmtSize() < 0 ? -int64_t(GetCharFmtSize()) : int64_t(GetCharFmtSize());
  const int32_t scale = int32_t(size * 64 > 0x7FFFFFFF ? 0x7FFFFFFF : size * 64);
  const bool wideOffsets = (font->u.font.flags & kFontFlagWideOffsets) != 0;
  int64_t pen = x;
  for (int i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs[i];
    // A skipped glyph leaves the pen where it is, so it takes no space in the run.
    if (glyph == kNoGlyph || glyph >= font->u.font.glyphCount) continue;
    const uint32_t at = ReadOffset(data, glyph, wideOffsets);
    // Compared unsigned, so an offset above 0x7FFFFFFF is rejected instead of turning negative.
    // The parser then gets only the bytes from the offset to the end of the data.
    if (at >= uint32_t(length)) {
      AbortForCorruptFont();
      return;
    }
    const MATRIX place{scale, 0, 0, scale, int32_t(pen), y};
    MATRIX glyphMatrix;
    MatrixConcat(&place, &local, &glyphMatrix);
    SCharacterParser parser;
    parser.Initialise(context, data + at, length - int32_t(at), &glyphMatrix);
    parser.probe.tagCode = font->tagCode;
    parser.Bind(object);
    parser.SetGlyphFill(fill);
    parser.glyphCoordinateMode = font->tagCode;
    if (!parser.BuildEdges(0, nullptr, 0) || context->Aborted()) return;
    pen += GlyphAdvance(font, advances, glyph, small);
  }
}
