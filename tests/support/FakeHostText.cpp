// iconv-backed CharacterEncoding callbacks of the fake host.
#include "support/FakeHostText.h"

#include "script/PlayerTextServices.h"

#include <iconv.h>

#include <cstring>
#include <vector>

namespace {

// Converts text between the host's charset and UTF-16 for the engine's services. Attach hands over
// the static callbacks and a handle whose host pointer leads back to this object; the callbacks
// follow it to ToUTF16 or ToCString, which run Convert and pass the result to the record's setter.
// HostUTF16 names the machine's own byte order, so the converted bytes can be used directly as
// uint16_t units.
const char* HostUTF16() {
  uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace

void FakeHostText::Attach(PlayerTextServices& services) {
  // The services keep a pointer into this object, so it must outlive their use of the callbacks.
  services.host = reinterpret_cast<PX_Object*>(&head_);
  services.convertCStringToUTF16String = &ConvertCStringToUTF16String;
  services.convertUTF16StringToCString = &ConvertUTF16StringToCString;
}

bool FakeHostText::Convert(const char* from, const char* to, const std::string& in, std::string& out) const {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> source(in.begin(), in.end());
  // Four bytes for each input byte plus 16: five bytes get 36. Output that did not fit would make
  // iconv fail, not overrun.
  std::vector<char> target(in.size() * 4 + 16);
  char* inPtr = source.data();
  size_t inLeft = source.size();
  char* outPtr = target.data();
  size_t outLeft = target.size();
  size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == size_t(-1) || inLeft != 0) return false;
  out.assign(target.data(), target.size() - outLeft);
  return true;
}

int16_t FakeHostText::ToUTF16(const char* text, ZI_ReturnString* result) {
  // Counted before the checks, so refused and failed conversions show up in calls() too.
  ++calls_;
  std::string wide;
  if (!text || !result || fail_ || !Convert(charset_.c_str(), HostUTF16(), text, wide)) return 0;
  // The extra zero unit ends the string: "AB" gives four bytes and so three units.
  std::vector<uint16_t> units(wide.size() / 2 + 1, 0);
  std::memcpy(units.data(), wide.data(), wide.size());
  return int16_t(result->SetUTF16String(result, units.data()));
}

int16_t FakeHostText::ToCString(const uint16_t* text, ZI_ReturnString* result) {
  ++calls_;
  if (!text || !result) return 0;
  size_t count = 0;
  while (text[count]) ++count;
  std::string native;
  // The length is given explicitly because UTF-16 text usually contains zero bytes, which would
  // cut a C string short.
  std::string wide(reinterpret_cast<const char*>(text), count * 2);
  if (fail_ || !Convert(HostUTF16(), charset_.c_str(), wide, native)) return 0;
  return int16_t(result->SetCString(result, native.c_str()));
}

int16_t FakeHostText::ConvertCStringToUTF16String(PX_Object* player, const char* text, ZI_ReturnString* result) {
  return reinterpret_cast<FakeHostText*>(PX_GetHostObject(player))->ToUTF16(text, result);
}

int16_t FakeHostText::ConvertUTF16StringToCString(PX_Object* player, const uint16_t* text, ZI_ReturnString* result) {
  return reinterpret_cast<FakeHostText*>(PX_GetHostObject(player))->ToCString(text, result);
}
