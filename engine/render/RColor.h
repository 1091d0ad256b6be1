// Fills the rasteriser paints between edges (solid colours, gradients, bitmaps and clip
// masks), their preparation for a buffer, the gradient ramp cache, and the span and pixel
// producers the rasteriser calls through the fill's writer indexes.
#ifndef VIREO_RENDER_RCOLOR_H
#define VIREO_RENDER_RCOLOR_H

#include "foundation/Geometry.h"
#include "foundation/HashTable.h"
#include "render/Blitters.h"
#include "render/ColorMap.h"
#include "render/ColorTransform.h"
#include "render/SpanWriters.h"

#include <cstdint>

class EngineMemory;
class RColor;
struct GlyphMaskRun;
class SBitmapCore;
struct SObject;

// Kinds of fill.
constexpr int8_t kRColorSolid = 0;
constexpr int8_t kRColorBitmap = 1;
constexpr int8_t kRColorGradient = 2;
constexpr int8_t kRColorClipMask = 3;

// Gradient fill types and spread bits (bits 2-3 of the gradient record's flags).
constexpr uint8_t kGradientLinear = 0x10;
constexpr uint8_t kGradientRadial = 0x12;
constexpr uint8_t kGradientFocal = 0x13;
constexpr uint8_t kGradientSpreadMask = 0x0C;
constexpr uint8_t kGradientSpreadPad = 0x00;
constexpr uint8_t kGradientSpreadReflect = 0x04;
constexpr uint8_t kGradientSpreadRepeat = 0x08;

// Bits of the bitmap fill record's flags.
constexpr uint8_t kBitmapFillClipped = 0x01;   // clipped, not repeating
constexpr uint8_t kBitmapFillNoSmooth = 0x02;  // never smoothed
constexpr uint8_t kBitmapFillStyle = 0x40;     // the fill-style code every bitmap fill carries

// Gradient space: the ramp runs from -kGradientRadius to +kGradientRadius on x for linear
// gradients, and from the centre to kGradientRadius for radial ones.
constexpr int32_t kGradientRadius = 0x400000;
// A built ramp has one entry per position 0..256.
constexpr int kGradRampEntries = 257;
// Entries of the squares table of radial gradients: i x i for i = 0..257, capped at 0xFFFF.
constexpr int kGradSquaresEntries = 258;
const uint16_t* GradientSquaresTable();

// The pixel key of a fill whose colour holds no computed pixel.
constexpr uint32_t kRColorNoPixel = 0x80008000u;

struct GradCacheEntry;

// What the pixel form of a gradient computed last: the gradient point of a row's start (and
// the row, origin, shift and matrix it came from), so that the single pixels of one row
// transform the row's start once.
struct GradWalkCache {
  uint8_t valid;
  int32_t row, originX, originY, shift;
  MATRIX matrix;
  SPOINT start;
};

// A gradient fill's record: set up by the display object, owned by the fill.
struct RColorGradInfo {
  int16_t focal;              // 8.8, -1.0 .. 1.0: the focal point on the gradient's x axis
  uint8_t flags;              // spread in bits 2-3
  uint8_t fillType;           // kGradientLinear, kGradientRadial or kGradientFocal
  MATRIX matrix;              // the gradient's own matrix, as given
  MATRIX deviceMatrix;        // device point in 1/256 pixel to gradient space
  GradColorRamp ramp;         // stops, straight alpha
  GradCacheEntry* rampEntry;  // null until built
  GradWalkCache walk;         // zero: nothing cached
};

// A built ramp shared by every gradient with the same type and stops. The pixels are
// 0xAARRGGBB words, premultiplied.
struct GradCacheEntry {
  uint32_t ramp[kGradRampEntries];
  RColorGradInfo key;
  GradCacheEntry* self;
  int32_t useCount;
};

// Fills the ramp of an entry from the gradient's stops.
void InitGradientRamp(const GradColorRamp* stops, uint32_t ramp[kGradRampEntries]);
// Ramp position 0..256 for an unclamped index, by the spread of the flags.
inline int32_t GradientSpreadIndex(int32_t index, uint8_t flags) {
  switch (flags & kGradientSpreadMask) {
    case kGradientSpreadRepeat:
      return index & 0xFF;
    case kGradientSpreadReflect:
      return (index & 0x100) ? ((index & 0xFF) ^ 0xFF) : (index & 0xFF);
    default:
      return index < 0 ? 0 : (index > 256 ? 256 : index);
  }
}

// The ramp cache: keys are GradColorRamp contents with the fill type; values are entries.
class GradRampHashTable : public HashTable {
 public:
  static constexpr uint32_t kInitialSize = 15;
  GradRampHashTable(EngineMemory* globals, uint32_t size);
  ~GradRampHashTable() override;

  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
  bool KeysEqual(HashWord a, HashWord b) const override;
  void DestroyItem(HashWord key, HashWord value) override;

  // Removes and frees every entry whose use count is below 1.
  void RemoveUnused();
};

// A bitmap fill's record: set up by the display object, owned by the fill.
struct RColorBMInfo {
  SBitmapCore* bitmap;
  uint8_t flags;        // kBitmapFillClipped, kBitmapFillNoSmooth
  uint8_t smooth;       // set by BuildCache
  MATRIX matrix;        // the bitmap matrix as given
  MATRIX deviceMatrix;  // device point in 16.16 pixels to bitmap position in 16.16
  uint8_t hasColorTransform;
  ColorTransform colorTransform;
  RColorMap* colorMap;  // built by BuildCache from the colour transform, or null
  BltIProc blitterRGBI;
  Blt32Proc blitter32;  // null when a colour map must be applied
  BltInfo bi;
};

// What a fill reads of the rasteriser that paints it. CRaster derives from this: the
// rasteriser keeps rowBits and rowY on the pixel row being written, and sampleShift on the
// anti-alias shift s of the pass (also while whole pixel rows are painted with a factor of 1).
class RFillContext {
 public:
  explicit RFillContext(EngineMemory* globals);
  virtual ~RFillContext();

  // The fill table of the rasteriser: records the slot in fill->slot (0 when none).
  virtual void AddActiveColor(RColor* fill) = 0;
  virtual void RemoveActiveColor(RColor* fill) = 0;

  // The shared ramp of a gradient record (use count raised), or null on allocation failure.
  GradCacheEntry* CreateRamp(const RColorGradInfo* info);
  void FreeRamp(GradCacheEntry* entry);
  void CleanupUnusedRamps();
  // Gradient and bitmap records from the main allocator, zeroed; null on failure.
  RColorGradInfo* CreateColorGradInfo();
  void FreeColorGradInfo(RColorGradInfo* info);
  RColorBMInfo* CreateColorBMInfo();
  void FreeColorBMInfo(RColorBMInfo* info);

  const RGBIRowWriters* Writers() const;

  EngineMemory* globals;
  const RenderBlitTables* blitTables = nullptr;  // must be set before painting
  uint8_t* bits = nullptr;                       // the attached buffer's pixels; null: none
  uint32_t* rowBits = nullptr;                   // first pixel of the pixel row being written
  int32_t rowY = 0;                              // that pixel row
  int32_t sampleShift = 0;                       // s = factor >> 1 of the pass
  int32_t originX = 0;                           // supersampled
  int32_t originY = 0;
  uint8_t pixelFormat = 0;
  uint8_t version8 = 0;  // content version above 7: bitmaps smooth
  GradRampHashTable rampCache;

 private:
  RFillContext(const RFillContext&) = delete;
  RFillContext& operator=(const RFillContext&) = delete;
};

// Writes [x1, x2) of the context's current row.
typedef void (*RDrawSlabProc)(RColor* fill, int32_t x1, int32_t x2);
// Builds (or composites over) buf[0 .. x2 - x1) for [x1, x2) of the current row.
typedef void (*RCompositeSlabProc)(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
// Computes pixel x of pixel row `row` into the fill's colour.
typedef void (*RCalcPixelProc)(RColor* fill, int32_t x, int32_t row);

// Indexed by drawIndex: 0 DrawSolidSlab32, 1 DrawDitherSlab, 2 DrawBitmapSlab, 3 DrawGradientSlab.
extern const RDrawSlabProc kRColorDrawProcs[4];
// Indexed by compositeIndex or buildIndex: 0 CompositeSolidSlab, 1 CompositeBitmapSlab,
// 2 BuildBitmapSlab, 3 CompositeGradientSlab, 4 BuildGradientSlab.
extern const RCompositeSlabProc kRColorCompositeProcs[5];

void DrawSolidSlab32(RColor* fill, int32_t x1, int32_t x2);
void DrawDitherSlab(RColor* fill, int32_t x1, int32_t x2);
void DrawBitmapSlab(RColor* fill, int32_t x1, int32_t x2);
void DrawGradientSlab(RColor* fill, int32_t x1, int32_t x2);
void CompositeSolidSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void CompositeBitmapSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void BuildBitmapSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void CompositeGradientSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void BuildGradientSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void CalcGradientPixel(RColor* fill, int32_t x, int32_t row);
// Pixels x .. x + count - 1 of pixel row `row`, each the colour CalcGradientPixel gives it.
void CalcGradientPixels(RColor* fill, int32_t x, int32_t count, int32_t row, RGBI* out);
void CalcBitmapPixel(RColor* fill, int32_t x, int32_t row);
// A fill's slab built by `build` in batches of kSpanBatch pixels, composited over buf
// (the composite procs of bitmaps and gradients) or written into the current row through
// the row writers (their draw procs).
void CompositeBuiltSlab(RCompositeSlabProc build, RColor* fill, int32_t x1, int32_t x2, RGBI* buf);
void DrawBuiltSlab(RCompositeSlabProc build, RColor* fill, const RGBIRowWriters* writers, uint32_t* row, int32_t x1,
                   int32_t x2);

class RColor {
 public:
  // The end marker of a clip chain (the clip field of the outermost masks).
  static RColor* ClipChainEnd() { return reinterpret_cast<RColor*>(uintptr_t(1)); }

  // The fields the rasteriser reads of every open fill come first, within one cache line.
  RGBI colour;        // premultiplied; bitmaps and gradients: the last pixel computed
  uint32_t pixelKey;  // (row << 16) | x of the pixel in colour
  int8_t state;
  int8_t kind;
  uint8_t transparent;
  uint8_t prepared;
  RColor* nextOpen;
  RColor* prevOpen;  // the rasteriser's stack of open fills runs both ways
  RColor* clip;
  uint32_t layer;
  uint16_t slot;
  uint8_t buildIndex;
  uint8_t drawIndex;
  union {
    void* block;      // a cache block owned by the fill (ownsCache)
    uintptr_t pixel;  // solid: the pixel value in the target format
    RColorBMInfo* bitmap;
    RColorGradInfo* gradient;
  } cache;
  RFillContext* raster;  // the CRaster the fill is registered with
  uint8_t compositeIndex;
  uint8_t ownsCache;
  RColor* next;
  SRECT bounds;  // clip masks: xmin, xmax, ymin, ymax, supersampled
  uint8_t boundsKnown;
  SObject* object;
  RColor* parentClip;
  uint32_t added;
  GlyphMaskRun* glyphMasks;  // glyphs of this fill drawn through masks, or null

  // Clears the record and registers it with the rasteriser's fill table.
  void SetUp(RFillContext* raster);
  // Prepares the fill for the attached buffer; 0 when a gradient ramp could not be built.
  int BuildCache();
  // Undoes BuildCache and the registration, freeing the fill's records.
  void FreeCache();

  // Solid fill of a straight-alpha colour (stored premultiplied).
  void SetSolid(SRGB rgb);
  // Takes ownership of the record.
  void SetGradient(RColorGradInfo* info);
  void SetBitmap(RColorBMInfo* info);

  bool IsOpaque() const { return !transparent; }
  bool IsBitmapOrGradient() const { return kind == kRColorBitmap || kind == kRColorGradient; }
  // The fill's colour at pixel (x, row): computed once per pixel for bitmaps and gradients.
  const RGBI& PixelColor(int32_t x, int32_t row) {
    if (!prepared || !IsBitmapOrGradient()) return colour;
    return PatternPixelColor(x, row);
  }
  // PixelColor of count pixels from x; a gradient walks the row once instead of per pixel.
  void PixelColors(int32_t x, int32_t count, int32_t row, RGBI* out);

  void DrawSlab(int32_t x1, int32_t x2) { kRColorDrawProcs[drawIndex](this, x1, x2); }
  void CompositeSlab(int32_t x1, int32_t x2, RGBI* buf) { kRColorCompositeProcs[compositeIndex](this, x1, x2, buf); }
  void BuildSlab(int32_t x1, int32_t x2, RGBI* buf) { kRColorCompositeProcs[buildIndex](this, x1, x2, buf); }

 private:
  // PixelColor of a prepared bitmap or gradient.
  const RGBI& PatternPixelColor(int32_t x, int32_t row);
};

#endif
