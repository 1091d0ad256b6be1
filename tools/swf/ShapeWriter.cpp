// Writes shape styles and records; the edge and style-index bit widths are computed here.
#include "swf/ShapeWriter.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace swf {

FillStyle FillStyle::Solid(Color color) {
  FillStyle f;
  f.type = kFillSolid;
  f.color = color;
  return f;
}

FillStyle FillStyle::Linear(Matrix matrix, Gradient gradient) {
  FillStyle f;
  f.type = kFillLinearGradient;
  f.matrix = matrix;
  f.gradient = std::move(gradient);
  return f;
}

// Linear fills in the matrix and gradient, which both kinds share; only the type differs.
FillStyle FillStyle::Radial(Matrix matrix, Gradient gradient) {
  FillStyle f = Linear(matrix, std::move(gradient));
  f.type = kFillRadialGradient;
  return f;
}

// The focalPoint argument replaces whatever the gradient already held. It is 8.8 fixed point, so
// 0x0080 means 0.5.
FillStyle FillStyle::Focal(Matrix matrix, Gradient gradient, int16_t focalPoint) {
  FillStyle f = Linear(matrix, std::move(gradient));
  f.type = kFillFocalGradient;
  f.gradient.focalPoint = focalPoint;
  return f;
}

// The type is stored unchecked and WriteFillStyle chooses the fields by it, so pass one of the
// bitmap fill types; otherwise the bitmap id is not written.
FillStyle FillStyle::Bitmap(uint16_t bitmapId, Matrix matrix, uint8_t type) {
  FillStyle f;
  f.type = type;
  f.bitmapId = bitmapId;
  f.matrix = matrix;
  return f;
}

LineStyle LineStyle::Solid(uint16_t width, Color color) {
  LineStyle l;
  l.width = width;
  l.color = color;
  return l;
}

Shape& Shape::AddFill(FillStyle fill) {
  styles.fills.push_back(std::move(fill));
  return *this;
}

Shape& Shape::AddLine(LineStyle line) {
  styles.lines.push_back(std::move(line));
  return *this;
}

// Returns the style-change record that the next setting belongs in. The last record is reused
// unless it is an edge or taken says it already has that setting. MoveTo, Fill1 and Line in a row
// share one record; a second MoveTo then opens another, so the first position is not overwritten.
// The reference points into records and is good only until the vector grows.
ShapeRecord& Shape::OpenStyleChange(bool (*taken)(const ShapeRecord&)) {
  if (records.empty() || records.back().kind != ShapeRecord::kStyleChange || taken(records.back())) {
    records.emplace_back();
  }
  return records.back();
}

Shape& Shape::MoveTo(int32_t x, int32_t y) {
  // moveX and moveY are set together here, so testing one of them is enough.
  ShapeRecord& r = OpenStyleChange([](const ShapeRecord& s) { return s.moveX.has_value(); });
  r.moveX = x;
  r.moveY = y;
  return *this;
}

Shape& Shape::Fill0(uint32_t index) {
  OpenStyleChange([](const ShapeRecord& s) { return s.fill0.has_value(); }).fill0 = index;
  return *this;
}

Shape& Shape::Fill1(uint32_t index) {
  OpenStyleChange([](const ShapeRecord& s) { return s.fill1.has_value(); }).fill1 = index;
  return *this;
}

Shape& Shape::Line(uint32_t index) {
  OpenStyleChange([](const ShapeRecord& s) { return s.line.has_value(); }).line = index;
  return *this;
}

Shape& Shape::NewStyles(Styles newStyles) {
  OpenStyleChange([](const ShapeRecord& s) { return s.newStyles.has_value(); }).newStyles = std::move(newStyles);
  return *this;
}

Shape& Shape::LineBy(int32_t dx, int32_t dy) {
  ShapeRecord r;
  r.kind = ShapeRecord::kStraightEdge;
  r.dx = dx;
  r.dy = dy;
  records.push_back(std::move(r));
  return *this;
}

// The control point is relative to the current point and the anchor to the control point: control
// (10, 0) with anchor (0, 10) ends at (10, 10) from the start.
Shape& Shape::CurveBy(int32_t controlDx, int32_t controlDy, int32_t anchorDx, int32_t anchorDy) {
  ShapeRecord r;
  r.kind = ShapeRecord::kCurvedEdge;
  r.controlDx = controlDx;
  r.controlDy = controlDy;
  r.dx = anchorDx;
  r.dy = anchorDy;
  records.push_back(std::move(r));
  return *this;
}

// The four edges add up to zero, so the path returns to (x, y): with width 100 and height 50 it
// passes (100, 0), (100, 50), (0, 50) and (0, 0) relative to the start. Styles chosen just before
// merge with the MoveTo.
Shape& Shape::Rectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  return MoveTo(x, y).LineBy(width, 0).LineBy(0, height).LineBy(-width, 0).LineBy(0, -height);
}

namespace {

// Writes the length of a style array: one byte up to 254, otherwise 0xFF followed by 16 bits. A
// count of 300 becomes 0xFF and then 300 as a 16-bit value.
void WriteCount(ByteWriter& w, size_t count) {
  if (count > 0xFFFF) throw std::out_of_range("style array longer than 65535");
  if (count < 0xFF) {
    w.U8(uint32_t(count));
    return;
  }
  w.U8(0xFF);
  w.U16(uint32_t(count));
}

void WriteGradient(ByteWriter& w, const Gradient& g, bool focal, int shapeVersion) {
  // The count shares one byte with the two modes and has four bits, hence the limit of 15. Modes
  // of 0 with 3 records give 0x03.
  if (g.records.size() > 15) throw std::out_of_range("gradient with more than 15 records");
  w.UBits(g.spreadMode, 2);
  w.UBits(g.interpolationMode, 2);
  w.UBits(uint32_t(g.records.size()), 4);
  for (const GradientRecord& r : g.records) {
    w.U8(r.ratio);
    WriteColor(w, r.color, shapeVersion >= 3);
  }
  if (focal) w.S16(g.focalPoint);
}

// The two LINESTYLE2 flag bytes; also used by MORPHLINESTYLE2.
template <typename Line>
void WriteLineFlags(ByteWriter& w, const Line& line, bool hasFill) {
  // The fields up to pixelHinting fill the first byte (2+2+1+1+1+1 bits) and the rest the second
  // (5+1+2). The miter limit follows only for a miter join, which a reader recognises from
  // joinStyle.
  w.UBits(line.startCap, 2);
  w.UBits(line.joinStyle, 2);
  w.UBits(hasFill ? 1 : 0, 1);
  w.UBits(line.noHScale ? 1 : 0, 1);
  w.UBits(line.noVScale ? 1 : 0, 1);
  w.UBits(line.pixelHinting ? 1 : 0, 1);
  w.UBits(0, 5);
  w.UBits(line.noClose ? 1 : 0, 1);
  w.UBits(line.endCap, 2);
  if (line.joinStyle == kJoinMiter) w.U16(line.miterLimit);
}

// Finds the width for the style indexes of the first group, for fills or for lines, from the
// largest index in use. An unset index counts as 0. If the largest is 5, three bits are needed.
int IndexBits(const std::vector<ShapeRecord>& records, bool fills) {
  uint32_t largest = 0;
  for (const ShapeRecord& r : records) {
    if (r.kind != ShapeRecord::kStyleChange) continue;
    if (r.newStyles) break;  // a new group carries its own widths
    if (fills) {
      largest = std::max({largest, r.fill0.value_or(0), r.fill1.value_or(0)});
    } else {
      largest = std::max(largest, r.line.value_or(0));
    }
  }
  return UnsignedBits(largest);
}

void CheckIndexBits(int bits) {
  // The widths themselves are stored in 4-bit fields, which hold at most 15.
  if (bits > 15) throw std::out_of_range("style index needs more than 15 bits");
}

// Writes one style-change record: a 0 type bit, five presence flags, then the parts that are set.
// The flags run from new styles down to move, while the values run the other way, from move to new
// styles. fillBits and lineBits are references because new style arrays change the widths for the
// records that follow.
void WriteStyleChange(ByteWriter& w, const ShapeRecord& r, int& fillBits, int& lineBits, int shapeVersion) {
  const bool move = r.moveX.has_value() || r.moveY.has_value();
  w.UBits(0, 1);
  w.UBits(r.newStyles ? 1 : 0, 1);
  w.UBits(r.line ? 1 : 0, 1);
  w.UBits(r.fill1 ? 1 : 0, 1);
  w.UBits(r.fill0 ? 1 : 0, 1);
  w.UBits(move ? 1 : 0, 1);
  if (move) {
    // Both coordinates are written whenever either is set, the unset one as 0.
    const int32_t x = r.moveX.value_or(0);
    const int32_t y = r.moveY.value_or(0);
    const int n = SignedBits({x, y});
    // The width is stored in 5 bits, so 31 is the most it can state.
    if (n > 31) throw std::out_of_range("move needs more than 31 bits");
    w.UBits(uint32_t(n), 5);
    w.SBits(x, n);
    w.SBits(y, n);
  }
  if (r.fill0) w.UBits(*r.fill0, fillBits);
  if (r.fill1) w.UBits(*r.fill1, fillBits);
  if (r.line) w.UBits(*r.line, lineBits);
  if (!r.newStyles) return;
  // Style arrays start on a byte boundary, whereas the indexes just written may end in the middle
  // of a byte.
  w.FlushBits();
  WriteStyleArrays(w, *r.newStyles, shapeVersion);
  // The indexes above used the old widths; these take effect from the next record on and are
  // written after the arrays so a reader can switch too.
  fillBits = UnsignedBits(uint32_t(r.newStyles->fills.size()));
  lineBits = UnsignedBits(uint32_t(r.newStyles->lines.size()));
  CheckIndexBits(fillBits);
  CheckIndexBits(lineBits);
  w.UBits(uint32_t(fillBits), 4);
  w.UBits(uint32_t(lineBits), 4);
}

// The width is stored as n - 2 in 4 bits, which limits n to the range 2 to 17. An edge of (200, 0)
// needs 9 bits for a signed 200, so 7 is stored, then a 0 for not general, a 0 for horizontal and
// the 9-bit delta.
void WriteStraightEdge(ByteWriter& w, const ShapeRecord& r) {
  const int n = std::max(2, SignedBits({r.dx, r.dy}));
  if (n > 17) throw std::out_of_range("straight edge needs more than 17 bits");
  w.UBits(1, 1);
  w.UBits(1, 1);
  w.UBits(uint32_t(n - 2), 4);
  // An edge along one axis stores a single delta and one bit to say which. A zero-length edge
  // takes this short form too, as a vertical edge with delta 0.
  const bool general = r.dx != 0 && r.dy != 0;
  w.UBits(general ? 1 : 0, 1);
  if (general) {
    w.SBits(r.dx, n);
    w.SBits(r.dy, n);
    return;
  }
  const bool vertical = r.dx == 0;
  w.UBits(vertical ? 1 : 0, 1);
  w.SBits(vertical ? r.dy : r.dx, n);
}

void WriteCurvedEdge(ByteWriter& w, const ShapeRecord& r) {
  // One width serves all four deltas, so the largest decides it; the limits are those of a
  // straight edge.
  const int n = std::max(2, SignedBits({r.controlDx, r.controlDy, r.dx, r.dy}));
  if (n > 17) throw std::out_of_range("curved edge needs more than 17 bits");
  w.UBits(1, 1);
  w.UBits(0, 1);
  w.UBits(uint32_t(n - 2), 4);
  w.SBits(r.controlDx, n);
  w.SBits(r.controlDy, n);
  w.SBits(r.dx, n);
  w.SBits(r.dy, n);
}

}  // namespace

void WriteFillStyle(ByteWriter& w, const FillStyle& fill, int shapeVersion) {
  w.U8(fill.type);
  switch (fill.type) {
    case kFillSolid:
      // Colours carry alpha from shape version 3 on; before that they are written without it.
      WriteColor(w, fill.color, shapeVersion >= 3);
      return;
    case kFillLinearGradient:
    case kFillRadialGradient:
    case kFillFocalGradient:
      WriteMatrix(w, fill.matrix);
      WriteGradient(w, fill.gradient, fill.type == kFillFocalGradient, shapeVersion);
      return;
    case kFillRepeatingBitmap:
    case kFillClippedBitmap:
    case kFillNonSmoothedRepeatingBitmap:
    case kFillNonSmoothedClippedBitmap:
      w.U16(fill.bitmapId);
      WriteMatrix(w, fill.matrix);
      return;
    default:
      return;  // an unknown type byte alone, for malformed shapes
  }
}

// Below version 4 a line is a width and a colour. Version 4 adds the flag bytes, and either a fill
// or an RGBA colour follows; the flag passed to WriteLineFlags tells a reader which one, so both
// must follow line.fill.
void WriteLineStyle(ByteWriter& w, const LineStyle& line, int shapeVersion) {
  w.U16(line.width);
  if (shapeVersion < 4) {
    WriteColor(w, line.color, shapeVersion >= 3);
    return;
  }
  WriteLineFlags(w, line, line.fill.has_value());
  if (line.fill) {
    WriteFillStyle(w, *line.fill, shapeVersion);
  } else {
    WriteRgba(w, line.color);
  }
}

void WriteStyleArrays(ByteWriter& w, const Styles& styles, int shapeVersion) {
  WriteCount(w, styles.fills.size());
  for (const FillStyle& f : styles.fills) WriteFillStyle(w, f, shapeVersion);
  WriteCount(w, styles.lines.size());
  for (const LineStyle& l : styles.lines) WriteLineStyle(w, l, shapeVersion);
}

// The widths are passed by value, and WriteStyleChange updates these local copies. A switch to new
// styles thus lasts for the remaining records of this call without reaching the caller.
void WriteShapeRecords(ByteWriter& w, const std::vector<ShapeRecord>& records, int fillBits, int lineBits,
                       int shapeVersion) {
  for (const ShapeRecord& r : records) {
    switch (r.kind) {
      case ShapeRecord::kStyleChange:
        WriteStyleChange(w, r, fillBits, lineBits, shapeVersion);
        break;
      case ShapeRecord::kStraightEdge:
        WriteStraightEdge(w, r);
        break;
      case ShapeRecord::kCurvedEdge:
        WriteCurvedEdge(w, r);
        break;
    }
  }
  // Six zero bits: the type bit of a style change with none of its five flags set.
  w.UBits(0, 6);  // end of shape
  w.FlushBits();
}

void WriteShapeWithStyle(ByteWriter& w, const Shape& shape, int shapeVersion) {
  WriteStyleArrays(w, shape.styles, shapeVersion);
  // Index 0 means no style and the styles count from 1, so the largest index equals the count:
  // four fills need room for the value 4, which is three bits. Forced widths take precedence.
  const int fillBits = shape.forcedFillBits.value_or(UnsignedBits(uint32_t(shape.styles.fills.size())));
  const int lineBits = shape.forcedLineBits.value_or(UnsignedBits(uint32_t(shape.styles.lines.size())));
  WriteShapeWithoutStyles(w, shape, fillBits, lineBits, shapeVersion);
}

void WriteShapeWithoutStyles(ByteWriter& w, const Shape& shape, int shapeVersion) {
  // There are no style arrays to count here, so the records themselves decide the widths unless
  // they are forced.
  const int fillBits = shape.forcedFillBits.value_or(IndexBits(shape.records, true));
  const int lineBits = shape.forcedLineBits.value_or(IndexBits(shape.records, false));
  WriteShapeWithoutStyles(w, shape, fillBits, lineBits, shapeVersion);
}

// Common tail of both shape forms. The widths are checked before anything is written, then stored
// as two 4-bit fields in one byte that starts on a byte boundary, with the records following
// directly.
void WriteShapeWithoutStyles(ByteWriter& w, const Shape& shape, int fillBits, int lineBits, int shapeVersion) {
  CheckIndexBits(fillBits);
  CheckIndexBits(lineBits);
  w.FlushBits();
  w.UBits(uint32_t(fillBits), 4);
  w.UBits(uint32_t(lineBits), 4);
  WriteShapeRecords(w, shape.records, fillBits, lineBits, shapeVersion);
}

MorphFillStyle MorphFillStyle::Solid(Color start, Color end) {
  MorphFillStyle f;
  f.startColor = start;
  f.endColor = end;
  return f;
}

MorphFillStyle MorphFillStyle::Linear(Matrix start, Matrix end, std::vector<MorphGradientRecord> records) {
  MorphFillStyle f;
  f.type = kFillLinearGradient;
  f.startMatrix = start;
  f.endMatrix = end;
  f.gradient = std::move(records);
  return f;
}

MorphFillStyle MorphFillStyle::Radial(Matrix start, Matrix end, std::vector<MorphGradientRecord> records) {
  MorphFillStyle f = Linear(start, end, std::move(records));
  f.type = kFillRadialGradient;
  return f;
}

MorphFillStyle MorphFillStyle::Bitmap(uint16_t bitmapId, Matrix start, Matrix end, uint8_t type) {
  MorphFillStyle f;
  f.type = type;
  f.bitmapId = bitmapId;
  f.startMatrix = start;
  f.endMatrix = end;
  return f;
}

// Each property is written as a start and end pair. Colours have alpha in both morph versions,
// which is why no version is passed in.
void WriteMorphFillStyle(ByteWriter& w, const MorphFillStyle& fill) {
  w.U8(fill.type);
  switch (fill.type) {
    case kFillSolid:
      WriteRgba(w, fill.startColor);
      WriteRgba(w, fill.endColor);
      return;
    case kFillLinearGradient:
    case kFillRadialGradient:
    case kFillFocalGradient:
      // The gradient length is written as a single byte.
      if (fill.gradient.size() > 255) throw std::out_of_range("morph gradient longer than 255");
      WriteMatrix(w, fill.startMatrix);
      WriteMatrix(w, fill.endMatrix);
      w.U8(uint32_t(fill.gradient.size()));
      for (const MorphGradientRecord& r : fill.gradient) {
        w.U8(r.startRatio);
        WriteRgba(w, r.startColor);
        w.U8(r.endRatio);
        WriteRgba(w, r.endColor);
      }
      return;
    case kFillRepeatingBitmap:
    case kFillClippedBitmap:
    case kFillNonSmoothedRepeatingBitmap:
    case kFillNonSmoothedClippedBitmap:
      w.U16(fill.bitmapId);
      WriteMatrix(w, fill.startMatrix);
      WriteMatrix(w, fill.endMatrix);
      return;
    default:
      return;
  }
}

// Version 1 writes the widths and two colours and ignores the cap, join and fill fields. In
// version 2 the flags come in between, and a fill takes the place of both colours, hence the early
// return.
void WriteMorphLineStyle(ByteWriter& w, const MorphLineStyle& line, int morphVersion) {
  w.U16(line.startWidth);
  w.U16(line.endWidth);
  if (morphVersion >= 2) {
    WriteLineFlags(w, line, line.fill.has_value());
    if (line.fill) {
      WriteMorphFillStyle(w, *line.fill);
      return;
    }
  }
  WriteRgba(w, line.startColor);
  WriteRgba(w, line.endColor);
}

}  // namespace swf
