// EDevice's glyph-mode drawing: each glyph's outline, read from its font, is built into the
// owner's display object with the run colour's fill, placed by the advances of the font's
// layout and mapped by the owner's transform; rectangles, borders, lines and clip
// rectangles become edges of the same object.
#include "core/text/EDevice.h"

#include "core/text/ETextOwner.h"
#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"
#include "foundation/ChunkAllocator.h"
#include "render/CRaster.h"
#include "render/ColorTransform.h"
#include "render/RColor.h"
#include "render/REdge.h"
#include "render/SStroker.h"

#include <cstring>

namespace {

constexpr int32_t kSmallTextGrid = 20;
// Text keeps this far inside its field's bounds on every side.
constexpr int32_t kTextInset = 40;
constexpr int32_t kLineWidth = 1;

bool SameColour(const RGBI& a, const RGBI& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Nearest multiple of 20 twips; a remainder of 10 or more rounds up.
int32_t ToSmallTextGrid(int32_t v) {
  int32_t remainder = ((v % kSmallTextGrid) + kSmallTextGrid) % kSmallTextGrid;
  return remainder >= kSmallTextGrid / 2 ? v - remainder + kSmallTextGrid : v - remainder;
}

SPOINT Mapped(const MATRIX& m, int32_t x, int32_t y) {
  SPOINT p{x, y};
  MatrixTransformPoint(&m, &p, &p);
  return p;
}

bool AxisAligned(const MATRIX& m) { return m.b == 0 && m.c == 0; }

// Rounds a supersampled coordinate to the pixel grid of the anti-alias factor: a multiple of
// 2^(factor/2), reached by adding factor/2 and clearing the bits below.
int32_t SnapToPixel(int64_t v, int32_t factor) {
  const int64_t step = int64_t(1) << (factor / 2);
  return int32_t((v + factor / 2) & ~(step - 1));
}

}  // namespace

RColor* EDevice::FindRColor(SRGB colour, RColor*& list) {
  const SShapeContext* context = owner_ ? owner_->ShapeContext() : nullptr;
  const SRGB shown = owner_ ? owner_->TransformColour(colour) : colour;
  RColor wanted;
  std::memset(static_cast<void*>(&wanted), 0, sizeof(RColor));
  wanted.SetSolid(shown);
  uint32_t largest = 0;
  for (RColor* fill = list; fill; fill = fill->next) {
    if (fill->layer > largest) largest = fill->layer;
    if (fill->kind == kRColorSolid && SameColour(fill->colour, wanted.colour)) return fill;
  }
  if (!context || !context->fillPool) return nullptr;
  auto* fill = static_cast<RColor*>(context->fillPool->Alloc());
  if (!fill) return nullptr;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  if (context->raster) fill->SetUp(context->raster);
  fill->layer = largest + 1;
  fill->SetSolid(shown);
  fill->next = list;
  list = fill;
  MATRIX identity;
  MatrixIdentity(&identity);
  SetupColor(context->version, context->raster, fill, identity, ColorTransform());
  return fill;
}

struct EDevice::GlyphPlacement {
  int32_t factor = 1;
  bool snapX = false;
  bool snapY = false;
  bool limited = false;  // glyphs whose origin lies outside [left, right) are skipped
  int32_t left = 0;
  int32_t right = 0;
  SPOINT surface{0, 0};  // subtracted from every device position
  SRECT clip{};
  bool clipped = false;
};

void EDevice::PlaceGlyphRun(const MATRIX& local, bool small, GlyphPlacement& placement) const {
  const SShapeContext* context = owner_->ShapeContext();
  placement.factor = context->Factor();
  const bool aligned = AxisAligned(local);
  if (placement.factor > 1) {
    placement.snapY = small;
    placement.snapX = small || aligned;
  }
  if (aligned && local.a > 0 && local.d > 0) {
    placement.limited = owner_->VisibleRange(&placement.left, &placement.right);
  }
  owner_->SurfaceOrigin(&placement.surface);
  SRECT bounds;
  if (!owner_->CharacterBounds(&bounds)) return;
  RectInset(kTextInset, &bounds);
  const MATRIX transform = owner_->Transform();
  MatrixTransformRectFast(&transform, &bounds, &placement.clip);
  RectOffset(-placement.surface.x, -placement.surface.y, &placement.clip);
  placement.clipped = true;
}

void EDevice::GlyphModeTextOut(int32_t x, int32_t y, const EChar* chars, int count, SRGB colour, int32_t rotation) {
  const SShapeContext* context = owner_ ? owner_->ShapeContext() : nullptr;
  SShapeObject* object = owner_ ? owner_->ShapeObject() : nullptr;
  FontView view;
  if (!context || !object || count <= 0 || !ViewCurrentFont(view)) return;
  uint16_t* glyphs = FindPlatformGlyphs(chars, count);
  RColor* fill = glyphs ? FindRColor(colour, object->fills) : nullptr;
  if (fill) DrawGlyphs(view, glyphs, count, x, y, rotation, fill);
  AllocatorFree(glyphs);
}

void EDevice::DrawGlyphs(const FontView& view, const uint16_t* glyphs, int count, int32_t x, int32_t y,
                         int32_t rotation, RColor* fill) {
  const SShapeContext* context = owner_->ShapeContext();
  SShapeObject* object = owner_->ShapeObject();
  const bool small = IsSmallTextEnabled(view.font);
  if (small) {
    x = ToSmallTextGrid(x);
    y = ToSmallTextGrid(y);
  }
  MATRIX local = owner_->Transform();
  if (rotation != 0) {
    MATRIX turn;
    MatrixRotate(rotation * 65536, &turn);
    MatrixConcat(&turn, &local, &local);
  }
  GlyphPlacement placement;
  PlaceGlyphRun(local, small && rotation == 0, placement);
  if (rotation != 0) placement.limited = false;
  const int64_t size = GetCharFmtSize() < 0 ? -int64_t(GetCharFmtSize()) : int64_t(GetCharFmtSize());
  const int32_t scale = int32_t(size * 64 > 0x7FFFFFFF ? 0x7FFFFFFF : size * 64);
  int64_t pen = x;
  for (int i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs[i];
    if (glyph == kNoGlyph || glyph >= view.font->u.font.glyphCount) continue;
    const int64_t advance = GlyphAdvance(view, glyph, small);
    const MATRIX place{scale, 0, 0, scale, int32_t(pen), y};
    MATRIX glyphMatrix;
    MatrixConcat(&place, &local, &glyphMatrix);
    pen += advance;
    if (placement.limited && (glyphMatrix.tx < placement.left || glyphMatrix.tx >= placement.right)) continue;
    const uint8_t* outline = nullptr;
    int32_t length = 0;
    if (!GlyphOutline(view, glyph, outline, length)) return;
    glyphMatrix.tx -= placement.surface.x;
    glyphMatrix.ty -= placement.surface.y;
    if (placement.snapX) glyphMatrix.tx = SnapToPixel(glyphMatrix.tx, placement.factor);
    if (placement.snapY) glyphMatrix.ty = SnapToPixel(glyphMatrix.ty, placement.factor);
    SCharacterParser parser;
    parser.Initialise(context, outline, length, &glyphMatrix);
    parser.probe.tagCode = view.font->tagCode;
    parser.Bind(object);
    parser.SetGlyphFill(fill);
    parser.glyphCoordinateMode = view.font->tagCode;
    if (!parser.BuildEdges(0, placement.clipped ? &placement.clip : nullptr, 0) || context->Aborted()) return;
  }
}

SShapeObject* EDevice::BorderTarget() const {
  SShapeObject* border = owner_->BorderObject();
  return border ? border : owner_->ShapeObject();
}

bool EDevice::AddRect(SShapeObject* object, const SRECT& rect, RColor* fill) {
  const SShapeContext* context = owner_->ShapeContext();
  if (!context || !context->edgePool || !object || !fill) return false;
  const MATRIX m = owner_->Transform();
  const SPOINT corners[4] = {Mapped(m, rect.xmin, rect.ymin), Mapped(m, rect.xmax, rect.ymin),
                             Mapped(m, rect.xmax, rect.ymax), Mapped(m, rect.xmin, rect.ymax)};
  REdgeAdder adder;
  adder.edgePool = context->edgePool;
  adder.head = &object->edges;
  adder.rule = kFillRuleEvenOdd;
  adder.clamp = 1;
  adder.fill1 = fill;
  for (int i = 0; i < 4; ++i) adder.AddEdge(&corners[i], &corners[(i + 1) % 4]);
  return true;
}

void EDevice::StrokePath(SStroker* stroker, SShapeObject* object, const SPOINT* points, int count, bool closed,
                         RColor* fill) {
  const SShapeContext* context = owner_->ShapeContext();
  if (!stroker || !context || !context->edgePool || !object || !fill || count < 2) return;
  stroker->Init(context->edgePool, &object->edges);
  stroker->minWidth = context->Factor();
  stroker->BeginStroke(kLineWidth, fill);
  const int segments = closed ? count : count - 1;
  for (int i = 0; i < segments; ++i) {
    CURVE line;
    CurveSetLine(&points[i], &points[(i + 1) % count], &line);
    stroker->AddStrokeCurve(&line);
  }
  stroker->EndStroke();
}

void EDevice::GlyphModeFillRect(const SRECT& rect, SRGB colour) {
  SShapeObject* object = owner_ ? owner_->ShapeObject() : nullptr;
  if (!object) return;
  AddRect(object, rect, FindRColor(colour, object->fills));
}

void EDevice::GlyphModeBorderAndBackground(const SRECT& rect, SRGB borderColour, SRGB backgroundColour,
                                           bool hasBorder, bool hasBackground) {
  SShapeObject* object = owner_ ? BorderTarget() : nullptr;
  if (!object) return;
  if (hasBackground) AddRect(object, rect, FindRColor(backgroundColour, object->fills));
  if (!hasBorder) return;
  const MATRIX m = owner_->Transform();
  const SPOINT corners[4] = {Mapped(m, rect.xmin, rect.ymin), Mapped(m, rect.xmax, rect.ymin),
                             Mapped(m, rect.xmax, rect.ymax), Mapped(m, rect.xmin, rect.ymax)};
  StrokePath(GetBorderStroker(), object, corners, 4, true, FindRColor(borderColour, object->fills));
}

void EDevice::GlyphModeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour, bool border) {
  if (!owner_ || lockMode_ != kGlyphMode) return;
  SShapeObject* object = border ? BorderTarget() : owner_->ShapeObject();
  if (!object) return;
  const MATRIX m = owner_->Transform();
  const SPOINT ends[2] = {Mapped(m, x1, y1), Mapped(m, x2, y2)};
  StrokePath(border ? GetBorderStroker() : GetStroker(), object, ends, 2, false, FindRColor(colour, object->fills));
}

void EDevice::GlyphModeClipRect(const SRECT& rect) {
  const SShapeContext* context = owner_ ? owner_->ShapeContext() : nullptr;
  SShapeObject* target = owner_ ? owner_->ClipObject() : nullptr;
  if (!context || !target || lockMode_ != kGlyphMode) return;
  RColor* clip = target->fills;
  while (clip && clip->kind != kRColorClipMask) clip = clip->next;
  if (!clip) {
    clip = CreateShapeClipColor(context);
    if (!clip) return;
    clip->next = target->fills;
    target->fills = clip;
  }
  // The clip is its edges (a transformed rectangle need not stay one); a new rectangle
  // replaces the one before, as two would cancel out under the even-odd rule.
  clip->boundsKnown = 0;
  FreeShapeEdges(context->edgePool, &target->edges);
  AddRect(target, rect, clip);
}
