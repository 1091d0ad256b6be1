// The global timer functions setInterval, setTimeout, clearInterval and clearTimeout (native
// class 250): they make and clear the script timers of the player's interval manager.
#include "core/natives/IntervalNatives.h"

#include "core/NativeContext.h"
#include "core/IntervalMgr.h"
#include "core/natives/NativeMethods.h"
#include "foundation/GlintString.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

enum class IntervalMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_INTERVAL) };
// Content of this version and later cannot clear the timers of sandboxes it may not reach.
constexpr int kFirstCheckedVersion = 8;

void SetTimer(NativeInfo* info, ScriptOperations* ops, bool repeating) {
  if (info->argc < 2 || info->argv[1].IsUndefined()) return;
  const ScriptAtom& first = info->argv[0];
  if (!first.IsObject() && !first.IsMovieClip()) return;
  ScriptObject* target = first.IsMovieClip() ? first.GetMovieClipObject() : first.GetScriptObject();
  if (!target) return;
  // A clip named as the target may be removed by the script the period's conversion runs.
  const ScriptObjectLife life(target);
  NativeContext* player = info->context;
  IntervalMgr* timers = player->Scripts().Intervals();
  if (!timers) return;
  const bool functionForm = ScriptObject::IsScriptFunction(first);
  SecurityContext* context =
      ops->CalcCorePlayerVersion() >= kFirstCheckedVersion ? player->Scripts().CurrentSecurityContext() : nullptr;
  int32_t id = 0;
  int added = 0;
  if (functionForm) {
    const double period = ops->ToInt(info->argv[1]);
    if (life.Gone()) return;
    added =
        timers->AddInterval(target, nullptr, period, repeating, info->argc - 2, info->argv + 2, &id, context, false);
  } else {
    if (info->argc < 3 || info->argv[2].IsUndefined()) return;
    GlintString name(ops->Runtime()->MainAllocator(), 0, 16);
    ops->ToGlintString(info->argv[1], &name);
    if (!name.CStr()) return;
    const double period = ops->ToInt(info->argv[2]);
    if (life.Gone()) return;
    added =
        timers->AddInterval(target, name.CStr(), period, repeating, info->argc - 3, info->argv + 3, &id, context, true);
  }
  // A timer that could not be made answers undefined: 0 would look like a timer's id.
  if (added == 1 && id != 0) info->result.SetNumber(ops->Malloc(), double(id));
}

void ClearTimer(NativeInfo* info, ScriptOperations* ops) {
  if (info->argc < 1 || info->argv[0].IsUndefined()) return;
  IntervalMgr* timers = info->context->Scripts().Intervals();
  if (!timers) return;
  const int32_t id = ops->ToInt(info->argv[0]);
  if (timers->RemoveIntervalForbidden(id, info->context->Scripts().CurrentSecurityContext())) return;
  timers->RemoveInterval(id);
}

}  // namespace

void IntervalFunc::DispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  switch (IntervalMember(info->userData)) {
    case IntervalMember::kSetInterval:
      SetTimer(info, ops, true);
      return;
    case IntervalMember::kSetTimeout:
      SetTimer(info, ops, false);
      return;
    case IntervalMember::kClearInterval:
      ClearTimer(info, ops);
      return;
    default:
      return;
  }
}
