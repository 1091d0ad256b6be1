// The measuring behind TextFormat.getTextExtent and the text size accessors of fields:
// lengths in a field's units back in pixels, and the extent of a text in a format.
#ifndef VIREO_CORE_NATIVES_TEXTEXTENT_H
#define VIREO_CORE_NATIVES_TEXTEXTENT_H

#include <cstdint>

class NativeInfo;
class NativeTextFormat;
class RichEdit;

// A horizontal (or vertical) length of the field's units in whole pixels of its own space,
// back through its scale when it lays out device text.
double FieldUnitsToPixels(const RichEdit* field, int32_t length, bool vertical);

// getTextExtent(text[, width]) of the format: an object with "width" and "height", and from
// player version 7 "textFieldWidth", "textFieldHeight", "ascent" and "descent".
void GetTextExtent(NativeInfo* info, const NativeTextFormat& format);

#endif
