// The display list's draw pass wired to the screen update.
#include "core/display/DisplayListPainter.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/FocusRing.h"
#include "core/display/PlatformDisplay.h"
#include "core/display/StageCamera.h"
#include "core/navigation/CoreNavigation.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"

#include <cstring>

namespace {

bool SameMatrix(const MATRIX& a, const MATRIX& b) { return std::memcmp(&a, &b, sizeof(MATRIX)) == 0; }

int16_t ClampToShort(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

uint8_t PremultiplyChannel(uint8_t channel, uint8_t alpha) { return uint8_t((uint32_t(channel) * (alpha + 1u)) >> 8); }

REdge VerticalEdge(int32_t x, int32_t top, int32_t bottom, uint16_t slot) {
  REdge edge;
  std::memset(&edge, 0, sizeof(edge));
  edge.flags = slot | kEdgeLine | kEdgeDown | (kFillRuleEvenOdd << kEdgeRuleShift);
  edge.x0 = edge.cx = edge.x2 = ClampToShort(x);
  edge.y0 = ClampToShort(top);
  edge.y2 = ClampToShort(bottom);
  edge.cy = ClampToShort(int32_t((int64_t(top) + bottom) / 2));
  return edge;
}

}  // namespace

DisplayListPainter::DisplayListPainter(DisplayHost* owner) : host(owner) {
  std::memset(static_cast<void*>(&backgroundFill), 0, sizeof(backgroundFill));
  std::memset(backgroundEdges, 0, sizeof(backgroundEdges));
}

void DisplayListPainter::CalcUpdate() {
  DisplayList& display = host->StageObjects();
  // Without a frame buffer nothing is drawn and the list keeps the camera it has.
  if (host->ScreenDirtyList().HasBits() && !SameMatrix(display.camera.mat, host->ScreenCamera().matrix)) {
    // Every object's device edges and bounds follow from the camera: rebuild them all.
    display.camera.mat = host->ScreenCamera().matrix;
    display.root.Modify();
    display.updateNeeded = 1;
  }
  display.CalcUpdate();
  FollowFocusRing();
  if (RectIsEmpty(&display.invalidArea)) return;
  host->ScreenDirtyList().InvalidateRect(&display.invalidArea, true);
  RectSetEmpty(&display.invalidArea);
}

// The ring follows the navigation's focus rectangle; where it was and where it goes are
// repainted, however the navigation marked them.
void DisplayListPainter::FollowFocusRing() {
  CoreNavigation& navigation = host->FocusNavigation();
  SRECT focus;
  if (!navigation.GetTabFocusRect(&focus)) RectSetEmpty(&focus);
  host->ScreenRing().Show(host->ScreenDirtyList(), focus, navigation.selectedControl.GetType(),
                          host->ScreenDirtyList().Shift());
}

void DisplayListPainter::ClientRect(SRECT* rect) { host->StageClientRect(rect); }

bool DisplayListPainter::AbortRequested() { return host->StageObjects().rasterPlayer.abortWord != 0; }

void DisplayListPainter::PrepareHostBackground(const SRECT& rect) {
  ZI_Rect area{ClampToShort(rect.xmin), ClampToShort(rect.xmax), ClampToShort(rect.ymin), ClampToShort(rect.ymax)};
  host->UpdateHostBackground(&area);
}

void DisplayListPainter::ReleaseBackgroundFill() {
  if (!backgroundFillBuilt) return;
  backgroundFill.FreeCache();
  backgroundFillBuilt = false;
}

void DisplayListPainter::AddBackground(CRaster* raster, const SRECT& clipped, int32_t factor) {
  const StageBackground& background = host->ScreenBackground();
  // The background's alpha is how the stage shows over the host's own background; a stage
  // that is not transparent has nothing beneath it and stays opaque.
  const uint8_t alpha = background.transparentStage ? background.alpha : 255;
  SRGB color = background.color;
  color.alpha = 255;
  if (alpha != 255) {
    color = SRGB{PremultiplyChannel(color.red, alpha), PremultiplyChannel(color.green, alpha),
                 PremultiplyChannel(color.blue, alpha), alpha};
  }
  // The host composes the stage over its own background: a clear stage leaves it alone.
  if (background.transparentStage && alpha == 0) return;
  const bool seeThrough = background.transparentStage && alpha < 255;
  if (RectIsEmpty(&clipped) || raster->FillRectClipped(&clipped, color, seeThrough)) return;

  // A part-transparent stage over the host's background: the colour is laid over what the
  // host prepared, as the bottom shape of the rectangle.
  ReleaseBackgroundFill();
  std::memset(static_cast<void*>(&backgroundFill), 0, sizeof(backgroundFill));
  backgroundFill.SetUp(raster);
  if (backgroundFill.slot == 0) return;  // the rasteriser's fill table is full
  backgroundFill.SetSolid(SRGB{background.color.red, background.color.green, background.color.blue, alpha});
  backgroundFill.transparent = 1;
  backgroundFill.layer = 0;
  if (!backgroundFill.BuildCache()) {
    backgroundFill.FreeCache();
    return;
  }
  backgroundFillBuilt = true;
  const int32_t top = clipped.ymin * factor;
  const int32_t bottom = clipped.ymax * factor;
  backgroundEdges[0] = VerticalEdge(clipped.xmin * factor, top, bottom, backgroundFill.slot);
  backgroundEdges[1] = VerticalEdge(clipped.xmax * factor, top, bottom, backgroundFill.slot);
  backgroundEdges[0].next = &backgroundEdges[1];
  raster->AddEdges(backgroundEdges, &backgroundFill, nullptr);
}

DirtyRegionPainter::PaintResult DisplayListPainter::UpdateRect(const SRECT& rect) {
  PlatformDisplay* hostDisplay = host->HostDisplay();
  PlatformBitBuffer* bits = hostDisplay ? hostDisplay->bits : nullptr;
  if (!bits || !bits->LockBits()) return kLockFailed;
  DisplayList& display = host->StageObjects();
  CRaster* raster = display.GetRaster();
  if (!raster) {
    bits->UnlockBits();
    return kNotDrawn;
  }
  int factor = host->ScreenCamera().factor > 0 ? int(host->ScreenCamera().factor) : 1;
  // Bitmap smoothing follows the content's version.
  display.rasterPlayer.contentVersion = host->ContentVersion();
  raster->Attach(bits, &rect, factor);
  raster->BeginPaint();
  SRECT clipped;
  RectIntersect(&rect, &raster->pixelClip, &clipped);
  AddBackground(raster, clipped, factor);
  raster->composite = 1;
  // Fields whose text the host draws take the device-text walk, unless every glyph comes
  // from the host's vector fonts.
  const bool vectorFonts = (host->HostCreationFlags() & ZI_CreateVectorFonts) != 0;
  const bool deviceText = display.deviceText[0] || display.deviceText[1];
  bool drawn = vectorFonts || !deviceText ? display.root.Draw(raster, &display.camera, nullptr, 0)
                                          : PlatformDisplay::ClipAndDraw(rect, &display.root, raster, &display.camera);
  if (drawn) {
    FocusRing& ring = host->ScreenRing();
    ring.AddToRaster(raster, &display.edgePool, ring.Shown(), ring.ControlType(), host->ScreenDirtyList().Shift());
    raster->PaintBits();
  }
  raster->composite = 0;
  ReleaseBackgroundFill();
  host->ScreenRing().Release();
  bits->UnlockBits();
  if (!drawn || raster->Aborted()) return kNotDrawn;
  return kPainted;
}
