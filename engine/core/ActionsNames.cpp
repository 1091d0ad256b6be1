// The variable and call actions. Name lookup through scope chains and calls of functions
// join with the variables and calls work; until then each of these takes exactly the
// operands it would take and pushes undefined where it would push a result, so that code
// around them keeps a balanced stack. This file is the one seam to fill.
#include "core/ActionRun.h"
#include "core/CorePlayer.h"
#include "script/ScriptOperations.h"

namespace {

void Discard(ActionRun& run, int count) {
  for (int i = 0; i < count; ++i) run.ops->PopAndDiscard();
}

void PushUndefined(ActionRun& run) { run.ops->PushForOneScriptAtom(); }

// The argument count of a call, as the call machinery will read it: NaN counts 0, and no
// more can be popped than the stack holds.
int PopArgumentCount(ActionRun& run) {
  const double count = run.ops->PopNumber();
  if (!(count > 0)) return 0;
  const int32_t depth = run.ops->Stack().Count();
  return count < double(depth) ? int(count) : int(depth);
}

}  // namespace

namespace actions {

ActionFlow NameAction(ActionRun& run) {
  switch (run.code) {
    case 0x1C: Discard(run, 1); PushUndefined(run); break;  // GetVariable
    case 0x1D: Discard(run, 2); break;                      // SetVariable
    case 0x3A: Discard(run, 2); PushUndefined(run); break;  // Delete
    case 0x3B: Discard(run, 1); PushUndefined(run); break;  // Delete2
    case 0x3C: Discard(run, 2); break;                      // DefineLocal
    case 0x41: Discard(run, 1); break;                      // DefineLocal2
    case 0x46:                                               // Enumerate: null ends the names
    case 0x55:
      Discard(run, 1);
      if (run.ops->PushForOneScriptAtom()) run.ops->Stack().Peek(0)->SetNull(run.malloc);
      break;
    case 0x4E: Discard(run, 2); PushUndefined(run); break;  // GetMember
    case 0x4F: Discard(run, 3); break;                      // SetMember
    default: break;
  }
  return ActionFlow::kNext;
}

ActionFlow CallAction(ActionRun& run) {
  const bool method = run.code == 0x52 || run.code == 0x53;
  Discard(run, 1);  // the name
  if (method) Discard(run, 1);  // the object
  const double count = run.ops->PopNumber();
  if (method && count < 0) {
    run.player->AbortPlayer(ZI_ErrorCorruptData);
    return ActionFlow::kBadData;
  }
  run.ops->PushNumber(count);
  Discard(run, PopArgumentCount(run));
  PushUndefined(run);
  return ActionFlow::kNext;
}

}  // namespace actions
