// The global text functions. Each needs an argument, read as text; without one nothing
// happens. Text in the host's code page is converted by the host (CoreHost).
#include "core/natives/EscapeNatives.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/natives/XMLHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/ELocal.h"
#include "foundation/GlintString.h"
#include "foundation/UrlDecoding.h"
#include "script/NativeInfo.h"
#include "script/NumberConversion.h"
#include "script/ScriptOperations.h"

#include <cmath>

namespace {

enum EscapeFunction : uint8_t {
  kEscape = 0,
  kUnescape = 1,
  kParseInt = 2,
  kParseFloat = 3,
  kSilentTrace = 4,
  kEscapeXML = 5,
};

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
// The host's reading of code-page bytes: double-byte or single-byte.
constexpr int kDoubleByteEncoding = 6;
constexpr int kSingleByteEncoding = 3;

struct EscapeCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  int version;

  void SetText(const char* text) const { info->result.SetString(malloc, text, version, ops->CodePage()); }
};

double ParseDigits(const char* p, int radix, bool negative) {
  double value = 0;
  bool any = false;
  for (int digit = ParseIntDigit(*p); digit >= 0 && digit < radix; digit = ParseIntDigit(*++p)) {
    value = value * radix + digit;
    any = true;
  }
  if (!any) return std::nan("");
  return negative ? -value : value;
}

// The text with its "0x" taken out and its sign kept, parsed.
double ParseIntAfterHexPrefix(const char* text, int radix) {
  bool negative = false;
  const char* afterSign = HandleSign(text, &negative);
  if (afterSign == text) return ParseInt(text + 2, radix);
  if (radix < kMinRadix || radix > kMaxRadix) return std::nan("");
  return ParseDigits(afterSign + 2, radix, negative);
}

double ParseIntText(const EscapeCall& call, const char* text) {
  const NativeInfo* info = call.info;
  int radix = 10;
  if (info->argc > 1) {
    radix = call.ops->ToInt(info->argv[1]);
  } else if (IsHexNumber(text)) {
    radix = 16;
  } else if (IsOctalNumber(text)) {
    radix = 8;
  }
  if (IsHexNumber(text)) return ParseIntAfterHexPrefix(text, radix);
  return ParseInt(text, radix);
}

void Escape(const EscapeCall& call, const char* text) {
  GlintString out(call.malloc, 32, 5);
  call.info->player->Host()->UrlEncodeText(out, text, call.version, call.ops->UseCodepage());
  call.SetText(out.CStr());
}

void Unescape(const EscapeCall& call, const char* text) {
  const bool codePage = call.ops->UseCodepage();
  GlintString decoded(call.malloc, 32, 5);
  const bool singleByte = call.version < 6 || codePage;
  for (const char* p = text; *p;) p = ExtractCharacter(p, decoded, singleByte);
  if (call.version <= 5 || !codePage) {
    call.SetText(decoded.CStr());
    return;
  }
  const int encoding = ELocal::IsMultiByte(call.ops->CodePage()) ? kDoubleByteEncoding : kSingleByteEncoding;
  char* converted = call.info->player->Host()->UTF8FromCodePage(call.malloc, decoded.CStr(), encoding);
  if (converted) call.SetText(converted);
  GlintString::StrFree(call.malloc, converted);
}

void ParseFloat(const EscapeCall& call, const char* text) {
  double value = 0;
  if (!ConvertStringToDouble(text, &value, false)) value = std::nan("");
  call.info->result.SetNumber(call.malloc, value);
}

void EscapeXML(const EscapeCall& call, const char* text) {
  GlintString out(call.malloc, 32, 5);
  XMLHelpers::EscapeXMLText(text, out);
  call.SetText(out.CStr());
}

void RunFunction(const EscapeCall& call, const char* text) {
  switch (call.info->userData) {
    case kEscape: Escape(call, text); return;
    case kUnescape: Unescape(call, text); return;
    case kParseInt: call.info->result.SetNumber(call.malloc, ParseIntText(call, text)); return;
    case kParseFloat: ParseFloat(call, text); return;
    case kSilentTrace: return;
    case kEscapeXML: EscapeXML(call, text); return;
    default: return;
  }
}

}  // namespace

double ParseInt(const char* text, int radix) {
  if (radix < kMinRadix || radix > kMaxRadix) return std::nan("");
  bool negative = false;
  const char* p = HandleSign(SkipSpaces(text), &negative);
  return ParseDigits(p, radix, negative);
}

void EscapeProc(NativeInfo* info) {
  ScriptOperations* ops = info->player->ScriptOps();
  if (!ops || info->argc < 1) return;
  ChunkMalloc* malloc = ops->Malloc();
  char* text = ops->ToString(info->argv[0]);
  if (!text) return;
  const EscapeCall call{info, ops, malloc, info->player->CalcCorePlayerVersion()};
  RunFunction(call, text);
  GlintString::StrFree(malloc, text);
}
