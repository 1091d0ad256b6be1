// Screen update, quality and camera: when to draw, what to redraw, and how the stage maps
// into the host's display rectangle.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"
#include "foundation/Allocator.h"
#include "render/PlatformBitBuffer.h"

#include <cstring>

namespace {

// The index is the quality level, so this order must match the 0 to 2 range that SetQualityStr and
// GetQualityStr use.
const char* const kQualityNames[3] = {"LOW", "MEDIUM", "HIGH"};

// Takes the lowest byte first: 0xFF336699 fills the fields with 0x99, 0x66, 0x33 and 0xFF in turn.
SRGB ColorFromWord(uint32_t word) {
  return SRGB{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

}  // namespace

// Takes over what the host changed since the last pull. Values are compared with the ones kept
// here and one-time requests are cleared as they are read, so a second pull without a change does
// nothing. The drawing and camera paths call it first, so that they work on current state.
void CorePlayer::PullDisplayState() {
  CoreHost* platform = Host();
  if (!platform) return;
  PlatformDisplay& display = platform->Display();
  if (display.bitsGeneration != screen.attachedBitsGeneration) {
    screen.attachedBitsGeneration = display.bitsGeneration;
    int32_t width = display.bits ? display.bits->width : 0;
    int32_t height = display.bits ? display.bits->height : 0;
    dirtyList.SetBits(display.bits != nullptr, width, height);
    dirtyList.InvalidateView();
  }
  // Compared with the last color the host gave, not with the current background: a color set by
  // another caller of SetStageBackground does not bring the host's color back on the next pull.
  if (display.backgroundColor != screen.hostBackgroundSeen) {
    screen.hostBackgroundSeen = display.backgroundColor;
    SetStageBackground(ColorFromWord(display.backgroundColor), StageBackground::kHostPriority);
  }
  if (display.backgroundAlpha != background.alpha || display.transparent != background.transparentStage ||
      display.stageInvalidated) {
    background.alpha = display.backgroundAlpha;
    background.transparentStage = display.transparent;
    display.stageInvalidated = 0;
    dirtyList.InvalidateView();
  }
  if (display.hostRedrawRequested) {
    display.hostRedrawRequested = 0;
    tick_.RequestScreenUpdate();
  }
  if (display.pendingDirtySet) {
    display.pendingDirtySet = 0;
    SetDirtyRect(display.pendingDirty);
  }
}

void CorePlayer::PublishDisplayState() {
  CoreHost* platform = Host();
  if (!platform) return;
  PlatformDisplay& display = platform->Display();
  display.dirtyRect = dirtyList.lastDrawnArea;
  display.subDirtyRectCount = dirtyList.subDirtyCount;
  // Slots past the count are emptied so that the host finds no rectangles left from an earlier
  // pass.
  for (int i = 0; i < PlatformDisplay::kSubDirtyRectCount; ++i) {
    if (i < dirtyList.subDirtyCount) {
      display.subDirtyRects[i] = dirtyList.subDirty[i];
    } else {
      RectSetEmpty(&display.subDirtyRects[i]);
    }
  }
}

// Runs only inside a tick. The work is decided by the union of what is invalidated and what is
// already drawn but not yet cleared; screen.updating is reset on each way out.
void CorePlayer::UpdateScreen() {
  if (!tick_.InsideTick()) return;
  PullDisplayState();
  screen.updating = true;
  if (painter) painter->CalcUpdate();
  SRECT area;
  dirtyList.CalcBitsDirty(&dirtyList.invalidatedArea, &area);
  RectUnion(&area, &dirtyList.drawnArea, &area);
  if (RectIsEmpty(&area)) {
    tick_.ClearDrawn();
    // The previous pass's areas are emptied before publishing, or the host would be told of them
    // again.
    RectSetEmpty(&dirtyList.lastDrawnArea);
    dirtyList.subDirtyCount = 0;
    screen.updating = false;
    PublishDisplayState();
    return;
  }
  tick_.MarkDrawn();
  // A paused player without an update request leaves here with its dirty areas uncleared and
  // nothing published, so a later pass still finds them.
  if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) {
    screen.updating = false;
    return;
  }
  // Cleared before drawing, so that a request made while DrawScreen runs stays for the next pass.
  tick_.ClearScreenUpdate();
  DrawScreen();
  // A pass whose buffer could not be locked drew nothing and reports nothing.
  if (RectIsEmpty(&dirtyList.lastDrawnArea)) tick_.ClearDrawn();
  dirtyList.ClearDrawnArea();
  screen.updating = false;
  PublishDisplayState();
}

// Draws at once, without UpdateScreen's tests for the tick, a pause or an empty area.
void CorePlayer::UpdateNow() {
  PullDisplayState();
  DrawScreen();
  dirtyList.ClearDrawnArea();
  PublishDisplayState();
}

// Makes the same area and pause tests as UpdateScreen but neither draws nor publishes: it settles
// the update request and clears the drawn area.
void CorePlayer::CheckUpdate() {
  PullDisplayState();
  if (painter) painter->CalcUpdate();
  SRECT area;
  dirtyList.CalcBitsDirty(&dirtyList.invalidatedArea, &area);
  RectUnion(&area, &dirtyList.drawnArea, &area);
  if (RectIsEmpty(&area)) return;
  if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) return;
  tick_.ClearScreenUpdate();
  dirtyList.ClearDrawnArea();
}

// PostUpdateBuffer runs only after PreUpdateBuffer succeeded, and its result decides the return
// value even when nothing was drawn.
bool CorePlayer::UpdateBuffer(bool draw) {
  if (!PreUpdateBuffer()) return false;
  // Without the display list's draw pass nothing can be drawn: the area stays dirty.
  if (draw && painter) {
    uint32_t start = GetTime();
    dirtyList.Update(*painter, background.NeedsHostBackground());
    CoreHost* platform = Host();
    if (platform) platform->AddDisplayTime((GetTime() - start) & kClockMask);
  }
  return PostUpdateBuffer() != 0;
}

// Scales the host's rectangle by the dirty list's shift: with a shift of 2, an edge at 10 becomes
// 40 and one at -3 becomes -12. The unsigned casts avoid shifting a negative number.
void CorePlayer::SetDirtyRect(const SRECT& rect) {
  int shift = dirtyList.Shift();
  SRECT scaled{int32_t(uint32_t(rect.xmin) << shift), int32_t(uint32_t(rect.xmax) << shift),
               int32_t(uint32_t(rect.ymin) << shift), int32_t(uint32_t(rect.ymax) << shift)};
  // During an update the rectangle is put off instead of changing the invalidated area in
  // mid-pass.
  if (dirtyList.updating) {
    dirtyList.DelayedInvalidateRect(scaled);
  } else {
    dirtyList.InvalidateRect(&scaled, false);
  }
}

// Works out the stage size scripts are told of: the client area in no-scale mode, otherwise the
// movie's frame divided by 20, so a frame 11000 wide gives 550. An empty client area in no-scale
// mode gives 0 by 0.
void CorePlayer::UpdateMovieLayout(int layout) {
  SRECT client;
  ClientRect(&client);
  CoreHost* platform = Host();
  uint32_t mode = platform ? platform->Display().stageMode & 0xFu : 0;
  int32_t width = 0;
  int32_t height = 0;
  if (mode == uint32_t(StageCamera::kNoScale)) {
    if (!RectIsEmpty(&client)) {
      width = client.xmax - client.xmin;
      height = client.ymax - client.ymin;
    }
  } else {
    width = (rootMovie.frameRect.xmax - rootMovie.frameRect.xmin) / 20;
    height = (rootMovie.frameRect.ymax - rootMovie.frameRect.ymin) / 20;
  }
  const bool sameSize = screen.stageSizeReported && width == screen.stageWidth && height == screen.stageHeight;
  // A pending resize goes on even when the size is unchanged.
  if (sameSize && !screen.stageResizePending) return;
  screen.stageSizeReported = true;
  screen.stageWidth = width;
  screen.stageHeight = height;
  // The size is already stored by now; a nonzero layout stops at that, and a resize event still in
  // the queue is not doubled.
  if (layout != 0 || HasDelayedEventOfType(DelayedEvent::kEventOnStageResize)) return;
  auto* event = AllocatorNew<DelayedEvent>(MainAllocator(), uint32_t(DelayedEvent::kEventOnStageResize));
  if (!event) return;
  event->value = 0;
  // The pending mark falls only once the event is queued, so a failed attempt leaves it for the
  // next call.
  if (AddDelayedEvent(event, false)) screen.stageResizePending = false;
}

bool CorePlayer::ScreenSize(int* width, int* height) {
  SRECT client;
  ClientRect(&client);
  // With an empty client area the outputs are left untouched.
  if (RectIsEmpty(&client)) return false;
  *width = int(client.xmax - client.xmin);
  *height = int(client.ymax - client.ymin);
  return *width > 0 && *height > 0;
}

// Type 1 follows the camera change with UpdateScreen, type 2 with CheckUpdate; other values only
// set the camera.
void CorePlayer::SetCamera(int type) {
  PullDisplayState();
  UpdateMovieLayout(0);
  SRECT client;
  ClientRect(&client);
  CoreHost* platform = Host();
  int flags = platform ? int(platform->Display().stageMode & 0xFFu) : 0;
  MATRIX view;
  MatrixIdentity(&view);
  if (platform) view = platform->Display().camera;
  bool animation = rootMovie.numFramesLoaded > 1 && !screen.bestQuality;
  // The view is invalidated only when the camera reports a change.
  if (camera.Set(rootMovie.frameRect, client, screen.quality, flags, view, animation)) {
    dirtyList.SetQuality(screen.quality);
    dirtyList.InvalidateView();
  }
  if (type == 1) UpdateScreen();
  if (type == 2) CheckUpdate();
}

void CorePlayer::SetQuality(int q) {
  screen.quality = q;
  SetCamera(2);
}

// Matching is exact and case counts; text outside the table changes nothing and returns false.
bool CorePlayer::SetQualityStr(const char* text) {
  if (!text) return false;
  for (int q = 0; q < 3; ++q) {
    if (std::strcmp(text, kQualityNames[q]) != 0) continue;
    // Must come before SetQuality, which reaches SetCamera, where this flag is read.
    screen.bestQuality = false;
    SetQuality(q);
    return true;
  }
  return false;
}

// "BEST" is level 2 with bestQuality set; a level outside 0 to 2 gives null.
const char* CorePlayer::GetQualityStr() const {
  if (screen.quality < 0 || screen.quality > 2) return nullptr;
  if (screen.quality == 2 && screen.bestQuality) return "BEST";
  return kQualityNames[screen.quality];
}

void CorePlayer::SetStageBackground(SRGB color, int32_t priority) {
  if (background.Set(color, priority)) dirtyList.InvalidateView();
}

namespace {

// Concatenates matrices from the object up to, but not including, root. An object moved by 100 in
// a parent moved by 50 ends up at 150. A null object or root itself gives the identity.
MATRIX ObjectToStage(const SObject* object, const SObject* root) {
  MATRIX m;
  MatrixIdentity(&m);
  for (const SObject* o = object; o && o != root; o = o->parent) MatrixConcat(&m, &o->mat, &m);
  return m;
}

}  // namespace

void CorePlayer::LocalToGlobalPt(const SObject* object, SPOINT* point, bool withCamera) const {
  MATRIX m = ObjectToStage(object, &displayList.root);
  if (withCamera) MatrixConcat(&m, &camera.matrix, &m);
  MatrixTransformPoint(&m, point, point);
}

void CorePlayer::GlobalToLocalPt(const SObject* object, SPOINT* point, bool withCamera) const {
  MATRIX m = ObjectToStage(object, &displayList.root);
  if (withCamera) MatrixConcat(&m, &camera.matrix, &m);
  // Inverting the whole product undoes the camera first, then the parents down to the object: the
  // reverse of LocalToGlobalPt with the same withCamera.
  MatrixInvert(&m, &m);
  MatrixTransformPoint(&m, point, point);
}
