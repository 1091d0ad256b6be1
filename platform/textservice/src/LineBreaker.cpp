// Complex line breaking over the service's unhinted widths, with each line reordered for
// display by FriBidi's paragraph algorithm.
#include "hosttext/LineBreaker.h"

#include <fribidi.h>

#include <algorithm>

namespace hosttext {
namespace {

// The count of characters from start that fit in room pixels; at least one.
size_t FittingCount(const TextFont& font, const std::u32string& text, size_t start, int64_t room, bool wordWrap) {
  // Widths are in 16.16 pixels, like Advance, so fractions add up without rounding.
  int64_t used = 0;
  size_t end = start;
  size_t lastSpace = 0;
  bool sawSpace = false;
  while (end < text.size()) {
    int64_t advance = font.Advance(text[end]);
    // The first character is taken even when wider than the room, so BreakLines moves on with each
    // pass.
    if (end > start && used + advance > room) break;
    used += advance;
    if (text[end] == U' ') {
      lastSpace = end;
      sawSpace = true;
    }
    ++end;
  }
  // The space stays on the line it ends. With 10-pixel characters and room for 45, "ab cd" stops
  // before "d"; the last space is at 2, so the count is 3 and "cd" follows. Text that fits to its
  // end is not cut.
  if (end < text.size() && wordWrap && sawSpace) return lastSpace + 1 - start;
  return end - start;
}

bool AppendVisual(const std::u32string& text, size_t start, size_t count, std::u32string& visual) {
  std::vector<FriBidiChar> logical(text.begin() + ptrdiff_t(start), text.begin() + ptrdiff_t(start + count));
  std::vector<FriBidiChar> ordered(count + 1);
  // Set anew for each line, so each takes its direction from its own characters.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (!fribidi_log2vis(logical.data(), FriBidiStrIndex(count), &direction, ordered.data(), nullptr, nullptr, nullptr)) {
    return false;
  }
  visual.append(ordered.begin(), ordered.begin() + ptrdiff_t(count));
  return true;
}

}  // namespace

bool BreakLines(const TextFont& font, const std::u32string& logical, int indent, int width, bool wordWrap,
                std::u32string& visual, std::vector<uint16_t>& lengths) {
  visual.clear();
  lengths.clear();
  // Each length is stored in 16 bits and one line may hold the whole text, hence the limit of
  // 0xFFFF characters.
  if (logical.empty() || width <= 0 || logical.size() > 0xFFFF) return false;
  // Only the first line loses the indent, and a negative indent counts as 0: with width 100 and
  // indent 20, the room is 80 pixels, then 100.
  int64_t room = (int64_t(width) - std::max(indent, 0)) << 16;
  for (size_t start = 0; start < logical.size();) {
    size_t count = FittingCount(font, logical, start, room, wordWrap);
    if (!AppendVisual(logical, start, count, visual)) return false;
    lengths.push_back(uint16_t(count));
    start += count;
    room = int64_t(width) << 16;
  }
  return true;
}

}  // namespace hosttext
