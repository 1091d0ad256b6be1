// Device font movie: each face's outlines, read unscaled with FreeType, become glyph shapes in
// DefineFont3 units (y downwards), with the face's ascent, descent, leading and advances.
#include "fontmovie/DeviceFontMovie.h"

#include "hosttext/FontMatch.h"
#include "swf/SwfWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace fontmovie {
namespace {

constexpr int kMovieVersion = 7;
// How far a quadratic may stray from the cubic it stands for, in movie units (1/2048 of the
// em), and how often a cubic may be halved to get there.
constexpr double kCubicTolerance = 10.0;
constexpr int kCubicMaxDepth = 8;

struct Style {
  bool bold;
  bool italic;
};
constexpr Style kStyles[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Outline points in face units become movie units, y downwards, rounded to whole units; the
// pen keeps the rounded point so that each relative move lands exactly where the face says.
struct OutlineWalk {
  swf::Shape* shape;
  double scale;
  int32_t x = 0, y = 0;
  int32_t X(double faceX) const { return int32_t(std::llround(faceX * scale)); }
  int32_t Y(double faceY) const { return int32_t(std::llround(-faceY * scale)); }
  void CurveTo(int32_t cx, int32_t cy, int32_t toX, int32_t toY) {
    shape->CurveBy(cx - x, cy - y, toX - cx, toY - cy);
    x = toX;
    y = toY;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  walk->x = walk->X(to->x);
  walk->y = walk->Y(to->y);
  walk->shape->MoveTo(walk->x, walk->y).Fill1(1);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  int32_t x = walk->X(to->x), y = walk->Y(to->y);
  if (x != walk->x || y != walk->y) walk->shape->LineBy(x - walk->x, y - walk->y);
  walk->x = x;
  walk->y = y;
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  walk->CurveTo(walk->X(control->x), walk->Y(control->y), walk->X(to->x), walk->Y(to->y));
  return 0;
}

struct Point {
  double x, y;
};
Point Mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Splits a cubic (in movie units) until one quadratic stays within kCubicTolerance of each
// half: the distance between a cubic and its best single quadratic is at most
// sqrt(3)/36 * |p3 - 3 c2 + 3 c1 - p0|.
void AddCubic(OutlineWalk& walk, Point p0, Point c1, Point c2, Point p3, int depth) {
  double dx = p3.x - 3 * c2.x + 3 * c1.x - p0.x, dy = p3.y - 3 * c2.y + 3 * c1.y - p0.y;
  if (std::sqrt(3.0) / 36 * std::hypot(dx, dy) <= kCubicTolerance || depth >= kCubicMaxDepth) {
    double qx = (3 * (c1.x + c2.x) - p0.x - p3.x) / 4, qy = (3 * (c1.y + c2.y) - p0.y - p3.y) / 4;
    walk.CurveTo(int32_t(std::llround(qx)), int32_t(std::llround(qy)), int32_t(std::llround(p3.x)),
                 int32_t(std::llround(p3.y)));
    return;
  }
  Point a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p3), ab = Mid(a, b), bc = Mid(b, c), middle = Mid(ab, bc);
  AddCubic(walk, p0, a, ab, middle, depth + 1);
  AddCubic(walk, middle, bc, c, p3, depth + 1);
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  auto at = [walk](const FT_Vector* p) { return Point{double(p->x) * walk->scale, -double(p->y) * walk->scale}; };
  AddCubic(*walk, Point{double(walk->x), double(walk->y)}, at(c1), at(c2), at(to), 0);
  return 0;
}

bool Fits16(int64_t value) {
  return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

class FaceReader {
 public:
  ~FaceReader() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  bool Open(const hosttext::FaceLocation& location, std::string& message) {
    if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, location.file.c_str(), location.index, &face_) != 0) {
      message = "cannot read the face " + location.file;
      return false;
    }
    if (face_->units_per_EM == 0 || !FT_IS_SCALABLE(face_)) {
      message = "the face " + location.file + " has no outlines to scale";
      return false;
    }
    scale_ = double(kEmUnits) / face_->units_per_EM;
    return true;
  }

  // A glyph the face lacks or that does not fit the tag's fields is skipped (kept says which).
  void ReadGlyph(char32_t code, swf::Glyph& glyph, bool& kept, bool& leftOut) {
    kept = leftOut = false;
    FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(code));
    if (index == 0) return;
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    swf::Glyph made;
    OutlineWalk walk{&made.shape, scale_};
    FT_Outline_Funcs funcs = {&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &walk) != 0) return;
    int64_t advance = Scaled(slot->metrics.horiAdvance);
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (!Fits16(advance)) {
      leftOut = true;
      return;
    }
    made.code = uint16_t(code);
    made.advance = int16_t(advance);
    made.bounds = {walk.X(double(box.xMin)), walk.Y(double(box.yMax)), walk.X(double(box.xMax)),
                   walk.Y(double(box.yMin))};
    glyph = std::move(made);
    kept = true;
  }

  swf::FontLayout Layout() const {
    swf::FontLayout layout;
    layout.ascent = uint16_t(std::clamp<int64_t>(Scaled(face_->ascender), 0, 0xFFFF));
    layout.descent = uint16_t(std::clamp<int64_t>(-Scaled(face_->descender), 0, 0xFFFF));
    int64_t leading = Scaled(face_->height - face_->ascender + face_->descender);
    layout.leading = int16_t(std::clamp<int64_t>(leading, 0, 0x7FFF));
    return layout;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  double scale_ = 1;

  int64_t Scaled(long faceUnits) const { return std::llround(double(faceUnits) * scale_); }
};

// A family the movie is made of, named by its own files (regular, bold, italic, bold italic),
// so that no machine's font preferences change what the movie holds.
struct FamilyFiles {
  const char* family;
  const char* files[4];
};

// The DejaVu families the install step installs (fonts-dejavu-core and fonts-dejavu-extra).
struct Role {
  const char* alias;
  FamilyFiles family;
  std::string DeviceFontMovie::*name;
};
const Role kRoles[] = {
    {"sans-serif",
     {"DejaVu Sans", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
     &DeviceFontMovie::sansFamily},
    {"serif",
     {"DejaVu Serif",
      {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"}},
     &DeviceFontMovie::serifFamily},
    {"monospace",
     {"DejaVu Sans Mono",
      {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
       "DejaVuSansMono-BoldOblique.ttf"}},
     &DeviceFontMovie::monospaceFamily},
};

// Adds one face of the family in the given style; false with a warning when it cannot be read.
bool AddFace(const hosttext::FaceLocation& location, const std::string& family, const Style& style, uint16_t& nextId,
             DeviceFontMovie& out, swf::SwfMovie& movie) {
  swf::FontDefinition font;
  int leftOut = 0;
  std::string message;
  if (!ReadFaceFont(location, nextId, style.bold, style.italic, font, leftOut, message)) {
    out.warnings.push_back(message + "; skipped");
    return false;
  }
  font.name = family;
  ++nextId;
  out.glyphs += int(font.glyphs.size());
  out.glyphsLeftOut += leftOut;
  out.fonts += 1;
  movie.Add(swf::DefineFont2(font));
  return true;
}

// The role's own family from its files; false when its regular face is missing or unreadable.
bool AddOwnFamily(const Role& role, uint16_t& nextId, DeviceFontMovie& out, swf::SwfMovie& movie) {
  for (size_t i = 0; i < 4; ++i) {
    hosttext::FaceLocation location;
    if (!hosttext::FindFaceFile(role.family.files[i], location)) {
      if (i == 0) out.warnings.push_back(std::string("no installed file ") + role.family.files[0]);
      if (i == 0) return false;
      continue;
    }
    if (!AddFace(location, role.family.family, kStyles[i], nextId, out, movie) && i == 0) return false;
  }
  out.*role.name = role.family.family;
  return true;
}

// The machine's own face for the generic family, the last resort when the role's family is
// not installed: the movie then depends on the machine, which the warning says.
void AddMachineFamily(const Role& role, uint16_t& nextId, DeviceFontMovie& out, swf::SwfMovie& movie) {
  hosttext::FaceLocation regular;
  if (!hosttext::MatchGeneric(role.alias, false, false, regular)) {
    out.warnings.push_back(std::string("no face installed for ") + role.alias + "; the movie has none");
    return;
  }
  out.warnings.push_back(std::string("using ") + regular.family + " for " + role.alias + " instead of " +
                         role.family.family);
  for (const Style& style : kStyles) {
    hosttext::FaceLocation location;
    if (!hosttext::MatchFace(regular.family, style.bold, style.italic, location)) continue;
    if (location.bold != style.bold || location.italic != style.italic) continue;
    if (!AddFace(location, regular.family, style, nextId, out, movie) && !style.bold && !style.italic) return;
  }
  out.*role.name = regular.family;
}

}  // namespace

const std::vector<CodeRange>& CoveredRanges() {
  static const std::vector<CodeRange> ranges = {
      {0x0020, 0x024F},  // Latin
      {0x0370, 0x03FF},  // Greek
      {0x0400, 0x04FF},  // Cyrillic
      {0x0590, 0x05FF},  // Hebrew
      {0x0600, 0x06FF},  // Arabic
      {0x2000, 0x206F},  // general punctuation
      {0x20A0, 0x20CF},  // currency
      {0x2100, 0x214F},  // letterlike symbols
      {0x2190, 0x21FF},  // arrows
      {0x2200, 0x22FF},  // mathematical operators
      {0x25A0, 0x25FF},  // geometric shapes
      {0xFFFD, 0xFFFD},  // replacement character
  };
  return ranges;
}

bool ReadFaceFont(const hosttext::FaceLocation& location, uint16_t id, bool bold, bool italic,
                  swf::FontDefinition& font, int& leftOut, std::string& message) {
  FaceReader reader;
  if (!reader.Open(location, message)) return false;
  font = swf::FontDefinition();
  font.id = id;
  font.fontVersion = 3;
  font.name = location.family;
  font.bold = bold;
  font.italic = italic;
  font.wideCodes = true;
  font.layout = reader.Layout();
  leftOut = 0;
  for (const CodeRange& range : CoveredRanges()) {
    for (char32_t code = range.first; code <= range.last; ++code) {
      swf::Glyph glyph;
      bool kept = false, glyphLeftOut = false;
      reader.ReadGlyph(code, glyph, kept, glyphLeftOut);
      if (kept) font.glyphs.push_back(std::move(glyph));
      leftOut += glyphLeftOut ? 1 : 0;
    }
  }
  return true;
}

bool BuildDeviceFontMovie(DeviceFontMovie& out, std::string& message) {
  out = DeviceFontMovie();
  swf::SwfMovie movie(kMovieVersion, {0, 0, 20, 20});
  uint16_t nextId = 1;
  for (const Role& role : kRoles) {
    if (!AddOwnFamily(role, nextId, out, movie)) AddMachineFamily(role, nextId, out, movie);
  }
  if (out.fonts == 0) {
    message = "no face could be read";
    return false;
  }
  out.swf = movie.Write(swf::Compression::None);
  return true;
}

}  // namespace fontmovie
