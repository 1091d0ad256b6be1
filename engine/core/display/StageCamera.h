// The camera of the display list: how the stage's twips map into the frame buffer's
// supersampled device units for a scale mode, an alignment and a quality.
#ifndef VIREO_CORE_DISPLAY_STAGECAMERA_H
#define VIREO_CORE_DISPLAY_STAGECAMERA_H

#include "foundation/Geometry.h"

#include <cstdint>

class StageCamera {
 public:
  // Scale modes (low four bits of the flags) and alignment bits.
  static constexpr int kShowAll = 0;
  static constexpr int kNoBorder = 1;
  static constexpr int kExactFit = 2;
  static constexpr int kNoScale = 3;
  static constexpr int kAlignLeft = 0x10;
  static constexpr int kAlignRight = 0x20;
  static constexpr int kAlignTop = 0x40;
  static constexpr int kAlignBottom = 0x80;

  StageCamera() { MatrixIdentity(&matrix); }

  // The camera for a frame rectangle (twips) shown in a window (pixels; an empty or
  // zero-sized window stands for the frame at one pixel per 20 twips), followed by the
  // view matrix (pixels).
  static MATRIX Compute(const SRECT& frame, const SRECT& window, int quality, int flags, const MATRIX& view);

  // Takes a new camera; false when nothing changed (then nothing is to be redrawn).
  // animation: the root timeline animates and best quality is off.
  bool Set(const SRECT& frame, const SRECT& window, int quality, int flags, const MATRIX& view, bool animation);

  MATRIX matrix;
  int32_t factor = 0;        // the rasteriser's anti-alias factor; 0 until the first camera
  int32_t rasterMode = 0;    // the rasteriser's mode: 1 at factor 1, else 2
  uint8_t stillContent = 0;  // supersampled content that does not animate
  int32_t fixed = 0;         // keeps the camera while the quality does not change
};

#endif
