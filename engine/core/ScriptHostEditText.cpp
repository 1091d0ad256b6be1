// Text fields bound to variables: the table of bindings, the changed variables pushed into
// their fields after a run, and the runtime's hooks that file changed slots under their
// canonical names (ScriptNamesCanonical.cpp makes those names).
#include "core/CorePlayer.h"

#include "core/CoreGlobals.h"
#include "core/text/EditTextTable.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/TargetPathText.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// What one update pass needs while the pending slots are handed over.
struct UpdatePass {
  CorePlayer* player;
  EditTextTable* table;
};

// Pushes one changed slot into the fields bound to its name. A slot stored without the
// mark came from a field: the field being typed in keeps its own text.
void PushSlot(ScriptVariable* slot, void* user) {
  const UpdatePass* pass = static_cast<const UpdatePass*>(user);
  ScriptRuntime* runtime = pass->player->Scripts().Runtime();
  slot->RemoveFlags(runtime, kSlotEditTextBound);
  StringUID* origin = slot->value.GetOrigin();
  BoundTextField* first = origin ? pass->table->Lookup(origin->Text()) : nullptr;
  if (first) {
    char* text = pass->player->Scripts().ExistingOperations()->ToString(slot->value);
    const bool fromField = !(slot->flags & kSlotMarked);
    for (BoundTextField* field = first; field && text; field = field->nextField) {
      if (fromField && field == pass->table->focused) continue;
      field->SetBuffer(text, 1);
      if (SObject* object = field->DisplayObject()) object->Modify();
    }
    if (text) runtime->chunkMalloc->Free(text);
  }
  slot->RemoveFlags(runtime, kSlotMarked);
}

}  // namespace

// A field about to be bound to a variable moves the runtime's change counter: a call the script
// machine keeps making straight to a variable's function (LightCallee) would now be given
// the variable's path with it.
EditTextTable* ScriptHost::EditTexts(bool create) {
  if (create && scriptRuntime_) scriptRuntime_->NoteSlotChange();
  if (!editTexts_ && create) editTexts_ = AllocatorNew<EditTextTable>(player_->MainAllocator(), player_->Globals());
  return editTexts_;
}

void ScriptHost::UpdateEditText() {
  EditTextTable* table = editTexts_;
  if (!table || table->updating || !scriptOperations_) return;
  table->updating = true;
  UpdatePass pass{player_, table};
  table->TakePending(&PushSlot, &pass);
  if (table->focused) table->focused->AutoScroll();
  table->updating = false;
}

void ScriptHost::UpdateEditText(const char* name) {
  EditTextTable* table = editTexts_;
  if (!table || !name || table->updating || !scriptOperations_) return;
  table->SetCaseSensitive(player_->Names().SwfSevenRules());
  ScriptVariable* slot = table->PendingSlot(name);
  if (!slot) return;
  table->RemovePending(name, slot);
  table->updating = true;
  UpdatePass pass{player_, table};
  PushSlot(slot, &pass);
  table->updating = false;
}

void ScriptHost::UpdateEditText(ScriptVariable* slot) {
  StringUID* origin = slot ? slot->value.GetOrigin() : nullptr;
  if (origin) UpdateEditText(origin->Text());
}

// Stores of timeline variables file the slot as changed under its canonical name while
// any field is bound.
void ScriptHost::InstallEditTextHooks(ScriptRuntimeHooks& hooks) {
  hooks.hasEditTextBindings = [](ScriptRuntime* runtime) {
    CorePlayer* player = runtime->owner;
    return player && player->Scripts().EditTexts(false) && player->Scripts().EditTexts(false)->HasFields();
  };
  hooks.canonicalVariablePath = [](ScriptThread* thread, const char* name) -> char* {
    CorePlayer* player = thread && thread->displayList ? thread->displayList->player : nullptr;
    return player ? player->Names().CanonicalizeVariableName(thread, name) : nullptr;
  };
  hooks.bindEditText = [](ScriptRuntime* runtime, const char* origin, ScriptVariable* slot) {
    CorePlayer* player = runtime->owner;
    if (player && player->Scripts().EditTexts(false)) player->Scripts().EditTexts(false)->AddPending(origin, slot);
  };
  hooks.unbindEditText = [](ScriptRuntime* runtime, const char* origin, ScriptVariable* slot) {
    CorePlayer* player = runtime->owner;
    return player && player->Scripts().EditTexts(false) &&
           player->Scripts().EditTexts(false)->RemovePending(origin, slot);
  };
}
