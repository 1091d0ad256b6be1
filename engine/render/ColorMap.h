// The per-bitmap colour map through which a colour transform reaches bitmap pixels while
// they are painted, and the table that un-premultiplies a channel by its alpha.
#ifndef VIREO_RENDER_COLORMAP_H
#define VIREO_RENDER_COLORMAP_H

#include "render/ColorTransform.h"

#include <cstdint>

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

void ApplyColorMap(const RColorMap* map, RGBI* color);
void ApplyColorMap(const RColorMap* map, RGBI* colors, int32_t count);

#endif
