// Drawing a display object into a script-made image: the object is painted by a private
// rasteriser over the image as if it were the stage, with its own placement left out, then
// everything it built for that paint is dropped and the stage redraws it as before.
#include "core/display/SurfaceImageObjects.h"

#include "foundation/EngineMemory.h"
#include "core/display/DisplayHost.h"
#include "core/display/StageCamera.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "net/security/SecurityContext.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/SurfacePixels.h"

namespace {

SecurityContext* ObjectContext(const SObject* object) {
  ScriptThread* thread = object->thread;
  DisplayHost* host = object->Host();
  if (!thread || !host) return nullptr;
  if (SecurityContext* own = host->TimelineContext(thread)) return own;
  ScriptPlayer* movie = host->TimelineMovie(thread);
  return movie ? host->MovieContext(movie) : nullptr;
}

// The caller may read every object of the subtree as pixels. The walk needs no stack: it
// goes down first children and back up through parents.
bool MayReadSubtree(const SecurityContext* caller, SObject* top) {
  if (!caller) return true;
  SObject* o = top;
  while (o) {
    const SecurityContext* context = ObjectContext(o);
    if (context && !caller->CanAccessImage(context)) return false;
    if (o->bottomChild) {
      o = o->bottomChild;
      continue;
    }
    while (o != top && !o->above) o = o->parent;
    if (o == top) break;
    o = o->above;
  }
  return true;
}

int32_t FloorToPixel(int32_t v, int32_t factor) {
  return v >= 0 ? v / factor : -int32_t((-int64_t(v) + factor - 1) / factor);
}

// The bounds (twips) through the matrix, in pixels, within clip.
SRECT DrawnPixels(const SRECT& bounds, const MATRIX* m, int32_t factor, const SRECT& clip) {
  SRECT device;
  MatrixTransformRectFast(m, &bounds, &device);
  SRECT pixels{FloorToPixel(device.xmin, factor), FloorToPixel(device.xmax, factor) + 1,
               FloorToPixel(device.ymin, factor), FloorToPixel(device.ymax, factor) + 1};
  ClipPixelRect(&clip, &pixels);
  return pixels;
}

// What the paint changes on the object and the display list, put back afterwards.
struct SavedState {
  MATRIX matrix;
  ColorTransform cxform;
  Surface* surface;
  CRaster* raster;
  MATRIX camera;
};

void PaintObject(CRaster* raster, SObject* object, const STransform* transform) {
  DisplayList& display = *object->display;
  const SavedState saved{object->mat, object->cxform, object->surface, display.raster, display.camera.mat};
  MatrixIdentity(&object->mat);
  object->cxform.Clear();
  object->surface = nullptr;
  display.raster = raster;
  display.camera.mat = transform->mat;
  object->FreeAllCache();
  object->CalcUpdate(&transform->mat, 1, nullptr);
  raster->BeginPaint();
  object->Draw(raster, transform, nullptr, 0);
  raster->PaintBits();
  object->FreeAllCache();
  display.camera.mat = saved.camera;
  display.raster = saved.raster;
  object->surface = saved.surface;
  object->cxform = saved.cxform;
  object->mat = saved.matrix;
  // The device bounds now describe the image: the next stage pass computes them again.
  object->Modify();
}

}  // namespace

SurfaceRasterSetup PlayerRasterSetup(DisplayHost* host) {
  DisplayList& display = host->StageObjects();
  display.GetRaster();  // makes the blit tables on first use
  display.rasterPlayer.contentVersion = host->ContentVersion();
  const int factor = host->ScreenCamera().factor > 0 ? int(host->ScreenCamera().factor) : 1;
  return SurfaceRasterSetup{display.globals, display.blitTables, &display.rasterPlayer, factor};
}

int32_t RenderFromSObjectToImage(SurfaceImage* image, DisplayHost* host, SecurityContext* caller, SObject* object,
                                 const STransform* transform, const SRECT* clip, SRECT* changed) {
  RectSetEmpty(changed);
  if (!image || !image->Valid() || !object || !object->display) return 0;
  if (!MayReadSubtree(caller, object)) return kDrawRefused;
  SRECT bounds;
  GetLocalBounds(object, &bounds);
  if (RectIsEmpty(&bounds)) return 0;
  const SurfaceRasterSetup setup = PlayerRasterSetup(host);
  if (!setup.tables) return 0;
  SRECT pixelClip{0, image->Width(), 0, image->Height()};
  if (clip) ClipPixelRect(clip, &pixelClip);
  if (PixelRectEmpty(&pixelClip)) return 0;
  CRaster raster(setup.memory, setup.tables, setup.player);
  raster.Attach(image->buffer, &pixelClip, setup.factor);
  raster.composite = 1;
  PaintObject(&raster, object, transform);
  *changed = DrawnPixels(bounds, &transform->mat, setup.factor, pixelClip);
  return 0;
}
