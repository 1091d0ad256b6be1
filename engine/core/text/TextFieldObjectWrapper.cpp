// The ZI_TextField callbacks: each finds the record's object and forwards to it.
#include "core/text/TextFieldObjectWrapper.h"

#include "core/text/TextFieldObject.h"
#include "foundation/Allocator.h"

// Gives the host a plain record of function pointers through which it reaches the selected field's
// object. NewRecord fills the callbacks and leaves the object empty; TextFieldObject::Wrapper
// points it at an object later, and that object's destructor clears it again. Each callback looks
// the object up anew, so a host may keep the record across selection changes and gets a failure
// value while no object is set. Booleans cross this border as 0 or 1.
ZI_TextField* TextFieldObjectWrapper::NewRecord(Allocator* allocator) {
  auto* record = static_cast<ZI_TextField*>(AllocatorAlloc(allocator, sizeof(ZI_TextField)));
  if (!record) return nullptr;
  record->ZI_ShowCursor = &ShowCursor;
  record->ZI_GetSel = &GetSel;
  record->ZI_SetSel = &SetSel;
  record->ZI_SetConversionString = &SetConversionString;
  record->ZI_GetTextLength = &GetTextLength;
  record->ZI_GetMaxChars = &GetMaxChars;
  record->ZI_GetText = &GetText;
  record->ZI_GetFlags = &GetFlags;
  record->ZI_GetRect = &GetRect;
  record->ZI_GetCursorScreenCoordinates = &GetCursorScreenCoordinates;
  record->object = nullptr;
  return record;
}

void TextFieldObjectWrapper::FreeRecord(ZI_TextField* record) { AllocatorFree(record); }

// The cast holds because Wrapper() stores a TextFieldObject pointer here. A null record and a
// record without an object look the same to the callbacks.
TextFieldObject* TextFieldObjectWrapper::ObjectOf(const ZI_TextField* record) {
  return record ? static_cast<TextFieldObject*>(record->object) : nullptr;
}

void TextFieldObjectWrapper::ShowCursor(ZI_TextField* record, int32_t show) {
  if (TextFieldObject* object = ObjectOf(record)) object->ShowCursor(show != 0);
}

int32_t TextFieldObjectWrapper::GetSel(ZI_TextField* record, int32_t* start, int32_t* end) {
  TextFieldObject* object = ObjectOf(record);
  // Null outputs are refused here because the object takes references.
  if (!object || !start || !end) return 0;
  return object->GetSel(*start, *end) ? 1 : 0;
}

int32_t TextFieldObjectWrapper::SetSel(ZI_TextField* record, int32_t start, int32_t end) {
  TextFieldObject* object = ObjectOf(record);
  return object && object->SetSel(start, end) ? 1 : 0;
}

int32_t TextFieldObjectWrapper::SetConversionString(ZI_TextField* record, const ZI_Text* text,
                                                    const ZI_TextField_Style* style, int32_t styleCount,
                                                    int32_t caretOffset, int32_t committed) {
  TextFieldObject* object = ObjectOf(record);
  if (!object) return 0;
  // Any nonzero committed counts as true.
  return object->SetConversionString(text, style, styleCount, caretOffset, committed != 0);
}

int32_t TextFieldObjectWrapper::GetTextLength(ZI_TextField* record) {
  TextFieldObject* object = ObjectOf(record);
  return object ? object->GetTextLength() : -1;
}

int32_t TextFieldObjectWrapper::GetMaxChars(ZI_TextField* record) {
  TextFieldObject* object = ObjectOf(record);
  // -1 means there is no object at all, while an object whose field is no longer selected answers
  // 0.
  return object ? object->GetMaxChars() : -1;
}

int32_t TextFieldObjectWrapper::GetText(ZI_TextField* record, int32_t from, int32_t to, ZI_ReturnString* result) {
  TextFieldObject* object = ObjectOf(record);
  return object && object->GetText(from, to, result) ? 1 : 0;
}

int32_t TextFieldObjectWrapper::GetFlags(ZI_TextField* record) {
  TextFieldObject* object = ObjectOf(record);
  return object ? object->GetFlags() : 0;
}

int32_t TextFieldObjectWrapper::GetRect(ZI_TextField* record, ZI_Rect* rect) {
  TextFieldObject* object = ObjectOf(record);
  return object && rect && object->GetRect(*rect) ? 1 : 0;
}

int32_t TextFieldObjectWrapper::GetCursorScreenCoordinates(ZI_TextField* record, ZI_Point* point, int32_t* ascent,
                                                           int32_t* descent) {
  TextFieldObject* object = ObjectOf(record);
  // Refused before the object is asked, so the outputs stay untouched; a failure inside the object
  // sets them to zero instead.
  if (!object || !point || !ascent || !descent) return 0;
  return object->GetCursorScreenCoordinates(*point, *ascent, *descent) ? 1 : 0;
}
