// Finding a font file for a family and style with fontconfig, refusing the fallbacks
// fontconfig offers when the family itself is not installed.
#ifndef VIREO_HOSTTEXT_FONTMATCH_H
#define VIREO_HOSTTEXT_FONTMATCH_H

#include <string>

namespace hosttext {

struct FaceLocation {
  std::string file;
  int index = 0;
  std::string family;  // the installed family name, as fontconfig spells it
  bool bold = false;   // what the face really is, which may differ from the request
  bool italic = false;
};

// True and the face when fontconfig's best match carries the requested family
// (case-insensitive); false for any substitute family.
bool MatchFace(const std::string& family, bool bold, bool italic, FaceLocation& out);

// The installed face whose file is named fileName (no folder), at face index 0, whatever
// fontconfig would prefer; false when no installed file has that name.
bool FindFaceFile(const std::string& fileName, FaceLocation& out);

// Fontconfig's best face for a generic alias ("sans-serif", "serif", "monospace"), whatever
// its family; false when nothing is installed.
bool MatchGeneric(const std::string& alias, bool bold, bool italic, FaceLocation& out);

}  // namespace hosttext

#endif
