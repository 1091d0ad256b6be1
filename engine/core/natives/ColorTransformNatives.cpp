// ColorTransform objects keep their terms in native data from the main allocator, freed
// with the object. Multipliers keep their fractions: a script that reads a transform, changes
// it and writes it back must not lose a 0.5 alpha to truncation.
#include "core/natives/ColorTransformNatives.h"

#include "core/NativeContext.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Allocator.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include <cmath>

namespace {

enum ColorTransformMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_COLOR_TRANSFORM) };
// The terms' accessors, in the order of the record's terms.
constexpr uint32_t kFirstAccessor = kAlphaMultiplierGet;

void ColorTransformDestroyProc(ScriptObject* object) {
  auto* data = reinterpret_cast<ASColorTransform*>(object->Aux().userData);
  object->SetUserData(0);
  AllocatorFree(data);
}

ASColorTransform* CTDataOf(const ScriptAtom& value) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindColorTransform) return nullptr;
  return reinterpret_cast<ASColorTransform*>(object->Aux().userData);
}

void CTConstruct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!info->isConstruct || !object || object->NativeKind() != 0) return;
  ASColorTransform* data = AllocatorNew<ASColorTransform>(info->context->MainAllocator());
  if (!data) return;
  if (info->argc >= 8) {
    // Arguments: the red, green, blue and alpha multipliers, then the offsets.
    int32_t* terms = data->Terms();
    constexpr int kMultiplierSlot[4] = {0, 2, 4, 6};
    for (int i = 0; i < 4; ++i) {
      terms[kMultiplierSlot[i]] = ToFixedTerm(ops->ToNumber(info->argv[i], false));
      terms[kMultiplierSlot[i] + 1] = ToFixedTerm(ops->ToNumber(info->argv[4 + i], false));
    }
  } else if (info->argc == 1) {
    info->context->Names().ToColorTransform(info->argv[0], data);
  }
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(data)) || !object->SetDestroyFunc(&ColorTransformDestroyProc)) {
    object->SetUserData(0);
    AllocatorDelete(data);
    return;
  }
  object->SetNativeKind(kNativeKindColorTransform);
}

// Applies other after this: each multiplier scales other's multiplier and offset.
void CTConcat(NativeInfo* info, ASColorTransform* self) {
  ASColorTransform other;
  if (info->argc < 1 || !info->context->Names().ToColorTransform(info->argv[0], &other)) return;
  int32_t* terms = self->Terms();
  const int32_t* with = other.Terms();
  for (int i = 0; i < ASColorTransform::kTermCount; i += 2) {
    const double m = double(terms[i]) / kFixedOne;
    terms[i + 1] = ToFixedTerm((terms[i + 1] + m * with[i + 1]) / kFixedOne);
    terms[i] = ToFixedTerm(m * with[i] / kFixedOne);
  }
}

// Accessor indexes from 101 go alpha, red, green, blue multiplier, then the offsets, each
// a getter and a setter; the data stores red, green, blue, alpha.
int32_t* CTAccessedTerm(ASColorTransform* data, uint32_t index) {
  const uint32_t slot = (index - kFirstAccessor) / 2;
  constexpr int kChannelTerm[4] = {6, 0, 2, 4};
  const bool offset = slot >= 4;
  return data->Terms() + kChannelTerm[slot % 4] + (offset ? 1 : 0);
}

int32_t CTWholeOffset(int32_t term) { return term / kFixedOne; }

void CTSetRGB(NativeInfo* info, ScriptOperations* ops, ASColorTransform* data) {
  if (info->argc < 1) return;
  const int32_t rgb = ops->ToInt(info->argv[0]);
  data->redMul = data->greenMul = data->blueMul = 0;
  data->redAdd = ((rgb >> 16) & 0xFF) * kFixedOne;
  data->greenAdd = ((rgb >> 8) & 0xFF) * kFixedOne;
  data->blueAdd = (rgb & 0xFF) * kFixedOne;
}

}  // namespace

void ColorTransformProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  if (info->userData == kConstructor) return CTConstruct(info, ops);
  ASColorTransform* data = CTDataOf(info->thisValue);
  if (!data) return;
  const uint32_t index = uint32_t(info->userData);
  if (index == kConcat) return CTConcat(info, data);
  if (index == kRGBGetter) {
    info->result.SetInt(ops->Malloc(), PackRGB(CTWholeOffset(data->redAdd), CTWholeOffset(data->greenAdd),
                                               CTWholeOffset(data->blueAdd)));
    return;
  }
  if (index == kRGBSetter) return CTSetRGB(info, ops, data);
  if (index < kFirstAccessor || index >= kRGBGetter) return;
  int32_t* term = CTAccessedTerm(data, index);
  if ((index - kFirstAccessor) % 2 == 0) {
    info->result.SetNumber(ops->Malloc(), double(*term) / kFixedOne);
  } else if (info->argc >= 1) {
    *term = ToFixedTerm(ops->ToNumber(info->argv[0], false));
  }
}
