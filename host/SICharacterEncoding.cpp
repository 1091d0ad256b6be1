// The CharacterEncoding callbacks: the device's 8-bit code page (ISO-8859-1) to and from UTF-16
// in host byte order, converted with iconv.
#include <iconv.h>

#include "KXMemory.h"
#include "MarqueeSIManager.h"

namespace glint {

namespace {

const char* const kDeviceCodePage = "ISO-8859-1";

const char* HostUTF16() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1 ? "UTF-16LE" : "UTF-16BE";
}

size_t UTF16Length(const uint16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Converts as much of the input as the target can take, stopping at the first character it
// cannot represent; returns the bytes written, or SIZE_MAX when iconv cannot be used.
size_t ConvertPrefix(const char* from, const char* to, const void* input, size_t inputBytes, void* output,
                     size_t outputBytes) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return SIZE_MAX;
  char* in = const_cast<char*>(static_cast<const char*>(input));
  char* out = static_cast<char*>(output);
  size_t inLeft = inputBytes;
  size_t outLeft = outputBytes;
  if (iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1)) iconv(converter, nullptr, nullptr, &out, &outLeft);
  iconv_close(converter);
  return outputBytes - outLeft;
}

// Each byte becomes one UTF-16 unit, and a zero unit ends the result.
int16_t SI_ConvertCStringToUTF16String(PX_Object*, const char* text, ZI_ReturnString* result) {
  if (text == nullptr || result == nullptr) return 0;
  size_t length = kx::core::IKXKernel::GetKernel()->StrLen(text);
  if (length == 0) return 1;
  if (length > (SIZE_MAX / sizeof(uint16_t)) - 1) return 1;
  uint16_t* wide = static_cast<uint16_t*>(KX_MALLOC((length + 1) * sizeof(uint16_t)));
  if (wide == nullptr) return 1;
  size_t written = ConvertPrefix(kDeviceCodePage, HostUTF16(), text, length, wide, length * sizeof(uint16_t));
  if (written == SIZE_MAX) written = 0;
  wide[written / sizeof(uint16_t)] = 0;
  result->SetUTF16String(result, wide);
  KXMemFree(wide);
  return 1;
}

// Characters the code page cannot hold end the text, so no character is replaced by another.
int16_t SI_ConvertUTF16StringToCString(PX_Object*, const uint16_t* text, ZI_ReturnString* result) {
  if (text == nullptr || result == nullptr) return 0;
  size_t length = UTF16Length(text);
  char* narrow = static_cast<char*>(KX_MALLOC(length + 1));
  if (narrow == nullptr) return 1;
  size_t written = 0;
  if (length != 0) {
    written = ConvertPrefix(HostUTF16(), kDeviceCodePage, text, length * sizeof(uint16_t), narrow, length);
    if (written == SIZE_MAX) written = 0;
  }
  narrow[written] = '\0';
  result->SetCString(result, narrow);
  KXMemFree(narrow);
  return 1;
}

}  // namespace

void SetFunctionPointersForCharacterEncoding(MarqueeSIManager* manager) {
  SI_CharacterEncodingFncs& group = manager->GetImplTable()->characterEncoding;
  group.ConvertCStringToUTF16String = SI_ConvertCStringToUTF16String;
  group.ConvertUTF16StringToCString = SI_ConvertUTF16StringToCString;
}

}  // namespace glint
