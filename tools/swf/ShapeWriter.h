// Shape styles and records: fill styles (solid, gradients, bitmaps), line styles (incl.
// LINESTYLE2), style-change, straight and curved edge records with computed bit widths, and
// the morph-shape variants of the styles.
#ifndef VIREO_TOOLS_SWF_SHAPEWRITER_H
#define VIREO_TOOLS_SWF_SHAPEWRITER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "swf/SwfRecords.h"

namespace swf {

enum FillType : uint8_t {
  kFillSolid = 0x00,
  kFillLinearGradient = 0x10,
  kFillRadialGradient = 0x12,
  kFillFocalGradient = 0x13,
  kFillRepeatingBitmap = 0x40,
  kFillClippedBitmap = 0x41,
  kFillNonSmoothedRepeatingBitmap = 0x42,
  kFillNonSmoothedClippedBitmap = 0x43,
};

struct GradientRecord {
  uint8_t ratio = 0;
  Color color;
};

struct Gradient {
  uint8_t spreadMode = 0;               // 2 bits
  uint8_t interpolationMode = 0;        // 2 bits
  std::vector<GradientRecord> records;  // at most 15 (4-bit count)
  int16_t focalPoint = 0;               // 8.8, written for focal gradients only
};

struct FillStyle {
  uint8_t type = kFillSolid;
  Color color;        // solid
  Matrix matrix;      // gradients and bitmaps
  Gradient gradient;  // gradients
  uint16_t bitmapId = 0;

  static FillStyle Solid(Color color);
  static FillStyle Linear(Matrix matrix, Gradient gradient);
  static FillStyle Radial(Matrix matrix, Gradient gradient);
  static FillStyle Focal(Matrix matrix, Gradient gradient, int16_t focalPoint);
  static FillStyle Bitmap(uint16_t bitmapId, Matrix matrix, uint8_t type = kFillClippedBitmap);
};

enum CapStyle : uint8_t { kCapRound = 0, kCapNone = 1, kCapSquare = 2 };
enum JoinStyle : uint8_t { kJoinRound = 0, kJoinBevel = 1, kJoinMiter = 2 };

// LINESTYLE; the fields after `color` are written only in DefineShape4 (LINESTYLE2).
struct LineStyle {
  uint16_t width = 20;  // twips
  Color color;
  uint8_t startCap = kCapRound;
  uint8_t joinStyle = kJoinRound;
  uint8_t endCap = kCapRound;
  bool noHScale = false;
  bool noVScale = false;
  bool pixelHinting = false;
  bool noClose = false;
  uint16_t miterLimit = 3 << 8;   // 8.8, written for miter joins
  std::optional<FillStyle> fill;  // replaces the colour when set

  static LineStyle Solid(uint16_t width, Color color);
};

struct Styles {
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
};

struct ShapeRecord {
  enum Kind { kStyleChange, kStraightEdge, kCurvedEdge };
  Kind kind = kStyleChange;
  // Style change: each part is written only when set.
  std::optional<int32_t> moveX, moveY;  // both or neither
  std::optional<uint32_t> fill0, fill1, line;
  std::optional<Styles> newStyles;
  // Edges, relative to the current point (a curve's anchor is relative to its control).
  int32_t dx = 0, dy = 0;
  int32_t controlDx = 0, controlDy = 0;
};

// A SHAPE / SHAPEWITHSTYLE: styles of the first group and the records. The builder methods
// merge consecutive style changes into one record, as an authoring tool would.
class Shape {
 public:
  Styles styles;
  std::vector<ShapeRecord> records;
  // Bit widths of the first group's style indexes; computed from the style counts unless set.
  std::optional<int> forcedFillBits;
  std::optional<int> forcedLineBits;

  Shape& AddFill(FillStyle fill);
  Shape& AddLine(LineStyle line);
  Shape& MoveTo(int32_t x, int32_t y);
  Shape& Fill0(uint32_t index);
  Shape& Fill1(uint32_t index);
  Shape& Line(uint32_t index);
  Shape& NewStyles(Styles newStyles);
  Shape& LineBy(int32_t dx, int32_t dy);
  Shape& CurveBy(int32_t controlDx, int32_t controlDy, int32_t anchorDx, int32_t anchorDy);
  // A closed rectangle path from (x, y), edges clockwise.
  Shape& Rectangle(int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  ShapeRecord& OpenStyleChange(bool (*taken)(const ShapeRecord&));
};

// Shape versions: 1 DefineShape, 2 DefineShape2 (count escapes), 3 DefineShape3 (RGBA),
// 4 DefineShape4 (LINESTYLE2).
void WriteFillStyle(ByteWriter& w, const FillStyle& fill, int shapeVersion);
void WriteLineStyle(ByteWriter& w, const LineStyle& line, int shapeVersion);
void WriteStyleArrays(ByteWriter& w, const Styles& styles, int shapeVersion);
// Records with the given widths for style indexes; new-styles records switch the widths.
void WriteShapeRecords(ByteWriter& w, const std::vector<ShapeRecord>& records, int fillBits, int lineBits,
                       int shapeVersion);
// SHAPEWITHSTYLE: style arrays, the bit widths, records, end record.
void WriteShapeWithStyle(ByteWriter& w, const Shape& shape, int shapeVersion);
// SHAPE (glyphs, morph edges): bit widths from the largest index the records use, then records.
void WriteShapeWithoutStyles(ByteWriter& w, const Shape& shape, int shapeVersion = 1);
void WriteShapeWithoutStyles(ByteWriter& w, const Shape& shape, int fillBits, int lineBits, int shapeVersion);

// Morph styles (DefineMorphShape: version 1, DefineMorphShape2: version 2).
struct MorphGradientRecord {
  uint8_t startRatio = 0;
  Color startColor;
  uint8_t endRatio = 0;
  Color endColor;
};

struct MorphFillStyle {
  uint8_t type = kFillSolid;
  Color startColor, endColor;
  Matrix startMatrix, endMatrix;
  std::vector<MorphGradientRecord> gradient;
  uint16_t bitmapId = 0;

  static MorphFillStyle Solid(Color start, Color end);
  static MorphFillStyle Linear(Matrix start, Matrix end, std::vector<MorphGradientRecord> records);
  static MorphFillStyle Radial(Matrix start, Matrix end, std::vector<MorphGradientRecord> records);
  static MorphFillStyle Bitmap(uint16_t bitmapId, Matrix start, Matrix end, uint8_t type = kFillClippedBitmap);
};

// MORPHLINESTYLE; the cap/join fields and the fill are written in version 2 only.
struct MorphLineStyle {
  uint16_t startWidth = 20, endWidth = 20;
  Color startColor, endColor;
  uint8_t startCap = kCapRound;
  uint8_t joinStyle = kJoinRound;
  uint8_t endCap = kCapRound;
  bool noHScale = false;
  bool noVScale = false;
  bool pixelHinting = false;
  bool noClose = false;
  uint16_t miterLimit = 3 << 8;
  std::optional<MorphFillStyle> fill;
};

void WriteMorphFillStyle(ByteWriter& w, const MorphFillStyle& fill);
void WriteMorphLineStyle(ByteWriter& w, const MorphLineStyle& line, int morphVersion);

}  // namespace swf

#endif
