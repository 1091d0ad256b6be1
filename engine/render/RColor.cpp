// The fill record's life: set-up and registration with the rasteriser, preparation for the
// attached buffer (writer indexes, ramps, bitmap blitters and colour maps), release, and the
// per-pixel colour the anti-alias runs ask for.
#include "render/RColor.h"

#include "foundation/EngineMemory.h"
#include "foundation/Allocator.h"
#include "render/BitmapStore.h"
#include "render/GlyphMasks.h"
#include "render/PixelMath.h"
#include "render/VideoFrameSource.h"

#include <cstring>

namespace {

// Premultiplies a straight-alpha colour the way ramp entries are.
RGBI Premultiply(SRGB c) {
  // The initialiser follows RGBI's order, blue first. An alpha of 255 leaves the channels as they
  // are.
  RGBI out{c.blue, c.green, c.red, c.alpha};
  if (c.alpha == 0) {
    out.blue = out.green = out.red = 0;
  } else if (c.alpha != 255) {
    // Scaling by alpha + 1 turns the division into a shift and keeps each channel at or below
    // alpha: with alpha 127, 255 becomes (255 * 128) >> 8 = 127 and 200 becomes 100.
    const uint32_t k = uint32_t(c.alpha) + 1;
    out.blue = uint16_t((c.blue * k) >> 8);
    out.green = uint16_t((c.green * k) >> 8);
    out.red = uint16_t((c.red * k) >> 8);
  }
  return out;
}

// 0x10000 is 1.0 in 16.16. Only the scale and skew terms are compared.
bool IsExactOneToOne(const MATRIX& m) { return m.a == 0x10000 && m.d == 0x10000 && m.b == 0 && m.c == 0; }

void* AllocZeroed(EngineMemory* globals, size_t size) {
  void* block = AllocatorAlloc(globals->MainAllocator(), size);
  if (block) std::memset(block, 0, size);
  return block;
}

}  // namespace

RFillContext::RFillContext(EngineMemory* g) : globals(g), rampCache(g, GradRampHashTable::kInitialSize) {}

RFillContext::~RFillContext() { CleanupUnusedRamps(); }

RColorGradInfo* RFillContext::CreateColorGradInfo() {
  return static_cast<RColorGradInfo*>(AllocZeroed(globals, sizeof(RColorGradInfo)));
}

void RFillContext::FreeColorGradInfo(RColorGradInfo* info) { AllocatorFree(info); }

RColorBMInfo* RFillContext::CreateColorBMInfo() {
  RColorBMInfo* info = static_cast<RColorBMInfo*>(AllocZeroed(globals, sizeof(RColorBMInfo)));
  if (info) {
    // Only these two members are constructed; the rest rely on the zeroed block, such as colorMap,
    // which PrepareBitmap frees before it has ever been set.
    new (&info->colorTransform) ColorTransform();
    new (&info->bi) BltInfo();
  }
  return info;
}

// Releases the block alone and runs no destructors. The colour map, the decompressor reference and
// the bitmap lock must be given up first, as FreeCache does.
void RFillContext::FreeColorBMInfo(RColorBMInfo* info) { AllocatorFree(info); }

const RGBIRowWriters* RFillContext::Writers() const {
  // Null without tables or for a format past the end of them; callers test for it before drawing.
  return blitTables && pixelFormat < kPixelFormatCount ? &blitTables->rgbiWriters[pixelFormat] : nullptr;
}

void RColor::SetUp(RFillContext* r) {
  raster = r;
  nextOpen = nullptr;
  prevOpen = nullptr;
  next = nullptr;
  clip = nullptr;
  cache.block = nullptr;
  slot = 0;
  state = 0;
  kind = kRColorSolid;
  transparent = 0;
  prepared = 0;
  ownsCache = 0;
  pixelKey = kRColorNoPixel;
  buildIndex = drawIndex = compositeIndex = 0;
  // Registration comes last, when the links and state already hold their starting values. A fill
  // without a raster stays unregistered, and BuildCache leaves it alone.
  if (raster) raster->AddActiveColor(this);
}

void RColor::SetSolid(SRGB rgb) {
  kind = kRColorSolid;
  colour = Premultiply(rgb);
  transparent = rgb.alpha < 255;
}

void RColor::SetGradient(RColorGradInfo* info) {
  kind = kRColorGradient;
  cache.gradient = info;
}

void RColor::SetBitmap(RColorBMInfo* info) {
  kind = kRColorBitmap;
  cache.bitmap = info;
  // The back link lets code that is handed only the BltInfo reach its fill. FreeCache later frees
  // info, so the fill owns it from here.
  if (info) info->bi.fill = this;
}

namespace {

void PrepareSolid(RColor* fill) {
  fill->drawIndex = 0;
  fill->compositeIndex = 0;
  if (fill->ownsCache) {
    AllocatorFree(fill->cache.block);
    // Cleared with the block so that FreeCache does not free it a second time.
    fill->ownsCache = 0;
  }
  fill->cache.pixel = RGBIToPixel32(fill->colour);
}

// A bitmap that cannot be read paints as the fill's colour through the RGBI writer.
void PrepareBitmapAsColour(RColor* fill) {
  if (fill->cache.bitmap) fill->raster->FreeColorBMInfo(fill->cache.bitmap);
  fill->cache.block = nullptr;
  // The kind changes because info is gone: FreeCache must not take its bitmap branch again. Draw
  // index 1 picks DrawDitherSlab, which reads the fill's colour and needs no cached pixel.
  fill->kind = kRColorSolid;
  fill->drawIndex = 1;
  fill->compositeIndex = 0;
}

void PrepareBitmap(RColor* fill) {
  RColorBMInfo* info = fill->cache.bitmap;
  SBitmapCore* bitmap = info ? info->bitmap : nullptr;
  const bool video = bitmap && bitmap->type == kBitmapVideo;
  // Video passes without bits of its own; any other bitmap needs them.
  if (!bitmap || (!video && !bitmap->HasBits())) {
    PrepareBitmapAsColour(fill);
    return;
  }
  fill->drawIndex = 2;
  fill->buildIndex = 2;
  // These indexes select from kRColorCompositeProcs: an opaque bitmap can overwrite the buffer
  // with BuildBitmapSlab (2), while a transparent one has to be blended by CompositeBitmapSlab
  // (1).
  fill->compositeIndex = fill->transparent ? 1 : 2;
  // The lock precedes the copy of readBits below, and that pointer is used until FreeCache
  // unlocks.
  bitmap->LockBitsForRead();

  BltInfo& bi = info->bi;
  bi.fill = fill;
  bi.pixels = bitmap->readBits;
  bi.rowBytes = bitmap->rowBytes;
  bi.width = bitmap->width;
  bi.height = bitmap->height;
  bi.colorTable = bitmap->colorTable ? bitmap->colorTable->entries : nullptr;
  bi.xStep = info->deviceMatrix.a;
  bi.yStep = info->deviceMatrix.b;

  const RFillContext* raster = fill->raster;
  const bool clipped = (info->flags & kBitmapFillClipped) != 0;
  info->smooth =
      !video && raster->version8 && !(info->flags & kBitmapFillNoSmooth) && !IsExactOneToOne(info->deviceMatrix);
  if (info->smooth && !clipped) {
    // The offsets lead from the last column or row back to the first. A width of 64 gives -63;
    // rows of 256 bytes and a height of 32 give 256 * -31 = -7936. The product is taken unsigned
    // so that a large bitmap does not overflow a signed multiplication.
    bi.rightEdgeOffset = 1 - int32_t(bi.width);
    bi.bottomEdgeOffset = int32_t(uint32_t(bi.rowBytes) * uint32_t(1 - int32_t(bi.height)));
  } else {
    bi.rightEdgeOffset = 0;
    bi.bottomEdgeOffset = 0;
  }
  if (video && bitmap->videoDecompressor) {
    bi.videoDecompressor = bitmap->videoDecompressor;
    // This reference is dropped by FreeCache, which does so only for a prepared fill.
    bi.videoDecompressor->AddRef();
  }

  AllocatorFree(info->colorMap);
  // Null is what the blitter choice below reads as "no map", so it must hold when there is no
  // transform or the allocation fails.
  info->colorMap = nullptr;
  if (info->hasColorTransform) {
    // Without memory for the map the bitmap paints untransformed.
    info->colorMap = static_cast<RColorMap*>(AllocatorAlloc(fill->raster->globals->MainAllocator(), sizeof(RColorMap)));
    if (info->colorMap) BuildColorMap(info->colorMap, info->colorTransform, fill->transparent != 0);
  }

  const RenderBlitTables* tables = raster->blitTables;
  const int type = bitmap->type < kBitmapTypeCount ? bitmap->type : 0;
  info->blitter32 = nullptr;
  info->blitterRGBI = BltXtoI;
  if (tables) {
    // A bitmap with a colour map gets no direct 32-bit blitter and goes through RGBI values
    // instead. Therefore blitter32 may be null, while blitterRGBI falls back from smoothed to
    // plain to BltXtoI and is always set.
    if (!info->colorMap) info->blitter32 = info->smooth ? tables->smooth32[type] : tables->direct32[type];
    info->blitterRGBI = info->smooth && tables->smoothRgbi[type] ? tables->smoothRgbi[type] : tables->rgbi[type];
    if (!info->blitterRGBI) info->blitterRGBI = BltXtoI;
  }
}

bool PrepareGradient(RColor* fill) {
  RColorGradInfo* info = fill->cache.gradient;
  // An existing ramp is kept. If none can be made, the fill is set to draw its plain colour, and
  // false makes BuildCache leave it unprepared, so a later call tries again.
  if (info && !info->rampEntry) info->rampEntry = fill->raster->CreateRamp(info);
  if (!info || !info->rampEntry) {
    fill->drawIndex = 1;
    fill->compositeIndex = 0;
    return false;
  }
  fill->drawIndex = 3;
  fill->buildIndex = 4;
  fill->compositeIndex = fill->transparent ? 3 : 4;
  return true;
}

}  // namespace

int RColor::BuildCache() {
  // Also returns 1 when there is no raster or no attached buffer: nothing is prepared then, and
  // prepared stays 0 for a later call.
  if (prepared || !raster || !raster->bits) return 1;
  switch (kind) {
    case kRColorBitmap:
      PrepareBitmap(this);
      break;
    case kRColorGradient:
      if (!PrepareGradient(this)) return 0;
      break;
    case kRColorClipMask:
      break;
    default:
      PrepareSolid(this);
      break;
  }
  prepared = 1;
  // A colour remembered from before the preparation must not answer for a pixel of the new one.
  pixelKey = kRColorNoPixel;
  return 1;
}

void RColor::FreeCache() {
  if (kind == kRColorBitmap && cache.bitmap) {
    RColorBMInfo* info = cache.bitmap;
    // The decompressor reference and the lock were taken by PrepareBitmap, so a fill that was
    // never prepared has none to return.
    if (prepared) {
      if (info->bi.videoDecompressor) info->bi.videoDecompressor->DecRef();
      if (info->bitmap && info->bitmap->HasBits()) info->bitmap->UnlockBits();
    }
    AllocatorFree(info->colorMap);
    if (raster) raster->FreeColorBMInfo(info);
  } else if (kind == kRColorGradient && cache.gradient) {
    RColorGradInfo* info = cache.gradient;
    if (raster) {
      // The ramp goes first, since its entry is read from info.
      raster->FreeRamp(info->rampEntry);
      raster->FreeColorGradInfo(info);
    }
  } else if (ownsCache) {
    AllocatorFree(cache.block);
  }
  // With the cache emptied and the flags cleared, a second call finds nothing to free. A solid
  // fill's cached pixel is a value, not a block, which is why only ownsCache leads to a free
  // above.
  cache.block = nullptr;
  ownsCache = 0;
  prepared = 0;
  FreeGlyphMaskRun(this);
  // A clip mask the table could not hold may still be named by the links of fills it holds.
  if (raster && (slot || kind == kRColorClipMask)) raster->RemoveActiveColor(this);
}

const RGBI& RColor::PatternPixelColor(int32_t x, int32_t row) {
  // The key holds the low 16 bits of each coordinate: row 3 and x 5 give 0x00030005. Repeated
  // requests for one pixel skip the calculation. The result is a reference to the fill's own
  // colour, which the next different pixel overwrites, so copy it to keep it.
  const uint32_t key = (uint32_t(row) << 16) | (uint32_t(x) & 0xFFFFu);
  if (key == pixelKey) return colour;
  if (kind == kRColorBitmap) {
    CalcBitmapPixel(this, x, row);
  } else {
    CalcGradientPixel(this, x, row);
  }
  pixelKey = key;
  return colour;
}

void RColor::PixelColors(int32_t x, int32_t count, int32_t row, RGBI* out) {
  // An unprepared fill has no ramp or blitter to ask, so it answers with its plain colour, as
  // solid fills do.
  if (!prepared || (kind != kRColorBitmap && kind != kRColorGradient)) {
    for (int32_t i = 0; i < count; ++i) out[i] = colour;
    return;
  }
  if (kind == kRColorGradient) {
    CalcGradientPixels(this, x, count, row, out);
    return;
  }
  for (int32_t i = 0; i < count; ++i) out[i] = PixelColor(x + i, row);
}

// The order is fixed by the numbers the Prepare functions store in drawIndex and compositeIndex;
// moving an entry means changing them too.
const RDrawSlabProc kRColorDrawProcs[4] = {DrawSolidSlab32, DrawDitherSlab, DrawBitmapSlab, DrawGradientSlab};
const RCompositeSlabProc kRColorCompositeProcs[5] = {CompositeSolidSlab, CompositeBitmapSlab, BuildBitmapSlab,
                                                     CompositeGradientSlab, BuildGradientSlab};

void DrawSolidSlab32(RColor* fill, int32_t x1, int32_t x2) {
  // The row pointer stands for column 0, so x1 and x2 are absolute columns, x2 excluded. The pixel
  // is the one PrepareSolid packed.
  uint32_t* row = fill->raster->rowBits;
  if (!row) return;
  const uint32_t pixel = uint32_t(fill->cache.pixel);
  for (int32_t x = x1; x < x2; ++x) row[x] = pixel;
}

void DrawDitherSlab(RColor* fill, int32_t x1, int32_t x2) {
  const RGBIRowWriters* writers = fill->raster->Writers();
  if (!writers || !fill->raster->rowBits) return;
  DrawRGBISlabGeneric(writers, fill->raster->rowBits, x1, x2, &fill->colour);
}

void CompositeSolidSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  if (x2 > x1) CompositeRGBSolid(&fill->colour, buf, x2 - x1);
}

void CompositeBuiltSlab(RCompositeSlabProc build, RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  // Work goes through a stack buffer of kSpanBatch values, so a span of any length needs no
  // allocation. From x1 = 10 to x2 = kSpanBatch + 15, the first pass fills the buffer and the
  // second builds the last 5 values, composited at buf + kSpanBatch.
  RGBI tmp[kSpanBatch];
  for (int32_t x = x1; x < x2; x += kSpanBatch) {
    const int32_t end = x2 - x > kSpanBatch ? x + kSpanBatch : x2;
    build(fill, x, end, tmp);
    CompositeRGB(tmp, buf + (x - x1), end - x);
  }
}

void DrawBuiltSlab(RCompositeSlabProc build, RColor* fill, const RGBIRowWriters* writers, uint32_t* row, int32_t x1,
                   int32_t x2) {
  RGBI tmp[kSpanBatch];
  for (int32_t x = x1; x < x2; x += kSpanBatch) {
    const int32_t end = x2 - x > kSpanBatch ? x + kSpanBatch : x2;
    build(fill, x, end, tmp);
    // Unlike buf above, row is indexed by absolute column, so x is passed unshifted. Neither
    // writers nor row is tested here; the caller has to make sure of both.
    writers->slab(row, x, end, tmp);
  }
}
