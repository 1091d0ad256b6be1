// Navigation's handling of queued input events.
#include "core/navigation/CoreNavigation.h"

#include "core/CorePlayer.h"
#include "core/DelayedEvent.h"
#include "core/SObject.h"
#include "core/SParser.h"
#include "foundation/Allocator.h"

void CoreNavigation::ProcessDelayedEvent(DelayedEvent* event) { (void)event; }

bool CoreNavigation::DestroyRemovedEvent(DelayedEvent* event) {
  // Without an active navigation the key events are disposed of here; mouse events go
  // back to the player.
  if (mode != kModeNone || !DelayedEvent::IsKeyEvent(event->type)) return false;
  AllocatorDelete(event);
  return true;
}

// The button's children for the state come with the button records, which the display of
// buttons will place; for now the state byte is what changes.
void CoreNavigation::UpdateButtonState(SObject* object, int newState) {
  if (object) object->buttonState = uint8_t(newState);
}

void CoreNavigation::SkipFilters(SParser& parser) {
  // Fixed record sizes after the id byte; gradient filters and the convolution carry counts.
  static constexpr int32_t kDropShadow = 23, kBlur = 9, kGlow = 15, kBevel = 27, kColorMatrix = 80;
  static constexpr int32_t kGradientTail = 19, kConvolutionHead = 8, kConvolutionTail = 5;
  int count = parser.GetByte();
  for (int i = 0; i < count && parser.pos <= parser.tagEnd; ++i) {
    switch (parser.GetByte()) {
      case 0: parser.SkipBytes(kDropShadow); break;
      case 1: parser.SkipBytes(kBlur); break;
      case 2: parser.SkipBytes(kGlow); break;
      case 3: parser.SkipBytes(kBevel); break;
      case 4:
      case 7: {
        int32_t colors = parser.GetByte();
        parser.SkipBytes(colors * 5 + kGradientTail);
        break;
      }
      case 5: {
        int32_t columns = parser.GetByte();
        int32_t rows = parser.GetByte();
        parser.SkipBytes(kConvolutionHead + columns * rows * 4 + kConvolutionTail);
        break;
      }
      case 6: parser.SkipBytes(kColorMatrix); break;
      default: break;
    }
  }
}

void CoreNavigation::StartDrag(SObject* object, bool lockCenter, const SRECT& constraint) {
  if (!object) return;
  dragObject = object;
  object->flags |= SObject::kScriptControlled;
  dragLockCenter = lockCenter;
  dragConstraint = constraint;
  dragPending = true;
  dragAnchor = player ? player->input.lastMousePoint : SPOINT{CorePlayer::kCoordNowhere, CorePlayer::kCoordNowhere};
}

void CoreNavigation::EndDrag() {
  if (!dragObject) return;
  dragPending = false;
  dragObject = nullptr;
  dragLockCenter = false;
  dragConstraint = SRECT{0, 0, 0, 0};
  dragAnchor = SPOINT{CorePlayer::kCoordNowhere, CorePlayer::kCoordNowhere};
}
