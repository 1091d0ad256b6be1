// The display list's hit tests: a point in frame-buffer pixels becomes internal device units
// and is tested from the stage down through the camera.
#include "core/display/DisplayList.h"

#include "core/display/DirtyList.h"
#include "core/display/DisplayHost.h"

SObject* DisplayList::HitTest(SPOINT point) {
  if (!host) return nullptr;
  SPOINT p = host->ScreenDirtyList().PixelsToDevice(point);
  SObject* hit = nullptr;
  root.HitTest(hit, &camera, &p, 0, 0);
  return hit;
}

SObject* DisplayList::HitButton(SPOINT point, int deep) {
  if (!host) return nullptr;
  SPOINT p = host->ScreenDirtyList().PixelsToDevice(point);
  const SRECT& view = host->ScreenDirtyList().ViewRect();
  // The view's right and bottom edges lie just outside it.
  if (p.x < view.xmin || p.x >= view.xmax || p.y < view.ymin || p.y >= view.ymax) return nullptr;
  SObject* hit = nullptr;
  root.HitButton(hit, &camera, &p, 0, deep);
  return hit;
}
