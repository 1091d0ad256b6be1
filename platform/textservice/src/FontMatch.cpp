// Font matching with fontconfig: the best face for a family and style, accepted only when it
// really is that family, so that a list of names can fall through to the next name.
#include "hosttext/FontMatch.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace hosttext {
namespace {

// Fontconfig's configuration lives for the process; it is handed back at exit so that leak
// checkers see only what callers lose.
bool InitOnce() {
  // The initializer runs once, even with several threads calling. A failure is remembered too, so
  // later calls answer false without trying again.
  static const bool ready = [] {
    if (!FcInit()) return false;
    std::atexit(FcFini);
    return true;
  }();
  return ready;
}

// Asks fontconfig for the closest scalable face. The answer may belong to another family, so
// MatchFace checks it with HasFamily. The caller owns the returned pattern and must destroy it.
FcPattern* BestMatch(const std::string& family, bool bold, bool italic) {
  if (!InitOnce()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions to have run: first the configuration's rules, which
  // also expand aliases, then defaults for properties still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

bool HasFamily(FcPattern* match, const std::string& family, std::string& spelled) {
  FcChar8* name = nullptr;
  // A face can carry several family names, such as translated ones; each is tried until the index
  // runs past the last.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) {
      spelled = reinterpret_cast<const char*>(name);
      return true;
    }
  }
  return false;
}

bool Locate(FcPattern* match, FaceLocation& out) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return false;
  // The string belongs to the pattern, so it is copied before the caller destroys the pattern.
  out.file = reinterpret_cast<const char*>(file);
  int index = 0;
  out.index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
  // These defaults stay in place when the pattern lacks the property, so such a face reads as
  // regular and upright.
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  // A semi-bold face stays below FC_WEIGHT_BOLD and is not bold; an oblique face counts as italic,
  // being other than roman.
  out.bold = weight >= FC_WEIGHT_BOLD;
  out.italic = slant != FC_SLANT_ROMAN;
  return true;
}

}  // namespace

bool MatchFace(const std::string& family, bool bold, bool italic, FaceLocation& out) {
  if (family.empty()) return false;
  FcPattern* match = BestMatch(family, bold, italic);
  if (!match) return false;
  // HasFamily may fill out.family before Locate fails, so out counts only when the result is true.
  bool found = HasFamily(match, family, out.family) && Locate(match, out);
  FcPatternDestroy(match);
  return found;
}

bool FindFaceFile(const std::string& fileName, FaceLocation& out) {
  if (fileName.empty() || !InitOnce()) return false;
  // A pattern without properties matches every installed font; the object set names the properties
  // each listed font carries, which must include those Locate reads.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  bool found = false;
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // Other faces of a collection file are skipped; a font without an index property passes as
    // index 0.
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    const char* path = reinterpret_cast<const char*>(file);
    const char* slash = std::strrchr(path, '/');
    // Compares the part after the last slash, exactly and with case: "/fonts/A.ttf" matches
    // "A.ttf" but not "a.ttf".
    if (fileName != (slash ? slash + 1 : path)) continue;
    FcChar8* name = nullptr;
    found = FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && Locate(font, out);
    if (found) out.family = reinterpret_cast<const char*>(name);
  }
  if (fonts) FcFontSetDestroy(fonts);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return found;
}

bool MatchGeneric(const std::string& alias, bool bold, bool italic, FaceLocation& out) {
  // No family check here: an alias resolves to a face with a different name, and that face's first
  // family name is reported.
  FcPattern* match = BestMatch(alias, bold, italic);
  if (!match) return false;
  FcChar8* name = nullptr;
  bool found = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && Locate(match, out);
  if (found) out.family = reinterpret_cast<const char*>(name);
  FcPatternDestroy(match);
  return found;
}

}  // namespace hosttext
