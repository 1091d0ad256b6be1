// The global text functions. Each needs an argument, read as text; without one nothing
// happens. Text in the host's code page is converted by the host (CoreHost).
#include "core/natives/EscapeNatives.h"

#include "core/CoreHost.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/natives/XMLHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/ELocal.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "foundation/UrlDecoding.h"
#include "script/NativeInfo.h"
#include "script/NumberConversion.h"
#include "script/ScriptOperations.h"

#include <cmath>

namespace {

// Turns the first argument into text and hands it to the function chosen by info->userData.
// EscapeProc gathers the call's runtime pointers and version in an EscapeCall, and RunFunction
// passes that to the worker, which writes info->result. The integer parser is split so that
// ParseInt can also be called from outside, while ParseIntText adds the script rules for choosing
// a radix and dropping a hex prefix.
enum EscapeFunction : uint8_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_ESCAPE) };

constexpr int kParseIntMinRadix = 2;
constexpr int kParseIntMaxRadix = 36;
// The host's reading of code-page bytes: double-byte or single-byte.
constexpr int kDoubleByteEncoding = 6;
constexpr int kSingleByteEncoding = 3;

// Lives for one call and owns none of its pointers. Script results are made with malloc, working
// texts with allocator(); a text has to be freed by the one that made it.
struct EscapeCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  int version;
  // Working texts and host conversions, which free through block headers.
  Allocator* allocator() const { return info->context->MainAllocator(); }

  void SetText(const char* text) const { info->result.SetString(malloc, text, version, ops->CodePage()); }
  // A number that cannot be boxed leaves the result undefined rather than 0.
  void SetNumber(double value) const {
    if (!info->result.SetNumber(malloc, value)) info->result.Reset(malloc);
  }
};

// Reads digits until one does not fit the radix, so "12px" in radix 10 gives 12 and "ff" in radix
// 16 gives 15 * 16 + 15 = 255. Adding up in a double means long numbers lose precision instead of
// wrapping. The caller must have checked the radix.
double ParseIntDigits(const char* p, int radix, bool negative) {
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
  // No sign was consumed, so the prefix is the first two characters and ParseInt can do the rest,
  // its radix check included.
  if (afterSign == text) return ParseInt(text + 2, radix);
  // The signed path bypasses ParseInt and so needs its own radix check. "-0x1F" in radix 16
  // continues at "1F" and gives -31.
  if (radix < kParseIntMinRadix || radix > kParseIntMaxRadix) return std::nan("");
  return ParseIntDigits(afterSign + 2, radix, negative);
}

double ParseIntText(const EscapeCall& call, const char* text) {
  const NativeInfo* info = call.info;
  int radix = 10;
  // A second argument settles the radix; the prefixes are consulted only without one.
  if (info->argc > 1) {
    radix = call.ops->ToInt(info->argv[1]);
  } else if (IsHexNumber(text)) {
    radix = 16;
  } else if (IsOctalNumber(text)) {
    radix = 8;
  }
  // The prefix is dropped whatever the radix, so "0x10" with radix 10 reads "10" and gives 10.
  if (IsHexNumber(text)) return ParseIntAfterHexPrefix(text, radix);
  return ParseInt(text, radix);
}

void EscapeText(const EscapeCall& call, const char* text) {
  GlintString out(call.allocator(), 32, 5);
  call.info->context->Host()->UrlEncodeText(out, text, call.version, call.ops->UseCodepage());
  call.SetText(out.CStr());
}

void UnescapeText(const EscapeCall& call, const char* text) {
  const bool codePage = call.ops->UseCodepage();
  GlintString decoded(call.allocator(), 32, 5);
  // Escapes are read as single bytes before version 6, or whenever the code page is in use.
  const bool singleByte = call.version < 6 || codePage;
  // The loop relies on ExtractCharacter moving p forward each time without passing the terminator.
  for (const char* p = text; *p;) p = ExtractCharacter(p, decoded, singleByte);
  // Only version 6 and later with a code page needs the second step, in which the host turns the
  // decoded bytes into UTF-8.
  if (call.version <= 5 || !codePage) {
    call.SetText(decoded.CStr());
    return;
  }
  const int encoding = ELocal::IsMultiByte(call.ops->CodePage()) ? kDoubleByteEncoding : kSingleByteEncoding;
  OwnedText converted(call.allocator(),
                      call.info->context->Host()->UTF8FromCodePage(call.allocator(), decoded.CStr(), encoding));
  // If the host's conversion gives nothing, the result stays as it was.
  if (converted.Get()) call.SetText(converted.Get());
}

void ParseFloatText(const EscapeCall& call, const char* text) {
  double value = 0;
  // Text that is not a number answers NaN, not the 0 that value starts with.
  if (!ConvertStringToDouble(text, &value, false)) value = std::nan("");
  call.SetNumber(value);
}

void EscapeXML(const EscapeCall& call, const char* text) {
  GlintString out(call.allocator(), 32, 5);
  XMLHelpers::EscapeXMLText(text, out);
  call.SetText(out.CStr());
}

void RunFunction(const EscapeCall& call, const char* text) {
  switch (call.info->userData) {
    case kEscape:
      EscapeText(call, text);
      return;
    case kUnescape:
      UnescapeText(call, text);
      return;
    case kParseInt:
      call.SetNumber(ParseIntText(call, text));
      return;
    case kParseFloat:
      ParseFloatText(call, text);
      return;
    // The argument has already been converted to text by EscapeProc, so any effect of that
    // conversion still happens.
    case kSilentTrace:
      return;
    case kEscapeXML:
      EscapeXML(call, text);
      return;
    default:
      return;
  }
}

}  // namespace

double ParseInt(const char* text, int radix) {
  if (radix < kParseIntMinRadix || radix > kParseIntMaxRadix) return std::nan("");
  bool negative = false;
  // Blanks are skipped only before the sign. A hex prefix is not understood here: "0x1F" in radix
  // 16 would stop at the x and give 0, which is why ParseIntText removes it first.
  const char* p = HandleSign(SkipSpaces(text), &negative);
  return ParseIntDigits(p, radix, negative);
}

void EscapeProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || info->argc < 1) return;
  ChunkMalloc* malloc = ops->Malloc();
  // The converted text is released when this function returns, so the workers may only borrow it.
  OwnedText text(malloc, ops->ToString(info->argv[0]));
  if (!text.Get()) return;
  const EscapeCall call{info, ops, malloc, info->context->Scripts().CalcCorePlayerVersion()};
  RunFunction(call, text.Get());
}
