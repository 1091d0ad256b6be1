// Glyph-like shapes for the rasteriser's text-pass tests: rings of quadratic curves and
// slanted stems at sub-pixel positions, as a font's outlines give them.
#ifndef VIREO_TESTS_ENGINE_RENDER_GLYPHSHAPES_H
#define VIREO_TESTS_ENGINE_RENDER_GLYPHSHAPES_H

#include "RasterRig.h"

// A glyph-like ring: an outer and an inner contour of quadratic curves around (x, y),
// the inner one reversed so that the winding rule leaves a hole.
inline void GlyphRing(RigShape& shape, double x, double y, double outer, double inner) {
  shape.MoveTo(x + outer, y)
      .QuadTo(x + outer, y + outer, x, y + outer)
      .QuadTo(x - outer, y + outer, x - outer, y)
      .QuadTo(x - outer, y - outer, x, y - outer)
      .QuadTo(x + outer, y - outer, x + outer, y);
  shape.MoveTo(x + inner, y)
      .QuadTo(x + inner, y - inner, x, y - inner)
      .QuadTo(x - inner, y - inner, x - inner, y)
      .QuadTo(x - inner, y + inner, x, y + inner)
      .QuadTo(x + inner, y + inner, x + inner, y);
}

// A slanted stem, as in a "v": a thin quadrilateral leaning right.
inline void GlyphStem(RigShape& shape, double x, double y, double width, double height, double lean) {
  shape.MoveTo(x, y)
      .LineTo(x + width, y)
      .LineTo(x + width + lean, y + height)
      .LineTo(x + lean, y + height)
      .LineTo(x, y);
}

#endif
