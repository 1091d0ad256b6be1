// A BitmapData value gives its image; a clip value or target path naming an attached bitmap
// gives the image that object shows.
#include "core/natives/SurfaceImageFromAtom.h"

#include "core/display/ImageSprite.h"
#include "core/natives/BitmapDataNatives.h"
#include "core/natives/MovieClipNatives.h"

SurfaceImage* GetSurfaceImageFromAtom(NativeInfo* info, const ScriptAtom& value) {
  if (SurfaceImage* image = BitmapDataImage(value)) return image;
  ImageSprite* sprite = AttachedSprite(FindSObjectFromAtom(info, value));
  return sprite ? sprite->image : nullptr;
}
