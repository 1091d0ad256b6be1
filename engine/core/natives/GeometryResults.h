// Native results that are geometry objects: the script classes Point, Matrix, ColorTransform
// and Rectangle are constructed from the caller's timeline, so scripts get instances of the
// classes they know (with their methods), whoever made the value.
#ifndef VIREO_CORE_NATIVES_GEOMETRYRESULTS_H
#define VIREO_CORE_NATIVES_GEOMETRYRESULTS_H

class ColorTransform;
class NativeInfo;
struct MATRIX;

// Each leaves the new object in info->result, or leaves the result as it was when the class
// cannot be found or is not an object.
void ReturnPoint(NativeInfo* info, double x, double y);
// The linear terms in units of 1, the translation in pixels.
void ReturnMatrix(NativeInfo* info, const MATRIX& matrix);
// Multipliers as fractions of 1 (a multiplier of 128 gives 0.5), offsets as they are.
void ReturnColorTransform(NativeInfo* info, const ColorTransform& transform);
// The four values are rounded to whole pixels.
void ReturnRectangle(NativeInfo* info, double x, double y, double width, double height);

#endif
