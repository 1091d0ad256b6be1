// A button's script object reaches its placed button through its timeline; the methods
// answer only for objects the Button constructor made.
#include "core/natives/ButtonNatives.h"

#include "core/NativeContext.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/natives/NativeMethods.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

namespace {

// Serves script calls on Button objects through one dispatch function that picks the member by
// number. The constructor marks the script object with the button kind and gives it accessors that
// lead back to the same dispatch function. Later calls check that mark, then go from the script
// object through its thread to the placed button, where the tab index and depth are kept.
enum class ButtonMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_BUTTON) };

constexpr int32_t kNoTabIndex = -1;

ScriptObject* ThisObject(const NativeInfo* info) {
  if (info->thisValue.IsMovieClip()) return info->thisValue.GetMovieClipObject();
  return info->thisValue.GetScriptObject();
}

// Null when the object is not marked as a button, has no thread, or its thread has no root object;
// callers then leave the result unset.
SObject* ButtonObject(const NativeInfo* info) {
  ScriptObject* self = ThisObject(info);
  if (!self || self->NativeKind() != kNativeKindButton) return nullptr;
  ScriptThread* thread = self->GetThread();
  return thread ? thread->rootObject : nullptr;
}

void Construct(NativeInfo* info) {
  ScriptObject* self = ThisObject(info);
  if (!info->isConstruct || !self) return;
  self->SetNativeKind(kNativeKindButton);
  static const NativeAccessorRow kAccessors[] = {VIREO_NATIVE_ACCESSOR_ROWS(VIREO_NATIVES_BUTTON)};
  for (const NativeAccessorRow& accessor : kAccessors) {
    // The setter's number must follow its getter's directly: tabIndex reads through 1 and writes
    // through 2.
    self->AddProperty(accessor.name, &ButtonDispatchProc, accessor.getter, accessor.getter + 1);
  }
}

}  // namespace

void ButtonDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  // Larger numbers become 255, which no member uses, so they end in the default case.
  const auto member = static_cast<ButtonMember>(info->userData > 0xFF ? 0xFF : info->userData);
  // Handled before the button lookup, because an object under construction does not carry the
  // button kind yet.
  if (member == ButtonMember::kConstructor) return Construct(info);
  SObject* button = ButtonObject(info);
  if (!button) return;
  switch (member) {
    case ButtonMember::kTabIndexGet:
      // Without a tab index the result stays untouched, so script does not see the -1 marker.
      if (button->tabIndex != kNoTabIndex) info->result.SetInt(ops->Malloc(), button->tabIndex);
      return;
    case ButtonMember::kTabIndexSet: {
      if (info->argc < 1) return;
      const ScriptAtom& value = info->argv[0];
      const int32_t index = value.IsNull() || value.IsUndefined() ? kNoTabIndex : ops->ToInt(value);
      // Found again: the conversion may have run script that removed the button.
      button = ButtonObject(info);
      if (button) button->tabIndex = index;
      return;
    }
    case ButtonMember::kGetDepth:
      info->result.SetInt(ops->Malloc(), button->depth - DisplayList::kScriptDepthBase);
      return;
    default:
      return;
  }
}
