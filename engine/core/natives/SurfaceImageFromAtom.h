// Where movie clip natives find the bitmap of a BitmapData value (attachBitmap and
// beginBitmapFill).
#ifndef VIREO_CORE_NATIVES_SURFACEIMAGEFROMATOM_H
#define VIREO_CORE_NATIVES_SURFACEIMAGEFROMATOM_H

class NativeInfo;
class ScriptAtom;
class SurfaceImage;

// The image of a BitmapData value or of the attached bitmap a value names, or null for any
// other value. A disposed BitmapData gives its image without pixels.
SurfaceImage* GetSurfaceImageFromAtom(NativeInfo* info, const ScriptAtom& value);

#endif
