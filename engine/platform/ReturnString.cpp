// ReturnString: stores the text a host callback answers with, in the kind it expects.
#include "platform/ReturnString.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/WideString.h"

// Gives a host callback a record with two setter functions and a pointer back to this holder. The
// setters recover the holder from that pointer and pass the text to Store, which copies it only if
// its kind is the expected one. The copy belongs to the holder until Drop frees it or
// RetainCString hands it over.
ReturnString::ReturnString(Allocator* allocator, int kind)
    : allocator_(allocator),
      expectedKind_(kind == ZI_CStringEncodingForm || kind == ZI_UTF16EncodingForm ? kind : 0) {
  record_.SetCString = &ZI_SetCString;
  record_.SetUTF16String = &ZI_SetUTF16String;
  record_.engine = this;
}

ReturnString::~ReturnString() { Drop(); }

void ReturnString::Drop() {
  if (allocator_ && text_) allocator_->Free(text_);
  text_ = nullptr;
  resultKind_ = 0;
}

// Goes by the kind, not the text, so a stored empty string does not count as null.
bool ReturnString::IsWrapperNull(const ZI_ReturnString* record) {
  if (!record || !record->engine) return true;
  return static_cast<const ReturnString*>(record->engine)->resultKind_ == 0;
}

char* ReturnString::RetainCString() {
  if (resultKind_ != ZI_CStringEncodingForm) return nullptr;
  char* text = static_cast<char*>(text_);
  // Forgetting the pointer keeps the destructor from freeing text the caller now owns.
  text_ = nullptr;
  resultKind_ = 0;
  return text;
}

int ReturnString::Store(int kind, const void* text, int units, int unitSize) {
  // A refused call leaves any earlier text in place.
  if (!text || kind != expectedKind_ || !allocator_) return 0;
  Drop();
  // The extra unit is the terminator: five UTF-16 units take 12 bytes.
  size_t bytes = (size_t(units) + 1) * size_t(unitSize);
  text_ = allocator_->Alloc(bytes);
  if (!text_) return 0;
  GlintMemCpy(text_, text, bytes);
  resultKind_ = kind;
  return 1;
}

int ReturnString::ZI_SetCString(ZI_ReturnString* record, const char* text) {
  if (!record || !record->engine) return 0;
  return static_cast<ReturnString*>(record->engine)->Store(ZI_CStringEncodingForm, text, GlintStrLen(text), 1);
}

int ReturnString::ZI_SetUTF16String(ZI_ReturnString* record, const uint16_t* text) {
  if (!record || !record->engine) return 0;
  return static_cast<ReturnString*>(record->engine)->Store(ZI_UTF16EncodingForm, text, wstrlen(text), 2);
}
