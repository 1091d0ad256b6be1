// Selection reads and moves the focus through the core navigation. Text fields take no
// focus here yet, so there is never a selection run: its indexes are -1.
#include "core/natives/SelectionNatives.h"

#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/navigation/CoreNavigation.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"

namespace {

enum class SelectionMember : uint32_t {
  kGetBeginIndex = 0,
  kGetEndIndex,
  kGetCaretIndex,
  kGetFocus,
  kSetFocus,
  kSetSelection,
};

constexpr int32_t kNoSelectionIndex = -1;
// Movies up to this version focus the first button inside a clip.
constexpr int kLastVersionFocusingInside = 5;

bool IsClipKind(uint8_t kind) { return kind == kCharacterSprite || kind == kCharacterLoadedMovieClip; }

// The object with the focus ring names the focus by the nearest timeline of its own: a clip,
// a button's timeline, or the level it sits in.
ScriptThread* FocusTimeline(const SObject* object) {
  for (; object; object = object->parent) {
    const uint8_t kind = object->Kind();
    const bool ownTimeline = object->thread && object->thread->rootObject == object;
    if (ownTimeline && (IsClipKind(kind) || kind == kCharacterButton || kind == kCharacterRootClip)) {
      return object->thread;
    }
  }
  return nullptr;
}

void GetFocus(NativeInfo* info, ScriptOperations* ops) {
  CorePlayer* player = info->player;
  CoreNavigation& navigation = player->Navigation();
  info->result.SetNull(ops->Malloc());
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

void SetFocus(NativeInfo* info, ScriptOperations* ops) {
  CorePlayer* player = info->player;
  bool selected = false;
  if (info->argc == 1) {
    const ScriptAtom& target = info->argv[0];
    if (target.IsNull() || target.IsUndefined()) {
      selected = player->Navigation().SelectControl(nullptr);
    } else {
      OwnedText path(ops->Malloc(), ops->ToString(target));
      ScriptThread* timeline =
          path.Get() ? player->Names().FindTargetThread(info->thread, path.Get(), ScriptNames::kAccessOrdinary)
                     : nullptr;
      // A path that names no timeline could name a field bound to a variable; fields take
      // no focus yet.
      SObject* object = FocusTarget(timeline);
      selected = object && player->Navigation().SelectControl(object);
    }
  }
  info->result.SetBoolean(ops->Malloc(), selected);
}

}  // namespace

void SelectionProc(NativeInfo* info) {
  ScriptOperations* ops = info->player->Scripts().ScriptOps();
  if (!ops) return;
  switch (static_cast<SelectionMember>(info->userData > 0xFF ? 0xFF : info->userData)) {
    case SelectionMember::kGetBeginIndex:
    case SelectionMember::kGetEndIndex:
    case SelectionMember::kGetCaretIndex: info->result.SetInt(ops->Malloc(), kNoSelectionIndex);
      return;
    case SelectionMember::kGetFocus: return GetFocus(info, ops);
    case SelectionMember::kSetFocus: return SetFocus(info, ops);
    default: return;  // setSelection needs a focused field
  }
}
