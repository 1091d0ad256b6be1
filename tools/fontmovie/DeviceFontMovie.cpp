// Device font movie: each face's outlines, read unscaled with FreeType, become glyph shapes in
// DefineFont3 units (y downwards), with the face's ascent, descent, leading and advances.
#include "fontmovie/DeviceFontMovie.h"

#include "hosttext/FontMatch.h"
#include "swf/SwfWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <limits>

namespace fontmovie {
namespace {

constexpr int kMovieVersion = 7;

struct Style {
  bool bold;
  bool italic;
};
constexpr Style kStyles[] = {{false, false}, {true, false}, {false, true}, {true, true}};

struct OutlineWalk {
  swf::Shape* shape;
  int scale;
  int32_t x = 0, y = 0;
  bool cubic = false;
  int32_t X(const FT_Vector* p) const { return int32_t(p->x) * scale; }
  int32_t Y(const FT_Vector* p) const { return -int32_t(p->y) * scale; }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  walk->x = walk->X(to);
  walk->y = walk->Y(to);
  walk->shape->MoveTo(walk->x, walk->y).Fill1(1);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  int32_t x = walk->X(to), y = walk->Y(to);
  if (x != walk->x || y != walk->y) walk->shape->LineBy(x - walk->x, y - walk->y);
  walk->x = x;
  walk->y = y;
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* walk = static_cast<OutlineWalk*>(user);
  int32_t cx = walk->X(control), cy = walk->Y(control);
  int32_t x = walk->X(to), y = walk->Y(to);
  walk->shape->CurveBy(cx - walk->x, cy - walk->y, x - cx, y - cy);
  walk->x = x;
  walk->y = y;
  return 0;
}

int CubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
  static_cast<OutlineWalk*>(user)->cubic = true;
  return 1;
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
    if (face_->units_per_EM == 0 || kEmUnits % face_->units_per_EM != 0) {
      message = "the em of " + location.file + " does not divide " + std::to_string(kEmUnits);
      return false;
    }
    scale_ = kEmUnits / face_->units_per_EM;
    file_ = location.file;
    return true;
  }

  // False with a message for a cubic outline; a glyph the face lacks or that does not fit
  // the tag's fields is skipped (kept says which).
  bool ReadGlyph(char32_t code, swf::Glyph& glyph, bool& kept, bool& leftOut, std::string& message) {
    kept = leftOut = false;
    FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(code));
    if (index == 0) return true;
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return true;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    swf::Glyph made;
    OutlineWalk walk{&made.shape, scale_};
    FT_Outline_Funcs funcs = {&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    FT_Outline_Decompose(&slot->outline, &funcs, &walk);
    if (walk.cubic) {
      message = "the face " + file_ + " has cubic outlines";
      return false;
    }
    int64_t advance = int64_t(slot->metrics.horiAdvance) * scale_;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (!Fits16(advance)) {
      leftOut = true;
      return true;
    }
    made.code = uint16_t(code);
    made.advance = int16_t(advance);
    made.bounds = {int32_t(box.xMin) * scale_, -int32_t(box.yMax) * scale_, int32_t(box.xMax) * scale_,
                   -int32_t(box.yMin) * scale_};
    glyph = std::move(made);
    kept = true;
    return true;
  }

  swf::FontLayout Layout() const {
    swf::FontLayout layout;
    layout.ascent = uint16_t(std::clamp<int64_t>(int64_t(face_->ascender) * scale_, 0, 0xFFFF));
    layout.descent = uint16_t(std::clamp<int64_t>(-int64_t(face_->descender) * scale_, 0, 0xFFFF));
    int64_t leading = int64_t(face_->height - face_->ascender + face_->descender) * scale_;
    layout.leading = int16_t(std::clamp<int64_t>(leading, 0, 0x7FFF));
    return layout;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int scale_ = 1;
  std::string file_;
};

bool BuildFont(const hosttext::FaceLocation& location, uint16_t id, const Style& style, DeviceFontMovie& out,
               swf::SwfMovie& movie, std::string& message) {
  FaceReader reader;
  if (!reader.Open(location, message)) return false;
  swf::FontDefinition font;
  font.id = id;
  font.fontVersion = 3;
  font.name = location.family;
  font.bold = style.bold;
  font.italic = style.italic;
  font.wideCodes = true;
  font.layout = reader.Layout();
  for (const CodeRange& range : CoveredRanges()) {
    for (char32_t code = range.first; code <= range.last; ++code) {
      swf::Glyph glyph;
      bool kept = false, leftOut = false;
      if (!reader.ReadGlyph(code, glyph, kept, leftOut, message)) return false;
      if (kept) font.glyphs.push_back(std::move(glyph));
      out.glyphsLeftOut += leftOut ? 1 : 0;
    }
  }
  out.glyphs += int(font.glyphs.size());
  out.fonts += 1;
  movie.Add(swf::DefineFont2(font));
  return true;
}

// Adds the family's faces in the four styles, where fontconfig finds that very style of it.
bool BuildFamily(const char* alias, std::string& family, uint16_t& nextId, DeviceFontMovie& out, swf::SwfMovie& movie,
                 std::string& message) {
  hosttext::FaceLocation regular;
  if (!hosttext::MatchGeneric(alias, false, false, regular)) {
    message = std::string("no face installed for ") + alias;
    return false;
  }
  family = regular.family;
  for (const Style& style : kStyles) {
    hosttext::FaceLocation location;
    if (!hosttext::MatchFace(family, style.bold, style.italic, location)) continue;
    if (location.bold != style.bold || location.italic != style.italic) continue;
    if (!BuildFont(location, nextId++, style, out, movie, message)) return false;
  }
  return true;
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

bool BuildDeviceFontMovie(DeviceFontMovie& out, std::string& message) {
  out = DeviceFontMovie();
  swf::SwfMovie movie(kMovieVersion, {0, 0, 20, 20});
  uint16_t nextId = 1;
  if (!BuildFamily("sans-serif", out.sansFamily, nextId, out, movie, message)) return false;
  if (!BuildFamily("serif", out.serifFamily, nextId, out, movie, message)) return false;
  if (!BuildFamily("monospace", out.monospaceFamily, nextId, out, movie, message)) return false;
  out.swf = movie.Write(swf::Compression::None);
  return true;
}

}  // namespace fontmovie
