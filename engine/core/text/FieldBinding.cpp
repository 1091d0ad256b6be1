// A field bound to a script variable: its canonical name in the player's table, the text
// pulled from the variable and the text pushed back to it.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "core/text/EditTextTable.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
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

void RichEdit::SetBaseVariableName(const char* name) {
  AllocatorFree(variableName_);
  variableName_ = name && *name ? CreateStr(allocator_, name) : nullptr;
  UpdateVariableName();
}

void RichEdit::UpdateVariableName() {
  const bool hadName = canonicalName_ != nullptr;
  EditTextTable* table = player_ ? player_->editTexts : nullptr;
  if (canonicalName_ && table) table->Remove(canonicalName_, this);
  AllocatorFree(canonicalName_);
  canonicalName_ = nullptr;
  if (!variableName_ || !player_ || !object_) return;
  char* canonical = player_->CanonicalizeVariableName(OwnerTimeline(object_), variableName_);
  if (!canonical) return;
  canonicalName_ = CreateStr(allocator_, canonical);
  FreeScriptText(player_, canonical);
  table = player_->EditTexts(true);
  if (!canonicalName_ || !table || !table->Add(canonicalName_, this)) {
    AllocatorFree(canonicalName_);
    canonicalName_ = nullptr;
    return;
  }
  if (hadName) UpdateFromVariable();
}

void RichEdit::UpdateFromVariable() {
  if (updatingFromVariable_ || Aborting()) return;
  updatingFromVariable_ = true;
  ScriptThread* owner = OwnerTimeline(object_);
  char* value = variableName_ && player_ ? player_->GetVariable(owner, variableName_) : nullptr;
  if (value) {
    char* shown = GetBuffer();
    if (!shown || std::strcmp(shown, value) != 0) SetBuffer(value, (flags_ & kHtml) ? 1 : 0);
    AllocatorFree(shown);
    FreeScriptText(player_, value);
  } else if (initialText_) {
    SetBuffer(initialText_, (flags_ & kHtml) ? 1 : 0);
    if (variableName_ && player_) {
      player_->SetVariable(owner, variableName_, initialText_, false);
    } else if (object_ && object_->name) {
      // An unnamed binding shows its initial text once.
      AllocatorFree(initialText_);
      initialText_ = nullptr;
    }
  }
  updatingFromVariable_ = false;
}

void RichEdit::UpdateToVariable() {
  if (!variableName_ || !player_) return;
  char* text = GetBuffer();
  if (!text) return;
  player_->SetVariable(OwnerTimeline(object_), variableName_, text, false);
  AllocatorFree(text);
}
