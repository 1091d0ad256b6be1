// Building the device font movie: a version-7 SWF of DefineFont3 tags (layout, wide codes) for
// the sans, serif and monospace families in each style the family has, sans regular first. The
// families are DejaVu's, found by their files, so the movie is the same on every machine.
#ifndef VIREO_TOOLS_FONTMOVIE_DEVICEFONTMOVIE_H
#define VIREO_TOOLS_FONTMOVIE_DEVICEFONTMOVIE_H

#include "hosttext/FontMatch.h"
#include "swf/TextTags.h"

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
  int glyphsLeftOut = 0;              // did not fit DefineFont3's fields
  std::vector<std::string> warnings;  // faces skipped, families taken from the machine instead
};

// One face as a DefineFont3 definition in kEmUnits whatever the face's own em (rounded to whole
// units), cubic outlines split into quadratic curves; false with a message when the face
// cannot be read. leftOut counts the glyphs that do not fit the tag's fields.
bool ReadFaceFont(const hosttext::FaceLocation& location, uint16_t id, bool bold, bool italic,
                  swf::FontDefinition& font, int& leftOut, std::string& message);

// A face that cannot be read is skipped with a warning: a family whose regular face is missing
// or unreadable gives way to the machine's face for its generic family. False with a message
// only when no face at all could be read.
bool BuildDeviceFontMovie(DeviceFontMovie& out, std::string& message);

}  // namespace fontmovie

#endif
