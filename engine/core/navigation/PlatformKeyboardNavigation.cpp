// Keyboard navigation: the stepped key events, held keys and press counts, the key offer
// to button handlers, and the tab-order and direction searches that move the selection.
#include "core/navigation/PlatformKeyboardNavigation.h"

#include "core/display/ClipEvents.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/DisplayList.h"
#include "core/navigation/GlintKey.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "foundation/Allocator.h"
#include "public/ZI_Fncs.h"

#include <cstdlib>

namespace {

// User event codes a key step records for requests it starts.
constexpr uint32_t kUserKeyDown = 16;
constexpr uint32_t kUserKeyUp = 17;
constexpr uint32_t kUserKeyPress = 18;

// One below kTooFarAcross, so a candidate with that factor fails the first comparison in
// SelectControl and is never chosen, even when it is alone.
constexpr int32_t kBestFactorStart = 0x7FFFFFFE;
constexpr int32_t kBestExtentStart = int32_t(0x80000001u);
constexpr int32_t kTooFarAcross = 0x7FFFFFFF;
// A factor of a real candidate stays below every start value.
constexpr int64_t kLargestFactor = 0x7FFFFFFD;
constexpr int32_t kNoTabIndex = -1;
constexpr int32_t kVersionOfInsertOffer = 6;

// Named keys and null give 0, which matches no arrow or tab key, so a soft key never moves the
// selection.
int32_t HostCode(const GlintKey* key) { return key && (key->flags & GlintKey::kCodeKey) ? int32_t(key->id.code) : 0; }

// Twice the centre, in 64 bits: the sum of two coordinates cannot overflow and no half unit is
// lost when centres are only compared.
int64_t Centre2(int32_t a, int32_t b) { return int64_t(a) + int64_t(b); }
int32_t CentreOf(int32_t a, int32_t b) { return int32_t(Centre2(a, b) / 2); }
int64_t Extent(int32_t a, int32_t b) { return int64_t(b) - int64_t(a); }

// Navigation treats a rectangle of four zeros like the empty one.
bool IsEmptyReference(const SRECT& r) {
  return RectIsEmpty(&r) || (r.xmin == 0 && r.xmax == 0 && r.ymin == 0 && r.ymax == 0);
}

// Edges that only touch count as intersecting.
bool TouchesOrIntersects(const SRECT& a, const SRECT& b) {
  // Empty rectangles are ruled out first, since the inclusive comparisons below could otherwise
  // accept one. A right edge at 100 and a left edge at 100 do count.
  if (RectIsEmpty(&a) || RectIsEmpty(&b)) return false;
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

bool SameRect(const SRECT& a, const SRECT& b) { return RectEqual(&a, &b, 0); }

// The extent of a rectangle can need 33 bits, so it is clamped rather than wrapped to the opposite
// sign.
int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

PlatformKeyboardNavigation::PlatformKeyboardNavigation(CoreNavigation* owner) : navigation(owner) {
  delayedSelection.navigation = owner;
  previousSelection.navigation = owner;
}

// The held key copies and the insert key are owned here. The insert key is still present if an
// offer to the controls was cut short.
PlatformKeyboardNavigation::~PlatformKeyboardNavigation() {
  delayedSelection.StopTracking();
  previousSelection.StopTracking();
  for (int32_t slot = 0; slot < kKeySlots; ++slot) FreeHeldKey(slot);
  AllocatorDelete(insertKey);
}

DisplayHost* PlatformKeyboardNavigation::Host() const { return navigation ? navigation->host : nullptr; }

uint32_t PlatformKeyboardNavigation::CreationFlags() const {
  DisplayHost* host = Host();
  return host ? host->HostCreationFlags() : 0;
}

bool PlatformKeyboardNavigation::QueueKeyEvent(uint32_t code, PlatformGlintKey** key) {
  DisplayHost* host = Host();
  if (!host || !key || !*key) return false;
  bool queued = false;
  return host->QueueNavigationEvent(code, key, 0, 0, &queued);
}

// ---------------------------------------------------------------------------------------
// Held keys and press counts.

int32_t PlatformKeyboardNavigation::GetIndexForMultiKeyPress(const GlintKey* key) {
  // The slot number is the script code itself, and -1 stands for no key or a code outside the
  // table. Different keys can share a slot, as 'a' and 'A' do, so callers also compare with
  // Equals. The cast is needed because KeyCode stores its result in the key.
  if (!key) return -1;
  const int32_t code = const_cast<GlintKey*>(key)->KeyCode();
  return code >= 0 && code < kKeySlots ? code : -1;
}

bool PlatformKeyboardNavigation::IsDown(int32_t scriptCode) const {
  if (scriptCode < 0 || scriptCode >= kKeySlots || !heldKeys[scriptCode]) return false;
  return (heldKeys[scriptCode]->flags & GlintKey::kHeld) != 0;
}

void PlatformKeyboardNavigation::IncrementKeyPressCount(int32_t scriptCode) {
  if (scriptCode < 0 || scriptCode >= kKeySlots) return;
  // The count stops at INT32_MAX instead of overflowing during a very long repeat.
  if (pressCounts[scriptCode] < INT32_MAX) ++pressCounts[scriptCode];
}

void PlatformKeyboardNavigation::ResetKeyPressCount() {
  for (int32_t& count : pressCounts) count = 0;
}

void PlatformKeyboardNavigation::ResetKeyPressCountByKeyCode(int32_t scriptCode) {
  if (scriptCode >= 0 && scriptCode < kKeySlots) pressCounts[scriptCode] = 0;
}

int32_t PlatformKeyboardNavigation::PressCount(int32_t scriptCode) const {
  return scriptCode >= 0 && scriptCode < kKeySlots ? pressCounts[scriptCode] : 0;
}

void PlatformKeyboardNavigation::FreeHeldKey(int32_t slot) {
  AllocatorDelete(heldKeys[slot]);
  heldKeys[slot] = nullptr;
}

// ---------------------------------------------------------------------------------------
// The stepped key events.

void PlatformKeyboardNavigation::RecordUserEvent(uint32_t code, const GlintKey* key, bool userInitiated) {
  if (DisplayHost* host = Host()) host->SetEventInfo(code, key ? &key->id : nullptr, userInitiated);
}

// Ends what RecordUserEvent began in the same step. While an action context is active the recorded
// event is left in place.
void PlatformKeyboardNavigation::ClearUserEvent() {
  DisplayHost* host = Host();
  if (host && !host->StageObjects().ActionContextActive()) host->SetEventInfo(0, nullptr, false);
}

void PlatformKeyboardNavigation::SetCurrentKey(const GlintKey* key) {
  DisplayHost* host = Host();
  if (!host || !key) return;
  // This takes a copy with its own name, so the current key does not depend on the event's key.
  // The flags are copied as they are now, so callers change kHeld or kRepeated first.
  navigation->currentKey.Initialise(host->DisplayAllocator(), &key->id, key->flags, key->scriptCode);
}

// Keys go to the selection in keyboard mode, else to the field with the editing focus.
SControl* PlatformKeyboardNavigation::KeyTarget() const {
  return navigation->mode == CoreNavigation::kModeKeyboard ? &navigation->selectedControl : &navigation->focusControl;
}

void PlatformKeyboardNavigation::ProcessDelayedEvent(Allocator* allocator, DelayedEvent* event) {
  if (!event || !navigation) return;
  if (navigation->mode != CoreNavigation::kModeKeyboard) {
    navigation->SetNavigationMode(CoreNavigation::kModeKeyboard, false);
  }
  auto* keyEvent = static_cast<DelayedNavigationEvent*>(event);
  PlatformGlintKey* key = keyEvent->key;
  // The event carries its step in value. Each call runs one step, and the handler answers with the
  // next one: a key down goes 0, 1, done, and a press that nobody takes goes 0, 1, 2, 3, done.
  const int32_t step = event->value;
  int32_t next = kStepDone;
  switch (event->type) {
    case kEventKeyDown:
      // An event without a key leaves next at kStepDone, so it ends here instead of coming round
      // again.
      if (key) next = DelayedKeyDown(allocator, step, key);
      break;
    case kEventKeyUp:
      if (key) next = DelayedKeyUp(step, key);
      break;
    case kEventKeyPress:
      if (key) next = DelayedKeyPress(step, key);
      break;
    case DelayedEvent::kEventDelayedSelection:
      DelayedSelectControl();
      break;
    default:
      break;
  }
  event->value = next;
  // Asks for the same event to be run again; the next pass resumes at the step just stored in
  // value.
  if (next != kStepDone) event->again = 1;
}

// Key-down and key-up: the clip event to every clip (with the focused clip's method), then
// the Key listeners; the actions the clips queued run before the listeners are called.
void PlatformKeyboardNavigation::SendGlobalKeyEvent(int32_t clipEvent, const char* listenerMethod) {
  DisplayHost* host = Host();
  if (!host) return;
  if (BehaviorList::DoEventGlobally(host, clipEvent, 0)) host->RunQueuedActions();
  // The clip actions that have just run can halt the player, so this is tested after them and
  // before the listeners are called.
  if (host->PlayerHalted()) return;
  host->InvokeListeners("Key", listenerMethod, nullptr, 0);
}

int32_t PlatformKeyboardNavigation::DelayedKeyDown(Allocator* allocator, int32_t step, PlatformGlintKey* key) {
  DisplayHost* host = Host();
  if (!host) return kStepDone;
  RecordUserEvent(kUserKeyDown, key, step == 0);
  int32_t next = kStepDone;
  if (step == 0 && navigation->CanNavigate()) {
    // Set before the key is copied, because IsDown looks for this flag in the slot's copy and
    // scripts read it through the current key.
    key->flags |= GlintKey::kHeld;
    const int32_t slot = GetIndexForMultiKeyPress(key);
    if (slot >= 0) {
      // A key held down again before its up is the host's repeat (the input entry offers
      // a down before each repeated press): its presses keep counting.
      const bool repeat = heldKeys[slot] && heldKeys[slot]->Equals(*key);
      // Frees the old copy only after the repeat test above has compared against it.
      FreeHeldKey(slot);
      auto* copy = AllocatorNew<PlatformGlintKey>(allocator);
      // The base Initialise is named explicitly: it takes over flags and script code as they are,
      // where the derived one would check the key again and reset both. It does not know value,
      // which is copied separately.
      if (copy && copy->GlintKey::Initialise(allocator, &key->id, key->flags, key->scriptCode)) {
        copy->value = key->value;
        heldKeys[slot] = copy;
      } else {
        // If memory fails the slot stays empty, and the key then reads as not down.
        AllocatorDelete(copy);
      }
      if (!repeat) ResetKeyPressCountByKeyCode(slot);
    }
    SetCurrentKey(key);
    if (!host->RestrictedMode()) {
      SObject* before = navigation->SelectedObject();
      SendGlobalKeyEvent(kClipEventKeyDown, "onKeyDown");
      // If a handler for an arrow key moved the selection itself, the press that follows must not
      // move it a second time. DirectionNavigate uses up this mark.
      if (GetDirection(HostCode(key)) != kNoDirection && navigation->SelectedObject() != before) {
        skipNextDirectionMove = true;
      }
    }
    next = 1;
  } else if (step == 1) {
    // The target is looked up in this later step, so a selection or focus changed by the handlers
    // of step 0 is the one that receives the key.
    SControl* target = KeyTarget();
    if (target->IsValid()) target->ProcessKeyDown(key);
  }
  ClearUserEvent();
  return next;
}

int32_t PlatformKeyboardNavigation::DelayedKeyUp(int32_t step, PlatformGlintKey* key) {
  DisplayHost* host = Host();
  if (!host) return kStepDone;
  RecordUserEvent(kUserKeyUp, key, false);
  int32_t next = kStepDone;
  if (step == 0) {
    // The slot is cleared even when navigation is not possible, otherwise a key released at such a
    // moment would stay down. It also comes before the event is sent, so handlers already see the
    // key as up.
    const int32_t slot = GetIndexForMultiKeyPress(key);
    if (slot >= 0) {
      FreeHeldKey(slot);
      ResetKeyPressCountByKeyCode(slot);
    }
    if (navigation->CanNavigate()) {
      key->flags &= uint16_t(~GlintKey::kHeld);
      SetCurrentKey(key);
      if (!host->RestrictedMode()) SendGlobalKeyEvent(kClipEventKeyUp, "onKeyUp");
      // Step 1 follows only when navigation is possible; otherwise the event ends after the slot
      // has been cleared.
      next = 1;
    }
  } else if (step == 1) {
    SControl* target = KeyTarget();
    if (target->IsValid()) target->ProcessKeyUp(key);
  }
  ClearUserEvent();
  return next;
}

// Which keys button key handlers see depends on how the host drives navigation.
bool PlatformKeyboardNavigation::OffersKeyToHandlers(int32_t hostCode) const {
  const uint32_t flags = CreationFlags();
  const bool extended = (flags & ZI_CreateExtendedInterface) != 0;
  const bool delayedPress = (flags & ZI_CreateDelayedKeyPress) != 0;
  // Tab needs both the extended interface and delayed key presses. Up and down are withheld only
  // under the extended interface without delayed presses. Left and right follow the delayed press
  // flag when extended, and otherwise need four-way keys. Everything else, including the 0 of a
  // named key, is offered.
  switch (hostCode) {
    case kKeyTab:
      return extended && delayedPress;
    case kKeyUp:
    case kKeyDown:
      return !extended || delayedPress;
    case kKeyLeft:
    case kKeyRight:
      return extended ? delayedPress : (flags & ZI_CreateFourWayKeys) != 0;
    default:
      return true;
  }
}

bool PlatformKeyboardNavigation::OfferKeyPress(SControl* control, const GlintKey* key) {
  DisplayHost* host = Host();
  SObject* object = control ? control->object : nullptr;
  if (!host || !object || !object->character) return false;
  // A movie clip that acts as a button hears the key as a clip event carrying the host code, while
  // a real button goes through its own key handler. True means one of them took the key.
  if (object->IsButtonMovieClip()) {
    ScriptThread* thread = object->thread;
    if (!thread || !host->TimelineClipEvents(thread).DoEvent(kClipEventKeyPress, int32_t(key->id.code))) return false;
  } else if (object->Kind() != kCharacterButton || !navigation->PushKeyPressHandler(control, key)) {
    return false;
  }
  // Runs what the handler queued before reporting success, so its effects are in place when the
  // caller goes on.
  host->RunQueuedActions();
  return true;
}

bool PlatformKeyboardNavigation::RunKeyPressHandlers(const GlintKey* key) {
  SControlList* list = navigation->GetSelectableControls();
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    // The first control that takes the key ends the search, and the list is not read again after
    // that, since the actions just run can change what is on display.
    if (OfferKeyPress(list->At(i), key)) return true;
  }
  return false;
}

int32_t PlatformKeyboardNavigation::DelayedKeyPress(int32_t step, PlatformGlintKey* key) {
  DisplayHost* host = Host();
  if (!host) return kStepDone;
  RecordUserEvent(kUserKeyPress, key, false);
  const int32_t slot = GetIndexForMultiKeyPress(key);
  PlatformGlintKey* held = slot >= 0 ? heldKeys[slot] : nullptr;
  int32_t next = kStepDone;
  switch (step) {
    case 0:
      // Only a press of the very key held in the slot counts, not of another key with the same
      // script code. The first press brings the count to 1 and the second to 2, which marks it as
      // repeated below.
      if (held && held->Equals(*key)) IncrementKeyPressCount(slot);
      if (slot >= 0 && pressCounts[slot] >= 2) {
        key->flags |= GlintKey::kRepeated;
      } else {
        key->flags &= uint16_t(~GlintKey::kRepeated);
      }
      // Must follow the choice of kRepeated above, because the current key takes a copy of the
      // flags.
      SetCurrentKey(key);
      // This covers a slot held by one key while a different key with the same script code is
      // pressed. The clips hear the press directly, unless a field has the focus.
      if (!host->RestrictedMode() && held && !held->Equals(*key) && !navigation->focusControl.IsValid()) {
        const int32_t code = int32_t(key->id.code);
        if (BehaviorList::DoEventGlobally(host, kClipEventKeyPress, code)) host->RunQueuedActions();
      }
      next = 1;
      break;
    case 1: {
      const bool offered = OffersKeyToHandlers(HostCode(key)) && !host->RestrictedMode();
      // Leaving the switch here keeps next at kStepDone: a key taken by a handler, or by the
      // selection below, does not also move the selection.
      if (offered && RunKeyPressHandlers(key)) break;
      SControl& selection = navigation->selectedControl;
      if (selection.IsValid() && selection.ProcessKeyPress(key)) break;
      next = 2;
      break;
    }
    case 2:
      // Without a target the event ends. With one, the selection itself happens in step 3, a pass
      // of its own, and the target is tracked in between.
      if (KeyboardNavigate(key)) next = 3;
      break;
    case 3:
      DelayedSelectControl();
      break;
    default:
      break;
  }
  ClearUserEvent();
  return next;
}

// True means the event was one of this class's kinds and has been deleted, so the caller must not
// touch it again. Other kinds are left alone.
bool PlatformKeyboardNavigation::DestroyRemovedEvent(DelayedEvent* event) {
  if (!event) return false;
  switch (event->type) {
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventKeyPress:
    case DelayedEvent::kEventDelayedSelection:
      AllocatorDelete(event);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Moving the selection.

int32_t PlatformKeyboardNavigation::GetDirection(int32_t hostCode) {
  // Only the axis is returned: left and right are the same direction here, so going back and forth
  // stays in one lane.
  switch (hostCode) {
    case kKeyLeft:
    case kKeyRight:
      return kHorizontal;
    case kKeyUp:
    case kKeyDown:
      return kVertical;
    default:
      return kNoDirection;
  }
}

bool PlatformKeyboardNavigation::KeyboardNavigate(const GlintKey* key) {
  if (!active || !key || navigation->mode != CoreNavigation::kModeKeyboard) return false;
  const uint32_t flags = CreationFlags();
  const int32_t code = HostCode(key);
  // Without four-way keys, up and down walk the rows by position and ignore tab indexes, while tab
  // honours them and goes backward when the key carries kBackwardKey. Left and right do nothing.
  if (!(flags & ZI_CreateFourWayKeys)) {
    if (code == kKeyUp) return TabNavigate(true, false, true);
    if (code == kKeyDown) return TabNavigate(false, false, true);
    if (code == kKeyTab) return TabNavigate((key->flags & GlintKey::kBackwardKey) != 0, true, true);
    return false;
  }
  // In four-way mode this also turns tab away, since it has no direction.
  if (GetDirection(code) == kNoDirection) return false;
  if (!(flags & ZI_CreateNoDirectionNavigation)) {
    // With nothing selected, left and up start from the end of tab order instead.
    const bool startsFromEnd = (code == kKeyLeft || code == kKeyUp) && !navigation->selectedControl.IsValid();
    if (!startsFromEnd) return DirectionNavigate(key);
  }
  // Left and right walk the controls row by row, up and down column by column. Tab indexes are not
  // used on this path.
  switch (code) {
    case kKeyLeft:
      return TabNavigate(true, false, true);
    case kKeyRight:
      return TabNavigate(false, false, true);
    case kKeyUp:
      return TabNavigate(true, false, false);
    default:
      return TabNavigate(false, false, false);
  }
}

// The copy is taken before Deselect, because DelayedSelectControl later reports it as the control
// that lost the selection.
void PlatformKeyboardNavigation::KeepPrevious(SControl* selection) {
  previousSelection.StopTracking();
  previousSelection.CopyFrom(*selection);
  previousSelection.StartTracking(&SControl::SimplestTracking, nullptr);
  selection->Deselect();
}

bool PlatformKeyboardNavigation::TrackDelayed(SControl* chosen, const SRECT& reference) {
  if (!chosen || !chosen->IsValid()) return false;
  delayedSelection.StopTracking();
  delayedSelection.CopyFrom(*chosen);
  // Kept for DelayedSelectControl, which looks for a replacement near this rectangle if the chosen
  // control is gone by then.
  referenceRect = reference;
  return delayedSelection.StartTracking(&SControl::SimplestTracking, nullptr);
}

// With rows, the primary coordinate is the vertical centre. Bounds of x 0 to 100 and y 20 to 60
// give primary 40, secondary 50 and half 20; by columns they give 50, 40 and 50.
PlatformKeyboardNavigation::SortPoint PlatformKeyboardNavigation::MakeSortPoint(const SRECT& b, bool rows) {
  const int32_t cx = CentreOf(b.xmin, b.xmax);
  const int32_t cy = CentreOf(b.ymin, b.ymax);
  const int32_t halfWidth = Saturate(Extent(b.xmin, b.xmax) / 2);
  const int32_t halfHeight = Saturate(Extent(b.ymin, b.ymax) / 2);
  if (rows) return SortPoint{cy, cx, halfHeight, 0};
  return SortPoint{cx, cy, halfWidth, 0};
}

// Order inside a chain: across the chain first, then along it, then the smaller first.
int PlatformKeyboardNavigation::CompareInChain(const SortPoint& a, const SortPoint& b) {
  if (a.secondary != b.secondary) return a.secondary < b.secondary ? -1 : 1;
  if (a.primary != b.primary) return a.primary < b.primary ? -1 : 1;
  if (a.half != b.half) return a.half < b.half ? -1 : 1;
  return 0;
}

// The valid selectable controls on screen, with sort points and tab indexes; the count,
// or -1 when memory fails. The caller frees *out.
int32_t PlatformKeyboardNavigation::CollectCandidates(bool rows, Candidate** out) {
  *out = nullptr;
  DisplayHost* host = Host();
  SControlList* list = navigation->GetSelectableControls();
  // Nothing to collect is a count of 0 with a null array, kept apart from the -1 for failed
  // memory.
  if (!host || !list || list->Count() <= 0) return 0;
  SRECT client = navigation->GetClientRect();
  // The client rectangle is brought into movie coordinates because the control bounds it is tested
  // against are in those.
  navigation->Screen2MovieRect(&client);
  const size_t bytes = sizeof(Candidate) * size_t(list->Count());
  auto* candidates = static_cast<Candidate*>(AllocatorAlloc(host->DisplayAllocator(), bytes));
  if (!candidates) return -1;
  int32_t count = 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    SControl* control = list->At(i);
    SRECT bounds;
    if (!control || !control->IsValid() || !control->CalculateBounds(&bounds)) continue;
    if (!RectTestIntersect(&bounds, &client)) continue;
    // The array was sized for the whole list, so count cannot run past it. Entries point at the
    // list's own controls and are good only while the list stays as it is.
    candidates[count++] = Candidate{control, bounds, MakeSortPoint(bounds, rows), control->object->tabIndex};
  }
  *out = candidates;
  return count;
}

int32_t PlatformKeyboardNavigation::ChooseByTabIndex(Candidate* candidates, int32_t count, bool backward,
                                                     const SControl& current, const SRECT& reference) {
  // Stable insertion sort; those without a tab index sort first and are passed over.
  for (int32_t i = 1; i < count; ++i) {
    Candidate moving = candidates[i];
    int32_t j = i;
    // The strict comparison keeps controls with equal tab indexes in list order.
    for (; j > 0 && candidates[j - 1].tabIndex > moving.tabIndex; --j) candidates[j] = candidates[j - 1];
    candidates[j] = moving;
  }
  int32_t first = 0;
  while (first < count && candidates[first].tabIndex == kNoTabIndex) ++first;
  const int32_t indexed = count - first;
  if (indexed <= 0) return -1;
  int32_t at = -1;
  for (int32_t i = first; i < count; ++i) {
    // Both the object and its bounds have to match, so another entry of the same object elsewhere
    // is not mistaken for the current one.
    if (candidates[i].control->object == current.object && SameRect(candidates[i].bounds, reference)) at = i;
  }
  // The order wraps at both ends: with indexes 1, 2 and 3, going forward from 3 leads to 1. When
  // the current control is not among them, forward starts at the first and backward at the last.
  if (!backward) return at < 0 || at == count - 1 ? first : at + 1;
  return at < 0 || at == first ? count - 1 : at - 1;
}

namespace {

// A run of candidates in one row (or column) and the band it spans across the order.
struct Chain {
  // Both ends are included, so a chain of one candidate has first equal to last.
  int32_t first, last;
  // bandStart stays where the first group put it, while bandEnd can only shrink as further groups
  // join.
  int64_t bandStart, bandEnd;
};

}  // namespace

int32_t PlatformKeyboardNavigation::ChooseGeometric(Candidate* candidates, int32_t count, bool backward,
                                                    const SControl& current, const SRECT& reference, bool rows) {
  // Along the primary axis, stable.
  for (int32_t i = 1; i < count; ++i) {
    Candidate moving = candidates[i];
    int32_t j = i;
    for (; j > 0 && candidates[j - 1].point.primary > moving.point.primary; --j) candidates[j] = candidates[j - 1];
    candidates[j] = moving;
  }
  // Cut into chains: a group of equal centres joins the chain while it overlaps the
  // chain's band; each chain is then ordered across. Chains are kept as index runs, at most
  // one per candidate.
  DisplayHost* host = Host();
  auto* chains =
      host ? static_cast<Chain*>(AllocatorAlloc(host->DisplayAllocator(), sizeof(Chain) * size_t(count))) : nullptr;
  // Without memory for the chains, the first candidate along the primary axis is taken instead of
  // giving up.
  if (!chains) return count > 0 ? 0 : -1;
  int32_t chainCount = 0;
  int32_t i = 0;
  while (i < count) {
    const int32_t centre = candidates[i].point.primary;
    int32_t end = i;
    // The group is measured by its smallest half extent, so one tall control cannot pull a whole
    // row into its neighbour.
    int32_t half = candidates[i].point.half;
    while (end < count && candidates[end].point.primary == centre) {
      if (candidates[end].point.half < half) half = candidates[end].point.half;
      ++end;
    }
    Chain* chain = chainCount > 0 ? &chains[chainCount - 1] : nullptr;
    const int64_t startCentre = chain ? candidates[chain->first].point.primary : 0;
    // The group must reach back to the centre the chain started with, and its own centre must lie
    // within the band. With a chain at 100 and half 20, the band ends at 120: a group at 105 with
    // half 6 joins and pulls the end to 111, while one at 130 with half 40 starts a new chain.
    if (chain && startCentre >= int64_t(centre) - half && chain->bandEnd >= centre) {
      chain->last = end - 1;
      if (int64_t(centre) + half < chain->bandEnd) chain->bandEnd = int64_t(centre) + half;
    } else {
      chains[chainCount++] = Chain{i, end - 1, int64_t(centre) - half, int64_t(centre) + half};
    }
    i = end;
  }
  for (int32_t c = 0; c < chainCount; ++c) {
    for (int32_t k = chains[c].first + 1; k <= chains[c].last; ++k) {
      Candidate moving = candidates[k];
      int32_t j = k;
      for (; j > chains[c].first && CompareInChain(candidates[j - 1].point, moving.point) > 0; --j) {
        candidates[j] = candidates[j - 1];
      }
      candidates[j] = moving;
    }
  }
  // Where the reference sits in that order.
  int32_t place = 0;
  // An empty reference leaves place at 0, so forward begins with the first candidate and backward
  // wraps to the last.
  if (!IsEmptyReference(reference)) {
    const SortPoint own = MakeSortPoint(reference, rows);
    bool contained = false;
    for (int32_t c = 0; c < chainCount; ++c) {
      // The search does not stop at the first hit, so where bands overlap the later chain decides
      // the place.
      if (own.primary < chains[c].bandStart || own.primary > chains[c].bandEnd) continue;
      contained = true;
      place = chains[c].first;
      while (place <= chains[c].last && CompareInChain(candidates[place].point, own) <= 0) ++place;
    }
    // A reference between two chains is placed at the start of the next one. Beyond the last
    // chain, place stays 0 and the order wraps.
    if (!contained) {
      for (int32_t c = 0; c < chainCount; ++c) {
        if (chains[c].bandStart > own.primary) {
          place = chains[c].first;
          break;
        }
      }
    }
  }
  // Skips the control being left as well as anything with exactly its bounds, which would look
  // like no move at all.
  auto eligible = [&](int32_t k) {
    return candidates[k].control->object != current.object && !SameRect(candidates[k].bounds, reference);
  };
  AllocatorFree(chains);
  for (int32_t n = 0; n < count; ++n) {
    // place is the first candidate after the reference, so backward starts one before it. The
    // double remainder keeps that index from going negative: with place 0 and 4 candidates, the
    // first try is 3. Forward, a place of 4 wraps to 0.
    const int32_t k = backward ? ((place - 1 - n) % count + count) % count : (place + n) % count;
    if (eligible(k)) return k;
  }
  // Reached when no candidate is eligible; the first in order is then returned.
  return count > 0 ? 0 : -1;
}

bool PlatformKeyboardNavigation::TabNavigate(bool backward, bool useTabIndex, bool rows) {
  DisplayHost* host = Host();
  if (!host) return false;
  SControl& selection = navigation->selectedControl;
  SRECT reference = navigation->focusRect;
  SControl current(navigation, nullptr);
  if (selection.IsValid()) {
    selection.CalculateBounds(&reference);
    // KeepPrevious deselects, so the identity of the current control is saved first for the
    // searches below to recognise.
    current.Set(selection.object, false);
    KeepPrevious(&selection);
  }
  Candidate* candidates = nullptr;
  const int32_t count = CollectCandidates(rows, &candidates);
  int32_t chosen = -1;
  if (count > 0) {
    bool anyIndexed = false;
    // One control with a tab index is enough to put tab on the indexed order, and those without
    // one are then passed over.
    for (int32_t i = 0; i < count; ++i) anyIndexed = anyIndexed || candidates[i].tabIndex != kNoTabIndex;
    if (useTabIndex && anyIndexed) {
      chosen = ChooseByTabIndex(candidates, count, backward, current, reference);
    } else {
      chosen = ChooseGeometric(candidates, count, backward, current, reference, rows);
    }
  }
  // The control belongs to the selectable list and not to the array, so it can still be used once
  // the candidates are freed.
  SControl* control = chosen >= 0 ? candidates[chosen].control : nullptr;
  AllocatorFree(candidates);
  return TrackDelayed(control, reference);
}

bool PlatformKeyboardNavigation::DirectionNavigate(const GlintKey* key) {
  SControl& selection = navigation->selectedControl;
  SRECT reference = navigation->focusRect;
  if (selection.IsValid()) selection.CalculateBounds(&reference);
  const SRECT view = navigation->GetDevViewRect();
  SControlList* list = navigation->GetSelectableControls();
  int32_t chosen = -1;
  if (!skipNextDirectionMove && list) chosen = SelectControl(list, HostCode(key), &selection, reference, view);
  // The mark works once: the move it cancels uses it up, and the next press moves again.
  skipNextDirectionMove = false;
  if (chosen < 0) return false;
  SControl* candidate = list->At(chosen);
  // The selection is given up only once a target exists, so an arrow key with nowhere to go leaves
  // it in place.
  if (selection.IsValid()) KeepPrevious(&selection);
  const int32_t direction = GetDirection(HostCode(key));
  // The target is already chosen by now. The adjusted rectangle goes to TrackDelayed as the place
  // to look for a replacement. Moving down, it keeps the horizontal range of the control where the
  // run began.
  if (direction == lastDirection) {
    // Consecutive moves in one direction keep the lane they started in.
    if (direction == kVertical) {
      reference.xmin = stickyRect.xmin;
      reference.xmax = stickyRect.xmax;
    } else {
      reference.ymin = stickyRect.ymin;
      reference.ymax = stickyRect.ymax;
    }
  }
  const bool tracked = TrackDelayed(candidate, reference);
  if (direction != lastDirection) {
    // A new direction begins a new lane, taken from the rectangle being left.
    lastDirection = direction;
    stickyRect = reference;
  }
  return tracked;
}

// Weighs the squared distance by how far the candidate lies off the axis. Along 30 and across 10
// give 1000 when aligned and 2000 otherwise; 10 and 10 give 3 x 200 = 600; 5 and 20 give 4 x 425 =
// 1700. At 1 and 20 the candidate is too far to the side and is ruled out.
int32_t PlatformKeyboardNavigation::ClosenessFactor(int32_t along, int32_t across, bool aligned) {
  const int64_t a = std::llabs(int64_t(along));
  const int64_t b = std::llabs(int64_t(across));
  const int64_t s = a * a + b * b;
  int64_t factor = 0;
  if (aligned) {
    factor = s;
  } else if (a >= 2 * b) {
    factor = 2 * s;
  } else if (a >= b) {
    factor = 3 * s;
  } else if (8 * a < b) {
    return kTooFarAcross;
  } else {
    factor = 4 * s;
  }
  return int32_t(factor > kLargestFactor ? kLargestFactor : factor);
}

int32_t PlatformKeyboardNavigation::SelectControl(const SControlList* list, int32_t keyCode, const SControl* current,
                                                  const SRECT& reference, const SRECT& view) {
  if (!list) return -1;
  const SObject* currentObject = current ? current->object : nullptr;
  // Shared filter for both searches below: the control must be usable and visible, must not be the
  // current object or have the reference's bounds, and must at least touch the view.
  auto candidateBounds = [&](int32_t i, SRECT* bounds) {
    SControl* control = list->At(i);
    if (!control || !control->IsValid() || !control->IsVisible() || control->object == currentObject) return false;
    if (!control->CalculateBounds(bounds) || SameRect(*bounds, reference)) return false;
    return TouchesOrIntersects(*bounds, view);
  };
  int32_t best = -1;
  if (IsEmptyReference(reference)) {
    // The top-most control, then the left-most.
    int64_t bestY = 0, bestX = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
      SRECT b;
      if (!candidateBounds(i, &b)) continue;
      // Doubled centres are enough here, as they are only compared with each other.
      const int64_t y = Centre2(b.ymin, b.ymax), x = Centre2(b.xmin, b.xmax);
      if (best < 0 || y < bestY || (y == bestY && x < bestX)) {
        best = i;
        bestY = y;
        bestX = x;
      }
    }
    return best;
  }
  const int32_t cx = CentreOf(reference.xmin, reference.xmax);
  const int32_t cy = CentreOf(reference.ymin, reference.ymax);
  const int32_t W = Saturate(Extent(reference.xmin, reference.xmax));
  const int32_t H = Saturate(Extent(reference.ymin, reference.ymax));
  // The limit matters only for candidates centred exactly on the reference. It is signed like the
  // extents below, negative for left and up.
  int32_t limit = 0;
  switch (keyCode) {
    case kKeyLeft:
      limit = -W;
      break;
    case kKeyRight:
      limit = W;
      break;
    case kKeyUp:
      limit = -H;
      break;
    case kKeyDown:
      limit = H;
      break;
    default:
      return -1;
  }
  int32_t bestFactor = kBestFactorStart;
  int32_t bestExtent = kBestExtentStart;
  for (int32_t i = 0; i < list->Count(); ++i) {
    SRECT b;
    if (!candidateBounds(i, &b)) continue;
    const int32_t dx = Saturate(int64_t(CentreOf(b.xmin, b.xmax)) - cx);
    const int32_t dy = Saturate(int64_t(CentreOf(b.ymin, b.ymax)) - cy);
    const int32_t w = Saturate(Extent(b.xmin, b.xmax));
    const int32_t h = Saturate(Extent(b.ymin, b.ymax));
    int32_t factor = 0;
    int32_t extent = 0;
    switch (keyCode) {
      case kKeyLeft: {
        // Only centres to the left qualify, or a wider control at the same horizontal centre. Left
        // and up can thus lead out to an enclosing control, right and down into an enclosed one.
        if (dx > 0 || (dx == 0 && W >= w)) continue;
        // Aligned means that the candidate reaches at least to the reference's near edge and that
        // its centre is off by less than a quarter of the height: with a height of 40, less than
        // 10. Up and down allow half the width instead.
        const bool aligned = b.xmax >= reference.xmin && std::llabs(int64_t(dy)) < H / 4;
        factor = ClosenessFactor(dx, dy, aligned);
        extent = -w;
        break;
      }
      case kKeyRight: {
        if (dx < 0 || (dx == 0 && w >= W)) continue;
        const bool aligned = reference.xmax >= b.xmin && std::llabs(int64_t(dy)) < H / 4;
        factor = ClosenessFactor(dx, dy, aligned);
        extent = w;
        break;
      }
      case kKeyUp: {
        if (!(dy <= 0 && (dy != 0 || H < h))) continue;
        const bool aligned = b.ymax >= reference.ymin && std::llabs(int64_t(dx)) < W / 2;
        // The arguments change places for vertical moves, because the distance along the movement
        // is now dy.
        factor = ClosenessFactor(dy, dx, aligned);
        extent = -h;
        break;
      }
      default: {
        if (!(dy >= 0 && (dy != 0 || h < H))) continue;
        const bool aligned = reference.ymax >= b.ymin && std::llabs(int64_t(dx)) < W / 2;
        factor = ClosenessFactor(dy, dx, aligned);
        extent = h;
        break;
      }
    }
    // The lowest factor wins, and on a tie the greater extent. As left and up use negative
    // extents, they prefer the smaller control, while right and down prefer the larger.
    if (factor > bestFactor) continue;
    if (factor == bestFactor) {
      if (extent <= bestExtent) continue;
    } else if (factor == 0) {
      // For controls sharing both centres, the nearest size wins. From a width of 100, left
      // chooses 200 over 300, since -200 is below -100 and above -300. Right chooses 80 over 50.
      if (!(extent < limit && extent > bestExtent)) continue;
    }
    best = i;
    bestFactor = factor;
    bestExtent = extent;
  }
  return best;
}

// The tests run from worst to best, so a rectangle sticking out on both sides gets 4 and not 3.
// The result multiplies a squared distance: a control off the screen at 50 costs as much as one
// fully on it at 100.
int32_t PlatformKeyboardNavigation::GetPositionFactor(const SRECT& rect, const SRECT& client) {
  if (!RectTestIntersect(&rect, &client)) return 8;
  if (rect.xmin < client.xmin || rect.ymin < client.ymin) return 4;
  if (rect.xmax > client.xmax || rect.ymax > client.ymax) return 3;
  return 2;
}

int32_t PlatformKeyboardNavigation::SelectClosestControl(const SControlList* list, const SRECT& rect,
                                                         bool onScreenOnly) const {
  if (!list) return -1;
  const SRECT client = navigation->GetClientRect();
  SRECT movie = navigation->CalculateMovieBounds();
  navigation->Movie2ScreenRect(&movie);
  SRECT given = rect;
  // Distances are measured from this point. It stays at the screen origin when the reference is
  // empty or lies outside the client area.
  int64_t px = 0, py = 0;
  if (!IsEmptyReference(rect)) {
    navigation->Movie2ScreenRect(&given);
    if (RectTestIntersect(&given, &client)) {
      px = Centre2(given.xmin, given.xmax) / 2;
      py = Centre2(given.ymin, given.ymax) / 2;
    }
  }
  int32_t best = -1;
  // Costs reach 8 x 2 x (2^32)^2; kept in halves of that range they still order.
  long double bestCost = 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    SControl* control = list->At(i);
    SRECT screen;
    if (!control || !control->object || !control->IsVisible() || !control->CalculateScreenRect(&screen)) continue;
    if (!RectTestIntersect(&screen, &movie)) continue;
    if (onScreenOnly && !RectTestIntersect(&screen, &client)) continue;
    // A control lying exactly on the reference is taken at once, whatever the others would cost.
    if (!IsEmptyReference(rect) && SameRect(screen, given)) return i;
    const long double dx = (long double)(Centre2(screen.xmin, screen.xmax) / 2 - px);
    const long double dy = (long double)(Centre2(screen.ymin, screen.ymax) / 2 - py);
    const long double cost = GetPositionFactor(screen, client) * (dx * dx + dy * dy);
    // The strict comparison leaves equal costs to the control that comes earlier in the list.
    if (best < 0 || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

void PlatformKeyboardNavigation::ClearDelayedAndPrevious() {
  delayedSelection.StopTracking();
  delayedSelection.Set(nullptr, false);
  previousSelection.StopTracking();
  previousSelection.Set(nullptr, false);
}

void PlatformKeyboardNavigation::DelayedSelectControl() {
  delayedSelection.StopTracking();
  // The chosen control may have gone since the previous step. The one closest to the saved
  // reference then takes its place, even if it is off the screen.
  if (!delayedSelection.IsValid()) {
    SControlList* list = navigation->GetSelectableControls();
    const int32_t closest = SelectClosestControl(list, referenceRect, false);
    SControl* replacement = closest >= 0 ? list->At(closest) : nullptr;
    delayedSelection.Set(replacement ? replacement->object : nullptr, false);
  }
  bool selected = false;
  if (delayedSelection.IsValid()) {
    delayedSelection.Select();
    // Select returns nothing to go by here, so success is read back from the control, and the
    // change is announced only if it took hold.
    selected = delayedSelection.IsSelected();
  } else {
    navigation->UpdateTabFocusRect();
  }
  if (selected) navigation->SelectionChangedCallback(previousSelection.object);
  Update();
  // Comes last because the callback above still needs the object in previousSelection.
  ClearDelayedAndPrevious();
}

// Selects at once, without the delayed step. True means the control could be selected or already
// was; it does not say that the selection took hold.
bool PlatformKeyboardNavigation::SelectControl(SControl* control) {
  if (!control || !control->IsValid() || !control->IsSelectable()) return false;
  SControl& selection = navigation->selectedControl;
  if (control->object == selection.object) return true;
  SObject* previous = selection.IsValid() ? selection.object : nullptr;
  if (previous) selection.Deselect();
  control->Select();
  if (control->IsSelected()) {
    navigation->SelectionChangedCallback(previous);
    Update();
  }
  return true;
}

// Pans the view so that the selection becomes visible, handling each axis on its own with a margin
// of one eighth of the client size.
void PlatformKeyboardNavigation::Update() {
  SControl& selection = navigation->selectedControl;
  SRECT s;
  if (!selection.IsValid() || !selection.CalculateScreenRect(&s)) return;
  const SRECT c = navigation->GetClientRect();
  if (RectIsEmpty(&c)) return;
  auto pan = [](int64_t near, int64_t far, int64_t clientNear, int64_t clientFar) -> int64_t {
    const int64_t size = clientFar - clientNear;
    const int64_t margin = size / 8;
    const int64_t extent = far - near;
    const int64_t centred = near - (size - extent) / 2;
    if (clientFar < far) {
      // A selection up to six margins long is brought just inside the far edge. With a client of 0
      // to 800 and a selection of 850 to 950, the pan is 100 + 950 - 800 = 250, which puts it at
      // 600 to 700.
      if (6 * margin >= extent) return margin + far - size;
      // A longer one that still fits is centred: 200 to 900 in a client of 800 pans by 150,
      // leaving 50 on each side.
      if (extent < size) return centred;
      const int64_t v = near - margin;
      // Something as large as the client or larger shows its beginning. The clamp stops an
      // overflow at the far edge from panning backward.
      return v < 0 ? 0 : v;
    }
    if (near < clientNear) return 6 * margin >= extent || extent >= size ? near - margin : centred;
    return 0;
  };
  const int32_t dx = Saturate(pan(s.xmin, s.xmax, c.xmin, c.xmax));
  const int32_t dy = Saturate(pan(s.ymin, s.ymax, c.ymin, c.ymax));
  if (dx != 0 || dy != 0) navigation->PanBy(dx, dy);
}

void PlatformKeyboardNavigation::StartNavigation(int32_t oldMode, bool select) {
  (void)oldMode;
  active = true;
  SControl& selection = navigation->selectedControl;
  // Navigation becomes active but nothing is selected, and an old focus rectangle must not serve
  // as the starting point of the next move.
  if (!select) {
    RectSetEmpty(&navigation->focusRect);
    return;
  }
  if (selection.IsValid()) {
    RectSetEmpty(&navigation->focusRect);
    navigation->UpdateTabFocusRect();
    return;
  }
  SControlList* list = navigation->GetSelectableControls();
  SRECT none;
  RectSetEmpty(&none);
  // With an empty reference, closeness is measured from the screen origin. Controls on the screen
  // are tried first, and others only if there are none.
  int32_t closest = SelectClosestControl(list, none, true);
  if (closest < 0) closest = SelectClosestControl(list, none, false);
  if (closest >= 0) SelectControl(list->At(closest));
}

void PlatformKeyboardNavigation::StopNavigation() {
  active = false;
  // Forgetting the direction makes the next arrow key begin a new lane.
  lastDirection = kNoDirection;
  SControl& selection = navigation->selectedControl;
  if (selection.IsValid()) selection.Deselect();
}

void PlatformKeyboardNavigation::CheckSelection(bool checkVisible) {
  if (!navigation->CanNavigate()) return;
  SControl& selection = navigation->selectedControl;
  if (!selection.IsValid()) {
    lastDirection = kNoDirection;
    selection.UpdateTrackingInformation();
    return;
  }
  SRECT bounds;
  const bool hasBounds = selection.CalculateBounds(&bounds) && !RectIsEmpty(&bounds);
  if (hasBounds && checkVisible) {
    const SRECT view = navigation->GetDevViewRect();
    // A selection that is still partly in view needs nothing more in this mode, and the focus
    // rectangle is not refreshed.
    if (RectTestIntersect(&bounds, &view)) return;
    // An off-screen button that is not in its over state stays selected. Any other selection out
    // of view is dropped below.
    if (selection.GetType() == SControl::kTypeButton && selection.GetState() != SControl::kStateOver) return;
    lastDirection = kNoDirection;
    selection.Deselect();
    return;
  }
  // Missing bounds are turned into the empty rectangle, so the comparison below has a defined
  // value and notices a selection that has lost its area.
  if (!hasBounds) RectSetEmpty(&bounds);
  if (!SameRect(bounds, navigation->focusRect)) {
    lastDirection = kNoDirection;
    navigation->UpdateTabFocusRect();
  }
}

// Clears held keys, counts and the lane. The active state and the delayed and previous selections
// are left as they are.
void PlatformKeyboardNavigation::Reset() {
  for (int32_t slot = 0; slot < kKeySlots; ++slot) FreeHeldKey(slot);
  ResetKeyPressCount();
  stickyRect = SRECT{0, 0, 0, 0};
  lastDirection = kNoDirection;
  referenceRect = SRECT{0, 0, 0, 0};
  skipNextDirectionMove = false;
}

void PlatformKeyboardNavigation::NotifyObjectDestroyed(SObject* object) {
  // With an object, this matches the selections that hold it. With null, it matches those that are
  // no longer valid.
  auto holds = [object](const SControl& control) { return object ? control.object == object : !control.IsValid(); };
  if (holds(delayedSelection)) {
    delayedSelection.StopTracking();
    delayedSelection.Set(nullptr, false);
  }
  if (holds(previousSelection)) {
    previousSelection.StopTracking();
    previousSelection.Set(nullptr, false);
  }
}

void PlatformKeyboardNavigation::NotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix) {
  // A lane of four zeros, as Reset leaves it, is not a real place and is not transformed.
  if (!oldMatrix || !newMatrix || IsEmptyReference(stickyRect)) return;
  MATRIX inverse;
  MatrixInvert(oldMatrix, &inverse);
  SRECT stage;
  // The lane goes back to stage coordinates through the old matrix and out again through the new
  // one, so it stays over the same content. When the scale goes from 1 to 2, a range of 100 to 200
  // becomes 200 to 400.
  MatrixTransformRectFast(&inverse, &stickyRect, &stage);
  MatrixTransformRectFast(newMatrix, &stage, &stickyRect);
}

void PlatformKeyboardNavigation::SendInsertKeyForSoftkeyRelocate(DelayedEvent* event) {
  DisplayHost* host = Host();
  if (!host || !event) return;
  // The key lives from the first pass to the last, so its absence marks a first pass.
  // event->length counts the controls already offered and starts at 0 with it.
  if (!insertKey) {
    insertKey = AllocatorNew<PlatformGlintKey>(host->DisplayAllocator());
    const ZI_KeyId insert = {nullptr, uint32_t(kKeyInsert)};
    if (!insertKey || !insertKey->Initialise(host->DisplayAllocator(), &insert, 0)) {
      AllocatorDelete(insertKey);
      insertKey = nullptr;
      return;
    }
    event->length = 0;
  }
  // The resize itself was announced on the first pass.
  event->value = 1;
  RecordUserEvent(kUserKeyPress, insertKey, false);
  // The list is fetched anew in each pass, because the actions run by an earlier offer can have
  // changed it.
  SControlList* list = navigation->GetSelectableControls();
  const int32_t count = list ? list->Count() : 0;
  // Content above version 6 gets no offer at all, and neither does an empty list; both finish in
  // this pass.
  bool done = host->ContentVersion() > kVersionOfInsertOffer || int32_t(event->length) >= count;
  if (!done) {
    // One control is offered per pass. With two controls the first pass leaves length at 1 and
    // asks to run again, and the second reaches 2 and finishes. A control that takes the key ends
    // it early.
    done = OfferKeyPress(list->At(int32_t(event->length)), insertKey);
    ++event->length;
    if (int32_t(event->length) >= count) done = true;
  }
  ClearUserEvent();
  if (!done) {
    event->again = 1;
    return;
  }
  // Dropping the key ends the sequence, so the next relocate event starts again from the first
  // control.
  AllocatorDelete(insertKey);
  insertKey = nullptr;
}
