// Screen update, quality and camera: when to draw, what to redraw, and how the stage maps
// into the host's display rectangle.
#include "core/PlayerScreen.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "render/PlatformBitBuffer.h"

#include <cstring>

namespace {

// Each drawing path first takes the host's display changes into the dirty list and background,
// then draws through UpdateBuffer and hands the drawn rectangles back. Update works only inside a
// tick and skips drawing when nothing is dirty or the player is paused, UpdateNow draws without
// those tests, and CheckUpdate settles a pending update without drawing. The pull has to come
// before the dirty area is computed, because it can invalidate the view itself. Quality changes go
// through SetCamera, which recomputes layout and camera together.
const char* const kQualityNames[3] = {"LOW", "MEDIUM", "HIGH"};

// The lowest byte fills the first field of SRGB: 0x04030201 gives {1, 2, 3, 4}.
SRGB ColorFromWord(uint32_t word) {
  return SRGB{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

}  // namespace

void PlayerScreen::PullDisplayState() {
  CoreHost* platform = player_->Host();
  if (!platform) return;
  PlatformDisplay& display = platform->Display();
  // The generation is compared instead of the pointer, so a new buffer is noticed even at the old
  // address. With no buffer attached the dirty list gets a size of 0 by 0.
  if (display.bitsGeneration != attachedBitsGeneration_) {
    attachedBitsGeneration_ = display.bitsGeneration;
    int32_t width = display.bits ? display.bits->width : 0;
    int32_t height = display.bits ? display.bits->height : 0;
    dirtyList_.SetBits(display.bits != nullptr, width, height);
    dirtyList_.InvalidateView();
  }
  // The host's colour is offered only when its word changes; repeating it on every pull would
  // compete again with a colour set in between.
  if (display.backgroundColor != hostBackgroundSeen_) {
    hostBackgroundSeen_ = display.backgroundColor;
    SetStageBackground(ColorFromWord(display.backgroundColor), StageBackground::kHostPriority);
  }
  if (display.backgroundAlpha != background_.alpha || display.transparent != background_.transparentStage ||
      display.stageInvalidated) {
    background_.alpha = display.backgroundAlpha;
    background_.transparentStage = display.transparent;
    display.stageInvalidated = 0;
    dirtyList_.InvalidateView();
  }
  // This request and the pending rectangle below are cleared as they are taken, so each is acted
  // on once.
  if (display.hostRedrawRequested) {
    display.hostRedrawRequested = 0;
    player_->Tick().RequestScreenUpdate();
  }
  if (display.pendingDirtySet) {
    display.pendingDirtySet = 0;
    SetDirtyRect(display.pendingDirty);
  }
}

void PlayerScreen::PublishDisplayState() {
  CoreHost* platform = player_->Host();
  if (!platform) return;
  PlatformDisplay& display = platform->Display();
  display.dirtyRect = dirtyList_.lastDrawnArea;
  display.subDirtyRectCount = dirtyList_.subDirtyCount;
  // Slots past the count are emptied too, so a draw with one rectangle leaves nothing behind from
  // an earlier draw with three.
  for (int i = 0; i < PlatformDisplay::kSubDirtyRectCount; ++i) {
    if (i < dirtyList_.subDirtyCount) {
      display.subDirtyRects[i] = dirtyList_.subDirty[i];
    } else {
      RectSetEmpty(&display.subDirtyRects[i]);
    }
  }
}

void PlayerScreen::Update() {
  if (!player_->Tick().InsideTick()) return;
  PullDisplayState();
  updating_ = true;
  if (painter_) painter_->CalcUpdate();
  SRECT area;
  dirtyList_.CalcBitsDirty(&dirtyList_.invalidatedArea, &area);
  // Areas already drawn but not yet reported count as well, so they reach the host even when
  // nothing new is invalid.
  RectUnion(&area, &dirtyList_.drawnArea, &area);
  if (RectIsEmpty(&area)) {
    player_->Tick().ClearDrawn();
    RectSetEmpty(&dirtyList_.lastDrawnArea);
    dirtyList_.subDirtyCount = 0;
    updating_ = false;
    PublishDisplayState();
    return;
  }
  player_->Tick().MarkDrawn();
  // While paused, only an explicit request lets the draw through. The dirty list is left as it is,
  // so the area is still waiting when drawing resumes.
  if (player_->Tick().Paused() && !player_->Tick().ScreenNeedsUpdate()) {
    updating_ = false;
    return;
  }
  // Cleared before drawing, so that a request made during the draw survives for the next update.
  player_->Tick().ClearScreenUpdate();
  DrawScreen();
  // A pass whose buffer could not be locked drew nothing and reports nothing.
  if (RectIsEmpty(&dirtyList_.lastDrawnArea)) player_->Tick().ClearDrawn();
  dirtyList_.ClearDrawnArea();
  updating_ = false;
  PublishDisplayState();
}

void PlayerScreen::UpdateNow() {
  PullDisplayState();
  DrawScreen();
  dirtyList_.ClearDrawnArea();
  PublishDisplayState();
}

void PlayerScreen::CheckUpdate() {
  PullDisplayState();
  if (painter_) painter_->CalcUpdate();
  SRECT area;
  dirtyList_.CalcBitsDirty(&dirtyList_.invalidatedArea, &area);
  RectUnion(&area, &dirtyList_.drawnArea, &area);
  if (RectIsEmpty(&area)) return;
  if (player_->Tick().Paused() && !player_->Tick().ScreenNeedsUpdate()) return;
  player_->Tick().ClearScreenUpdate();
  dirtyList_.ClearDrawnArea();
}

bool PlayerScreen::UpdateBuffer(bool draw) {
  if (!player_->PreUpdateBuffer()) return false;
  // Without the display list's draw pass nothing can be drawn: the area stays dirty.
  if (draw && painter_) {
    uint32_t start = player_->GetTime();
    dirtyList_.Update(*painter_, background_.NeedsHostBackground());
    CoreHost* platform = player_->Host();
    if (platform) platform->AddDisplayTime((player_->GetTime() - start) & CorePlayer::kClockMask);
  }
  // Runs whenever PreUpdateBuffer succeeded, even if nothing was painted, so the platform's two
  // hooks stay paired.
  return player_->PostUpdateBuffer() != 0;
}

void PlayerScreen::SetDirtyRect(const SRECT& rect) {
  int shift = dirtyList_.Shift();
  // Pixels become device units; with a shift of 2, pixel 10 becomes 40. The shift is done unsigned
  // so that negative coordinates are well defined: -3 becomes -12.
  SRECT scaled{int32_t(uint32_t(rect.xmin) << shift), int32_t(uint32_t(rect.xmax) << shift),
               int32_t(uint32_t(rect.ymin) << shift), int32_t(uint32_t(rect.ymax) << shift)};
  if (dirtyList_.updating) {
    dirtyList_.DelayedInvalidateRect(scaled);
  } else {
    dirtyList_.InvalidateRect(&scaled, false);
  }
}

void PlayerScreen::UpdateMovieLayout(int layout) {
  SRECT client;
  player_->ClientRect(&client);
  CoreHost* platform = player_->Host();
  uint32_t mode = platform ? platform->Display().stageMode & 0xFu : 0;
  int32_t width = 0;
  int32_t height = 0;
  // Unscaled content is told the size of the display rectangle, 0 by 0 when that is empty.
  // Otherwise it gets the movie's own frame, from twips to pixels: 11000 twips give 550.
  if (mode == uint32_t(StageCamera::kNoScale)) {
    if (!RectIsEmpty(&client)) {
      width = client.xmax - client.xmin;
      height = client.ymax - client.ymin;
    }
  } else {
    width = (player_->RootMovie().frameRect.xmax - player_->RootMovie().frameRect.xmin) / 20;
    height = (player_->RootMovie().frameRect.ymax - player_->RootMovie().frameRect.ymin) / 20;
  }
  // An unchanged size still goes on while stageResizePending_ is set, so a first event that was
  // held back or could not be queued is tried again on the next call.
  const bool sameSize = stageSizeReported_ && width == stageWidth_ && height == stageHeight_;
  if (sameSize && !stageResizePending_) return;
  stageSizeReported_ = true;
  stageWidth_ = width;
  stageHeight_ = height;
  // The event carries no size; the fields stored above do, so one waiting event serves several
  // changes.
  if (layout != 0 || player_->Events().HasDelayedEventOfType(DelayedEvent::kEventOnStageResize)) return;
  auto* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), uint32_t(DelayedEvent::kEventOnStageResize));
  if (!event) return;
  event->value = 0;
  if (player_->Events().AddDelayedEvent(event, false)) stageResizePending_ = false;
}

bool PlayerScreen::ScreenSize(int* width, int* height) {
  SRECT client;
  player_->ClientRect(&client);
  if (RectIsEmpty(&client)) return false;
  *width = int(client.xmax - client.xmin);
  *height = int(client.ymax - client.ymin);
  return *width > 0 && *height > 0;
}

void PlayerScreen::SetCamera(int type) {
  PullDisplayState();
  UpdateMovieLayout(0);
  SRECT client;
  player_->ClientRect(&client);
  CoreHost* platform = player_->Host();
  int flags = platform ? int(platform->Display().stageMode & 0xFFu) : 0;
  MATRIX view;
  MatrixIdentity(&view);
  if (platform) view = platform->Display().camera;
  // Both conditions are read at the time of the call, so a change of best quality or of the loaded
  // frame count reaches the camera only with the next SetCamera.
  bool animation = player_->RootMovie().numFramesLoaded > 1 && !bestQuality_;
  if (camera_.Set(player_->RootMovie().frameRect, client, quality_, flags, view, animation)) {
    dirtyList_.SetQuality(quality_);
    dirtyList_.InvalidateView();
  }
  if (type == 1) player_->UpdateScreen();
  if (type == 2) player_->CheckUpdate();
}

void PlayerScreen::SetQuality(int q) {
  quality_ = q;
  SetCamera(2);
}

// "BEST" is not in the table and is refused; best quality is set through SetBestQuality.
bool PlayerScreen::SetQualityStr(const char* text) {
  if (!text) return false;
  for (int q = 0; q < 3; ++q) {
    if (std::strcmp(text, kQualityNames[q]) != 0) continue;
    // Must come before SetQuality, whose camera update reads this flag.
    bestQuality_ = false;
    SetQuality(q);
    return true;
  }
  return false;
}

const char* PlayerScreen::GetQualityStr() const {
  if (quality_ < 0 || quality_ > 2) return nullptr;
  if (quality_ == 2 && bestQuality_) return "BEST";
  return kQualityNames[quality_];
}

void PlayerScreen::SetStageBackground(SRGB color, int32_t priority) {
  if (background_.Set(color, priority)) dirtyList_.InvalidateView();
}

namespace {

// Applies the object's own matrix first, then each parent's, leaving out the root's. A local
// origin moved by 100 inside a parent that doubles and then moves by 10 lands at 210. A null
// object gives the identity.
MATRIX ObjectToStage(const SObject* object, const SObject* root) {
  MATRIX m;
  MatrixIdentity(&m);
  for (const SObject* o = object; o && o != root; o = o->parent) MatrixConcat(&m, &o->mat, &m);
  return m;
}

}  // namespace

void PlayerScreen::LocalToGlobalPt(const SObject* object, SPOINT* point, bool withCamera) const {
  MATRIX m = ObjectToStage(object, &player_->DisplayObjects().root);
  if (withCamera) MatrixConcat(&m, &camera_.matrix, &m);
  MatrixTransformPoint(&m, point, point);
}

// Inverts the same chain LocalToGlobalPt builds, camera included, so a round trip needs the same
// withCamera both ways.
void PlayerScreen::GlobalToLocalPt(const SObject* object, SPOINT* point, bool withCamera) const {
  MATRIX m = ObjectToStage(object, &player_->DisplayObjects().root);
  if (withCamera) MatrixConcat(&m, &camera_.matrix, &m);
  MatrixInvert(&m, &m);
  MatrixTransformPoint(&m, point, point);
}

void PlayerScreen::SetFocusRectShown(bool shown) {
  player_->Navigation().UseFocusRect(shown);
  player_->Navigation().UpdateTabFocusRect();
}
