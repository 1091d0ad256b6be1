// Building the device font movie: a version-7 SWF of DefineFont3 tags (layout, wide codes) for
// the sans, serif and monospace families in each style the family has, sans regular first.
#ifndef VIREO_TOOLS_FONTMOVIE_DEVICEFONTMOVIE_H
#define VIREO_TOOLS_FONTMOVIE_DEVICEFONTMOVIE_H

#include "swf/SwfTag.h"

#include <string>
#include <vector>

namespace fontmovie {

// DefineFont3's em: 20 times the 1024 units of DefineFont2.
constexpr int kEmUnits = 20480;

struct CodeRange {
  char32_t first;
  char32_t last;
};
// The Unicode blocks the movie holds.
const std::vector<CodeRange>& CoveredRanges();

struct DeviceFontMovie {
  swf::Bytes swf;
  std::string sansFamily;
  std::string serifFamily;
  std::string monospaceFamily;
  int fonts = 0;
  int glyphs = 0;
  int glyphsLeftOut = 0;  // did not fit DefineFont3's fields
};

// False with a message when a family's regular face is missing, a face cannot be read, its em
// does not divide kEmUnits, or it has cubic outlines.
bool BuildDeviceFontMovie(DeviceFontMovie& out, std::string& message);

}  // namespace fontmovie

#endif
