// The stage camera: scale modes, alignment and the anti-alias factor.
#include "core/display/StageCamera.h"
#include "foundation/Wrap32.h"

#include "foundation/Fixed.h"

#include <climits>

namespace {

// Scale raises both extents to this minimum before dividing, so an empty or inverted frame never
// causes a division by zero.
constexpr int32_t kMinExtent = 16;

// The result is a 16.16 factor. A 550 pixel window at anti-alias factor 4 is 2200 units; over a
// frame of 11000 twips that gives (2200 << 16) / 11000 = 13107, about 0.2.
int32_t Scale(int64_t targetExtent, int64_t frameExtent) {
  if (targetExtent < kMinExtent) targetExtent = kMinExtent;
  if (frameExtent < kMinExtent) frameExtent = kMinExtent;
  return Saturate32((targetExtent << 16) / frameExtent);
}

// The translation that puts the frame's anchor on the target's anchor.
int32_t Anchor(int32_t frameMin, int32_t frameMax, int64_t targetMin, int64_t targetMax, int32_t scale, bool low,
               bool high) {
  // The low side wins when both alignment flags are set; with neither, the two midpoints are
  // matched.
  if (low) return Saturate32(targetMin - FixedMul(frameMin, scale));
  if (high) return Saturate32(targetMax - FixedMul(frameMax, scale));
  int32_t frameMid = int32_t((int64_t(frameMin) + frameMax) / 2);
  return Saturate32((targetMin + targetMax) / 2 - FixedMul(frameMid, scale));
}

int32_t FloorTo(int32_t v, int32_t f) { return int32_t(uint32_t(v) & ~uint32_t(f - 1)); }

}  // namespace

MATRIX StageCamera::Compute(const SRECT& frame, const SRECT& window, int quality, int flags, const MATRIX& view) {
  int32_t f = 1 << (quality <= 0 ? 0 : quality >= 2 ? 2 : 1);
  SRECT w = window;
  if (RectIsEmpty(&w) || w.xmin >= w.xmax || w.ymin >= w.ymax) {
    w = SRECT{frame.xmin / 20, frame.xmax / 20, frame.ymin / 20, frame.ymax / 20};
  }
  int64_t left = int64_t(w.xmin) * f;
  int64_t right = int64_t(w.xmax) * f;
  int64_t top = int64_t(w.ymin) * f;
  int64_t bottom = int64_t(w.ymax) * f;
  int32_t sx = Scale(right - left, int64_t(frame.xmax) - frame.xmin);
  int32_t sy = Scale(bottom - top, int64_t(frame.ymax) - frame.ymin);
  switch (flags & 0xF) {
    // The smaller scale keeps the whole frame in view, the larger one leaves no empty border, and
    // exact fit reaches the default with two independent scales.
    case kShowAll:
      sx = sy = sx < sy ? sx : sy;
      break;
    case kNoBorder:
      sx = sy = sx > sy ? sx : sy;
      break;
    case kNoScale:
      sx = sy = f * 0x10000 / 20;
      break;
    default:
      break;
  }
  MATRIX camera{sx, 0, 0, sy, 0, 0};
  camera.tx = Anchor(frame.xmin, frame.xmax, left, right, sx, flags & kAlignLeft, flags & kAlignRight);
  camera.ty = Anchor(frame.ymin, frame.ymax, top, bottom, sy, flags & kAlignTop, flags & kAlignBottom);
  MATRIX scaledView = view;
  // The view's translation is in pixels while the camera yields supersampled units, so it is
  // multiplied by f; the other terms are ratios and stay.
  scaledView.tx = Saturate32(int64_t(view.tx) * f);
  scaledView.ty = Saturate32(int64_t(view.ty) * f);
  MATRIX out;
  MatrixConcat(&camera, &scaledView, &out);
  // Whole-pixel translation: at f = 4 a tx of -3 becomes -4.
  out.tx = FloorTo(out.tx, f);
  out.ty = FloorTo(out.ty, f);
  return out;
}

bool StageCamera::Set(const SRECT& frame, const SRECT& window, int quality, int flags, const MATRIX& view,
                      bool animation) {
  int32_t f = 1 << (quality <= 0 ? 0 : quality >= 2 ? 2 : 1);
  // factor starts at 0 and f is at least 1, so the first camera gets past both early returns, even
  // with fixed set.
  if (fixed && factor == f) return false;
  MATRIX m = Compute(frame, window, quality, flags, view);
  uint8_t still = f > 1 && !animation ? 1 : 0;
  if (factor == f && MatrixEqual(&m, &matrix, 0) && stillContent == still) return false;
  factor = f;
  rasterMode = f == 1 ? 1 : 2;
  stillContent = still;
  matrix = m;
  return true;
}
