// Lines of scripts the host lays out (Hebrew, Arabic, Devanagari, Thai): each logical line
// is handed to the device, which answers with its characters in visual order cut into
// visual lines; those are measured and drawn a visual line at a time. A host that cannot
// break such lines leaves the field to the ordinary breakers, in logical order.
#include "core/text/RichEdit.h"

#include "core/text/EDevice.h"
#include "foundation/Allocator.h"

namespace {

constexpr int kVersionComplexLayout = 7;

int16_t SaturateRowHeight(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

void RichEdit::ClearComplexLayout() {
  for (int32_t i = 0; i < lineCount_; ++i) {
    if (!lines_[i]->IsComplex()) continue;
    lines_[i]->ClearVisual();
    lines_[i]->Flush();
  }
}

bool RichEdit::LayOutComplexScript(int32_t firstLine, int32_t keepLines) {
  if (version_ < kVersionComplexLayout) return false;
  if (!complex_ && !HoldsComplexScript()) return false;
  complex_ = true;
  if (ComplexLineBreak(firstLine, keepLines)) return true;
  ClearComplexLayout();
  return false;
}

// The caller holds the device locked.
bool RichEdit::ComplexLineBreak(int32_t firstLine, int32_t keepLines) {
  if (!device_ || device_->lockMode() != EDevice::kDeviceMode) return false;
  for (int32_t i = firstLine < 0 ? 0 : firstLine; i < lineCount_ - keepLines; ++i) {
    if (Aborting()) return false;
    ELine* l = lines_[i];
    const int32_t visible = l->VisibleCount();
    if (visible == 0) {
      l->ClearVisual();
      continue;
    }
    ExtendedLineMetrics ext;
    CalcExtendedLineMetrics(i, &ext);
    const EParaFormat* para = ext.para ? ext.para : &defaultPara_;
    int64_t left = int64_t(TransformScalar(para->blockIndent, false)) + ext.leftMargin;
    if (left > width_) left = width_;
    int64_t room = int64_t(width_) - left - ext.rightMargin;
    ELineBreakRequest request;
    request.indent = StartsParagraph(i) ? TransformScalar(para->indent, false) : 0;
    request.width = int32_t(room < 0 ? 0 : room);
    request.wordWrap = (flags_ & kWordWrap) != 0;
    SelectFormat(l->chars[0].charFormat);
    if (!device_->DeviceModeLineBreak(l->chars, visible, request, version_)) return false;
    l->SetVisual(request.chars, request.charCount, request.lineLengths, request.lineCount);
    l->Flush();
  }
  return true;
}

void RichEdit::ComplexLineMetrics(ELine* l) {
  const int64_t row = int64_t(l->metrics.ascent) + l->metrics.descent + l->metrics.leading;
  l->metrics.height = SaturateRowHeight(row * l->visualLines);
}

int32_t RichEdit::VisualRowWidth(const ELine* l, int32_t offset, int32_t count) {
  int32_t width = 0;
  if (count > 0) device_->GetTextWidth(l->visual + offset, count, width);
  return width;
}

int32_t RichEdit::CalcComplexTextWidth(int32_t line) {
  ELine* l = Line(line);
  if (!l || !l->IsComplex() || !device_) return 0;
  EDeviceLock lock(device_, nullptr);
  SelectFormat(l->chars[0].charFormat);
  int32_t widest = 0, offset = 0;
  for (int32_t row = 0; row < l->visualLines; ++row) {
    const int32_t width = VisualRowWidth(l, offset, l->visualLengths[row]);
    if (width > widest) widest = width;
    offset += l->visualLengths[row];
  }
  return widest;
}

// Each visual line is aligned inside the paragraph's margins; only the first one is indented.
void RichEdit::ComplexDraw(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour) {
  ELine* l = lines_[line];
  ExtendedLineMetrics ext;
  CalcExtendedLineMetrics(line, &ext);
  const EParaFormat* para = ext.para ? ext.para : &defaultPara_;
  const int32_t indent = StartsParagraph(line) ? TransformScalar(para->indent, false) : 0;
  const int32_t rowHeight = int32_t(m.ascent) + m.descent + m.leading;
  ECharFormat* format = GetCharFormat(l->chars[0].charFormat);
  if (!format) format = currentFormat_;
  SelectFormat(l->chars[0].charFormat);
  const int useDefault = format->useDefaultColour == -1 ? (defaultColour ? 1 : 0) : format->useDefaultColour;
  int32_t offset = 0;
  for (int32_t row = 0; row < l->visualLines; ++row) {
    const int32_t count = l->visualLengths[row];
    const int32_t width = VisualRowWidth(l, offset, count);
    int64_t left = int64_t(ext.start) + ext.leftMargin - (row > 0 ? indent : 0);
    const int64_t room = int64_t(width_) - ext.rightMargin - left;
    int64_t x = left;
    if (para->align == EParaFormat::kRight && room - width - 1 > 0) x += room - width - 1;
    if (para->align == EParaFormat::kCentre && room - width > 0) x += (room - width) >> 1;
    const int32_t x1 = int32_t(x) - hScroll_ + originX_;
    const int32_t rowTop = top + row * rowHeight;
    device_->TextOut(x1, rowTop + m.ascent, clipText_ ? &drawClip_ : nullptr, l->visual + offset, count,
                     format->colour, 0, useDefault);
    if (format->style & ECharFormat::kStyleUnderline) {
      const int32_t underline = rowTop + m.ascent + m.descent / 2;
      device_->DrawLine(x1, underline, x1 + width, underline, format->colour, false);
    }
    offset += count;
  }
}
