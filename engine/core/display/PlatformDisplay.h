// What the host told the player about where to draw and what the player keeps for the
// host to read back after a tick: the frame buffer, the display and clipping rectangles,
// the dirty areas, the background, the stage modes and the camera.
#ifndef VIREO_CORE_DISPLAY_PLATFORMDISPLAY_H
#define VIREO_CORE_DISPLAY_PLATFORMDISPLAY_H

#include "foundation/Geometry.h"
#include "public/ZI_Fncs.h"
#include "render/PlatformBitBuffer.h"

#include <cstdint>

class CRaster;
struct SObject;
struct STransform;

struct PlatformDisplay {
  static constexpr int kSubDirtyRectCount = 3;
  static constexpr int32_t kUnitZoom = 0x10000;

  PlatformDisplay() {
    RectSetEmpty(&displayRect);
    RectSetEmpty(&clippingRect);
    RectSetEmpty(&dirtyRect);
    for (SRECT& rect : subDirtyRects) RectSetEmpty(&rect);
    MatrixIdentity(&camera);
  }

  // The frame buffer and the seam through which it reaches the host's plane.
  PlatformBitBuffer* bits = nullptr;
  // Counts buffers installed, so that the core sees a new buffer even at an old address.
  uint32_t bitsGeneration = 0;
  FrameBufferHost frameBufferHost = {};

  // Device pixels; the display rectangle is also the player's client rectangle.
  SRECT displayRect;
  uint8_t displayRectSet = 0;
  SRECT clippingRect;
  uint8_t clippingRectSet = 0;
  uint8_t clippingRectDirty = 0;

  // The area the last tick drew and its parts, for the host to copy out.
  SRECT dirtyRect;
  SRECT subDirtyRects[kSubDirtyRectCount];
  int32_t subDirtyRectCount = 0;
  // The update records of the extended interface: the sub-rectangles at the player's scale
  // level (0: device pixels).
  RQ_RECT updateRects[kSubDirtyRectCount] = {};
  uint16_t scaleLevel = 0;
  // Rectangles the host invalidated since the last tick (their union).
  SRECT pendingDirty = {};
  uint8_t pendingDirtySet = 0;
  uint8_t hostRedrawRequested = 0;

  uint32_t backgroundColor = 0xFF000000u;
  uint8_t backgroundAlpha = 0xFF;
  uint8_t transparent = 0;
  uint8_t stageInvalidated = 0;

  // Low four bits: scale mode; the bits above: align mode.
  uint32_t stageMode = 0;
  int32_t allowFullScreen = 0;
  int32_t fullScreen = 0;

  // The camera: its matrix, the total rotation (degrees, 16.16) and the total zoom (16.16).
  MATRIX camera;
  int32_t totalRotation = 0;
  int32_t totalZoom = kUnitZoom;
  uint32_t cameraApplied = 0;  // times the camera was handed to the core

  // Draws the object's tree into the raster over rect through the device-text walk
  // (SObject::DrawDevFont); with both the extended-interface and the vector-font creation
  // flags the plain walk draws it. False when drawing failed.
  static bool ClipAndDraw(const SRECT& rect, SObject* object, CRaster* raster, const STransform* transform);
};

#endif
