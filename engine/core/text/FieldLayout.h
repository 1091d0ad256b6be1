// FieldLayout: where a field's text goes. It holds the field's geometry (transform, bounds,
// text rectangle and the scale between them), measures lines (indents, margins, tabs, bullets,
// alignment and line metrics), breaks the text into lines, has the host lay out lines of
// complex script, and grows or shrinks auto-sized fields to their text.
#ifndef VIREO_CORE_TEXT_FIELDLAYOUT_H
#define VIREO_CORE_TEXT_FIELDLAYOUT_H

#include "core/text/ELine.h"
#include "core/text/EParaFormat.h"
#include "foundation/Geometry.h"

#include <climits>
#include <cstdint>

class FieldText;
class RichEdit;

// The part of a line that was measured: its paragraph, where its text starts and the
// margins around it, all in the field's units.
struct ExtendedLineMetrics {
  const EParaFormat* para = nullptr;
  int32_t start = 0;  // indent (first line of a paragraph) + block indent + bullet indent
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  RunList* runs = nullptr;
};

class FieldLayout {
 public:
  // A bulleted paragraph is indented this far, and its bullet sits this far before its text
  // (twips).
  static constexpr int32_t kBulletIndent = 720;
  static constexpr int32_t kBulletOffset = 360;

  explicit FieldLayout(RichEdit& field);
  FieldLayout(const FieldLayout&) = delete;
  FieldLayout& operator=(const FieldLayout&) = delete;

  // Geometry.
  // A detached field that measures: glyph units stay in twips, a twentieth of the device.
  void UseMeasuringTransform();
  // The bounds of the field's record, before any layout.
  void InitBounds(const SRECT& bounds) { bounds_ = bounds; }
  // The field's transform and text rectangle from its place on the display; relayout when
  // anything changed.
  void CheckTransform();
  // Sets the device transform directly (tests, measuring fields).
  void SetTransform(const MATRIX& m);
  void SetBounds(const SRECT& rect, bool force);
  void SetFieldBounds(const SRECT& bounds);
  const SRECT& FieldBounds() const { return bounds_; }
  const MATRIX& Transform() const { return transform_; }
  const MATRIX& Inverse() const { return inverse_; }
  bool HasTransform() const { return transformSet_; }
  // The bounds inset by the text inset, in the field's units.
  const SRECT& TextRect() const { return textRect_; }
  int32_t OriginX() const { return originX_; }
  int32_t OriginY() const { return originY_; }
  int32_t TextWidth() const { return width_; }
  int32_t TextHeight() const { return height_; }
  // A scale of zero means the field cannot be seen.
  bool HasArea() const { return scaleX_ != 0 && scaleY_ != 0; }
  bool NeedsLayout() const { return relayout_; }
  // Lines the layout itself inserts while it runs do not ask for another layout.
  void Invalidate() {
    if (!layingOut_) relayout_ = true;
  }
  // A length in twips in the field's units.
  int32_t TransformScalar(int32_t value, bool vertical) const;
  // Field units (twips in glyph mode, device pixels otherwise) back to twips.
  int32_t FieldUnitsToTwips(int32_t value, bool vertical) const;
  // Glyph mode: the layout is in twips and reaches the device through the field's transform;
  // otherwise it is in device pixels.
  bool LaysOutGlyphs() const;
  // Drawn by the host's device text rather than as glyph outlines.
  bool DrawsDeviceText() const;
  // A point in stage device units (frame-buffer pixels shifted left by the antialias shift)
  // in field units, given the field-to-device matrix.
  SPOINT FieldPointFromDevice(SPOINT device, const MATRIX& toDevice, int shift) const;
  // A pointer position in frame-buffer pixels in field units.
  bool MapToField(int32_t x, int32_t y, SPOINT& out) const;

  // Auto-size: the field's bounds, grown or shrunk to the text.
  void SetAutoSizeMode(int mode);
  int autoSizeMode() const { return autoSize_; }
  const SRECT& GetCharacterBounds();

  // Measuring.
  // Selects the character format of the index (the current one when there is none) into
  // the device.
  void SelectFormat(int32_t index);
  // A complex line's own format, or its first character's until it has one.
  void SelectLineFormat(const ELine* line);
  // Width of count characters of the line from index from, in one format.
  void MeasureRun(int32_t line, int32_t from, int32_t count, int32_t formatIndex, int32_t& width);
  bool CalcExtendedLineMetrics(int32_t line, ExtendedLineMetrics* metrics);
  // The x where the line's text starts (no alignment), relative to the text origin.
  int32_t LineStartX(int32_t line);
  // Width of characters from..to of the line: relative, or as the end x from the line's
  // start (absolute); alignment added unless noAlign.
  int32_t CalcStringSize(int32_t line, int32_t from, int32_t to, bool relative, bool noAlign);
  int32_t CalcXPos(int32_t line, int32_t index, bool noAlign);
  int32_t CalcPosFromX(int32_t line, int32_t x, bool noAlign);
  int32_t AlignOffset(int32_t line);
  void CalcLineMetrics(int32_t line, ELineMetrics* metrics);
  int32_t GetSingleFontHeight();
  int32_t CalcLineY(int32_t line);
  int32_t CalcLineFromY(int32_t y);
  int32_t CalcTextWidth();
  int32_t CalcTextHeight();

  // Line breaking.
  void LayoutText(int32_t firstLine, int32_t keepLines);
  // Plain text split after every hard break, before the breaker runs.
  void PrelayoutText(int32_t firstLine, int32_t keepLines);
  // Breaks the lines again from the line after an edit: the older breaker below version 7.
  void RelayoutFrom(int32_t line);
  int32_t FastLessBuggyLineBreak(int32_t line, int32_t averageWidth);
  int32_t BreakLine(int32_t line);

  // Complex scripts: the host breaks each line and puts it in visual order; false when it
  // cannot, and the field is then laid out as ordinary text.
  bool ComplexLineBreak(int32_t firstLine, int32_t keepLines);
  // A character of a script the host lays out (Hebrew, Arabic, Devanagari, Thai).
  bool HoldsComplexScript() const;
  // The widest visual line of a complex line (0 for an ordinary one).
  int32_t CalcComplexTextWidth(int32_t line);
  // The width of count characters of a complex line's visual order from offset.
  int32_t VisualRowWidth(const ELine* l, int32_t offset, int32_t count);
  // Set for good once the field held complex script in content that lays it out.
  bool IsComplexField() const { return complex_; }
  // Colours of complex lines follow the field's text colour: their rows are redrawn in it.
  void SetComplexTextColor(SRGB colour);
  void GiveLineItsFormat(ELine* line);

  // Visual lines: the rows the field scrolls by. An ordinary line is one row; a complex line
  // has as many rows as the host cut it into, all of the line's row height.
  struct VisualRow {
    int32_t line;
    int32_t row;  // inside the line
  };
  int32_t RowsIn(int32_t line) const;
  int32_t GetTotalVisualLines() const;
  // The line holding visual line `row` and the row inside it; false (last row) beyond the
  // last row.
  bool CalcVisualRowOffset(int32_t row, int32_t& line, int32_t& visualRow) const;
  // The visual line where a line begins.
  int32_t RowOfLine(int32_t line) const;
  bool NextRow(VisualRow& at) const;
  bool PrevRow(VisualRow& at) const;
  // One row's metrics: a complex line's rows each take its ascent, descent and leading.
  void CalcRowMetrics(const VisualRow& at, ELineMetrics* metrics);
  // The height of the rows above a visual line, and the visual line at a height.
  int32_t CalcRowY(int32_t row);
  int32_t CalcRowFromY(int32_t y);

 private:
  // LayoutText's breaking of the lines, while lines it inserts leave the layout valid.
  void LayoutLines(int32_t firstLine, int32_t keepLines);
  FieldText& text() const { return text_; }
  int32_t TabAdvance(const ExtendedLineMetrics& ext, int32_t x, int32_t formatIndex);
  int32_t EndX(int32_t line, int32_t count, int64_t stopAt = INT64_MAX);
  int64_t WalkLine(int32_t line, const ExtendedLineMetrics& ext, int32_t count, int64_t stopAt, RunList* out,
                   bool* complete);
  bool BuildRunList(int32_t line, ExtendedLineMetrics& ext);
  // A line the breaker did not split: split at an inner hard break, or joined with the
  // next line (kContinue: go on at i), else the index where the pass stops.
  static constexpr int32_t kContinue = -1;
  int32_t EndLineWithoutSplit(int32_t& i);
  bool LayOutComplexScript(int32_t firstLine, int32_t keepLines);
  void ClearComplexLayout();
  void ComplexLineMetrics(ELine* l);

  RichEdit& field_;
  FieldText& text_;
  MATRIX transform_;
  MATRIX inverse_;
  SRECT bounds_;    // the field bounds (twips)
  SRECT textRect_;  // bounds inset by the text inset, in the field's units
  bool relayout_ = true;
  bool layingOut_ = false;
  bool laidOutWrap_ = false;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t scaleX_ = 0x10000;  // 16.16
  int32_t scaleY_ = 0x10000;
  bool transformSet_ = false;
  int8_t autoSize_ = 0;  // a RichEdit::AutoSize
  bool complex_ = false;
};

#endif
