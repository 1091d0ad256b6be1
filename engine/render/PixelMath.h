// Pixel arithmetic shared by the bitmap readers and the blitters: 5-6-5 expansion,
// bilinear weights and blends done two colour lanes per 32-bit word.
#ifndef VIREO_RENDER_PIXELMATH_H
#define VIREO_RENDER_PIXELMATH_H

#include "render/ColorTransform.h"

#include <cstdint>

constexpr uint32_t kLaneMask = 0x00FF00FFu;

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// An opaque 0xAARRGGBB pixel from a 5-6-5 pixel by bit replication.
inline uint32_t Pixel565To32(uint32_t v) {
  return 0xFF000000u | (Expand5((v >> 11) & 0x1F) << 16) | (Expand6((v >> 5) & 0x3F) << 8) | Expand5(v & 0x1F);
}

// Splits a 0xAARRGGBB pixel into the two RGBI words (blue | green << 16, red | alpha << 16).
inline uint32_t PixelWord0(uint32_t p) { return (p & 0xFFu) | ((p & 0xFF00u) << 8); }
inline uint32_t PixelWord1(uint32_t p) { return ((p >> 16) & 0xFFu) | ((p >> 8) & 0xFF0000u); }
inline void Pixel32ToRGBI(uint32_t p, RGBI* out) { RGBISetWords(out, PixelWord0(p), PixelWord1(p)); }
// The pixel of two RGBI words whose lanes hold 0..255.
inline uint32_t WordsToPixel32(uint32_t word0, uint32_t word1) {
  return (word0 & 0xFFu) | ((word0 >> 8) & 0xFF00u) | ((word1 & 0xFFu) << 16) | ((word1 & 0xFF0000u) << 8);
}

inline uint32_t RGBIToPixel32(const RGBI& c) {
  return ((uint32_t(c.alpha) & 0xFF) << 24) | ((uint32_t(c.red) & 0xFF) << 16) | ((uint32_t(c.green) & 0xFF) << 8) |
         (uint32_t(c.blue) & 0xFF);
}

// Premultiplied src over the 0xAARRGGBB pixel dst: dst's lanes scaled by 256 minus src's
// alpha byte, then src added as one word.
inline uint32_t OverPixel32(uint32_t src, uint32_t dst) {
  const uint32_t keep = 256 - (src >> 24);
  const uint32_t redBlue = (((dst & kLaneMask) * keep) >> 8) & kLaneMask;
  const uint32_t alphaGreen = ((((dst >> 8) & kLaneMask) * keep) >> 8) & kLaneMask;
  return src + (redBlue | (alphaGreen << 8));
}

// The row writers' composite of one RGBI value over pixel dst: alpha 0 leaves it, alpha 255
// and above replace it.
inline uint32_t CompositeOver32(const RGBI& c, uint32_t dst) {
  if (c.alpha == 0) return dst;
  const uint32_t src = RGBIToPixel32(c);
  return c.alpha >= 255 ? src : OverPixel32(src, dst);
}

// Weights of the four neighbours for the fractions fx, fy in 1/256; they add up to 256.
struct BilinearWeights {
  uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// The four weights of the fractions fx and fy (0 to 255); they add up to 256.
inline BilinearWeights BilinearWeightsOfFractions(uint32_t fx, uint32_t fy) {
  BilinearWeights w;
  w.topLeft = ((256 - fy) * (256 - fx)) >> 8;
  w.topRight = (fx * (256 - fy)) >> 8;
  w.bottomLeft = ((256 - fx) * fy) >> 8;
  w.bottomRight = 256 - w.topLeft - w.topRight - w.bottomLeft;
  return w;
}

inline BilinearWeights MakeBilinearWeights(int32_t x, int32_t y) {
  return BilinearWeightsOfFractions((uint32_t(x) >> 8) & 0xFF, (uint32_t(y) >> 8) & 0xFF);
}

// Blends one lane pair of four pixels; each lane stays below 65536 because the weights add
// up to 256.
inline uint32_t BlendLanes(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const BilinearWeights& w) {
  return ((tl * w.topLeft + tr * w.topRight + bl * w.bottomLeft + br * w.bottomRight) >> 8) & kLaneMask;
}

// Bilinear blend of four 0xAARRGGBB pixels: red and blue in one word, alpha and green in
// the other.
inline uint32_t BlendPixels32(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const BilinearWeights& w) {
  uint32_t redBlue = BlendLanes(tl & kLaneMask, tr & kLaneMask, bl & kLaneMask, br & kLaneMask, w);
  uint32_t alphaGreen =
      BlendLanes((tl >> 8) & kLaneMask, (tr >> 8) & kLaneMask, (bl >> 8) & kLaneMask, (br >> 8) & kLaneMask, w);
  return redBlue | (alphaGreen << 8);
}

// Bilinear blend of four 5-6-5 pixels on their components, expanded afterwards; opaque.
inline void Blend565(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const BilinearWeights& w, RGBI* out) {
  auto mix = [&](int shift, uint32_t mask) {
    return (((tl >> shift) & mask) * w.topLeft + ((tr >> shift) & mask) * w.topRight +
            ((bl >> shift) & mask) * w.bottomLeft + ((br >> shift) & mask) * w.bottomRight) >>
           8;
  };
  out->red = uint16_t(Expand5(mix(11, 0x1F)));
  out->green = uint16_t(Expand6(mix(5, 0x3F)));
  out->blue = uint16_t(Expand5(mix(0, 0x1F)));
  out->alpha = 255;
}

#endif
