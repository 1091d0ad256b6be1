// The replay of a one-colour pass: a pass that repeats the last one moved by whole pixels
// writes the cells that pass resolved at the moved place instead of scanning its edges.
//
// Why the cells are the same: every step of the scan (edge set-up, stepping, rounding, the
// fill rules and the slab counts) depends on the edges' coordinates only through differences
// and through their value modulo the factor, so a move by whole pixels moves every slab and
// every cell by the same amount. What else the scan reads is in the key: each bucket's edges
// in bucket order, the rule bits, which fills each edge toggles and their kind, layer, clip
// chain and colour, and whether a vertical edge counted as pixel-aligned (that depends on the
// clip). The clip cuts slabs only at whole pixels, so a clipped pass's cells are the unclipped
// cells inside the clip; cells with samples lie within the bounds of the painted fills' edges,
// so a pass is kept only when those bounds lie a pixel inside the clip, and its cells moved and
// cut to the clip of a later pass are that pass's cells.
#include "render/CRaster.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "render/CoverReplay.h"
#include "render/PixelMath.h"
#include "render/SpanWriters.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint16_t kNoReplayId = 0xFFFE;

// Every field at once, without a branch for each.
bool SameEdgeMoved(const RCoverEdge& now, const RCoverEdge& kept, int32_t dx, int32_t dy) {
  const uint32_t differ = (now.flags ^ kept.flags) | (now.aligned ^ kept.aligned) | uint32_t(now.row - kept.row - dy) |
                          uint32_t(now.x0 - kept.x0 - dx) | uint32_t(now.cx - kept.cx - dx) |
                          uint32_t(now.x2 - kept.x2 - dx) | uint32_t(now.y0 - kept.y0 - dy) |
                          uint32_t(now.cy - kept.cy - dy) | uint32_t(now.y2 - kept.y2 - dy);
  return differ == 0;
}

bool SameFill(const RCoverFill& a, const RCoverFill& b) {
  return a.word0 == b.word0 && a.word1 == b.word1 && a.layer == b.layer && a.clip == b.clip && a.kind == b.kind &&
         a.transparent == b.transparent;
}

}  // namespace

void CRaster::FreeReplay() {
  AllocatorDelete(replay);
  replay = nullptr;
}

size_t CRaster::ReplayBytes() const {
  if (!replay) return 0;
  const RCoverReplay& r = *replay;
  return sizeof(RCoverReplay) + r.edgeKeys[0].Bytes() + r.edgeKeys[1].Bytes() + r.fillKeys[0].Bytes() +
         r.fillKeys[1].Bytes() + r.rows.Bytes() + r.spans.Bytes() + r.pixels.Bytes() + r.passFillPointers.Bytes() +
         size_t(r.slotCapacity) * sizeof(uint16_t);
}

// The fill's order of first use in the running pass's key (from 1), 0 for none, or
// kNoReplayId for a fill the table does not hold.
uint16_t CRaster::ReplayFillId(const RColor* fill) {
  if (!fill) return 0;
  RCoverReplay& r = *replay;
  const uint16_t slot = fill->slot;
  if (slot == 0 || slot >= fillTableSize || fillTable[slot] != fill || slot >= r.slotCapacity) return kNoReplayId;
  if (r.slotIds[slot]) return r.slotIds[slot];
  RCoverArray<RCoverFill>& passFills = r.PassFills();
  if (passFills.count >= int32_t(kEdgeFill1Mask) - 1 || !passFills.Room(r.allocator, 1) ||
      !r.passFillPointers.Room(r.allocator, 1)) {
    return kNoReplayId;
  }
  RCoverFill& d = passFills.items[passFills.count++];
  std::memset(&d, 0, sizeof(d));
  d.kind = uint8_t(fill->kind);
  d.transparent = fill->transparent;
  d.layer = fill->layer;
  if (fill->kind == kRColorSolid) {
    d.word0 = RGBIWord0(fill->colour);
    d.word1 = RGBIWord1(fill->colour);
  }
  r.passFillPointers.items[r.passFillPointers.count++] = fill;
  const uint16_t id = uint16_t(passFills.count);
  r.slotIds[slot] = id;
  return id;
}

// Ready to name the running pass's fills: the per-slot ids are all 0 between passes.
bool CRaster::StartReplayFillIds() {
  RCoverReplay& r = *replay;
  r.PassFills().count = 0;
  r.passFillPointers.count = 0;
  if (r.slotCapacity < fillTableSize) {
    AllocatorFree(r.slotIds);
    r.slotCapacity = 0;
    r.slotIds = static_cast<uint16_t*>(AllocatorAlloc(r.allocator, size_t(fillTableSize) * sizeof(uint16_t)));
    if (!r.slotIds) return false;
    std::memset(r.slotIds, 0, size_t(fillTableSize) * sizeof(uint16_t));
    r.slotCapacity = fillTableSize;
  }
  return true;
}

// Names the clip chains of the fills named so far, each link by its order of first use (which
// may add fills to walk), then clears the per-slot ids. Answers ok and whether every link
// could be named.
bool CRaster::EndReplayFillIds(bool ok) {
  RCoverReplay& r = *replay;
  RCoverArray<RCoverFill>& passFills = r.PassFills();
  for (int32_t i = 0; ok && i < r.passFillPointers.count; ++i) {
    const RColor* c = static_cast<const RColor*>(r.passFillPointers.items[i])->clip;
    const uint16_t id = c == RColor::ClipChainEnd() ? RCoverReplay::kCoverChainEnd : ReplayFillId(c);
    if (id == kNoReplayId)
      ok = false;
    else
      passFills.items[i].clip = id;
  }
  for (int32_t i = 0; i < r.passFillPointers.count; ++i) {
    r.slotIds[static_cast<const RColor*>(r.passFillPointers.items[i])->slot] = 0;
  }
  return ok;
}

// The key of an edge of bucket `index` whose fills are named f1 and f2.
inline RCoverEdge CRaster::ReplayEdgeKey(const REdge* e, int32_t index, uint32_t f1, uint32_t f2) const {
  RCoverEdge k;
  k.row = index + clip.ymin;
  k.x0 = e->x0;
  k.y0 = e->y0;
  k.cx = e->cx;
  k.cy = e->cy;
  k.x2 = e->x2;
  k.y2 = e->y2;
  k.flags = (e->flags & ~(kEdgeFill1Mask | kEdgeFill2Mask)) | f1 | (f2 << kEdgeFill2Shift);
  k.aligned = 0;
  if ((e->flags & kEdgeLine) && e->x0 == e->x2) {
    // As SetUpActive decides it.
    const int32_t m = Mask();
    const bool topInside = e->y0 >= clip.ymin && (e->y0 & m) != 0;
    const bool bottomInside = e->y2 < clip.ymax && (e->y2 & m) != 0;
    k.aligned = (e->x0 & m) == 0 && !topInside && !bottomInside;
  }
  return k;
}

// The fill names of an edge, by their slots: a slot already named in this pass names the same
// fill (the table does not change during the pass); the table is read only on first use.
inline bool CRaster::ReplayEdgeFills(const REdge* e, uint32_t* f1, uint32_t* f2) {
  const uint16_t* ids = replay->slotIds;
  const uint32_t slotLimit = uint32_t(replay->slotCapacity);
  const uint32_t slot1 = e->flags & kEdgeFill1Mask, slot2 = (e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask;
  uint16_t id1 = slot1 < slotLimit ? ids[slot1] : 0;
  uint16_t id2 = slot2 < slotLimit ? ids[slot2] : 0;
  if (!id1 && slot1) id1 = ReplayFillId(FillInSlot(slot1));
  if (!id2 && slot2) id2 = ReplayFillId(FillInSlot(slot2));
  *f1 = id1;
  *f2 = id2;
  return id1 != kNoReplayId && id2 != kNoReplayId;
}

// Whether the pass is the kept one moved by whole pixels, found by walking its edges against
// the kept key without writing a key of its own; (*px, *py) is the move in pixels.
bool CRaster::MatchReplayKey(int32_t* px, int32_t* py) {
  RCoverReplay& r = *replay;
  if (!StartReplayFillIds()) return false;
  const RCoverEdge* kept = r.Edges().items;
  const int32_t n = r.Edges().count;
  int32_t i = 0, dx = 0, dy = 0;
  bool ok = n > 0;
  for (int32_t index = 0; index < rowCount && ok; ++index) {
    for (const REdge* e = buckets[index]; e; e = e->bucketNext) {
      uint32_t f1, f2;
      if (i == n || !ReplayEdgeFills(e, &f1, &f2)) {
        ok = false;
        break;
      }
      const RCoverEdge k = ReplayEdgeKey(e, index, f1, f2);
      if (i == 0) {
        dx = k.x0 - kept[0].x0;
        dy = k.y0 - kept[0].y0;
      }
      if (!SameEdgeMoved(k, kept[i], dx, dy)) {
        ok = false;
        break;
      }
      ++i;
    }
  }
  ok = EndReplayFillIds(ok && i == n && ((dx | dy) & Mask()) == 0);
  const RCoverArray<RCoverFill>& nowFills = r.PassFills();
  const RCoverArray<RCoverFill>& keptFills = r.Fills();
  ok = ok && nowFills.count == keptFills.count;
  for (int32_t k = 0; ok && k < keptFills.count; ++k) ok = SameFill(nowFills.items[k], keptFills.items[k]);
  *px = dx / factor;
  *py = dy / factor;
  return ok;
}

bool CRaster::BuildReplayKey() {
  RCoverReplay& r = *replay;
  RCoverArray<RCoverEdge>& passEdges = r.PassEdges();
  passEdges.count = 0;
  if (!StartReplayFillIds()) return false;
  bool ok = true;
  int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
  // The walk keeps the array's state in locals: stores through the records would otherwise
  // make every field be read again after each edge.
  RCoverEdge* out = passEdges.items;
  int32_t count = 0, room = passEdges.capacity;
  for (int32_t index = 0; index < rowCount && ok; ++index) {
    for (const REdge* e = buckets[index]; e; e = e->bucketNext) {
      uint32_t f1, f2;
      if (!ReplayEdgeFills(e, &f1, &f2) || count >= RCoverReplay::kMaxEdges) {
        ok = false;
        break;
      }
      if (count == room) {
        passEdges.count = count;
        if (!passEdges.Room(r.allocator, 1)) {
          ok = false;
          break;
        }
        out = passEdges.items;
        room = passEdges.capacity;
      }
      const RCoverEdge k = ReplayEdgeKey(e, index, f1, f2);
      out[count++] = k;
      const RCoverFill* fills = r.PassFills().items;
      const bool paints =
          (f1 && fills[f1 - 1].kind != kRColorClipMask) || (f2 && fills[f2 - 1].kind != kRColorClipMask);
      if (paints) {
        const int32_t lo = k.x0 < k.x2 ? k.x0 : k.x2, hi = k.x0 < k.x2 ? k.x2 : k.x0;
        minX = lo < minX ? lo : minX;
        minX = k.cx < minX ? k.cx : minX;
        maxX = hi > maxX ? hi : maxX;
        maxX = k.cx > maxX ? k.cx : maxX;
        minY = k.y0 < minY ? k.y0 : minY;
        maxY = k.y2 > maxY ? k.y2 : maxY;
      }
    }
  }
  passEdges.count = count;
  if (!EndReplayFillIds(ok) || minX > maxX) return false;
  // A pixel of margin: the stepped curves round to within a sample of their hull.
  replay->passInside = minX - factor >= clip.xmin && maxX + factor <= clip.xmax && minY - factor >= clip.ymin &&
                       maxY + factor <= clip.ymax;
  return true;
}

bool CRaster::ReplayCoverage() {
  if (!replay) {
    Allocator* allocator = globals->MainAllocator();
    replay = AllocatorNew<RCoverReplay>(allocator, allocator);
    if (!replay) return false;
  }
  RCoverReplay& r = *replay;
  r.recording = false;
  const uint64_t named = r.passName;
  // The kept pass lay inside its clip, so its cells are all the cells it has: moved, they
  // are this pass's cells, and the clip takes what falls outside it now.
  int32_t px = 0, py = 0;
  // Keys are made of edges: glyph stand-ins become theirs first.
  if (!named || r.seenName == named) BuildGlyphStandIns();
  if (named) {
    // A named pass is asked for by its name; met for the first time it pays nothing.
    if (r.seenName != named) {
      r.seenName = named;
      return false;
    }
  } else if (r.valid && r.factor == factor && r.word0 == coverWord0 && r.word1 == coverWord1 &&
             MatchReplayKey(&px, &py)) {
    for (int32_t i = 0; i < r.rows.count && !Aborted(); ++i) {
      const RCoverRow& row = r.rows.items[i];
      ResolveSpans(r.spans.items + row.first, row.count, px, row.pixelRow + py);
    }
    return true;
  }
  // A pass that cannot be keyed is painted by the scan; the kept pass stays.
  if (!BuildReplayKey()) return false;
  // This pass is kept as it paints, when all of its cells fall inside the clip: its key
  // becomes the kept one. Otherwise the kept pass stays.
  if (!r.passInside) return false;
  r.kept ^= 1;
  r.valid = false;
  r.name = 0;
  r.recordName = named;
  r.rows.count = 0;
  r.spans.count = 0;
  r.pixels.count = 0;
  r.word0 = coverWord0;
  r.word1 = coverWord1;
  r.factor = factor;
  r.recording = true;
  return false;
}

// The row's cells as stretches: blank cells and cuts without samples write nothing and are
// left out; a cut pixel resolves as RPixel::Paint2 writes its sum over all samples, a whole
// pixel as ResolveRun writes a run's average.
bool CRaster::KeepCoverRow(int32_t pixelRow) {
  RCoverReplay& r = *replay;
  const int32_t first = r.spans.count, firstPixel = r.pixels.count;
  const uint8_t* cells = coverCells;
  const int32_t s = Shift();
  const int32_t sampleBits = factor;  // f x f samples: 2^f of them for f = 2 and 4
  bool kept = r.spans.Room(r.allocator, coverTo - coverFrom) && r.pixels.Room(r.allocator, coverTo - coverFrom);
  RCoverSpan* literal = nullptr;
  for (int32_t i = coverFrom; kept && i < coverTo;) {
    const uint8_t cell = cells[i];
    if (cell == 0 || cell == kCoverCut) {
      literal = nullptr;
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j < coverTo && j - i < UINT16_MAX && cells[j] == cell) ++j;
    uint32_t word0, word1;
    if (cell & kCoverCut) {
      const uint32_t n = cell & uint8_t(~kCoverCut);
      word0 = ((coverWord0 * n) >> sampleBits) & kLaneMask;
      word1 = ((coverWord1 * n) >> sampleBits) & kLaneMask;
    } else {
      const uint32_t rows = uint32_t(cell) >> s;
      word0 = ((coverWord0 * rows) >> s) & kLaneMask;
      word1 = ((coverWord1 * rows) >> s) & kLaneMask;
    }
    const uint32_t pixel = WordsToPixel32(word0, word1);
    // A pixel of alpha 0 must be 0 for the literal stretches' plain compositing.
    kept = r.spans.count < RCoverReplay::kMaxSpans && r.pixels.count + (j - i) <= RCoverReplay::kMaxPixels &&
           ((pixel >> 24) != 0 || pixel == 0);
    if (!kept) break;
    if (j - i >= RCoverReplay::kMinEqualStretch) {
      r.spans.items[r.spans.count++] = RCoverSpan{coverBase + i, pixel, uint16_t(j - i), 0};
      literal = nullptr;
    } else {
      if (!literal || literal->length + (j - i) > UINT16_MAX) {
        literal = &r.spans.items[r.spans.count++];
        *literal = RCoverSpan{coverBase + i, uint32_t(r.pixels.count), 0, 1};
      }
      for (int32_t k = i; k < j; ++k) r.pixels.items[r.pixels.count++] = pixel;
      literal->length = uint16_t(literal->length + (j - i));
    }
    i = j;
  }
  if (!kept || !r.rows.Room(r.allocator, 1)) {
    r.recording = false;
    r.spans.count = first;
    r.pixels.count = firstPixel;
    return false;
  }
  r.rows.items[r.rows.count++] = RCoverRow{pixelRow, first, r.spans.count - first};
  ResolveSpans(r.spans.items + first, r.spans.count - first, 0, pixelRow);
  return true;
}

// ResolveCells of kept stretches, only inside the pixel clip. What the 32-bit writers would
// do with each pixel is done here, without a call per stretch; other writers take each
// pixel as a run's average.
void CRaster::ResolveSpans(const RCoverSpan* spans, int32_t count, int32_t dx, int32_t pixelRow) {
  const RGBIRowWriters* writers = Writers();
  if (!bits || !writers || pixelRow < pixelClip.ymin || pixelRow >= pixelClip.ymax) return;
  SetRow(pixelRow);
  uint32_t* row = rowBits;
  const uint32_t* pixels = replay->pixels.items;
  const int32_t xmin = pixelClip.xmin, xmax = pixelClip.xmax;
  const bool inlined = writers->compositePixel == DrawCompositeRGBPixel32A && writers->oneColor == DrawRGBISlab32A &&
                       writers->solidAlpha == DrawRGBASolidSlab32A;
  for (int32_t k = 0; k < count; ++k) {
    // Copied out first: the row's stores could otherwise be taken to change the stretch.
    const RCoverSpan span = spans[k];
    int32_t x1 = span.x + dx, x2 = x1 + span.length;
    if (x1 < xmin) x1 = xmin;
    if (x2 > xmax) x2 = xmax;
    if (x1 >= x2) continue;
    if (span.literal) {
      const uint32_t* from = pixels + span.value - (span.x + dx);
      if (!inlined) {
        for (int32_t x = x1; x < x2; ++x) WriteAverage(x, x + 1, PixelWord0(from[x]), PixelWord1(from[x]));
      } else if (!composite) {
        for (int32_t x = x1; x < x2; ++x) row[x] = from[x];
      } else {
        // Over an opaque colour's share: alpha 255 leaves nothing of the pixel below, and a
        // pixel of alpha 0 is 0 and leaves it whole.
        for (int32_t x = x1; x < x2; ++x) row[x] = OverPixel32(from[x], row[x]);
      }
      continue;
    }
    const uint32_t pixel = span.value;
    if (!inlined) {
      WriteAverage(x1, x2, PixelWord0(pixel), PixelWord1(pixel));
    } else if (!composite) {
      for (int32_t x = x1; x < x2; ++x) row[x] = pixel;
    } else if (pixel >> 24) {
      for (int32_t x = x1; x < x2; ++x) row[x] = OverPixel32(pixel, row[x]);
    }
  }
}

void CRaster::EndReplayRecord() {
  if (!replay || !replay->recording) return;
  RCoverReplay& r = *replay;
  r.recording = false;
  r.valid = bits && !Aborted();
  if (!r.valid || !r.recordName) return;
  r.name = r.recordName;
  r.originX = r.passOriginX;
  r.originY = r.passOriginY;
  r.target = bits;
  r.targetRowBytes = rowBytes;
  r.targetClip[0] = pixelClip.xmin;
  r.targetClip[1] = pixelClip.xmax;
  r.targetClip[2] = pixelClip.ymin;
  r.targetClip[3] = pixelClip.ymax;
}

// ---------------------------------------------------------------------------------------
// Named passes

bool CRaster::SameReplayTarget() const {
  const RCoverReplay& r = *replay;
  return r.target == bits && r.targetRowBytes == rowBytes && r.targetClip[0] == pixelClip.xmin &&
         r.targetClip[1] == pixelClip.xmax && r.targetClip[2] == pixelClip.ymin && r.targetClip[3] == pixelClip.ymax;
}

void CRaster::NamePass(uint64_t name, int32_t originX, int32_t originY) {
  // A pass that holds a namer's sealed edges is not this namer's alone.
  if (!allowReplay || !name || (replay && (replay->sealed || replay->armed))) return;
  if (!replay) {
    Allocator* allocator = globals->MainAllocator();
    replay = AllocatorNew<RCoverReplay>(allocator, allocator);
    if (!replay) return;
  }
  replay->passName = name;
  replay->namedEmpty = topY == INT32_MAX;
  replay->passOriginX = originX;
  replay->passOriginY = originY;
}

bool CRaster::HoldsNamedPass(uint64_t name) const {
  if (!allowReplay || !name || !replay || !bits) return false;
  const RCoverReplay& r = *replay;
  return r.valid && r.name == name && r.factor == factor && factor > 1 && SameReplayTarget();
}

bool CRaster::ReplayNamedPass(uint64_t name, int32_t originX, int32_t originY) {
  if (!HoldsNamedPass(name) || topY != INT32_MAX) return false;
  RCoverReplay& r = *replay;
  if (r.building || r.sealed || r.armed) return false;
  const int64_t dx = int64_t(originX) - r.originX, dy = int64_t(originY) - r.originY;
  // Whole pixels only, and a move the 16-bit edge coordinates could have made.
  if (((dx | dy) & Mask()) != 0 || dx < INT16_MIN || dx > INT16_MAX || dy < INT16_MIN || dy > INT16_MAX) return false;
  r.armed = true;
  r.armedX = int32_t(dx) / factor;
  r.armedY = int32_t(dy) / factor;
  return true;
}

bool CRaster::ReplayNamedCoverage() {
  if (!replay || !replay->armed) return false;
  RCoverReplay& r = *replay;
  // Edges added after the name was asked for are painted by the scan.
  if (topY != INT32_MAX || !r.valid || r.factor != factor || !SameReplayTarget()) {
    // A deferred namer's edges are needed after all.
    if (r.deferBuild) JoinSealedPass();
    r.armed = false;
    return false;
  }
  r.armed = false;
  for (int32_t i = 0; i < r.rows.count && !Aborted(); ++i) {
    const RCoverRow& row = r.rows.items[i];
    ResolveSpans(r.spans.items + row.first, row.count, r.armedX, row.pixelRow + r.armedY);
  }
  EndPassName();
  return true;
}

void CRaster::EndPassName() {
  if (!replay) return;
  replay->passName = 0;
  replay->armed = false;
  replay->sealed = false;
  replay->deferBuild = nullptr;
  replay->deferOwner = nullptr;
}

void CRaster::SealNamedPass() {
  if (!replay || !replay->passName || replay->building) return;
  // Edges added before the name are not the sealing namer's: the pass is not its alone.
  if (!replay->namedEmpty) {
    replay->passName = 0;
    return;
  }
  replay->sealed = true;
}

void CRaster::DeferNamedPass(NamedPassBuild build, void* owner) {
  if (!replay || !replay->armed || !build) return;
  replay->deferBuild = build;
  replay->deferOwner = owner;
  replay->sealed = true;
  // The pass has something to paint: a flush paints it before what is drawn straight into
  // the buffer.
  edgesAdded = 1;
}

void CRaster::JoinSealedPass() {
  RCoverReplay& r = *replay;
  r.sealed = false;
  NamedPassBuild build = r.deferBuild;
  void* owner = r.deferOwner;
  r.deferBuild = nullptr;
  r.deferOwner = nullptr;
  if (r.armed && build) {
    r.armed = false;
    r.building = true;
    build(owner, this);
    r.building = false;
    r.sealed = false;
  }
  r.passName = 0;
}
