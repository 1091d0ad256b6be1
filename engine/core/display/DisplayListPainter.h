// The draw pass behind the screen update: paints the display list's object tree into the
// host's frame buffer, one dirty rectangle at a time.
#ifndef VIREO_CORE_DISPLAY_DISPLAYLISTPAINTER_H
#define VIREO_CORE_DISPLAY_DISPLAYLISTPAINTER_H

#include "core/display/DirtyList.h"
#include "render/REdge.h"
#include "render/RColor.h"

class DisplayHost;
class CRaster;

class DisplayListPainter : public DirtyRegionPainter {
 public:
  explicit DisplayListPainter(DisplayHost* owner);
  virtual ~DisplayListPainter() = default;

  // Brings the display list's camera up to the stage camera, runs the object update pass
  // and hands what it invalidated to the dirty list.
  void CalcUpdate() override;
  void ClientRect(SRECT* rect) override;
  bool AbortRequested() override;
  // Asks the host to lay its own background under the rectangle (transparent stage).
  void PrepareHostBackground(const SRECT& rect) override;
  PaintResult UpdateRect(const SRECT& rect) override;

 private:
  // The stage background under one rectangle: straight into the buffer, or, over a host
  // background that shows through, as a shape composited with the objects.
  void AddBackground(CRaster* raster, const SRECT& clipped, int32_t factor);
  void ReleaseBackgroundFill();
  void FollowFocusRing();

  DisplayHost* host;
  RColor backgroundFill;
  REdge backgroundEdges[2];
  bool backgroundFillBuilt = false;

  DisplayListPainter(const DisplayListPainter&) = delete;
  DisplayListPainter& operator=(const DisplayListPainter&) = delete;
};

#endif
