// The rasteriser's passes: attaching a buffer, bucketing edges by row, activating and
// stepping them row by row, the fill rules over the open-fill stack, spans written straight
// into the row, the fill table, and the rectangle fast paths.
#include "render/CRaster.h"

#include "foundation/EngineMemory.h"
#include "foundation/Allocator.h"
#include "foundation/Fixed.h"
#include "foundation/Invariant.h"
#include "render/BitmapBlt.h"
#include "render/BitmapStore.h"
#include "render/CoverReplay.h"
#include "render/GlyphMasks.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Free slots of the fill table hold the next free index, tagged so that a stale edge
// naming a free slot finds no fill.
RColor* FreeSlotEntry(uint16_t next) { return reinterpret_cast<RColor*>((uintptr_t(next) << 1) | 1u); }
bool IsFreeSlotEntry(const RColor* entry) { return (reinterpret_cast<uintptr_t>(entry) & 1u) != 0; }
uint16_t NextFreeSlot(const RColor* entry) { return uint16_t(reinterpret_cast<uintptr_t>(entry) >> 1); }

int16_t ClampPos(int64_t v) { return int16_t(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); }
int16_t RoundPos(int64_t x) { return ClampPos((x + 0x8000) >> 16); }

// The crossing of row y (16.16) on the chord from (xPrev, yPrev) to (x, yNow), with the
// rounding of a fixed multiply followed by a truncating fixed divide.
int64_t ChordCrossing(int64_t x, int64_t yNow, int64_t xPrev, int64_t yPrev, int64_t rowY) {
  int64_t product = ((rowY - yNow) * (x - xPrev) + 0x8000) >> 16;
  return x + (product * 65536) / (yNow - yPrev);
}

// GCC pairs x and y of the curve step into one vector register, and the 64-bit arithmetic
// shift it then needs costs more than the two scalar chains it replaces. An empty asm that
// keeps x in a general register stops the pairing without an optimisation attribute, which
// would keep the step from being inlined into the row walk.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
#define VIREO_KEEP_SCALAR(v) __asm__("" : "+r"(v))
#else
#define VIREO_KEEP_SCALAR(v) (void)0
#endif

// Steps a curve by its differences while steps are left and y is above target. The state is
// walked in locals: through the record every step would wait on the previous one's stores.
// A row takes three steps or fewer but on the flat stretches of a curve; a loop whose count
// follows the curve's slope is mispredicted at its end at nearly every row, so the first three
// steps are masked adds and only the longer stretches loop.
inline void StepCurveTo(RActiveEdge* a, int64_t target) {
  int32_t n = a->stepsLeft;
  int64_t x = a->x, y = a->y, dx = a->dx, dy = a->dy;
  const int64_t ddx = a->ddx, ddy = a->ddy;
  for (int k = 0; k < 3; ++k) {
    const int64_t take = int64_t((n >= 0) & (y < target));
    const int64_t mask = -take;
    n -= int32_t(take);
    y += (dy >> 8) & mask;
    x += (dx >> 8) & mask;
    dx += ddx & mask;
    dy += ddy & mask;
  }
  while (n >= 0 && y < target) {
    --n;
    y += dy >> 8;
    x += dx >> 8;
    VIREO_KEEP_SCALAR(x);
    dx += ddx;
    dy += ddy;
  }
  a->stepsLeft = n;
  a->x = x;
  a->y = y;
  a->dx = dx;
  a->dy = dy;
}

// The walk reads the first line of a record for every edge, and the curve state only for curves.
static_assert(offsetof(RActiveEdge, openedAfter) + sizeof(RColor*) <= 64, "the walked fields of an edge fill one line");

// Fetches an edge's record ahead of the walk, both its lines: the second holds a curve's state,
// which every row's step reads.
inline void PrefetchActive(const RActiveEdge* a) {
  if (!a) return;
  __builtin_prefetch(a);
  __builtin_prefetch(&a->y);
}

}  // namespace

CRaster::CRaster(EngineMemory* g, const RenderBlitTables* tables, RasterPlayer* owner)
    : RFillContext(g), player(owner) {
  blitTables = tables;
  ChunkAllocationMediator* mediator = g->ChunkMediator();
  poolsReady = activePool.Init(mediator, sizeof(RActiveEdge), kPoolChunkSize, true, true) &&
               runPool.Init(mediator, sizeof(RRun), kPoolChunkSize, true) &&
               gridPool.Init(mediator, sizeof(RRunGrid), kPoolChunkSize, true);
  glyphEdgePoolReady = glyphEdgePool.Init(mediator, sizeof(REdge), kPoolChunkSize, true);
  EnlargeActiveColors(64);
}

CRaster::~CRaster() {
  if (poolsReady) {
    runPool.FreeAll();
    gridPool.FreeAll();
    activePool.FreeAll();
  }
  if (glyphEdgePoolReady) glyphEdgePool.FreeAll();
  runs = currentRun = nullptr;
  activeEdges = nullptr;
  AllocatorFree(buckets);
  AllocatorFree(fillTable);
  AllocatorFree(coverCells);
  AllocatorFree(maskPlaces);
  AllocatorFree(maskScratch);
  AllocatorFree(maskRowStarts);
  AllocatorFree(maskWords);
  AllocatorFree(activeIndex);
  FreeReplay();
  CleanupUnusedRamps();
}

// ---------------------------------------------------------------------------------------
// Set-up

void CRaster::Attach(PlatformBitBuffer* target, const SRECT* clipRect, int newFactor) {
  if (newFactor == 1 || newFactor == 2 || newFactor == 4) factor = uint8_t(newFactor);
  sampleShift = Shift();
  buffer = target;
  SRECT full = {0, 0, 0, 0};
  if (target) {
    bits = target->pixels;
    rowBytes = target->rowBytes;
    height = uint32_t(target->height > 0 ? target->height : 0);
    pixelFormat = uint8_t(target->pixelFormat);
    bytesPerPixel = uint8_t(PixelFormatDepth(target->pixelFormat) / 8);
    formatBackground = blitTables && target->pixelFormat >= 0 && target->pixelFormat < kPixelFormatCount
                           ? blitTables->background[target->pixelFormat]
                           : nullptr;
    version8 = player && player->contentVersion > 7;
    full = {0, target->width, 0, target->height};
  } else {
    bits = nullptr;
  }
  if (clipRect)
    RectIntersect(&full, clipRect, &pixelClip);
  else
    pixelClip = full;
  if (RectIsEmpty(&pixelClip) || pixelClip.xmin >= pixelClip.xmax || pixelClip.ymin >= pixelClip.ymax) {
    pixelClip = {0, 0, 0, 0};
  }
  const int32_t s = Shift();
  clip = {pixelClip.xmin << s, pixelClip.xmax << s, pixelClip.ymin << s, pixelClip.ymax << s};
  const int32_t rows = clip.ymax - clip.ymin + 1;
  rowCount = clip.ymax > clip.ymin && rows > 0 ? rows : 0;
}

void CRaster::BeginPaint() {
  if (bucketCapacity < rowCount) {
    AllocatorFree(buckets);
    bucketCapacity = 0;
    buckets = static_cast<REdge**>(AllocatorAlloc(globals->MainAllocator(), size_t(rowCount) * sizeof(REdge*)));
    if (buckets) bucketCapacity = rowCount;
  }
  if (buckets) std::memset(buckets, 0, size_t(bucketCapacity) * sizeof(REdge*));
  FreeActive();
  EmptyOpenFills();
  topY = INT32_MAX;
  bottomY = 0;
  edgesAdded = 0;
  addedListCount = 0;
  addedListsKept = true;
  bucketedEdges = 0;
  glyphStandIns = 0;
  if (glyphEdgePoolReady) glyphEdgePool.FreeAll();
  EndPassName();
  layer = 0;
  unalignedEdges = alignedEdges = 0;
  pixelShift = 0;
}

void CRaster::NotifyBitBufferModified(PlatformBitBuffer* target) {
  if (target) bits = target->pixels;
}

void CRaster::RemoveSuperSampleFactor(SPOINT* point) const {
  point->x >>= Shift();
  point->y >>= Shift();
}

void CRaster::RemoveSuperSampleFactor(const MATRIX* m, MATRIX* out) const {
  if (factor == 1) {
    *out = *m;
    return;
  }
  ScaleMatrix(m, 0x10000 >> Shift(), out);
}

// ---------------------------------------------------------------------------------------
// The fill table

void CRaster::EnlargeActiveColors(int n) {
  const uint32_t oldSize = fillTableSize;
  uint32_t newSize = oldSize + uint32_t(n > 0 ? n : 0);
  if (newSize > kMaxFillSlots) newSize = kMaxFillSlots;
  if (newSize <= oldSize) {
    Abort(ZI_ErrorOutOfMemory);
    return;
  }
  auto* table = static_cast<RColor**>(AllocatorAlloc(globals->MainAllocator(), newSize * sizeof(RColor*)));
  if (!table) {
    Abort(ZI_ErrorOutOfMemory);
    return;
  }
  if (fillTable) std::memcpy(table, fillTable, oldSize * sizeof(RColor*));
  AllocatorFree(fillTable);
  fillTable = table;
  // Slot 0 is reserved; the new slots are chained in order in front of any still free.
  const uint32_t first = oldSize == 0 ? 1 : oldSize;
  if (oldSize == 0) table[0] = nullptr;
  for (uint32_t i = first; i < newSize; ++i) {
    table[i] = FreeSlotEntry(uint16_t(i + 1 < newSize ? i + 1 : freeHead));
  }
  if (first < newSize) {
    freeHead = uint16_t(first);
    freeSlots = int16_t(freeSlots + int32_t(newSize - first));
  }
  fillTableSize = uint16_t(newSize);
}

void CRaster::AddActiveColor(RColor* fill) {
  if (!fill) return;
  fill->slot = 0;
  if (freeHead == 0) EnlargeActiveColors(128);
  if (freeHead == 0 || freeHead >= fillTableSize) return;
  const uint16_t slot = freeHead;
  freeHead = NextFreeSlot(fillTable[slot]);
  fillTable[slot] = fill;
  fill->slot = slot;
  --freeSlots;
}

void CRaster::RemoveActiveColor(RColor* fill) {
  if (!fill) return;
  // A fill keeps the clip it was last drawn under from pass to pass, and the passes that do
  // not draw it still read it through the table (the one-colour pass checks every fill's
  // chain): no link may outlive the clip mask it names.
  if (fill->kind == kRColorClipMask && fillTable) {
    for (uint32_t i = 1; i < fillTableSize; ++i) {
      RColor* f = fillTable[i];
      if (!IsFreeSlotEntry(f) && f->clip == fill) f->clip = nullptr;
    }
  }
  const uint16_t slot = fill->slot;
  fill->slot = 0;
  if (slot == 0 || slot >= fillTableSize || fillTable[slot] != fill) return;
  fillTable[slot] = FreeSlotEntry(freeHead);
  freeHead = slot;
  ++freeSlots;
}

RColor* CRaster::FillInSlot(uint32_t slot) const {
  if (slot == 0 || slot >= fillTableSize) return nullptr;
  RColor* entry = fillTable[slot];
  return IsFreeSlotEntry(entry) ? nullptr : entry;
}

// ---------------------------------------------------------------------------------------
// Adding edges

void CRaster::AddEdges(REdge* edges) {
  if (!buckets) return;
  if (replay && replay->sealed && edges) JoinSealedPass();
  bool any = false;
  if (edges) {
    if (addedListCount < kMaxAddedLists) {
      addedLists[addedListCount++] = edges;
    } else {
      // The stand-ins' edges go where the lists have them while the lists are known.
      BuildGlyphStandIns();
      addedListsKept = false;
    }
  }
  for (REdge* e = edges; e; e = e->next) {
    if (originX) {
      e->x0 = int16_t(e->x0 - originX);
      e->cx = int16_t(e->cx - originX);
      e->x2 = int16_t(e->x2 - originX);
    }
    if (originY) {
      e->y0 = int16_t(e->y0 - originY);
      e->cy = int16_t(e->cy - originY);
      e->y2 = int16_t(e->y2 - originY);
    }
    if (IsGlyphStandIn(e)) {
      any = AddGlyphStandIn(e) || any;
      continue;
    }
    if (BucketEdge(e)) any = true;
  }
  if (any) edgesAdded = 1;
}

uint32_t CRaster::AddEdges(REdge* edges, RColor* fills, RColor* clipFill) {
  if (fills) {
    bool allInvisible = true;
    for (RColor* f = fills; f; f = f->next) {
      // A clear colour marked opaque is a hole cut on purpose (a video overlay): it is painted.
      if (f->kind != kRColorSolid || f->colour.alpha != 0 || !f->transparent) {
        allInvisible = false;
        break;
      }
    }
    if (allInvisible) return uint32_t(layer);
  }
  // Before the layer is taken: a deferred namer's edges come first.
  if (replay && replay->sealed && edges) JoinSealedPass();
  const uint32_t used = uint32_t(layer);
  for (RColor* f = fills; f; f = f->next) {
    f->clip = clipFill;
    f->layer = used | (f->layer & 0xFFFFu);
  }
  AddEdges(edges);
  layer = int32_t(used + 0x10000u);
  return used;
}

int32_t CRaster::NextNewEdge(int32_t row) const {
  if (!buckets) return clip.ymax;
  for (int32_t r = row + 1; r < clip.ymax; ++r) {
    int32_t index = r - clip.ymin;
    if (index >= 0 && index < rowCount && buckets[index]) return r;
  }
  return clip.ymax;
}

// ---------------------------------------------------------------------------------------
// The active list

void CRaster::InsertActive(RActiveEdge* a, RActiveEdge* after) {
  activeIndexCurrent = false;
  a->prev = after;
  a->next = after ? after->next : activeEdges;
  if (a->next) a->next->prev = a;
  if (after)
    after->next = a;
  else
    activeEdges = a;
}

void CRaster::UnlinkActive(RActiveEdge* a) {
  activeIndexCurrent = false;
  if (a->prev)
    a->prev->next = a->next;
  else
    activeEdges = a->next;
  if (a->next) a->next->prev = a->prev;
  a->next = a->prev = nullptr;
}

void CRaster::RemoveActive(RActiveEdge* a) {
  UnlinkActive(a);
  if (a->aligned)
    --alignedEdges;
  else
    --unalignedEdges;
  activePool.Free(a);
}

void CRaster::FreeActive() {
  activeIndexCurrent = false;
  RActiveEdge* a = activeEdges;
  while (a) {
    RActiveEdge* next = a->next;
    activePool.Free(a);
    a = next;
  }
  activeEdges = nullptr;
  unalignedEdges = alignedEdges = 0;
}

void CRaster::SetUpActive(RActiveEdge* a, const REdge* e, int32_t row) {
  const int32_t m = Mask();
  const int32_t x0 = e->x0, y0 = e->y0, cx = e->cx, cy = e->cy, x2 = e->x2, y2 = e->y2;
  a->next = a->prev = nullptr;
  a->fill1 = FillInSlot(e->flags & kEdgeFill1Mask);
  a->fill2 = FillInSlot((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask);
  a->openedAfter = nullptr;
  a->yEnd = int16_t(y2);
  a->dir = (e->flags & kEdgeDown) ? 1 : -1;
  a->rule = uint8_t(e->flags >> kEdgeRuleShift);
  a->dx = a->dy = a->ddx = a->ddy = 0;
  a->y = 0;
  a->stepsLeft = 0;
  a->aligned = 0;
  if (e->flags & kEdgeLine) {
    if (x0 != x2) {
      a->kind = kActiveLine;
      if (y2 - y0 != 1) a->dx = (int64_t(x2 - x0) * 65536) / (y2 - y0);
      a->x = int64_t(x0) * 65536 + a->dx * (row - y0);
    } else {
      a->kind = kActiveVertical;
      a->x = int64_t(x0) * 65536;
      const bool topInside = y0 >= clip.ymin && (y0 & m) != 0;
      const bool bottomInside = y2 < clip.ymax && (y2 & m) != 0;
      a->aligned = (x0 & m) == 0 && !topInside && !bottomInside;
    }
    a->xPos = RoundPos(a->x);
    return;
  }
  a->kind = factor == 1 ? kActiveCurveExact : kActiveCurve;
  const int32_t n = 2 * (y2 - y0);
  const int64_t u = 0x1000000 / n;
  const int64_t v = _FPMul(int32_t(u), int32_t(u), 24);
  a->stepsLeft = n;
  a->dx = 2 * int64_t(cx - x0) * u;
  a->ddx = 2 * int64_t(x0 + x2 - 2 * cx) * v;
  a->dy = 2 * int64_t(cy - y0) * u;
  a->ddy = 2 * int64_t(y0 + y2 - 2 * cy) * v;
  a->x = int64_t(x0) * 65536;
  a->y = int64_t(y0) * 65536;
  a->xPos = int16_t(x0);
  if (y0 >= row) return;
  const int64_t target = int64_t(row) * 65536;
  const int64_t xPrev = a->x, yPrev = a->y;
  StepCurveTo(a, target);
  if (a->kind == kActiveCurve || a->y == yPrev) {
    a->xPos = RoundPos(a->x);
  } else {
    a->xPos = RoundPos(ChordCrossing(a->x, a->y, xPrev, yPrev, target));
  }
}

// Where the old walk put a new edge, found by a binary search of the list as the row began
// (snapshot) and a short walk over the edges added since: the last edge whose position is
// below x (orEqual: not above x), or null when there is none.
RActiveEdge* CRaster::LastActiveBefore(int32_t x, bool orEqual) const {
  int32_t lo = 0, hi = activeIndexCount;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t at = activeIndex[mid]->xPos;
    if (orEqual ? at <= x : at < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  RActiveEdge* p = lo > 0 ? activeIndex[lo - 1] : nullptr;
  for (RActiveEdge* next = p ? p->next : activeEdges; next && (orEqual ? next->xPos <= x : next->xPos < x);
       next = next->next) {
    p = next;
  }
  return p;
}

// Room in the snapshot for count edges; false when there is no memory for it.
bool CRaster::ReserveActiveIndex(int32_t count) {
  if (count <= activeIndexCapacity) return true;
  AllocatorFree(activeIndex);
  activeIndexCapacity = 0;
  const int32_t capacity = count + count / 2 + 64;
  const size_t bytes = size_t(capacity) * sizeof(RActiveEdge*);
  activeIndex = static_cast<RActiveEdge**>(AllocatorAlloc(globals->MainAllocator(), bytes));
  if (!activeIndex) return false;
  activeIndexCapacity = capacity;
  return true;
}

// The walked edges before it are the snapshot so far, in order: the edge goes after its new
// neighbour above, a few places from the end.
void CRaster::IndexMovedEdge(RActiveEdge* a) {
  // Most crossings move an edge past one or two others: the entries are shifted as they are
  // passed rather than moved by a call.
  const RActiveEdge* above = a->prev;
  int32_t place = activeIndexCount;
  while (place > 0 && activeIndex[place - 1] != above) {
    activeIndex[place] = activeIndex[place - 1];
    --place;
  }
  activeIndex[place] = a;
  ++activeIndexCount;
}

// Takes the snapshot of the active list that LastActiveBefore searches; false when there is
// no memory for it.
bool CRaster::IndexActive() {
  if (!ReserveActiveIndex(alignedEdges + unalignedEdges)) return false;
  activeIndexCount = 0;
  for (RActiveEdge* a = activeEdges; a; a = a->next) {
    if (activeIndexCount == activeIndexCapacity) return false;
    activeIndex[activeIndexCount++] = a;
  }
  return true;
}

// A row's new edges come in the order their shapes were added, at any x, and each goes in by
// a walk from the edge added before it: forward to before the first edge not below it, or
// back to after the last edge not above it (so edges at one position keep the order of that
// walk, which the pixels depend on). In a busy scene the walks cost the list's length per
// edge; a row with several new edges finds the same places by a search of the list instead.
void CRaster::AddActive(int32_t row) {
  if (!buckets || !poolsReady) return;
  const int32_t index = row - clip.ymin;
  if (index < 0 || index >= rowCount) return;
  int32_t count = 0;
  for (REdge* e = buckets[index]; e && count < kIndexedAddEdges; e = e->bucketNext) ++count;
  const bool indexed = count >= kIndexedAddEdges && activeEdges && (activeIndexCurrent || IndexActive());
  RActiveEdge* previous = nullptr;  // the edge inserted just before from this bucket
  for (REdge* e = buckets[index]; e; e = e->bucketNext) {
    auto* a = static_cast<RActiveEdge*>(activePool.Alloc());
    if (!a) break;
    SetUpActive(a, e, row);
    if (a->aligned)
      ++alignedEdges;
    else
      ++unalignedEdges;
    RActiveEdge* start = previous ? previous : activeEdges;
    if (indexed) {
      // The forward walk stops after the last edge below it (the start itself when that is
      // at its position); the backward one after the last edge not above it.
      if (!start || a->xPos < start->xPos)
        InsertActive(a, LastActiveBefore(a->xPos, true));
      else if (a->xPos == start->xPos)
        InsertActive(a, start);
      else
        InsertActive(a, LastActiveBefore(a->xPos, false));
    } else if (start && a->xPos >= start->xPos) {
      RActiveEdge* p = start;
      while (p->next && p->next->xPos < a->xPos) p = p->next;
      InsertActive(a, p);
    } else {
      RActiveEdge* p = start ? start->prev : nullptr;
      while (p && p->xPos > a->xPos) p = p->prev;
      InsertActive(a, p);
    }
    previous = a;
  }
}

void CRaster::SortBack(RActiveEdge* a) {
  if (!a->prev || a->prev->xPos <= a->xPos) return;
  RActiveEdge* p = a->prev;
  UnlinkActive(a);
  while (p && p->xPos > a->xPos) p = p->prev;
  InsertActive(a, p);
}

__attribute__((always_inline)) inline void CRaster::StepEdge(RActiveEdge* a, int32_t row) {
  const int64_t target = int64_t(row + 1) * 65536;
  switch (a->kind) {
    case kActiveLine:
      a->x += a->dx;
      a->xPos = RoundPos(a->x);
      break;
    case kActiveCurve:
      StepCurveTo(a, target);
      a->xPos = RoundPos(a->x);
      break;
    case kActiveCurveExact: {
      const int64_t xPrev = a->x, yPrev = a->y;
      StepCurveTo(a, target);
      if (a->y != yPrev)
        a->xPos = RoundPos(ChordCrossing(a->x, a->y, xPrev, yPrev, target));
      else
        a->xPos = RoundPos(a->x);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Fill rules

// The stack's table of shapes is sized here, while it is empty, for the shapes the frame
// has added so far.
void CRaster::EmptyOpenFills() {
  openFills.Clear();
  openFills.ReserveShapes(globals->MainAllocator(), uint32_t(layer) >> 16);
}

// Where a toggle ends a slab: the pass's own painting (F = 0), the one-colour pass's count of
// the slab at factor F, whose paintable open fills are counted as fills toggle, or (F with
// kSampleWalk) the glyph mask builder's samples of it.
template <int32_t F>
inline void CRaster::EndSlab(int32_t x) {
  if (F == 0) {
    PaintSlab(x);
    return;
  }
  const int32_t start = slabStart;
  slabStart = x;
  if constexpr ((F & kSampleWalk) != 0) {
    if (openFills.Top() && coverPaintable > 0) SampleSpan<F & ~kSampleWalk>(start, x);
  } else if (openFills.Top() && (coverPaintable > 0 || coverNeedsCuts)) {
    CoverSpan<F>(start, x, coverPaintable > 0);
  }
}

// After a fill opened or closed in the one-colour pass: an opened or closed paintable fill
// counts itself; a clip mask changes which others are paintable, so they are counted again.
template <int32_t F>
inline void CRaster::CountPaintable(const RColor* fill, int32_t change) {
  if (F == 0) return;
  if (fill->kind != kRColorClipMask) {
    bool bad = false;
    if (FillIsPaintable(fill, &bad)) coverPaintable += change;
    return;
  }
  coverPaintable = 0;
  for (const RColor* f = openFills.Top(); f; f = f->nextOpen) {
    bool bad = false;
    if (FillIsPaintable(f, &bad)) ++coverPaintable;
  }
}

// A slab ends where a fill opens or closes unless a fill above it hides it (FillHidesBelow:
// no span is cut there, with anti-aliasing too, as the runs would resolve the same fills on
// both sides).
template <int32_t F>
__attribute__((always_inline)) inline void CRaster::OpenFill(RColor* fill, int32_t x, RColor** near) {
  bool visible = true;
  RColor* after = openFills.OpenPlace(fill->layer, near ? *near : nullptr, &visible);
  if (!openFills.Top())
    slabStart = x;
  else if (visible)
    EndSlab<F>(x);
  openFills.Insert(fill, after);
  // Written only when it moved: most edges' records are otherwise left clean.
  if (near && *near != after) *near = after;
}

template <int32_t F>
__attribute__((always_inline)) inline void CRaster::CloseFill(RColor* fill, int32_t x) {
  if (!openFills.Holds(fill)) {
    // A fill that is not open is hidden by any hiding fill.
    if (!openFills.AnyHider()) EndSlab<F>(x);
    fill->nextOpen = nullptr;
    return;
  }
  if (!openFills.Hidden(fill)) EndSlab<F>(x);
  openFills.Remove(fill);
}

template <int32_t F>
__attribute__((always_inline)) inline void CRaster::Toggle(RColor* fill, int32_t x, RColor** near) {
  if (!fill) return;
  if (fill->state) {
    CloseFill<F>(fill, x);
    fill->state = 0;
    CountPaintable<F>(fill, -1);
  } else {
    OpenFill<F>(fill, x, near);
    fill->state = 1;
    CountPaintable<F>(fill, 1);
  }
}

// Inlined into the row walk whatever the walk's size: a call per edge costs more than the
// rule, and the compiler's budget for the walk is nearly spent.
template <int32_t F>
__attribute__((always_inline)) inline void CRaster::ApplyRule(RActiveEdge* a) {
  const int32_t x = a->xPos;
  switch (a->rule) {
    case kFillRuleEdge:
      Toggle<F>(a->fill1, x, &a->openedAfter);
      Toggle<F>(a->fill2, x);
      break;
    case kFillRuleEvenOdd:
      Toggle<F>(a->fill1, x, &a->openedAfter);
      break;
    case kFillRuleWinding: {
      RColor* fill = a->fill1;
      if (!fill) break;
      if (fill->state == 0) {
        OpenFill<F>(fill, x, &a->openedAfter);
        fill->state = a->dir;
        CountPaintable<F>(fill, 1);
      } else if (fill->state == -a->dir) {
        CloseFill<F>(fill, x);
        fill->state = 0;
        CountPaintable<F>(fill, -1);
      } else {
        fill->state = int8_t(fill->state + a->dir);
      }
      break;
    }
    default:
      break;
  }
}

// What PaintSlabRuns does with the slab, kept as counts at factor F: the slab's ends cut
// their pixels, and while any open fill is paintable the slab adds its samples to the pixels
// it covers.
template <int32_t F>
inline void CRaster::CoverSpan(int32_t x1, int32_t x2, bool paints) {
  constexpr int32_t s = F >> 1, m = F - 1;
  if (x1 < clip.xmin) x1 = clip.xmin;
  if (x2 > clip.xmax) x2 = clip.xmax;
  if (x1 >= x2) return;
  const int32_t p1 = (x1 >> s) - coverBase, p2 = (x2 >> s) - coverBase;
  const int32_t t = x1 & m, w = x2 & m;
  uint8_t* cells = coverCells;
  if (coverNeedsCuts) {
    if (t != 0) cells[p1] |= kCoverCut;
    if (w != 0) cells[p2] |= kCoverCut;
  }
  if (p1 < coverFrom) coverFrom = p1;
  const int32_t end = w != 0 ? p2 + 1 : p2;
  if (end > coverTo) coverTo = end;
  if (!paints) return;
  if (p1 == p2) {
    cells[p1] = uint8_t(cells[p1] + (w - t));
    return;
  }
  cells[p1] = uint8_t(cells[p1] + (F - t));
  for (int32_t p = p1 + 1; p < p2; ++p) cells[p] = uint8_t(cells[p] + F);
  if (w != 0) cells[p2] = uint8_t(cells[p2] + w);
}

// The samples of a slab at factor F in the builder's row: columns [x1, x2) of sub-row
// currentRow. Curves stepped by differences may pass their control points' hull a little;
// the builder's box leaves room for that, and a slab that passes the box fails the scan.
template <int32_t F>
inline void CRaster::SampleSpan(int32_t x1, int32_t x2) {
  constexpr int32_t s = F >> 1, m = F - 1;
  // A slab past the box would be cut where the pass would not cut it: the scan fails.
  if (x1 < clip.xmin || x2 > clip.xmax) {
    sampleFailed = true;
    return;
  }
  // The winding the samples have: each glyph's is +1 or -1 throughout in any sound outline.
  if (x1 < x2) sampleSigns = uint8_t(sampleSigns | (openFills.Top()->state > 0 ? 1u : 2u));
  const uint32_t rowBit = uint32_t(currentRow & m) * uint32_t(F);
  for (int32_t x = x1; x < x2; ++x)
    sampleWords[x >> s] = uint16_t(sampleWords[x >> s] | (1u << (rowBit + uint32_t(x & m))));
}

// CoverSpan of a slab whose open fills are walked for a paintable one (with its cuts: this
// walk does not decide whether they are needed).
void CRaster::CoverSlab(int32_t x1, int32_t x2) {
  coverNeedsCuts = true;
  bool paints = false;
  for (const RColor* f = openFills.Top(); f && !paints; f = f->nextOpen) {
    bool bad = false;
    paints = FillIsPaintable(f, &bad);
  }
  if (factor == 4)
    CoverSpan<4>(x1, x2, paints);
  else
    CoverSpan<2>(x1, x2, paints);
}

// Kept out of the row walk: only toggles that change what is seen come here.
__attribute__((noinline)) void CRaster::PaintSlab(int32_t x) {
  const int32_t start = slabStart;
  slabStart = x;
  if (!openFills.Top()) return;
  if (factor > 1 && pixelShift == 0) {
    if (coverMode)
      CoverSlab(start, x);
    else
      PaintSlabRuns(start, x);
    return;
  }
  int32_t x1 = start >> pixelShift;
  int32_t x2 = x >> pixelShift;
  if (x1 < pixelClip.xmin) x1 = pixelClip.xmin;
  if (x2 > pixelClip.xmax) x2 = pixelClip.xmax;
  if (x1 < x2) PaintSlabPixels(x1, x2);
}

void CRaster::PaintSlabPixels(int32_t x1, int32_t x2) {
  RColor* visible[kMaxSlabFills];
  int count = 0;
  for (RColor* f = openFills.Top(); f && count < kMaxSlabFills; f = f->nextOpen) {
    bool bad = false;
    if (!FillIsPaintable(f, &bad)) {
      if (!bad) continue;
      Abort(ZI_ErrorCorruptData);
      return;
    }
    visible[count++] = f;
    if (!f->transparent) break;
  }
  if (count == 0 || !rowBits) return;
  // Pixels painted outside the cells cannot be replayed from them.
  if (coverMode && replay) replay->recording = false;
  if (!visible[0]->transparent) {
    visible[0]->DrawSlab(x1, x2);
    return;
  }
  CompositeSlab(x1, x2, visible, count);
}

// ---------------------------------------------------------------------------------------
// Painting

bool CRaster::CanPaint() const {
  return bits && poolsReady && bytesPerPixel == 4 && pixelFormat < kPixelFormatCount && Writers() && !Aborted();
}

void CRaster::SetRow(int32_t pixelRow) {
  rowY = pixelRow;
  rowBits = bits ? reinterpret_cast<uint32_t*>(bits + int64_t(pixelRow) * rowBytes) : nullptr;
}

// Painting walks the active edges left to right; an edge out of order or a broken back link
// makes the removals that follow unlink the wrong neighbours.
bool CRaster::ActiveEdgesInOrder() const {
  for (const RActiveEdge* a = activeEdges; a; a = a->next) {
    if (a->next && (a->next->prev != a || a->next->xPos < a->xPos)) return false;
  }
  return !activeEdges || !activeEdges->prev;
}

void CRaster::PaintActive(int32_t row) {
  VIREO_INVARIANT(ActiveEdgesInOrder(), "the rasteriser's active edges are out of order");
  if (coverMode && coverCountsPaintable && pixelShift == 0) {
    coverNeedsCuts = !coverPlain || (replay && replay->recording);
    if (factor == 4)
      WalkActive<4>(row, true);
    else
      WalkActive<2>(row, true);
    return;
  }
  if (factor > 1 && pixelShift == 0) {
    if (!runs && !coverMode) {
      auto* first = static_cast<RRun*>(runPool.Alloc());
      if (first) {
        first->Init(clip.xmin, clip.xmax);
        runs = first;
      }
    }
    currentRun = runs;
  } else {
    SetRow(row);
  }
  // Without a first run the row's spans have nowhere to go, but the edges still step.
  WalkActive<0>(row, factor == 1 || runs || coverMode);
}

// The row walk: each active edge applies its rule (F: see EndSlab), then steps to the next
// row or leaves.
template <int32_t F>
void CRaster::WalkActive(int32_t row, bool paint) {
  EmptyOpenFills();
  slabStart = clip.xmin;
  coverPaintable = 0;
  bool snapshot = ReserveActiveIndex(alignedEdges + unalignedEdges);
  activeIndexCount = 0;
  for (RActiveEdge* a = activeEdges; a;) {
    RActiveEdge* next = a->next;
    // The edges lie in memory in the order they came, not in the list's: their records and
    // fills are fetched one edge ahead.
    if (next) {
      PrefetchActive(next->next);
      __builtin_prefetch(next->fill1);
    }
    if (paint) ApplyRule<F>(a);
    if (row + 1 >= a->yEnd) {
      RemoveActive(a);
    } else {
      StepEdge(a, row);
      // The edge counts bound the list; a snapshot that would pass them is dropped.
      if (snapshot && activeIndexCount == activeIndexCapacity) snapshot = false;
      if (a->prev && a->prev->xPos > a->xPos) {
        SortBack(a);
        if (snapshot) IndexMovedEdge(a);
      } else if (snapshot) {
        activeIndex[activeIndexCount++] = a;
      }
    }
    a = next;
  }
  activeIndexCurrent = snapshot;
  if constexpr ((F & kSampleWalk) != 0) sampleFailed = sampleFailed || openFills.Top() != nullptr;
  EmptyOpenFills();
}

bool CRaster::ScanSamples(REdge* edges, int32_t scanFactor, int32_t width, int32_t height, uint16_t* samples,
                          uint8_t* signs) {
  if ((scanFactor != 2 && scanFactor != 4) || width <= 0 || height <= 0 || !samples || !poolsReady) return false;
  factor = uint8_t(scanFactor);
  sampleShift = Shift();
  const int32_t s = Shift();
  pixelClip = {0, width, 0, height};
  clip = {0, width << s, 0, height << s};
  rowCount = clip.ymax + 1;
  originX = originY = 0;
  BeginPaint();
  if (!buckets) return false;
  AddEdges(edges);
  sampleFailed = false;
  sampleSigns = 0;
  for (currentRow = 0; currentRow < clip.ymax && !sampleFailed; ++currentRow) {
    AddActive(currentRow);
    sampleWords = samples + size_t(currentRow >> s) * size_t(width);
    if (factor == 4)
      WalkActive<kSampleWalk | 4>(currentRow, true);
    else
      WalkActive<kSampleWalk | 2>(currentRow, true);
  }
  sampleWords = nullptr;
  FreeActive();
  if (signs) *signs = sampleSigns;
  return !sampleFailed;
}

void CRaster::PixelPaintActive(bool applyRules, int32_t endRow) {
  (void)applyRules;
  const uint8_t savedFactor = factor;
  pixelShift = Shift();
  for (; currentRow < endRow; currentRow += savedFactor) {
    if (!bits || Aborted()) break;
    // Painted as a row of factor 1: spans are shifted down to pixels by pixelShift.
    factor = 1;
    const int32_t row = currentRow;
    SetRow(row >> pixelShift);
    EmptyOpenFills();
    slabStart = clip.xmin;
    for (RActiveEdge* a = activeEdges; a;) {
      RActiveEdge* next = a->next;
      ApplyRule<0>(a);
      if (a->yEnd <= row + savedFactor) RemoveActive(a);
      a = next;
    }
    EmptyOpenFills();
    factor = savedFactor;
  }
  factor = savedFactor;
  pixelShift = 0;
}

// The rows of a pass that scans its edges.
void CRaster::PaintRows(int32_t last) {
  const int32_t m = Mask();
  EmptyOpenFills();
  if (factor == 1) {
    while (currentRow < last) {
      AddActive(currentRow);
      if (Aborted() || !bits) break;
      PaintActive(currentRow);
      if (Aborted()) break;
      ++currentRow;
    }
  } else {
    while (currentRow < last) {
      AddActive(currentRow);
      if (Aborted() || !bits) break;
      if (unalignedEdges == 0 && alignedEdges > 0) {
        int32_t next = NextNewEdge(currentRow);
        if (next > last) next = last;
        next &= ~m;
        if (next > currentRow) {
          PixelPaintActive(true, next);
          continue;
        }
      }
      if (factor == 4) {
        PaintActive(currentRow++);
        AddActive(currentRow);
        PaintActive(currentRow++);
        AddActive(currentRow);
      }
      PaintActive(currentRow++);
      AddActive(currentRow);
      PaintActive(currentRow);
      PaintAARuns();
      ++currentRow;
    }
  }
  EmptyOpenFills();
}

int CRaster::PaintBits() {
  lastPassCovered = false;
  lastPassReplayed = false;
  readBackground = composite ? formatBackground : GetBackgroundWhite;
  if (!readBackground) readBackground = GetBackgroundWhite;
  sampleShift = Shift();
  if (!CanPaint() || !buckets) {
    FreeActive();
    return 1;
  }
  if (ReplayNamedCoverage()) {
    lastPassCovered = lastPassReplayed = true;
    return 1;
  }
  const int32_t m = Mask();
  int32_t first = topY == INT32_MAX ? clip.ymax : (topY & ~m);
  if (first < clip.ymin) first = clip.ymin;
  int32_t last = (bottomY + m) & ~m;
  if (last > clip.ymax) last = clip.ymax;

  currentRow = first;
  coverMode = factor > 1 && allowCoverage && StartCoverage();
  lastPassCovered = coverMode;
  lastPassMasked = false;
  if (coverMode && allowReplay && ReplayCoverage()) {
    lastPassReplayed = true;
  } else if (coverMode && allowGlyphMasks && coverPlain && PaintGlyphMasks()) {
    lastPassMasked = true;
  } else {
    // Glyph stand-ins: a pass that is not drawn through the masks needs their edges.
    BuildGlyphStandIns();
    PaintRows(last);
  }
  FreeActive();
  if (poolsReady) {
    runPool.FreeAll();
    gridPool.FreeAll();
  }
  runs = currentRun = nullptr;
  if (coverMode) EndReplayRecord();
  EndPassName();
  if (coverMode) {
    // A pass stopped between sub-rows leaves counts behind.
    if (coverFrom < coverTo) std::memset(coverCells + coverFrom, 0, size_t(coverTo - coverFrom));
    coverMode = false;
  }
  return 1;
}

void CRaster::Flush(bool) {
  if (edgesAdded) {
    PaintBits();
    BeginPaint();
  }
  composite = 1;
}

// ---------------------------------------------------------------------------------------
// Compositing a span of several fills without anti-aliasing

void CRaster::CompositeSlab(int32_t x1, int32_t x2, RColor** fills, int count) {
  const RGBIRowWriters* writers = Writers();
  if (!writers || !rowBits || count <= 0) return;
  RColor* bottom = fills[count - 1];
  RGBI buf[kSpanBatch];
  for (int32_t start = x1; start < x2; start += kSpanBatch) {
    const int32_t end = x2 - start > kSpanBatch ? start + kSpanBatch : x2;
    const int32_t n = end - start;
    bool filled = false;
    if (bottom->transparent && (count > 1 || bottom->IsBitmapOrGradient())) {
      readBackground(rowBits, start, end, buf);
      filled = true;
    }
    if (count == 1 && bottom->kind == kRColorSolid) {
      if (!bottom->transparent) {
        writers->oneColor(rowBits, start, end, &bottom->colour);
      } else if (bottom->colour.alpha > 0) {
        writers->solidAlpha(rowBits, start, &bottom->colour, x2 - start);
        return;
      } else {
        return;
      }
      continue;
    }
    if (count == 1) {
      bottom->CompositeSlab(start, end, buf);
      writers->slab(rowBits, start, end, buf);
      continue;
    }
    bool pending = false;
    uint32_t acc0 = 0, acc1 = 0;
    auto flushPending = [&]() {
      if (!pending || !filled) return;
      RGBI c;
      RGBISetWords(&c, acc0, acc1);
      CompositeRGBSolid(&c, buf, n);
      pending = false;
    };
    for (int i = count - 1; i >= 0; --i) {
      RColor* f = fills[i];
      if (f->kind == kRColorSolid) {
        const uint32_t w0 = RGBIWord0(f->colour), w1 = RGBIWord1(f->colour);
        if (!pending) {
          acc0 = w0;
          acc1 = w1;
          pending = true;
        } else {
          const uint32_t keep = 256u - (f->colour.alpha > 255 ? 255u : f->colour.alpha);
          acc0 = (w0 + ((acc0 * keep) >> 8)) & 0x00FF00FFu;
          acc1 = (w1 + ((acc1 * keep) >> 8)) & 0x00FF00FFu;
        }
        continue;
      }
      flushPending();
      if (filled) {
        f->CompositeSlab(start, end, buf);
      } else {
        f->BuildSlab(start, end, buf);
        filled = true;
        if (pending) {
          RGBI c;
          RGBISetWords(&c, acc0, acc1);
          CompositeRGBToColor(&c, buf, n);
          pending = false;
        }
      }
    }
    if (pending && !filled) {
      RGBI c;
      RGBISetWords(&c, acc0, acc1);
      writers->oneColor(rowBits, start, end, &c);
      continue;
    }
    flushPending();
    writers->slab(rowBits, start, end, buf);
  }
}

void CRaster::DrawRGBASlab(int32_t x1, int32_t x2, const RGBI* colors) {
  const RGBIRowWriters* writers = Writers();
  const BackgroundProc background = formatBackground;
  if (!writers || !background || !rowBits || !buffer || !colors) return;
  // Only the buffer's own pixels; the values keep their places in the span.
  const int32_t from = x1 > 0 ? x1 : 0;
  const int32_t to = x2 < buffer->width ? x2 : buffer->width;
  RGBI buf[kSpanBatch];
  for (int32_t start = from; start < to; start += kSpanBatch) {
    const int32_t end = to - start > kSpanBatch ? start + kSpanBatch : to;
    background(rowBits, start, end, buf);
    CompositeRGB(colors + (start - x1), buf, end - start);
    writers->slab(rowBits, start, end, buf);
  }
}

void CRaster::DrawRGBAPixel(int32_t x, const RGBI* color) {
  const RGBIRowWriters* writers = Writers();
  if (!writers || !rowBits || !buffer || !color || x < 0 || x >= buffer->width) return;
  if (composite == 1 && color->alpha < 255) {
    writers->compositePixel(rowBits, x, color);
  } else {
    writers->slab(rowBits, x, x + 1, color);
  }
}

// ---------------------------------------------------------------------------------------
// Rectangles

int CRaster::FillRect(const SRECT* rect, SRGB color, bool refuseIfTransparent) {
  const int32_t s = Shift();
  SRECT r = {rect->xmin >> s, rect->xmax >> s, rect->ymin >> s, rect->ymax >> s};
  if (r.xmin > r.xmax) std::swap(r.xmin, r.xmax);
  if (r.ymin > r.ymax) std::swap(r.ymin, r.ymax);
  SRECT clipped;
  RectIntersect(&r, &pixelClip, &clipped);
  if (RectIsEmpty(&clipped) || clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) return 1;
  return FillRectClipped(&clipped, color, refuseIfTransparent);
}

int CRaster::FillRectClipped(const SRECT* r, SRGB color, bool refuse) {
  if (!buffer) return 1;
  // A refused lock leaves nothing to draw into: nothing is written.
  if (!buffer->LockBits()) {
    bits = buffer->pixels;
    return 1;
  }
  bits = buffer->pixels;
  const int32_t w = r->xmax - r->xmin, h = r->ymax - r->ymin;
  int result = 1;
  if (w > 0 && h > 0) {
    if (refuse) {
      result = 0;
    } else if (PixelFormatDepth(pixelFormat) == 32 && bits) {
      DrawSolidRect32(color, bits + int64_t(r->ymin) * rowBytes + int64_t(r->xmin) * 4, w, h, rowBytes);
    }
  }
  buffer->UnlockBits();
  bits = buffer->pixels;
  return result;
}

bool CRaster::BitmapBlt(const SRECT* pixelRect, RColor* fill) {
  if (!fill || fill->kind != kRColorBitmap || !fill->prepared || !fill->cache.bitmap || !bits) return false;
  const RColorBMInfo* bm = fill->cache.bitmap;
  if (!bm->bitmap) return false;
  BitmapBltTarget target{bits, rowBytes, buffer ? buffer->width : 0, buffer ? buffer->height : 0, pixelFormat};
  BitmapBltSource source;
  source.info = &bm->bi;
  source.bitmapType = bm->bitmap->type;
  source.transparent = fill->transparent != 0;
  source.hasColorMap = bm->colorMap != nullptr;
  source.smooth = bm->smooth != 0;
  source.clipped = (bm->flags & kBitmapFillClipped) != 0;
  source.deviceToBitmap = bm->deviceMatrix;
  const int32_t s = Shift();
  source.deviceOrigin = {int32_t(uint32_t(originX) << (16 - s)), int32_t(uint32_t(originY) << (16 - s))};
  return BitmapBltRect(blitTables, &target, pixelRect, &source);
}

bool CRaster::PaintEdges(REdge* edges, RColor* clipFill, void*) {
  // Every pair must be paintable this way before any is painted, so that a refusal never
  // leaves half the list drawn for the normal path to draw again.
  int32_t pairs = 0;
  for (REdge* e = edges; e; e = e->next->next) {
    if (!e->next) return false;
    RColor* fill = FillInSlot(e->flags & kEdgeFill1Mask);
    if (!fill) fill = FillInSlot((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask);
    if (!fill || fill->kind == kRColorGradient || fill->kind == kRColorClipMask) return false;
    if (fill->kind == kRColorSolid && fill->transparent) return false;
    ++pairs;
  }
  const int32_t s = Shift(), m = Mask();
  const int32_t ox = originX & ~m, oy = originY & ~m;
  for (int32_t k = pairs - 1; k >= 0; --k) {
    REdge* e = edges;
    for (int32_t i = 0; i < k; ++i) e = e->next->next;
    REdge* right = e->next;
    RColor* fill = FillInSlot(e->flags & kEdgeFill1Mask);
    if (!fill) fill = FillInSlot((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask);
    SRECT r = {(e->x0 - ox) >> s, (right->x0 - ox) >> s, (e->y0 - oy) >> s, (e->y2 - oy) >> s};
    if (r.xmin > r.xmax) std::swap(r.xmin, r.xmax);
    if (r.ymin > r.ymax) std::swap(r.ymin, r.ymax);
    SRECT clipped;
    RectIntersect(&r, &pixelClip, &clipped);
    if (clipFill && clipFill != RColor::ClipChainEnd() && clipFill->boundsKnown) {
      SRECT b = {(clipFill->bounds.xmin - ox) >> s, (clipFill->bounds.xmax - ox) >> s,
                 (clipFill->bounds.ymin - oy) >> s, (clipFill->bounds.ymax - oy) >> s};
      RectIntersect(&clipped, &b, &clipped);
    }
    if (RectIsEmpty(&clipped) || clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) continue;
    if (edgesAdded) Flush();
    for (RColor* c = clipFill; c && c != RColor::ClipChainEnd(); c = c->parentClip) c->added = 0;
    if (fill->kind == kRColorBitmap) {
      if (!BitmapBlt(&clipped, fill)) return false;
      continue;
    }
    SRGB color{uint8_t(fill->colour.red), uint8_t(fill->colour.green), uint8_t(fill->colour.blue),
               uint8_t(fill->colour.alpha)};
    if (!FillRectClipped(&clipped, color, fill->transparent != 0)) return false;
  }
  return true;
}
