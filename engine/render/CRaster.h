// The engine's anti-aliased scan-line rasteriser: edges bucketed by row, a sorted list of
// the edges crossing the current row, fill rules applied to a stack of open fills ordered
// by layer, and spans painted straight into the buffer or gathered into coverage runs
// that are resolved every 2 or 4 sub-rows.
#ifndef VIREO_RENDER_CRASTER_H
#define VIREO_RENDER_CRASTER_H

#include "foundation/ChunkAllocator.h"
#include "foundation/Geometry.h"
#include "public/ZI_Fncs.h"
#include "render/CRasterOpenFills.h"
#include "render/CoverKernels.h"
#include "render/PlatformBitBuffer.h"
#include "render/RColor.h"
#include "render/REdge.h"
#include "render/SpanWriters.h"

#include <cstdint>

class CRaster;
struct GlyphMaskPlace;
struct RCoverEdge;
struct RCoverReplay;
struct RCoverSpan;

// What the rasteriser needs of the player that owns it: the abort word tested between
// rows, the content version and the abort itself. The player core derives from it.
class RasterPlayer {
 public:
  virtual ~RasterPlayer() = default;
  // Halts the player; the rasteriser stops at its next abort test.
  virtual void AbortPlayer(int code) {
    abortCode = code;
    abortWord = 1;
  }

  int32_t abortWord = 0;
  int32_t abortCode = 0;
  int32_t contentVersion = 0;
};

// One edge crossing the current row. Positions and differences are 64-bit: a wide flat
// curve's first difference does not fit 32 bits, and wrapping would bend it.
struct alignas(64) RActiveEdge {
  // What every row's walk reads of an edge comes first, in one cache line of the record (the
  // records start lines: their pool is line-aligned); the curve state after it.
  RActiveEdge* next;
  RActiveEdge* prev;
  int64_t x;   // 16.16
  int64_t dx;  // lines: 16.16 step per row; curves: first difference of x (2^24 scale)
  RColor* fill1;
  RColor* fill2;
  int16_t xPos;  // x rounded to whole supersampled units: the sort key
  int16_t yEnd;  // active for rows y0 .. yEnd - 1
  int8_t dir;
  uint8_t rule;
  uint8_t kind;
  uint8_t aligned;
  // The open fill that fill1 went after when this edge last opened it (null: none known). The
  // fills open where an edge crosses a row change little from row to row: the place is looked
  // for from there first. The fills of a pass outlive its active edges.
  RColor* openedAfter;
  int32_t stepsLeft;
  int64_t y;    // 16.16, curves only
  int64_t dy;   // curves: first difference of y
  int64_t ddx;  // curves: second differences
  int64_t ddy;
};

// Kinds of active edge.
constexpr uint8_t kActiveVertical = 0;
constexpr uint8_t kActiveLine = 1;
constexpr uint8_t kActiveCurve = 2;       // stepped by differences
constexpr uint8_t kActiveCurveExact = 3;  // stepped, with the exact row crossing

// Added to the factor of the row walk's template: the glyph mask builder's walk, which sets
// the samples of each slab instead of counting them.
constexpr int32_t kSampleWalk = 0x100;

// Fill levels and sub-rows of a run's grid; level 0 is the topmost fill.
constexpr int kRunLevels = 6;
constexpr int kRunSubRows = 4;
struct RRunGrid {
  RColor* fill[kRunSubRows][kRunLevels];
};

// Bits of RRun::flags.
constexpr uint8_t kRunHasPattern = 0x1;  // a bitmap or gradient fill
constexpr uint8_t kRunHasTransparent = 0x2;
constexpr uint8_t kRunSubRowsDiffer = 0x4;

// What a slab leaves in each run it covers, gathered once from the open fills: the sum of
// an opaque solid colour, or the paintable fills down to the first opaque one.
struct RSlabFills {
  static constexpr int kMaxFills = kRunLevels;
  // False for a broken clip chain or more fills than kMaxFills: each run then walks the
  // stack itself.
  bool Gather(RColor* stack);

  // Set by Gather; left unset before, as a slab over one run never gathers.
  bool sumOnly;
  uint32_t word0;
  uint32_t word1;
  int count;
  RColor* fills[kMaxFills];
  uint8_t flags;  // the run flags the fills set (pattern, transparent)
};

// A stretch of one pixel row's supersampled x range with what its sub-rows held: opaque
// solid colours as sums, anything else in the grid, one column per sub-row that stored.
// xmin and xmax are 32-bit so that a buffer wider than 8191 pixels cannot wrap them.
struct RRun {
  RRunGrid* grid;
  uint8_t levels[kRunSubRows];
  int32_t xmin;
  int32_t xmax;  // exclusive
  RRun* next;
  uint8_t flags;
  uint32_t subRows;  // columns stored (low byte), largest level count (high 16 bits)
  uint32_t sum0;     // sums of the two colour words of opaque solid fills
  uint32_t sum1;

  void Init(int32_t xmin, int32_t xmax);
  // Cuts the run at x; the new run [x, old xmax) follows it. Null when a pool is empty.
  inline RRun* Split(CRaster* raster, int32_t x);
  // Adds what the open fills leave here; an opaque solid top (the common case) is summed
  // inline, and so is one under clip masks that are all open (text in its field's clip).
  // A clip mask alone leaves nothing.
  inline void AddColor(CRaster* raster, RColor* stack);
  // AddColor of a slab's gathered fills.
  void AddFills(CRaster* raster, const RSlabFills& slab);
  // The sum over the sub-rows of the colour at pixel x of pixel row `row`.
  void CalcColor(int32_t x, int32_t row, uint32_t* word0, uint32_t* word1) const;
  // CalcColor of count (at most kSpanBatch) pixels from x, each fill's colours taken once
  // for the whole stretch.
  void CalcColors(int32_t x, int32_t count, int32_t row, uint32_t* word0, uint32_t* word1) const;
  int32_t ColumnCount() const { return int32_t(subRows & 0xFF); }

 private:
  // AddColor of a stack whose top is not an opaque solid fill.
  void AddColorWalk(CRaster* raster, RColor* stack);
  // Puts f on the next level of the column; false when the column or the grid is full.
  bool StoreLevel(CRaster* raster, int column, RColor* f);
  // Split of a run whose grid is copied along.
  RRun* SplitWithGrid(CRaster* raster, int32_t x);
  // Makes the new run [x, old xmax) of a split from its copy.
  void LinkSplit(RRun* run, int32_t x) {
    run->xmin = x;
    xmax = x;
    next = run;
  }
  // Stores the slab's fills into the empty column.
  void FillColumn(int column, const RSlabFills& slab);
  // Records a column that stored at least one fill.
  void EndColumn(int column);
  // Whether columns c and d hold the same fills (and so the same colour at any pixel).
  bool SameFills(int c, int d) const;
};

// The partial pixel being gathered while a row's runs are resolved.
struct RPixel {
  static constexpr int32_t kNone = -43000;
  CRaster* raster;
  uint32_t sum0;
  uint32_t sum1;
  int32_t x;
  int32_t row;
  int32_t shift;  // f: the samples of a pixel are f x f
  uint8_t composite;

  // Adds colour words times count sub-columns to pixel x, resolving a different pending one.
  void Add(int32_t x, uint32_t word0, uint32_t word1, uint32_t count);
  void Paint2();
};

class CRaster : public RFillContext {
 public:
  static constexpr size_t kPoolChunkSize = 2048;
  static constexpr uint16_t kMaxFillSlots = 0x3FFF;
  static constexpr int kMaxSlabFills = 63;

  // tables: the globals' blitter and writer tables; player: for abort and version.
  CRaster(EngineMemory* globals, const RenderBlitTables* tables, RasterPlayer* player);
  ~CRaster() override;

  void Attach(PlatformBitBuffer* buffer, const SRECT* clip, int factor);
  void BeginPaint();
  void AddEdges(REdge* edges);
  uint32_t AddEdges(REdge* edges, RColor* fills, RColor* clipFill);
  int PaintBits();
  void Flush(bool unused = false);
  bool PaintEdges(REdge* edges, RColor* clipFill, void* unused = nullptr);
  int FillRect(const SRECT* rect, SRGB color, bool refuseIfTransparent);
  int FillRectClipped(const SRECT* pixelRect, SRGB color, bool refuse);
  bool BitmapBlt(const SRECT* pixelRect, RColor* fill);
  void RemoveSuperSampleFactor(SPOINT* point) const;
  void RemoveSuperSampleFactor(const MATRIX* m, MATRIX* out) const;
  void NotifyBitBufferModified(PlatformBitBuffer* buffer);
  void FreeActive();
  void FreeEmpties() {}

  void AddActiveColor(RColor* fill) override;
  void RemoveActiveColor(RColor* fill) override;
  void EnlargeActiveColors(int n);

  int32_t NextNewEdge(int32_t row) const;
  void CompositeSlab(int32_t x1, int32_t x2, RColor** fills, int count);
  // RGBI values of the caller's own written into the current row (rowBits): a span composited
  // over what the row holds, and one pixel, composited when the pass composites and the value
  // is not opaque. The engine's own fills write through their slabs; these serve a caller that
  // builds its values itself. Pixels outside the attached buffer are left alone.
  void DrawRGBASlab(int32_t x1, int32_t x2, const RGBI* colors);
  void DrawRGBAPixel(int32_t x, const RGBI* color);
  void PaintAARuns();
  void PixelPaintActive(bool applyRules, int32_t endRow);

  // The fill in a table slot, or null for slot 0, a free slot or one past the table.
  RColor* FillInSlot(uint32_t slot) const;
  bool Aborted() const { return player && player->abortWord != 0; }
  void Abort(int code) {
    if (player) player->AbortPlayer(code);
  }

  // Fields in their documented order; the ones the fills read live in RFillContext.
  uint8_t factor = 1;
  uint8_t composite = 0;
  uint8_t edgesAdded = 0;
  int32_t layer = 0;
  RasterPlayer* player;
  PlatformBitBuffer* buffer = nullptr;
  SRECT clip = {0, 0, 0, 0};  // supersampled: xmin, xmax, ymin, ymax (max exclusive)
  SRECT pixelClip = {0, 0, 0, 0};
  // The open fills at the current point of the row walk.
  OpenFillStack openFills;
  int32_t slabStart = 0;
  RActiveEdge* activeEdges = nullptr;
  REdge** buckets = nullptr;
  int32_t bucketCapacity = 0;
  int32_t rowCount = 0;
  int32_t currentRow = 0;
  int32_t topY = INT32_MAX;
  int32_t bottomY = 0;
  RRun* runs = nullptr;
  RRun* currentRun = nullptr;
  ChunkAllocator activePool;
  ChunkAllocator runPool;
  ChunkAllocator gridPool;
  uint8_t bytesPerPixel = 0;
  int32_t rowBytes = 0;
  uint32_t height = 0;
  BackgroundProc readBackground = nullptr;
  BackgroundProc formatBackground = nullptr;  // the buffer format's reader, set by Attach
  RColor** fillTable = nullptr;
  uint16_t fillTableSize = 0;
  int16_t freeSlots = 0;
  uint16_t freeHead = 0;
  int32_t unalignedEdges = 0;
  int32_t alignedEdges = 0;
  int32_t pixelShift = 0;
  bool poolsReady = false;
  // Whether a pass whose fills are one opaque solid colour under clip masks may count the
  // covered samples per pixel instead of gathering runs (the pixels are the same; tests turn
  // it off to compare both).
  bool allowCoverage = true;
  bool lastPassCovered = false;  // whether the last PaintBits counted samples that way
  // Whether a one-colour pass that repeats the last one, moved by whole pixels, may write the
  // cells that pass resolved instead of scanning its edges again (the pixels are the same;
  // tests turn it off to compare).
  bool allowReplay = true;
  bool lastPassReplayed = false;  // whether the last PaintBits wrote kept cells that way
  // Whether a one-colour pass whose painting edges are all glyphs noted with masks may add
  // the masks into its cells instead of scanning those edges (the pixels are the same; tests
  // turn it off to compare), and whether the last PaintBits did. A pass the kept one replays
  // is replayed; one kept for a replay may be drawn through masks.
  bool allowGlyphMasks = true;
  bool lastPassMasked = false;
  // The glyph mask builder's scan: counts the samples the edges cover at the factor (2 or 4)
  // over a box of width x height pixels at the origin, setting bit (sub-row * factor + sample
  // column) of each pixel's word in samples (zeroed by the caller). False when a fill is left
  // open at the end of a sub-row (edges that do not close), a slab passes the box, or the
  // scan cannot run.
  // *signs (when given) receives which signs the covered samples' fill states had: 1 for
  // positive, 2 for negative.
  bool ScanSamples(REdge* edges, int32_t scanFactor, int32_t width, int32_t height, uint16_t* samples,
                   uint8_t* signs = nullptr);
  // Gives back the memory the kept pass holds; the next one-colour pass scans again.
  void FreeReplay();
  // Named passes: a caller that builds everything one pass paints (and whose caller adds those
  // edges and nothing else) names the pass by what its pixels depend on besides a translation,
  // with that translation (supersampled units). A name met in two passes in a row is kept as
  // the second paints (a pass drawn once pays nothing); afterwards the caller may ask for the
  // kept pass by its name and origin instead of building its edges: when the raster holds it,
  // for the same target, factor and clip, moved by whole pixels, and no edges were added to
  // this pass, ReplayNamedPass answers true and PaintBits writes the kept cells moved.
  void NamePass(uint64_t name, int32_t originX, int32_t originY);
  bool HoldsNamedPass(uint64_t name) const;
  bool ReplayNamedPass(uint64_t name, int32_t originX, int32_t originY);
  // A namer that does not know what its caller adds around it (the display list's walk) seals
  // the pass once its own edges are in: edges added before the name or after the seal take the
  // name off, and the pass is painted and kept as any other. After a replay answered true it hands over how to add its
  // edges after all (build adds them, naming and sealing the pass again): called once, before
  // edges that would join the pass are added, so that the scan sees what it would have seen.
  using NamedPassBuild = void (*)(void* owner, CRaster* raster);
  void SealNamedPass();
  void DeferNamedPass(NamedPassBuild build, void* owner);
  // Bytes the kept pass holds (its key and cells).
  size_t ReplayBytes() const;

 private:
  int32_t Shift() const { return factor >> 1; }
  int32_t Mask() const { return factor - 1; }
  bool CanPaint() const;
  void SetRow(int32_t pixelRow);
  void AddActive(int32_t row);
  bool IndexActive();
  bool ReserveActiveIndex(int32_t count);
  // Puts an edge the row walk moved back (SortBack) into the snapshot the walk is taking.
  void IndexMovedEdge(RActiveEdge* a);
  RActiveEdge* LastActiveBefore(int32_t x, bool orEqual) const;
  void SetUpActive(RActiveEdge* a, const REdge* e, int32_t row);
  void InsertActive(RActiveEdge* a, RActiveEdge* after);
  void UnlinkActive(RActiveEdge* a);
  void RemoveActive(RActiveEdge* a);
  void SortBack(RActiveEdge* a);
  void StepEdge(RActiveEdge* a, int32_t row);
  void PaintActive(int32_t row);
  // The row walk and fill rules, F = 0 painting through PaintSlab, F = 2 or 4 counting
  // slabs in the one-colour pass at that factor, kSampleWalk | 2 or 4 setting their samples.
  template <int32_t F>
  void WalkActive(int32_t row, bool paint);
  bool ActiveEdgesInOrder() const;
  template <int32_t F>
  void ApplyRule(RActiveEdge* a);
  // near: where the edge keeps the place its fill last opened at (null: not kept).
  template <int32_t F>
  void Toggle(RColor* fill, int32_t x, RColor** near = nullptr);
  template <int32_t F>
  void OpenFill(RColor* fill, int32_t x, RColor** near = nullptr);
  template <int32_t F>
  void CloseFill(RColor* fill, int32_t x);
  template <int32_t F>
  void EndSlab(int32_t x);
  template <int32_t F>
  void CountPaintable(const RColor* fill, int32_t change);
  // The builder's slab at factor F: its samples set in the row's words.
  template <int32_t F>
  void SampleSpan(int32_t x1, int32_t x2);
  // The one-colour pass through glyph masks (GlyphMasks.cpp): checks that the masks give the
  // cells the scan would count and, when they do, writes the pass from them and answers true;
  // otherwise writes nothing.
  bool PaintGlyphMasks();
  bool CheckGlyphMaskSamples(int32_t count, int32_t top, int32_t bottom);
  uint32_t GlyphMaskClipWord(const GlyphMaskPlace& place, int32_t px, int32_t row) const;
  void AddGlyphMaskRows(int32_t count, int32_t top, int32_t bottom);
  void CombineGlyphMaskRows(int32_t count, int32_t top, int32_t bottom, bool exclusive);
  bool SortGlyphMaskPlaces(int32_t count, int32_t top, int32_t bottom);
  void EndGlyphMaskRow(int32_t row);
  bool ResolvesGlyphMaskWords(int32_t row) const;
  void PaintSlab(int32_t x);
  void PaintSlabPixels(int32_t x1, int32_t x2);
  void PaintSlabRuns(int32_t x1, int32_t x2);
  // Adds the open fills to the runs from run up to x2; returns the first run past them.
  RRun* PaintFurtherRuns(RRun* run, int32_t x2);
  void ResolveRun(RRun* run, RPixel* pixel);
  void ResolvePatternRun(RRun* run, RPixel* pixel);
  void WriteAverage(int32_t x1, int32_t x2, uint32_t word0, uint32_t word1);
  void EmptyOpenFills();
  // The painting loops of PaintBits, with the index built for them when it can be.
  void PaintRows(int32_t last);
  // The one-colour pass: set up when every fill of the table is a clip mask or the same
  // opaque solid colour, then slabs count samples into the row's cells, and each pixel row
  // is written from its cells as its runs would have written it.
  bool StartCoverage();
  void CoverSlab(int32_t x1, int32_t x2);
  template <int32_t F>
  void CoverSpan(int32_t x1, int32_t x2, bool paints);
  void ResolveCoverage();
  // Writes count cells from pixel x into pixel row pixelRow, within the pixel clip.
  void ResolveCells(const uint8_t* cells, int32_t count, int32_t x, int32_t pixelRow);
  // ResolveCells of cells [from, to) through the 32-bit writers, rowBits set.
  void ResolvePlainCells(const uint8_t* cells, int32_t from, int32_t to, int32_t x);
  void SetUpCoverPixels();
  // The replay of kept cells: builds the pass's key and, when it matches the kept pass moved
  // by whole pixels, writes the kept cells there and answers true; otherwise the pass that
  // follows is kept as it paints, when it can be.
  bool ReplayCoverage();
  bool BuildReplayKey();
  bool MatchReplayKey(int32_t* px, int32_t* py);
  bool StartReplayFillIds();
  bool EndReplayFillIds(bool ok);
  bool ReplayEdgeFills(const REdge* e, uint32_t* f1, uint32_t* f2);
  RCoverEdge ReplayEdgeKey(const REdge* e, int32_t index, uint32_t f1, uint32_t f2) const;
  uint16_t ReplayFillId(const RColor* fill);
  // Keeps the row's cells as stretches and writes the row from them; false when they cannot
  // be kept (the cells are then written as they are).
  bool KeepCoverRow(int32_t pixelRow);
  void ResolveSpans(const RCoverSpan* spans, int32_t count, int32_t dx, int32_t pixelRow);
  void EndReplayRecord();
  // The named replay armed for this pass, written when the pass added no edges; and the end
  // of a pass's name.
  bool ReplayNamedCoverage();
  void EndPassName();
  // Edges from another caller join a sealed pass: the deferred namer adds its edges first,
  // and the pass loses its name.
  void JoinSealedPass();
  bool SameReplayTarget() const;

  // Per pixel of the clip: samples covered in this pixel row (low bits) and kCoverCut when a
  // slab ends strictly inside the pixel (where runs would have cut it).
  static constexpr uint8_t kCoverCut = 0x80;
  static constexpr uint32_t kCoverCounts = 0x80;  // counts a cell can hold
  bool coverMode = false;
  uint32_t coverWord0 = 0;
  uint32_t coverWord1 = 0;
  uint8_t* coverCells = nullptr;
  int32_t coverCapacity = 0;
  int32_t coverBase = 0;  // pixel x of coverCells[0]
  int32_t coverFrom = 0;  // cells touched in this pixel row: [coverFrom, coverTo)
  int32_t coverTo = 0;
  RCoverReplay* replay = nullptr;
  // Open fills of the one-colour row walk that are paintable (every mask of their chain open).
  int32_t coverPaintable = 0;
  bool coverCountsPaintable = false;  // whether the one-colour pass may keep that count
  // Whether the pass writes through the 32-bit writers, which need no cuts: a pixel's count
  // alone gives it. Slabs that paint nothing are then left out of the cells, unless the cells
  // are kept for a replay.
  bool coverPlain = false;
  bool coverNeedsCuts = true;
  // What a cell of each count writes through the 32-bit writers.
  coverkernels::CellPixels coverPixels = {};
  // The builder's scan: the words of the pixel row being counted, and whether it failed (a
  // fill left open at the end of a sub-row, or a slab past the box).
  uint16_t* sampleWords = nullptr;
  bool sampleFailed = false;
  uint8_t sampleSigns = 0;
  // AddActive's snapshot of the active list, in order, for rows with this many new edges.
  static constexpr int32_t kIndexedAddEdges = 4;
  RActiveEdge** activeIndex = nullptr;
  int32_t activeIndexCapacity = 0;
  int32_t activeIndexCount = 0;
  // Whether the snapshot holds the list as it is: the row walk takes it as it steps the edges
  // (the walk visits every edge in order), so that the next row's AddActive need not walk the
  // list again. Any other change to the list clears it.
  bool activeIndexCurrent = false;
  // The edge lists added to the pass, in turn (while there are few), and the edges bucketed:
  // the glyph mask pass reads the pass's edges along these lists, which lie in memory much as
  // they were built, rather than along the buckets.
  static constexpr int kMaxAddedLists = 16;
  const REdge* addedLists[kMaxAddedLists] = {};
  int32_t addedListCount = 0;
  bool addedListsKept = true;
  int32_t bucketedEdges = 0;
  // Glyph stand-ins added whole (their glyphs' edges counted in bucketedEdges, their rows in
  // topY and bottomY), and the pool of the edges built for stand-ins the pass cannot take
  // whole (GlyphMasks.cpp): a pass that does not go through the masks builds them in the order
  // the lists hold them.
  int32_t glyphStandIns = 0;
  ChunkAllocator glyphEdgePool;
  bool glyphEdgePoolReady = false;
  bool AddGlyphStandIn(const REdge* standIn);
  void BucketGlyphStandIn(const REdge* standIn);
  void BuildGlyphStandIns();
  // Whether AddEdges puts the edge in a bucket (its coordinates are final once added): one
  // that meets the clip's rows and runs downwards (only raw edges may not, and they would
  // divide by their height).
  bool Bucketed(const REdge* e) const {
    if (e->y0 >= e->y2 || e->y0 > clip.ymax || e->y2 <= clip.ymin) return false;
    return (e->y0 > clip.ymin ? e->y0 - clip.ymin : 0) < rowCount;
  }
  // Puts the edge in its row's bucket when it is Bucketed.
  bool BucketEdge(REdge* e) {
    if (!Bucketed(e)) return false;
    const int32_t index = e->y0 > clip.ymin ? e->y0 - clip.ymin : 0;
    e->bucketNext = buckets[index];
    buckets[index] = e;
    ++bucketedEdges;
    if (e->y0 < topY) topY = e->y0;
    if (e->y2 > bottomY) bottomY = e->y2;
    return true;
  }
  // The glyph mask pass's places, sorted by top row, and its words of one pixel row.
  GlyphMaskPlace* maskPlaces = nullptr;
  int32_t maskPlaceCapacity = 0;
  uint16_t* maskWords = nullptr;
  int32_t maskWordCapacity = 0;
  // The sort's second array of places and its first place of each row.
  GlyphMaskPlace* maskScratch = nullptr;
  int32_t maskScratchCapacity = 0;
  int32_t* maskRowStarts = nullptr;
  int32_t maskRowCapacity = 0;

  CRaster(const CRaster&) = delete;
  CRaster& operator=(const CRaster&) = delete;
};

// Most runs hold only sums of solid fills: their split, a copy, is made inline.
inline RRun* RRun::Split(CRaster* raster, int32_t x) {
  if (grid) return SplitWithGrid(raster, x);
  auto* run = static_cast<RRun*>(raster->runPool.Alloc());
  if (!run) return nullptr;
  *run = *this;
  LinkSplit(run, x);
  return run;
}

// Whether a fill may be painted: clip masks never are, and a clipped fill only while every
// mask of its chain is open. A chain that ends on a fill whose clip is the end marker is bad
// data: *bad is set. Inline: every stored fill of a run asks.
inline bool FillIsPaintable(const RColor* fill, bool* bad) {
  if (fill->kind == kRColorClipMask) return false;
  const RColor* c = fill->clip;
  if (c == RColor::ClipChainEnd()) {
    *bad = true;
    return false;
  }
  for (; c && c != RColor::ClipChainEnd(); c = c->clip) {
    if (!c->state) return false;
  }
  return true;
}

inline void RRun::AddColor(CRaster* raster, RColor* stack) {
  if (!stack || (stack->kind == kRColorClipMask && !stack->nextOpen)) return;
  if (!stack->transparent && stack->kind == kRColorSolid) {
    bool bad = false;
    if (!stack->clip || FillIsPaintable(stack, &bad)) {
      sum0 += RGBIWord0(stack->colour);
      sum1 += RGBIWord1(stack->colour);
      return;
    }
  }
  AddColorWalk(raster, stack);
}

#endif
