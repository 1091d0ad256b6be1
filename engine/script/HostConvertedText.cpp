// Host conversions between native code-page text and Unicode, the version-governed string
// factories and URL encoding, for every layer from the script machine up.
#include "script/HostConvertedText.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/GlintString16.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "script/CharacterEncoding.h"
#include "script/PlayerTextServices.h"
#include "script/ReturnString.h"

#include <limits>

namespace {

// Builds newly allocated strings, choosing a conversion from the script version and the encoding:
// below version 6 text stays in native code-page bytes, from 6 on it is UTF-8. CreateString picks
// the direction, CreateStringFromMBCS and CreateStringFromUTF8 decide whether a conversion is
// needed, and the functions beneath them decode UTF-16 directly or go through the host with UTF-16
// as the middle form. A failed host conversion gives an empty string rather than null, which
// UrlEncode relies on to recognise it.
char* EmptyString(Allocator* allocator) { return CreateStr(allocator, ""); }

// A UTF-16 byte string in the given byte order, up to its zero unit, as UTF-8.
char* UTF8FromUTF16Bytes(Allocator* allocator, const char* text, bool bigEndian) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // The terminator search counts 16-bit units while the copy takes bytes, so 3 units become a
  // length of 6.
  return CopyUTF16BytesToUTF8(allocator, bytes, 2 * size_t(UTF16UnitsBeforeTerminator(bytes)), bigEndian);
}

bool IsUrlSafe(uint8_t c) { return (c >= '0' && c <= '9') || CharIsAlpha(c); }

}  // namespace

char* PlatformUTF8FromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int encoding,
                           int flag) {
  (void)encoding;
  (void)flag;
  if (!text || !*text) return EmptyString(allocator);
  ReturnString result(allocator, ZI_UTF16EncodingForm);
  // Any answer other than 1 counts as failure, and so does a 1 that comes without UTF-16 text.
  if (PX_SI_ConvertCStringToUTF16String(player, text, result.Wrapper()) != 1 || !result.UTF16String()) {
    return EmptyString(allocator);
  }
  return CopyUTF16to8(allocator, result.UTF16String(), false);
}

char* CreateMBCSFromUTF8(Allocator* allocator, const PlayerTextServices* player, const char* text, int flag) {
  (void)flag;
  if (!text || !*text) return EmptyString(allocator);
  int length = GlintStrLen(text);
  // UTF-8 never yields more UTF-16 units than it has bytes (a 3-byte character gives one unit, a
  // 4-byte one gives two), so length units plus one for the terminator are enough.
  auto* units = static_cast<uint16_t*>(AllocatorAlloc(allocator, (size_t(length) + 1) * 2));
  if (!units) return nullptr;
  int count = UTF8to16(reinterpret_cast<const uint8_t*>(text), length, units, length);
  units[count] = 0;
  ReturnString result(allocator, ZI_CStringEncodingForm);
  int answer = PX_SI_ConvertUTF16StringToCString(player, units, result.Wrapper());
  // The host call is finished with the units here, so freeing them before the answer is tested
  // covers both returns.
  allocator->Free(units);
  if (answer != 1 || !result.CString()) return EmptyString(allocator);
  return result.RetainCString();
}

GlintString16* PlatformUTF8FromMBCS_GlintString16(Allocator* allocator, const PlayerTextServices* player,
                                                  const char* text) {
  int version = player ? player->swfVersion : 0;
  int codePage = player ? player->EffectiveCodePage() : 1;
  ReturnString result(allocator, ZI_UTF16EncodingForm);
  bool converted =
      text && *text && PX_SI_ConvertCStringToUTF16String(player, text, result.Wrapper()) == 1 && result.UTF16String();
  // Null, empty or unconvertible text still leads to a string object, made without text, whereas
  // CreateGlintString16 answers null for null text.
  if (!converted) return AllocatorNew<GlintString16>(allocator, allocator);
  return AllocatorNew<GlintString16>(allocator, allocator, result.UTF16String(), version, codePage);
}

GlintString16* CreateGlintString16(Allocator* allocator, const PlayerTextServices* player, const char* text) {
  if (!text) return nullptr;
  int version = player ? player->swfVersion : 0;
  int codePage = player ? player->EffectiveCodePage() : 1;
  return AllocatorNew<GlintString16>(allocator, allocator, text, version, codePage);
}

GlintString16* CreateGlintString16(Allocator* allocator, const PlayerTextServices* player, const uint16_t* units,
                                   int count, bool swap) {
  if (!units || count <= 0) return nullptr;
  // A private terminated copy: the caller's units need not end at count.
  auto* copy = static_cast<uint16_t*>(AllocatorAlloc(allocator, (size_t(count) + 1) * 2));
  if (!copy) return nullptr;
  // The shifts work on int, so 0x4100 gives 0x41 | 0x410000, and the cast drops the high part to
  // leave 0x0041.
  for (int i = 0; i < count; ++i) copy[i] = swap ? uint16_t(units[i] >> 8 | units[i] << 8) : units[i];
  copy[count] = 0;
  int version = player ? player->swfVersion : 0;
  int codePage = player ? player->EffectiveCodePage() : 1;
  GlintString16* string = AllocatorNew<GlintString16>(allocator, allocator, copy, version, codePage);
  allocator->Free(copy);
  return string;
}

double GlintStringCharCodeAt(const GlintString& string, int i) {
  if (i < 0 || i >= string.Length()) return std::numeric_limits<double>::quiet_NaN();
  // Going through uint8_t keeps bytes from 0x80 up positive where char is signed: 0xE9 gives 233,
  // not -23.
  return static_cast<uint8_t>(string[i]);
}

char* CreateUTF8FromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int encoding,
                         int flag) {
  if (!text) return EmptyString(allocator);
  switch (encoding) {
    case kCharEncodingUTF8:
      return CreateStr(allocator, text);
    case kCharEncodingUTF16BE:
      return UTF8FromUTF16Bytes(allocator, text, true);
    case kCharEncodingUTF16LE:
      return UTF8FromUTF16Bytes(allocator, text, false);
    // These four codes share one path, and PlatformUTF8FromMBCS ignores the code it is passed, so
    // the choice among them does not change the result.
    case 3:
    case 4:
    case 5:
    case 6:
      return PlatformUTF8FromMBCS(allocator, player, text, encoding, flag);
    default:
      return EmptyString(allocator);
  }
}

char* CreateStringFromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int version,
                           int encoding, int flag) {
  if (!text) return nullptr;
  // Old versions keep the bytes exactly as they came, whatever the encoding argument says.
  if (version < 6) return CreateStr(allocator, text);
  return CreateUTF8FromMBCS(allocator, player, text, encoding, flag);
}

char* CreateStringFromUTF8(Allocator* allocator, const PlayerTextServices* player, const char* text, int version,
                           int flag) {
  if (!text) return nullptr;
  if (version >= 6) return CreateStr(allocator, text);
  return CreateMBCSFromUTF8(allocator, player, text, flag);
}

char* CreateString(Allocator* allocator, const PlayerTextServices* player, const char* text, int version, bool native) {
  char* result = nullptr;
  // Plain ASCII needs no conversion in either direction, so it is copied without calling the host
  // in every version.
  if (text && IsPlainASCII(text)) {
    result = CreateStr(allocator, text);
  } else if (text && (version < 6 || native)) {
    // For non-ASCII text, version 5 comes here and is copied unchanged, while version 7 with
    // native set is converted to UTF-8. Version 7 without native takes the other branch, where
    // CreateStringFromUTF8 just copies it.
    result = CreateStringFromMBCS(allocator, player, text, version, kCharEncodingNative, 0);
  } else if (text) {
    result = CreateStringFromUTF8(allocator, player, text, version, 0);
  }
  // Null text and a failed allocation both end here, so callers get an empty string in place of
  // null unless that allocation fails as well.
  return result ? result : EmptyString(allocator);
}

void UrlEncode(GlintString& out, const PlayerTextServices* player, const char* text, int version, bool spaceAsPlus,
               bool useCodePage) {
  if (!text) return;
  char* converted = nullptr;
  // Text of version 5 and below is already in native bytes, so only later versions need converting
  // to the code page before their bytes are escaped.
  if (version > 5 && useCodePage) {
    converted = CreateMBCSFromUTF8(out.GetAllocator(), player, text, 0);
    // An empty answer for a non-empty text is a failed conversion: keep the text as it is.
    if (converted && *converted) text = converted;
  }
  for (const char* p = text; *p; ++p) {
    // Escaping works byte by byte, so a multi-byte character produces one escape for each byte
    // that is not URL-safe. '&' (0x26) becomes %26, and a space becomes %20 unless spaceAsPlus is
    // set.
    auto c = static_cast<uint8_t>(*p);
    if (IsUrlSafe(c)) {
      out.AppendChar(char(c));
    } else if (c == ' ' && spaceAsPlus) {
      out.AppendChar('+');
    } else {
      out.AppendChar('%');
      out.AppendHexByte(c);
    }
  }
  // text may point into converted, so it is released only after the loop; it is still null here
  // when no conversion was tried.
  GlintString::StrFree(out.GetAllocator(), converted);
}

void PlayerSelection(const PlayerTextServices* player, int flag) {
  (void)player;
  (void)flag;
}
