// Building colour maps from a colour transform and applying them to premultiplied pixels.
#include "render/ColorMap.h"

#include "render/PixelKernels.h"

namespace {

constexpr UnpremultiplyTable MakeUnpremultiplyTable() {
  UnpremultiplyTable t{};
  for (int a = 1; a < 256; ++a) t.entry[a] = uint16_t(65280 / a);
  return t;
}

// Table lookups take a channel that is 0..255 by contract; a malformed premultiplied pixel
// (colour above its alpha) would otherwise index past a table.
inline int Index(int v) { return v > 255 ? 255 : v; }

uint8_t ClampFactor(int multiplier) {
  if (multiplier < 0) return 0;
  if (multiplier > 255) return 255;
  return uint8_t(multiplier);
}

void ApplyMode1(const RColorMap* map, RGBI* c) {
  int oldAlpha = Index(c->alpha);
  int newAlpha = map->alpha[oldAlpha];
  if (newAlpha == 0) {
    *c = RGBI{0, 0, 0, 0};
    return;
  }
  int k = kUnpremultiplyTable.entry[oldAlpha];
  int scale = newAlpha + 1;
  c->red = uint16_t((scale * map->red[Index((c->red * k) >> 8)]) >> 8);
  c->green = uint16_t((scale * map->green[Index((c->green * k) >> 8)]) >> 8);
  c->blue = uint16_t((scale * map->blue[Index((c->blue * k) >> 8)]) >> 8);
  c->alpha = uint16_t(newAlpha);
}

}  // namespace

const UnpremultiplyTable kUnpremultiplyTable = MakeUnpremultiplyTable();

void BuildMapChannel(int multiplier, int offset, uint8_t table[256]) {
  int32_t value = int32_t(offset) * 256;
  for (int i = 0; i < 256; ++i) {
    int32_t v = value >> 8;
    table[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    value += multiplier;
  }
}

void BuildColorMap(RColorMap* map, const ColorTransform& t, bool transparentFill) {
  uint8_t mode;
  if (t.alphaMul > 255) {
    if (t.alphaAdd < 0) {
      mode = RColorMap::kFullAlpha;
    } else {
      mode = transparentFill ? RColorMap::kFullAlpha : RColorMap::kFullOpaque;
    }
  } else if (t.alphaAdd != 0) {
    mode = RColorMap::kFullAlpha;
  } else if (t.redMul == 256 && t.greenMul == 256 && t.blueMul == 256 && t.redAdd == 0 &&
             t.greenAdd == 0 && t.blueAdd == 0 && t.alphaMul >= 0) {
    mode = RColorMap::kFactorOnly;
  } else {
    mode = transparentFill ? RColorMap::kFullAlpha : RColorMap::kTablesThenFactor;
  }
  map->mode = mode;
  map->redMul = t.redMul;
  map->redAdd = t.redAdd;
  map->greenMul = t.greenMul;
  map->greenAdd = t.greenAdd;
  map->blueMul = t.blueMul;
  map->blueAdd = t.blueAdd;
  if (mode != RColorMap::kFactorOnly) {
    BuildMapChannel(t.redMul, t.redAdd, map->red);
    BuildMapChannel(t.greenMul, t.greenAdd, map->green);
    BuildMapChannel(t.blueMul, t.blueAdd, map->blue);
  }
  if (mode == RColorMap::kTablesThenFactor || mode == RColorMap::kFactorOnly) {
    // A negative multiplier means fully transparent, not its low byte.
    map->alpha[0] = ClampFactor(t.alphaMul);
    return;
  }
  BuildMapChannel(t.alphaMul, t.alphaAdd, map->alpha);
  map->alpha[0] = 0;
}

namespace {

inline void MapColours(const RColorMap* map, RGBI* c) {
  c->red = map->red[Index(c->red)];
  c->green = map->green[Index(c->green)];
  c->blue = map->blue[Index(c->blue)];
}

}  // namespace

// The mode is chosen once per run, not per pixel.
void ApplyColorMap(const RColorMap* map, RGBI* colors, int32_t count) {
  if (!map || !colors) return;
  switch (map->mode) {
    case RColorMap::kFullOpaque:
      for (int32_t i = 0; i < count; ++i) {
        MapColours(map, &colors[i]);
        colors[i].alpha = map->alpha[Index(colors[i].alpha)];
      }
      return;
    case RColorMap::kFullAlpha:
      for (int32_t i = 0; i < count; ++i) ApplyMode1(map, &colors[i]);
      return;
    default:
      pixelkernels::MapThenScale(map, colors, count);
      return;
  }
}

void ApplyColorMap(const RColorMap* map, RGBI* c) { ApplyColorMap(map, c, 1); }
