// The per-bitmap colour map through which a colour transform reaches bitmap pixels while
// they are painted, and the table that un-premultiplies a channel by its alpha.
#ifndef VIREO_RENDER_COLORMAP_H
#define VIREO_RENDER_COLORMAP_H

#include "render/ColorTransform.h"

#include <cstdint>

// The lane constants under which the row kernels map whole pixels through a map of mode 2
// or 3, worked out once when the map is built instead of on every run. Pixels are taken in
// two planes of 16-bit lanes, blue and red (low) and green and alpha (high); a channel whose
// multiplier is 256 is not scaled, and its term is added to the pixel's byte with saturation
// (byteRaise, byteLower); a scaled channel's term is added in its lane (raise, lower: the
// positive and negative parts, each plus 0xFF00, so that unsigned saturation clamps them).
struct RColorMapLanes {
  uint32_t lowMul, highMul;  // the planes' multipliers, two lanes a word
  uint32_t lowRaise, lowLower, highRaise, highLower;
  uint32_t byteRaise, byteLower;  // the unscaled channels' terms, a byte each
  uint8_t lowForm, highForm;      // kLanesScale | kLanesClamp of each plane
  uint8_t bytesClamp;             // some unscaled channel has a term
  uint8_t fits;                   // every multiplier is in 0..256
  static constexpr uint8_t kLanesScale = 1;
  static constexpr uint8_t kLanesClamp = 2;
};

// Modes: 0 full map on opaque pixels, 1 full map on pixels with alpha, 2 colour tables
// then one alpha factor, 3 only one alpha factor. In modes 2 and 3 alpha[0] holds the
// factor; in modes 0 and 1 alpha[0] is 0 so that a transparent pixel stays transparent.
struct RColorMap {
  enum Mode : uint8_t { kFullOpaque = 0, kFullAlpha = 1, kTablesThenFactor = 2, kFactorOnly = 3 };
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  uint8_t alpha[256];
  uint8_t mode;
  // The terms the red, green and blue tables were built from (table[i] is
  // clamp((add x 256 + i x mul) >> 8, 0, 255)): row kernels compute them instead of looking up.
  int16_t redMul, redAdd, greenMul, greenAdd, blueMul, blueAdd;
  RColorMapLanes lanes;  // modes 2 and 3
};

// Entry a is 65280 / a (entry 0 is 0): (c x entry) >> 8 takes a premultiplied channel back
// to its straight value.
struct UnpremultiplyTable {
  uint16_t entry[256];
};
extern const UnpremultiplyTable kUnpremultiplyTable;

void BuildMapChannel(int multiplier, int offset, uint8_t table[256]);
// Fills the map for a bitmap fill painted with the transform; transparentFill says whether
// the bitmap has alpha.
void BuildColorMap(RColorMap* map, const ColorTransform& transform, bool transparentFill);

// The lanes of a map of mode 2 or 3 from its mode, terms and factor.
void BuildColorMapLanes(RColorMap* map);

void ApplyColorMap(const RColorMap* map, RGBI* color);
void ApplyColorMap(const RColorMap* map, RGBI* colors, int32_t count);

#endif
