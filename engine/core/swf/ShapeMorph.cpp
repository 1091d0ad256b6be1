// What only morph shapes read: gradient stops in start and end pairs, and edges whose start
// and end records are read side by side and mixed at the object's ratio.
#include "core/swf/ShapeParser.h"

#include "foundation/Wrap32.h"
#include "render/CRaster.h"
#include "render/RColor.h"

namespace {

constexpr int kMorphMaxStops = GradColorRamp::kMaxStops;

uint8_t MixByte(uint8_t from, uint8_t to, int32_t t) {
  int32_t v = Interpolate(int32_t(from), int32_t(to), t);
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return uint8_t(v);
}

void MixPoint(const SPOINT* from, const SPOINT* to, int32_t t, SPOINT* out) {
  out->x = Interpolate(from->x, to->x, t);
  out->y = Interpolate(from->y, to->y, t);
}

}  // namespace

// Stops past what a ramp holds are read and dropped, so the records after them stay in step.
void SShapeParser::ReadMorphGradientStops(GradColorRamp* ramp) {
  const int count = parser.GetByte();
  int kept = 0;
  for (int i = 0; i < count && !probe.bad; ++i) {
    const uint8_t r0 = parser.GetByte();
    const SRGB c0 = parser.GetColor(true);
    const uint8_t r1 = parser.GetByte();
    const SRGB c1 = parser.GetColor(true);
    if (kept == kMorphMaxStops) continue;
    ramp->ratios[kept] = MixByte(r0, r1, ratio);
    Interpolate(&c0, &c1, ratio, &ramp->colors[kept]);
    ++kept;
  }
  ramp->nStops = uint8_t(kept);
}

int SCharacterParser::ReadMorphEdge(SShapeParser& end, CURVE* mixed) {
  CURVE from;
  const int result = GetEdge(&from);
  if (result != 0 || Failed()) return result;
  CURVE to;
  int endResult = end.GetEdge(&to);
  if (endResult != 0 && endResult != kShapeEdgeEnd) endResult = end.GetEdge(&to);
  if (end.probe.bad) {
    ReportBadData("end shape edges unreadable");
    return kShapeEdgeEnd;
  }
  // End edges that run out early leave the rest of the start shape as it is.
  if (endResult != 0) to = from;
  MixPoint(&from.anchor1, &to.anchor1, ratio, &mixed->anchor1);
  MixPoint(&from.control, &to.control, ratio, &mixed->control);
  MixPoint(&from.anchor2, &to.anchor2, ratio, &mixed->anchor2);
  mixed->isLine = from.isLine && to.isLine;
  return 0;
}

bool SCharacterParser::BuildMorphEdges(const SRECT* deviceBounds) {
  if (!context || !object) return false;
  BeginEdgeList(deviceBounds);
  const uint32_t offset = parser.GetDWord();
  if (Failed()) return false;
  const int64_t endStart = int64_t(parser.pos) + int64_t(offset);
  if (offset > 0x7FFFFFFFu || endStart >= parser.HighLimit()) {
    ReportBadData("end shape offset %u past the tag", offset);
    return false;
  }

  SShapeParser end;
  end.Initialise(context, parser.script, int32_t(parser.HighLimit()), &matrix);
  end.endEdges = true;
  end.glyphCoordinateMode = glyphCoordinateMode;
  end.parser.pos = int32_t(endStart);
  const uint8_t endBits = end.parser.GetByte();
  end.fillBits = endBits >> 4;
  end.lineBits = endBits & 0xF;
  end.parser.InitBits();
  if (end.probe.bad) {
    ReportBadData("end shape header past the tag");
    return false;
  }

  if (!GetStyles(true)) return false;
  const int clipOnly = 0;
  if (object->clipDepth && !MakeClipper(1)) return false;
  parser.InitBits();

  SStroker stroker(context->edgePool, &object->edges, context->Factor());
  WalkEdges(stroker, clipOnly, &end);
  end.Finalize();
  if (Failed()) return false;
  object->paintDirectly = 0;
  return FinishChecks();
}
