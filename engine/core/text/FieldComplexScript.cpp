// Lines of scripts the host lays out (Hebrew, Arabic, Devanagari, Thai): each logical line
// is handed to the device, which answers with its characters in visual order cut into
// visual lines; those are measured and drawn a visual line at a time. A host that cannot
// break such lines leaves the field to the ordinary breakers, in logical order.
#include "core/text/FieldLayout.h"

#include "core/text/EDevice.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"

namespace {

constexpr int kVersionComplexLayout = 7;

int16_t SaturateRowHeight(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Characters in these blocks are laid out by the host when it can.
bool IsComplexCode(uint16_t code) {
  return (code >= 0x0590 && code <= 0x06FF) || (code >= 0x0900 && code <= 0x097F) || (code >= 0x0E00 && code <= 0x0E7F);
}

}  // namespace

void FieldLayout::ClearComplexLayout() {
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    if (!text().Line(i)->IsComplex()) continue;
    text().Line(i)->ClearVisual();
    text().Line(i)->Flush();
  }
}

bool FieldLayout::HoldsComplexScript() const {
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    const ELine* l = text().Line(i);
    for (int32_t j = 0; j < l->count; ++j) {
      if (IsComplexCode(l->chars[j].code)) return true;
    }
  }
  return false;
}

bool FieldLayout::LayOutComplexScript(int32_t firstLine, int32_t keepLines) {
  if (field_.version() < kVersionComplexLayout) return false;
  if (!complex_ && !HoldsComplexScript()) return false;
  complex_ = true;
  if (ComplexLineBreak(firstLine, keepLines)) return true;
  ClearComplexLayout();
  return false;
}

// The caller holds the device locked.
bool FieldLayout::ComplexLineBreak(int32_t firstLine, int32_t keepLines) {
  if (!field_.device() || field_.device()->lockMode() != EDevice::kDeviceMode) return false;
  for (int32_t i = firstLine < 0 ? 0 : firstLine; i < text().LineCount() - keepLines; ++i) {
    if (field_.Aborting()) return false;
    ELine* l = text().Line(i);
    const int32_t visible = l->VisibleCount();
    if (visible == 0) {
      l->ClearVisual();
      continue;
    }
    ExtendedLineMetrics ext;
    CalcExtendedLineMetrics(i, &ext);
    const EParaFormat* para = ext.para ? ext.para : &text().DefaultParaFormat();
    int64_t left = int64_t(TransformScalar(para->blockIndent, false)) + ext.leftMargin;
    if (left > width_) left = width_;
    int64_t room = int64_t(width_) - left - ext.rightMargin;
    ELineBreakRequest request;
    request.indent = text().StartsParagraph(i) ? TransformScalar(para->indent, false) : 0;
    request.width = int32_t(room < 0 ? 0 : room);
    request.wordWrap = (field_.flags() & RichEdit::kWordWrap) != 0;
    if (!l->format) GiveLineItsFormat(l);
    SelectLineFormat(l);
    if (!field_.device()->DeviceModeLineBreak(l->chars, visible, request, field_.version())) return false;
    l->SetVisual(request.chars, request.charCount, request.lineLengths, request.lineCount);
    l->Flush();
  }
  return true;
}

void FieldLayout::ComplexLineMetrics(ELine* l) {
  const int64_t row = int64_t(l->metrics.ascent) + l->metrics.descent + l->metrics.leading;
  l->metrics.height = SaturateRowHeight(row * l->visualLines);
}

int32_t FieldLayout::VisualRowWidth(const ELine* l, int32_t offset, int32_t count) {
  int32_t width = 0;
  if (count > 0) field_.device()->GetTextWidth(l->visual + offset, count, width);
  return width;
}

int32_t FieldLayout::CalcComplexTextWidth(int32_t line) {
  ELine* l = text().Line(line);
  if (!l || !l->IsComplex() || !field_.device()) return 0;
  EDeviceLock lock(field_.device(), nullptr);
  SelectLineFormat(l);
  int32_t widest = 0, offset = 0;
  for (int32_t row = 0; row < l->visualLines; ++row) {
    const int32_t width = VisualRowWidth(l, offset, l->visualLengths[row]);
    if (width > widest) widest = width;
    offset += l->visualLengths[row];
  }
  return widest;
}

// The host draws a complex line whole, in one format: the one its first character had when
// the host first laid it out (the format the host breaks it with), not the format new text
// would take, so that a line coloured by its markup keeps its colour. Without memory for it
// the line goes on in that character's.
void FieldLayout::GiveLineItsFormat(ELine* l) {
  const ECharFormat* first = l->count > 0 ? text().GetCharFormat(l->chars[0].charFormat) : nullptr;
  if (!first) first = text().currentFormat();
  ECharFormat* format = first ? field_.NewFormat() : nullptr;
  if (!format) return;
  format->CopyFrom(*first);
  l->SetFormat(format);
}

void FieldLayout::SetComplexTextColor(SRGB colour) {
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    if (ECharFormat* format = text().Line(i)->format) format->colour = colour;
  }
  if (complex_) field_.Modify();
}

int32_t FieldLayout::RowsIn(int32_t line) const {
  const ELine* l = line >= 0 && line < text().LineCount() ? text().Line(line) : nullptr;
  return l && l->IsComplex() ? l->visualLines : 1;
}

int32_t FieldLayout::GetTotalVisualLines() const {
  if (!complex_) return text().LineCount();
  int64_t rows = 0;
  for (int32_t i = 0; i < text().LineCount(); ++i) rows += RowsIn(i);
  return rows > INT32_MAX ? INT32_MAX : int32_t(rows);
}

bool FieldLayout::CalcVisualRowOffset(int32_t row, int32_t& line, int32_t& visualRow) const {
  const int32_t lineCount = text().LineCount();
  line = 0;
  visualRow = 0;
  if (lineCount == 0) return false;
  if (row < 0) row = 0;
  if (!complex_) {
    line = row < lineCount ? row : lineCount - 1;
    return row < lineCount;
  }
  for (int32_t i = 0; i < lineCount; ++i) {
    const int32_t rows = RowsIn(i);
    if (row < rows) {
      line = i;
      visualRow = row;
      return true;
    }
    row -= rows;
  }
  line = lineCount - 1;
  visualRow = RowsIn(line) - 1;
  return false;
}

int32_t FieldLayout::RowOfLine(int32_t line) const {
  if (line <= 0) return 0;
  if (!complex_) return line;
  int64_t rows = 0;
  for (int32_t i = 0; i < line && i < text().LineCount(); ++i) rows += RowsIn(i);
  return rows > INT32_MAX ? INT32_MAX : int32_t(rows);
}

bool FieldLayout::NextRow(VisualRow& at) const {
  if (at.row + 1 < RowsIn(at.line)) {
    ++at.row;
    return true;
  }
  if (at.line + 1 >= text().LineCount()) return false;
  ++at.line;
  at.row = 0;
  return true;
}

bool FieldLayout::PrevRow(VisualRow& at) const {
  if (at.row > 0) {
    --at.row;
    return true;
  }
  if (at.line <= 0) return false;
  --at.line;
  at.row = RowsIn(at.line) - 1;
  return true;
}

void FieldLayout::CalcRowMetrics(const VisualRow& at, ELineMetrics* metrics) {
  CalcLineMetrics(at.line, metrics);
  if (text().Line(at.line) && text().Line(at.line)->IsComplex()) {
    metrics->height = SaturateRowHeight(int64_t(metrics->ascent) + metrics->descent + metrics->leading);
  }
}

int32_t FieldLayout::CalcRowY(int32_t row) {
  if (!complex_) return CalcLineY(row);
  int32_t line = 0, visualRow = 0;
  if (!CalcVisualRowOffset(row, line, visualRow)) return CalcTextHeight();
  ELineMetrics m;
  CalcRowMetrics(VisualRow{line, 0}, &m);
  return int32_t(int64_t(CalcLineY(line)) + int64_t(m.height) * visualRow);
}

int32_t FieldLayout::CalcRowFromY(int32_t y) {
  if (!complex_) return CalcLineFromY(y);
  VisualRow at{0, 0};
  if (text().LineCount() == 0) return 0;
  int64_t top = 0;
  int32_t row = 0;
  do {
    ELineMetrics m;
    CalcRowMetrics(at, &m);
    top += m.height;
    if (y < top) return row;
    ++row;
  } while (NextRow(at));
  return row > 0 ? row - 1 : 0;
}
