// A Number object keeps its value in a double of the main allocator that its user word
// points to and that dies with it; its methods answer only for objects of its own kind.
#include "core/natives/NumberNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "foundation/Allocator.h"
#include "script/NativeInfo.h"
#include "script/NumberConversion.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

enum class NumberMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_NUMBER) };

constexpr int kDecimalRadix = 10;

double* ValueOfNumberObject(const ScriptAtom& value) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindNumber) return nullptr;
  return reinterpret_cast<double*>(object->Aux().userData);
}

void ConstructNumber(NativeInfo* info, ScriptOperations* ops) {
  const double value = info->argc > 0 ? ops->ToNumber(info->argv[0], false) : 0;
  if (!info->isConstruct) {
    info->result.SetNumber(ops->Malloc(), value);
    return;
  }
  ScriptObject* object = info->thisValue.GetScriptObject();
  if (!object) return;
  if (double* held = ValueOfNumberObject(info->thisValue)) {
    *held = value;
    return;
  }
  // The destroy callback goes first: once it is set, the user word can be set without a
  // further allocation, so the double is never left without an owner.
  // An object that already holds another kind's data keeps it.
  if (object->NativeKind() != 0 || object->Aux().userData) return;
  if (!object->SetDestroyFunc(&NumberDestroyProc)) return;
  auto* held = static_cast<double*>(AllocatorAlloc(ops->Runtime()->MainAllocator(), sizeof(double)));
  if (!held) return;
  *held = value;
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(held))) {
    AllocatorFree(held);
    return;
  }
  object->SetNativeKind(kNativeKindNumber);
}

void NumberToString(NativeInfo* info, ScriptOperations* ops, double value) {
  const int radix = info->argc > 0 ? ScriptOperations::ToInt(ops->ToNumber(info->argv[0], false)) : kDecimalRadix;
  char buffer[kScriptIntegerStringSize > kScriptDoubleStringSize ? kScriptIntegerStringSize : kScriptDoubleStringSize];
  if (radix < 2 || radix > 36 || radix == kDecimalRadix) {
    FormatScriptDouble(value, buffer);
  } else {
    ConvertIntegerToString(nullptr, ScriptOperations::ToInt(value), radix, buffer);
  }
  info->result.SetString(ops->Malloc(), buffer, ops->CalcCorePlayerVersion(), ops->CodePage());
}

}  // namespace

void NumberDestroyProc(ScriptObject* object) {
  auto* held = reinterpret_cast<double*>(object->Aux().userData);
  if (!held) return;
  object->SetUserData(0);
  AllocatorFree(held);
}

void NumberDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  const auto member = static_cast<NumberMember>(info->userData > 0xFF ? 0xFF : info->userData);
  if (member == NumberMember::kConstructor) return ConstructNumber(info, ops);
  const double* value = ValueOfNumberObject(info->thisValue);
  if (!value) return;
  if (member == NumberMember::kValueOf) {
    info->result.SetNumber(ops->Malloc(), *value);
  } else if (member == NumberMember::kToString) {
    NumberToString(info, ops, *value);
  }
}
