// TextFormat values applied to a field's character and paragraph formats.
#include "core/text/TextFormatValues.h"

#include "core/text/ECharFormat.h"
#include "core/text/HtmlText.h"
#include "script/ScriptObject.h"

namespace {

// Links set to an empty text clear the link from this version; before, they stay.
constexpr int kEmptyLinkClearsVersion = 7;

// The product is taken in 64 bits, so a huge point size is caught by the limits instead of
// wrapping round to a plausible one. Both limits are in twips.
int32_t ClampedSizeTwips(int32_t points) {
  const int64_t twips = int64_t(points) * kHtmlTwipsPerPoint;
  if (twips < kHtmlMinSize) return kHtmlMinSize;
  if (twips > kHtmlMaxSize) return kHtmlMaxSize;
  return int32_t(twips);
}

// Saturates at the int32_t range; unlike sizes, margins and indents may stay negative.
int32_t Twips(int32_t points) {
  const int64_t twips = int64_t(points) * kHtmlTwipsPerPoint;
  if (twips > INT32_MAX) return INT32_MAX;
  if (twips < INT32_MIN) return INT32_MIN;
  return int32_t(twips);
}

// Clears the bit as well as setting it, so a property that is set to false takes the style off
// text that had it.
void SetStyleBit(uint32_t& style, uint32_t bit, bool on) { style = on ? (style | bit) : (style & ~bit); }

}  // namespace

TextFormatValues::TextFormatValues(Allocator* allocator) : tabStops(allocator), allocator(allocator) {
  font.Init(allocator, 16);
  url.Init(allocator, 16);
  target.Init(allocator, 16);
}

// The TextFormat class keeps its native data, whose first and only part these values are, in
// the object's user data.
const TextFormatValues* TextFormatValues::Of(const ScriptObject* object) {
  // The kind check is what makes the cast below valid, as user data has no type of its own.
  if (!object || object->NativeKind() != kNativeKindTextFormat) return nullptr;
  return reinterpret_cast<const TextFormatValues*>(object->Aux().userData);
}

void TextFormatValues::ApplyTo(ECharFormat& format, int version) const {
  if (IsSet(kFont)) format.SetFont(font.CStr(), version);
  if (IsSet(kSize)) format.SetSize(-ClampedSizeTwips(size));
  if (IsSet(kBold)) SetStyleBit(format.style, ECharFormat::kStyleBold, bold);
  if (IsSet(kItalic)) SetStyleBit(format.style, ECharFormat::kStyleItalic, italic);
  if (IsSet(kUnderline)) SetStyleBit(format.style, ECharFormat::kStyleUnderline, underline);
  // A colour of 0x336699 gives 0x33, 0x66 and 0x99; bits above the low 24 are dropped and alpha is
  // full.
  if (IsSet(kColor)) format.colour = SRGB{uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), 0xFF};
  // An empty url in version 6 leaves the old link standing; in version 7 it reaches SetLink as an
  // empty text. The target below follows the same rule.
  if (IsSet(kUrl) && (url.Length() > 0 || version >= kEmptyLinkClearsVersion)) format.SetLink(url.CStr());
  if (IsSet(kTarget) && (target.Length() > 0 || version >= kEmptyLinkClearsVersion)) format.SetWindow(target.CStr());
  if (IsSet(kUseDefaultColor)) format.useDefaultColour = useDefaultColor ? 1 : 0;
  // IsSet is true when any flag of the mask is set. Colour, underline and links leave the cached
  // metrics alone.
  if (IsSet(kFont | kSize | kBold | kItalic)) format.FlushCachedMetrics();
}

// False comes only from SetTabs, and by then the other set properties are already in the format.
bool TextFormatValues::ApplyTo(EParaFormat& format) const {
  if (IsSet(kAlign)) format.align = align;
  if (IsSet(kLeftMargin)) format.leftMargin = Twips(leftMargin);
  if (IsSet(kRightMargin)) format.rightMargin = Twips(rightMargin);
  if (IsSet(kIndent)) format.indent = Twips(indent);
  if (IsSet(kLeading)) format.leading = Twips(leading);
  if (IsSet(kBlockIndent)) format.blockIndent = Twips(blockIndent);
  if (IsSet(kBullet)) format.bullet = bullet;
  if (IsSet(kTabStops)) return format.SetTabs(tabStops.tabs, tabStops.tabCount);
  return true;
}
