// Decoding a URL query ("a=1&b=two+words&c=%41") into the variables of a script object.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"
#include "core/ScriptThread.h"

#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/UrlDecoding.h"
#include "script/HostConvertedText.h"
#include "foundation/UTFConversion.h"
#include "net/security/EnterSecurityContext.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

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

}  // namespace

bool ScriptNames::DecodeQueryString(ScriptObject* object, const char* text, int version, bool utf8Default,
                                    bool toUtf8) {
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  if (!runtime || !text || !ScriptStateFor(&player_->RootMovie())) return false;
  bool codePageMode = (!utf8Default || std::strchr(text, '%')) && AsksForCodePage(text);
  bool singleByte = version < 6 || codePageMode;
  bool convert = toUtf8 && codePageMode && version >= 6;
  PlayerTextServices services = player_->Host()->TextServices();
  Allocator* allocator = player_->MainAllocator();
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
    char* convertedName =
        convert ? CreateUTF8FromMBCS(allocator, &services, name.CStr(), kCharEncodingNative, 0) : nullptr;
    char* convertedValue =
        convert ? CreateUTF8FromMBCS(allocator, &services, value.CStr(), kCharEncodingNative, 0) : nullptr;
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

bool ScriptNames::ExtractVariables(ScriptThread* thread, const char* url, int version) {
  const char* query = url ? std::strchr(url, '?') : nullptr;
  if (!thread || !query || !query[1]) return false;
  ScriptObject* object = thread->GetScriptObject();
  ScriptRuntime* runtime = ScriptStateFor(thread);
  if (!object || !runtime) return false;
  // The timeline's own sandbox, when it has one already. A movie loaded into a clip gets its
  // sandbox only once its header has been read, after this: its variables are then set by the
  // player itself, with nothing to check them against.
  EnterSecurityContext enter(runtime, thread->securityContext);
  DisableSecurityContext unchecked(thread->securityContext ? nullptr : runtime);
  // Decoded as variables a movie of this version loads: code-page text is made UTF-8 for a
  // movie that keeps its strings in UTF-8.
  return DecodeQueryString(object, query + 1, version, version > 5, version > 5);
}

char* ScriptNames::ConvertURLEncoding(const char* url, bool toUtf8) {
  if (!url) return nullptr;
  PlayerTextServices services = player_->Host()->TextServices();
  Allocator* allocator = player_->MainAllocator();
  return toUtf8 ? CreateUTF8FromMBCS(allocator, &services, url, kCharEncodingNative, 0)
                : CreateMBCSFromUTF8(allocator, &services, url, 0);
}
