// Color works on the display object of the clip named by its target slot; the transform it
// sets is marked script-controlled so the timeline no longer overwrites it.
#include "core/natives/ColorNatives.h"

#include "core/NativeContext.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/NativeMethods.h"
#include "foundation/OwnedText.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// Lets script recolour a clip through a Color object that holds only a target path. Each call
// resolves that path to a display object, then reads or replaces the object's colour transform.
// Setters work on a copy and store it only after the script values are converted and the target is
// resolved again. One channel table drives both reading and writing of whole transforms, so the
// two use the same slot names.
enum class ColorMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_COLOR) };

// The channels in the order setTransform reads them, with their slot names.
struct ChannelSlots {
  const char* multiplierName;
  const char* offsetName;
  // Pointers to members, so one loop can serve the four channels of any transform.
  int16_t ColorTransform::*multiplier;
  int16_t ColorTransform::*offset;
};
constexpr ChannelSlots kChannels[] = {
    {"ra", "rb", &ColorTransform::redMul, &ColorTransform::redAdd},
    {"ga", "gb", &ColorTransform::greenMul, &ColorTransform::greenAdd},
    {"ba", "bb", &ColorTransform::blueMul, &ColorTransform::blueAdd},
    {"aa", "ab", &ColorTransform::alphaMul, &ColorTransform::alphaAdd},
};

// A content movie may not recolour the player's own interface.
bool ColorTargetRefused(NativeInfo* info, ScriptThread* target) {
  SecurityContext* targetContext = target->securityContext;
  if (!targetContext || !targetContext->IsPlayerUI()) return false;
  // A target in the player's interface is allowed only when the running script has that very
  // security context.
  return info->context->Scripts().CurrentSecurityContext() != targetContext;
}

// Reads the target slot afresh on each call and resolves its text relative to the calling clip.
// Null if the slot is missing or undefined, the path finds no clip, the clip has no display
// object, or access is refused.
SObject* ColorTargetObject(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!self) return nullptr;
  OwnedAtom target(ops->Malloc());
  if (!info->context->Names().GetVariable(self, "target", &*target, 0, nullptr) || target->IsUndefined()) {
    return nullptr;
  }
  OwnedText path(ops->Malloc(), ops->ToString(*target));
  if (!path.Get()) return nullptr;
  ScriptThread* thread =
      info->context->Names().FindTargetThread(info->Caller(), path.Get(), ScriptNames::kAccessOrdinary);
  if (!thread || !thread->rootObject || ColorTargetRefused(info, thread)) return nullptr;
  return thread->rootObject;
}

// Zero multipliers drop the clip's own colours, leaving the offsets as a flat colour: 0xFF8000
// gives offsets 255, 128 and 0. The alpha terms are not changed, so transparency survives.
void ColorSetRGB(NativeInfo* info, ScriptOperations* ops, ColorTransform* cx) {
  const int32_t rgb = ops->ToInt(info->argv[0]);
  cx->redMul = cx->greenMul = cx->blueMul = 0;
  cx->redAdd = int16_t((rgb >> 16) & 0xFF);
  cx->greenAdd = int16_t((rgb >> 8) & 0xFF);
  cx->blueAdd = int16_t(rgb & 0xFF);
}

void ColorSetTransform(NativeInfo* info, ScriptOperations* ops, ColorTransform* cx) {
  ScriptObject* source = info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  if (!source) return;
  for (const ChannelSlots& channel : kChannels) {
    OwnedAtom value(ops->Malloc());
    // A slot that is not found leaves its term as it was, so script can pass an object with only
    // the channels it wants to change.
    if (info->context->Names().GetVariable(source, channel.multiplierName, &*value, 0, nullptr)) {
      // Script gives percent, the transform stores 256ths: 100 becomes 256 and 50 becomes 128.
      cx->*channel.multiplier = int16_t(ScriptOperations::ToInt(ops->ToNumber(*value, false) * 256 / 100));
    }
    if (info->context->Names().GetVariable(source, channel.offsetName, &*value, 0, nullptr)) {
      cx->*channel.offset = int16_t(ops->ToInt(*value));
    }
  }
}

void ColorGetTransform(NativeInfo* info, ScriptOperations* ops, const ColorTransform& cx) {
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* made = info->result.GetScriptObject();
  info->context->Scripts().SetObjectProto(made, "Object", false);
  for (const ChannelSlots& channel : kChannels) {
    OwnedAtom value(ops->Malloc());
    // The reverse of the setter's scaling, within the precision of 256ths: 128 reads back as 50,
    // but 33 is stored as 84 and reads back as 32.8125.
    value->SetNumber(ops->Malloc(), double(cx.*channel.multiplier) * 100 / 256);
    made->SetSlot(channel.multiplierName, *value, false, 0);
    value->SetNumber(ops->Malloc(), double(cx.*channel.offset));
    made->SetSlot(channel.offsetName, *value, false, 0);
  }
}

}  // namespace

void ColorDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  // Found before the member is chosen, so without a usable target setters do nothing and getters
  // leave the result unset.
  SObject* object = ColorTargetObject(info, ops);
  if (!object) return;
  ColorTransform& cx = object->cxform;
  switch (static_cast<ColorMember>(info->userData)) {
    case ColorMember::kSetRGB:
    case ColorMember::kSetTransform: {
      if (info->argc < 1) return;
      // The new transform is worked out on a copy: the script its conversions run may remove
      // the target, which is then found again.
      ColorTransform next = cx;
      if (info->userData == uint32_t(ColorMember::kSetRGB)) {
        ColorSetRGB(info, ops, &next);
      } else {
        ColorSetTransform(info, ops, &next);
      }
      // This reads the target slot again, so if the conversions changed it, the transform goes to
      // the new target. The reference cx belongs to the earlier object and must not be used from
      // here on.
      object = ColorTargetObject(info, ops);
      if (!object) return;
      object->cxform = next;
      // Comes after the assignment so that the flags are worked out from the new terms.
      object->cxform.CalcFlags();
      object->Modify();
      object->flags |= SObject::kScriptControlled;
      return;
    }
    case ColorMember::kGetRGB:
      // Only the offsets are reported; the multipliers play no part, so a clip tinted by
      // multipliers alone reads as 0.
      info->result.SetInt(ops->Malloc(), PackRGB(cx.redAdd, cx.greenAdd, cx.blueAdd));
      return;
    case ColorMember::kGetTransform:
      ColorGetTransform(info, ops, cx);
      return;
  }
}
