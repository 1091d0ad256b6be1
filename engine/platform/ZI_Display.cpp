// The display entries: where the player draws (frame buffer, display and clipping
// rectangles), what changed after a tick (dirty rectangles), the background, the stage
// modes and the camera.
#include "core/navigation/DelayedEvent.h"
#include "foundation/Allocator.h"
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "render/PlatformBitBuffer.h"

#include <climits>
#include <cstring>

namespace {

// Keeps the display state of a player in step with what the host asks for and reports changes
// back. Areas to redraw gather in one pending rectangle, which ZI_Update hands to the drawing pass
// and then clears together with the dirty rectangle, so a host that wants the latter must read it
// first. Camera calls edit one matrix and keep the total angle and zoom beside it, then finish in
// ApplyCamera. New frame buffers are made first and installed after, so a failed allocation leaves
// the old one in place.
constexpr int32_t kBytesPerPixel = 4;
// ZI_Translate holds each offset within this, so that Convert can shift it left by 16 and stay in
// 32 bits: 32767 * 65536 is 2147418112.
constexpr int32_t kCameraLimit = 32767;
constexpr int32_t kMaxZoom = 32 * PlatformDisplay::kUnitZoom;
// Twips per pixel in 16.16, just under 20.
constexpr int32_t kViewportScale = 0x13FFB0;

// The void pointer must be a PlatformPlayer, which is what MakeBits stores in host.player.
void* LockPlane(void* player) { return PX_SI_GetLockedFrameBuffer(static_cast<PlatformPlayer*>(player)); }
void UnlockPlane(void* player, void* pixels) { PX_SI_UnlockFrameBuffer(static_cast<PlatformPlayer*>(player), pixels); }

bool RectFrom(const ZI_Rect* in, SRECT* out) {
  // Zero width or height is refused as well as inverted edges, so a rectangle that passes covers
  // at least one unit each way.
  if (!in || in->left >= in->right || in->top >= in->bottom) return false;
  *out = SRECT{in->left, in->right, in->top, in->bottom};
  return true;
}

// The host's rectangle has 16-bit edges, so an edge must lie within -32768 to 32767 to arrive
// unchanged.
void RectTo(const SRECT& in, ZI_Rect* out) {
  *out = ZI_Rect{int16_t(in.xmin), int16_t(in.xmax), int16_t(in.ymin), int16_t(in.ymax)};
}

// Puts a new buffer in place of the old one; a redraw follows unless the player is paused.
void InstallBits(PlatformPlayer* player, PlatformBitBuffer* bits) {
  PlatformDisplay& display = player->display;
  // The old buffer goes at once, so the caller must have its replacement ready and must have read
  // what it needs from the old one.
  AllocatorDelete(display.bits);
  display.bits = bits;
  ++display.bitsGeneration;
  if (!player->Tick().Paused()) display.hostRedrawRequested = 1;
}

PlatformBitBuffer* MakeBits(PlatformPlayer* player, uint8_t* pixels, int32_t format, int32_t width, int32_t height,
                            int32_t rowBytes) {
  // The host record lives in the display rather than on the stack, so its address stays valid
  // after this call. Successive buffers share it.
  FrameBufferHost& host = player->display.frameBufferHost;
  host.getLockedFrameBuffer = &LockPlane;
  host.unlockFrameBuffer = &UnlockPlane;
  host.player = player;
  return AllocatorNew<PlatformBitBuffer>(player->MainAllocator(), &host, pixels, format, width, height, rowBytes);
}

// Rebuilds the linear part from the total angle and zoom so that rounding does not pile up.
void RebuildLinear(PlatformDisplay& display) {
  // Only a to d are rebuilt; tx and ty keep what the last concatenation gave. After a turn and its
  // exact reverse the total angle is 0, so a and d come back as the total zoom and b and c as 0,
  // whatever rounding the two products left.
  MATRIX rotation;
  MatrixRotate(display.totalRotation, &rotation);
  display.camera.a = FixedMul(rotation.a, display.totalZoom);
  display.camera.b = FixedMul(rotation.b, display.totalZoom);
  display.camera.c = FixedMul(rotation.c, display.totalZoom);
  display.camera.d = FixedMul(rotation.d, display.totalZoom);
}

void ApplyCamera(PlatformPlayer* player) {
  ++player->display.cameraApplied;
  player->Screen().SetCamera(1);
}

int32_t Convert(PX_Object* handle, const MATRIX& camera, bool invert, int32_t x, int32_t y, int32_t* outX,
                int32_t* outY) {
  MATRIX m = camera;
  // The camera keeps its offsets in whole units, while the other terms are 16.16. The shift brings
  // them level, so -3 becomes -196608, and goes through unsigned because shifting a negative value
  // left is not defined in older C++.
  m.tx = int32_t(uint32_t(m.tx) << 16);
  m.ty = int32_t(uint32_t(m.ty) << 16);
  MATRIX scaled;
  ScaleMatrix(&m, kViewportScale, &scaled);
  // Inverting after scaling undoes the camera and the viewport scale together, which makes user
  // space the reverse of viewport space.
  if (invert) MatrixInvert(&scaled, &scaled);
  SPOINT in{x, y};
  SPOINT out{0, 0};
  bool clamped = MatrixTransformPointClamped(&scaled, &in, &out);
  (void)handle;
  // Rounds 16.16 to the nearest whole number: 0x18000 (1.5) gives 2 and 0x17FFF gives 1. The sum
  // is 64-bit so that a value clamped near the top does not overflow.
  if (outX) *outX = int32_t((int64_t(out.x) + 0x8000) >> 16);
  if (outY) *outY = int32_t((int64_t(out.y) + 0x8000) >> 16);
  // A clamped point still fills the outputs; the 0 tells the caller that they are not exact.
  return clamped ? 0 : 1;
}

}  // namespace

int32_t ZI_SetFrameBuffer(PX_Object* handle, uint8_t* pixels, int32_t width, int32_t height, uint16_t rowBytes) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  if (width <= 0 || height <= 0 || rowBytes == 0) return -1;
  // Since rowBytes has 16 bits, this also caps the width at 16383 pixels (65532 bytes). The
  // product is 64-bit so that a huge width cannot wrap and pass.
  if (int64_t(rowBytes) < int64_t(width) * kBytesPerPixel) return -1;
  RecursiveZI_FuncGuard guard(player);
  PlatformBitBuffer* bits = MakeBits(player, pixels, 0, width, height, rowBytes);
  if (!bits) return 0;
  InstallBits(player, bits);
  PlatformDisplay& display = player->display;
  // Until the host sets a display rectangle of its own, each new buffer resets it to the whole
  // plane, including one left by ZI_SetOffsetFrameBuffer.
  if (!display.displayRectSet) RectSet(0, 0, width, height, &display.displayRect);
  return 1;
}

int32_t ZI_SetOffsetFrameBuffer(PX_Object* handle, uint16_t width, uint16_t height, uint32_t, uint16_t rowBytes,
                                uint16_t leftOffset) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  // Rows shorter than the width would let drawing run past the host's plane.
  if (int32_t(rowBytes) < int32_t(width) * kBytesPerPixel) return -1;
  RecursiveZI_FuncGuard guard(player);
  PlatformDisplay& display = player->display;
  // The plane has to reach the right and bottom edges of the current display rectangle: with edges
  // 320 and 240, a 300 by 240 plane is refused. An empty rectangle fits any size.
  bool fits = RectIsEmpty(&display.displayRect) ||
              (int32_t(width) >= display.displayRect.xmax && int32_t(height) >= display.displayRect.ymax);
  if (!fits || width == 0 || height == 0) {
    PX_SI_NotifyError(player, ZI_ErrorOffsetFrameBuffer);
    return 0;
  }
  // The pixel format carries over from the buffer being replaced, so it has to be read before
  // InstallBits deletes that buffer.
  int32_t format = display.bits ? display.bits->pixelFormat : 0;
  PlatformBitBuffer* bits = MakeBits(player, nullptr, format, width, height, rowBytes);
  if (!bits) return 0;
  InstallBits(player, bits);
  RectSet(leftOffset, 0, int32_t(leftOffset) + width, height, &display.displayRect);
  return 1;
}

void ZI_ShiftPlayer(PX_Object* handle, uint32_t x) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  // x is unsigned, so a negative number from the host arrives as a huge one and is refused here.
  if (!player || x > uint32_t(INT16_MAX)) return;
  SRECT& rect = player->display.displayRect;
  // x is the new left edge, not a distance. The width is taken before xmin changes, so 10 to 330
  // moved to 50 becomes 50 to 370.
  int32_t width = rect.xmax - rect.xmin;
  rect.xmin = int32_t(x);
  rect.xmax = int32_t(x) + width;
}

int32_t ZI_SetDisplayRect(PX_Object* handle, const ZI_Rect* rect) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  SRECT set;
  if (!RectFrom(rect, &set)) return -1;
  RecursiveZI_FuncGuard guard(player);
  player->display.displayRect = set;
  // From here on ZI_SetFrameBuffer leaves the rectangle alone.
  player->display.displayRectSet = 1;
  player->Screen().SetCamera(0);
  return 1;
}

void ZI_SetClippingRect(PX_Object* handle, const ZI_Rect* rect) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  SRECT set;
  // A refused rectangle leaves the previous clip in force.
  if (!player || !RectFrom(rect, &set)) return;
  player->display.clippingRect = set;
  player->display.clippingRectSet = 1;
  player->display.clippingRectDirty = 1;
}

int32_t ZI_SetDirtyRect(PX_Object* handle, const ZI_Rect* rect, int32_t redraw) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  SRECT set;
  if (!player || !RectFrom(rect, &set)) return 0;
  PlatformDisplay& display = player->display;
  // ZI_Update clears the flag and not the rectangle, so without this test a spent area would be
  // joined to the new one. The union is one box: 0 to 10 joined with 50 to 60 covers 0 to 60.
  if (display.pendingDirtySet) {
    RectUnion(&display.pendingDirty, &set, &display.pendingDirty);
  } else {
    display.pendingDirty = set;
    display.pendingDirtySet = 1;
  }
  if (redraw) display.hostRedrawRequested = 1;
  return 1;
}

int32_t ZI_GetDirtyRect(PX_Object* handle, ZI_Rect* out) {
  if (!out) return 0;
  // Cleared before the player is looked up, so a caller that ignores the 0 result still reads an
  // empty rectangle.
  std::memset(out, 0, sizeof(*out));
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || RectIsEmpty(&player->display.dirtyRect)) return 0;
  RectTo(player->display.dirtyRect, out);
  return 1;
}

int32_t ZI_GetNumberOfSubDirtyRects(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  return player ? player->display.subDirtyRectCount : 0;
}

int32_t ZI_GetSubDirtyRect(PX_Object* handle, uint16_t index, ZI_Rect* out) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !out || index >= PlatformDisplay::kSubDirtyRectCount) return 0;
  // The first test bounds the index by the array and this one by the entries in use.
  if (int32_t(index) >= player->display.subDirtyRectCount) return 0;
  const SRECT& rect = player->display.subDirtyRects[index];
  // An empty entry also answers 0, so 0 does not mark the end of the list; a host should loop up
  // to ZI_GetNumberOfSubDirtyRects.
  if (RectIsEmpty(&rect)) return 0;
  RectTo(rect, out);
  return 1;
}

void ZI_SetBackgroundColor(PX_Object* handle, int32_t red, int32_t green, int32_t blue) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  auto clamp = [](int32_t value) { return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value); };
  // Red is the lowest byte and the top byte is fixed at 255: red 300, green 128, blue -5 is
  // clamped to 255, 128, 0 and stored as 0xFF0080FF. The alpha in use is kept apart, in
  // backgroundAlpha.
  player->display.backgroundColor = clamp(red) | clamp(green) << 8 | clamp(blue) << 16 | 0xFF000000u;
}

void ZI_SetBackgroundAlpha(PX_Object* handle, uint32_t alpha, int32_t transparent) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  PlatformDisplay& display = player->display;
  // Capped before narrowing, since 256 cut to 8 bits would turn opaque into fully clear.
  uint8_t newAlpha = uint8_t(alpha > 255 ? 255 : alpha);
  uint8_t newTransparent = transparent ? 1 : 0;
  // Compared before the new values are stored, so that setting the same background again does not
  // invalidate the stage.
  if (newAlpha != display.backgroundAlpha || newTransparent != display.transparent) display.stageInvalidated = 1;
  display.backgroundAlpha = newAlpha;
  display.transparent = newTransparent;
}

void ZI_SetTransparency(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  PlatformDisplay& display = player->display;
  // The colour is compared with plain 0, so even opaque black, stored as 0xFF000000, counts as a
  // change. A repeated call finds all three values in place and invalidates nothing.
  if (display.backgroundColor != 0 || display.backgroundAlpha != 0 || !display.transparent) {
    display.stageInvalidated = 1;
  }
  display.backgroundColor = 0;
  display.backgroundAlpha = 0;
  display.transparent = 1;
}

void ZI_GetBackgroundColor(PX_Object* handle, uint8_t out[4]) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !out) return;
  uint32_t color = player->display.backgroundColor;
  out[0] = uint8_t(color);
  out[1] = uint8_t(color >> 8);
  out[2] = uint8_t(color >> 16);
  // Taken from backgroundAlpha, because the colour's top byte does not follow
  // ZI_SetBackgroundAlpha.
  out[3] = player->display.backgroundAlpha;
}

void ZI_SetScaleMode(PX_Object* handle, int32_t mode) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  // The scale mode is the low four bits of stageMode and the align mode the bits above, so scale 3
  // with align 2 is 0x23. Each setter keeps the other's bits.
  if (player) player->display.stageMode = (player->display.stageMode & ~0xFu) | (uint32_t(mode) & 0xFu);
}

int32_t ZI_GetScaleMode(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  return player ? int32_t(player->display.stageMode & 0xFu) : 0;
}

void ZI_SetAlignMode(PX_Object* handle, int32_t mode) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (player) player->display.stageMode = (player->display.stageMode & 0xFu) | (uint32_t(mode) << 4);
}

int32_t ZI_GetAlignMode(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  return player ? int32_t(player->display.stageMode >> 4) : 0;
}

void ZI_SetAllowFullScreen(PX_Object* handle, int32_t allow) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (player) player->display.allowFullScreen = allow;
}

int32_t ZI_GetAllowFullScreen(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  return player ? player->display.allowFullScreen : 0;
}

void ZI_ResetTransform(PX_Object* handle) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  PlatformDisplay& display = player->display;
  MATRIX identity;
  MatrixIdentity(&identity);
  // Compared before the camera is overwritten, so that resetting an untouched view does not apply
  // the camera again.
  bool changed = std::memcmp(&identity, &display.camera, sizeof(MATRIX)) != 0;
  display.camera = identity;
  // The totals must go back with the matrix, or the next RebuildLinear would restore the old angle
  // and zoom.
  display.totalRotation = 0;
  display.totalZoom = PlatformDisplay::kUnitZoom;
  if (changed) ApplyCamera(player);
}

int32_t ZI_Translate(PX_Object* handle, int32_t dx, int32_t dy) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || !player->Screen().IsZoomAndPanEnabled()) return 0;
  // The distance is 16.16 and its fraction is dropped downwards: 0.5 moves by 0 and -0.5 by -1.
  // The 64-bit sum cannot overflow before the limit is tested.
  int64_t x = int64_t(player->display.camera.tx) + (dx >> 16);
  int64_t y = int64_t(player->display.camera.ty) + (dy >> 16);
  // A move of less than a whole unit succeeds without applying the camera.
  if (x == player->display.camera.tx && y == player->display.camera.ty) return 1;
  if (x < -kCameraLimit || x > kCameraLimit || y < -kCameraLimit || y > kCameraLimit) return 0;
  RecursiveZI_FuncGuard guard(player);
  player->display.camera.tx = int32_t(x);
  player->display.camera.ty = int32_t(y);
  ApplyCamera(player);
  return 1;
}

int32_t ZI_Scale(PX_Object* handle, uint32_t factor, int32_t x, int32_t y) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || !player->Screen().IsZoomAndPanEnabled()) return 0;
  if (factor == uint32_t(PlatformDisplay::kUnitZoom)) return 1;
  if (factor > uint32_t(INT32_MAX)) return 0;
  PlatformDisplay& display = player->display;
  int32_t zoom = 0;
  // The limits apply to the total zoom, not to the factor: at a total of 4 a factor of 0.5 gives 2
  // and passes, while 0.125 would give 0.5 and is refused. Nothing has changed yet, so a refusal
  // leaves the view as it was.
  if (FixedMulClamped(display.totalZoom, int32_t(factor), &zoom) || zoom < PlatformDisplay::kUnitZoom ||
      zoom > kMaxZoom) {
    return 0;
  }
  RecursiveZI_FuncGuard guard(player);
  int32_t px = x >> 16;
  int32_t py = y >> 16;
  MATRIX about;
  MatrixScale(int32_t(factor), int32_t(factor), &about);
  // Chosen so that the given point stays put: with px 100 and factor 2 the offset is -100, and 2 *
  // 100 - 100 is 100 again.
  about.tx = px - FixedMul(int32_t(factor), px);
  about.ty = py - FixedMul(int32_t(factor), py);
  MatrixConcat(&display.camera, &about, &display.camera);
  display.totalZoom = zoom;
  // Needs the new totalZoom, so it follows the assignment. Without rotation the concatenated
  // matrix is kept as it is.
  if (display.totalRotation != 0) RebuildLinear(display);
  ApplyCamera(player);
  return 1;
}

void ZI_Rotate(PX_Object* handle, int32_t angle, int32_t x, int32_t y) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || angle == 0) return;
  RecursiveZI_FuncGuard guard(player);
  PlatformDisplay& display = player->display;
  // Read before the total changes: the first rotation keeps the concatenated matrix, and later
  // ones rebuild it from the totals.
  bool wasRotated = display.totalRotation != 0;
  MATRIX about;
  MatrixRotate(angle, x >> 16, y >> 16, &about);
  MatrixConcat(&display.camera, &about, &display.camera);
  // Added as unsigned so that the running angle wraps round instead of overflowing a signed value.
  display.totalRotation = int32_t(uint32_t(display.totalRotation) + uint32_t(angle));
  if (wasRotated) RebuildLinear(display);
  ApplyCamera(player);
}

int32_t ZI_GetZoomAndPanEnabled(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? player->Screen().IsZoomAndPanEnabled() : 0;
}

int32_t ZI_ConvertToViewportSpace(PX_Object* handle, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  return Convert(handle, player->display.camera, false, x, y, outX, outY);
}

int32_t ZI_ConvertToUserSpace(PX_Object* handle, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  return Convert(handle, player->display.camera, true, x, y, outX, outY);
}

void ZI_NotifyFullScreenStatus(PX_Object* handle, int32_t status) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  // The player's own state changes at once, while the event waits in the queue. If there is no
  // memory for the event, the state still holds.
  player->display.fullScreen = status;
  auto* event = AllocatorNew<DelayedEvent>(player->MainAllocator(), uint32_t(DelayedEvent::kEventOnFullScreen));
  if (!event) return;
  event->value = status;
  // The queue takes the event or deletes it.
  player->Events().AddDelayedEvent(event, false);
}

int32_t IsRenderingByHWVDec(PX_Object* handle, void* rectangle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !rectangle) return 0;
  return player->IsRenderingByHWVDec(rectangle) ? 1 : 0;
}

namespace {

// Adds a rectangle to what the next drawing pass redraws.
void Invalidate(PlatformDisplay& display, const SRECT& rect) {
  // Unlike ZI_SetDirtyRect, nothing here asks for a redraw; the area waits for the next drawing
  // pass.
  if (rect.xmin >= rect.xmax || rect.ymin >= rect.ymax) return;
  if (display.pendingDirtySet) {
    RectUnion(&display.pendingDirty, &rect, &display.pendingDirty);
  } else {
    display.pendingDirty = rect;
    display.pendingDirtySet = 1;
  }
}

// A record's rectangle at the player's scale level: each level is a factor of two.
SRECT TransformRect(const RQ_RECT& rect, int recordLevel, int playerLevel) {
  // A difference of -1 or -2 doubles the edges and -3 multiplies them by 4; 1 or 2 halves them and
  // 3 divides them by 4. Other differences leave them alone.
  int d = recordLevel - playerLevel;
  int32_t edges[4] = {rect.xmin, rect.xmax, rect.ymin, rect.ymax};
  for (int32_t& edge : edges) {
    // Multiplied as unsigned so that a very large edge wraps instead of overflowing a signed
    // value.
    if (d == -3) edge = int32_t(uint32_t(edge) * 4u);
    if (d == -2 || d == -1) edge = int32_t(uint32_t(edge) * 2u);
    if (d == 1 || d == 2) edge >>= 1;
    if (d == 3) edge >>= 2;
  }
  return SRECT{edges[0], edges[1], edges[2], edges[3]};
}

void InvalidateRecord(PlatformDisplay& display, const ZI_PlayerUpdateInfo* info) {
  if (!info || !info->rects) return;
  for (uint16_t i = 0; i < info->count; ++i) {
    Invalidate(display, TransformRect(info->rects[i], info->scaleLevel, display.scaleLevel));
  }
}

// Given to all four bounds when there are none to report, so left equals right and the box reads
// as empty.
constexpr int32_t kEmptyEdge = INT32_MIN;

}  // namespace

void ZI_UpdateRect(PX_Object* handle, const RQ_RECT* rect) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !rect) return;
  // Edges are taken at the player's own scale; only update records carry a level and go through
  // TransformRect.
  Invalidate(player->display, SRECT{rect->xmin, rect->xmax, rect->ymin, rect->ymax});
}

int32_t ZI_Update(PX_Object* handle, uint16_t) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return ZI_PlayerHalted;
  RecursiveZI_FuncGuard guard(player);
  // The drawing pass takes the pending area; the player's dirty rectangle is then spent.
  player->Screen().UpdateNow();
  player->display.pendingDirtySet = 0;
  RectSetEmpty(&player->display.dirtyRect);
  return player->GetPlayerStatus();
}

uint16_t ZI_RetrieveUpdateInfo(PX_Object* handle, ZI_PlayerUpdateInfo* info, uint16_t withBounds) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!info) return 0;
  if (!player) {
    std::memset(info, 0, sizeof(*info));
    return 0;
  }
  PlatformDisplay& display = player->display;
  int32_t count = display.subDirtyRectCount;
  for (int32_t i = 0; i < count; ++i) {
    const SRECT& rect = display.subDirtyRects[i];
    display.updateRects[i] = RQ_RECT{rect.xmin, rect.xmax, rect.ymin, rect.ymax};
  }
  info->count = uint16_t(count);
  info->scaleLevel = display.scaleLevel;
  // The list lives in the display and is not the caller's to free. The next retrieval for this
  // player writes over it.
  info->rects = display.updateRects;
  info->xmin = info->xmax = info->ymin = info->ymax = kEmptyEdge;
  // The bounds describe the area still waiting to be drawn, whereas the list holds the sub dirty
  // rectangles.
  if (withBounds && display.pendingDirtySet) {
    info->xmin = display.pendingDirty.xmin;
    info->xmax = display.pendingDirty.xmax;
    info->ymin = display.pendingDirty.ymin;
    info->ymax = display.pendingDirty.ymax;
  }
  return 0;
}

uint16_t ZI_CalculateUpdateInfo(PX_Object* handle, ZI_PlayerUpdateInfo* info) {
  return ZI_RetrieveUpdateInfo(handle, info, 0);
}

uint16_t ZI_SetUpdateInfo(PX_Object* handle, const ZI_PlayerUpdateInfo* info) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  InvalidateRecord(player->display, info);
  return 0;
}

uint16_t ZI_AppendUpdateInfo(PX_Object* handle, const ZI_PlayerUpdateInfo* in, ZI_PlayerUpdateInfo* out) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) {
    // Without a player there is nothing to merge, so the input record passes through, still
    // pointing at the same rectangles.
    if (in && out) *out = *in;
    return 0;
  }
  // Merged before retrieval so that the bounds returned include the new area. The input is fully
  // read before out is written, so one record can serve as both.
  InvalidateRecord(player->display, in);
  return ZI_RetrieveUpdateInfo(handle, out, 1);
}
