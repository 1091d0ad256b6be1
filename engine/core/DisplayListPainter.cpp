// The display list's draw pass wired to the screen update.
#include "core/DisplayListPainter.h"

#include "core/CorePlayer.h"
#include "platform/PlatformPlayer.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"

#include <cstring>

namespace {

bool SameMatrix(const MATRIX& a, const MATRIX& b) { return std::memcmp(&a, &b, sizeof(MATRIX)) == 0; }

}  // namespace

void DisplayListPainter::CalcUpdate() {
  DisplayList& display = player->displayList;
  // Without a frame buffer nothing is drawn and the list keeps the camera it has.
  if (player->dirtyList.HasBits() && !SameMatrix(display.camera.mat, player->camera.matrix)) {
    // Every object's device edges and bounds follow from the camera: rebuild them all.
    display.camera.mat = player->camera.matrix;
    display.root.Modify();
    display.updateNeeded = 1;
  }
  display.CalcUpdate();
  if (RectIsEmpty(&display.invalidArea)) return;
  player->dirtyList.InvalidateRect(&display.invalidArea, true);
  RectSetEmpty(&display.invalidArea);
}

void DisplayListPainter::ClientRect(SRECT* rect) { player->ClientRect(rect); }

bool DisplayListPainter::AbortRequested() { return player->displayList.rasterPlayer.abortWord != 0; }

void DisplayListPainter::PrepareHostBackground(const SRECT& rect) { (void)rect; }

DirtyRegionPainter::PaintResult DisplayListPainter::UpdateRect(const SRECT& rect) {
  PlatformPlayer* platform = player->GetPlatformPlayer();
  PlatformBitBuffer* bits = platform ? platform->display.bits : nullptr;
  if (!bits || !bits->LockBits()) return kLockFailed;
  DisplayList& display = player->displayList;
  CRaster* raster = display.GetRaster();
  if (!raster) {
    bits->UnlockBits();
    return kNotDrawn;
  }
  int factor = player->camera.factor > 0 ? int(player->camera.factor) : 1;
  raster->Attach(bits, &rect, factor);
  raster->BeginPaint();
  // The background goes straight into the buffer; the shapes are then laid over it.
  SRECT clipped;
  RectIntersect(&rect, &raster->pixelClip, &clipped);
  if (!RectIsEmpty(&clipped)) raster->FillRectClipped(&clipped, player->background.color, false);
  raster->composite = 1;
  bool drawn = display.root.Draw(raster, &display.camera, nullptr, 0);
  if (drawn) raster->PaintBits();
  raster->composite = 0;
  bits->UnlockBits();
  if (!drawn || raster->Aborted()) return kNotDrawn;
  return kPainted;
}
