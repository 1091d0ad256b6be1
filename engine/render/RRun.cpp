// Anti-aliasing: each sub-row's spans are gathered into coverage runs along the pixel row,
// and after the last sub-row the runs are resolved into pixels, whole pixels as averages
// of the sub-rows and pixels cut by a run boundary through the partial-pixel accumulator.
#include "render/CRaster.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "render/CoverReplay.h"
#include "render/PixelMath.h"
#include "render/SpanWriters.h"

#include <cstring>

namespace {

// The colour words of a fill at pixel (x, row).
void FillWords(RColor* fill, int32_t x, int32_t row, uint32_t* word0, uint32_t* word1) {
  const RGBI& c = fill->PixelColor(x, row);
  *word0 = RGBIWord0(c);
  *word1 = RGBIWord1(c);
}

}  // namespace

void RRun::Init(int32_t from, int32_t to) {
  grid = nullptr;
  for (uint8_t& level : levels) level = 0;
  xmin = from;
  xmax = to;
  next = nullptr;
  flags = 0;
  subRows = 0;
  sum0 = sum1 = 0;
}

RRun* RRun::SplitWithGrid(CRaster* raster, int32_t x) {
  auto* run = static_cast<RRun*>(raster->runPool.Alloc());
  if (!run) return nullptr;
  *run = *this;
  run->grid = static_cast<RRunGrid*>(raster->gridPool.Alloc());
  if (!run->grid) {
    raster->runPool.Free(run);
    return nullptr;
  }
  // The whole grid in one copy of fixed size: the entries past a column's level are never
  // read, and loops over just the levels in use end unpredictably.
  std::memcpy(run->grid, grid, sizeof(RRunGrid));
  LinkSplit(run, x);
  return run;
}

// Inline: every fill a single-run slab leaves passes here.
inline bool RRun::StoreLevel(CRaster* raster, int column, RColor* f) {
  if (column >= kRunSubRows) return false;
  if (!grid) {
    grid = static_cast<RRunGrid*>(raster->gridPool.Alloc());
    if (!grid) return false;
  }
  // A seventh and later fill takes the last level: nothing goes past the grid.
  int level = levels[column];
  if (level >= kRunLevels)
    level = kRunLevels - 1;
  else
    levels[column] = uint8_t(level + 1);
  grid->fill[column][level] = f;
  flags |= uint8_t((f->IsBitmapOrGradient() ? kRunHasPattern : 0) | (f->transparent ? kRunHasTransparent : 0));
  if (column > 0 && (level >= levels[0] || grid->fill[0][level] != f)) flags |= kRunSubRowsDiffer;
  return true;
}

// The column's level count and the run flags are kept in locals while the stack is walked:
// stored through the run, every byte store would make the compiler reload the grid and the
// levels. What it stores is what StoreLevel stores fill by fill.
void RRun::AddColorWalk(CRaster* raster, RColor* stack) {
  const int column = ColumnCount();
  RColor** to = nullptr;  // the column's fills, once the first is stored
  RColor* const* firstColumn = nullptr;
  int level = column < kRunSubRows ? levels[column] : 0;
  const int firstLevels = levels[0];
  uint8_t runFlags = flags;
  bool stored = false;
  for (RColor* f = stack; f; f = f->nextOpen) {
    bool bad = false;
    if (!FillIsPaintable(f, &bad)) {
      if (!bad) continue;
      if (stored) {
        levels[column] = uint8_t(level);
        flags = runFlags;
      }
      raster->Abort(ZI_ErrorCorruptData);
      return;
    }
    if (!stored) {
      if (f->kind == kRColorSolid && !f->transparent) {
        sum0 += RGBIWord0(f->colour);
        sum1 += RGBIWord1(f->colour);
        return;
      }
      if (column >= kRunSubRows) return;
      if (!grid && !(grid = static_cast<RRunGrid*>(raster->gridPool.Alloc()))) return;
      to = grid->fill[column];
      firstColumn = grid->fill[0];
    }
    // A seventh and later fill takes the last level: nothing goes past the grid.
    const int at = level < kRunLevels ? level++ : kRunLevels - 1;
    to[at] = f;
    runFlags |= uint8_t((f->IsBitmapOrGradient() ? kRunHasPattern : 0) | (f->transparent ? kRunHasTransparent : 0));
    if (column > 0 && (at >= firstLevels || firstColumn[at] != f)) runFlags |= kRunSubRowsDiffer;
    stored = true;
    if (!f->transparent) break;
  }
  if (!stored) return;
  levels[column] = uint8_t(level);
  flags = runFlags;
  EndColumn(column);
}

void RRun::EndColumn(int column) {
  if (column > 0 && levels[column] != levels[0]) flags |= kRunSubRowsDiffer;
  uint32_t largest = subRows >> 16;
  if (levels[column] > largest) largest = levels[column];
  subRows = (largest << 16) | uint32_t(column + 1);
}

bool RSlabFills::Gather(RColor* stack) {
  count = 0;
  flags = 0;
  sumOnly = false;
  if (!stack) return true;
  if (!stack->transparent && !stack->clip && stack->kind == kRColorSolid) {
    sumOnly = true;
    word0 = RGBIWord0(stack->colour);
    word1 = RGBIWord1(stack->colour);
    return true;
  }
  for (RColor* f = stack; f; f = f->nextOpen) {
    bool bad = false;
    if (!FillIsPaintable(f, &bad)) {
      if (bad) return false;
      continue;
    }
    if (f->kind == kRColorSolid && !f->transparent && count == 0) {
      sumOnly = true;
      word0 = RGBIWord0(f->colour);
      word1 = RGBIWord1(f->colour);
      return true;
    }
    if (count == kMaxFills) return false;
    fills[count++] = f;
    if (f->IsBitmapOrGradient()) flags |= kRunHasPattern;
    if (f->transparent) flags |= kRunHasTransparent;
    if (!f->transparent) return true;
  }
  return true;
}

void RRun::AddFills(CRaster* raster, const RSlabFills& slab) {
  if (slab.sumOnly) {
    sum0 += slab.word0;
    sum1 += slab.word1;
    return;
  }
  if (slab.count == 0) return;
  const int column = ColumnCount();
  if (column < kRunSubRows && levels[column] == 0 &&
      (grid || (grid = static_cast<RRunGrid*>(raster->gridPool.Alloc())))) {
    FillColumn(column, slab);
    return;
  }
  for (int i = 0; i < slab.count; ++i) {
    if (!StoreLevel(raster, column, slab.fills[i])) {
      if (i > 0) EndColumn(column);
      return;
    }
  }
  EndColumn(column);
}

// StoreLevel of each of the slab's fills into an empty column, at once: the fills take levels
// 0 .. count - 1, and the column differs from the first one unless it holds the same list.
void RRun::FillColumn(int column, const RSlabFills& slab) {
  RColor** to = grid->fill[column];
  bool differs = column > 0 && levels[0] != slab.count;
  for (int i = 0; i < slab.count; ++i) {
    to[i] = slab.fills[i];
    if (column > 0 && !differs) differs = grid->fill[0][i] != slab.fills[i];
  }
  levels[column] = uint8_t(slab.count);
  flags |= slab.flags;
  if (differs) flags |= kRunSubRowsDiffer;
  EndColumn(column);
}

bool RRun::SameFills(int c, int d) const {
  if (levels[c] != levels[d]) return false;
  for (int l = 0; l < levels[c]; ++l) {
    if (grid->fill[c][l] != grid->fill[d][l]) return false;
  }
  return true;
}

void RRun::CalcColor(int32_t x, int32_t row, uint32_t* word0, uint32_t* word1) const {
  uint32_t s0 = 0, s1 = 0;
  const int count = ColumnCount() < kRunSubRows ? ColumnCount() : kRunSubRows;
  if (count > 0 && grid) {
    const int columns = (flags & kRunSubRowsDiffer) ? count : 1;
    uint32_t a0 = 0, a1 = 0;
    int computed = -1;  // the column whose colour a0, a1 hold
    for (int c = 0; c < columns; ++c) {
      const int depth = levels[c];
      if (depth == 0) continue;
      if (computed >= 0 && SameFills(computed, c)) {
        s0 += a0;
        s1 += a1;
        continue;
      }
      computed = c;
      if (flags & kRunHasTransparent) {
        FillWords(grid->fill[c][depth - 1], x, row, &a0, &a1);
        for (int l = depth - 2; l >= 0; --l) {
          RColor* f = grid->fill[c][l];
          const RGBI& colour = f->PixelColor(x, row);
          const uint32_t alpha = colour.alpha > 255 ? 255 : colour.alpha;
          if (alpha == 255) {
            a0 = RGBIWord0(colour);
            a1 = RGBIWord1(colour);
          } else if (alpha != 0) {
            a0 = (((a0 * (256 - alpha)) >> 8) & kLaneMask) + RGBIWord0(colour);
            a1 = (((a1 * (256 - alpha)) >> 8) & kLaneMask) + RGBIWord1(colour);
          }
        }
      } else {
        FillWords(grid->fill[c][0], x, row, &a0, &a1);
        a1 = (a1 & 0xFFFFu) | 0xFF0000u;
      }
      s0 += a0;
      s1 += a1;
    }
    if (columns == 1) {
      s0 *= uint32_t(count);
      s1 *= uint32_t(count);
    }
  }
  *word0 = s0 + sum0;
  *word1 = s1 + sum1;
}

namespace {

// The colours of the pattern fills of one stretch, each fill walked once.
class StretchColours {
 public:
  StretchColours(int32_t x, int32_t count, int32_t row) : x_(x), count_(count), row_(row) {}
  // The fill's colours over the stretch; null for a solid fill (one colour throughout).
  const RGBI* Of(RColor* fill) {
    if (!fill->IsBitmapOrGradient()) return nullptr;
    for (int i = 0; i < used_; ++i) {
      if (fills_[i] == fill) return colours_[i];
    }
    const int slot = used_ < kSlots ? used_++ : kSlots - 1;
    fills_[slot] = fill;
    fill->PixelColors(x_, count_, row_, colours_[slot]);
    return colours_[slot];
  }

 private:
  static constexpr int kSlots = 4;
  int32_t x_, count_, row_;
  int used_ = 0;
  RColor* fills_[kSlots] = {};
  RGBI colours_[kSlots][kSpanBatch];
};

// acc = fill over acc per pixel, as CalcColor composites one level.
void CompositeLevel(const RGBI* colours, const RGBI& solid, int32_t count, uint32_t* a0, uint32_t* a1) {
  if (!colours) {
    const uint32_t alpha = solid.alpha > 255 ? 255 : solid.alpha;
    const uint32_t w0 = RGBIWord0(solid), w1 = RGBIWord1(solid);
    if (alpha == 255) {
      for (int32_t i = 0; i < count; ++i) a0[i] = w0, a1[i] = w1;
    } else if (alpha != 0) {
      for (int32_t i = 0; i < count; ++i) {
        a0[i] = (((a0[i] * (256 - alpha)) >> 8) & kLaneMask) + w0;
        a1[i] = (((a1[i] * (256 - alpha)) >> 8) & kLaneMask) + w1;
      }
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const RGBI& c = colours[i];
    const uint32_t alpha = c.alpha > 255 ? 255 : c.alpha;
    if (alpha == 255) {
      a0[i] = RGBIWord0(c);
      a1[i] = RGBIWord1(c);
    } else if (alpha != 0) {
      a0[i] = (((a0[i] * (256 - alpha)) >> 8) & kLaneMask) + RGBIWord0(c);
      a1[i] = (((a1[i] * (256 - alpha)) >> 8) & kLaneMask) + RGBIWord1(c);
    }
  }
}

void SetWords(const RGBI* colours, const RGBI& solid, int32_t count, uint32_t* a0, uint32_t* a1) {
  for (int32_t i = 0; i < count; ++i) {
    const RGBI& c = colours ? colours[i] : solid;
    a0[i] = RGBIWord0(c);
    a1[i] = RGBIWord1(c);
  }
}

}  // namespace

void RRun::CalcColors(int32_t x, int32_t count, int32_t row, uint32_t* word0, uint32_t* word1) const {
  for (int32_t i = 0; i < count; ++i) word0[i] = word1[i] = 0;
  const int columnCount = ColumnCount() < kRunSubRows ? ColumnCount() : kRunSubRows;
  if (columnCount > 0 && grid) {
    StretchColours stretch(x, count, row);
    uint32_t a0[kSpanBatch], a1[kSpanBatch];
    const int columns = (flags & kRunSubRowsDiffer) ? columnCount : 1;
    int computed = -1;  // the column whose colours a0, a1 hold
    for (int c = 0; c < columns; ++c) {
      const int depth = levels[c];
      if (depth == 0) continue;
      if (computed < 0 || !SameFills(computed, c)) {
        computed = c;
        if (flags & kRunHasTransparent) {
          RColor* bottom = grid->fill[c][depth - 1];
          SetWords(stretch.Of(bottom), bottom->colour, count, a0, a1);
          for (int l = depth - 2; l >= 0; --l) {
            RColor* f = grid->fill[c][l];
            CompositeLevel(stretch.Of(f), f->colour, count, a0, a1);
          }
        } else {
          RColor* top = grid->fill[c][0];
          SetWords(stretch.Of(top), top->colour, count, a0, a1);
          for (int32_t i = 0; i < count; ++i) a1[i] = (a1[i] & 0xFFFFu) | 0xFF0000u;
        }
      }
      for (int32_t i = 0; i < count; ++i) {
        word0[i] += a0[i];
        word1[i] += a1[i];
      }
    }
    if (columns == 1) {
      for (int32_t i = 0; i < count; ++i) {
        word0[i] *= uint32_t(columnCount);
        word1[i] *= uint32_t(columnCount);
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    word0[i] += sum0;
    word1[i] += sum1;
  }
}

void RPixel::Add(int32_t px, uint32_t word0, uint32_t word1, uint32_t count) {
  if (px != x) {
    Paint2();
    x = px;
    sum0 = sum1 = 0;
  }
  sum0 += word0 * count;
  sum1 += word1 * count;
}

void RPixel::Paint2() {
  if (x == kNone || sum1 == 0 || !raster->rowBits) {
    x = kNone;
    return;
  }
  const int32_t px = x;
  x = kNone;
  if (px < raster->pixelClip.xmin || px >= raster->pixelClip.xmax) return;
  RGBI c;
  RGBISetWords(&c, (sum0 >> shift) & kLaneMask, (sum1 >> shift) & kLaneMask);
  if (composite) {
    const RGBIRowWriters* writers = raster->Writers();
    if (writers) writers->compositePixel(raster->rowBits, px, &c);
    return;
  }
  raster->rowBits[px] = RGBIToPixel32(c);
}

// ---------------------------------------------------------------------------------------

void CRaster::PaintSlabRuns(int32_t x1, int32_t x2) {
  if (x1 < clip.xmin) x1 = clip.xmin;
  if (x2 > clip.xmax) x2 = clip.xmax;
  if (x1 >= x2) return;
  RRun* run = currentRun && currentRun->xmin <= x1 ? currentRun : runs;
  while (run && run->xmax <= x1) run = run->next;
  if (!run) return;
  if (run->xmin < x1) {
    run = run->Split(this, x1);
    if (!run) return;
  }
  if (run->xmax > x2 && !run->Split(this, x2)) {
    currentRun = run;
    return;
  }
  run->AddColor(this, openFills.Top());
  run = run->next;
  // Most slabs cover a single run: the walk over further ones stays out of their way.
  currentRun = run && run->xmin < x2 ? PaintFurtherRuns(run, x2) : run;
}

// The open fills are the same for every run of a slab: the runs after its first take them
// gathered once, unless the walk meets a broken clip chain or more fills than a run can hold.
RRun* CRaster::PaintFurtherRuns(RRun* run, int32_t x2) {
  RSlabFills slab;
  const bool gathered = slab.Gather(openFills.Top());
  for (; run && run->xmin < x2; run = run->next) {
    if (run->xmax > x2 && !run->Split(this, x2)) break;
    if (gathered)
      run->AddFills(this, slab);
    else
      run->AddColor(this, openFills.Top());
  }
  return run;
}

void CRaster::WriteAverage(int32_t x1, int32_t x2, uint32_t word0, uint32_t word1) {
  const RGBIRowWriters* writers = Writers();
  if (x1 >= x2 || !writers) return;
  RGBI c;
  RGBISetWords(&c, word0, word1);
  if (c.alpha == 255 || !composite)
    writers->oneColor(rowBits, x1, x2, &c);
  else if (c.alpha != 0)
    writers->solidAlpha(rowBits, x1, &c, x2 - x1);
}

namespace {
constexpr int32_t kShortStretch = 4;
}  // namespace

// A run with a bitmap or gradient fill has a colour of its own at each pixel: its cut pixels
// at both ends are taken with the stretch of its whole ones, so that each fill's colours come
// from one walk along the row instead of a walk set up again for each cut pixel.
void CRaster::ResolvePatternRun(RRun* run, RPixel* pixel) {
  const int32_t s = Shift(), m = Mask(), f = factor;
  const int32_t e = run->xmin >> s, t = run->xmin & m;
  const int32_t v = run->xmax >> s, w = run->xmax & m;
  const int32_t end = w != 0 ? v + 1 : v;
  const RGBIRowWriters* writers = Writers();
  RGBI buf[kSpanBatch];
  uint32_t words0[kSpanBatch], words1[kSpanBatch];
  for (int32_t start = e; start < end; start += kSpanBatch) {
    const int32_t count = end - start > kSpanBatch ? kSpanBatch : end - start;
    // A stretch of a few pixels costs more to set up for than its pixels take alone
    // (both give each pixel the same colour).
    if (count <= kShortStretch) {
      for (int32_t i = 0; i < count; ++i) run->CalcColor(start + i, rowY, &words0[i], &words1[i]);
    } else {
      run->CalcColors(start, count, rowY, words0, words1);
    }
    int32_t from = 0, to = count;
    if (start == e && t != 0) {
      pixel->Add(e, words0[0], words1[0], uint32_t(f - t));
      from = 1;
    }
    const bool lastCut = start + count == end && w != 0;
    if (lastCut) --to;
    for (int32_t i = from; i < to; ++i) {
      RGBISetWords(&buf[i - from], (words0[i] >> s) & kLaneMask, (words1[i] >> s) & kLaneMask);
    }
    if (from < to) {
      if (composite)
        writers->compositeSlab(rowBits, start + from, start + to, buf);
      else
        writers->slab(rowBits, start + from, start + to, buf);
    }
    if (lastCut) pixel->Add(v, words0[count - 1], words1[count - 1], uint32_t(w));
  }
}

void CRaster::ResolveRun(RRun* run, RPixel* pixel) {
  const int32_t s = Shift(), m = Mask(), f = factor;
  const int32_t e = run->xmin >> s, t = run->xmin & m;
  const int32_t v = run->xmax >> s, w = run->xmax & m;
  const bool sumsOnly = run->ColumnCount() == 0;
  if (sumsOnly && run->sum1 == 0) return;
  uint32_t c0 = 0, c1 = 0;
  // Without a bitmap or gradient the run has one colour at every pixel: its cut pixels at
  // both ends and its whole ones take it from one sum.
  const bool oneColour = !(run->flags & kRunHasPattern);
  if (!oneColour && !sumsOnly && e != v) {
    ResolvePatternRun(run, pixel);
    return;
  }
  bool summed = false;
  auto colourAt = [&](int32_t px) {
    if (oneColour && summed) return;
    run->CalcColor(px, rowY, &c0, &c1);
    summed = true;
  };
  if (e == v) {
    if (w == t) return;
    colourAt(e);
    pixel->Add(e, c0, c1, uint32_t(w - t));
    return;
  }
  int32_t first = e;
  if (t != 0) {
    colourAt(e);
    pixel->Add(e, c0, c1, uint32_t(f - t));
    first = e + 1;
  }
  if (first < v) {
    if (sumsOnly) {
      WriteAverage(first, v, (run->sum0 >> s) & kLaneMask, (run->sum1 >> s) & kLaneMask);
    } else if ((run->flags & kRunSubRowsDiffer) || run->ColumnCount() < f) {
      colourAt(first);
      WriteAverage(first, v, (c0 >> s) & kLaneMask, (c1 >> s) & kLaneMask);
    } else if (run->flags & kRunHasTransparent) {
      CompositeSlab(first, v, run->grid->fill[0], run->levels[0]);
    } else {
      run->grid->fill[0][0]->DrawSlab(first, v);
    }
  }
  if (w != 0) {
    colourAt(v);
    pixel->Add(v, c0, c1, uint32_t(w));
  }
}

void CRaster::PaintAARuns() {
  if (coverMode) {
    ResolveCoverage();
    return;
  }
  const int32_t pixelRow = currentRow >> Shift();
  if (bits && runs && Writers() && pixelRow >= pixelClip.ymin && pixelRow < pixelClip.ymax) {
    SetRow(pixelRow);
    RPixel pixel{this, 0, 0, RPixel::kNone, pixelRow, factor, composite};
    for (RRun* run = runs; run; run = run->next) ResolveRun(run, &pixel);
    pixel.Paint2();
  }
  runPool.FreeAll();
  gridPool.FreeAll();
  runs = currentRun = nullptr;
}

// ---------------------------------------------------------------------------------------
// The one-colour pass
//
// When every fill a pass can paint is the same opaque solid colour (a text field: its glyphs
// under the field's clip), each run of a pixel row holds only a sum of that colour, one
// addend per sub-row that covered it. A pixel's value is then the colour times the samples
// covered, and the only other thing the runs decide is how the pixel is written: a pixel with
// a run boundary strictly inside it goes through the partial-pixel accumulator (composited
// one pixel at a time), and a pixel inside one run is written with the run's average. The
// cells keep exactly those two facts per pixel, so the pass writes the pixels the runs write
// without splitting runs along the row.

namespace {

// Whether the writers are the 32-bit ones, whose composite of one pixel gives what their
// average of a stretch gives: a cut pixel and a whole one with the same count are then the
// same pixel.
bool PlainWriters(const RGBIRowWriters* writers) {
  return writers->compositePixel == DrawCompositeRGBPixel32A && writers->oneColor == DrawRGBISlab32A &&
         writers->solidAlpha == DrawRGBASolidSlab32A;
}

}  // namespace

bool CRaster::StartCoverage() {
  if (!fillTable || pixelClip.xmin >= pixelClip.xmax) return false;
  bool found = false;
  for (uint32_t slot = 1; slot < fillTableSize; ++slot) {
    const RColor* f = FillInSlot(slot);
    if (!f || f->kind == kRColorClipMask) continue;
    // A broken clip chain aborts the pass when a run meets it: the runs must see it.
    if (f->kind != kRColorSolid || f->transparent || f->clip == RColor::ClipChainEnd()) return false;
    const uint32_t word0 = RGBIWord0(f->colour), word1 = RGBIWord1(f->colour);
    // Channels past 8 bits would carry between lanes in the sums, and a colour whose second
    // word is zero leaves runs unpainted: both stay with the runs.
    if (((word0 | word1) & ~kLaneMask) != 0 || word1 == 0) return false;
    if (found && (word0 != coverWord0 || word1 != coverWord1)) return false;
    coverWord0 = word0;
    coverWord1 = word1;
    found = true;
  }
  if (!found) return false;
  // The row walk counts paintable open fills as they toggle; that count holds only while
  // nothing but clip masks stands in a clip chain (a mask's toggle counts them again).
  coverCountsPaintable = true;
  for (uint32_t slot = 1; slot < fillTableSize && coverCountsPaintable; ++slot) {
    const RColor* f = FillInSlot(slot);
    for (const RColor* c = f ? f->clip : nullptr; c && c != RColor::ClipChainEnd(); c = c->clip) {
      if (c->kind != kRColorClipMask) {
        coverCountsPaintable = false;
        break;
      }
    }
  }
  // The supersampled clip is the pixel clip scaled, so slabs clamped to it stay in these
  // cells, and its own ends never cut a pixel.
  const int32_t cells = pixelClip.xmax - pixelClip.xmin;
  if (cells > coverCapacity) {
    AllocatorFree(coverCells);
    coverCapacity = 0;
    coverCells = static_cast<uint8_t*>(AllocatorAlloc(globals->MainAllocator(), size_t(cells)));
    if (!coverCells) return false;
    std::memset(coverCells, 0, size_t(cells));
    coverCapacity = cells;
  }
  SetUpCoverPixels();
  const RGBIRowWriters* writers = Writers();
  coverPlain = writers && PlainWriters(writers);
  coverBase = pixelClip.xmin;
  coverFrom = coverCapacity;
  coverTo = 0;
  return true;
}

// PaintAARuns of the cells: a cut pixel as RPixel::Paint2 writes its sum over all samples,
// a stretch of whole pixels with the same count as ResolveRun writes a run's average.
void CRaster::ResolveCoverage() {
  if (coverFrom >= coverTo) return;
  const int32_t pixelRow = currentRow >> Shift();
  if (!replay || !replay->recording || !KeepCoverRow(pixelRow)) {
    ResolveCells(coverCells + coverFrom, coverTo - coverFrom, coverBase + coverFrom, pixelRow);
  }
  std::memset(coverCells + coverFrom, 0, size_t(coverTo - coverFrom));
  coverFrom = coverCapacity;
  coverTo = 0;
}

// The pixel each count of samples writes through the 32-bit writers, for the pass's colour:
// written as it is when opaque or not composited (kept 0), composited over the pixel
// otherwise; a composite of alpha 0, and a count of 0, leave the pixel (kept whole).
void CRaster::SetUpCoverPixels() {
  const int32_t sampleBits = factor;  // f x f samples: 2^f of them for f = 2 and 4
  for (uint32_t n = 0; n < kCoverCounts; ++n) {
    RGBI c;
    RGBISetWords(&c, ((coverWord0 * n) >> sampleBits) & kLaneMask, ((coverWord1 * n) >> sampleBits) & kLaneMask);
    const bool over = composite && c.alpha < 255;
    coverPixels.source[n] = over && c.alpha == 0 ? 0 : RGBIToPixel32(c);
    coverPixels.keep[n] = uint16_t(!over ? 0 : 256 - (coverPixels.source[n] >> 24));
  }
  coverPixels.source[0] = 0;
  coverPixels.keep[0] = 256;
  coverPixels.word0 = coverWord0;
  coverPixels.word1 = coverWord1;
  coverPixels.sampleBits = sampleBits;
  coverPixels.composite = composite != 0;
}

// ResolveCells through the 32-bit writers: each cell's pixel follows from its count alone.
void CRaster::ResolvePlainCells(const uint8_t* cells, int32_t from, int32_t to, int32_t x) {
  if (from < to) coverkernels::ResolveCells(cells + from, to - from, coverPixels, rowBits + x + from);
}

void CRaster::ResolveCells(const uint8_t* cells, int32_t count, int32_t x, int32_t pixelRow) {
  const RGBIRowWriters* writers = Writers();
  if (!bits || !writers || pixelRow < pixelClip.ymin || pixelRow >= pixelClip.ymax) return;
  // Only the cells inside the pixel clip are written.
  int32_t from = 0, to = count;
  if (x < pixelClip.xmin) from = pixelClip.xmin - x;
  if (int64_t(x) + to > pixelClip.xmax) to = pixelClip.xmax - x;
  SetRow(pixelRow);
  if (coverPlain) {
    ResolvePlainCells(cells, from, to, x);
    return;
  }
  const int32_t s = Shift();
  const int32_t sampleBits = factor;  // f x f samples: 2^f of them for f = 2 and 4
  for (int32_t i = from; i < to;) {
    const uint8_t cell = cells[i];
    if (cell & kCoverCut) {
      const uint32_t n = cell & uint8_t(~kCoverCut);
      const uint32_t sum1 = coverWord1 * n;
      const int32_t px = x + i;
      if (sum1 != 0) {
        RGBI c;
        RGBISetWords(&c, ((coverWord0 * n) >> sampleBits) & kLaneMask, (sum1 >> sampleBits) & kLaneMask);
        if (composite)
          writers->compositePixel(rowBits, px, &c);
        else
          rowBits[px] = RGBIToPixel32(c);
      }
      ++i;
      continue;
    }
    if (cell == 0) {
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j < to && cells[j] == cell) ++j;
    const uint32_t rows = uint32_t(cell) >> s;
    WriteAverage(x + i, x + j, ((coverWord0 * rows) >> s) & kLaneMask, ((coverWord1 * rows) >> s) & kLaneMask);
    i = j;
  }
}
