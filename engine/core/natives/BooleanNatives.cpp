// A Boolean object keeps its value in its user word; its methods answer only for objects
// of its own kind.
#include "core/natives/BooleanNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

namespace {

enum class BooleanMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_BOOLEAN) };

void ConstructBoolean(NativeInfo* info, ScriptOperations* ops) {
  const bool value = info->argc > 0 && ops->ToBoolean(info->argv[0]);
  if (!info->isConstruct) {
    // Boolean() without an argument is undefined, not false.
    if (info->argc > 0) info->result.SetBoolean(ops->Malloc(), value);
    return;
  }
  ScriptObject* object = info->thisValue.GetScriptObject();
  // An object that already holds another kind's data keeps it (a user word may own memory).
  if (!object || (object->NativeKind() != 0 && object->NativeKind() != kNativeKindBoolean)) return;
  if (!object->SetUserData(value ? 1 : 0)) return;
  object->SetNativeKind(kNativeKindBoolean);
}

}  // namespace

void BooleanDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  const auto member = static_cast<BooleanMember>(info->userData > 0xFF ? 0xFF : info->userData);
  if (member == BooleanMember::kConstructor) return ConstructBoolean(info, ops);
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindBoolean) return;
  const bool value = object->Aux().userData != 0;
  if (member == BooleanMember::kValueOf) {
    info->result.SetBoolean(ops->Malloc(), value);
  } else if (member == BooleanMember::kToString) {
    info->result.SetString(ops->Malloc(), value ? "true" : "false", ops->CalcCorePlayerVersion(), ops->CodePage());
  }
}
