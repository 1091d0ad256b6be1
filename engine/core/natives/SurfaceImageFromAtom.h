// Where movie clip natives find the bitmap of a BitmapData value (attachBitmap and
// beginBitmapFill). The bitmap classes fill in the lookup; until they do, no value holds a
// bitmap and those methods leave the clip as it is.
#ifndef VIREO_CORE_NATIVES_SURFACEIMAGEFROMATOM_H
#define VIREO_CORE_NATIVES_SURFACEIMAGEFROMATOM_H

class NativeInfo;
class ScriptAtom;
class SurfaceImage;

// The image of a BitmapData value, or null for any other value.
SurfaceImage* GetSurfaceImageFromAtom(NativeInfo* info, const ScriptAtom& value);

#endif
