// Glyph coverage masks: the cache that scans and keeps them, the notes a fill keeps of the
// glyphs it draws through them, and the one-colour pass that adds them into its cells.
#include "render/GlyphMasks.h"

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/EngineMemory.h"
#include "render/CoverKernels.h"
#include "render/CoverReplay.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr uint32_t kMaskSlotBits = kEdgeFill1Mask | kEdgeFill2Mask;

uint32_t MaskFill1Slot(uint32_t flags) { return flags & kEdgeFill1Mask; }
uint32_t MaskFill2Slot(uint32_t flags) { return (flags >> kEdgeFill2Shift) & kEdgeFill1Mask; }

// Floor division by 2^s of a value that may be negative.
int32_t MaskFloorShift(int32_t v, int32_t s) { return v >= 0 ? v >> s : -((-v + (1 << s) - 1) >> s); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The cache

GlyphMaskCache::GlyphMaskCache(EngineMemory* globals, size_t bound)
    : globals_(globals), allocator_(globals ? globals->MainAllocator() : nullptr), bound_(bound) {}

GlyphMaskCache::~GlyphMaskCache() {
  Clear();
  // Nothing outlives the cache that could still hold one.
  while (orphans_) {
    GlyphMask* next = orphans_->next;
    AllocatorFree(orphans_);
    orphans_ = next;
  }
  if (builderFill_) {
    builderFill_->FreeCache();
    AllocatorFree(builderFill_);
  }
  AllocatorDelete(builder_);
}

void GlyphMaskCache::SetBound(size_t bound) {
  bound_ = bound;
  if (bytes_ > bound_) Clear();
}

void GlyphMaskCache::Clear() {
  ++generation_;
  for (GlyphMask*& bucket : buckets_) {
    for (GlyphMask* m = bucket; m;) {
      GlyphMask* next = m->next;
      if (m->pins > 0) {
        m->orphaned = true;
        m->next = orphans_;
        orphans_ = m;
      } else {
        AllocatorFree(m);
      }
      m = next;
    }
    bucket = nullptr;
  }
  bytes_ = 0;
  entries_ = 0;
}

const GlyphMask* GlyphMaskCache::Find(const Key& key, int32_t factor, int32_t tx, int32_t ty) const {
  if (entries_ == 0 || !key.outline || key.length <= 0) return nullptr;
  const int32_t px = tx & (factor - 1), py = ty & (factor - 1);
  const uint32_t hash = key.Hash({factor, px, py});
  for (const GlyphMask* m = buckets_[hash % kBuckets]; m; m = m->next) {
    if (m->hash == hash && m->factor == factor && m->phaseX == px && m->phaseY == py && key.HeldBy(m->key)) {
      return m;
    }
  }
  return nullptr;
}

void GlyphMaskCache::Pin(const GlyphMask* mask) { ++const_cast<GlyphMask*>(mask)->pins; }

void GlyphMaskCache::Unpin(const GlyphMask* mask) {
  auto* m = const_cast<GlyphMask*>(mask);
  if (m->pins <= 0 || --m->pins > 0 || !m->orphaned) return;
  GlyphMaskCache* cache = m->owner;
  for (GlyphMask** link = &cache->orphans_; *link; link = &(*link)->next) {
    if (*link == m) {
      *link = m->next;
      break;
    }
  }
  AllocatorFree(m);
}

bool GlyphMaskCache::ReadyBuilder() {
  if (builder_ && builderFill_) return true;
  if (!allocator_) return false;
  if (!builder_) builder_ = AllocatorNew<CRaster>(allocator_, globals_, nullptr, &builderPlayer_);
  if (!builder_ || !builder_->poolsReady) return false;
  auto* fill = static_cast<RColor*>(AllocatorAlloc(allocator_, sizeof(RColor)));
  if (!fill) return false;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(builder_);
  fill->SetSolid(SRGB{0, 0, 0, 255});
  if (fill->slot == 0) {
    fill->FreeCache();
    AllocatorFree(fill);
    return false;
  }
  builderFill_ = fill;
  return true;
}

const GlyphMask* GlyphMaskCache::Build(const Key& key, int32_t read, int32_t factor, int32_t tx, int32_t ty,
                                       const RColor* fill, const REdge* first, const REdge* stop) {
  if (!allocator_ || !fill || !key.outline || read <= 0 || read > key.length || (factor != 2 && factor != 4)) {
    return nullptr;
  }
  const uint32_t slot = fill->slot & kEdgeFill1Mask;
  if (slot == 0 || first == stop) return nullptr;
  if (const GlyphMask* kept = Find(key, factor, tx, ty)) return kept;
  const int32_t m = factor - 1, s = factor >> 1;
  const int32_t ox = tx & ~m, oy = ty & ~m;
  int32_t count = 0;
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (const REdge* e = first; e && e != stop; e = e->next) {
    const uint32_t s1 = MaskFill1Slot(e->flags), s2 = MaskFill2Slot(e->flags);
    if ((s1 != 0 && s1 != slot) || (s2 != 0 && s2 != slot)) return nullptr;
    for (const int32_t x : {int32_t(e->x0), int32_t(e->cx), int32_t(e->x2)}) {
      minX = std::min(minX, x - ox);
      maxX = std::max(maxX, x - ox);
    }
    for (const int32_t y : {int32_t(e->y0), int32_t(e->cy), int32_t(e->y2)}) {
      minY = std::min(minY, y - oy);
      maxY = std::max(maxY, y - oy);
    }
    if (++count > 0xFFFF) return nullptr;
  }
  if (count == 0 || minX < INT16_MIN || maxX > INT16_MAX || minY < INT16_MIN || maxY > INT16_MAX) return nullptr;
  // The control points' box and a pixel of room on each side (curves stepped by differences
  // may pass their hull a little; the scan fails if they pass the room).
  const int32_t left = MaskFloorShift(minX, s) - 1, top = MaskFloorShift(minY, s);
  const int32_t width = MaskFloorShift(maxX + m, s) + 1 - left;
  const int32_t height = std::max(1, MaskFloorShift(maxY + m, s) - top);
  if (width > kMaxSide || height > kMaxSide || !ReadyBuilder()) return nullptr;
  const size_t scanned = size_t(width) * size_t(height);

  // The edges moved to the box's corner, naming the builder's fill, and the scan's words, in
  // a block of their own.
  const size_t scratchBytes = size_t(count) * sizeof(REdge) + scanned * sizeof(uint16_t);
  void* scratch = AllocatorAlloc(allocator_, scratchBytes);
  if (!scratch) return nullptr;
  auto* moved = static_cast<REdge*>(scratch);
  auto* words = reinterpret_cast<uint16_t*>(moved + count);
  std::memset(words, 0, scanned * sizeof(uint16_t));
  const uint32_t builderSlot = builderFill_->slot & kEdgeFill1Mask;
  const int32_t bx = ox + left * factor, by = oy + top * factor;
  int32_t i = 0;
  for (const REdge* e = first; e && e != stop; e = e->next, ++i) {
    REdge& t = moved[i];
    t.next = i + 1 < count ? &moved[i + 1] : nullptr;
    t.bucketNext = nullptr;
    t.flags = (e->flags & ~kMaskSlotBits) | (MaskFill1Slot(e->flags) ? builderSlot : 0) |
              (MaskFill2Slot(e->flags) ? builderSlot << kEdgeFill2Shift : 0);
    t.x0 = int16_t(e->x0 - bx);
    t.y0 = int16_t(e->y0 - by);
    t.cx = int16_t(e->cx - bx);
    t.cy = int16_t(e->cy - by);
    t.x2 = int16_t(e->x2 - bx);
    t.y2 = int16_t(e->y2 - by);
  }
  uint8_t signs = 0;
  if (!builder_->ScanSamples(moved, factor, width, height, words, &signs)) {
    AllocatorFree(scratch);
    return nullptr;
  }
  // The mask keeps the pixels between the first and last that hold samples, and the bounds
  // of the samples themselves (a pass needs only those inside its clips).
  const uint32_t lane = (1u << factor) - 1;
  int32_t x0 = width, x1 = 0, y0 = height, y1 = 0;
  int32_t sx0 = INT32_MAX, sx1 = INT32_MIN, sy0 = INT32_MAX, sy1 = INT32_MIN;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t w = words[size_t(y) * size_t(width) + size_t(x)];
      if (w == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
      uint32_t columns = 0;
      for (int32_t r = 0; r < factor; ++r) {
        const uint32_t row = (w >> (r * factor)) & lane;
        if (row == 0) continue;
        columns |= row;
        sy0 = std::min(sy0, y * factor + r);
        sy1 = std::max(sy1, y * factor + r + 1);
      }
      sx0 = std::min(sx0, x * factor + __builtin_ctz(columns));
      sx1 = std::max(sx1, x * factor + 32 - __builtin_clz(columns));
    }
  }
  if (x0 >= x1) x0 = x1 = y0 = y1 = sx0 = sx1 = sy0 = sy1 = 0;
  const int32_t keptWidth = x1 - x0, keptHeight = y1 - y0;
  const size_t pixels = size_t(keptWidth) * size_t(keptHeight);
  const size_t bytes =
      sizeof(GlyphMask) + size_t(count) * sizeof(GlyphMaskEdge) + pixels * (sizeof(uint16_t) + 1) + size_t(read);
  if (bytes > bound_) {
    AllocatorFree(scratch);
    return nullptr;
  }
  if (bytes_ + bytes > bound_) Clear();
  void* block = AllocatorAlloc(allocator_, bytes);
  if (!block) {
    AllocatorFree(scratch);
    return nullptr;
  }
  auto* mask = new (block) GlyphMask();
  mask->edgeCount = count;
  mask->width = keptWidth;
  mask->height = keptHeight;
  auto* kept = reinterpret_cast<GlyphMaskEdge*>(mask + 1);
  mask->toggles = true;
  mask->winds = true;
  mask->signs = signs;
  mask->owner = this;
  mask->pins = 0;
  mask->orphaned = false;
  mask->downEdges = mask->paintingEdges = 0;
  mask->edgeTop = INT32_MAX;
  mask->edgeBottom = INT32_MIN;
  i = 0;
  for (const REdge* e = first; e && e != stop; e = e->next, ++i) {
    if (e->y0 < e->y2) {
      ++mask->downEdges;
      if ((e->flags & kMaskSlotBits) != 0) ++mask->paintingEdges;
      mask->edgeTop = std::min(mask->edgeTop, int32_t(int16_t(e->y0 - oy)));
      mask->edgeBottom = std::max(mask->edgeBottom, int32_t(int16_t(e->y2 - oy)));
    }
    if ((e->flags >> kEdgeRuleShift) == kFillRuleWinding)
      mask->toggles = false;
    else
      mask->winds = false;
    const uint32_t marks =
        (MaskFill1Slot(e->flags) ? kGlyphMaskFill1 : 0) | (MaskFill2Slot(e->flags) ? kGlyphMaskFill2 : 0);
    kept[i] = GlyphMaskEdge{e->flags & ~kMaskSlotBits, marks,
                            int16_t(e->x0 - ox),       int16_t(e->y0 - oy),
                            int16_t(e->cx - ox),       int16_t(e->cy - oy),
                            int16_t(e->x2 - ox),       int16_t(e->y2 - oy)};
  }
  auto* samples = const_cast<uint16_t*>(mask->Samples());
  auto* counts = const_cast<uint8_t*>(mask->Counts());
  for (int32_t y = 0; y < keptHeight; ++y) {
    const uint16_t* from = words + size_t(y + y0) * size_t(width) + size_t(x0);
    for (int32_t x = 0; x < keptWidth; ++x) {
      samples[size_t(y) * size_t(keptWidth) + size_t(x)] = from[x];
      counts[size_t(y) * size_t(keptWidth) + size_t(x)] = uint8_t(__builtin_popcount(from[x]));
    }
  }
  AllocatorFree(scratch);
  auto* outline = counts + pixels;
  std::memcpy(outline, key.outline, size_t(read));
  mask->key = key;
  mask->key.outline = outline;
  mask->key.length = read;
  mask->factor = factor;
  mask->phaseX = tx & m;
  mask->phaseY = ty & m;
  mask->left = left + x0;
  mask->top = top + y0;
  mask->sampleLeft = sx0 - x0 * factor;
  mask->sampleRight = sx1 - x0 * factor;
  mask->sampleTop = sy0 - y0 * factor;
  mask->sampleBottom = sy1 - y0 * factor;
  mask->bytes = bytes;
  mask->hash = key.Hash({factor, mask->phaseX, mask->phaseY});
  GlyphMask*& bucket = buckets_[mask->hash % kBuckets];
  mask->next = bucket;
  bucket = mask;
  bytes_ += bytes;
  ++entries_;
  return mask;
}

// ---------------------------------------------------------------------------------------
// Notes

bool NoteGlyphMask(RColor* fill, GlyphMaskCache* cache, const GlyphMask* mask, const REdge* first) {
  if (!fill || !cache || !mask || !first) return false;
  GlyphMaskRun* run = fill->glyphMasks;
  const uint32_t generation = cache->Generation();
  if (run && (run->broken || run->cache != cache || run->generation != generation)) {
    run->broken = true;
    return false;
  }
  if (!run || run->count == run->capacity) {
    const int32_t capacity = run ? run->capacity * 2 : 32;
    const size_t bytes = sizeof(GlyphMaskRun) + size_t(capacity - 1) * sizeof(GlyphMaskRun::Note);
    auto* grown = static_cast<GlyphMaskRun*>(AllocatorAlloc(cache->NoteAllocator(), bytes));
    // The allocation may have freed the masks under memory pressure.
    if (!grown || cache->Generation() != generation) {
      AllocatorFree(grown);
      if (run) run->broken = true;
      return false;
    }
    if (run) {
      std::memcpy(static_cast<void*>(grown), run,
                  sizeof(GlyphMaskRun) + size_t(run->count - 1) * sizeof(GlyphMaskRun::Note));
      AllocatorFree(run);
    } else {
      grown->cache = cache;
      grown->generation = generation;
      grown->broken = false;
      grown->count = 0;
      grown->seen = 0;
      grown->due = 0;
    }
    grown->capacity = capacity;
    run = grown;
    fill->glyphMasks = run;
  }
  run->notes[run->count++] = GlyphMaskRun::Note{mask, first};
  return true;
}

void FreeGlyphMaskRun(RColor* fill) {
  if (!fill || !fill->glyphMasks) return;
  AllocatorFree(fill->glyphMasks);
  fill->glyphMasks = nullptr;
}

// ---------------------------------------------------------------------------------------
// Glyph stand-ins: the mask rides in the stand-in's bucket link, which no list reader follows
// (only a bucketed edge's link is read, and a stand-in is never bucketed).

const GlyphMask* GlyphStandInMask(const REdge* standIn) {
  return reinterpret_cast<const GlyphMask*>(standIn->bucketNext);
}

REdge* NewGlyphStandIn(ChunkAllocator* pool, const GlyphMask* mask, int32_t tx, int32_t ty, uint32_t slot) {
  if (!pool || !mask || mask->edgeCount <= 0) return nullptr;
  auto* standIn = static_cast<REdge*>(pool->Alloc());
  if (!standIn) return nullptr;
  const int32_t m = mask->factor - 1;
  const GlyphMaskEdge& first = mask->Edges()[0];
  const int16_t x = int16_t(uint16_t(uint32_t(first.x0) + uint32_t(tx & ~m)));
  const int16_t y = int16_t(uint16_t(uint32_t(first.y0) + uint32_t(ty & ~m)));
  standIn->next = nullptr;
  standIn->bucketNext = reinterpret_cast<REdge*>(const_cast<GlyphMask*>(mask));
  standIn->flags = (kGlyphStandInRule << kEdgeRuleShift) | (slot & kEdgeFill1Mask);
  standIn->x0 = standIn->cx = standIn->x2 = x;
  standIn->y0 = standIn->cy = standIn->y2 = y;
  GlyphMaskCache::Pin(mask);
  return standIn;
}

void ReleaseGlyphStandIn(REdge* standIn) {
  const GlyphMask* mask = GlyphStandInMask(standIn);
  standIn->bucketNext = nullptr;
  standIn->flags = 0;
  if (mask) GlyphMaskCache::Unpin(mask);
}

void BuildGlyphStandInEdges(const REdge* standIn, ChunkAllocator* pool, REdge* first, REdge** last) {
  const GlyphMask* mask = GlyphStandInMask(standIn);
  const GlyphMaskEdge* kept = mask->Edges();
  const uint32_t slot = standIn->flags & kEdgeFill1Mask;
  const int32_t dx = int32_t(standIn->x0) - kept[0].x0, dy = int32_t(standIn->y0) - kept[0].y0;
  REdge* const after = first->next;
  REdge* at = nullptr;
  for (int32_t k = 0; k < mask->edgeCount; ++k) {
    REdge* e = k == 0 ? first : static_cast<REdge*>(pool ? pool->Alloc() : nullptr);
    if (!e) continue;
    const GlyphMaskEdge& g = kept[k];
    e->bucketNext = nullptr;
    e->flags = g.flags | ((g.marks & kGlyphMaskFill1) ? slot : 0) |
               ((g.marks & kGlyphMaskFill2) ? slot << kEdgeFill2Shift : 0);
    e->x0 = int16_t(g.x0 + dx);
    e->y0 = int16_t(g.y0 + dy);
    e->cx = int16_t(g.cx + dx);
    e->cy = int16_t(g.cy + dy);
    e->x2 = int16_t(g.x2 + dx);
    e->y2 = int16_t(g.y2 + dy);
    if (at) at->next = e;
    at = e;
  }
  at->next = after;
  *last = at;
}

REdge* RealiseGlyphStandIn(ChunkAllocator* pool, REdge* standIn) {
  const GlyphMask* mask = GlyphStandInMask(standIn);
  REdge* last = standIn;
  BuildGlyphStandInEdges(standIn, pool, standIn, &last);
  GlyphMaskCache::Unpin(mask);
  return last;
}

void RealiseGlyphStandIns(ChunkAllocator* pool, REdge* edges) {
  for (REdge* e = edges; e; e = e->next) {
    if (IsGlyphStandIn(e)) e = RealiseGlyphStandIn(pool, e);
  }
}

// ---------------------------------------------------------------------------------------
// Stand-ins in a pass

// Adds the stand-in's glyph whole when the mask pass may take it: the lists are kept, the
// mask is of the pass's factor, the pass may go through masks, and the glyph lies inside the
// clip's rows (so that its downward edges are the ones AddEdges would bucket, and its rows
// add to the pass's as theirs would). Else its edges are built and bucketed here, in the
// order the list has them. Answers whether anything was bucketed or added.
bool CRaster::AddGlyphStandIn(const REdge* standIn) {
  const GlyphMask* mask = GlyphStandInMask(standIn);
  const int32_t dy = int32_t(standIn->y0) - mask->Edges()[0].y0;
  const int64_t top = int64_t(mask->edgeTop) + dy, bottom = int64_t(mask->edgeBottom) + dy;
  if (addedListsKept && mask->factor == factor && allowGlyphMasks && allowCoverage && mask->downEdges > 0 &&
      top >= clip.ymin && bottom <= clip.ymax) {
    ++glyphStandIns;
    bucketedEdges += mask->downEdges;
    if (top < topY) topY = int32_t(top);
    if (bottom > bottomY) bottomY = int32_t(bottom);
    return true;
  }
  const int32_t before = bucketedEdges;
  BucketGlyphStandIn(standIn);
  return bucketedEdges != before;
}

void CRaster::BucketGlyphStandIn(const REdge* standIn) {
  auto* first = glyphEdgePoolReady ? static_cast<REdge*>(glyphEdgePool.Alloc()) : nullptr;
  if (!first) {
    Abort(ZI_ErrorOutOfMemory);
    return;
  }
  first->next = nullptr;
  REdge* last = nullptr;
  BuildGlyphStandInEdges(standIn, &glyphEdgePool, first, &last);
  for (REdge* e = first; e; e = e->next) BucketEdge(e);
}

// Buckets the pass's edges again, each stand-in's glyph as its edges: the buckets then hold
// what they would have held had the lists held the edges.
void CRaster::BuildGlyphStandIns() {
  if (glyphStandIns == 0 || !buckets) return;
  glyphStandIns = 0;
  std::memset(buckets, 0, size_t(rowCount) * sizeof(REdge*));
  topY = INT32_MAX;
  bottomY = 0;
  bucketedEdges = 0;
  for (int32_t k = 0; k < addedListCount; ++k) {
    for (REdge* e = const_cast<REdge*>(addedLists[k]); e; e = e->next) {
      if (IsGlyphStandIn(e))
        BucketGlyphStandIn(e);
      else
        BucketEdge(e);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The pass

struct GlyphMaskPlace {
  const GlyphMask* mask;
  // The mask's words and box, kept with the place: the rows read them for every place they
  // pass, and the places lie together where the masks do not.
  const uint16_t* samples;
  int32_t width;
  int32_t bottom;  // the pixel row below the box
  int32_t x;       // pixel of the box's top left corner
  int32_t y;
  // A mask whose samples cross its clips adds only those inside (supersampled).
  bool clipped;
  SRECT inside;
};

namespace {

// A clip mask of the pass that is a rectangle: two vertical edges over the same rows.
struct MaskClip {
  const RColor* fill;
  int32_t edges;
  int32_t x[2];
  int32_t y0, y2;
};
constexpr int kMaxMaskClips = 8;

MaskClip* FindMaskClip(MaskClip* clips, int count, const RColor* fill) {
  for (int i = 0; i < count; ++i) {
    if (clips[i].fill == fill) return &clips[i];
  }
  return nullptr;
}

// Whether the edge toggles only the clip, as one side of a rectangle does.
bool IsMaskClipSide(const REdge* e, const RColor* f1, const RColor* f2) {
  if (!(e->flags & kEdgeLine) || e->x0 != e->x2) return false;
  const uint32_t rule = e->flags >> kEdgeRuleShift;
  if (rule == kFillRuleEvenOdd) return f1 != nullptr;
  return rule == kFillRuleEdge && (f1 == nullptr) != (f2 == nullptr);
}

// An edge's flags as its mask's edge names the fill whose own slot bits are own, by which of
// the two slots the mask's edge marked (its marks & 3).
void MaskEdgeSlotBits(uint32_t own, uint32_t bits[4]) {
  bits[0] = 0;
  bits[1] = own;
  bits[2] = own << kEdgeFill2Shift;
  bits[3] = own | (own << kEdgeFill2Shift);
}

// Whether the edge is the mask's edge g moved by (dx, dy), naming the fill as g marks it.
inline bool IsMaskEdgeMoved(const REdge* e, const GlyphMaskEdge& g, const uint32_t slotBits[4], int32_t dx,
                            int32_t dy) {
  return e->flags == (g.flags | slotBits[g.marks & 3u]) && e->x0 == g.x0 + dx && e->cx == g.cx + dx &&
         e->x2 == g.x2 + dx && e->y0 == g.y0 + dy && e->cy == g.cy + dy && e->y2 == g.y2 + dy;
}

// The edges of the noted glyphs checked against their masks along the walk of the pass's
// lists, where they lie: a fill's glyphs were put each in front of the one before, so its
// notes are met last first, each glyph's edges one after another from its first. The check
// holds only for a walk that met every note so (met); any other order leaves it to the notes.
struct GlyphChainCheck {
  bool met = true;
  RColor* fill = nullptr;  // the fill of the glyph being followed
  const GlyphMaskEdge* kept = nullptr;
  int32_t left = 0;  // edges of the glyph being followed still to come
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t slotBits[4] = {};

  // Whether the edge is the next of the glyph followed as its mask has it; named tells
  // whether it names the fill at all.
  bool Matches(const REdge* e, bool* named = nullptr) {
    const GlyphMaskEdge& g = *kept++;
    --left;
    if (named) *named = (g.marks & 3u) != 0;
    return IsMaskEdgeMoved(e, g, slotBits, dx, dy);
  }
  // Begins following the note's glyph when e is its first edge and the next the fill's notes
  // are due; false when its edges cannot be its mask's moved by whole pixels. A glyph's
  // stand-in is the glyph whole: nothing is left to follow.
  bool Begin(const REdge* e, RColor* f, int32_t factor, int32_t m) {
    GlyphMaskRun* run = f->glyphMasks;
    if (run->due == 0 || run->notes[run->due - 1].first != e) {
      met = false;
      return true;
    }
    const GlyphMask* mask = run->notes[--run->due].mask;
    if (mask->factor != factor) return false;
    kept = mask->Edges();
    left = mask->edgeCount;
    dx = int32_t(e->x0) - kept[0].x0;
    dy = int32_t(e->y0) - kept[0].y0;
    if ((dx & m) != 0 || (dy & m) != 0) return false;
    MaskEdgeSlotBits(f->slot & kEdgeFill1Mask, slotBits);
    fill = f;
    if (IsGlyphStandIn(e)) {
      left = 0;
      return GlyphStandInMask(e) == mask && (e->flags & kEdgeFill1Mask) == (f->slot & kEdgeFill1Mask);
    }
    return Matches(e);
  }
};

}  // namespace

bool CRaster::PaintGlyphMasks() {
  if (!buckets || pixelClip.xmin >= pixelClip.xmax) return false;
  // The fills: clip masks, and painting fills whose every glyph is noted with live masks.
  MaskClip clips[kMaxMaskClips];
  int clipCount = 0;
  int32_t notes = 0;
  for (uint32_t slot = 1; slot < fillTableSize; ++slot) {
    RColor* f = FillInSlot(slot);
    if (!f) continue;
    if (f->kind == kRColorClipMask) {
      if (clipCount == kMaxMaskClips) return false;
      clips[clipCount++] = MaskClip{f, 0, {0, 0}, 0, 0};
      continue;
    }
    GlyphMaskRun* run = f->glyphMasks;
    if (!run || run->broken || !run->cache || run->generation != run->cache->Generation()) return false;
    run->seen = 0;
    run->due = run->count;
    notes += run->count;
  }
  if (notes == 0) return false;
  // Every edge of the pass: a side of a rectangular clip, or an edge of a noted fill.
  // Nearly every edge names the slot the one before named.
  uint32_t lastSlot = 0;
  RColor* lastFill = nullptr;
  const auto fillIn = [&](uint32_t slot) {
    if (slot == 0) return static_cast<RColor*>(nullptr);
    if (slot != lastSlot) {
      lastSlot = slot;
      lastFill = FillInSlot(slot);
    }
    return lastFill;
  };
  // A fill's edges come in runs: they are counted in a register and the count kept at the
  // fill when the run ends.
  RColor* countedFill = nullptr;
  int32_t counted = 0;
  const auto keepCount = [&] {
    if (countedFill) countedFill->glyphMasks->seen += counted;
    countedFill = nullptr;
    counted = 0;
  };
  const auto countFor = [&](RColor* f) {
    if (f != countedFill) {
      keepCount();
      countedFill = f;
    }
    ++counted;
  };
  const auto visit = [&](const REdge* e) {
    RColor* f1 = fillIn(MaskFill1Slot(e->flags));
    RColor* f2 = fillIn(MaskFill2Slot(e->flags));
    RColor* f = f1 ? f1 : f2;
    if (!f) return true;
    if (f1 && f2 && f1 != f2) return false;
    if (f->kind == kRColorClipMask) {
      MaskClip* c = FindMaskClip(clips, clipCount, f);
      if (!c || c->edges == 2 || !IsMaskClipSide(e, f1, f2)) return false;
      if (c->edges == 1 && (c->y0 != e->y0 || c->y2 != e->y2)) return false;
      c->x[c->edges++] = e->x0;
      c->y0 = e->y0;
      c->y2 = e->y2;
      return true;
    }
    countFor(f);
    return true;
  };
  // Along the lists the pass was given, when they hold exactly its bucketed edges (what each
  // edge adds is the same in any order); else along the buckets. The walk along the lists
  // checks the noted glyphs' edges on the way.
  const int32_t s = Shift(), m = Mask();
  bool walked = false;
  GlyphChainCheck chains;
  if (addedListsKept) {
    int32_t found = 0;
    for (int32_t k = 0; k < addedListCount; ++k) {
      for (const REdge* e = addedLists[k]; e; e = e->next) {
        if (chains.left > 0) {
          // An edge that matches its glyph's names the glyph's fill alone, or no fill.
          bool named = false;
          if (!chains.Matches(e, &named)) return false;
          if (Bucketed(e)) {
            if (named) countFor(chains.fill);
            ++found;
          }
          continue;
        }
        if (IsGlyphStandIn(e)) chains.fill = nullptr;
        if (chains.met) {
          RColor* f = fillIn(MaskFill1Slot(e->flags));
          if (!f) f = fillIn(MaskFill2Slot(e->flags));
          if (f && f->kind != kRColorClipMask && !chains.Begin(e, f, factor, m)) return false;
        }
        if (IsGlyphStandIn(e)) {
          // Its glyph whole, as AddEdges counted it, or nothing this pass can take.
          if (!chains.met || chains.fill == nullptr) return false;
          const GlyphMask* mask = GlyphStandInMask(e);
          countFor(chains.fill);
          counted += mask->paintingEdges - 1;
          found += mask->downEdges;
          continue;
        }
        if (!Bucketed(e)) continue;
        if (!visit(e)) return false;
        ++found;
      }
      // A glyph's edges run past the end of its list.
      if (chains.left > 0) return false;
    }
    keepCount();
    walked = found == bucketedEdges;
    // Stand-ins are met only along the lists.
    if (!walked && glyphStandIns > 0) return false;
    if (!walked) {
      for (int i = 0; i < clipCount; ++i) clips[i].edges = 0;
      for (uint32_t slot = 1; slot < fillTableSize; ++slot) {
        RColor* f = FillInSlot(slot);
        if (f && f->kind != kRColorClipMask) f->glyphMasks->seen = 0;
      }
    }
  }
  if (!walked && glyphStandIns > 0) return false;
  for (int32_t i = 0; i < rowCount && !walked; ++i) {
    for (const REdge* e = buckets[i]; e; e = e->bucketNext) {
      if (!visit(e)) return false;
    }
  }
  keepCount();
  // The walk met every note's glyph in order and checked its edges.
  bool checked = walked && chains.met;
  for (uint32_t slot = 1; slot < fillTableSize && checked; ++slot) {
    const RColor* f = FillInSlot(slot);
    if (f && f->kind != kRColorClipMask && f->glyphMasks->due != 0) checked = false;
  }
  // Places for the notes, and a row of sample words.
  const int32_t cells = pixelClip.xmax - pixelClip.xmin;
  if (notes > maskPlaceCapacity) {
    AllocatorFree(maskPlaces);
    maskPlaceCapacity = 0;
    maskPlaces =
        static_cast<GlyphMaskPlace*>(AllocatorAlloc(globals->MainAllocator(), size_t(notes) * sizeof(GlyphMaskPlace)));
    if (!maskPlaces) return false;
    maskPlaceCapacity = notes;
  }
  if (cells > maskWordCapacity) {
    AllocatorFree(maskWords);
    maskWordCapacity = 0;
    maskWords = static_cast<uint16_t*>(AllocatorAlloc(globals->MainAllocator(), size_t(cells) * sizeof(uint16_t)));
    if (!maskWords) return false;
    std::memset(maskWords, 0, size_t(cells) * sizeof(uint16_t));
    maskWordCapacity = cells;
  }
  // Each note: its edges still the mask's, moved by whole pixels, and its samples inside the
  // clip and inside every clip mask of its fill. (The allocations above may have freed the masks:
  // the generations are asked again.)
  int32_t count = 0, top = INT32_MAX, bottom = INT32_MIN;
  int fills = 0;
  bool toggles = true;
  uint8_t windings = 0;  // signs of the winding glyphs' samples; 3 when any glyph is not one
  for (uint32_t slot = 1; slot < fillTableSize; ++slot) {
    const RColor* f = FillInSlot(slot);
    if (!f || f->kind == kRColorClipMask) continue;
    const GlyphMaskRun* run = f->glyphMasks;
    if (run->generation != run->cache->Generation()) return false;
    SRECT inside = clip;  // xmin, xmax, ymin, ymax, supersampled
    for (const RColor* c = f->clip; c && c != RColor::ClipChainEnd(); c = c->clip) {
      const MaskClip* rect = FindMaskClip(clips, clipCount, c);
      if (!rect || rect->edges != 2) return false;
      inside.xmin = std::max(inside.xmin, std::min(rect->x[0], rect->x[1]));
      inside.xmax = std::min(inside.xmax, std::max(rect->x[0], rect->x[1]));
      inside.ymin = std::max(inside.ymin, rect->y0);
      inside.ymax = std::min(inside.ymax, rect->y2);
    }
    const uint32_t own = f->slot & kEdgeFill1Mask;
    if (own == 0) return false;
    uint32_t slotBits[4];
    MaskEdgeSlotBits(own, slotBits);
    ++fills;
    int32_t edges = 0;
    for (int32_t n = 0; n < run->count; ++n) {
      const GlyphMaskRun::Note& note = run->notes[n];
      const GlyphMask* mask = note.mask;
      if (mask->factor != factor) return false;
      const GlyphMaskEdge* kept = mask->Edges();
      const REdge* e = note.first;
      if (!checked && IsGlyphStandIn(e)) return false;
      const int32_t dx = int32_t(e->x0) - kept[0].x0, dy = int32_t(e->y0) - kept[0].y0;
      if ((dx & m) != 0 || (dy & m) != 0) return false;
      for (int32_t k = 0; k < mask->edgeCount && !checked; ++k, e = e->next) {
        if (!e) return false;
        if (!IsMaskEdgeMoved(e, kept[k], slotBits, dx, dy)) return false;
      }
      edges += mask->edgeCount;
      toggles = toggles && mask->toggles;
      windings = uint8_t(windings | (mask->winds ? mask->signs : 3u));
      GlyphMaskPlace& place = maskPlaces[count++];
      const int32_t placeY = (dy >> s) + mask->top;
      place = GlyphMaskPlace{mask,   mask->Samples(), mask->width, placeY + mask->height, (dx >> s) + mask->left,
                             placeY, false,           inside};
      // Only the covered samples need the clips open: a mask whose samples cross them adds
      // the samples inside, as the scan paints only those.
      place.clipped =
          mask->width > 0 &&
          (place.x * factor + mask->sampleLeft < inside.xmin || place.x * factor + mask->sampleRight > inside.xmax ||
           place.y * factor + mask->sampleTop < inside.ymin || place.y * factor + mask->sampleBottom > inside.ymax);
      top = std::min(top, place.y);
      bottom = std::max(bottom, place.y + mask->height);
    }
    if (edges != run->seen) return false;
  }
  if (count == 0) return false;
  if (SortGlyphMaskPlaces(count, top, bottom)) {
    // Its memory may have freed the masks.
    for (uint32_t slot = 1; slot < fillTableSize; ++slot) {
      const RColor* f = FillInSlot(slot);
      if (f && f->kind != kRColorClipMask && f->glyphMasks->generation != f->glyphMasks->cache->Generation()) {
        return false;
      }
    }
  }
  const bool together = windings == 1 || windings == 2;
  if (together || (fills == 1 && toggles)) {
    CombineGlyphMaskRows(count, top, bottom, !together);
    return true;
  }
  if (!CheckGlyphMaskSamples(count, top, bottom)) return false;
  AddGlyphMaskRows(count, top, bottom);
  return true;
}

// Puts the places in the order of their top rows. What the rows do with the places of one
// row does not depend on their order, so a counting sort over the rows does (the notes come
// nearly in that order already, a line of text after another); without its memory, a sort.
// Answers whether it asked for memory.
bool CRaster::SortGlyphMaskPlaces(int32_t count, int32_t top, int32_t bottom) {
  const int64_t rows = int64_t(bottom) - top + 1;
  Allocator* allocator = globals->MainAllocator();
  const bool allocates = count > maskScratchCapacity || rows > maskRowCapacity;
  if (count > maskScratchCapacity) {
    AllocatorFree(maskScratch);
    maskScratchCapacity = 0;
    maskScratch = static_cast<GlyphMaskPlace*>(AllocatorAlloc(allocator, size_t(count) * sizeof(GlyphMaskPlace)));
    if (maskScratch) maskScratchCapacity = count;
  }
  if (rows > maskRowCapacity && rows <= INT32_MAX / int64_t(sizeof(int32_t))) {
    AllocatorFree(maskRowStarts);
    maskRowCapacity = 0;
    maskRowStarts = static_cast<int32_t*>(AllocatorAlloc(allocator, size_t(rows) * sizeof(int32_t)));
    if (maskRowStarts) maskRowCapacity = int32_t(rows);
  }
  if (!maskScratch || !maskRowStarts || rows > maskRowCapacity || count > maskScratchCapacity) {
    std::sort(maskPlaces, maskPlaces + count,
              [](const GlyphMaskPlace& a, const GlyphMaskPlace& b) { return a.y < b.y; });
    return allocates;
  }
  int32_t* starts = maskRowStarts;
  std::memset(starts, 0, size_t(rows) * sizeof(int32_t));
  for (int32_t i = 0; i < count; ++i) ++starts[maskPlaces[i].y - top + 1];
  for (int64_t r = 1; r < rows; ++r) starts[r] += starts[r - 1];
  for (int32_t i = 0; i < count; ++i) maskScratch[starts[maskPlaces[i].y - top]++] = maskPlaces[i];
  std::swap(maskPlaces, maskScratch);
  std::swap(maskPlaceCapacity, maskScratchCapacity);
  return allocates;
}

// The samples of pixel (px, row) inside a clipped place's clips, as a mask word.
uint32_t CRaster::GlyphMaskClipWord(const GlyphMaskPlace& place, int32_t px, int32_t row) const {
  const int32_t f = factor;
  uint32_t columns = 0;
  for (int32_t c = 0; c < f; ++c) {
    const int32_t x = px * f + c;
    if (x >= place.inside.xmin && x < place.inside.xmax) columns |= 1u << c;
  }
  uint32_t word = 0;
  for (int32_t r = 0; r < f && columns != 0; ++r) {
    const int32_t y = row * f + r;
    if (y >= place.inside.ymin && y < place.inside.ymax) word |= columns << (r * f);
  }
  return word;
}

// Writes a pixel row of the masks' cells. A pass kept for a replay keeps a pixel whose count
// is not whole sub-rows as a cut one: that is how the scan's cuts resolve it, and a count of
// whole sub-rows resolves the same either way.
void CRaster::EndGlyphMaskRow(int32_t row) {
  if (replay && replay->recording) {
    const uint8_t partial = uint8_t(factor - 1);
    for (int32_t i = coverFrom; i < coverTo; ++i) {
      if (coverCells[i] & partial) coverCells[i] = uint8_t(coverCells[i] | kCoverCut);
    }
  }
  currentRow = row * factor;
  ResolveCoverage();
}

namespace {

// The placed masks (in the order of their top rows) that a pixel row may meet: [first, end)
// once Reach has been given the row; rows are given in order, top first. A mask in the span
// may already end above the row: its height tells.
struct MaskRowSpan {
  const GlyphMaskPlace* places;
  int32_t count;
  int32_t first = 0;
  int32_t end = 0;
  void Reach(int32_t row) {
    while (first < count && places[first].bottom <= row) ++first;
    if (end < first) end = first;
    while (end < count && places[end].y <= row) ++end;
  }
};

}  // namespace

// Whether no two placed masks cover the same sample: a pixel row at a time, each mask's words
// are tested against and added to the row's.
bool CRaster::CheckGlyphMaskSamples(int32_t count, int32_t top, int32_t bottom) {
  const GlyphMaskPlace* places = maskPlaces;
  bool apart = true;
  MaskRowSpan span{places, count};
  for (int32_t row = top; row < bottom && apart; ++row) {
    span.Reach(row);
    for (int32_t i = span.first; i < span.end; ++i) {
      const GlyphMaskPlace& p = places[i];
      if (row >= p.bottom) continue;
      const uint16_t* words = p.samples + size_t(row - p.y) * size_t(p.width);
      uint32_t met = 0;
      if (p.clipped) {
        for (int32_t j = 0; j < p.width; ++j) {
          const uint32_t word = words[j] & GlyphMaskClipWord(p, p.x + j, row);
          if (word == 0) continue;
          uint16_t& at = maskWords[p.x + j - pixelClip.xmin];
          met |= at & word;
          at = uint16_t(at | word);
        }
      } else {
        uint16_t* row16 = maskWords + (p.x - pixelClip.xmin);
        for (int32_t j = 0; j < p.width; ++j) {
          met |= uint32_t(row16[j] & words[j]);
          row16[j] = uint16_t(row16[j] | words[j]);
        }
      }
      if (met != 0) apart = false;
    }
    for (int32_t i = span.first; i < span.end; ++i) {
      const GlyphMaskPlace& p = places[i];
      if (row >= p.bottom) continue;
      const int32_t from = std::max(p.x, pixelClip.xmin), to = std::min(p.x + p.width, pixelClip.xmax);
      if (from < to) std::memset(maskWords + (from - pixelClip.xmin), 0, size_t(to - from) * sizeof(uint16_t));
    }
  }
  return apart;
}

// The pass from masks that combine: each pixel row's words are the or (exclusive: glyphs of
// one fill that toggle it) of the placed masks' words, clipped ones cut to their clips, and
// each cell of the row ends as the count of samples its word holds (the cells are blank
// until then: nothing else writes them in this pass).
void CRaster::CombineGlyphMaskRows(int32_t count, int32_t top, int32_t bottom, bool exclusive) {
  const GlyphMaskPlace* places = maskPlaces;
  uint16_t* const rowWords = maskWords;
  const int32_t wordBase = pixelClip.xmin, cellBase = coverBase;
  MaskRowSpan span{places, count};
  for (int32_t row = top; row < bottom && !Aborted(); ++row) {
    span.Reach(row);
    int32_t touchedFrom = coverFrom, touchedTo = coverTo;
    for (int32_t i = span.first; i < span.end; ++i) {
      const GlyphMaskPlace& p = places[i];
      if (row >= p.bottom) continue;
      const uint16_t* words = p.samples + size_t(row - p.y) * size_t(p.width);
      int32_t from = p.x, to = p.x + p.width;
      if (p.clipped) {
        from = std::max(from, pixelClip.xmin);
        to = std::min(to, pixelClip.xmax);
        for (int32_t x = from; x < to; ++x) {
          const uint32_t word = words[x - p.x] & GlyphMaskClipWord(p, x, row);
          uint16_t& at = rowWords[x - wordBase];
          at = uint16_t(exclusive ? at ^ word : at | word);
        }
      } else {
        coverkernels::CombineWords(rowWords + (p.x - wordBase), words, p.width, exclusive);
      }
      if (from < to) {
        touchedFrom = std::min(touchedFrom, from - cellBase);
        touchedTo = std::max(touchedTo, to - cellBase);
      }
    }
    coverFrom = touchedFrom;
    coverTo = touchedTo;
    // Every word the row set lies in the cells it touched: they are counted and cleared at once.
    const int32_t from = std::max(cellBase + coverFrom, wordBase);
    const int32_t to = std::min(cellBase + coverTo, pixelClip.xmax);
    if (from < to && ResolvesGlyphMaskWords(row)) {
      // No cell is kept: the words go straight into the row's pixels, as their cells would.
      currentRow = row * factor;
      SetRow(row);
      coverkernels::ResolveWords(rowWords + (from - wordBase), to - from, coverPixels, rowBits + from);
      coverFrom = coverCapacity;
      coverTo = 0;
      continue;
    }
    if (from < to) coverkernels::CountWords(rowWords + (from - wordBase), coverCells + (from - cellBase), to - from);
    EndGlyphMaskRow(row);
  }
}

// Whether a pixel row of combined mask words may be written without its cells: nothing keeps
// them for a replay, and the row is one ResolveCells would write (every cell outside the
// words is blank, and the 32-bit writers need nothing but the count).
bool CRaster::ResolvesGlyphMaskWords(int32_t row) const {
  return coverPlain && !(replay && replay->recording) && bits && Writers() && row >= pixelClip.ymin &&
         row < pixelClip.ymax;
}

// The pass from the masks: each pixel row's cells get the placed masks' counts and are
// written as the scan's would be.
void CRaster::AddGlyphMaskRows(int32_t count, int32_t top, int32_t bottom) {
  const GlyphMaskPlace* places = maskPlaces;
  MaskRowSpan span{places, count};
  for (int32_t row = top; row < bottom && !Aborted(); ++row) {
    span.Reach(row);
    for (int32_t i = span.first; i < span.end; ++i) {
      const GlyphMaskPlace& p = places[i];
      if (row >= p.bottom) continue;
      const int32_t k = row - p.y;
      const int32_t at = p.x - coverBase;
      if (p.clipped) {
        const uint16_t* words = p.samples + size_t(k) * size_t(p.width);
        for (int32_t j = 0; j < p.width; ++j) {
          const uint32_t word = words[j] & GlyphMaskClipWord(p, p.x + j, row);
          if (word == 0) continue;
          coverCells[at + j] = uint8_t(coverCells[at + j] + __builtin_popcount(word));
          if (at + j < coverFrom) coverFrom = at + j;
          if (at + j + 1 > coverTo) coverTo = at + j + 1;
        }
        continue;
      }
      const uint8_t* counts = p.mask->Counts() + size_t(k) * size_t(p.width);
      uint8_t* cells = coverCells + at;
      for (int32_t j = 0; j < p.width; ++j) cells[j] = uint8_t(cells[j] + counts[j]);
      if (at < coverFrom) coverFrom = at;
      if (at + p.width > coverTo) coverTo = at + p.width;
    }
    EndGlyphMaskRow(row);
  }
}
