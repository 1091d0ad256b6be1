// Cached bitmap surfaces: the buffer, the rectangles waiting to be repainted in it, alpha
// masking, and the update and draw passes of a display object that is cached as a bitmap.
// Coordinates: areas, origins and pending rectangles are internal (supersampled) device
// units of the stage; buffer pixels are those units shifted right by the anti-alias shift,
// counted from the origin, which is kept on a whole pixel.
#include "core/display/Surface.h"

#include "foundation/EngineMemory.h"
#include "core/display/DisplayHost.h"
#include "core/display/StageCamera.h"
#include "core/display/DirtyList.h"
#include "core/display/DisplayList.h"
#include "core/display/VideoCodec.h"
#include "core/swf/ShapeParser.h"
#include "foundation/Allocator.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/RColor.h"
#include "render/REdge.h"

#include <cstring>

namespace {

// The bitmap fill type of a clipped, smoothable bitmap.
constexpr uint8_t kCompositeFillType = 0x41;
// The view of a surface without a buffer, in pixels.
constexpr int32_t kDefaultViewSide = 2000;

Allocator* MainAllocatorOf(const DisplayList* display) {
  return display && display->globals ? display->globals->MainAllocator() : nullptr;
}

// Gives 0, 1 and 2 for the factors 1, 2 and 4, the powers of two the camera produces; a factor of
// 8 would give 4, not 3.
int32_t ShiftOf(int32_t factor) { return factor >> 1; }

// The anti-alias factor the display list paints with.
int32_t DisplayFactor(const DisplayList* display) {
  DisplayHost* host = display ? display->host : nullptr;
  // Before the first camera the factor is still 0, and painting then counts as unsupersampled.
  return host && host->ScreenCamera().factor > 0 ? host->ScreenCamera().factor : 1;
}

// Down to a multiple of the factor (a power of two), negative values included.
int32_t FloorToFactor(int32_t v, int32_t factor) { return int32_t(uint32_t(v) & ~uint32_t(factor - 1)); }

// Edge coordinates are narrowed to 16 bits; clamping keeps a far-off edge on its own side instead
// of letting it wrap to the opposite one.
int16_t ClampToShort(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Shared borders count as inside, so content that exactly fills its buffer does not make the
// buffer grow.
bool Inside(const SRECT& outer, const SRECT& inner) {
  return inner.xmin >= outer.xmin && inner.xmax <= outer.xmax && inner.ymin >= outer.ymin && inner.ymax <= outer.ymax;
}

// The rasteriser's clip in stage units: a surface rasteriser clips in its buffer's units.
SRECT StageClip(const CRaster* raster) {
  SRECT r = raster->clip;
  RectOffset(raster->originX, raster->originY, &r);
  return r;
}

// Returns null when the pool is exhausted, and the caller then owns whatever it already allocated.
// The control point sits halfway between the ends, with the sum taken in 64 bits so it cannot
// overflow.
REdge* NewVerticalEdge(ChunkAllocator* pool, int32_t x, int32_t top, int32_t bottom, uint16_t slot) {
  REdge* edge = static_cast<REdge*>(pool->Alloc());
  if (!edge) return nullptr;
  std::memset(edge, 0, sizeof(REdge));
  edge->flags = slot | kEdgeLine | kEdgeDown | (kFillRuleEvenOdd << kEdgeRuleShift);
  edge->x0 = edge->cx = edge->x2 = ClampToShort(x);
  edge->y0 = ClampToShort(top);
  edge->y2 = ClampToShort(bottom);
  edge->cy = ClampToShort((int64_t(top) + bottom) / 2);
  return edge;
}

// What the rasteriser subtracted from the edges it was given: the subtree's cached edges (and
// those of masks it drew under) go back to stage units. Objects not handed over are untouched.
void ForgetEdgesAdded(SObject* object) {
  // Runs before each Draw, so that afterwards a set flag means the edges were handed over in this
  // very pass. The partner link runs both ways between mask and masked object; following it just
  // from the masked side keeps the recursion from bouncing between the two.
  object->edgesAdded = 0;
  if (object->maskPartner && !(object->flags & SObject::kIsMask)) ForgetEdgesAdded(object->maskPartner);
  for (SObject* child = object->bottomChild; child; child = child->above) ForgetEdgesAdded(child);
}

void RestoreAddedEdges(SObject* object, int32_t ox, int32_t oy) {
  // The flag is cleared right after the move, so a mask reached both through its partner and as
  // somebody's child is moved back once, not twice.
  if (object->edgesAdded) object->Translate(ox, oy);
  object->edgesAdded = 0;
  if (object->maskPartner && !(object->flags & SObject::kIsMask)) RestoreAddedEdges(object->maskPartner, ox, oy);
  for (SObject* child = object->bottomChild; child; child = child->above) RestoreAddedEdges(child, ox, oy);
}

// The subtree's fills belong to the rasteriser they were built for: leaving or entering a
// surface they are built again.
void FreeSubtreeCaches(SObject* object) {
  for (SObject* child = object->bottomChild; child; child = child->above) child->FreeAllCache();
  object->FreeCache();
}

// Looks at the descendants and their masks but not at the object's own kModified flag.
// CalcSurfaceUpdate deals with that case itself, because a change to the object alone can leave
// its cached pixels usable.
bool DirtyBelow(const SObject* object) {
  for (const SObject* child = object->bottomChild; child; child = child->above) {
    if (child->flags & SObject::kModified) return true;
    if (child->surface && child->surface->HasPendingRects()) return true;
    // A video the host shows in an overlay punches its hole anew on every pass.
    if (child->video && (child->video->mode & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap))) return true;
    const SObject* mask = child->maskPartner;
    if (mask && !(child->flags & SObject::kIsMask) && (mask->flags & SObject::kModified)) return true;
    if (DirtyBelow(child)) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Buffers

void* SurfaceBCAlloc(CRaster* raster, int32_t width, int32_t height, long* rowBytes, void** handle) {
  // Four bytes per pixel without row padding. rowBytes is written just when the arguments pass the
  // checks, so the caller sets it beforehand. Clearing the memory is left to PrepareBuffer.
  if (handle) *handle = nullptr;
  if (!raster || width <= 0 || height <= 0) return nullptr;
  *rowBytes = long(width) * 4;
  const size_t bytes = size_t(width) * 4u * size_t(height);
  return AllocatorAlloc(raster->globals->MainAllocator(), bytes);
}

void SurfaceBCFree(CRaster* raster, void* pixels, void* handle) {
  (void)raster;
  (void)handle;
  AllocatorFree(pixels);
}

// The colour transform is already part of the cached pixels, so a differing one means painting
// them again; DrawSurface does that when this returns false.
bool SupportsCXChange(CRaster* raster, const ColorTransform* oldCx, const ColorTransform* newCx) {
  (void)raster;
  return Equal(*oldCx, *newCx);
}

int CanOptimize(Surface* surface, const MATRIX* oldMatrix, const MATRIX* newMatrix, SPOINT& scale) {
  scale = SPOINT{0x10000, 0x10000};
  if (!surface) return 0;
  // The tolerance follows the old horizontal scale: a = 0x10000 allows a difference of 16, while a
  // = 0, as in a quarter turn, demands exact equality. Translation is not compared here;
  // CalcSurfaceUpdate measures it separately.
  const int32_t tolerance = (oldMatrix->a < 0 ? -oldMatrix->a : oldMatrix->a) / 4096;
  auto near = [tolerance](int32_t a, int32_t b) {
    const int64_t d = int64_t(a) - int64_t(b);
    return (d < 0 ? -d : d) <= tolerance;
  };
  if (near(oldMatrix->a, newMatrix->a) && near(oldMatrix->b, newMatrix->b) && near(oldMatrix->c, newMatrix->c) &&
      near(oldMatrix->d, newMatrix->d)) {
    return Surface::kReuseTranslate;
  }
  // Scaled reuse needs the host's blit capabilities, which this engine never has.
  return 0;
}

bool CheckDirty(SObject* object) {
  if (!object) return false;
  if (object->surface && object->surface->HasPendingRects()) return true;
  return DirtyBelow(object);
}

// Moves everything below the object by a distance in device units; the object's own surface is
// left to the caller. Cached edges are dropped because they hold old positions, while nested
// surfaces keep their pixels and have origin, areas and matrices shifted together. Were one of
// these left behind, the nested surface would take the move for a change of its own. The unsigned
// sums make overflow wrap instead of being undefined.
void TranslateChildren(int32_t dx, int32_t dy, SObject* object) {
  for (SObject* child = object->bottomChild; child; child = child->above) {
    if (!RectIsEmpty(&child->devBounds)) RectOffset(dx, dy, &child->devBounds);
    child->FreeCache();
    if (Surface* s = child->surface) {
      if (s->raster) {
        s->raster->originX = int32_t(uint32_t(s->raster->originX) + uint32_t(dx));
        s->raster->originY = int32_t(uint32_t(s->raster->originY) + uint32_t(dy));
      }
      if (!RectIsEmpty(&s->area)) RectOffset(dx, dy, &s->area);
      if (!RectIsEmpty(&s->oldArea)) RectOffset(dx, dy, &s->oldArea);
      s->paintedMatrix.tx = int32_t(uint32_t(s->paintedMatrix.tx) + uint32_t(dx));
      s->paintedMatrix.ty = int32_t(uint32_t(s->paintedMatrix.ty) + uint32_t(dy));
      s->currentMatrix.tx = int32_t(uint32_t(s->currentMatrix.tx) + uint32_t(dx));
      s->currentMatrix.ty = int32_t(uint32_t(s->currentMatrix.ty) + uint32_t(dy));
    }
    TranslateChildren(dx, dy, child);
  }
}

// ---------------------------------------------------------------------------------------
// Surface

Surface::Surface(DisplayList* list, SObject* object) : display(list), owner(object) {
  // Counted for every surface, alpha mask surfaces included, and undone in the destructor.
  // GetClosestSurface skips its walk up the parents while the count is 0, so a missed increment
  // would hide live surfaces.
  if (list) ++list->liveSurfaces;
  MatrixIdentity(&paintedMatrix);
  paintedCxform.Clear();
  lastTransform.Init();
  MatrixIdentity(&currentMatrix);
  RectSetEmpty(&oldArea);
  RectSetEmpty(&area);
  RectSetEmpty(&viewRect);
  RectSetEmpty(&lastPaintedRect);
  bitmap.PIInit();
  Allocator* allocator = MainAllocatorOf(list);
  // The display list's rasteriser brings the blit tables every rasteriser shares.
  if (allocator && list->GetRaster()) {
    raster = AllocatorNew<CRaster>(allocator, list->globals, list->blitTables, &list->rasterPlayer);
    // A rasteriser whose pools could not be set up is dropped at once. PrepareBuffer and the
    // invalidation methods test for a null raster and then do nothing.
    if (raster && !raster->poolsReady) {
      AllocatorDelete(raster);
      raster = nullptr;
    }
  }
  if (raster) raster->factor = uint8_t(DisplayFactor(list));
  UpdateDevViewRect();
}

Surface::~Surface() {
  if (display) --display->liveSurfaces;
  // The order matters: the composite returns to the display's pools first, and FreeBuffer still
  // detaches the pixels from the rasteriser, so the rasteriser is deleted last.
  ReleaseComposite();
  if (alphaMask) AllocatorDelete(alphaMask);
  alphaMask = nullptr;
  FreeBuffer();
  if (raster) AllocatorDelete(raster);
  raster = nullptr;
}

int32_t Surface::OriginX() const { return raster ? raster->originX : 0; }
int32_t Surface::OriginY() const { return raster ? raster->originY : 0; }

// Serves both the old and the new list. The margin is two whole pixels on each side: at factor 4
// it is 8 units, so a rectangle from 100 to 120 becomes 92 to 128.
void Surface::AddRect(SRECT* rects, int64_t* areas, int& count, const SRECT* r, bool inflate) {
  SRECT added = *r;
  if (inflate) {
    const int32_t grow = 2 * (raster ? raster->factor : 1);
    added = SRECT{added.xmin - grow, added.xmax + grow, added.ymin - grow, added.ymax + grow};
  }
  // The origin at the time a list starts is remembered, so that UpdateSurface can shift the
  // recorded rectangles if the surface moves before they are painted.
  if (count == 0) {
    rectOriginX = OriginX();
    rectOriginY = OriginY();
  }
  rects[count] = added;
  areas[count] = DirtyList::Area(added);
  ++count;
  // The next call stores at rects[count] without checking for room, so a full list has to be
  // merged down here.
  DirtyList::MergeDirtyList(count == kMaxRects ? 1 : 0, count, rects, areas);
}

void Surface::InvalidateOldSurfaceRect(const SRECT* r, bool inflate) {
  if (!r || RectIsEmpty(r) || !raster) return;
  // An enclosing surface holds this one's pixels too, so it must repaint the same place. It gets
  // the rectangle without the margin and adds its own, which keeps margins from piling up through
  // nested surfaces. The recursion ends because each step starts from the owner's parent.
  if (Surface* above = owner ? owner->GetParentSurface() : nullptr) above->InvalidateOldSurfaceRect(r, inflate);
  AddRect(oldRects, oldAreas, oldCount, r, inflate);
}

void Surface::InvalidateNewSurfaceRect(const SRECT* r, bool inflate) {
  if (!r || RectIsEmpty(r) || !raster) return;
  if (Surface* above = owner ? owner->GetParentSurface() : nullptr) above->InvalidateNewSurfaceRect(r, inflate);
  AddRect(newRects, newAreas, newCount, r, inflate);
}

void Surface::MergeDirtyList(bool force) { DirtyList::MergeDirtyList(force ? 1 : 0, newCount, newRects, newAreas); }

void Surface::DecomposeDirtyList() {
  DirtyList::DecomposeDirtyList(oldCount, oldRects, oldAreas);
  DirtyList::DecomposeDirtyList(newCount, newRects, newAreas);
}

void Surface::UpdateDevViewRect() {
  const int32_t s = ShiftOf(raster ? raster->factor : 1);
  const int32_t w = bits ? width : kDefaultViewSide;
  const int32_t h = bits ? height : kDefaultViewSide;
  viewRect = SRECT{0, w << s, 0, h << s};
}

// Takes buffer pixels, not device units, with exclusive right and bottom limits. The rectangle is
// cut to the buffer first, so callers may pass bands that are empty, inverted or partly outside.
void Surface::FillPixels(SRECT r, uint32_t value) {
  if (!bits) return;
  if (r.xmin < 0) r.xmin = 0;
  if (r.ymin < 0) r.ymin = 0;
  if (r.xmax > width) r.xmax = width;
  if (r.ymax > height) r.ymax = height;
  if (r.xmin >= r.xmax || r.ymin >= r.ymax) return;
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    uint32_t* row = bits->RowAddress(y);
    for (int32_t x = r.xmin; x < r.xmax; ++x) row[x] = value;
  }
}

void Surface::AddOpaqueBackground(SRECT pixelRect, unsigned long colour) {
  FillPixels(pixelRect, 0xFF000000u | (uint32_t(colour) & 0x00FFFFFFu));
}

void Surface::ClearDirtyArea(SRECT pixelRect) {
  if (!opaqueBackground) {
    FillPixels(pixelRect, 0);
    return;
  }
  // The three bytes are packed with the first one highest: 0x12, 0x34, 0x56 give 0x123456, stored
  // as 0xFF123456 once AddOpaqueBackground has set full alpha.
  AddOpaqueBackground(pixelRect, (unsigned long)((uint32_t(opaqueColor[0]) << 16) | (uint32_t(opaqueColor[1]) << 8) |
                                                 uint32_t(opaqueColor[2])));
}

// Four bands surround the used part: full-width ones above and below, then left and right ones
// limited to its rows. In a 100 by 80 buffer with x from 10 to 60 and y from 5 to 50 in use, the
// left band is 10 wide and the right one 40.
void Surface::ClearOutside(const SRECT& used) {
  FillPixels(SRECT{0, width, 0, used.ymin}, 0);
  FillPixels(SRECT{0, width, used.ymax, height}, 0);
  FillPixels(SRECT{0, used.xmin, used.ymin, used.ymax}, 0);
  FillPixels(SRECT{used.xmax, width, used.ymin, used.ymax}, 0);
}

void Surface::ClearExtraArea(int32_t usedWidth, int32_t usedHeight) {
  FillPixels(SRECT{usedWidth, width, 0, usedHeight}, 0);
  FillPixels(SRECT{0, width, usedHeight, height}, 0);
}

void Surface::FreeBuffer() {
  ReleaseComposite();
  // The rasteriser must not keep pointing at pixels that are gone.
  if (raster) raster->Attach(nullptr, nullptr, raster->factor);
  // The wrapper built on the pixels goes before the memory itself. This also cleans up after a
  // half-finished PrepareBuffer, where pixels may exist without bits.
  if (bits) AllocatorDelete(bits);
  bits = nullptr;
  if (pixels) SurfaceBCFree(raster, pixels, hostBuffer);
  pixels = nullptr;
  hostBuffer = nullptr;
  width = height = 0;
  bitmap.PIInit();
  UpdateDevViewRect();
}

// Makes the buffer cover the bounds: the origin is rounded down to a whole pixel and the far side
// up. With factor 4 and x from -3 to 10 the origin is -4 and the width (10 + 4 + 3) >> 2 = 4
// pixels, covering -4 to 12. Bounds that are empty or too large return false and leave an existing
// buffer alone; a failed allocation returns false with no buffer left.
bool Surface::PrepareBuffer(const SRECT& bounds, int32_t factor) {
  if (!raster || RectIsEmpty(&bounds)) return false;
  const int32_t s = ShiftOf(factor);
  const int32_t ox = FloorToFactor(bounds.xmin, factor);
  const int32_t oy = FloorToFactor(bounds.ymin, factor);
  const int64_t w = (int64_t(bounds.xmax) - ox + factor - 1) >> s;
  const int64_t h = (int64_t(bounds.ymax) - oy + factor - 1) >> s;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  raster->factor = uint8_t(factor);
  raster->originX = ox;
  raster->originY = oy;
  // A buffer that is large enough in both directions is kept, so it never shrinks here. Just the
  // part beyond the new size is cleared; the rest holds old pixels until the caller repaints it.
  if (bits && width >= w && height >= h) {
    ClearExtraArea(int32_t(w), int32_t(h));
  } else {
    FreeBuffer();
    long rowBytes = 0;
    pixels = SurfaceBCAlloc(raster, int32_t(w), int32_t(h), &rowBytes, nullptr);
    Allocator* allocator = MainAllocatorOf(display);
    if (pixels && allocator) {
      bits = AllocatorNew<PlatformBitBuffer>(allocator, nullptr, pixels, 0, int32_t(w), int32_t(h), int32_t(rowBytes));
    }
    if (!bits) {
      FreeBuffer();
      return false;
    }
    width = int32_t(w);
    height = int32_t(h);
    std::memset(pixels, 0, size_t(rowBytes) * size_t(h));
    bitmap.InitFromImageData(pixels, width, height, true);
  }
  // The area spans the whole buffer, which can be larger than the requested bounds when an old
  // buffer was kept.
  area = SRECT{ox, ox + (width << s), oy, oy + (height << s)};
  UpdateDevViewRect();
  return true;
}

void Surface::ReleaseComposite() {
  if (!display || !display->poolsReady) return;
  FreeShapeEdges(&display->edgePool, &edges);
  FreeShapeFills(&display->fillPool, &compositeFill);
}

// Prepares a rectangle filled with the pixels of from, for the target rasteriser to paint. from is
// this surface or its alpha mask, but the fill and edges belong to this surface in both cases. The
// fill points at from's bitmap without copying it, so the composite must be released before that
// buffer or surface goes.
bool Surface::BuildComposite(CRaster* target, const Surface* from) {
  ReleaseComposite();
  if (!target || !from || !from->bits || !display || !display->poolsReady) return false;
  RColor* fill = static_cast<RColor*>(display->fillPool.Alloc());
  if (!fill) return false;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(target);
  // Stored before anything else can fail, so that ReleaseComposite returns the fill on each error
  // path below.
  compositeFill = fill;
  RColorBMInfo* info = fill->slot ? target->CreateColorBMInfo() : nullptr;
  if (!info) {
    ReleaseComposite();
    return false;
  }
  const int32_t factor = target->factor;
  const int32_t s = ShiftOf(factor);
  const int32_t ox = FloorToFactor(from->OriginX(), factor);
  const int32_t oy = FloorToFactor(from->OriginY(), factor);
  info->bitmap = const_cast<SBitmapCore*>(&from->bitmap);
  info->flags = kCompositeFillType & (kBitmapFillClipped | kBitmapFillNoSmooth);
  MatrixIdentity(&info->matrix);
  // One buffer pixel spans factor device units, so the bitmap is scaled by the factor and placed
  // at its origin: at factor 4 the scale is 4.0 in 16.16.
  MATRIX placed = {factor << 16, 0, 0, factor << 16, ox, oy};
  BitmapMatrixSetup(&placed, &info->matrix, factor, &info->deviceMatrix);
  fill->SetBitmap(info);
  fill->transparent = 1;
  fill->layer = 0;
  fill->BuildCache();
  const int32_t right = int32_t(int64_t(ox) + (int64_t(from->width) << s));
  const int32_t bottom = int32_t(int64_t(oy) + (int64_t(from->height) << s));
  // Two vertical edges naming the same fill are enough under the even-odd rule: the left one opens
  // it on a row and the right one closes it.
  REdge* left = NewVerticalEdge(&display->edgePool, ox, oy, bottom, fill->slot);
  REdge* rightEdge = left ? NewVerticalEdge(&display->edgePool, right, oy, bottom, fill->slot) : nullptr;
  if (!rightEdge) {
    // The left edge is not linked into edges yet, so ReleaseComposite would miss it.
    if (left) display->edgePool.Free(left);
    ReleaseComposite();
    return false;
  }
  left->next = rightEdge;
  edges = left;
  return true;
}

// Multiplies this surface by the mask's alpha into a third surface, leaving both sources untouched
// so they can be reused in later passes. Both must have been painted with the same factor, since
// one shift converts the offsets of each. False means there is nothing to show, either for lack of
// overlap or because a buffer could not be made.
bool Surface::ApplyAlphaMask(Surface* mask) {
  if (!raster || !bits || !mask || !mask->bits) return false;
  SRECT overlap;
  RectIntersect(&area, &mask->area, &overlap);
  if (RectIsEmpty(&overlap) || overlap.xmin >= overlap.xmax || overlap.ymin >= overlap.ymax) {
    if (alphaMask) AllocatorDelete(alphaMask);
    alphaMask = nullptr;
    return false;
  }
  if (!alphaMask) {
    Allocator* allocator = MainAllocatorOf(display);
    alphaMask = allocator ? AllocatorNew<Surface>(allocator, display, owner) : nullptr;
    if (!alphaMask) return false;
  }
  const int32_t factor = raster->factor;
  if (!alphaMask->PrepareBuffer(overlap, factor)) return false;
  // A kept buffer may hold the result of an earlier, larger overlap; without clearing, pixels
  // beyond the new overlap would show again.
  alphaMask->ClearTransparent(SRECT{0, alphaMask->width, 0, alphaMask->height});
  const int32_t s = ShiftOf(factor);
  const int32_t ox = alphaMask->OriginX();
  const int32_t oy = alphaMask->OriginY();
  const int32_t w = (overlap.xmax - ox + factor - 1) >> s;
  const int32_t h = (overlap.ymax - oy + factor - 1) >> s;
  // Offsets of the overlap within each buffer, in pixels. With factor 4, an overlap at 8 and a
  // source origin of 0, reading starts at column 2. They are not negative, because the overlap
  // starts at or after both areas.
  const int32_t srcX = (ox - OriginX()) >> s;
  const int32_t srcY = (oy - OriginY()) >> s;
  const int32_t maskX = (ox - mask->OriginX()) >> s;
  const int32_t maskY = (oy - mask->OriginY()) >> s;
  for (int32_t y = 0; y < h; ++y) {
    if (srcY + y >= height || maskY + y >= mask->height || y >= alphaMask->height) break;
    const uint32_t* src = bits->RowAddress(srcY + y) + srcX;
    const uint32_t* m = mask->bits->RowAddress(maskY + y) + maskX;
    uint32_t* out = alphaMask->bits->RowAddress(y);
    for (int32_t x = 0; x < w; ++x) {
      if (srcX + x >= width || maskX + x >= mask->width || x >= alphaMask->width) break;
      const uint32_t a = m[x] >> 24;
      const uint32_t pixel = src[x];
      if (a == 0) {
        out[x] = 0;
      } else if (a == 255) {
        // Copied as it is: the shift by 8 below would darken a fully covered pixel, turning 255
        // into (255 * 255) >> 8 = 254.
        out[x] = pixel;
      } else {
        // Two channels are scaled per multiplication, in lanes wide enough that they do not mix.
        // With a = 128 the pixel 0xFF804020 becomes 0x00400010 plus 0x7F002000, that is
        // 0x7F402010. Alpha is scaled along with the colours, as premultiplied pixels need.
        out[x] =
            (((a * (pixel & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) | ((a * ((pixel >> 8) & 0x00FF00FFu)) & 0xFF00FF00u);
      }
    }
  }
  return true;
}

// Copies the pixels and the state that describes them. Pending rectangles, the composite and the
// alpha mask stay behind.
bool Surface::Initialize(const Surface* other) {
  if (!other || !other->bits || !raster) return false;
  const int32_t factor = other->raster ? other->raster->factor : 1;
  if (!PrepareBuffer(other->area, factor)) return false;
  // CalcSurfaceUpdate can set the other's area to new bounds before its buffer follows, so a
  // buffer sized from the area may be too small for the rows copied below.
  if (width < other->width || height < other->height) {
    FreeBuffer();
    return false;
  }
  for (int32_t y = 0; y < other->height; ++y) {
    std::memcpy(bits->RowAddress(y), other->bits->RowAddress(y), size_t(other->width) * 4u);
  }
  paintedMatrix = other->paintedMatrix;
  paintedCxform = other->paintedCxform;
  lastTransform = other->lastTransform;
  currentMatrix = other->currentMatrix;
  oldArea = other->oldArea;
  // PrepareBuffer derived area and origin from its own rounding and buffer size; the copied pixels
  // need the other's exact values.
  area = other->area;
  raster->originX = other->OriginX();
  raster->originY = other->OriginY();
  opaqueBackground = other->opaqueBackground;
  std::memcpy(opaqueColor, other->opaqueColor, sizeof(opaqueColor));
  moved = other->moved;
  scaled = other->scaled;
  needsRepaint = other->needsRepaint;
  return true;
}

// ---------------------------------------------------------------------------------------
// The display object's side

bool SObject::HasCachedSurface() const { return surface && surface->Valid() && IsClip(); }

// The search includes the object itself; GetParentSurface starts one level up for callers that
// mean an enclosing surface.
Surface* SObject::GetClosestSurface() {
  if (display && display->liveSurfaces == 0) return nullptr;
  for (SObject* o = this; o; o = o->parent) {
    if (o->HasCachedSurface()) return o->surface;
  }
  return nullptr;
}

Surface* SObject::GetParentSurface() { return parent ? parent->GetClosestSurface() : nullptr; }

// Marks the place on the stage and in the nearest enclosing surface, which passes it further up.
// The object's own surface is left out: its pixels stay valid when they are merely composited
// elsewhere or differently.
void SObject::InvalidateDevRect(const SRECT* r) {
  if (!r || RectIsEmpty(r)) return;
  if (display) display->InvalidateRect(r);
  if (Surface* s = GetParentSurface()) s->InvalidateNewSurfaceRect(r, true);
}

// Empties the surface but keeps the Surface object, marked for a full repaint, so a later draw can
// fill it again. The composite goes first because it refers to the bitmap of the buffer or of the
// alpha mask freed after it.
void SObject::RemoveSurface() {
  if (!surface) return;
  surface->ReleaseComposite();
  if (surface->alphaMask) AllocatorDelete(surface->alphaMask);
  surface->alphaMask = nullptr;
  surface->FreeBuffer();
  surface->oldCount = surface->newCount = 0;
  surface->needsRepaint = 1;
  FreeSubtreeCaches(this);
  forceDraw = 0;
}

// Decides whether the cached pixels stay, move or are painted again. Returns 0 without a cached
// surface, or when the pixels stay in place but something inside changed; otherwise 1. Painting
// itself waits for DrawSurface, which acts on needsRepaint and the pending rectangles.
int SObject::CalcSurfaceUpdate(const MATRIX* parentMatrix, int force, const TranslationInfo* info) {
  (void)force;
  (void)info;
  Surface* s = surface;
  if (!HasCachedSurface()) return 0;
  MATRIX m;
  MatrixConcat(&mat, parentMatrix, &m);
  s->currentMatrix = m;
  const bool dirty = !s->bits || CheckDirty(this);
  SPOINT scale;
  const int answer = CanOptimize(s, &s->paintedMatrix, &m, scale);
  const int32_t factor = DisplayFactor(display);
  const int32_t dx = int32_t(uint32_t(m.tx) - uint32_t(s->paintedMatrix.tx));
  const int32_t dy = int32_t(uint32_t(m.ty) - uint32_t(s->paintedMatrix.ty));
  // Pixels are reused only when they land on whole pixels again, and a subtree that also
  // changed is painted anew rather than moved and patched.
  const bool wholePixels = (dx & (factor - 1)) == 0 && (dy & (factor - 1)) == 0;
  bool repaint = s->needsRepaint || answer != Surface::kReuseTranslate || s->raster->factor != factor || !wholePixels ||
                 (dirty && (dx || dy));
  if (!repaint) {
    // Standing still but changed itself (a mask set or let go, say): the same pixels are
    // composited differently.
    if ((flags & kModified) && !dx && !dy) InvalidateDevRect(&s->area);
    flags &= uint8_t(~kModified);
    translatedOnly = 0;
    if (dirty) return 0;
    if (dx || dy) {
      // Matrix, origin, children and area have to move by the same distance, or the next
      // comparison would see a difference that is not there. Both the place left and the place
      // entered are then redrawn.
      s->paintedMatrix = m;
      s->raster->originX = int32_t(uint32_t(s->raster->originX) + uint32_t(dx));
      s->raster->originY = int32_t(uint32_t(s->raster->originY) + uint32_t(dy));
      TranslateChildren(dx, dy, this);
      s->moved = 1;
      s->scaled = 0;
      s->oldArea = s->area;
      RectOffset(dx, dy, &s->area);
      InvalidateDevRect(&s->oldArea);
      InvalidateDevRect(&s->area);
    }
    return 1;
  }
  FreeSubtreeCaches(this);
  if (!RectIsEmpty(&s->area)) InvalidateDevRect(&s->area);
  s->oldArea = s->area;
  CRaster* saved = display ? display->raster : nullptr;
  // The children's fills must be registered with the rasteriser that will paint them, so the
  // surface's own one stands in for the display's while they update.
  if (display) display->raster = s->raster;
  for (SObject* child = bottomChild; child; child = child->above) child->CalcUpdate(&m, 1, nullptr);
  if (display) display->raster = saved;
  SRECT bounds;
  // Measured after the children were updated. If nothing is left to show, area keeps its old value
  // and DrawSurface releases the buffer.
  GetPaintedBoundingBox(this, parentMatrix, factor, &bounds);
  if (!RectIsEmpty(&bounds)) {
    SRECT snapped = {FloorToFactor(bounds.xmin, factor), bounds.xmax, FloorToFactor(bounds.ymin, factor), bounds.ymax};
    s->area = snapped;
    InvalidateDevRect(&s->area);
  }
  flags &= uint8_t(~kModified);
  translatedOnly = 0;
  rebuild = 0;
  s->needsRepaint = 1;
  s->moved = 0;
  s->scaled = 0;
  s->raster->factor = uint8_t(factor);
  s->paintedMatrix = m;
  return 1;
}

// Brings the buffer up to date, then hands its composite to the target. False means there is no
// cached surface or a buffer could not be prepared; true also covers a mask, an invisible object
// and one outside the target's clip, where nothing is composited.
bool SObject::DrawSurface(CRaster* target, const STransform* parentTransform, RColor* clip, int asMask) {
  Surface* s = surface;
  if (!HasCachedSurface() || !target) return false;
  // The composite of the previous pass is painted by now; it is built again below.
  s->ReleaseComposite();
  const int32_t factor = target->factor;
  if (s->raster->factor != factor) s->needsRepaint = 1;
  STransform t = *parentTransform;
  t.Concat(STransform{mat, cxform});
  if (!SupportsCXChange(target, &s->paintedCxform, &t.cxform)) {
    FreeSubtreeCaches(this);
    s->needsRepaint = 1;
    s->paintedCxform = t.cxform;
  }
  // Checked after the buffer work below, so an invisible object still has current pixels and just
  // its composite is left out.
  const bool visible =
      (flags & kVisible) && (t.cxform.flags == 0 || int32_t(t.cxform.alphaMul) + t.cxform.alphaAdd > 0);
  SRECT bounds;
  GetPaintedBoundingBox(this, &parentTransform->mat, factor, &bounds);
  if (RectIsEmpty(&bounds)) {
    // Nothing to cache: the buffer goes until the subtree shows something.
    RemoveSurface();
    flags |= kDrawn;
    return true;
  }
  if (s->needsRepaint || !s->bits || !Inside(s->area, bounds)) {
    // Content that grew out of the buffer: the buffer grows to hold both, so that content
    // moving back and forth is not reallocated every time.
    SRECT wanted = bounds;
    // Old and new extents are joined only for content that outgrew a valid buffer; a full repaint
    // starts from the bounds alone.
    if (!s->needsRepaint && s->bits) RectUnion(&s->area, &bounds, &wanted);
    s->needsRepaint = 1;
    if (!s->PrepareBuffer(wanted, factor)) {
      RemoveSurface();
      return false;
    }
  }
  s->lastTransform = t;
  if (s->needsRepaint || s->HasPendingRects()) UpdateSurface(parentTransform, asMask);
  flags |= kDrawn;
  // A mask is needed for its pixels, which the masked object reads through ApplyAlphaMask; it is
  // not shown itself. Returning here also keeps the mask from drawing its partner in turn.
  if (flags & kIsMask) return true;
  const Surface* from = s;
  if (IsMasked() && maskPartner->HasCachedSurface()) {
    STransform maskParent;
    maskPartner->GetObjectTransform(&maskParent);
    if (!maskPartner->DrawSurface(target, &maskParent, nullptr, 1)) {
      RemoveSurface();
      return false;
    }
    // Nothing of the source lies under the mask: nothing shows.
    if (!s->ApplyAlphaMask(maskPartner->surface)) return true;
    from = s->alphaMask;
  }
  if (!visible) return true;
  SRECT shown = from->area;
  SRECT targetClip = StageClip(target);
  if (!RectTestIntersect(&shown, &targetClip)) return true;
  if (!s->BuildComposite(target, from)) return true;
  // The clip's outline has to reach the target before content limited by it; the added flag keeps
  // it from being handed over twice.
  if (clip && clip != RColor::ClipChainEnd() && !clip->added && clip->object) {
    AddClipperEdges(target, clip->object, clip, clip->parentClip);
  }
  target->AddEdges(s->edges, s->compositeFill, clip);
  return true;
}

// Paints the pending rectangles one by one into the buffer, with the surface's rasteriser standing
// in for the display's. Expects PrepareBuffer to have succeeded, as DrawSurface ensures.
void SObject::UpdateSurface(const STransform* parentTransform, int asMask) {
  Surface* s = surface;
  CRaster* raster = s->raster;
  CRaster* saved = display->raster;
  display->raster = raster;
  if (s->needsRepaint) {
    FreeSubtreeCaches(this);
    // A full repaint replaces all pending rectangles with the surface's whole area.
    s->oldCount = s->newCount = 0;
    s->newRects[0] = s->area;
    s->newAreas[0] = DirtyList::Area(s->area);
    s->newCount = 1;
  }
  s->DecomposeDirtyList();
  // Rectangles recorded before the origin moved follow it.
  const int32_t shiftX = int32_t(uint32_t(s->OriginX()) - uint32_t(s->rectOriginX));
  const int32_t shiftY = int32_t(uint32_t(s->OriginY()) - uint32_t(s->rectOriginY));
  for (int i = 0; i < s->oldCount; ++i) {
    SRECT r = s->oldRects[i];
    RectOffset(shiftX, shiftY, &r);
    s->newRects[s->newCount] = r;
    s->newAreas[s->newCount] = DirtyList::Area(r);
    ++s->newCount;
    s->MergeDirtyList(s->newCount == Surface::kMaxRects);
  }
  s->oldCount = 0;
  s->DecomposeDirtyList();
  // With video overlays inside, an empty rectangle at the origin keeps the pass going.
  if (s->newCount == 0 && s->overlayCount > 0) {
    s->newRects[0] = SRECT{s->OriginX(), s->OriginX(), s->OriginY(), s->OriginY()};
    s->newAreas[0] = 0;
    s->newCount = 1;
  }
  const int32_t factor = raster->factor;
  const int32_t shift = ShiftOf(factor);
  const int32_t ox = s->OriginX();
  const int32_t oy = s->OriginY();
  bool complete = true;
  for (int i = 0; i < s->newCount; ++i) {
    SRECT r;
    RectIntersect(&s->newRects[i], &s->area, &r);
    if (RectIsEmpty(&r) || r.xmin >= r.xmax || r.ymin >= r.ymax) continue;
    // Partly touched pixels are included: with factor 4 and origin 0, x from 5 to 9 becomes pixels
    // 1 up to, but not including, 3.
    SRECT pixelRect = {(r.xmin - ox) >> shift, (r.xmax - ox + factor - 1) >> shift, (r.ymin - oy) >> shift,
                       (r.ymax - oy + factor - 1) >> shift};
    raster->Attach(s->bits, &pixelRect, factor);
    raster->originX = ox;
    raster->originY = oy;
    raster->BeginPaint();
    if (!raster->buckets) {
      // No memory for the rows: the pixels stay as they are until a later pass.
      complete = false;
      break;
    }
    // Old pixels go first, since translucent content would otherwise blend with its own earlier
    // image.
    s->ClearDirtyArea(raster->pixelClip);
    // Forgetting, drawing and restoring belong together for each rectangle. The same cached edges
    // serve the next rectangle, and they must be back in stage units before the origin is
    // subtracted from them again.
    ForgetEdgesAdded(this);
    forceDraw = 1;
    raster->composite = 1;
    if (Draw(raster, parentTransform, nullptr, asMask)) {
      raster->PaintBits();
    } else {
      complete = false;
    }
    raster->composite = 0;
    forceDraw = 0;
    RestoreAddedEdges(this, ox, oy);
    ++s->paintCount;
    s->lastPaintedRect = raster->pixelClip;
  }
  s->newCount = 0;
  // The placement these pixels were made for, which CalcSurfaceUpdate compares with the next one.
  MatrixConcat(&mat, &parentTransform->mat, &s->paintedMatrix);
  // After a failed rectangle the whole surface is painted again in a later pass, since the list
  // has already been emptied.
  s->needsRepaint = complete ? 0 : 1;
  // The background was filled over whole rectangles, and the buffer may be larger than the
  // content, so the colour is removed again outside the painted bounds.
  if (s->opaqueBackground) {
    SRECT bounds;
    GetPaintedBoundingBox(this, &parentTransform->mat, factor, &bounds);
    const SRECT used = {(bounds.xmin - ox) >> shift, (bounds.xmax - ox + factor - 1) >> shift,
                        (bounds.ymin - oy) >> shift, (bounds.ymax - oy + factor - 1) >> shift};
    s->ClearOutside(used);
  }
  // Reached on failure too, because the loop leaves by break; the display must not keep the
  // surface's rasteriser.
  display->raster = saved;
}
