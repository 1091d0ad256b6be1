// The core navigation's pointer: its position and button with the global clip events and the
// "Mouse" listener calls they bring, hit tests for controls, dragging of a clip from script
// (with its constraint and the drop target under it) and panning of a zoomed view.
#include "core/navigation/CoreNavigation.h"

#include "core/display/ClipEvents.h"
#include "core/display/PlatformDisplay.h"
#include "core/display/ClipEvents.h"
#include "core/display/DirtyList.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/StageCamera.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/navigation/PlatformMouseNavigation.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/Wrap32.h"

namespace {

// Index of the object's text slot that holds its drop target.
constexpr int kDropTargetText = 0;

// The matrix from the dragged object's parent space to device units: its ancestors', then
// the camera's.
MATRIX ParentToDevice(const SObject* object, const MATRIX& camera) {
  // The walk starts at the parent, leaving out the object's own matrix, because the drag writes
  // mat.tx and mat.ty, which are measured in the parent's space.
  MATRIX m;
  MatrixIdentity(&m);
  for (const SObject* at = object->parent; at; at = at->parent) {
    MATRIX next;
    MatrixConcat(&m, &at->mat, &next);
    m = next;
  }
  MATRIX device;
  MatrixConcat(&m, &camera, &device);
  return device;
}

// Expects low <= high. Clamp(120, 0, 100) gives 100 and Clamp(-5, 0, 100) gives 0.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  if (value < low) return low;
  return value > high ? high : value;
}

}  // namespace

// A repeated position is dropped, so a still pointer sends no move events. A point outside a
// non-empty client rectangle is stored but brings neither events nor dragging; an empty rectangle
// lets every point through.
void CoreNavigation::SetMousePosition(SPOINT point) {
  if (!host || (point.x == pointerPosition.x && point.y == pointerPosition.y)) return;
  pointerPosition = point;
  SRECT client = GetClientRect();
  const bool inClient = RectIsEmpty(&client) || RectPointIn(&client, &point);
  if (!inClient) return;
  ProcessGlobalEvent(kClipEventMouseMove);
  CallListeners("Mouse", "onMouseMove", nullptr, nullptr, 0);
  // Host is tested again because the drag follows only if it is still set after the event and
  // listener calls.
  if (host) UpdateDragObject(point);
}

void CoreNavigation::SetMouseState(int32_t state) {
  if (!host || state == mouseState) return;
  // Stored before the events go out, so handlers already see the new state. A state other than up
  // or down is stored without an event.
  mouseState = state;
  if (state == kMouseUp) ProcessGlobalEvent(kClipEventMouseUp);
  if (state == kMouseDown) ProcessGlobalEvent(kClipEventMouseDown);
  if (host) UpdateDragObject(pointerPosition);
}

// Sends no mouse-up, and a following SetMouseState(kMouseUp) sends none either, since the state
// already matches.
void CoreNavigation::ResetMouseStateWithoutAction() {
  mouseState = kMouseUp;
  pointerPosition = SPOINT{kNowhere, kNowhere};
  if (mouseNavigation) mouseNavigation->ResetWithoutAction();
}

SObject* CoreNavigation::GetHitButton(SPOINT point) const {
  if (!host || CoreNavigation::IsNowhere(point)) return nullptr;
  return host->StageObjects().HitButton(point);
}

void CoreNavigation::HitTest(SPOINT point, SControl* result) const {
  if (!result) return;
  result->navigation = const_cast<CoreNavigation*>(this);
  result->Set(GetHitButton(point), true);
}

bool CoreNavigation::HitTest(const SControl* control, SPOINT point) const {
  // The test of control->object matters: without it, a control with no object would match a point
  // where no button is hit, null being equal to null.
  return control && control->object && GetHitButton(point) == control->object;
}

void CoreNavigation::StartDrag(SObject* object, bool lockCenter, const SRECT& constraint) {
  if (!object) return;
  dragControl.Set(object, true);
  object->flags |= SObject::kScriptControlled;
  dragLockCenter = lockCenter;
  dragConstraint = constraint;
  dragPending = true;
  // The object does not move yet. Later updates measure the pointer's travel from this anchor.
  dragAnchor = pointerPosition;
}

// Pointer positions are pixels; the drag works in device units, where the parents' matrices
// and the camera lead.
void CoreNavigation::UpdateDragObject(SPOINT point) {
  if (!host || !dragControl.object || (dragControl.object->state & SObject::kFreed) || CoreNavigation::IsNowhere(point))
    return;
  SObject* object = dragControl.object;
  const int shift = host->ScreenDirtyList().Shift();
  const SPOINT device = host->ScreenDirtyList().PixelsToDevice(point);
  const MATRIX m = ParentToDevice(object, host->StageObjects().camera.mat);
  MATRIX n;
  MatrixInvert(&m, &n);
  SPOINT position;
  // With a locked centre, the object's origin goes straight to the pointer. The same is done when
  // the anchor is nowhere, as there is no travel to measure.
  if (dragLockCenter || CoreNavigation::IsNowhere(dragAnchor)) {
    MatrixTransformPoint(&n, &device, &position);
  } else {
    const SPOINT anchor = host->ScreenDirtyList().PixelsToDevice(dragAnchor);
    // The difference runs from the current point back to the anchor and is subtracted below. With
    // an identity matrix, anchor 100 and pointer 130 give -30, so a tx of 50 becomes 50 + 30 = 80.
    // The delta transform leaves out the translation, which a distance must not pick up.
    const SPOINT delta = {anchor.x - device.x, anchor.y - device.y};
    SPOINT local;
    MatrixDeltaTransformPoint(&n, &delta, &local);
    position = SPOINT{object->mat.tx - local.x, object->mat.ty - local.y};
  }
  SPOINT reached = point;
  if (!RectIsEmpty(&dragConstraint)) {
    // The constraint is compared with the object's position in its parent's space, not with the
    // pointer in pixels.
    const SPOINT clamped = {Clamp(position.x, dragConstraint.xmin, dragConstraint.xmax),
                            Clamp(position.y, dragConstraint.ymin, dragConstraint.ymax)};
    if (clamped.x != position.x || clamped.y != position.y) {
      SPOINT back;
      MatrixTransformPoint(&m, &clamped, &back);
      // When the constraint held the object back, the next anchor is the clamped position brought
      // to pixels, not the pointer. With shift 2, a device x of 400 becomes 100.
      reached = SPOINT{back.x >> shift, back.y >> shift};
    }
    position = clamped;
  }
  // Modify is called only for a real change of position.
  if (position.x != object->mat.tx || position.y != object->mat.ty) {
    object->mat.tx = position.x;
    object->mat.ty = position.y;
    object->Modify();
  }
  dragAnchor = reached;
  UpdateDropTarget();
}

void CoreNavigation::UpdateDropTarget() {
  SObject* object = dragControl.object;
  if (!host || !object || (object->state & SObject::kFreed) || host->PlayerPaused()) return;
  SObject* hit = nullptr;
  if (!CoreNavigation::IsNowhere(pointerPosition)) {
    // The dragged object is hidden during the hit test so that what lies beneath it can be found.
    // Only the saved bit is put back, so an object that was already invisible stays so.
    const uint8_t visible = object->flags & SObject::kVisible;
    object->flags &= uint8_t(~SObject::kVisible);
    hit = host->StageObjects().HitTest(pointerPosition);
    object->flags |= visible;
  }
  // The old text goes before the early returns below, so the slot holds null, not a stale path,
  // when no named timeline is hit.
  AllocatorFree(object->strings[kDropTargetText]);
  object->strings[kDropTargetText] = nullptr;
  ScriptThread* timeline = hit ? hit->thread : nullptr;
  const SObject* shown = timeline ? host->TimelineRoot(timeline) : nullptr;
  if (!shown || !shown->name || !*shown->name) return;
  GlintString path(host->DisplayAllocator(), 32, 32);
  if (!host->Machine().TargetPath(path, timeline, '/') || !path.CStr()) return;
  // The path is copied because the local string ends with this method.
  object->strings[kDropTargetText] = CreateStr(host->DisplayAllocator(), path.CStr());
}

// The text stays the object's: the next UpdateDropTarget on that object frees it, so callers must
// not keep the pointer.
const char* CoreNavigation::DropTarget(const SObject* object) {
  return object ? object->strings[kDropTargetText] : nullptr;
}

void CoreNavigation::EndDrag() {
  if (!dragControl.object) return;
  // Must come before the control is cleared, since the drop target is written to the dragged
  // object.
  UpdateDropTarget();
  dragPending = false;
  dragControl.Set(nullptr, true);
  dragLockCenter = false;
  RectSetEmpty(&dragConstraint);
  dragAnchor = SPOINT{kNowhere, kNowhere};
}

// Once the control's object is null, UpdateDragObject and EndDrag return early, so neither touches
// the old object.
void CoreNavigation::DragObjectChanged(SControl* control, void* userData, SObject* oldObject, int reason) {
  (void)oldObject;
  (void)reason;
  auto* navigation = static_cast<CoreNavigation*>(userData);
  if (control) control->object = nullptr;
  if (navigation) navigation->dragPending = false;
}

void CoreNavigation::ResetPan() {
  if (!host || !host->HostDisplay()) return;
  MatrixIdentity(&host->HostDisplay()->camera);
  host->UpdateScreenCamera();
  // The content has shifted under a still pointer, so the mouse navigation is given the same
  // position again.
  if (mode == kModeMouse && mouseNavigation && !CoreNavigation::IsNowhere(pointerPosition))
    mouseNavigation->MouseMove(pointerPosition);
}

// The movie's bounds are brought to screen pixels, the units of the client rectangle and of the
// pan matrix.
bool CoreNavigation::PanBy(int32_t dx, int32_t dy) {
  if (!host || !host->HostDisplay()) return false;
  SRECT bounds = CalculateMovieBounds();
  Movie2ScreenRect(&bounds);
  if (RectIsEmpty(&bounds)) return false;
  const SRECT client = GetClientRect();
  // Room is measured in 64 bits: hostile movie bounds may lie anywhere in the 32-bit range.
  const int64_t roomRight = int64_t(bounds.xmax) - client.xmax;
  const int64_t roomDown = int64_t(bounds.ymax) - client.ymax;
  // Each step is cut to the room left on its side. With bounds.xmin -50, a dx of -80 becomes -50;
  // with xmin 20 there is no room and dx becomes 0.
  if (dx < 0 && dx < bounds.xmin) dx = bounds.xmin <= 0 ? bounds.xmin : 0;
  if (dx > 0 && dx > roomRight) dx = roomRight >= 0 ? int32_t(roomRight) : 0;
  if (dy < 0 && dy < bounds.ymin) dy = bounds.ymin <= 0 ? bounds.ymin : 0;
  if (dy > 0 && dy > roomDown) dy = roomDown >= 0 ? int32_t(roomDown) : 0;
  if (dx == 0 && dy == 0) return false;
  MATRIX& pan = host->HostDisplay()->camera;
  // A positive dx moves the movie left. The subtraction is done in 64 bits and saturated so that
  // the offset cannot wrap.
  pan.tx = Saturate32(int64_t(pan.tx) - dx);
  pan.ty = Saturate32(int64_t(pan.ty) - dy);
  host->UpdateScreenCamera();
  if (mode == kModeMouse && mouseNavigation && !CoreNavigation::IsNowhere(pointerPosition))
    mouseNavigation->MouseMove(pointerPosition);
  return true;
}
