// The remembered calls of call records (RememberedCall) as a call by name finds its function
// again: the record's place in the table and the test that the remembered slot still answers.
// Kept inline for the call's own file: they run for every call by name.
#ifndef VIREO_CORE_SCRIPTNAMESCALLS_H
#define VIREO_CORE_SCRIPTNAMESCALLS_H

#include "core/CorePlayer.h"
#include "core/ScriptNames.h"
#include "core/ScriptThread.h"
#include "core/text/EditTextTable.h"
#include "core/vm/ActionContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

// Two places serve the records whose addresses pick them: two records of one body (both calls
// of a recursion) may pick the same. A record new to them takes the first and moves the one
// there to the second.
inline RememberedCall* ScriptNames::CallMemory(const void* record, RememberedCall* calls) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(record);
  RememberedCall* pair = &calls[(key ^ (key >> 6)) % (RememberedCall::kRememberedCalls / 2) * 2];
  if (pair[0].record == record) return &pair[0];
  if (pair[1].record == record) return &pair[1];
  pair[1] = pair[0];
  pair[0].record = record;
  pair[0].found.slot = nullptr;
  return &pair[0];
}

// Whether the call's lookup would find the remembered slot again: nothing that moves the
// change counter happened since, the running code's rules are the same, and the lookup starts
// from the same object (a method) or walks the same scopes from the same timeline. The tests
// that fail most often come first, but the slot is read only once the counter shows it was
// neither removed nor changed (a removed slot's memory may be gone).
__attribute__((always_inline)) inline bool ScriptNames::CallRemembered(const RememberedCall& memory,
                                                                       ScriptObject* object, ScriptThread* thread,
                                                                       StringUID* name, const ActionContext* context) {
  const RememberedSlot& found = memory.found;
  // The runtime as the host keeps it, read without a virtual call.
  const ScriptHost& host = player_->Scripts();
  if (!found.slot || (object && (object != found.object || memory.scopeCount != 0)) ||
      context->thisThread != memory.thisThread || !found.Holds(*host.Runtime(), nullptr, context->version) ||
      found.slot->Name() != name) {
    return false;
  }
  if (object) return true;
  if (thread != memory.thread || thread->scriptObject != found.timeline || context->version4) return false;
  const ScopeChain& chain = context->scopeChain;
  if (chain.Count() != memory.scopeCount || chain.WithCount() != 0) return false;
  // A chain built for the same callee holds the very handles the remembered one held, and
  // while the slot holds no object has gone, so none of them has lost its object.
  if (memory.builtFor && memory.builtFor == context->callee && context->HoldsBuiltChain()) return true;
  for (int i = 0; i < memory.scopeCount; ++i) {
    if (chain.HandleAt(i)->Object() != memory.scopes[i]) return false;
  }
  return true;
}

__attribute__((always_inline)) inline const ScriptAtom* ScriptNames::RememberedCallee(
    const RememberedCall& memory, ScriptObject* object, ScriptThread* thread, StringUID* name, ScriptObject** holder) {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  if (!context || !CallRemembered(memory, object, thread, name, context)) return nullptr;
  ScriptVariable* slot = memory.found.slot;
  // A timeline variable read where fields show variables carries the variable's path. The
  // table is read inline and first: mostly no field binds, and the rest is then not asked.
  const EditTextTable* fields = player_->Scripts().BoundFields();
  if (fields && fields->HasFields() && !object && memory.found.object->GetThread() && !slot->value.HasOrigin()) {
    return nullptr;
  }
  *holder = object ? object : memory.found.object;
  return &slot->value;
}

#endif
