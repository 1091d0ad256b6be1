// URL-encoded variable lists: a snapshot of the slots, then each pair converted and encoded.
#include "script/UrlEncodedVariables.h"

#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "script/HostConvertedText.h"
#include "script/PlayerTextServices.h"
#include "script/PlayerString.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/StringUID.h"

#include <cstdint>
#include <new>

namespace {

// A name and value held for the time of the conversions.
struct HeldPair {
  StringUID* name;
  ScriptAtom value;
};

bool IsEncoded(const ScriptVariable* slot) {
  const StringUID* name = slot->Name();
  return name && name->Text() && name->Text()[0] != '$' && !(slot->flags & kSlotDontEnum);
}

// Whether text, read character by character as a string of that version and code page,
// already has a query or separates pairs: a trail byte is never taken for "&", "=" or "?".
bool HasQuerySeparator(const char* text, int version, int codePage) {
  for (const char* at = text; *at; at = PlayerStringIndex(at, 1, version, codePage)) {
    if (*at == '&' || *at == '=' || *at == '?') return true;
  }
  return false;
}

// Converting a value may run script code (toString and valueOf methods) that deletes or
// adds slots, so the walk never continues along the slot chain after a conversion: every
// pair is taken, with a reference, before the first one is converted. Null when memory
// runs out.
HeldPair* HoldPairs(ChunkMalloc* malloc, const ScriptVariable* firstSlot, size_t* count) {
  size_t n = 0;
  for (const ScriptVariable* slot = firstSlot; slot; slot = slot->Next()) {
    if (IsEncoded(slot)) ++n;
  }
  *count = 0;
  if (n == 0 || n > SIZE_MAX / sizeof(HeldPair)) return nullptr;
  auto* pairs = static_cast<HeldPair*>(malloc->Alloc(n * sizeof(HeldPair)));
  if (!pairs) return nullptr;
  for (const ScriptVariable* slot = firstSlot; slot; slot = slot->Next()) {
    if (!IsEncoded(slot)) continue;
    HeldPair* pair = new (&pairs[*count]) HeldPair{slot->Name(), {}};
    // A value that cannot be copied (no memory for its box) is left out like one that
    // cannot be converted.
    if (!pair->value.Copy(malloc, slot->value)) {
      pair->value.Reset(malloc);
      pair->~HeldPair();
      continue;
    }
    pair->name->AddRef();
    ++*count;
  }
  return pairs;
}

void ReleasePairs(ChunkMalloc* malloc, HeldPair* pairs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    pairs[i].value.Reset(malloc);
    pairs[i].name->Release();
    pairs[i].~HeldPair();
  }
  malloc->Free(pairs);
}

}  // namespace

void EncodeVariables(GlintString& out, ScriptOperations* operations, const PlayerTextServices* textServices,
                     const ScriptVariable* firstSlot, int version, bool noQuestionMark) {
  ChunkMalloc* malloc = operations ? operations->Malloc() : nullptr;
  if (!malloc) return;
  int codePage = textServices ? textServices->EffectiveCodePage() : 1;
  const char* separator = "&";
  if (!HasQuerySeparator(out.CStr(), version, codePage)) separator = noQuestionMark ? "" : "?";

  size_t count = 0;
  HeldPair* pairs = HoldPairs(malloc, firstSlot, &count);
  if (!pairs) return;  // nothing to encode, or no memory to hold it
  bool useCodePage = operations->UseCodepage();
  for (size_t i = 0; i < count; ++i) {
    OwnedText value(malloc, operations->ToString(pairs[i].value));
    if (!value.Get()) continue;
    out.AppendString(separator);
    UrlEncode(out, textServices, pairs[i].name->Text(), version, true, useCodePage);
    out.AppendChar('=');
    UrlEncode(out, textServices, value.Get(), version, true, useCodePage);
    separator = "&";
  }
  ReleasePairs(malloc, pairs, count);
}
