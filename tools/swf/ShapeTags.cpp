// Writes the shape and morph-shape definition tags.
#include "swf/ShapeTags.h"

#include <stdexcept>

namespace swf {

namespace {

// DefineShape calls this while building the tag, so a version outside 1 to 4 throws there and not
// later during writing.
uint16_t ShapeTagCode(int shapeVersion) {
  switch (shapeVersion) {
    case 1:
      return kTagDefineShape;
    case 2:
      return kTagDefineShape2;
    case 3:
      return kTagDefineShape3;
    case 4:
      return kTagDefineShape4;
    default:
      throw std::invalid_argument("shape version must be 1 to 4");
  }
}

// Counts below 255 take one byte; 0xFF announces a 16-bit count. So 254 is a single byte, while
// 255 itself already needs the long form.
void WriteMorphCount(ByteWriter& w, size_t count) {
  if (count > 0xFFFF) throw std::out_of_range("morph style array longer than 65535");
  if (count < 0xFF) {
    w.U8(uint32_t(count));
    return;
  }
  w.U8(0xFF);
  w.U16(uint32_t(count));
}

}  // namespace

Tag DefineShape(const ShapeDefinition& d) {
  Tag tag;
  tag.code = ShapeTagCode(d.shapeVersion);
  // Captures a copy of the definition, because the body runs later, when the tag is written.
  tag.body = [d](ByteWriter& w, const WriteContext&) {
    w.U16(d.id);
    WriteRect(w, d.bounds);
    if (d.shapeVersion == 4) {
      WriteRect(w, d.edgeBounds);
      // Five zero bits and the three flags fill exactly one byte.
      w.UBits(0, 5);
      w.UBits(d.usesFillWindingRule ? 1 : 0, 1);
      w.UBits(d.usesNonScalingStrokes ? 1 : 0, 1);
      w.UBits(d.usesScalingStrokes ? 1 : 0, 1);
    }
    WriteShapeWithStyle(w, d.shape, d.shapeVersion);
  };
  return tag;
}

Tag DefineShape(uint16_t id, const Rect& bounds, const Shape& shape, int shapeVersion) {
  ShapeDefinition d;
  d.id = id;
  d.bounds = bounds;
  // Read by version 4 alone; lower versions ignore it.
  d.edgeBounds = bounds;
  d.shape = shape;
  d.shapeVersion = shapeVersion;
  return DefineShape(d);
}

Tag DefineMorphShape(const MorphShapeDefinition& d) {
  if (d.morphVersion != 1 && d.morphVersion != 2) {
    throw std::invalid_argument("morph shape version must be 1 or 2");
  }
  Tag tag;
  tag.code = d.morphVersion == 2 ? kTagDefineMorphShape2 : kTagDefineMorphShape;
  tag.body = [d](ByteWriter& w, const WriteContext&) {
    w.U16(d.id);
    WriteRect(w, d.startBounds);
    WriteRect(w, d.endBounds);
    if (d.morphVersion == 2) {
      WriteRect(w, d.startEdgeBounds);
      WriteRect(w, d.endEdgeBounds);
      // Six zero bits and two flags make up one byte.
      w.UBits(0, 6);
      w.UBits(d.usesNonScalingStrokes ? 1 : 0, 1);
      w.UBits(d.usesScalingStrokes ? 1 : 0, 1);
    }
    // The offset counts from just after itself to the end edges.
    ByteWriter rest;
    // Styles and both edge lists go into a separate buffer because the offset stands in front of
    // them but is known only once the start edges are done.
    WriteMorphCount(rest, d.fills.size());
    for (const MorphFillStyle& f : d.fills) WriteMorphFillStyle(rest, f);
    WriteMorphCount(rest, d.lines.size());
    for (const MorphLineStyle& l : d.lines) WriteMorphLineStyle(rest, l, d.morphVersion);
    // The start edges index the fills and lines above, so their widths come from those counts and
    // any forced widths in startEdges are not used. The end edges get widths from their own
    // records.
    WriteShapeWithoutStyles(rest, d.startEdges, UnsignedBits(uint32_t(d.fills.size())),
                            UnsignedBits(uint32_t(d.lines.size())), 3);
    // WriteShapeRecords ends on a byte boundary, so this is a whole number of bytes: 40 bytes of
    // styles and start edges give an offset of 40.
    const uint32_t endEdgesOffset = uint32_t(rest.size());
    WriteShapeWithoutStyles(rest, d.endEdges, 3);
    w.U32(endEdgesOffset);
    w.Raw(rest.Take());
  };
  return tag;
}

}  // namespace swf
