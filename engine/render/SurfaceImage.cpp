// Creation, lifetime, viewers and the script-level operations of script-made images; the
// pixel work is in SurfacePixels.cpp, drawing into an image in SurfaceImageDraw.cpp.
#include "render/SurfaceImage.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "foundation/HashTable.h"
#include "render/BitmapStore.h"
#include "render/PixelMath.h"
#include "render/PlatformBitBuffer.h"
#include "render/SurfacePixels.h"

#include <cstring>

namespace {

// Builds, shares and tears down a 32-bit pixel buffer, and hands each script operation on it to
// the pixel routines. The three constructors go through MakeBuffer, which leaves the buffer null
// when the size or the memory is refused, so the operations test Valid before touching pixels.
// AddRef and Release keep one count for viewers and script objects alike, while the viewer table
// only decides who is notified. An operation reports what it changed but notifies nobody: viewers
// hear of it through AddDirtyRect, and of the end of the pixels through Dispose.
constexpr uint32_t kViewerBuckets = 31;

bool SideAllowed(int32_t side) { return side >= 1 && side <= kSurfaceMaxSide; }

}  // namespace

SurfaceImage::SurfaceImage(EngineMemory* owner, int32_t width, int32_t height, bool isTransparent, uint32_t argb)
    : memory(owner), transparent(isTransparent ? 1 : 0) {
  if (!MakeBuffer(width, height)) return;
  // SRECT lists xmin, xmax, ymin, ymax. The fill takes the stored form of the colour: 0x80FF0000
  // goes in as 0x80800000 in a transparent image and as 0xFFFF0000 in an opaque one.
  const SRECT all{0, width, 0, height};
  ::FillRect(buffer, &all, transparent ? PreMultiplyPixel(argb) : (argb | 0xFF000000u));
}

SurfaceImage::SurfaceImage(EngineMemory* owner, const SurfaceImage* other)
    : memory(owner), transparent(other ? other->transparent : 0) {
  // A null or invalid source leaves this image without a buffer. The viewers and their callback
  // are not copied, so the copy starts with nobody to notify.
  if (!other || !other->Valid() || !MakeBuffer(other->Width(), other->Height())) return;
  for (int32_t y = 0; y < buffer->height; ++y) {
    std::memcpy(buffer->RowAddress(y), other->buffer->RowAddress(y), size_t(buffer->width) * 4);
  }
}

SurfaceImage::SurfaceImage(EngineMemory* owner, const SBitmapCore* bitmap)
    : memory(owner), transparent(bitmap && (bitmap->hasAlpha || bitmap->type == kBitmap32Bit) ? 1 : 0) {
  if (!bitmap || !MakeBuffer(bitmap->width, bitmap->height)) return;
  // White goes in first because LoadBitmapPixels leaves a pixel as it finds it when the bitmap has
  // no bits or its type is not one it converts.
  const SRECT all{0, buffer->width, 0, buffer->height};
  ::FillRect(buffer, &all, 0xFFFFFFFFu);
  LoadBitmapPixels(bitmap);
}

SurfaceImage::~SurfaceImage() {
  // Dispose walks the viewer table to announce the end of the pixels, so it has to run before the
  // table is deleted.
  Dispose();
  if (viewers) AllocatorDelete(viewers);
  viewers = nullptr;
}

SurfaceImage* SurfaceImage::Create(EngineMemory* owner, int32_t width, int32_t height, bool isTransparent,
                                   uint32_t argb) {
  // An object whose buffer was refused is still returned, so a non-null result has to be checked
  // with Valid as well.
  return AllocatorNew<SurfaceImage>(owner->MainAllocator(), owner, width, height, isTransparent, argb);
}

SurfaceImage* SurfaceImage::Clone(EngineMemory* owner, const SurfaceImage* other) {
  return AllocatorNew<SurfaceImage>(owner->MainAllocator(), owner, other);
}

SurfaceImage* SurfaceImage::FromBitmap(EngineMemory* owner, const SBitmapCore* bitmap) {
  return AllocatorNew<SurfaceImage>(owner->MainAllocator(), owner, bitmap);
}

bool SurfaceImage::MakeBuffer(int32_t width, int32_t height) {
  if (!SideAllowed(width) || !SideAllowed(height)) return false;
  Allocator* allocator = memory->MainAllocator();
  void* pixels = AllocatorAlloc(allocator, size_t(height) * 4 * size_t(width));
  if (!pixels) return false;
  buffer = AllocatorNew<PlatformBitBuffer>(allocator, nullptr, pixels, 0, width, height, width * 4);
  // Without a buffer object nothing would remember the pixel block, so it is given back here;
  // otherwise Dispose frees it.
  if (!buffer) AllocatorFree(pixels);
  return buffer != nullptr;
}

void SurfaceImage::LoadBitmapPixels(const SBitmapCore* bitmap) {
  const uint8_t* pixels = bitmap->bits ? bitmap->bits : bitmap->readBits;
  if (!pixels) return;
  for (int32_t y = 0; y < buffer->height; ++y) {
    const uint8_t* from = pixels + size_t(y) * size_t(bitmap->rowBytes);
    uint32_t* to = buffer->RowAddress(y);
    for (int32_t x = 0; x < buffer->width; ++x) {
      uint32_t p = to[x];
      if (bitmap->type == kBitmap32Bit) {
        std::memcpy(&p, from + 4 * size_t(x), 4);
      } else if (bitmap->type == kBitmap8Bit && bitmap->colorTable) {
        p = bitmap->colorTable->entries[from[x]];  // premultiplied already
        if (!transparent) p |= 0xFF000000u;
      } else if (bitmap->type == kBitmap16Bit) {
        uint16_t v;
        std::memcpy(&v, from + 2 * size_t(x), 2);
        p = Pixel565To32(v);
      }
      to[x] = p;
    }
  }
}

bool SurfaceImage::Valid() const { return SurfaceBufferUsable(buffer); }

int32_t SurfaceImage::Width() const { return buffer ? buffer->width : 0; }

int32_t SurfaceImage::Height() const { return buffer ? buffer->height : 0; }

void SurfaceImage::AddRef(void* viewer) {
  ++refCount;
  if (!viewer) return;
  if (!viewers) viewers = AllocatorNew<HashTable>(memory->MainAllocator(), memory, kViewerBuckets);
  if (viewers) viewers->InsertItem(HashWord(viewer), HashWord(viewer));
}

void SurfaceImage::Release(void* viewer) {
  // The viewer leaves the table before the count drops, because the last release runs Dispose,
  // which would otherwise call it back. The image may no longer exist after Release.
  if (viewer && viewers) viewers->RemoveItem(HashWord(viewer));
  if (--refCount > 0) return;
  AllocatorDelete(this);
}

namespace {

// ForEach passes on a single user word, so the callback and its rectangle travel as the address of
// this struct, which lives on the caller's stack during the walk.
struct DirtyWalk {
  SurfaceImage::ViewerDirtyFunc notify;
  const SRECT* rect;
};

void NotifyViewer(HashWord value, HashWord user) {
  const DirtyWalk* walk = reinterpret_cast<const DirtyWalk*>(user);
  walk->notify(reinterpret_cast<void*>(value), walk->rect);
}

}  // namespace

void SurfaceImage::Dispose() {
  if (!buffer) return;
  // Viewers drop what they built over the pixels before the pixels go.
  if (viewers && viewerDirty) {
    const DirtyWalk walk{viewerDirty, nullptr};
    viewers->ForEach(NotifyViewer, HashWord(&walk));
  }
  // The pixel address is read from the buffer object, so the block goes first and the object
  // second. The null buffer then makes Valid false and a second Dispose do nothing.
  AllocatorFree(buffer->Pixels());
  AllocatorDelete(buffer);
  buffer = nullptr;
}

void SurfaceImage::AddDirtyRect(const SRECT* rect) {
  // A null rectangle counts as empty and stops here, so viewers receive null from Dispose alone.
  if (!viewers || !viewerDirty || PixelRectEmpty(rect)) return;
  const DirtyWalk walk{viewerDirty, rect};
  viewers->ForEach(NotifyViewer, HashWord(&walk));
}

void SurfaceImage::CopyPixels(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint,
                              SRECT* changed) {
  RectSetEmpty(changed);
  if (!Valid() || !source || !source->Valid()) return;
  // 1 for a transparent source on an opaque image, -1 for the reverse and 0 for two of a kind,
  // which includes an image copied into itself.
  const int32_t mode = int32_t(source->transparent) - int32_t(transparent);
  PixelBlit(source->buffer, buffer, srcRect, dstPoint, changed, mode);
}

void SurfaceImage::CopyChannel(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint,
                               int32_t sourceChannel, int32_t destinationChannel, SRECT* changed) {
  RectSetEmpty(changed);
  if (!Valid() || !source || !source->Valid()) return;
  CopyChannelPixels(source->buffer, source->transparent, buffer, transparent, srcRect, dstPoint, sourceChannel,
                    destinationChannel, changed);
}

void SurfaceImage::Merge(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint,
                         const int32_t multipliers[4], SRECT* changed) {
  RectSetEmpty(changed);
  if (!Valid() || !source || !source->Valid()) return;
  MergePixels(source->buffer, source->transparent, buffer, transparent, srcRect, dstPoint, multipliers, changed);
}

bool SurfaceImage::FloodFill(int32_t x, int32_t y, uint32_t argb, SRECT* changed) {
  RectSetEmpty(changed);
  if (!Valid()) return false;
  return FloodFillPixels(memory->MainAllocator(), buffer, transparent, x, y, argb, changed);
}

bool SurfaceImage::FindColorBounds(uint32_t mask, uint32_t colour, SRECT* out, bool find) const {
  if (!Valid()) return false;
  FindColorBoundsPixels(buffer, transparent, mask, colour, find, out);
  // True means that the search ran; finding nothing shows as the all-zero rectangle in out.
  return true;
}

bool SurfaceImage::HitTest(int32_t threshold, const SPOINT* position, const SRECT* rect) const {
  return Valid() && HitTestRect(buffer, transparent, threshold, position, rect);
}

bool SurfaceImage::HitTest(int32_t threshold, const SPOINT* position, const SPOINT* point) const {
  return Valid() && HitTestPoint(buffer, transparent, threshold, position, point);
}

bool SurfaceImage::HitTest(int32_t threshold, const SPOINT* position, const SurfaceImage* other, int32_t otherThreshold,
                           const SPOINT* otherPosition) const {
  if (!Valid() || !other || !other->Valid()) return false;
  return HitTestImages(buffer, transparent, threshold, position, other->buffer, other->transparent, otherThreshold,
                       otherPosition);
}
