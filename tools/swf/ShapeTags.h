// DefineShape 1-4 and DefineMorphShape 1-2 tags.
#ifndef VIREO_TOOLS_SWF_SHAPETAGS_H
#define VIREO_TOOLS_SWF_SHAPETAGS_H

#include "swf/ShapeWriter.h"
#include "swf/SwfTag.h"

namespace swf {

struct ShapeDefinition {
  uint16_t id = 1;
  Rect bounds;
  Shape shape;
  int shapeVersion = 1;  // 1..4 -> tags 2, 22, 32, 83
  // DefineShape4 only.
  Rect edgeBounds;
  bool usesFillWindingRule = false;
  bool usesNonScalingStrokes = false;
  bool usesScalingStrokes = false;
};

Tag DefineShape(const ShapeDefinition& definition);
// Shorthand for versions 1-3 (and 4 with edge bounds equal to the bounds).
Tag DefineShape(uint16_t id, const Rect& bounds, const Shape& shape, int shapeVersion = 1);

struct MorphShapeDefinition {
  uint16_t id = 1;
  int morphVersion = 1;  // 1 -> tag 46, 2 -> tag 84
  Rect startBounds, endBounds;
  Rect startEdgeBounds, endEdgeBounds;  // version 2
  bool usesNonScalingStrokes = false;   // version 2
  bool usesScalingStrokes = false;      // version 2
  std::vector<MorphFillStyle> fills;
  std::vector<MorphLineStyle> lines;
  Shape startEdges;  // its styles are ignored; indexes refer to fills and lines above
  Shape endEdges;    // edges only, same record count and kinds as the start edges
};

Tag DefineMorphShape(const MorphShapeDefinition& definition);

}  // namespace swf

#endif
