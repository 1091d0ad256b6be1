// What the HTML import and export of text fields share: the size and colour attributes of
// FONT, the markup of inline images, and the entities written for reserved characters.
#ifndef VIREO_CORE_TEXT_HTMLTEXT_H
#define VIREO_CORE_TEXT_HTMLTEXT_H

#include "foundation/ColorTypes.h"

#include <cstdint>

class ECharFormat;
class GlintString;
class XMLTag;

constexpr int32_t kHtmlTwipsPerPoint = 20;
// HTML text is UTF-8 from this version, code-page bytes before.
constexpr int kHtmlUTF8Version = 6;
// Font sizes of HTML text, in twips.
constexpr int32_t kHtmlMinSize = 20;
constexpr int32_t kHtmlMaxSize = 2540;

// The stored size (negative twips) a "size" attribute gives: whole points, or points added
// to or taken from the current size after "+" or "-"; the current size when there are no
// digits. Digits saturate before the clamp to kHtmlMinSize..kHtmlMaxSize.
int32_t HtmlFontSize(const char* value, int32_t currentSize);
// "#" and hexadecimal digits up to the first other character, as an opaque colour; false
// (nothing set) for anything else, such as a colour name.
bool HtmlColour(const char* value, SRGB* colour);
// The markup an inline image keeps in its placeholder's format: "<IMG SRC=..." rebuilt from
// the tag's attributes in a fixed order.
void BuildImageMarkup(const XMLTag& tag, GlintString& out);
// The entity name of a character written as "&name;", or null.
const char* HtmlEntityName(uint16_t code);

#endif
