// The link between a script-made image and a display object that shows it: attached
// bitmaps (character kind 12) paint the image as a clipped bitmap fill, and every change of
// the image redraws just the changed part of each object showing it.
#ifndef VIREO_CORE_DISPLAY_IMAGESPRITE_H
#define VIREO_CORE_DISPLAY_IMAGESPRITE_H

#include "foundation/Geometry.h"
#include "render/BitmapStore.h"

#include <cstdint>

class CRaster;
class ScriptPlayer;
class SurfaceImage;
struct SCharacter;
struct SObject;
struct STransform;

// Pixel snapping modes of attachBitmap.
constexpr int32_t kPixelSnappingNever = 0;
constexpr int32_t kPixelSnappingAlways = 1;
constexpr int32_t kPixelSnappingAuto = 2;

// The mode a script names, in any case: "auto", "always" or "never"; anything else is auto.
int32_t PixelSnappingMode(const char* text);

class ImageSprite {
 public:
  // Holds a reference to the image for the object (null: none yet, see SetSObject).
  ImageSprite(SurfaceImage* image, SObject* object);
  ~ImageSprite();

  void SetSObject(SObject* object);
  // The rectangle grown by a pixel on every side joins the dirty rectangle, kept inside
  // the image.
  void AddDirtyRect(const SRECT* rect);
  // The bitmap record over the image's current pixels; null when the image has none.
  SBitmapCore* Bitmap();

  SurfaceImage* image;
  SObject* object = nullptr;
  SRECT dirty;
  SBitmapCore bitmap;
  int32_t pixelSnapping = kPixelSnappingAuto;
  int32_t smoothing = 0;

 private:
  ImageSprite(const ImageSprite&) = delete;
  ImageSprite& operator=(const ImageSprite&) = delete;
};

// The sprite of an attached bitmap object, or null for any other object.
ImageSprite* AttachedSprite(const SObject* object);

// A run-time character (not in the movie's dictionary) showing the image at one twip scale
// of 20 per pixel; null when memory is short. The sprite takes its object when placed.
SCharacter* CreateAttachedBitmapCharacter(ScriptPlayer* movie, SurfaceImage* image, int32_t pixelSnapping,
                                          int32_t smoothing);
// Places the image at the depth of the clip (whatever is there is removed first), with an
// identity transform and no name; the new object, or null when it could not be made.
SObject* AttachBitmapToClip(SObject* clip, SurfaceImage* image, int32_t depth, int32_t pixelSnapping,
                            int32_t smoothing);
// Releases the sprite (and so the image) and the character of an attached bitmap object.
void ReleaseAttachedBitmap(SObject* object);

// The object's edges and bitmap fill for the rasteriser (null: nothing is prepared).
bool BuildAttachedBitmapEdges(SObject* object, const STransform* t, CRaster* raster);
// Drawing an attached bitmap into its own image reads nothing of itself: the rasteriser is
// flushed instead. True when that was the case.
bool DrawsIntoOwnImage(const SObject* object, const CRaster* raster);

// The viewer hook of images: a changed rectangle redraws that part of the object; a null
// rectangle (the pixels are going away) drops what the object built from them.
void ImageViewerDirty(void* viewer, const SRECT* rect);

#endif
