// Colour transform arithmetic: flags, concatenation and application to colours.
#include "render/ColorTransform.h"

namespace {

int ClampByte(int v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return v;
}

// Concatenated terms can leave the 16-bit range; they saturate rather than wrap, so a
// strong brightening never turns into its opposite.
int16_t SaturateInt16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return int16_t(v);
}

// The offset must be worked out first, because it needs this multiplier before it is overwritten.
// Multiplier 128 and offset 10 after an other of 512 and 20 give offset 10 + ((20 x 128) >> 8) =
// 20 and multiplier 256.
void ConcatChannel(int16_t* mul, int16_t* add, int otherMul, int otherAdd) {
  *add = SaturateInt16(int32_t(*add) + ((otherAdd * int32_t(*mul)) >> 8));
  *mul = SaturateInt16((int32_t(*mul) * otherMul) >> 8);
}

}  // namespace

// The offset is in whole channel steps and is added after scaling: 200 at multiplier 128 and
// offset 30 gives 100 + 30 = 130.
int ApplyChannel(int value, int multiplier, int offset) { return ClampByte(((value * multiplier) >> 8) + offset); }

// Keeps the signature of ApplyChannel so that either can stand behind one function pointer. At
// multiplier 256 both give the same result.
int ApplyChannelB(int value, int multiplier, int offset) {
  (void)multiplier;
  return ClampByte(value + offset);
}

void ColorTransform::Clear() { *this = ColorTransform(); }

// Must run after terms are changed directly: Apply and Concat trust the flags and treat 0 as the
// identity, whatever the terms hold.
void ColorTransform::CalcFlags() {
  flags = 0;
  if (alphaMul != 256 || redMul != 256 || greenMul != 256 || blueMul != 256 || alphaMul != redMul ||
      redMul != greenMul || greenMul != blueMul) {
    flags |= kNeedMul;
  }
  if (alphaAdd != 0 || redAdd != 0 || greenAdd != 0 || blueAdd != 0) flags |= kNeedAdd;
}

void ColorTransform::Concat(const ColorTransform& other) {
  if (other.flags == 0) return;
  if (flags == 0) {
    *this = other;
    return;
  }
  ConcatChannel(&alphaMul, &alphaAdd, other.alphaMul, other.alphaAdd);
  ConcatChannel(&redMul, &redAdd, other.redMul, other.redAdd);
  ConcatChannel(&greenMul, &greenAdd, other.greenMul, other.greenAdd);
  ConcatChannel(&blueMul, &blueAdd, other.blueMul, other.blueAdd);
  // Terms can cancel out, as 128 with 512 gives 256, so the flags are worked out afresh rather
  // than merged.
  CalcFlags();
}

SRGB ColorTransform::Apply(SRGB color) const {
  if (flags == 0) return color;
  SRGB out;
  out.red = uint8_t(ApplyChannel(color.red, redMul, redAdd));
  out.green = uint8_t(ApplyChannel(color.green, greenMul, greenAdd));
  out.blue = uint8_t(ApplyChannel(color.blue, blueMul, blueAdd));
  out.alpha = uint8_t(ApplyChannel(color.alpha, alphaMul, alphaAdd));
  return out;
}

void ColorTransform::Apply(RGBI* colors, int32_t count) const {
  if (flags == 0 || !colors) return;
  // Chosen once per run, since the flags hold for every pixel of it.
  int (*channel)(int, int, int) = (flags & kNeedMul) ? ApplyChannel : ApplyChannelB;
  for (int32_t i = 0; i < count; ++i) {
    RGBI& c = colors[i];
    c.blue = uint16_t(channel(c.blue, blueMul, blueAdd));
    c.green = uint16_t(channel(c.green, greenMul, greenAdd));
    c.red = uint16_t(channel(c.red, redMul, redAdd));
    c.alpha = uint16_t(channel(c.alpha, alphaMul, alphaAdd));
  }
}

void ColorTransform::Apply(GradColorRamp* ramp) const {
  if (!ramp) return;
  // The count is limited before the identity exit, so a ramp leaves here with at most kMaxStops
  // stops even when no colour changes.
  if (ramp->nStops > GradColorRamp::kMaxStops) ramp->nStops = GradColorRamp::kMaxStops;
  if (flags == 0) return;
  for (int i = 0; i < ramp->nStops; ++i) ramp->colors[i] = Apply(ramp->colors[i]);
}

// Flags are compared too, so equal terms with flags not yet recalculated count as different.
bool Equal(const ColorTransform& t1, const ColorTransform& t2) {
  return t1.flags == t2.flags && t1.alphaMul == t2.alphaMul && t1.alphaAdd == t2.alphaAdd && t1.redMul == t2.redMul &&
         t1.redAdd == t2.redAdd && t1.greenMul == t2.greenMul && t1.greenAdd == t2.greenAdd &&
         t1.blueMul == t2.blueMul && t1.blueAdd == t2.blueAdd;
}
