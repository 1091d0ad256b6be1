// The platform player's side of host text input: the host's input method is started and
// stopped through its in-line text entry callbacks, which also draw the input-mode
// indicator around the edited field.
#include "core/text/InputTextField.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"

namespace {

ZI_Rect ToHostRect(const SRECT& rect) {
  return ZI_Rect{int16_t(rect.xmin), int16_t(rect.xmax), int16_t(rect.ymin), int16_t(rect.ymax)};
}

}  // namespace

SRECT PlatformPlayer::DrawFullScreenInputModeIndicator(const SRECT& rect) {
  ZI_Rect field = ToHostRect(rect);
  // The host answers the rectangle it used in the second record; one it leaves alone means
  // it used the field's.
  ZI_Rect used = field;
  PX_SI_DrawFullScreenInputModeIndicator(this, &field, &used);
  return SRECT{used.left, used.right, used.top, used.bottom};
}

void PlatformPlayer::EnableIME(ZI_TextField* field) { PX_SI_EnableIME(this, field); }

void PlatformPlayer::DisableIME() { PX_SI_DisableIME(this); }

// Inside an entry the player is running (or calling the host, which is inside one too).
bool PlatformPlayer::HostTextInputRefused() const { return nesting > 0 || hostJpegCallback != 0; }

void PlatformPlayer::DeactivateInputField() {
  InputTextField* field = Input().ActiveInputField();
  if (!field) return;
  Input().ClearActiveInputField();
  field->Deactivate();
  Events().EndRestrictedMode();
}
