// The fake host's CharacterEncoding callbacks: native code-page text to and from UTF-16,
// done with iconv in a charset the test chooses, with a switch to make the host fail.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTTEXT_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTTEXT_H

#include "platform/public/ZI_Text.h"

#include <string>

struct PlayerTextServices;

class FakeHostText {
 public:
  // nativeCharset: an iconv name, e.g. "WINDOWS-1252" or "SHIFT_JIS".
  explicit FakeHostText(const char* nativeCharset = "WINDOWS-1252") : charset_(nativeCharset) {}

  // Points the services' callbacks and host handle at this host.
  void Attach(PlayerTextServices& services);
  // While set, every conversion answers 0 and stores nothing.
  void FailConversions(bool fail) { fail_ = fail; }
  int calls() const { return calls_; }

  static int16_t ConvertCStringToUTF16String(void* host, const char* text, ZI_ReturnString* result);
  static int16_t ConvertUTF16StringToCString(void* host, const uint16_t* text, ZI_ReturnString* result);

 private:
  // Converts with iconv; false when the text cannot be represented.
  bool Convert(const char* from, const char* to, const std::string& in, std::string& out) const;

  std::string charset_;
  bool fail_ = false;
  int calls_ = 0;
};

#endif
