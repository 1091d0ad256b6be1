// The button machinery of the core navigation: a button's state change places and removes
// the children its records show in each state, a transition queues the button's actions (the
// condition actions of DefineButton2, the release actions of DefineButton, the clip events of
// a clip acting as a button, and event methods), and plays the button's sound for the state.
#include "core/navigation/CoreNavigation.h"

#include "core/display/ButtonRecords.h"
#include "core/display/ClipEvents.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "core/vm/UserMethods.h"
#include "script/ScriptObject.h"

namespace {

constexpr int kBadData = 3;
constexpr int kTransitionCount = 9;
// The clip event of each transition, and whether it is the menu form.
constexpr int32_t kTransitionEvents[kTransitionCount] = {
    kClipEventRollOver, kClipEventRollOut,        kClipEventPress,    kClipEventRelease, kClipEventDragOut,
    kClipEventDragOver, kClipEventReleaseOutside, kClipEventDragOver, kClipEventDragOut};
constexpr int kFirstMenuTransition = 7;
constexpr int kKeyConditionShift = 9;
// Button sounds are stored for these states, in this order.
constexpr int kSoundStates[] = {1, 2, 4, 8};

// The state whose records show; the over-out state shows the over records.
uint8_t ShownState(int state) { return uint8_t(state == 9 ? 2 : state); }

// The timeline a button's actions run for: its parent's.
ScriptThread* OwnerTimeline(const SObject* object) {
  if (object->parent && object->parent->thread) return object->parent->thread;
  return object->thread;
}

// One condition-action record of a DefineButton2 body.
struct CondAction {
  uint16_t conditions;
  const uint8_t* actions;
  int32_t offset;  // of the actions in the body
  int32_t length;  // bytes up to the next record or the body's end
};

// Calls visit for each condition-action record until it returns true. False when a record
// runs past the body.
template <typename Visit>
bool ForEachCondAction(const SCharacter* button, Visit visit) {
  if (button->tagCode != kTagDefineButton2 || !button->data || button->length < 2) return button->length >= 0;
  const uint8_t* body = button->Body();
  const int32_t length = button->length;
  int32_t at = body[0] | (body[1] << 8);
  if (at == 0) return true;
  for (;;) {
    if (at < 2 || at > length - 4) return false;
    const int32_t size = body[at] | (body[at + 1] << 8);
    CondAction record;
    record.conditions = uint16_t(body[at + 2] | (body[at + 3] << 8));
    record.offset = at + 4;
    record.actions = body + record.offset;
    if (size != 0 && (size < 4 || size > length - at)) return false;
    record.length = size ? size - 4 : length - record.offset;
    if (visit(record)) return true;
    if (size == 0) return true;
    at += size;
  }
}

void AbortOnBadRecords(SObject* object) {
  ScriptPlayer* movie = object->character ? object->character->player : nullptr;
  if (movie && object->Host()) object->Host()->AbortMovie(movie, kBadData);
}

}  // namespace

void CoreNavigation::UpdateButtonState(SObject* object, int newState) {
  if (!object) return;
  UpdateButtonState(object, newState, object->buttonState);
}

void CoreNavigation::UpdateButtonState(SObject* object, int newState, int oldState) {
  if (!object || !object->character || (object->state & SObject::kFreed)) return;
  object->buttonState = uint8_t(newState);
  if (object->Kind() != kCharacterButton || !host) return;
  const uint8_t shown = ShownState(newState);
  uint8_t hidden = ShownState(oldState);
  if (shown == hidden) {
    // A button placed a moment ago shows nothing yet.
    if (object->bottomChild) return;
    hidden = 0;
  }
  DisplayList& display = host->StageObjects();
  SCharacter* button = object->character;
  const buttonrecords::WalkEnd removed =
      buttonrecords::ForEachRecord(*host, button, [&](const buttonrecords::Record& r) {
        if ((r.flags & hidden) && !(r.flags & shown)) display.RemoveObject(object, int32_t(r.depth) + object->depth);
        return object->state & SObject::kFreed;
      });
  if (removed.ranPast) {
    AbortOnBadRecords(object);
    return;
  }
  const int version = host->MovieVersion(button->player);
  buttonrecords::ForEachRecord(*host, button, [&](const buttonrecords::Record& r) {
    if (!r.character || !(r.flags & shown)) return false;
    const int32_t depth = int32_t(r.depth) + object->depth;
    if ((r.flags & hidden) || display.FindObject(object, depth)) return false;
    PlaceInfo info;
    info.character = r.character;
    info.depth = depth;
    info.mat = r.mat;
    info.cxform = r.cxform;
    info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kColorTransform;
    info.version = version;
    display.PlaceObject(object, &info);
    return (object->state & SObject::kFreed) != 0;
  });
}

void CoreNavigation::DoButtonAction(SObject* object, int eventIndex) {
  if (!host || !object || !object->character || eventIndex < 0 || eventIndex >= kTransitionCount) return;
  if (object->state & SObject::kFreed) return;
  const int32_t bit = kTransitionEvents[eventIndex];
  const int menu = eventIndex >= kFirstMenuTransition ? 1 : 0;
  if (object->IsClip()) {
    if (object->thread && host->TimelineRoot(object->thread) == object) {
      host->TimelineClipEvents(object->thread).DoEvent(bit, 0, menu);
    }
    return;
  }
  if (object->Kind() != kCharacterButton) return;
  SCharacter* button = object->character;
  ScriptThread* owner = OwnerTimeline(object);
  DisplayList& display = host->StageObjects();
  if (button->tagCode == kTagDefineButton2) {
    const bool whole = ForEachCondAction(button, [&](const CondAction& record) {
      if (owner && (record.conditions & (1u << eventIndex))) {
        display.PushAction(record.actions, record.offset, owner, DisplayList::kActionList, record.length);
      }
      return false;
    });
    if (!whole) {
      AbortOnBadRecords(object);
      return;
    }
  } else if (eventIndex == SControl::kEventReleased && owner) {
    const buttonrecords::WalkEnd end =
        buttonrecords::ForEachRecord(*host, button, [](const buttonrecords::Record&) { return false; });
    if (end.ranPast) {
      AbortOnBadRecords(object);
      return;
    }
    if (end.end < button->length) {
      display.PushAction(button->Body() + end.end, end.end, owner, DisplayList::kActionList, button->length - end.end);
    }
  }
  // Script-aware movies also call the handler the button's object defines for the event.
  ScriptThread* own = object->thread;
  if (object->CalcSObjectVersion() < kScriptPropertiesVersion || !own || host->TimelineRoot(own) != object) return;
  ScriptObject* scriptObject = host->TimelineScriptObject(own);
  if (!scriptObject || !(scriptObject->GetEventFlags() & uint32_t(bit))) return;
  const int index = BehaviorList::GetEventIndex(bit);
  if (UserMethods::IsMouseRelatedMethods(index) && !host->PointerSupported()) return;
  display.PushMethodCall(own, index, DisplayList::kActionList, host->TimelineContext(own));
}

void CoreNavigation::PlayButtonSound(SObject* object, int state) {
  if (!host || !object || state == 0 || object->Kind() != kCharacterButton) return;
  const SButtonPart& part = object->character->u.button;
  ScriptThread* owner = OwnerTimeline(object);
  if (!part.sound || part.soundLength <= 0 || !owner || !host->TimelineMovie(owner)) return;
  buttonrecords::ReadProbe probe;
  SParser parser;
  parser.Attach(&probe, part.sound, 0, host->TimelineVersion(owner), part.soundLength);
  for (int entryState : kSoundStates) {
    if (entryState == state) {
      const int32_t at = parser.pos;
      const uint16_t id = parser.GetWord();
      if (probe.bad || id == 0) return;
      parser.pos = at;
      host->StartTimelineSound(owner, parser);
      return;
    }
    const uint16_t id = parser.GetWord();
    if (id) parser.GetSoundInfo(nullptr);
    if (probe.bad) return;
  }
}

const uint8_t* CoreNavigation::GetKeyPressHandler(const SControl* control, const GlintKey* key, int32_t* offset,
                                                  int32_t* length) {
  SObject* object = control ? control->object : nullptr;
  if (!object || !key || object->Kind() != kCharacterButton || object->character->tagCode != kTagDefineButton2) {
    return nullptr;
  }
  const uint8_t* found = nullptr;
  const bool whole = ForEachCondAction(object->character, [&](const CondAction& record) {
    const uint32_t keyCondition = uint32_t(record.conditions) >> kKeyConditionShift;
    if (keyCondition == 0 || keyCondition != uint32_t(key->id.code)) return false;
    found = record.actions;
    if (offset) *offset = record.offset;
    if (length) *length = record.length;
    return true;
  });
  if (!whole) AbortOnBadRecords(object);
  return found;
}

bool CoreNavigation::PushKeyPressHandler(const SControl* control, const GlintKey* key) {
  int32_t offset = 0;
  int32_t length = 0;
  const uint8_t* actions = GetKeyPressHandler(control, key, &offset, &length);
  ScriptThread* owner = actions ? OwnerTimeline(control->object) : nullptr;
  if (!owner || !host) return false;
  host->StageObjects().PushAction(actions, offset, owner, DisplayList::kActionList, length);
  return true;
}
