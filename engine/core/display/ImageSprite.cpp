// Attached bitmaps and the redraw of objects that show a script-made image. The bitmap fill
// reads the image's pixels where they are, so a changed rectangle needs only its own part
// of the stage repainted; the fill is rebuilt only when the pixels go away.
#include "core/display/ImageSprite.h"

#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/display/DisplayHost.h"
#include "core/swf/ShapeParser.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/EngineMemory.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/RColor.h"
#include "render/REdge.h"
#include "render/SurfaceImage.h"

#include <cstring>

// Shows a script-made image as a display object and keeps the two in step. AttachBitmapToClip
// builds a character that owns an ImageSprite, places it, and only then gives the sprite its
// object, which makes that object a viewer of the image. From then on a change of the image
// arrives at ImageViewerDirty, which repaints the changed part or drops what was built. Painting
// goes through BuildAttachedBitmapEdges, which wraps the image's own pixels in a fill.
// ReleaseAttachedBitmap undoes it all, the sprite's destructor giving the reference back.
int32_t PixelSnappingMode(const char* text) {
  if (!text) return kPixelSnappingAuto;
  if (GlintStrICmp(text, "always") == 0) return kPixelSnappingAlways;
  if (GlintStrICmp(text, "never") == 0) return kPixelSnappingNever;
  return kPixelSnappingAuto;
}

ImageSprite::ImageSprite(SurfaceImage* shown, SObject* viewer) : image(shown) {
  RectSetEmpty(&dirty);
  SetSObject(viewer);
}

ImageSprite::~ImageSprite() {
  // Pairs with the AddRef in SetSObject; a sprite that never got an object took no reference and
  // has none to return.
  if (image && object) image->Release(object);
}

// Takes a reference for the new viewer without giving back one held for an earlier object, so bind
// a sprite to an object only once. A null viewer is stored and takes no reference.
void ImageSprite::SetSObject(SObject* viewer) {
  object = viewer;
  if (!image || !viewer) return;
  image->viewerDirty = &ImageViewerDirty;
  image->AddRef(viewer);
}

// In image pixels. For a 100 by 50 image, x 10..20 and y 0..5 grow to x 9..21 and y -1..6, and the
// image's bounds cut that to y 0..6.
void ImageSprite::AddDirtyRect(const SRECT* rect) {
  if (!image || !image->Valid() || !rect || rect->xmin >= rect->xmax || rect->ymin >= rect->ymax) return;
  SRECT grown = *rect;
  RectInflate(1, &grown);
  RectUnion(&dirty, &grown, &dirty);
  const SRECT bounds{0, image->Width(), 0, image->Height()};
  RectIntersect(&dirty, &bounds, &dirty);
}

SBitmapCore* ImageSprite::Bitmap() {
  if (!image || !image->Valid()) return nullptr;
  // Filled in again on every call, so the record follows the image's present buffer and size. The
  // sprite owns it; callers must not free it.
  bitmap.InitFromImageData(image->buffer->Pixels(), image->Width(), image->Height(), image->transparent != 0);
  return &bitmap;
}

ImageSprite* AttachedSprite(const SObject* object) {
  // The kind is tested first because u.attachedBitmap is meaningful only for this kind of
  // character.
  if (!object || !object->character || object->character->kind != kCharacterAttachedBitmap) return nullptr;
  return object->character->u.attachedBitmap.sprite;
}

SCharacter* CreateAttachedBitmapCharacter(ScriptPlayer* movie, SurfaceImage* image, int32_t pixelSnapping,
                                          int32_t smoothing) {
  if (!movie || !image || !image->Valid()) return nullptr;
  Allocator* allocator = image->memory->MainAllocator();
  void* block = AllocatorAlloc(allocator, sizeof(SCharacter));
  if (!block) return nullptr;
  SCharacter* character = new (block) SCharacter();
  std::memset(static_cast<void*>(&character->u), 0, sizeof(character->u));
  character->player = movie;
  character->id = 0xFFFF;
  character->kind = kCharacterAttachedBitmap;
  // Bounds are in twips: at 20 per pixel, a 100 by 50 image gives 2000 by 1000.
  RectSet(0, 0, image->Width() * kTwipsPerPixel, image->Height() * kTwipsPerPixel, &character->bounds);
  ImageSprite* sprite = AllocatorNew<ImageSprite>(allocator, image, nullptr);
  if (!sprite) {
    // The character was built by placement new, so its destructor is called by hand before the
    // block is freed.
    character->~SCharacter();
    AllocatorFree(character);
    return nullptr;
  }
  sprite->pixelSnapping = pixelSnapping;
  sprite->smoothing = smoothing;
  character->u.attachedBitmap.sprite = sprite;
  return character;
}

namespace {

void FreeAttachedCharacter(SCharacter* character) {
  AllocatorDelete(character->u.attachedBitmap.sprite);
  character->u.attachedBitmap.sprite = nullptr;
  character->~SCharacter();
  AllocatorFree(character);
}

}  // namespace

SObject* AttachBitmapToClip(SObject* clip, SurfaceImage* image, int32_t depth, int32_t pixelSnapping,
                            int32_t smoothing) {
  DisplayList* display = clip ? clip->display : nullptr;
  DisplayHost* host = display ? display->host : nullptr;
  ScriptPlayer* movie = host && clip->thread ? host->TimelineMovie(clip->thread) : nullptr;
  if (!display || !movie) return nullptr;
  SCharacter* character = CreateAttachedBitmapCharacter(movie, image, pixelSnapping, smoothing);
  if (!character) return nullptr;
  PlaceInfo info;
  info.character = character;
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix;
  MatrixIdentity(&info.mat);
  info.depth = depth;
  info.version = host->MovieVersion(movie);
  // Done only once the character exists, so a failure to create it leaves the object at this depth
  // alone.
  display->RemoveObject(clip, depth);
  SObject* placed = display->PlaceObject(clip, &info);
  if (!placed) {
    // The sprite has no object yet, so freeing it releases no reference on the image.
    FreeAttachedCharacter(character);
    return nullptr;
  }
  character->u.attachedBitmap.sprite->SetSObject(placed);
  return placed;
}

void ReleaseAttachedBitmap(SObject* object) {
  ImageSprite* sprite = AttachedSprite(object);
  if (!sprite) return;
  SCharacter* character = object->character;
  // Cleared before the sprite goes, so AttachedSprite no longer finds it through this object and a
  // second release does nothing.
  object->character = nullptr;
  FreeAttachedCharacter(character);
}

namespace {

bool SpriteLowersAlpha(const ColorTransform& cx) { return cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0); }

// A clipped bitmap fill mapping the character's twips onto the image's pixels.
RColor* AttachedBitmapFill(DisplayList* display, CRaster* raster, ImageSprite* sprite, const STransform* t) {
  SBitmapCore* bitmap = sprite->Bitmap();
  if (!bitmap) return nullptr;
  // A 16.16 scale of 20: pixel 3 lands on twip 60.
  const MATRIX pixelsToTwips{kTwipsPerPixel << 16, 0, 0, kTwipsPerPixel << 16, 0, 0};
  return NewClippedBitmapFill(display, raster, bitmap, uint8_t(sprite->smoothing ? 0 : kBitmapFillNoSmooth), t,
                              pixelsToTwips, bitmap->hasAlpha || SpriteLowersAlpha(t->cxform));
}

}  // namespace

// Returns true on every path, so the result does not tell whether a fill was made.
bool BuildAttachedBitmapEdges(SObject* object, const STransform* t, CRaster* raster) {
  ImageSprite* sprite = AttachedSprite(object);
  DisplayList* display = object->display;
  if (!sprite || !raster || !display || !display->poolsReady) return true;
  RColor* fill = AttachedBitmapFill(display, raster, sprite, t);
  if (!fill) return true;  // no pixels, or no room: nothing to show
  SetRectangleEdges(object, t, fill);
  return true;
}

bool DrawsIntoOwnImage(const SObject* object, const CRaster* raster) {
  ImageSprite* sprite = AttachedSprite(object);
  return sprite && sprite->image && sprite->image->buffer && raster && raster->buffer == sprite->image->buffer;
}

void ImageViewerDirty(void* viewer, const SRECT* rect) {
  SObject* object = static_cast<SObject*>(viewer);
  ImageSprite* sprite = AttachedSprite(object);
  // Fills of drawings, objects inside cached surfaces and vanishing pixels: rebuild.
  if (!sprite || !rect || !object->display || object->GetClosestSurface()) {
    // FreeCache clears the rebuild mark that Modify sets on a mask, so Modify has to come second.
    object->FreeCache();
    object->Modify();
    return;
  }
  sprite->AddDirtyRect(rect);
  if (RectIsEmpty(&sprite->dirty)) return;
  const SRECT twips{sprite->dirty.xmin * kTwipsPerPixel, sprite->dirty.xmax * kTwipsPerPixel,
                    sprite->dirty.ymin * kTwipsPerPixel, sprite->dirty.ymax * kTwipsPerPixel};
  STransform t;
  // This covers the parents and the camera but not the object's own matrix, which is therefore
  // applied first below.
  object->GetObjectTransform(&t);
  MATRIX m;
  MatrixConcat(&object->mat, &t.mat, &m);
  SRECT device;
  MatrixTransformRectFast(&m, &twips, &device);
  object->display->InvalidateRect(&device, true);
  // Emptied so that the next change repaints only its own part.
  RectSetEmpty(&sprite->dirty);
}
