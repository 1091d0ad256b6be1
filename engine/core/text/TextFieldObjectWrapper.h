// The C face of the edited field: builds the ZI_TextField record whose callbacks the host's
// input method calls, each forwarding to the record's TextFieldObject, and answering -1
// (lengths), 0 or nothing when the record or its object is gone.
#ifndef VIREO_CORE_TEXT_TEXTFIELDOBJECTWRAPPER_H
#define VIREO_CORE_TEXT_TEXTFIELDOBJECTWRAPPER_H

#include "public/SI_Fncs.h"

class Allocator;
class TextFieldObject;

class TextFieldObjectWrapper {
 public:
  // A record with every callback set and no object; null without memory.
  static ZI_TextField* NewRecord(Allocator* allocator);
  static void FreeRecord(ZI_TextField* record);
  // The record's object, or null.
  static TextFieldObject* ObjectOf(const ZI_TextField* record);

 private:
  static void ShowCursor(ZI_TextField* record, int32_t show);
  static int32_t GetSel(ZI_TextField* record, int32_t* start, int32_t* end);
  static int32_t SetSel(ZI_TextField* record, int32_t start, int32_t end);
  static int32_t SetConversionString(ZI_TextField* record, const ZI_Text* text, const ZI_TextField_Style* style,
                                     int32_t styleCount, int32_t caretOffset, int32_t committed);
  static int32_t GetTextLength(ZI_TextField* record);
  static int32_t GetMaxChars(ZI_TextField* record);
  static int32_t GetText(ZI_TextField* record, int32_t from, int32_t to, ZI_ReturnString* result);
  static int32_t GetFlags(ZI_TextField* record);
  static int32_t GetRect(ZI_TextField* record, ZI_Rect* rect);
  static int32_t GetCursorScreenCoordinates(ZI_TextField* record, ZI_Point* point, int32_t* ascent, int32_t* descent);
};

#endif
