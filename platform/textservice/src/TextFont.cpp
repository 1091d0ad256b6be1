// A FreeType face at one pixel size. Advances and outlines are always unhinted so that
// widths scale linearly with the size, as the engine's own glyph fonts do.
#include "hosttext/TextFont.h"

#include "hosttext/FontMatch.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hosttext {

struct TextFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face goes first, because it belongs to the library and FT_Done_FreeType would release it
  // as well.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Scales the ink's alpha by the coverage, then mixes each channel, adding 127 to round to nearest.
// Ink 0x80FF0000 at coverage 255 has alpha 128; over 0xFF000000 it gives 0xFF800000.
uint32_t Blend(uint32_t under, uint32_t argb, int coverage) {
  int alpha = int(((argb >> 24) * uint32_t(coverage) + 127) / 255);
  if (alpha <= 0) return under;
  auto mix = [alpha](uint32_t d, uint32_t s) { return (s * uint32_t(alpha) + d * uint32_t(255 - alpha) + 127) / 255; };
  uint32_t a = mix(under >> 24, 255);
  uint32_t r = mix((under >> 16) & 0xFF, (argb >> 16) & 0xFF);
  uint32_t g = mix((under >> 8) & 0xFF, (argb >> 8) & 0xFF);
  uint32_t b = mix(under & 0xFF, argb & 0xFF);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Coverage 0-255 of a rendered FreeType bitmap at (col, row).
int CoverageAt(const FT_Bitmap& bitmap, int col, int row) {
  // The pitch is FreeType's signed step between rows and may exceed the bytes a row needs. In
  // one-bit bitmaps column 10 is byte 1, mask 0x20.
  const uint8_t* line = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (line[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
  return line[col];
}

void CopyBitmap(const FT_Bitmap& bitmap, BitmapKind kind, GlyphBitmap& out) {
  out.width = int(bitmap.width);
  out.height = int(bitmap.rows);
  out.rowBytes = kind == BitmapKind::kMono ? (out.width + 7) / 8 : out.width * 4;
  out.pixels.assign(size_t(out.rowBytes) * size_t(out.height), 0);
  for (int row = 0; row < out.height; ++row) {
    uint8_t* target = out.pixels.data() + size_t(row) * size_t(out.rowBytes);
    if (kind == BitmapKind::kMono) {
      // Copied row by row because FreeType may pad its rows further than rowBytes: a width of 10
      // takes 2 bytes here.
      std::memcpy(target, bitmap.buffer + ptrdiff_t(row) * bitmap.pitch, size_t(out.rowBytes));
      continue;
    }
    for (int col = 0; col < out.width; ++col) {
      int coverage = CoverageAt(bitmap, col, row);
      // The ink stays white and only alpha varies, so coverage 128 becomes 0x80FFFFFF.
      uint32_t pixel = coverage ? (uint32_t(coverage) << 24) | 0xFFFFFFu : kKeyColour;
      std::memcpy(target + col * 4, &pixel, 4);
    }
  }
}

}  // namespace

TextFont::TextFont(std::unique_ptr<Face> face, int pixelHeight, std::string family)
    : face_(std::move(face)), pixelHeight_(pixelHeight), family_(std::move(family)) {}

TextFont::~TextFont() = default;

std::unique_ptr<TextFont> TextFont::OpenFile(const std::string& file, int index, int pixelHeight) {
  if (pixelHeight <= 0) return nullptr;
  auto face = std::make_unique<Face>();
  // Each font has its own FreeType library. On an early return the Face destructor releases
  // whatever has been opened so far.
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Face(face->library, file.c_str(), index, &face->face) != 0) return nullptr;
  // Bitmap-only faces are refused, as the metrics and advances need scalable outlines. Width 0
  // tells FreeType to use the height for both.
  if (!FT_IS_SCALABLE(face->face) || FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(pixelHeight)) != 0) return nullptr;
  std::string family = face->face->family_name ? face->face->family_name : "";
  return std::unique_ptr<TextFont>(new TextFont(std::move(face), pixelHeight, std::move(family)));
}

std::unique_ptr<TextFont> TextFont::Open(const std::string& family, int pixelHeight, bool bold, bool italic) {
  FaceLocation location;
  // The style only steers the match: a family without a bold face still opens, with the face
  // fontconfig chose.
  if (!MatchFace(family, bold, italic, location)) return nullptr;
  auto font = OpenFile(location.file, location.index, pixelHeight);
  // Replaces the name read from the face by fontconfig's spelling, which is the one that matched
  // the request.
  if (font) font->family_ = location.family;
  return font;
}

FontMetrics TextFont::Metrics() const {
  const FT_Face face = face_->face;
  // Works from the face's design units, so no hinted metrics enter. At 2048 units per em and 16
  // pixels, an ascender of 1900 gives 14.84, rounded to 15.
  double scale = double(pixelHeight_) / face->units_per_EM;
  FontMetrics metrics;
  metrics.ascent = int(std::lround(face->ascender * scale));
  // FreeType's descender is normally negative, below the baseline; the sign is turned to give a
  // depth.
  metrics.descent = int(std::lround(-face->descender * scale));
  metrics.leading = std::max(0, int(std::lround((face->height - face->ascender + face->descender) * scale)));
  return metrics;
}

int64_t TextFont::Advance(char32_t c) const {
  FT_UInt index = FT_Get_Char_Index(face_->face, FT_ULong(c));
  if (index == 0) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face_->face, index, FT_LOAD_NO_HINTING, &advance) != 0) return 0;
  return int64_t(advance);
}

int TextFont::TextWidth(const std::u32string& text) const {
  int64_t sum = 0;
  for (char32_t c : text) sum += Advance(c);
  // Rounds the sum, not each advance: three characters of 5.4 pixels make 16, where rounding each
  // first would give 15. 0x8000 is half a pixel.
  return int((sum + 0x8000) >> 16);
}

bool TextFont::Render(char32_t c, BitmapKind kind, GlyphBitmap& out, int penRight64, int penDown64) const {
  FT_Face face = face_->face;
  // FreeType's y axis points up, so a pen offset downwards is negated.
  FT_Vector delta = {FT_Pos(penRight64), FT_Pos(-penDown64)};
  FT_Set_Transform(face, nullptr, &delta);
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
  bool loaded = index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) == 0;
  // FT_Load_Glyph has already applied the offset to the outline. The transform is state of the
  // shared face, so it is cleared before any return, or it would shift later glyphs.
  FT_Set_Transform(face, nullptr, nullptr);
  if (!loaded) return false;
  FT_Render_Mode mode = kind == BitmapKind::kMono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
  if (FT_Render_Glyph(face->glyph, mode) != 0) return false;
  // out is first written here, so a failed call leaves it as it was.
  out.kind = kind;
  out.originX = face->glyph->bitmap_left;
  out.originY = face->glyph->bitmap_top;
  out.advance = int((Advance(c) + 0x8000) >> 16);
  CopyBitmap(face->glyph->bitmap, kind, out);
  return true;
}

void TextFont::DrawRun(const std::u32string& text, const Canvas& canvas, int x, int y, const ClipRect& clip,
                       uint32_t argb, int rotationDegrees) const {
  if (!canvas.pixels) return;
  // Cutting the clip down to the canvas is what keeps the pixel writes below within the canvas.
  int left = std::max(clip.left, 0), top = std::max(clip.top, 0);
  int right = std::min(clip.right, canvas.width), bottom = std::min(clip.bottom, canvas.height);
  if (left >= right || top >= bottom) return;
  FT_Face face = face_->face;
  // Screen y grows downwards, FreeType's upwards: a clockwise screen turn is a negative angle.
  double angle = -rotationDegrees * kPi / 180.0;
  // The matrix is in 16.16. For 90 degrees the angle is -90, so a step to the right becomes a step
  // down the screen.
  FT_Matrix matrix = {FT_Fixed(std::lround(std::cos(angle) * 65536)), FT_Fixed(std::lround(-std::sin(angle) * 65536)),
                      FT_Fixed(std::lround(std::sin(angle) * 65536)), FT_Fixed(std::lround(std::cos(angle) * 65536))};
  // The pen is in 26.6 pixels with y upwards. As it is part of the transform, bitmap_left and
  // bitmap_top come out as canvas positions, with the top negated.
  FT_Vector pen = {FT_Pos(x) * 64, FT_Pos(-y) * 64};
  for (char32_t c : text) {
    FT_Set_Transform(face, &matrix, &pen);
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
    if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      int originX = face->glyph->bitmap_left, originY = -face->glyph->bitmap_top;
      for (int row = 0; row < int(bitmap.rows); ++row) {
        int py = originY + row;
        if (py < top || py >= bottom) continue;
        for (int col = 0; col < int(bitmap.width); ++col) {
          int px = originX + col;
          if (px < left || px >= right) continue;
          uint32_t& pixel = canvas.pixels[ptrdiff_t(py) * canvas.stride + px];
          pixel = Blend(pixel, argb, CoverageAt(bitmap, col, row));
        }
      }
    }
    // Dropping 10 of the 16 fraction bits leaves 6: 10 pixels are 655360, which becomes 640. A
    // character the face lacks draws nothing and moves the pen by 0.
    int64_t advance = Advance(c) >> 10;  // 26.6
    // The pen follows the turned baseline, so each glyph starts where the rotated one before it
    // ends.
    pen.x += FT_Pos(std::lround(advance * std::cos(angle)));
    pen.y += FT_Pos(std::lround(advance * std::sin(angle)));
  }
  // Clears the rotation and the pen from the face, which Render and later runs use too.
  FT_Set_Transform(face, nullptr, nullptr);
}

}  // namespace hosttext
