// The edges a glyph outline was turned into, kept per outline and linear transform so that a
// field drawn again copies them instead of parsing and splitting the outline once more (the
// cache lives with the glyph drawing, in EDeviceGlyphDraw.cpp).
// Building a glyph's edges without the coordinate clamp works on differences alone (the
// matrix's translation is added after its rounding, midpoints floor, and the 16-bit edge
// coordinates wrap), so the edges of a glyph placed elsewhere are the recorded ones moved by
// the difference of the two translations: the copies are the edges a build would give.
#ifndef VIREO_CORE_TEXT_GLYPHEDGECACHE_H
#define VIREO_CORE_TEXT_GLYPHEDGECACHE_H

#include <cstddef>
#include <cstdint>

#include "render/GlyphOutlineKey.h"

class Allocator;
class ChunkAllocator;
class GlyphMaskCache;
class RColor;
struct GlyphMask;
struct REdge;

class GlyphEdgeCache {
 public:
  using Key = GlyphOutlineKey;

  static constexpr size_t kDefaultBound = 64 * 1024;

  // Entries come from the allocator; together they stay within bound bytes (0 keeps nothing).
  GlyphEdgeCache(Allocator* allocator, size_t bound);
  ~GlyphEdgeCache();

  // Puts the recorded edges of the glyph, moved to the translation (tx, ty) and naming the
  // fill, in front of *head in the order a build would have left them. False when the glyph
  // is not kept. An edge the pool cannot give is left out, as a build leaves it out. *read
  // (when given) receives the count of outline bytes the build read, *entry (when given) the
  // glyph's entry, or null when the replay's memory freed the entries.
  struct Entry;
  bool Replay(const Key& key, int32_t tx, int32_t ty, const RColor* fill, ChunkAllocator* pool, REdge** head,
              int32_t* read = nullptr, Entry** entry = nullptr);
  // The glyph's entry, or null when it is not kept.
  Entry* Lookup(const Key& key) { return const_cast<Entry*>(Find(key, key.Hash())); }
  // The glyph's coverage mask at the factor and the phase of (tx, ty), as remembered with its
  // entry: what masks->Find gives for the glyph, or null when nothing live is remembered (the
  // masks of another generation are freed). Valid until anything allocates.
  const GlyphMask* RememberedMask(const Entry* entry, const GlyphMaskCache* masks, int32_t factor, int32_t tx,
                                  int32_t ty) const;
  // Remembers the mask masks->Find gave for the glyph whose entry this is, so that the next
  // draw need not look it up. A mask made from more outline bytes than the entry's is not kept.
  void RememberMask(Entry* entry, const GlyphMaskCache* masks, const GlyphMask* mask);
  // Keeps the edges from first up to stop (a build's new edges, in list order), built with the
  // translation (tx, ty) and the fill from the first read bytes of the outline. Nothing is
  // kept for edges naming another fill, for a fill without a slot, or for an entry that would
  // not fit within the bound.
  void Record(const Key& key, int32_t read, int32_t tx, int32_t ty, const RColor* fill, const REdge* first,
              const REdge* stop);
  // Frees every entry. Asked while a replay copies an entry (the edge pool's allocation may
  // free caches under memory pressure), it frees them when the replay is done.
  void Clear();

  size_t Bytes() const { return bytes_; }
  size_t Entries() const { return entries_; }
  size_t Bound() const { return bound_; }
  void SetBound(size_t bound);

 private:
  static constexpr int kBuckets = 256;
  const Entry* Find(const Key& key, uint32_t hash) const;

  Allocator* allocator_;
  size_t bound_;
  size_t bytes_ = 0;
  size_t entries_ = 0;
  bool replaying_ = false;
  bool clearWanted_ = false;
  Entry* buckets_[kBuckets] = {};
};

#endif
