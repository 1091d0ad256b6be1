// The script class of script-made bitmaps (native class 1100): construction, pixel access,
// fills, copies, drawing, colour transforms, flood fill, hit tests, merges and channel copies.
#ifndef VIREO_CORE_NATIVES_BITMAPDATANATIVES_H
#define VIREO_CORE_NATIVES_BITMAPDATANATIVES_H

#include <cstdint>

class NativeInfo;
class ScriptAtom;
class SurfaceImage;

// Native kind of BitmapData objects; their user data is their SurfaceImage.
constexpr uint8_t kNativeKindBitmapData = 33;

void BitmapDataProc(NativeInfo* info);

// The image of a BitmapData value (valid or disposed), or null for any other value.
SurfaceImage* BitmapDataImage(const ScriptAtom& value);

#endif
