// What a one-colour pass of the rasteriser leaves to be replayed: the pass's edges and fills in
// a form that does not depend on where they lie in memory or in the fill table, and the
// pixels each pixel row's cells resolved to, as stretches. A later pass whose edges are the
// same, moved by whole pixels, with the same fills and colour, is found by walking its edges
// against the kept key, writes the same stretches at the moved place and skips the edge
// scan. The stretches are written over the buffer as it is then, so the background may
// differ.
#ifndef VIREO_RENDER_COVERREPLAY_H
#define VIREO_RENDER_COVERREPLAY_H

#include "foundation/Allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CRaster;

// An edge as its bucket holds it: the bucket's row, the coordinates, the rule bits with the
// fills named by their order of first use, and whether it counted as a pixel-aligned vertical.
struct RCoverEdge {
  int32_t row;
  int16_t x0, y0, cx, cy, x2, y2;
  uint32_t flags;
  uint32_t aligned;
};

// A fill by what the scan reads of it; clip is the fill's clip mask by its order of first use
// (0: none, kCoverChainEnd: the end marker).
struct RCoverFill {
  uint32_t word0;
  uint32_t word1;
  uint32_t layer;
  uint16_t clip;
  uint8_t kind;
  uint8_t transparent;
};

// length pixels from x, kept as the 0xAARRGGBB pixels their cells (never 0 and never a cut
// without samples) resolve to in the pass's colour: a stretch of equal cells as one pixel,
// or, for literal stretches, each pixel in turn from pixels[value]. A cut pixel and a whole
// one are then written alike: alpha 0 leaves the pixel (such a pixel is 0), 255 replaces it,
// anything between is composited over it; without compositing each pixel is replaced.
struct RCoverSpan {
  int32_t x;
  uint32_t value;  // the pixel, or for a literal stretch the index of its first pixel
  uint16_t length;
  uint16_t literal;
};

// The stretches of one pixel row: count of them from first.
struct RCoverRow {
  int32_t pixelRow;
  int32_t first;
  int32_t count;
};

// An array of trivially copyable records in memory from the engine's allocator, grown by
// doubling; a refused growth answers false and leaves the array as it was.
template <typename T>
struct RCoverArray {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  ~RCoverArray() { AllocatorFree(items); }
  bool Room(Allocator* allocator, int32_t more) {
    if (more <= capacity - count) return true;
    int64_t grown = capacity ? int64_t(capacity) * 2 : 256;
    if (grown < int64_t(count) + more) grown = int64_t(count) + more;
    if (grown > INT32_MAX / int64_t(sizeof(T))) return false;
    T* larger = static_cast<T*>(AllocatorAlloc(allocator, size_t(grown) * sizeof(T)));
    if (!larger) return false;
    if (count) std::memcpy(static_cast<void*>(larger), items, size_t(count) * sizeof(T));
    AllocatorFree(items);
    items = larger;
    capacity = int32_t(grown);
    return true;
  }
  size_t Bytes() const { return size_t(capacity) * sizeof(T); }
};

struct RCoverReplay {
  static constexpr uint16_t kCoverChainEnd = 0xFFFF;
  // Passes larger than this are not kept: the scan is then the cheaper use of memory.
  static constexpr int32_t kMaxEdges = 1 << 16;
  static constexpr int32_t kMaxSpans = 1 << 18;
  static constexpr int32_t kMaxPixels = 1 << 20;
  // Equal cells shorter than this are kept among a literal stretch's pixels.
  static constexpr int32_t kMinEqualStretch = 4;

  explicit RCoverReplay(Allocator* memory) : allocator(memory) {}

  Allocator* allocator;
  // Two keys: the kept pass's and the running pass's; keeping a pass swaps them.
  RCoverArray<RCoverEdge> edgeKeys[2];
  RCoverArray<RCoverFill> fillKeys[2];
  int kept = 0;
  RCoverArray<RCoverEdge>& Edges() { return edgeKeys[kept]; }
  RCoverArray<RCoverFill>& Fills() { return fillKeys[kept]; }
  RCoverArray<RCoverEdge>& PassEdges() { return edgeKeys[kept ^ 1]; }
  RCoverArray<RCoverFill>& PassFills() { return fillKeys[kept ^ 1]; }

  // The kept pass's stretches and the colour and factor they were counted for.
  RCoverArray<RCoverRow> rows;
  RCoverArray<RCoverSpan> spans;
  RCoverArray<uint32_t> pixels;  // the literal stretches' pixels
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  int32_t factor = 0;
  bool valid = false;       // the key and the stretches describe one whole pass
  bool recording = false;   // the running pass keeps its stretches
  bool passInside = false;  // the running pass's painted edges lie a pixel inside its clip

  // Named passes. The kept pass's name (0: none) and where its namer stood, in supersampled
  // units, with the target it was painted into: a named replay writes only into the same one.
  uint64_t name = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  const void* target = nullptr;
  int32_t targetRowBytes = 0;
  int32_t targetClip[4] = {0, 0, 0, 0};
  // The last name seen whose pass was not kept: a name met again is kept as it paints.
  uint64_t seenName = 0;
  // The running pass's name and origin, and the move (in pixels) of an armed named replay.
  uint64_t passName = 0;
  int32_t passOriginX = 0;
  int32_t passOriginY = 0;
  bool armed = false;
  int32_t armedX = 0;
  int32_t armedY = 0;
  uint64_t recordName = 0;  // the name the recording pass keeps when it ends whole
  // A sealed pass holds its namer's edges and nothing else yet; a deferred namer built none
  // and adds them through deferBuild when others join (building meanwhile).
  bool sealed = false;
  bool namedEmpty = false;  // the running pass held no edges when it was named
  bool building = false;
  void (*deferBuild)(void* owner, CRaster* raster) = nullptr;
  void* deferOwner = nullptr;

  // The running pass's fills as the table holds them, in their order of first use.
  RCoverArray<const void*> passFillPointers;
  // Per fill-table slot: the order of first use in the running pass's key, 0 when unused.
  uint16_t* slotIds = nullptr;
  int32_t slotCapacity = 0;

  ~RCoverReplay() { AllocatorFree(slotIds); }
  RCoverReplay(const RCoverReplay&) = delete;
  RCoverReplay& operator=(const RCoverReplay&) = delete;
};

#endif
