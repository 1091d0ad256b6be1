// Glyph coverage masks: the samples a glyph's edges cover, counted once by the rasteriser's
// own scan per glyph, transform, anti-alias factor and sub-pixel phase of its origin, and
// added into the one-colour pass's cells when the same glyph is drawn again.
//
// A mask is exact by construction: it is the scan of the glyph's edges moved by whole
// pixels, and edges are translation-exact (positions are stepped from differences). A pass
// uses the masks only when adding them gives the cells the scan would count: every painting
// edge of the pass belongs to a noted glyph and still has the shape its mask was made from,
// every clip mask of a noted fill is a rectangle (its samples inside it are the ones the scan
// paints), and the pass writes through the 32-bit writers (which need no cut pixels). Glyphs
// of the winding rule whose samples all wind the same way paint every sample any of them
// covers (windings of one sign never sum to zero): such a pass combines the masks' words by
// or. Glyphs of one fill whose edges toggle it paint the samples an odd number of them cover:
// that pass combines them by exclusive or. Any other pass adds the masks' counts, and only
// when no two glyphs cover the same painted sample.
// Any other pass scans the edges, which are always there too.
#ifndef VIREO_RENDER_GLYPHMASKS_H
#define VIREO_RENDER_GLYPHMASKS_H

#include "render/CRaster.h"
#include "render/GlyphOutlineKey.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class ChunkAllocator;
class EngineMemory;
class GlyphMaskCache;

// A glyph edge as its mask keeps it: the flags without fill slots, which of the two slots
// named the fill, and the coordinates less the mask's origin (a whole pixel).
struct GlyphMaskEdge {
  uint32_t flags;
  uint32_t marks;  // kGlyphMaskFill1 | kGlyphMaskFill2
  int16_t x0, y0, cx, cy, x2, y2;
};

constexpr uint32_t kGlyphMaskFill1 = 1u;
constexpr uint32_t kGlyphMaskFill2 = 2u;

// One kept mask; its edges, samples, counts and outline bytes follow the record.
struct GlyphMask {
  GlyphMask* next;
  uint32_t hash;
  GlyphOutlineKey key;  // key.outline points at the copy after the counts
  int32_t factor;
  int32_t phaseX;  // the origin's translation modulo one pixel, in supersampled units
  int32_t phaseY;
  int32_t left;  // the box of the pixels that hold samples, in pixels from the origin's pixel
  int32_t top;
  int32_t width;  // 0 for a glyph that covers no sample
  int32_t height;
  int32_t sampleLeft;  // the covered samples' bounds, supersampled units from the box's corner
  int32_t sampleRight;
  int32_t sampleTop;
  int32_t sampleBottom;
  int32_t edgeCount;
  bool toggles;   // every edge toggles its fill (no winding rule)
  bool winds;     // every edge is of the winding rule
  uint8_t signs;  // the signs of the covered samples' windings: 1 positive, 2 negative
  size_t bytes;
  GlyphMaskCache* owner;
  int32_t pins;   // glyph stand-ins holding the mask
  bool orphaned;  // let go by the cache while held: freed when the last stand-in goes
  // The edges that run downwards (the ones a pass buckets when the glyph lies inside its
  // rows), those of them that name the fill, and their rows less the origin's: the least y0
  // and the greatest y2.
  int32_t downEdges;
  int32_t paintingEdges;
  int32_t edgeTop;
  int32_t edgeBottom;

  const GlyphMaskEdge* Edges() const { return reinterpret_cast<const GlyphMaskEdge*>(this + 1); }
  // Per pixel of the box, row by row: bit (sub-row * factor + sample column) per covered sample.
  const uint16_t* Samples() const { return reinterpret_cast<const uint16_t*>(Edges() + edgeCount); }
  // Per pixel of the box: the covered samples' count.
  const uint8_t* Counts() const { return reinterpret_cast<const uint8_t*>(Samples() + size_t(width) * size_t(height)); }
};

class GlyphMaskCache {
 public:
  using Key = GlyphOutlineKey;

  static constexpr size_t kDefaultBound = 512 * 1024;
  static constexpr int32_t kMaxSide = 256;  // pixels: larger glyphs are drawn from their edges

  // Masks come from the globals' main allocator; together they stay within bound bytes.
  GlyphMaskCache(EngineMemory* globals, size_t bound);
  ~GlyphMaskCache();

  // The mask of the glyph at translation (tx, ty) and the factor, or null.
  const GlyphMask* Find(const Key& key, int32_t factor, int32_t tx, int32_t ty) const;
  // Scans the glyph's edges (first up to stop, in list order, naming fill) built at (tx, ty)
  // from the first read bytes of the outline into a mask and keeps it. Null when the edges
  // name another fill, do not close on every sub-row, are too large, or the mask would not
  // fit within the bound.
  const GlyphMask* Build(const Key& key, int32_t read, int32_t factor, int32_t tx, int32_t ty, const RColor* fill,
                         const REdge* first, const REdge* stop);
  // Frees every mask; fills that noted them draw from their edges from then on. A mask a
  // glyph stand-in holds leaves the cache but is freed when the last one holding it goes.
  void Clear();
  // A glyph stand-in's hold on its mask.
  static void Pin(const GlyphMask* mask);
  static void Unpin(const GlyphMask* mask);

  size_t Bytes() const { return bytes_; }
  size_t Entries() const { return entries_; }
  size_t Bound() const { return bound_; }
  void SetBound(size_t bound);
  // Changes whenever masks are freed: a note of an older generation names freed masks.
  uint32_t Generation() const { return generation_; }
  // Where the fills' notes take their memory.
  Allocator* NoteAllocator() const { return allocator_; }

 private:
  static constexpr int kBuckets = 256;
  bool ReadyBuilder();

  EngineMemory* globals_;
  Allocator* allocator_;
  size_t bound_;
  size_t bytes_ = 0;
  size_t entries_ = 0;
  uint32_t generation_ = 1;
  GlyphMask* orphans_ = nullptr;  // masks let go while held
  GlyphMask* buckets_[kBuckets] = {};
  // The scan that counts masks: a rasteriser of its own, with one fill for every glyph.
  RasterPlayer builderPlayer_;
  CRaster* builder_ = nullptr;
  RColor* builderFill_ = nullptr;
};

// The glyphs a fill draws through masks: one note per glyph, naming its mask and the first of
// its edges in the fill's edge list. Kept with the fill, freed with it.
struct GlyphMaskRun {
  struct Note {
    const GlyphMask* mask;
    const REdge* first;
  };
  const GlyphMaskCache* cache;
  uint32_t generation;
  bool broken;  // masks of two generations were noted
  int32_t count;
  int32_t capacity;
  int32_t seen;  // the pass's edges of the fill, counted while a pass checks its notes
  int32_t due;   // the notes a pass's walk has not met yet (it meets them last first)
  Note notes[1];
};

// Notes that the glyph whose edges begin at first is drawn through mask with the fill. A
// note that cannot be kept leaves the fill to its edges (false).
bool NoteGlyphMask(RColor* fill, GlyphMaskCache* cache, const GlyphMask* mask, const REdge* first);
// Frees the fill's notes.
void FreeGlyphMaskRun(RColor* fill);

// A glyph stand-in: one edge in an edge list in place of a glyph's edges, which are its
// mask's moved by whole pixels. It never reaches a row bucket: a pass adds the glyph through
// its mask, or builds the edges where the stand-in lies (CRaster::AddEdges). The stand-in's
// point is where the glyph's first edge begins, its fill slot the one the edges name, and it
// holds its mask (its cache keeps the mask while it lives).
constexpr uint32_t kGlyphStandInRule = 3u;

inline bool IsGlyphStandIn(const REdge* e) { return (e->flags >> kEdgeRuleShift) == kGlyphStandInRule; }
// The stand-in's mask.
const GlyphMask* GlyphStandInMask(const REdge* standIn);
// A stand-in for the glyph whose mask is given, placed with its origin at (tx, ty) (of the
// mask's phase) and naming the slot; null when the pool has no edge.
REdge* NewGlyphStandIn(ChunkAllocator* pool, const GlyphMask* mask, int32_t tx, int32_t ty, uint32_t slot);
// Lets the stand-in's mask go (the stand-in is being freed).
void ReleaseGlyphStandIn(REdge* standIn);
// The glyph's edges for the stand-in, in list order, from the pool: the first edge is written
// to *first and the rest chained after it, the last one's next left as it was (*last receives
// the last edge). An edge the pool cannot give is left out, as a build leaves it out.
void BuildGlyphStandInEdges(const REdge* standIn, ChunkAllocator* pool, REdge* first, REdge** last);
// Replaces the stand-in with the glyph's edges, in place (the stand-in's edge becomes the
// glyph's first), taking the others from the pool; answers the glyph's last edge.
REdge* RealiseGlyphStandIn(ChunkAllocator* pool, REdge* standIn);
// Replaces every stand-in of the list so.
void RealiseGlyphStandIns(ChunkAllocator* pool, REdge* edges);

#endif
