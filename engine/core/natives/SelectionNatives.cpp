// Selection reads and moves the focus through the core navigation. The selection run and
// the caret are those of the text field that has the editing focus; without one, every index
// is -1. A field is named by its own timeline's path or, when it has none, by the variable it
// shows, and a variable name that is no timeline's path focuses the field bound to it.
#include "core/natives/SelectionNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "core/text/EditTextTable.h"
#include "core/text/RichEdit.h"
#include "foundation/GlintString.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

enum class SelectionMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_SELECTION) };

constexpr int32_t kNoSelectionIndex = -1;
// Movies up to this version focus the first button inside a clip, and name a focused field
// only by its variable.
constexpr int kLastVersionFocusingInside = 5;

// The text field that has the editing focus, or null.
SObject* FocusedField(const CoreNavigation& navigation) {
  SObject* object = navigation.FocusObject();
  if (!object || (object->state & SObject::kFreed) || !object->character) return nullptr;
  return object->Kind() == kCharacterEditText && object->text ? object : nullptr;
}

// The focused field's run as (begin, end, caret); false without a focused field.
bool SelectionRun(const CoreNavigation& navigation, int32_t* begin, int32_t* end, int32_t* caret) {
  SObject* field = FocusedField(navigation);
  if (!field) return false;
  const int32_t start = field->text->SelectionAnchor();
  *caret = field->text->Caret();
  *begin = start < *caret ? start : *caret;
  *end = start < *caret ? *caret : start;
  return true;
}

void GetIndex(NativeInfo* info, ScriptOperations* ops) {
  const auto member = static_cast<SelectionMember>(info->userData);
  int32_t begin = kNoSelectionIndex, end = kNoSelectionIndex, caret = kNoSelectionIndex;
  SelectionRun(info->context->Navigation(), &begin, &end, &caret);
  const int32_t value = member == SelectionMember::kGetBeginIndex ? begin
                        : member == SelectionMember::kGetEndIndex ? end
                                                                  : caret;
  info->result.SetInt(ops->Malloc(), value);
}

// Only a focused field that is selected and not being edited by the host takes a new run.
// The field is found after the conversions, whose script may remove it.
void SetSelection(NativeInfo* info, ScriptOperations* ops) {
  if (info->argc != 2 || !FocusedField(info->context->Navigation())) return;
  const int32_t begin = ops->ToInt(info->argv[0]);
  const int32_t end = ops->ToInt(info->argv[1]);
  SObject* field = FocusedField(info->context->Navigation());
  if (!field || field->buttonState != SControl::kStateEditorSelectedInactive) return;
  field->text->SetSel(begin, end);
}

// The path that names the focused field: its own timeline's when it is a named field of a
// movie that gives fields timelines, else the timeline of its variable and the variable's
// name. False when neither names it.
bool FocusedFieldPath(NativeContext* player, SObject* field, GlintString& path) {
  ScriptThread* own = field->thread && field->thread->rootObject == field ? field->thread : nullptr;
  if (own && field->name && field->CalcSObjectVersion() > kLastVersionFocusingInside) {
    return player->Names().GetTargetPath(path, own, '.');
  }
  const char* variable = field->text->VariableName();
  if (!variable || !*variable) return false;
  ScriptThread* parent = field->GetOwnerThread();
  if (!parent) parent = field->thread;
  const char* name = nullptr;
  ScriptThread* timeline = player->Names().ResolveVariable(variable, parent, &name);
  if (!timeline || !name || !player->Names().GetTargetPath(path, timeline, '.')) return false;
  path.AppendChar('.');
  path.AppendString(name);
  return path.CStr() != nullptr;
}

bool IsClipKind(uint8_t kind) { return kind == kCharacterSprite || kind == kCharacterLoadedMovieClip; }

// The object with the focus ring names the focus by the nearest clip that holds it: the
// object itself is never named, and a level's root is no clip, so a control placed straight
// on a level names nothing.
ScriptThread* FocusTimeline(const SObject* object) {
  for (object = object ? object->parent : nullptr; object; object = object->parent) {
    const bool ownTimeline = object->thread && object->thread->rootObject == object;
    if (ownTimeline && IsClipKind(object->Kind())) return object->thread;
  }
  return nullptr;
}

void GetFocus(NativeInfo* info, ScriptOperations* ops) {
  NativeContext* player = info->context;
  CoreNavigation& navigation = player->Navigation();
  info->result.SetNull(ops->Malloc());
  if (SObject* field = FocusedField(navigation)) {
    GlintString path(player->MainAllocator(), 32, 32);
    if (FocusedFieldPath(player, field, path)) {
      info->result.SetString(ops->Malloc(), path.CStr(), field->CalcSObjectVersion(), ops->CodePage());
    }
    return;
  }
  SRECT ring;
  SObject* selected = navigation.SelectedObject();
  if (!selected || !navigation.GetTabFocusRect(&ring)) return;
  ScriptThread* timeline = FocusTimeline(selected);
  if (!timeline) return;
  GlintString path(player->MainAllocator(), 32, 32);
  if (!player->Names().GetTargetPath(path, timeline, '.')) return;
  info->result.SetString(ops->Malloc(), path.CStr(), selected->CalcSObjectVersion(), ops->CodePage());
}

// The first button at or inside the object, depth first.
SObject* FirstButtonInside(SObject* object, int depth) {
  if (!object || depth > 64) return nullptr;
  if (object->Kind() == kCharacterButton) return object;
  for (SObject* child = object->bottomChild; child; child = child->above) {
    if (SObject* found = FirstButtonInside(child, depth + 1)) return found;
  }
  return nullptr;
}

// The object a focus request for the timeline selects, or null when it takes no focus.
SObject* FocusTarget(ScriptThread* timeline) {
  SObject* object = timeline ? timeline->rootObject : nullptr;
  if (!object || !object->character) return nullptr;
  const uint8_t kind = object->Kind();
  const int version = timeline->movie ? timeline->movie->version : 0;
  if (version <= kLastVersionFocusingInside) {
    return kind == kCharacterEditText ? object : FirstButtonInside(object, 0);
  }
  if (kind == kCharacterButton || kind == kCharacterEditText) return object;
  if (IsClipKind(kind) && (object->IsButtonMovieClip() || object->GetBooleanProperty("focusEnabled", 0))) {
    return object;
  }
  return nullptr;
}

// The field bound to the variable a text names from the timeline, or null.
SObject* FieldBoundTo(NativeContext* player, ScriptThread* thread, const char* text) {
  EditTextTable* table = player->Scripts().EditTexts(false);
  if (!table || !text) return nullptr;
  char* canonical = player->Names().CanonicalizeVariableName(thread, text);
  if (!canonical) return nullptr;
  table->SetCaseSensitive(player->Names().SwfSevenRules());
  BoundTextField* field = table->Lookup(canonical);
  if (player->Scripts().Runtime()) player->Scripts().Runtime()->chunkMalloc->Free(canonical);
  return field ? field->DisplayObject() : nullptr;
}

void SetFocus(NativeInfo* info, ScriptOperations* ops) {
  NativeContext* player = info->context;
  bool selected = false;
  if (info->argc == 1) {
    const ScriptAtom& target = info->argv[0];
    if (target.IsNull() || target.IsUndefined()) {
      selected = player->Navigation().SelectControl(nullptr);
    } else {
      OwnedText path(ops->Malloc(), ops->ToString(target));
      ScriptThread* timeline =
          path.Get() ? player->Names().FindTargetThread(info->Caller(), path.Get(), ScriptNames::kAccessOrdinary)
                     : nullptr;
      // A path that names no timeline may name the variable a field shows.
      SObject* object = timeline ? FocusTarget(timeline) : FieldBoundTo(player, info->Caller(), path.Get());
      selected = object && player->Navigation().SelectControl(object);
    }
  }
  if (selected) player->Navigation().NoteScriptFocusChange();
  info->result.SetBoolean(ops->Malloc(), selected);
}

}  // namespace

void SelectionProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  switch (static_cast<SelectionMember>(info->userData > 0xFF ? 0xFF : info->userData)) {
    case SelectionMember::kGetBeginIndex:
    case SelectionMember::kGetEndIndex:
    case SelectionMember::kGetCaretIndex:
      return GetIndex(info, ops);
    case SelectionMember::kGetFocus:
      return GetFocus(info, ops);
    case SelectionMember::kSetFocus:
      return SetFocus(info, ops);
    case SelectionMember::kSetSelection:
      return SetSelection(info, ops);
    default:
      return;
  }
}
