// Conversions between the script colour transform and the one display objects apply.
#include "core/natives/ASColorTransform.h"

#include "core/NativeContext.h"
#include "foundation/ScriptNumber.h"
#include "render/ColorTransform.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"

namespace {

// In 16.16, 1.0 is 65536 and the shift leaves 256; the shift rounds negative terms down, so a term
// of -1 gives -1, not 0.
int16_t MultiplierToDisplay(int32_t term) { return int16_t(term >> 8); }
// Division drops the fraction toward zero, where a shift would round down: -1.5 is -98304 and
// gives -1, not -2.
int16_t OffsetToDisplay(int32_t term) { return int16_t(term / kFixedOne); }

}  // namespace

void ASColorTransform::ToDisplay(ColorTransform* out) const {
  out->redMul = MultiplierToDisplay(redMul);
  out->greenMul = MultiplierToDisplay(greenMul);
  out->blueMul = MultiplierToDisplay(blueMul);
  out->alphaMul = MultiplierToDisplay(alphaMul);
  out->redAdd = OffsetToDisplay(redAdd);
  out->greenAdd = OffsetToDisplay(greenAdd);
  out->blueAdd = OffsetToDisplay(blueAdd);
  out->alphaAdd = OffsetToDisplay(alphaAdd);
  out->CalcFlags();
}

void ASColorTransform::FromDisplay(const ColorTransform& in) {
  // Bits lost on the way to the display form don't return: 65535 becomes 255 there and reads back
  // as 65280.
  redMul = int32_t(in.redMul) * 256;
  greenMul = int32_t(in.greenMul) * 256;
  blueMul = int32_t(in.blueMul) * 256;
  alphaMul = int32_t(in.alphaMul) * 256;
  redAdd = int32_t(in.redAdd) * kFixedOne;
  greenAdd = int32_t(in.greenAdd) * kFixedOne;
  blueAdd = int32_t(in.blueAdd) * kFixedOne;
  alphaAdd = int32_t(in.alphaAdd) * kFixedOne;
}

int32_t ToFixedTerm(double value) { return SaturatingTruncate(value * kFixedOne); }

bool ScriptNames::ToColorTransform(const ScriptAtom& value, ASColorTransform* out) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  // The kind must be checked before the cast below, since userData is an untyped value that only
  // this kind marks as a colour transform. On failure out keeps its old terms.
  if (!object || object->NativeKind() != kNativeKindColorTransform) return false;
  const auto* data = reinterpret_cast<const ASColorTransform*>(object->Aux().userData);
  if (!data) return false;
  *out = *data;
  return true;
}
