// The fake host's CharacterEncoding callbacks: native code-page text to and from UTF-16,
// done with iconv in a charset the test chooses, with a switch to make the host fail.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTTEXT_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTTEXT_H

#include "public/SI_Fncs.h"

#include <string>

struct PlayerTextServices;

class FakeHostText {
 public:
  // nativeCharset: an iconv name, e.g. "WINDOWS-1252" or "SHIFT_JIS".
  explicit FakeHostText(const char* nativeCharset = "WINDOWS-1252") : charset_(nativeCharset) {
    head_.engineFunctions = nullptr;
    head_.host = reinterpret_cast<SI_HostObject*>(this);
  }
  FakeHostText(const FakeHostText&) = delete;
  FakeHostText& operator=(const FakeHostText&) = delete;

  // Points the services' callbacks at this host, with a handle whose host object it is.
  void Attach(PlayerTextServices& services);
  // While set, every conversion answers 0 and stores nothing.
  void FailConversions(bool fail) { fail_ = fail; }
  void SetCharset(const char* nativeCharset) { charset_ = nativeCharset; }
  int calls() const { return calls_; }

  // The conversions as the host serves them.
  int16_t ToUTF16(const char* text, ZI_ReturnString* result);
  int16_t ToCString(const uint16_t* text, ZI_ReturnString* result);

  // Callbacks for a handle whose host object is a FakeHostText.
  static int16_t ConvertCStringToUTF16String(PX_Object* player, const char* text, ZI_ReturnString* result);
  static int16_t ConvertUTF16StringToCString(PX_Object* player, const uint16_t* text, ZI_ReturnString* result);

 private:
  // Converts with iconv; false when the text cannot be represented.
  bool Convert(const char* from, const char* to, const std::string& in, std::string& out) const;

  std::string charset_;
  bool fail_ = false;
  int calls_ = 0;
  PX_ObjectHead head_;
};

#endif
