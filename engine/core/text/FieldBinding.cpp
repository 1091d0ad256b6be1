// A field bound to a script variable: its canonical name in the player's table, the text
// pulled from the variable and the text pushed back to it.
#include "core/text/FieldBinding.h"

#include "core/CorePlayer.h"
#include "core/ScriptThread.h"
#include "core/display/SObject.h"
#include "core/text/EditTextTable.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

ScriptThread* OwnerTimeline(const SObject* object) {
  if (!object) return nullptr;
  ScriptThread* owner = object->GetOwnerThread();
  return owner ? owner : object->thread;
}

void FreeScriptText(CorePlayer* player, char* text) {
  if (text && player->scriptRuntime) player->scriptRuntime->chunkMalloc->Free(text);
}

}  // namespace

FieldBinding::~FieldBinding() {
  AllocatorFree(initialText_);
  AllocatorFree(variableName_);
  AllocatorFree(canonicalName_);
}

void FieldBinding::SetInitialText(const char* text) {
  AllocatorFree(initialText_);
  initialText_ = CreateStr(field_.allocator(), text);
}

void FieldBinding::Unbind() {
  CorePlayer* player = field_.Player();
  if (canonicalName_ && player && player->editTexts) player->editTexts->Remove(canonicalName_, &field_);
}

void FieldBinding::SetBaseVariableName(const char* name) {
  AllocatorFree(variableName_);
  variableName_ = name && *name ? CreateStr(field_.allocator(), name) : nullptr;
  UpdateVariableName();
}

void FieldBinding::UpdateVariableName() {
  CorePlayer* player = field_.Player();
  SObject* object = field_.DisplayObject();
  const bool hadName = canonicalName_ != nullptr;
  EditTextTable* table = player ? player->editTexts : nullptr;
  if (canonicalName_ && table) table->Remove(canonicalName_, &field_);
  AllocatorFree(canonicalName_);
  canonicalName_ = nullptr;
  if (!variableName_ || !player || !object) return;
  char* canonical = player->Names().CanonicalizeVariableName(OwnerTimeline(object), variableName_);
  if (!canonical) return;
  canonicalName_ = CreateStr(field_.allocator(), canonical);
  FreeScriptText(player, canonical);
  table = player->EditTexts(true);
  if (!canonicalName_ || !table || !table->Add(canonicalName_, &field_)) {
    AllocatorFree(canonicalName_);
    canonicalName_ = nullptr;
    return;
  }
  if (hadName) UpdateFromVariable();
}

void FieldBinding::UpdateFromVariable() {
  if (updatingFromVariable_ || field_.Aborting()) return;
  CorePlayer* player = field_.Player();
  SObject* object = field_.DisplayObject();
  updatingFromVariable_ = true;
  ScriptThread* owner = OwnerTimeline(object);
  char* value = variableName_ && player ? player->Names().GetVariable(owner, variableName_) : nullptr;
  if (value) {
    char* shown = field_.GetBuffer();
    if (!shown || std::strcmp(shown, value) != 0) field_.SetBuffer(value, (field_.flags() & RichEdit::kHtml) ? 1 : 0);
    AllocatorFree(shown);
    FreeScriptText(player, value);
  } else if (initialText_) {
    field_.SetBuffer(initialText_, (field_.flags() & RichEdit::kHtml) ? 1 : 0);
    if (variableName_ && player) {
      player->Names().SetVariable(owner, variableName_, initialText_, false);
    } else if (object && object->name) {
      // An unnamed binding shows its initial text once.
      AllocatorFree(initialText_);
      initialText_ = nullptr;
    }
  }
  updatingFromVariable_ = false;
}

void FieldBinding::UpdateToVariable() {
  CorePlayer* player = field_.Player();
  if (!variableName_ || !player) return;
  char* text = field_.GetBuffer();
  if (!text) return;
  player->Names().SetVariable(OwnerTimeline(field_.DisplayObject()), variableName_, text, false);
  AllocatorFree(text);
}
