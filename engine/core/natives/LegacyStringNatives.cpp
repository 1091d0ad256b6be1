// ASCII-only case mapping over 8-bit text. Multi-byte characters are stepped over whole, so
// a byte inside one is never taken for a letter: UTF-8 sequences from version 6, lead and
// trail bytes of the platform code page before.
#include "core/natives/LegacyStringNatives.h"

#include "core/NativeContext.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/ELocal.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"

namespace {

// Bytes to step over after the byte at p that is not an ASCII letter candidate.
int TrailBytesAfter(const char* p, int version, int codePage) {
  const auto lead = static_cast<uint8_t>(*p);
  int trail = 0;
  if (version >= 6) {
    if (lead >= 0xF0) {
      trail = 3;
    } else if (lead >= 0xE0) {
      trail = 2;
    } else if (lead >= 0xC0) {
      trail = 1;
    }
  } else if (ELocal::IsLeadByte(lead, codePage)) {
    trail = 1;
  }
  int n = 0;
  while (n < trail && p[n + 1]) ++n;
  return n;
}

void MapLetters(char* text, bool upper, int version, int codePage) {
  const char from = upper ? 'a' : 'A';
  const char to = upper ? 'A' : 'a';
  for (char* p = text; *p; ++p) {
    if (*p >= from && *p <= from + 25) {
      *p = char(*p - from + to);
      continue;
    }
    p += TrailBytesAfter(p, version, codePage);
  }
}

}  // namespace

void StringDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || info->userData > 1) return;
  ChunkMalloc* malloc = ops->Malloc();
  OwnedText text(malloc, ops->ToString(info->thisValue));
  if (!text.Get()) return;
  const int version = info->context->Scripts().CalcCorePlayerVersion();
  MapLetters(text.Get(), info->userData == 0, version, ops->CodePage());
  info->result.SetString(malloc, text.Get(), version, ops->CodePage());
}
