// Where a field's text goes: its transform and text rectangle, the units layout is done in,
// pointer positions in those units, and the bounds of auto-sized fields.
#include "core/text/FieldLayout.h"

#include "core/display/SObject.h"
#include "core/text/EDevice.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"

#include <cmath>
#include <cstring>

namespace {

// The measuring field's scale: a twentieth in 16.16, and back.
constexpr int32_t kTwentieth = 3276;
// 65536 / 20 is 3276.8, and the constant above drops the fraction, so the two scales multiply to
// 65520 rather than exactly 65536.
constexpr int32_t kTwenty = 20 << 16;

// Auto-sized bounds stay where twips can be mapped without overflow.
int32_t ClampTwips(int64_t v) {
  constexpr int64_t kMost = int64_t(1) << 28;
  return int32_t(v > kMost ? kMost : v < -kMost ? -kMost : v);
}

// The length of a matrix column in 16.16.
int32_t ScaleOf(int32_t a, int32_t b) { return int32_t(std::sqrt(double(a) * a + double(b) * b)); }

}  // namespace

FieldLayout::FieldLayout(RichEdit& field) : field_(field), text_(field.text()) {
  MatrixIdentity(&transform_);
  MatrixIdentity(&inverse_);
  RectSetEmpty(&bounds_);
  RectSetEmpty(&textRect_);
}

// Sets the matrices and scales without starting a layout.
void FieldLayout::UseMeasuringTransform() {
  transform_ = {kTwentieth, 0, 0, kTwentieth, 0, 0};
  inverse_ = {kTwenty, 0, 0, kTwenty, 0, 0};
  scaleX_ = scaleY_ = kTwentieth;
  transformSet_ = true;
}

// At a scale of 0x2000, an eighth, 240 twips become 30 pixels. The product is taken in 64 bits
// before the shift.
int32_t FieldLayout::TransformScalar(int32_t value, bool vertical) const {
  const bool glyphMode = LaysOutGlyphs();
  if (glyphMode) return value;
  return int32_t((int64_t(value) * (vertical ? scaleY_ : scaleX_)) >> 16);
}

int32_t FieldLayout::FieldUnitsToTwips(int32_t value, bool vertical) const {
  // Glyph mode and a scale of one both leave the probe length unchanged, and the value is then in
  // twips already.
  if (TransformScalar(kTwipsPerPixel, vertical) == kTwipsPerPixel) return value;
  const int32_t scale = vertical ? scaleY_ : scaleX_;
  // A field scaled to nothing has no way back to twips, and this also avoids dividing by zero.
  if (scale == 0) return 0;
  return int32_t((int64_t(value) << 16) / scale);
}

bool FieldLayout::LaysOutGlyphs() const {
  const EDevice* device = field_.device();
  return field_.UsesEmbeddedOutlines() || (device && device->vectorFontMode());
}

// Not the plain opposite of LaysOutGlyphs: without a device and without embedded outlines both are
// false.
bool FieldLayout::DrawsDeviceText() const {
  const EDevice* device = field_.device();
  return device && !device->vectorFontMode() && !field_.UsesEmbeddedOutlines();
}

void FieldLayout::SetTransform(const MATRIX& m) {
  const bool scaleChanged =
      !transformSet_ || m.a != transform_.a || m.b != transform_.b || m.c != transform_.c || m.d != transform_.d;
  const bool moved = !transformSet_ || m.tx != transform_.tx || m.ty != transform_.ty;
  // An unchanged matrix still goes on when a layout is pending, because SetBounds below is what
  // performs it.
  if (!scaleChanged && !moved && !relayout_) return;
  transform_ = m;
  MatrixInvert(&transform_, &inverse_);
  transformSet_ = true;
  if (m.b == 0 && m.c == 0) {
    scaleX_ = m.a < 0 ? -m.a : m.a;
    scaleY_ = m.d < 0 ? -m.d : m.d;
  } else {
    // For a rotated or skewed field the scale is the length of the matrix column: a = 0.6 and b =
    // 0.8 give 1.0, where a alone would shrink the text.
    scaleX_ = ScaleOf(m.a, m.b);
    scaleY_ = ScaleOf(m.c, m.d);
  }
  // Measured widths depend on the scale, not on the position, so a mere move doesn't flush them
  // here.
  if (scaleChanged) text().FlushCachedMetrics();
  SRECT rect = bounds_;
  if (!RectIsEmpty(&rect)) RectInset(RichEdit::kTextInset, &rect);
  SetBounds(rect, scaleChanged);
}

void FieldLayout::CheckTransform() {
  SObject* object = field_.DisplayObject();
  if (!object) {
    // Without a place on the display the last transform stands, and a pending layout reuses the
    // last text rectangle.
    if (relayout_) SetBounds(textRect_, true);
    return;
  }
  STransform t;
  object->GetObjectTransform(&t);
  MATRIX full;
  MatrixConcat(&object->mat, &t.mat, &full);
  SetTransform(full);
}

void FieldLayout::SetFieldBounds(const SRECT& bounds) {
  bounds_ = bounds;
  relayout_ = true;
  SRECT rect = bounds_;
  RectInset(RichEdit::kTextInset, &rect);
  SetBounds(rect, true);
}

// Takes the rectangle in twips and derives the origin and size that layout works with: twips in
// glyph mode, device pixels otherwise. An empty rectangle gives zeros. Text is laid out again when
// forced, pending, or when one of these values or the wrap flag differs.
void FieldLayout::SetBounds(const SRECT& rect, bool force) {
  const bool glyphMode = LaysOutGlyphs();
  int32_t x = rect.xmin, y = rect.ymin;
  int32_t w = rect.xmax - rect.xmin, h = rect.ymax - rect.ymin;
  if (RectIsEmpty(&rect) || w < 0 || h < 0) {
    x = y = w = h = 0;
  } else if (!glyphMode) {
    SPOINT corner{rect.xmin, rect.ymin};
    MatrixTransformPoint(&transform_, &corner, &corner);
    x = corner.x;
    y = corner.y;
    w = int32_t((int64_t(w) * scaleX_) >> 16);
    h = int32_t((int64_t(h) * scaleY_) >> 16);
  }
  const bool wrap = (field_.flags() & RichEdit::kWordWrap) != 0;
  const bool changed =
      force || relayout_ || x != originX_ || y != originY_ || w != width_ || h != height_ || wrap != laidOutWrap_;
  // Stored before LayoutText runs, because breaking lines needs the new width. textRect_ keeps the
  // rectangle as given, unscaled.
  textRect_ = rect;
  originX_ = x;
  originY_ = y;
  width_ = w;
  height_ = h;
  if (changed) {
    FieldText& lines = text();
    lines.FlushCachedMetrics();
    for (int32_t i = 0; i < lines.LineCount(); ++i) {
      // Margins left by the previous layout would narrow the new lines, so they are cleared first;
      // images are positioned after the text.
      lines.Line(i)->imageLeftMargin = lines.Line(i)->imageRightMargin = 0;
    }
    laidOutWrap_ = wrap;
    LayoutText(0, 0);
  }
  field_.view().ClampScroll();
  field_.images().PositionImages();
}

SPOINT FieldLayout::FieldPointFromDevice(SPOINT device, const MATRIX& toDevice, int shift) const {
  SPOINT out = device;
  if (LaysOutGlyphs()) {
    // The matrix passed in may differ from the field's own, so the stored inverse can't be used.
    MATRIX inverse;
    MatrixInvert(&toDevice, &inverse);
    MatrixTransformPoint(&inverse, &device, &out);
  } else {
    // Pixel layout needs just the antialias scale removed: with a shift of 2, 400 becomes 100.
    out = {device.x >> shift, device.y >> shift};
  }
  return out;
}

// A placed field's transform leads to the stage's device units, so the pointer is shifted by
// the antialias scale first; a field of its own maps pixels straight through its inverse.
bool FieldLayout::MapToField(int32_t x, int32_t y, SPOINT& out) const {
  out = {x, y};
  TextFieldHost* host = field_.FieldHost();
  if (field_.DisplayObject() && host) {
    out = FieldPointFromDevice(host->PixelsToDevice({x, y}), transform_, host->DeviceShift());
  } else if (LaysOutGlyphs()) {
    MatrixTransformPoint(&inverse_, &out, &out);
  }
  return true;
}

void FieldLayout::SetAutoSizeMode(int mode) {
  // Values of zero or less mean none and values above 2 mean right. The new size is worked out in
  // GetCharacterBounds.
  autoSize_ = int8_t(mode <= 0 ? RichEdit::kAutoSizeNone : mode > 2 ? RichEdit::kAutoSizeRight : mode);
  relayout_ = true;
}

// Auto-size: the text's size plus the inset, from the left, the centre or the right.
const SRECT& FieldLayout::GetCharacterBounds() {
  if (autoSize_ == RichEdit::kAutoSizeNone || RectIsEmpty(&bounds_)) return bounds_;
  // The text has to be measured under the current transform, so this comes before the widths are
  // read.
  CheckTransform();
  int64_t width = CalcTextWidth();
  int64_t height = CalcTextHeight();
  const bool glyphMode = LaysOutGlyphs();
  if (!glyphMode) {
    // Back from pixels to twips: 30 at a scale of 0x2000 gives 240. A zero scale is skipped to
    // avoid the division.
    if (scaleX_ > 0) width = width * 0x10000 / scaleX_;
    if (scaleY_ > 0) height = height * 0x10000 / scaleY_;
  }
  SRECT grown = bounds_;
  // A wrapping field keeps its width, since that decides where lines break, and changes in height
  // alone.
  if (!(field_.flags() & RichEdit::kWordWrap)) {
    const int64_t full = width + 2 * RichEdit::kTextInset;
    if (autoSize_ == RichEdit::kAutoSizeLeft) grown.xmax = ClampTwips(grown.xmin + full);
    if (autoSize_ == RichEdit::kAutoSizeRight) grown.xmin = ClampTwips(grown.xmax - full);
    if (autoSize_ == RichEdit::kAutoSizeCentre) {
      // Bounds from 0 to 1000 and a full width of 300 give 350 to 650. The right edge is counted
      // from the left one, so halving an odd width loses nothing.
      const int64_t centre = (int64_t(bounds_.xmin) + bounds_.xmax) / 2;
      grown.xmin = ClampTwips(centre - full / 2);
      grown.xmax = ClampTwips(grown.xmin + full);
    }
  }
  grown.ymax = ClampTwips(grown.ymin + height + 2 * RichEdit::kTextInset);
  // Layout runs again only if the size really changed, so repeated calls on unchanged text stay
  // cheap.
  if (std::memcmp(&grown, &bounds_, sizeof(SRECT)) != 0) {
    bounds_ = grown;
    field_.view().SetScrollPosition(0, 0);
    relayout_ = true;
    // Before a transform is known the layout stays pending through relayout_.
    if (transformSet_) {
      SRECT rect = bounds_;
      RectInset(RichEdit::kTextInset, &rect);
      SetBounds(rect, true);
    }
  }
  return bounds_;
}
