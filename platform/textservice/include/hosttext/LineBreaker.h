// Complex line breaking: a logical line of text is cut into lines that fit a width and each
// line is put into visual order with FriBidi.
#ifndef VIREO_HOSTTEXT_LINEBREAKER_H
#define VIREO_HOSTTEXT_LINEBREAKER_H

#include "hosttext/TextFont.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hosttext {

// The first line starts indent pixels in; lines end at the last space that fits when
// wordWrap is set, else at the last character that fits (always at least one character per
// line). visual receives the lines' characters in visual order, lengths each line's count.
// False when the text or the width cannot be laid out (empty text, width not positive).
bool BreakLines(const TextFont& font, const std::u32string& logical, int indent, int width, bool wordWrap,
                std::u32string& visual, std::vector<uint16_t>& lengths);

}  // namespace hosttext

#endif
