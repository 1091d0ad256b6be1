// Drawing a field through its text device: border and background, then the visible lines
// in runs of one format and selection state, with underlines and bullets.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "core/text/EDevice.h"
#include "core/display/SObject.h"
#include "foundation/Allocator.h"

#include <initializer_list>

namespace {

constexpr int kVersionUnicodeBullet = 6;
constexpr uint16_t kBullet = 0x2022;
constexpr uint16_t kLocalBullet = 0x95;
constexpr SRGB kSelectionBox = {0, 0, 0, 0xFF};
constexpr SRGB kSelectedText = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr SRGB kBulletColour = {0, 0, 0, 0xFF};

}  // namespace

bool RichEdit::LaysOutGlyphs() const { return UsesEmbeddedOutlines() || (device_ && device_->vectorFontMode()); }

bool RichEdit::DrawsDeviceText() const {
  return device_ && !device_->vectorFontMode() && !UsesEmbeddedOutlines();
}

void RichEdit::FreeCache(ChunkAllocator* edgePool, ChunkAllocator* fillPool) {
  for (SShapeObject* shape : {&borderShape_, &clipShape_}) {
    FreeShapeEdges(edgePool, &shape->edges);
    FreeShapeFills(fillPool, &shape->fills);
  }
}

void RichEdit::TranslateEdges(int32_t dx, int32_t dy) {
  TranslateShapeEdges(borderShape_.edges, dx, dy);
  TranslateShapeEdges(clipShape_.edges, dx, dy);
}

bool RichEdit::Draw(ETextTool* tool, const SRECT* clip) {
  if (!device_ || !valid_) return false;
  // A placed field is handed its transform by the draw pass.
  if (!object_) CheckTransform();
  if (scaleX_ == 0 || scaleY_ == 0) return false;
  if (relayout_) LayoutText(0, 0);
  EDeviceLock lock(device_, tool);
  const bool glyphMode = device_->lockMode() == EDevice::kGlyphMode;
  bool drew = false;
  SRECT deviceClip;
  RectSetEmpty(&deviceClip);
  if (!glyphMode) {
    MatrixTransformRectFast(&transform_, &textRect_, &deviceClip);
    if (clip) RectIntersect(&deviceClip, clip, &deviceClip);
  }
  if ((flags_ & (kBorder | kBackground)) && !RectIsEmpty(&bounds_)) {
    SRECT box = bounds_;
    if (!glyphMode) {
      MatrixTransformRectFast(&transform_, &bounds_, &box);
      if (clip) RectIntersect(&box, clip, &box);
      if (RectIsEmpty(&box)) return false;
    }
    device_->DrawBorderAndBackground(box.xmin, box.ymin, box.xmax, box.ymax, borderColour, backgroundColour,
                                     (flags_ & kBorder) != 0, (flags_ & kBackground) != 0);
    drew = true;
  }
  if (glyphMode && clipObject_) device_->GlyphModeClipRect(textRect_);
  if (!glyphMode) device_->ClipRect(deviceClip);
  drawClip_ = deviceClip;
  clipText_ = !glyphMode;
  if (vScroll_ > CalcMaxVScrollIndex()) vScroll_ = CalcMaxVScrollIndex();
  const bool defaultColour = object_ && object_->GetBooleanProperty("useDefaultColor", 0);
  int64_t y = 0;
  for (int32_t i = vScroll_; i < lineCount_ && !Aborting(); ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    if (y >= height_ && i > vScroll_) break;
    if (i > vScroll_ && y + m.height - m.leading > height_) break;
    if (lines_[i]->IsComplex()) {
      ComplexDraw(i, int32_t(originY_ + y), m, defaultColour);
    } else {
      DrawLine(i, int32_t(originY_ + y), m, defaultColour);
    }
    drew = true;
    y += m.height;
    if (y > height_) break;
  }
  return drew;
}

void RichEdit::DrawLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour) {
  ELine* l = lines_[line];
  ExtendedLineMetrics ext;
  CalcExtendedLineMetrics(line, &ext);
  const int32_t baseline = top + m.ascent;
  const int32_t visible = l->VisibleCount();
  const int32_t lineStart = CharIndexForStartOfLine(line);
  const int32_t selFrom = selStart_ < selEnd_ ? selStart_ : selEnd_;
  const int32_t selTo = selStart_ < selEnd_ ? selEnd_ : selStart_;
  const bool password = (flags_ & kPassword) != 0;
  bool first = true;
  SRGB lastColour = currentFormat_ ? currentFormat_->colour : kBulletColour;
  int32_t i = 0;
  while (i < visible) {
    if (!password && l->chars[i].code == '\t') {
      ++i;
      continue;
    }
    const bool selected = lineStart + i >= selFrom && lineStart + i < selTo;
    int32_t end = i + 1;
    while (end < visible && l->chars[end].charFormat == l->chars[i].charFormat) {
      const bool tab = !password && l->chars[end].code == '\t';
      if (tab || (lineStart + end >= selFrom && lineStart + end < selTo) != selected) break;
      ++end;
    }
    const int32_t x1 = CalcXPos(line, i, false) - hScroll_ + originX_;
    const int32_t x2 = CalcXPos(line, end, false) - hScroll_ + originX_;
    if (first && ext.para->bullet && StartsParagraph(line)) DrawBullet(line, baseline, ext);
    first = false;
    ECharFormat* format = GetCharFormat(l->chars[i].charFormat);
    if (!format) format = currentFormat_;
    SelectFormat(l->chars[i].charFormat);
    SRGB colour = format->colour;
    int useDefault = format->useDefaultColour == -1 ? (defaultColour ? 1 : 0) : format->useDefaultColour;
    if (selected) {
      device_->FillRect(x1, top, x2, top + m.height, kSelectionBox);
      colour = kSelectedText;
      useDefault = 0;
    }
    lastColour = format->colour;
    EChar* shown = l->chars + i;
    EChar* stars = nullptr;
    if (password) {
      stars = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(end - i)));
      if (!stars) return;
      MaskPassword(shown, end - i, lineStart + i, stars);
      shown = stars;
    }
    device_->TextOut(x1, baseline, clipText_ ? &drawClip_ : nullptr, shown, end - i, colour, 0, useDefault);
    AllocatorFree(stars);
    if (format->style & ECharFormat::kStyleUnderline) {
      const int32_t underline = top + m.ascent + m.descent / 2;
      device_->DrawLine(x1, underline, x2, underline, format->colour, false);
    }
    i = end;
  }
  DrawCaret(line, top, m, lineStart, lastColour);
}

// A password shows an asterisk for each character, but the host's pending composition stays
// readable while it is being typed.
void RichEdit::MaskPassword(const EChar* chars, int32_t count, int32_t firstIndex, EChar* out) const {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t at = firstIndex + k;
    const bool composing = conversionStart_ >= 0 && at >= conversionStart_ && at - conversionStart_ < conversionLength_;
    out[k] = {composing ? chars[k].code : uint16_t('*'), chars[k].charFormat, chars[k].paraFormat};
  }
}

// The caret: on its line while nothing is selected, in an editable field that host input
// edits, in the blink phase that shows it and unless the host hides it.
void RichEdit::DrawCaret(int32_t line, int32_t top, const ELineMetrics& m, int32_t lineStart, SRGB colour) {
  if (selStart_ != selEnd_ || IsReadOnly() || (flags_ & kHideCaret) || !inputActive_) return;
  if (player_ && !player_->blink.cursorVisible) return;
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row >= lineCount_) {
    row = lineCount_ - 1;
    col = lines_[row]->count;
  }
  if (row != line || selEnd_ < lineStart) return;
  const int32_t x = CalcXPos(line, col, false) - hScroll_ + originX_;
  device_->DrawLine(x, top, x, top + m.ascent + m.descent, colour, false);
  SPOINT at{x, top};
  const bool glyphMode = device_->lockMode() == EDevice::kGlyphMode;
  if (glyphMode) MatrixTransformPoint(&transform_, &at, &at);
  caretScreen_ = at;
  caretShown_ = true;
}

void RichEdit::DrawBullet(int32_t line, int32_t baseline, const ExtendedLineMetrics& ext) {
  (void)ext;
  const EChar bullet = {version_ >= kVersionUnicodeBullet ? kBullet : kLocalBullet, lines_[line]->chars[0].charFormat,
                        lines_[line]->chars[0].paraFormat};
  const int32_t x = CalcXPos(line, 0, false) - TransformScalar(kBulletOffset, false) - hScroll_ + originX_;
  SelectFormat(bullet.charFormat);
  device_->TextOut(x, baseline, clipText_ ? &drawClip_ : nullptr, &bullet, 1, kBulletColour, 0, 0);
}
