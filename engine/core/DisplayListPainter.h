// The draw pass behind the screen update: paints the display list's object tree into the
// host's frame buffer, one dirty rectangle at a time.
#ifndef VIREO_CORE_DISPLAYLISTPAINTER_H
#define VIREO_CORE_DISPLAYLISTPAINTER_H

#include "core/DirtyList.h"

class CorePlayer;

class DisplayListPainter : public DirtyRegionPainter {
 public:
  explicit DisplayListPainter(CorePlayer* owner) : player(owner) {}
  virtual ~DisplayListPainter() = default;

  // Brings the display list's camera up to the stage camera, runs the object update pass
  // and hands what it invalidated to the dirty list.
  void CalcUpdate() override;
  void ClientRect(SRECT* rect) override;
  bool AbortRequested() override;
  void PrepareHostBackground(const SRECT& rect) override;
  PaintResult UpdateRect(const SRECT& rect) override;

 private:
  CorePlayer* player;

  DisplayListPainter(const DisplayListPainter&) = delete;
  DisplayListPainter& operator=(const DisplayListPainter&) = delete;
};

#endif
