// The input entries: keys, pointer events, the host's hit query and the text the host's
// input editor hands back, filtered here and passed to the player core and the edited field.
#include "core/navigation/GlintKey.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "core/text/InputTextField.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "platform/StringConverter.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// Withheld from the content under ZI_CreateFourWayKeys; otherwise it goes to OfferBackwardKeyEvent
// instead of the ordinary OfferKeyEvent.
constexpr uint32_t kCodeBackward = 26;
constexpr uint32_t kCodeConsumed = 31;

bool BeforeFirstTick(const PlatformPlayer* player) { return player->Tick().PlayerStarted() == 0; }

// An idle player that has run its first tick and is not paused: input may go in.
PlatformPlayer* InputPlayerOf(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || player->Tick().Paused() || BeforeFirstTick(player)) return nullptr;
  return player;
}

// A name "soft" followed by a number from 1 to 12 (read up to the first non-digit).
bool IsSoftKeyNamed(const ZI_Text* name) {
  // Four letters and at least one digit make five units, so "soft" alone is refused here.
  if (!name || !name->text || name->length < 5) return false;
  auto unit = [name](uint32_t i) -> uint32_t {
    if (name->encoding == ZI_UTF16EncodingForm) return static_cast<const uint16_t*>(name->text)[i];
    return static_cast<const uint8_t*>(name->text)[i];
  };
  // This has to come before the first call of unit, which reads every encoding but UTF-16 one byte
  // at a time.
  if (name->encoding != ZI_CStringEncodingForm && name->encoding != ZI_UTF16EncodingForm) return false;
  const char* prefix = "soft";
  for (uint32_t i = 0; i < 4; ++i) {
    if (unit(i) != uint32_t(prefix[i])) return false;
  }
  uint32_t number = 0;
  for (uint32_t i = 4; i < name->length; ++i) {
    uint32_t c = unit(i);
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Leaving as soon as the number passes 12 also keeps it from overflowing on a long run of
    // digits. "soft12" goes 1, 12 and is accepted; "soft13" stops at 13; "soft7x" ends at the x
    // with 7 and is accepted.
    if (number > 12) return false;
  }
  return number >= 1 && number <= 12;
}

// A named key arrives with filterCode 0, so only its name can match; a key without a name is
// judged by code alone, since IsSoftKeyNamed answers false for null.
bool IsSoftKey(const ZI_KeyId* key, uint32_t filterCode) {
  return filterCode == 16 || filterCode == 17 || IsSoftKeyNamed(key->name);
}

// Key codes the creation flags keep from the content.
bool DroppedByCreationFlags(uint32_t flags, uint32_t code) {
  // The four-way flag decides alone: when it is set, codes 1 and 2 pass whether or not the
  // extended interface was asked for. Named keys come in as 0 and are never dropped.
  if (flags & ZI_CreateFourWayKeys) return code == 18 || code == kCodeBackward;
  if (!(flags & ZI_CreateExtendedInterface)) return code == 1 || code == 2;
  return false;
}

// The right and bottom edges are outside: with xmin 0 and xmax 240, x 239 is in and 240 is not.
bool Inside(const SRECT& rect, SPOINT point) {
  return point.x >= rect.xmin && point.x < rect.xmax && point.y >= rect.ymin && point.y < rect.ymax;
}

// Host coordinates lie inside the client rectangle when they are below its width and height.
bool InsideClient(const SRECT& rect, int32_t x, int32_t y) {
  // Unsigned arithmetic lets one comparison reject both ends: an x of -1 becomes 4294967295, which
  // is not below any width. An empty rectangle has width or height 0 and contains nothing.
  uint32_t width = uint32_t(rect.xmax) - uint32_t(rect.xmin);
  uint32_t height = uint32_t(rect.ymax) - uint32_t(rect.ymin);
  return uint32_t(x) < width && uint32_t(y) < height;
}

// Where a pointer event is offered, or false when it is not offered at all.
bool ShouldOfferMouseEvent(PlatformPlayer* player, int32_t x, int32_t y, uint32_t code, SPOINT* point) {
  SRECT rect;
  player->ClientRect(&rect);
  if (InsideClient(rect, x, y)) {
    *point = SPOINT{int32_t(uint32_t(rect.xmin) + uint32_t(x)), int32_t(uint32_t(rect.ymin) + uint32_t(y))};
    return true;
  }
  *point = SPOINT{PlayerInput::kCoordNowhere, PlayerInput::kCoordNowhere};
  // A release is offered even outside the rectangle, at the nowhere point, so that a press begun
  // inside still gets its end. A move outside is offered only while the last recorded point is
  // inside, and a press outside is refused.
  if (code == ZI_MouseUp) return true;
  if (code == ZI_MouseMove) return Inside(rect, player->Input().LastMousePoint());
  return false;
}

// The key is recorded with event code 0 rather than its own, so a press given to the field does
// not count as the earlier press in the repeat test of ZI_OfferKeyEvent. Without an active field
// the key still counts as handled, with result 0.
int32_t OfferKeyInRestrictedMode(PlatformPlayer* player, const ZI_KeyId* key, uint32_t code, bool* handled) {
  *handled = true;
  InputTextField* field = player->Input().ActiveInputField();
  int32_t result = field && field->IsActive() ? field->HandleKeyEvent(key, code) : 0;
  player->Input().SetLastKeyEvent(key, 0);
  return result;
}

}  // namespace

int32_t ZI_OfferKeyEvent(PX_Object* handle, const ZI_KeyId* key, uint32_t code) {
  PlatformPlayer* player = InputPlayerOf(handle);
  if (!player || !key) return 0;
  if (!key->name && !PlatformGlintKey::IsLegalKeyCode(key->code)) {
    PX_SI_NotifyError(player, ZI_ErrorIllegalKeyCode);
    return 0;
  }
  // Zero stands for "has a name", which keeps the code filters below from acting on the code of a
  // named key.
  uint32_t filterCode = key->name ? 0 : key->code;
  if (code != ZI_KeyDown && code != ZI_KeyUp && code != ZI_KeyPress) return 0;
  // A press repeated without its own down gets one first, as a held key would.
  if (!player->Events().IsInRestrictedMode() && code == ZI_KeyPress &&
      player->Input().LastKeyEventCode() == ZI_KeyPress && GlintKey::IdEqual(player->Input().LastKeyId(), key)) {
    // The nested call looks up an idle player for itself, so it has to run before the guard below
    // is set up. The player is fetched again afterwards because handling the down may have left it
    // paused or gone.
    ZI_OfferKeyEvent(handle, key, ZI_KeyDown);
    player = InputPlayerOf(handle);
    if (!player) return 0;
  }
  RecursiveZI_FuncGuard guard(player);
  if (player->Events().IsInRestrictedMode()) {
    player->Input().BeginRestrictedKey();
    bool handled = false;
    int32_t result = 0;
    // A soft key closes the field and leaves handled false, so it carries on to the ordinary path
    // below. Any other key ends here with the field's result.
    if (IsSoftKey(key, filterCode)) {
      player->DeactivateInputField();
    } else {
      result = OfferKeyInRestrictedMode(player, key, code, &handled);
    }
    player->Input().EndRestrictedKey();
    if (handled) return result;
  }
  if (DroppedByCreationFlags(player->CreationFlags(), filterCode)) return 0;
  // Answered as taken, but neither recorded as the last key nor passed on.
  if (key->code == kCodeConsumed) return 1;
  player->Input().SetLastKeyEvent(key, code);
  if (filterCode == kCodeBackward) return player->Input().OfferBackwardKeyEvent(code);
  return player->Input().OfferKeyEvent(key, code, 1);
}

// All three events are sent whatever the earlier ones return, so a refused down is still followed
// by its up. The answer is the first result that is not 1: down 1, press 0, up 1 gives 0. A player
// that is no longer running afterwards gives 0.
int32_t ZI_OfferKeyPressEvent(PX_Object* handle, const ZI_KeyId* key) {
  if (!RunningPlayerOf(handle)) return 0;
  int32_t down = ZI_OfferKeyEvent(handle, key, ZI_KeyDown);
  int32_t press = ZI_OfferKeyEvent(handle, key, ZI_KeyPress);
  int32_t up = ZI_OfferKeyEvent(handle, key, ZI_KeyUp);
  if (!RunningPlayerOf(handle)) return 0;
  if (down != 1) return down;
  if (press != 1) return press;
  return up;
}

int32_t ZI_OfferMouseEvent(PX_Object* handle, int32_t x, int32_t y, uint32_t code) {
  PlatformPlayer* player = InputPlayerOf(handle);
  if (!player || code < ZI_MouseDown || code > ZI_MouseMove) return 0;
  RecursiveZI_FuncGuard guard(player);
  SPOINT point;
  if (!ShouldOfferMouseEvent(player, x, y, code, &point)) return 0;
  if (!player->Events().IsInRestrictedMode()) return player->Input().OfferMouseEvent(point, code);
  int32_t result = 0;
  InputTextField* field = player->Input().ActiveInputField();
  // Only a press outside the active field, or with no active field, closes it; moves, releases and
  // presses inside skip to the active field below.
  if (code == ZI_MouseDown && (!field || !field->ControlContains(point))) {
    player->DeactivateInputField();
    // The field just left hands the press to the navigation at once, so that it lands on
    // what lies under it before any later event can reach the field again.
    result = field ? field->HandleMouseEvent(point, code) : 0;
    if (!result) result = player->Input().OfferMouseEvent(point, code);
  }
  // Read again, since closing the field or delivering the press may have changed which one is
  // active. If one is active now, it gets the event too and its result replaces the earlier one.
  field = player->Input().ActiveInputField();
  if (field && field->IsActive()) result = field->HandleRestrictedModeMouseEvent(point, code);
  return result;
}

// Unlike the input entries, this also answers while the player is paused, because it asks only for
// an idle player past its first tick.
int32_t ZI_DoHitTest(PX_Object* handle, int32_t x, int32_t y) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || BeforeFirstTick(player)) return ZI_HitNothing;
  RecursiveZI_FuncGuard guard(player);
  SRECT rect;
  player->ClientRect(&rect);
  if (!InsideClient(rect, x, y)) return ZI_HitNothing;
  SPOINT point = {int32_t(uint32_t(rect.xmin) + uint32_t(x)), int32_t(uint32_t(rect.ymin) + uint32_t(y))};
  SObject* hit = player->DisplayObjects().HitButton(point);
  if (!hit) return ZI_HitNothing;
  return hit->Kind() == kCharacterEditText ? ZI_HitEditText : ZI_HitButton;
}

void ZI_SetInputText(PX_Object* handle, const ZI_Text* text) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !text || BeforeFirstTick(player)) return;
  InputTextField* field = player->Input().ActiveInputField();
  if (!field) return;
  // Text in another encoding than the host's is not applied, yet the field is still closed below.
  if (text->encoding == player->HostEncoding()) {
    StringConverter converter(player, player->MainAllocator(), *text, field->Version());
    const char* converted = converter.GetTemporaryUTF8OrCString();
    const char* current = field->Text();
    // Equal text is not set again, which spares a redraw; a field with no text yet takes whatever
    // was converted. A failed conversion leaves the text as it was.
    if (converted && (!current || std::strcmp(converted, current) != 0)) {
      field->SetText(converted);
      player->Tick().RequestScreenUpdate();
    }
  }
  player->DeactivateInputField();
}

// Closes the field without handing it any text, unlike ZI_SetInputText.
void ZI_CancelInputText(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return;
  player->DeactivateInputField();
}

// A field being edited takes precedence over the selection; only without one is the selected
// control checked for an editable text field whose editor is closed.
int32_t ZI_GetTextEntryState(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return ZI_TextEntryNone;
  InputTextField* field = player->Input().ActiveInputField();
  if (field && field->IsActive()) return ZI_TextEntryFieldEditing;
  const SControl& selected = player->Navigation().selectedControl;
  bool closedField = selected.object && selected.GetType() == SControl::kTypeTextField && selected.IsEditable() &&
                     selected.GetState() == SControl::kStateEditorSelectedInactive;
  return closedField ? ZI_TextEntryFieldSelected : ZI_TextEntryNone;
}

void ZI_SetTextFieldBoundaryBehavior(PX_Object* handle, int32_t behaviour) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  player->Navigation().InitializeTextFieldNotificationCenter(behaviour);
}
