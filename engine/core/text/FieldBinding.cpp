// A field bound to a script variable: its canonical name in the player's table, the text
// pulled from the variable and the text pushed back to it.
#include "core/text/FieldBinding.h"

#include "core/display/SObject.h"
#include "core/text/EditTextTable.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// The timeline that a variable name is resolved against: the object's owner thread, or its own
// thread when it has no owner. Null for a field that is not on the stage.
ScriptThread* OwnerTimeline(const SObject* object) {
  if (!object) return nullptr;
  ScriptThread* owner = object->GetOwnerThread();
  return owner ? owner : object->thread;
}

// Canonical names and variable texts from the host lie in the runtime's chunk heap, while the
// binding's own strings come from the field's allocator. Each must go back to the heap it came
// from.
void FreeScriptText(TextFieldHost* host, char* text) {
  if (text && host->Runtime()) host->Runtime()->chunkMalloc->Free(text);
}

}  // namespace

// Frees only the strings. The player's table still points at the field unless Unbind ran before
// this.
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
  TextFieldHost* host = field_.FieldHost();
  EditTextTable* table = canonicalName_ && host ? host->EditTexts(false) : nullptr;
  if (table) table->Remove(canonicalName_, &field_);
}

// A null or empty name leaves the field unbound: the update below takes it out of the table and
// stops there. The old name is freed before the copy, so the argument must not be the pointer that
// VariableName returned.
void FieldBinding::SetBaseVariableName(const char* name) {
  AllocatorFree(variableName_);
  variableName_ = name && *name ? CreateStr(field_.allocator(), name) : nullptr;
  UpdateVariableName();
}

void FieldBinding::UpdateVariableName() {
  TextFieldHost* host = field_.FieldHost();
  SObject* object = field_.DisplayObject();
  const bool hadName = canonicalName_ != nullptr;
  EditTextTable* table = host ? host->EditTexts(false) : nullptr;
  // The table finds the field by its old canonical name, so this must come before that name is
  // freed.
  if (canonicalName_ && table) table->Remove(canonicalName_, &field_);
  AllocatorFree(canonicalName_);
  canonicalName_ = nullptr;
  if (!variableName_ || !host || !object) return;
  char* canonical = host->CanonicalVariableName(OwnerTimeline(object), variableName_);
  if (!canonical) return;
  canonicalName_ = CreateStr(field_.allocator(), canonical);
  FreeScriptText(host, canonical);
  table = host->EditTexts(true);
  if (!canonicalName_ || !table || !table->Add(canonicalName_, &field_)) {
    // A canonical name is kept only when the table took the field. Otherwise a later Remove would
    // search for an entry that was never made.
    AllocatorFree(canonicalName_);
    canonicalName_ = nullptr;
    return;
  }
  // Only a rebinding pulls the variable's text here. After a first binding the caller has to ask
  // for it.
  if (hadName) UpdateFromVariable();
}

void FieldBinding::UpdateFromVariable() {
  // Setting the buffer or the variable below may lead back here, and the flag makes such a nested
  // call return at once.
  if (updatingFromVariable_ || field_.Aborting()) return;
  TextFieldHost* host = field_.FieldHost();
  SObject* object = field_.DisplayObject();
  updatingFromVariable_ = true;
  ScriptThread* owner = OwnerTimeline(object);
  char* value = variableName_ && host ? host->VariableText(owner, variableName_) : nullptr;
  if (value) {
    char* shown = field_.GetBuffer();
    // Equal text is not set again, which spares the field a rebuild on each pull.
    if (!shown || std::strcmp(shown, value) != 0) field_.SetBuffer(value, (field_.flags() & RichEdit::kHtml) ? 1 : 0);
    AllocatorFree(shown);
    FreeScriptText(host, value);
  } else if (initialText_) {
    field_.SetBuffer(initialText_, (field_.flags() & RichEdit::kHtml) ? 1 : 0);
    if (variableName_ && host) {
      // The variable had no text, so it is given the initial one and later pulls find a value
      // there.
      host->SetVariableText(owner, variableName_, initialText_);
    } else if (object && object->name) {
      // An unnamed binding shows its initial text once.
      AllocatorFree(initialText_);
      initialText_ = nullptr;
    }
  }
  updatingFromVariable_ = false;
}

void FieldBinding::UpdateToVariable() {
  TextFieldHost* host = field_.FieldHost();
  if (!variableName_ || !host) return;
  char* text = field_.GetBuffer();
  if (!text) return;
  host->SetVariableText(OwnerTimeline(field_.DisplayObject()), variableName_, text);
  AllocatorFree(text);
}
