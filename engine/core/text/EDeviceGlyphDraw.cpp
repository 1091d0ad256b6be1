// EDevice's glyph-mode drawing: each glyph's outline, read from its font, is built into the
// owner's display object with the run colour's fill, placed by the advances of the font's
// layout and mapped by the owner's transform, or copied from the edges kept when it was built
// before; rectangles, borders, lines and clip rectangles become edges of the same object.
#include "core/text/EDevice.h"

#include "core/text/ETextOwner.h"
#include "core/text/GlyphEdgeCache.h"
#include "core/text/TextFieldHost.h"
#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/Fixed.h"
#include "foundation/Wrap32.h"
#include "render/CRaster.h"
#include "render/GlyphMasks.h"
#include "render/ColorTransform.h"
#include "render/RColor.h"
#include "render/REdge.h"
#include "render/SStroker.h"

#include <cstring>
#include <initializer_list>
#include <new>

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

// The kept coverage mask of the glyph at (tx, ty): a glyph with a kept entry finds its mask
// remembered there, or remembers the one found.
const GlyphMask* KeptGlyphMask(GlyphMaskCache* masks, GlyphEdgeCache* edges, GlyphEdgeCache::Entry* entry,
                               const GlyphMaskCache::Key& key, int32_t factor, int32_t tx, int32_t ty) {
  const GlyphMask* mask = entry ? edges->RememberedMask(entry, masks, factor, tx, ty) : nullptr;
  if (!mask) {
    mask = masks->Find(key, factor, tx, ty);
    if (mask && entry) edges->RememberMask(entry, masks, mask);
  }
  return mask;
}

// Notes the glyph whose edges run from first up to stop, placed at (tx, ty), as drawn through
// its coverage mask, made from those edges when it is not kept yet (not one built from a
// replay's entry: the build's memory may free the entries). A glyph without edges needs no
// note; one without a mask leaves its fill's passes to the edges.
void NoteGlyphThroughMask(GlyphMaskCache* masks, GlyphEdgeCache* edges, GlyphEdgeCache::Entry* entry,
                          const GlyphEdgeCache::Key& key, int32_t read, int32_t factor, int32_t tx, int32_t ty,
                          RColor* fill, const REdge* first, const REdge* stop) {
  if (first == stop) return;
  const GlyphMask* mask = KeptGlyphMask(masks, edges, entry, key, factor, tx, ty);
  if (!mask) mask = masks->Build(key, read, factor, tx, ty, fill, first, stop);
  if (mask) NoteGlyphMask(fill, masks, mask, first);
}

// The masks one run's glyphs found, by outline and sub-pixel phase: a run's glyphs share their
// font and matrix (all but the translation), and a page repeats a few glyphs many times.
class RunGlyphMasks {
 public:
  const GlyphMask* Find(GlyphMaskCache* masks, GlyphEdgeCache* edges, const GlyphMaskCache::Key& key, int32_t factor,
                        int32_t tx, int32_t ty) {
    const int32_t px = tx & (factor - 1), py = ty & (factor - 1);
    const uint64_t h =
        (uint64_t(reinterpret_cast<uintptr_t>(key.outline)) ^ uint64_t(px << 4 | py)) * 0x9E3779B97F4A7C15ull;
    Found& at = found_[h >> (64 - kBits)];
    if (at.outline == key.outline && at.length == key.length && at.px == px && at.py == py &&
        at.generation == masks->Generation() && at.mask) {
      return at.mask;
    }
    const GlyphMask* mask = KeptGlyphMask(masks, edges, edges->Lookup(key), key, factor, tx, ty);
    if (mask) at = Found{key.outline, key.length, px, py, masks->Generation(), mask};
    return mask;
  }

 private:
  static constexpr int kBits = 6;
  struct Found {
    const uint8_t* outline;
    int32_t length;
    int32_t px, py;
    uint32_t generation;
    const GlyphMask* mask;
  };
  Found found_[1 << kBits] = {};
};

// Puts a stand-in for the glyph in front of *head when a pass will take it through its kept
// mask: the rasteriser the fill is for draws through masks at the glyph's factor, the glyph
// is axis-aligned and its mask is kept. Anything else builds the edges.
// A stand-in whose note cannot be kept becomes the glyph's edges at once.
bool DrawGlyphStandIn(const SShapeContext* context, GlyphMaskCache* masks, GlyphEdgeCache* edges, RunGlyphMasks& found,
                      const GlyphEdgeCache::Key& key, const MATRIX& glyph, int32_t factor, RColor* fill, REdge** head) {
  const CRaster* raster = context->raster;
  if (!raster || !raster->allowGlyphMasks || !raster->allowCoverage || raster->factor != factor ||
      !AxisAligned(glyph) || fill->slot == 0) {
    return false;
  }
  const GlyphMask* mask = found.Find(masks, edges, key, factor, glyph.tx, glyph.ty);
  if (!mask) return false;
  REdge* standIn = NewGlyphStandIn(context->edgePool, mask, glyph.tx, glyph.ty, fill->slot);
  if (!standIn) return false;
  standIn->next = *head;
  *head = standIn;
  if (!NoteGlyphMask(fill, masks, mask, standIn)) RealiseGlyphStandIn(context->edgePool, standIn);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Kept glyph edges: one block per glyph holding the key, the edges relative to the glyph's
// translation and a copy of the outline's bytes.
namespace {

// A glyph edge as kept: its flags without the fill slots (bits say which of the two named the
// fill) and its coordinates less the glyph's translation, wrapped to 16 bits as edges are.
struct KeptGlyphEdge {
  uint32_t flags;
  int16_t x0, y0, cx, cy, x2, y2;
};

constexpr uint32_t kKeptGlyphFill1 = 1u;
constexpr uint32_t kKeptGlyphFill2 = 2u;
constexpr uint32_t kKeptGlyphFillBits = kEdgeFill1Mask | kEdgeFill2Mask;

int16_t KeptGlyphMoved(int32_t v, int32_t by) { return int16_t(uint16_t(uint32_t(v) + uint32_t(by))); }
int16_t KeptGlyphLess(int32_t v, int32_t by) { return int16_t(uint16_t(uint32_t(v) - uint32_t(by))); }

// A coverage mask found for the glyph, and the mask cache and generation it lives in.
struct RememberedGlyphMask {
  const GlyphMask* mask;
  const GlyphMaskCache* cache;
  uint32_t generation;
};

}  // namespace

struct GlyphEdgeCache::Entry {
  // Masks at a few sub-pixel phases: a page's lines need not start on whole pixels.
  static constexpr int kRememberedMasks = 4;

  Entry* next;
  uint32_t hash;
  Key key;  // key.outline points at the copy after the edges
  int32_t edgeCount;
  size_t bytes;
  uint32_t* fillMarks;  // per edge: kKeptGlyphFill1 | kKeptGlyphFill2
  RememberedGlyphMask masks[kRememberedMasks];
  int32_t nextMask;  // the slot the next mask remembered takes

  KeptGlyphEdge* Edges() { return reinterpret_cast<KeptGlyphEdge*>(this + 1); }
  const KeptGlyphEdge* Edges() const { return reinterpret_cast<const KeptGlyphEdge*>(this + 1); }
};

GlyphEdgeCache::GlyphEdgeCache(Allocator* allocator, size_t bound) : allocator_(allocator), bound_(bound) {}

GlyphEdgeCache::~GlyphEdgeCache() { Clear(); }

void GlyphEdgeCache::SetBound(size_t bound) {
  bound_ = bound;
  if (bytes_ > bound_) Clear();
}

void GlyphEdgeCache::Clear() {
  if (replaying_) {
    clearWanted_ = true;
    return;
  }
  clearWanted_ = false;
  AllocatorFreeChains(buckets_);
  bytes_ = 0;
  entries_ = 0;
}

const GlyphEdgeCache::Entry* GlyphEdgeCache::Find(const Key& key, uint32_t hash) const {
  if (!key.outline || key.length <= 0) return nullptr;
  for (const Entry* e = buckets_[hash % kBuckets]; e; e = e->next) {
    if (e->hash == hash && key.HeldBy(e->key)) return e;
  }
  return nullptr;
}

bool GlyphEdgeCache::Replay(const Key& key, int32_t tx, int32_t ty, const RColor* fill, ChunkAllocator* pool,
                            REdge** head, int32_t* read, Entry** found) {
  if (found) *found = nullptr;
  if (entries_ == 0 || !pool || !head) return false;
  Entry* entry = const_cast<Entry*>(Find(key, key.Hash()));
  if (!entry) return false;
  if (read) *read = entry->key.length;
  const uint32_t slot = fill ? fill->slot & kEdgeFill1Mask : 0;
  const KeptGlyphEdge* kept = entry->Edges();
  replaying_ = true;
  // The build stored its first edge first, each in front of the list: the kept list order
  // is last-stored first, so the copies go in from the end.
  for (int32_t i = entry->edgeCount - 1; i >= 0; --i) {
    auto* edge = static_cast<REdge*>(pool->Alloc());
    if (!edge) continue;
    const KeptGlyphEdge& k = kept[i];
    const uint32_t marks = entry->fillMarks[i];
    edge->bucketNext = nullptr;
    edge->flags =
        k.flags | ((marks & kKeptGlyphFill1) ? slot : 0) | ((marks & kKeptGlyphFill2) ? slot << kEdgeFill2Shift : 0);
    edge->x0 = KeptGlyphMoved(k.x0, tx);
    edge->y0 = KeptGlyphMoved(k.y0, ty);
    edge->cx = KeptGlyphMoved(k.cx, tx);
    edge->cy = KeptGlyphMoved(k.cy, ty);
    edge->x2 = KeptGlyphMoved(k.x2, tx);
    edge->y2 = KeptGlyphMoved(k.y2, ty);
    edge->next = *head;
    *head = edge;
  }
  replaying_ = false;
  if (clearWanted_) {
    Clear();
  } else if (found) {
    *found = entry;
  }
  return true;
}

const GlyphMask* GlyphEdgeCache::RememberedMask(const Entry* entry, const GlyphMaskCache* masks, int32_t factor,
                                                int32_t tx, int32_t ty) const {
  if (!entry || !masks) return nullptr;
  const int32_t px = tx & (factor - 1), py = ty & (factor - 1);
  for (const RememberedGlyphMask& r : entry->masks) {
    if (r.mask && r.cache == masks && r.generation == masks->Generation() && r.mask->factor == factor &&
        r.mask->phaseX == px && r.mask->phaseY == py) {
      return r.mask;
    }
  }
  return nullptr;
}

void GlyphEdgeCache::RememberMask(Entry* entry, const GlyphMaskCache* masks, const GlyphMask* mask) {
  if (!entry || !masks || !mask || mask->key.length > entry->key.length) return;
  entry->masks[entry->nextMask] = RememberedGlyphMask{mask, masks, masks->Generation()};
  entry->nextMask = (entry->nextMask + 1) % Entry::kRememberedMasks;
}

void GlyphEdgeCache::Record(const Key& key, int32_t read, int32_t tx, int32_t ty, const RColor* fill,
                            const REdge* first, const REdge* stop) {
  if (!allocator_ || !fill || !key.outline || read <= 0 || read > key.length) return;
  const uint32_t slot = fill->slot & kEdgeFill1Mask;
  if (slot == 0) return;
  const uint32_t hash = key.Hash();
  if (Find(key, hash)) return;
  int64_t count = 0;
  for (const REdge* e = first; e && e != stop; e = e->next) {
    const uint32_t s1 = e->flags & kEdgeFill1Mask, s2 = (e->flags & kEdgeFill2Mask) >> kEdgeFill2Shift;
    if ((s1 != 0 && s1 != slot) || (s2 != 0 && s2 != slot)) return;
    if (++count > 0xFFFF) return;
  }
  const size_t bytes = sizeof(Entry) + size_t(count) * (sizeof(KeptGlyphEdge) + sizeof(uint32_t)) + size_t(read);
  if (bytes > bound_) return;
  if (bytes_ + bytes > bound_) Clear();
  void* block = AllocatorAlloc(allocator_, bytes);
  if (!block) return;
  auto* entry = new (block) Entry();
  KeptGlyphEdge* kept = entry->Edges();
  entry->fillMarks = reinterpret_cast<uint32_t*>(kept + count);
  auto* outline = reinterpret_cast<uint8_t*>(entry->fillMarks + count);
  std::memcpy(outline, key.outline, size_t(read));
  entry->key = key;
  entry->key.outline = outline;
  entry->key.length = read;
  entry->hash = hash;
  entry->edgeCount = int32_t(count);
  entry->bytes = bytes;
  int32_t i = 0;
  for (const REdge* e = first; e && e != stop; e = e->next, ++i) {
    kept[i] = KeptGlyphEdge{e->flags & ~kKeptGlyphFillBits, KeptGlyphLess(e->x0, tx), KeptGlyphLess(e->y0, ty),
                            KeptGlyphLess(e->cx, tx),       KeptGlyphLess(e->cy, ty), KeptGlyphLess(e->x2, tx),
                            KeptGlyphLess(e->y2, ty)};
    entry->fillMarks[i] =
        ((e->flags & kEdgeFill1Mask) ? kKeptGlyphFill1 : 0) | ((e->flags & kEdgeFill2Mask) ? kKeptGlyphFill2 : 0);
  }
  Entry*& bucket = buckets_[hash % kBuckets];
  entry->next = bucket;
  bucket = entry;
  bytes_ += bytes;
  ++entries_;
}

// ---------------------------------------------------------------------------------------
// Drawing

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

// The kept glyph edges when this run may use them: a run whose clip lies outside the
// coordinate clamp's limits has its edges cut and clamped where they lie, and is built.
GlyphEdgeCache* EDevice::KeptGlyphEdges(const GlyphPlacement& placement) {
  if (!fieldHost_) return nullptr;
  if (placement.clipped && !RectIsEmpty(&placement.clip)) {
    const SRECT& b = placement.clip;
    if (b.xmin < -kShapeClampLimit || b.xmax > kShapeClampLimit || b.ymin < -kShapeClampLimit ||
        b.ymax > kShapeClampLimit) {
      return nullptr;
    }
  }
  return fieldHost_->GlyphEdges();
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
  GlyphEdgeCache* edges = KeptGlyphEdges(placement);
  // Masks are made from kept edges: the glyphs whose edges are cut and clamped have none.
  GlyphMaskCache* masks = edges && placement.factor > 1 ? fieldHost_->GlyphMasks() : nullptr;
  const int64_t size = GetCharFmtSize() < 0 ? -int64_t(GetCharFmtSize()) : int64_t(GetCharFmtSize());
  const int32_t scale = int32_t(size * 64 > 0x7FFFFFFF ? 0x7FFFFFFF : size * 64);
  int64_t pen = x;
  RunGlyphMasks found;
  // Under a transform without turn or skew, the run's glyphs share their matrix but for the
  // horizontal translation: it is made once, and each glyph works out only its own.
  const bool straight = AxisAligned(local);
  MATRIX runMatrix;
  const MATRIX runPlace{scale, 0, 0, scale, 0, y};
  MatrixConcat(&runPlace, &local, &runMatrix);
  for (int i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs[i];
    if (glyph == kNoGlyph || glyph >= view.font->u.font.glyphCount) continue;
    const int64_t advance = GlyphAdvance(view, glyph, small);
    MATRIX glyphMatrix = runMatrix;
    if (!straight) {
      const MATRIX place{scale, 0, 0, scale, int32_t(pen), y};
      MatrixConcat(&place, &local, &glyphMatrix);
    }
    // The translation is worked out apart and put in the matrix once.
    int32_t tx = straight ? Add32(FixedMul(int32_t(pen), local.a), local.tx) : glyphMatrix.tx;
    int32_t ty = glyphMatrix.ty;
    pen += advance;
    if (placement.limited && (tx < placement.left || tx >= placement.right)) continue;
    const uint8_t* outline = nullptr;
    int32_t length = 0;
    if (!GlyphOutline(view, glyph, outline, length)) return;
    tx -= placement.surface.x;
    ty -= placement.surface.y;
    if (placement.snapX) tx = SnapToPixel(tx, placement.factor);
    if (placement.snapY) ty = SnapToPixel(ty, placement.factor);
    glyphMatrix.tx = tx;
    glyphMatrix.ty = ty;
    const GlyphEdgeCache::Key key{outline,       length,        glyphMatrix.a,     glyphMatrix.b,
                                  glyphMatrix.c, glyphMatrix.d, view.font->tagCode};
    if (masks &&
        DrawGlyphStandIn(context, masks, edges, found, key, glyphMatrix, placement.factor, fill, &object->edges)) {
      object->paintDirectly = 0;
      if (context->Aborted()) return;
      continue;
    }
    REdge* const before = object->edges;
    int32_t read = 0;
    GlyphEdgeCache::Entry* entry = nullptr;
    if (edges &&
        edges->Replay(key, glyphMatrix.tx, glyphMatrix.ty, fill, context->edgePool, &object->edges, &read, &entry)) {
      object->paintDirectly = 0;
      if (context->Aborted()) return;
    } else {
      SCharacterParser parser;
      parser.Initialise(context, outline, length, &glyphMatrix);
      parser.probe.tagCode = view.font->tagCode;
      parser.Bind(object);
      parser.SetGlyphFill(fill);
      parser.glyphCoordinateMode = view.font->tagCode;
      if (!parser.BuildEdges(0, placement.clipped ? &placement.clip : nullptr, 0) || context->Aborted()) return;
      read = parser.parser.pos;
      if (edges) edges->Record(key, read, glyphMatrix.tx, glyphMatrix.ty, fill, object->edges, before);
    }
    if (masks) {
      NoteGlyphThroughMask(masks, edges, entry, key, read, placement.factor, glyphMatrix.tx, glyphMatrix.ty, fill,
                           object->edges, before);
    }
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

void EDevice::GlyphModeBorderAndBackground(const SRECT& rect, SRGB borderColour, SRGB backgroundColour, bool hasBorder,
                                           bool hasBackground) {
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
