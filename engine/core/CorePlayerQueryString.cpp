// Decoding a URL query ("a=1&b=two+words&c=%41") into the variables of a script object.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "platform/HostConvertedText.h"
#include "foundation/UTFConversion.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the UTF-8 sequence a lead byte starts.
int SequenceLength(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// "useCodepage", any one character, then "true", anywhere in the text.
bool AsksForCodePage(const char* text) {
  static const char kName[] = "useCodepage";
  constexpr size_t kNameLength = sizeof(kName) - 1;
  for (const char* at = std::strstr(text, kName); at; at = std::strstr(at + 1, kName)) {
    const char* after = at + kNameLength;
    if (*after && std::strncmp(after + 1, "true", 4) == 0) return true;
  }
  return false;
}

// A bad escape is dropped with the characters after its '%' up to count in all, but never
// a separator: "a=100%&b=2" keeps b.
const char* SkipBadEscape(const char* p, int count) {
  const char* end = p + 1;
  while (end < p + count && *end && *end != '&' && *end != '=') ++end;
  return end;
}

// Appends one decoded character and returns where the next one starts; never steps past
// the terminator.
const char* ExtractCharacter(const char* p, GlintString& out, bool singleByte) {
  auto c = static_cast<uint8_t>(*p);
  if (singleByte || c < 0x80) {
    if (c == '+') {
      out.AppendChar(' ');
      return p + 1;
    }
    if (c != '%') {
      out.AppendChar(char(c));
      return p + 1;
    }
    int high = HexValue(p[1]);
    if (high < 0) return SkipBadEscape(p, 2);
    int low = HexValue(p[2]);
    if (low < 0) return SkipBadEscape(p, 3);
    out.AppendChar(char(high * 16 + low));
    return p + 3;
  }
  int length = SequenceLength(c);
  int n = 0;
  while (n < length && p[n]) ++n;
  out.AppendString(p, n);
  return p + n;
}

}  // namespace

bool CorePlayer::DecodeQueryString(ScriptObject* object, const char* text, int version, bool utf8Default,
                                   bool toUtf8) {
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  if (!runtime || !text || !ScriptStateFor(&rootMovie)) return false;
  bool codePageMode = (!utf8Default || std::strchr(text, '%')) && AsksForCodePage(text);
  bool singleByte = version < 6 || codePageMode;
  bool convert = toUtf8 && codePageMode && version >= 6;
  PlayerTextServices services = Host()->TextServices();
  Allocator* allocator = MainAllocator();
  ChunkMalloc* malloc = runtime->chunkMalloc;
  int codePage = runtime->codePage ? runtime->codePage : 1;

  const char* p = text;
  while (*p) {
    GlintString name(allocator, 32, 32);
    GlintString value(allocator, 32, 32);
    while (*p && *p != '=' && *p != '&') p = ExtractCharacter(p, name, singleByte);
    if (*p == '=') {
      ++p;
      while (*p && *p != '&') p = ExtractCharacter(p, value, singleByte);
    }
    if (*p == '&') ++p;
    if (!name.CStr()[0]) continue;
    char* convertedName = convert ? CreateUTF8FromMBCS(allocator, &services, name.CStr(), kCharEncodingNative, 0) : nullptr;
    char* convertedValue = convert ? CreateUTF8FromMBCS(allocator, &services, value.CStr(), kCharEncodingNative, 0) : nullptr;
    ScriptAtom atom;
    if (atom.SetString(malloc, convertedValue ? convertedValue : value.CStr(), version, codePage)) {
      object->SetSlot(convertedName ? convertedName : name.CStr(), atom, false, 0);
    }
    atom.Reset(malloc);
    GlintString::StrFree(allocator, convertedName);
    GlintString::StrFree(allocator, convertedValue);
  }
  return true;
}
