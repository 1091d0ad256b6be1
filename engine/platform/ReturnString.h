// ReturnString: the engine-side holder of one host-filled text result, behind the
// ZI_ReturnString record handed to a host callback.
#ifndef VIREO_PLATFORM_RETURNSTRING_H
#define VIREO_PLATFORM_RETURNSTRING_H

#include "platform/public/ZI_Text.h"

#include <cstdint>

class Allocator;

class ReturnString {
 public:
  // Kind 1 expects a C string, 2 UTF-16; any other kind accepts nothing.
  ReturnString(Allocator* allocator, int kind);
  ~ReturnString();
  ReturnString(const ReturnString&) = delete;
  ReturnString& operator=(const ReturnString&) = delete;

  ZI_ReturnString* Wrapper() { return &record_; }
  static bool IsWrapperNull(const ZI_ReturnString* record);

  // The kind the host stored (1 or 2), 0 when nothing was stored.
  int ResultKind() const { return resultKind_; }
  const char* CString() const { return resultKind_ == ZI_CStringEncodingForm ? static_cast<char*>(text_) : nullptr; }
  const uint16_t* UTF16String() const {
    return resultKind_ == ZI_UTF16EncodingForm ? static_cast<uint16_t*>(text_) : nullptr;
  }
  // Hands the stored C string over to the caller, who frees it through the allocator.
  char* RetainCString();

 private:
  static int ZI_SetCString(ZI_ReturnString* record, const char* text);
  static int ZI_SetUTF16String(ZI_ReturnString* record, const uint16_t* text);
  int Store(int kind, const void* text, int units, int unitSize);
  void Drop();

  Allocator* allocator_;
  int expectedKind_;
  int resultKind_ = 0;
  void* text_ = nullptr;
  ZI_ReturnString record_;
};

#endif
