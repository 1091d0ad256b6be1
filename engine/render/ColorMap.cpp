// Building colour maps from a colour transform and applying them to premultiplied pixels.
#include "render/ColorMap.h"

#include "render/PixelKernels.h"

namespace {

// The loop starts at 1, so entry 0 keeps the zero of the initialiser and nothing is divided by 0.
// Alpha 128 gives 65280 / 128 = 510, and a premultiplied 64 then comes back as (64 x 510) >> 8 =
// 127.
constexpr UnpremultiplyTable MakeUnpremultiplyTable() {
  UnpremultiplyTable t{};
  for (int a = 1; a < 256; ++a) t.entry[a] = uint16_t(65280 / a);
  return t;
}

// Table lookups take a channel that is 0..255 by contract; a malformed premultiplied pixel
// (colour above its alpha) would otherwise index past a table.
inline int Index(int v) { return v > 255 ? 255 : v; }

// The factor is kept in a byte, so a whole multiplier of 256 is stored as 255.
uint8_t ClampFactor(int multiplier) {
  if (multiplier < 0) return 0;
  if (multiplier > 255) return 255;
  return uint8_t(multiplier);
}

// Takes each colour back to its straight value, maps it, and premultiplies it by the mapped alpha.
// With identity colour tables and alpha 128 mapped to 64, a red of 64 becomes straight 127, then
// (65 x 127) >> 8 = 32.
void ApplyMode1(const RColorMap* map, RGBI* c) {
  int oldAlpha = Index(c->alpha);
  int newAlpha = map->alpha[oldAlpha];
  // A pixel of alpha 0 ends here too, since BuildColorMap sets alpha[0] to 0 for this mode.
  if (newAlpha == 0) {
    *c = RGBI{0, 0, 0, 0};
    return;
  }
  int k = kUnpremultiplyTable.entry[oldAlpha];
  // One more than the alpha, so that alpha 255 multiplies by 256 and the shift gives the mapped
  // colour back exactly.
  int scale = newAlpha + 1;
  c->red = uint16_t((scale * map->red[Index((c->red * k) >> 8)]) >> 8);
  c->green = uint16_t((scale * map->green[Index((c->green * k) >> 8)]) >> 8);
  c->blue = uint16_t((scale * map->blue[Index((c->blue * k) >> 8)]) >> 8);
  c->alpha = uint16_t(newAlpha);
}

}  // namespace

// The extern declaration in the header gives this const external linkage. Its initialiser is a
// constant expression, so the table is filled before any dynamic initialisation runs.
const UnpremultiplyTable kUnpremultiplyTable = MakeUnpremultiplyTable();

// Steps through the table by adding the multiplier to a running sum in 1/256 units instead of
// multiplying per entry. Multiplier 128 and offset 10 give entry 100 = (2560 + 12800) >> 8 = 60.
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
      // Alpha 255 maps to 255 here, so an opaque bitmap stays opaque and needs no
      // un-premultiplying.
      mode = transparentFill ? RColorMap::kFullAlpha : RColorMap::kFullOpaque;
    }
  } else if (t.alphaAdd != 0) {
    // An offset on alpha cannot be expressed as a single factor, so even an opaque bitmap takes
    // the full path.
    mode = RColorMap::kFullAlpha;
  } else if (t.redMul == 256 && t.greenMul == 256 && t.blueMul == 256 && t.redAdd == 0 && t.greenAdd == 0 &&
             t.blueAdd == 0 && t.alphaMul >= 0) {
    mode = RColorMap::kFactorOnly;
  } else {
    // Colour tables expect straight values. An opaque bitmap's channels already are straight, but
    // one with alpha must be un-premultiplied first.
    mode = transparentFill ? RColorMap::kFullAlpha : RColorMap::kTablesThenFactor;
  }
  map->mode = mode;
  map->redMul = t.redMul;
  map->redAdd = t.redAdd;
  map->greenMul = t.greenMul;
  map->greenAdd = t.greenAdd;
  map->blueMul = t.blueMul;
  map->blueAdd = t.blueAdd;
  // A factor-only map leaves its colour tables unwritten.
  if (mode != RColorMap::kFactorOnly) {
    BuildMapChannel(t.redMul, t.redAdd, map->red);
    BuildMapChannel(t.greenMul, t.greenAdd, map->green);
    BuildMapChannel(t.blueMul, t.blueAdd, map->blue);
  }
  if (mode == RColorMap::kTablesThenFactor || mode == RColorMap::kFactorOnly) {
    // A negative multiplier means fully transparent, not its low byte.
    map->alpha[0] = ClampFactor(t.alphaMul);
    // Reads the mode and terms back from the map, so it must follow their assignment above.
    BuildColorMapLanes(map);
    return;
  }
  BuildMapChannel(t.alphaMul, t.alphaAdd, map->alpha);
  // An alpha offset of 40 would otherwise leave 40 here and make empty pixels visible.
  map->alpha[0] = 0;
}

namespace {

// A byte times 256 is at most 65280, which still fits an unsigned 16-bit lane.
bool MulInLanes(int mul) { return mul >= 0 && mul <= 256; }
// The parts of a term that raise and lower a clamped value, each at most 255 (a larger one
// clamps the same).
uint32_t RaisePart(int add) { return uint32_t(add > 255 ? 255 : (add > 0 ? add : 0)); }
uint32_t LowerPart(int add) { return uint32_t(add < -255 ? 255 : (add < 0 ? -add : 0)); }
uint32_t TwoLanes(uint32_t first, uint32_t second) { return (first & 0xFFFFu) | (second << 16); }

// One plane's two channels (the first in the low lane): their lane words and form; an
// unscaled channel's term goes to the byte words at its shift.
struct PlaneChannel {
  int mul, add, byteShift;
};

// The 0xFF00 bias puts the top of a byte at the top of a lane. With raise 100, a value of 200
// saturates at 0xFFFF, and taking off 0xFF00 leaves 255. With lower 40, a value of 30 becomes
// 0xFF1E, and taking off 0xFF28 stops at 0. An unscaled channel gets the bare bias in both words,
// which cancels.
void BuildPlane(const PlaneChannel& first, const PlaneChannel& second, RColorMapLanes* lanes, uint32_t* mul,
                uint32_t* raise, uint32_t* lower, uint8_t* form) {
  *form = 0;
  uint32_t raises[2] = {0, 0}, lowers[2] = {0, 0};
  const PlaneChannel* channels[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    const PlaneChannel& c = *channels[i];
    if (c.mul == 256) {
      lanes->byteRaise |= RaisePart(c.add) << c.byteShift;
      lanes->byteLower |= LowerPart(c.add) << c.byteShift;
      if (c.add != 0) lanes->bytesClamp = 1;
      continue;
    }
    *form |= RColorMapLanes::kLanesScale;
    raises[i] = RaisePart(c.add);
    lowers[i] = LowerPart(c.add);
    if (c.add != 0) *form |= RColorMapLanes::kLanesClamp;
  }
  *mul = TwoLanes(uint32_t(first.mul), uint32_t(second.mul));
  *raise = TwoLanes(0xFF00u + raises[0], 0xFF00u + raises[1]);
  *lower = TwoLanes(0xFF00u + lowers[0], 0xFF00u + lowers[1]);
}

}  // namespace

void BuildColorMapLanes(RColorMap* map) {
  RColorMapLanes& lanes = map->lanes;
  // BuildPlane ORs terms into the byte words, so they must start at zero.
  lanes = RColorMapLanes{};
  // A factor-only map reads as multipliers of 256 and no terms, which leaves both forms at 0.
  const bool tables = map->mode == RColorMap::kTablesThenFactor;
  const int blueMul = tables ? map->blueMul : 256, greenMul = tables ? map->greenMul : 256;
  const int redMul = tables ? map->redMul : 256;
  const int blueAdd = tables ? map->blueAdd : 0, greenAdd = tables ? map->greenAdd : 0;
  const int redAdd = tables ? map->redAdd : 0;
  lanes.fits = MulInLanes(blueMul) && MulInLanes(greenMul) && MulInLanes(redMul);
  if (!lanes.fits) return;
  BuildPlane({blueMul, blueAdd, 0}, {redMul, redAdd, 16}, &lanes, &lanes.lowMul, &lanes.lowRaise, &lanes.lowLower,
             &lanes.lowForm);
  // Alpha fills the plane's second lane as an identity channel, because its factor is kept apart
  // in alpha[0].
  BuildPlane({greenMul, greenAdd, 8}, {256, 0, 24}, &lanes, &lanes.highMul, &lanes.highRaise, &lanes.highLower,
             &lanes.highForm);
}

namespace {

// Looks the channels up as they are, which is right only where premultiplied and straight values
// agree, at full alpha.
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
    // Both factor modes come here.
    default:
      pixelkernels::MapThenScale(map, colors, count);
      return;
  }
}

void ApplyColorMap(const RColorMap* map, RGBI* c) { ApplyColorMap(map, c, 1); }
