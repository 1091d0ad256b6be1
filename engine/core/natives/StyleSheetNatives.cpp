// StyleSheet objects are plain script objects marked with their kind; what they hold
// ("_css", "_styles") is the class script's. The natives read CSS text, font-family lists
// and colours, and refresh the fields that show a sheet.
#include "core/natives/StyleSheetNatives.h"

#include "core/NativeContext.h"
#include "core/display/DisplayList.h"
#include "core/natives/NativeMethods.h"
#include "core/text/StyleSheet.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include <cstring>

namespace {

// Calls on a StyleSheet object arrive at StyleSheetDispatchProc, which picks the native by the
// index in userData. The constructor index marks the object with its kind, and the other indexes
// answer only on an object so marked. The three readers take their first argument as text, held in
// an OwnedText for the length of the call, and leave the answer in info->result. The update hands
// the object to UpdateStyleSheet together with the root of the display list.
enum SsMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_STYLE_SHEET) };

// Generic CSS families and the device font names they stand for.
const struct {
  const char* family;
  const char* font;
} kSsGenericFamilies[] = {{"sans-serif", "_sans"}, {"serif", "_serif"}, {"mono", "_typewriter"}};

ScriptObject* SsSelf(const NativeInfo* info) {
  return info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
}

void SsSetText(NativeInfo* info, ScriptOperations* ops, const char* text) {
  info->result.SetString(ops->Malloc(), text, ops->CalcCorePlayerVersion(), ops->CodePage());
}

bool SsIsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One name of the list, without surrounding blanks and quotes, with its generic family
// translated.
void SsAppendFamily(GlintString& out, const char* name, int length) {
  while (length > 0 && SsIsSpace(*name)) ++name, --length;
  while (length > 0 && SsIsSpace(name[length - 1])) --length;
  // Blanks are trimmed before the quotes, so blanks inside the quotes stay part of the name. The
  // length test keeps a lone quote from counting as both the opening and the closing one.
  if (length >= 2 && name[0] == '"' && name[length - 1] == '"') ++name, length -= 2;
  if (out.Length() > 0) out.AppendChar(',');
  for (const auto& generic : kSsGenericFamilies) {
    // Comparing the lengths first makes this a whole-name match: "sans" does not take the font of
    // "sans-serif". Case counts too, so "Serif" is passed on as it stands.
    if (int(std::strlen(generic.family)) == length && std::strncmp(name, generic.family, size_t(length)) == 0) {
      out.AppendString(generic.font);
      return;
    }
  }
  out.AppendString(name, length);
}

void SsParseFontFamily(NativeInfo* info, ScriptOperations* ops) {
  if (info->argc < 1) return;
  OwnedText list(ops->Malloc(), ops->ToString(info->argv[0]));
  if (!list.Get()) return;
  GlintString out(info->context->MainAllocator(), 64, 64);
  const char* start = list.Get();
  bool quoted = false;
  // The terminating zero closes the last name just as a comma closes the others, so the test for
  // the end comes after the append. A comma inside quotes does not split: the list "A, B", serif
  // with its first name quoted gives A, B,_serif. A quote left open makes the rest of the text one
  // name.
  for (const char* p = start;; ++p) {
    if (*p == '"') quoted = !quoted;
    if (*p && (*p != ',' || quoted)) continue;
    SsAppendFamily(out, start, int(p - start));
    if (!*p) break;
    start = p + 1;
  }
  SsSetText(info, ops, out.CStr());
}

// "#" and exactly six hexadecimal digits: the number; anything else null.
void SsParseColor(NativeInfo* info, ScriptOperations* ops) {
  // Null is set first, so each early return below already leaves the right answer.
  info->result.SetNull(ops->Malloc());
  if (info->argc < 1) return;
  OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
  const char* colour = text.Get();
  if (!colour || colour[0] != '#' || std::strlen(colour) != 7) return;
  int32_t value = 0;
  for (int i = 1; i < 7; ++i) {
    const int digit = ParseHexChar(static_cast<unsigned char>(colour[i]));
    if (digit < 0) return;
    // Six digits reach at most 0xFFFFFF, which fits an int32_t. "#FF8000" gives 16744448.
    value = value * 16 + digit;
  }
  info->result.SetInt(ops->Malloc(), value);
}

void SsParseCss(NativeInfo* info, ScriptOperations* ops) {
  if (info->argc < 1) return;
  OwnedText css(ops->Malloc(), ops->ToString(info->argv[0]));
  // The parser fills the result object directly. If it fails, null replaces the object, so the
  // script does not get a half-filled one.
  if (!css.Get() || !info->result.NewObject(ops->Runtime(), false)) return;
  if (!ParseStyleSheet(ops->Runtime(), ops->CalcCorePlayerVersion(), css.Get(), info->result.GetScriptObject())) {
    info->result.SetNull(ops->Malloc());
  }
}

}  // namespace

void StyleSheetDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context ? info->context->Scripts().ScriptOps() : nullptr;
  ScriptObject* self = SsSelf(info);
  if (!ops || !self) return;
  // This must come before the kind test below, because an object under construction does not carry
  // the mark yet.
  if (info->userData == kSsConstructor) {
    if (info->isConstruct) self->SetNativeKind(kNativeKindStyleSheet);
    return;
  }
  if (self->NativeKind() != kNativeKindStyleSheet) return;
  switch (info->userData) {
    case kSsUpdate:
      return UpdateStyleSheet(&info->context->DisplayObjects().root, self);
    case kSsParseCss:
      return SsParseCss(info, ops);
    case kSsParseFontFamily:
      return SsParseFontFamily(info, ops);
    case kSsParseColor:
      return SsParseColor(info, ops);
    default:
      return;
  }
}
