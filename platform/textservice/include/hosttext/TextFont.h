// One font of the host's text service at one pixel size: metrics, unhinted advances, glyph
// bitmaps and drawing a run of text into a 32-bit canvas.
#ifndef VIREO_HOSTTEXT_TEXTFONT_H
#define VIREO_HOSTTEXT_TEXTFONT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hosttext {

// Kinds of glyph bitmap: one bit per pixel (most significant bit first, rows padded to whole
// bytes) or 32-bit 0xAARRGGBB pixels of white ink whose alpha is the coverage; a pixel of
// kKeyColour is background.
enum class BitmapKind : uint8_t { kMono = 1, kArgb32 = 32 };
constexpr uint32_t kKeyColour = 0;

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int leading = 0;
};

struct GlyphBitmap {
  BitmapKind kind = BitmapKind::kMono;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  int originX = 0;              // from the pen to the left column
  int originY = 0;              // from the baseline up to the top row
  int advance = 0;              // whole pixels, rounded from the unhinted advance
  std::vector<uint8_t> pixels;  // rowBytes x height
};

// 0xAARRGGBB pixels, stride in pixels.
struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Right and bottom are exclusive.
struct ClipRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class TextFont {
 public:
  // Null when the family is not installed (no substitute) or FreeType cannot open it.
  static std::unique_ptr<TextFont> Open(const std::string& family, int pixelHeight, bool bold, bool italic);
  // A face file opened directly, for tools and tests that know the file.
  static std::unique_ptr<TextFont> OpenFile(const std::string& file, int index, int pixelHeight);
  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  int pixelHeight() const { return pixelHeight_; }
  const std::string& family() const { return family_; }

  FontMetrics Metrics() const;
  // The unhinted advance in 16.16 pixels; 0 when the face lacks the character.
  int64_t Advance(char32_t c) const;
  // The sum of the unhinted advances, rounded to whole pixels.
  int TextWidth(const std::u32string& text) const;
  // False when the face lacks the character or FreeType fails. The pen may sit between pixels:
  // penRight64 and penDown64 are its offsets in 64ths of a pixel.
  bool Render(char32_t c, BitmapKind kind, GlyphBitmap& out, int penRight64 = 0, int penDown64 = 0) const;
  // Draws the run with its baseline origin at (x, y), rotated by the angle in degrees
  // (clockwise on the screen), blending argb over the canvas inside the clip only.
  void DrawRun(const std::u32string& text, const Canvas& canvas, int x, int y, const ClipRect& clip, uint32_t argb,
               int rotationDegrees) const;

 private:
  struct Face;
  TextFont(std::unique_ptr<Face> face, int pixelHeight, std::string family);

  std::unique_ptr<Face> face_;
  int pixelHeight_;
  std::string family_;
};

}  // namespace hosttext

#endif
