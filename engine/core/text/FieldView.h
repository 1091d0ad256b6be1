// FieldView: what of a field's text can be seen and how it is drawn. It keeps the scroll
// position (the first line shown and the horizontal offset) and its limits, follows the
// caret, reports scroll changes to script, and draws the border, background, lines,
// selection and caret through the text device, or builds them as the display object's
// edges in glyph mode.
#ifndef VIREO_CORE_TEXT_FIELDVIEW_H
#define VIREO_CORE_TEXT_FIELDVIEW_H

#include "core/swf/ShapeParser.h"
#include "core/text/DrawDigest.h"
#include "core/text/ELine.h"
#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"

#include <cstdint>

class ChunkAllocator;
class FieldLayout;
class FieldText;
class RichEdit;
struct ETextTool;
struct ExtendedLineMetrics;

class FieldView {
 public:
  explicit FieldView(RichEdit& field);
  FieldView(const FieldView&) = delete;
  FieldView& operator=(const FieldView&) = delete;

  // Scrolling: the index of the first visual line shown (a line, or a row of a complex line),
  // and the horizontal offset in field units.
  int32_t VScrollIndex() const { return vScroll_; }
  int32_t hScroll() const { return hScroll_; }
  // Both at once, unchecked: the next clamp or draw keeps them in their limits.
  void SetScrollPosition(int32_t vIndex, int32_t h) {
    vScroll_ = vIndex;
    hScroll_ = h;
  }
  // The height of the lines scrolled out above the field.
  int32_t GetVScrollOffset();
  int32_t CalcVisibleLines();
  int32_t CalcMaxVScrollIndex();
  void SetVScrollIndex(int32_t index);
  int32_t CalcMaxVScroll();
  void SetVScroll(int32_t y);
  int32_t GetHScrollPageSize() const;
  int32_t CalcMaxHScroll();
  void SetHScroll(int32_t x);
  void ClampScroll();
  // Scrolls the caret into view.
  void FindCursor();
  // Queues "onScroller" for the field's object when a scroll value or limit changed since
  // the last report.
  void NotifyScroller();

  // Drawing: the field's border, background and text through the device; true when
  // anything was drawn. Without a tool the glyphs become the owner's edges.
  bool Draw(ETextTool* tool, const SRECT* clip);
  // Where glyph-mode drawing is built (the display object's shape and pools); null parts
  // switch drawing off.
  void SetShapeTargets(const SShapeContext* context, SShapeObject* glyphs, SShapeObject* border, SShapeObject* clip) {
    shapeContext_ = context;
    shapeObject_ = glyphs;
    borderObject_ = border;
    clipObject_ = clip;
  }
  const SShapeContext* ShapeContext() const { return shapeContext_; }
  SShapeObject* ShapeObject() const { return shapeObject_; }
  SShapeObject* BorderObject() const { return borderObject_; }
  SShapeObject* ClipObject() const { return clipObject_; }
  void SetSurfaceOrigin(bool inSurface, SPOINT origin) {
    inSurface_ = inSurface;
    surfaceOrigin_ = origin;
  }
  bool SurfaceOrigin(SPOINT* origin) const;
  void SetColorTransform(const ColorTransform* cxform) { cxform_ = cxform; }
  SRGB TransformColour(SRGB colour) const;
  // The field's own edges in glyph mode: border and background, and its clip rectangle.
  SShapeObject* BorderShape() { return &borderShape_; }
  SShapeObject* ClipShape() { return &clipShape_; }
  bool HasEdges() const { return borderShape_.edges || clipShape_.edges; }
  void FreeCache(ChunkAllocator* edgePool, ChunkAllocator* fillPool);
  void TranslateEdges(int32_t dx, int32_t dy);
  // The caret's device position when last drawn (false until a draw showed it).
  bool CaretScreenPosition(SPOINT& point) const;
  // Whether each glyph-mode draw makes a whole pass of its context's rasteriser: the caller
  // adds the edges the draw built and nothing else, then paints. The draw then names the pass
  // by everything its pixels depend on but the translation, and a later draw that would build
  // the same, moved by whole pixels, builds nothing and has the rasteriser write the kept
  // pass moved.
  void SetOwnsPasses(bool owns) {
    ownsPasses_ = owns;
    lastName_ = 0;
  }
  // The same for the draws that follow, keeping the name of the pass drawn last: a caller that
  // cannot promise to add nothing else seals the pass after adding the draw's edges, and hands
  // the rasteriser the way to build them when a replayed pass is joined (CRaster's
  // SealNamedPass and DeferNamedPass).
  void SetDrawOwnsPass(bool owns) { drawOwnsPass_ = owns; }
  // Whether the last draw built nothing and left the rasteriser to write the kept pass moved;
  // then the colour transform it was drawn with, for building its edges after all.
  bool PassReplayed() const { return passReplayed_; }
  const ColorTransform& ReplayedColorTransform() const { return replayedCxform_; }

  SRGB borderColour = {0, 0, 0, 0xFF};
  SRGB backgroundColour = {0xFF, 0xFF, 0xFF, 0xFF};

 private:
  FieldText& text() const { return text_; }
  FieldLayout& layout() const;
  const SRECT* TextClip() const { return clipText_ ? &drawClip_ : nullptr; }
  void DrawLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour);
  void DrawBullet(int32_t line, int32_t baseline);
  void DrawCaret(int32_t line, int32_t top, const ELineMetrics& m, int32_t lineStart, SRGB colour);
  // Each visual line of a complex line, aligned inside the paragraph's margins.
  // Draws the rows of a complex line from firstRow, the first of them at top.
  void DrawComplexLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour, int32_t firstRow);

  // What a draw hands the device, mixed into a name; see SetOwnsPasses.
  using Digest = DrawDigest;
  bool DrawParts(ETextTool* tool, const SRECT* clip, bool glyphMode);
  // The frame of a named draw: the transform but its translation, the targets and the
  // surface; false when the field's edges would not move exactly with the translation.
  bool MixFrame(Digest& d) const;
  // The device calls of a draw, mixed into the digest when naming and skipped when only
  // describing.
  void Text(int32_t x, int32_t y, const EChar* chars, int32_t count, SRGB colour, int useDefault);
  void Fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour);
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour);

  RichEdit& field_;
  FieldText& text_;
  bool ownsPasses_ = false;
  bool drawOwnsPass_ = false;
  bool passReplayed_ = false;
  ColorTransform replayedCxform_;
  bool describing_ = false;
  Digest* digest_ = nullptr;
  uint64_t lastName_ = 0;  // the name of the last pass drawn, 0: none
  int32_t vScroll_ = 0;
  int32_t hScroll_ = 0;
  int32_t reportedScroll_ = -1;
  int32_t reportedMaxScroll_ = -1;
  int32_t reportedHScroll_ = -1;
  int32_t reportedMaxHScroll_ = -1;

  const SShapeContext* shapeContext_ = nullptr;
  SShapeObject* shapeObject_ = nullptr;
  SShapeObject* borderObject_ = nullptr;
  SShapeObject* clipObject_ = nullptr;
  bool inSurface_ = false;
  SPOINT surfaceOrigin_{0, 0};
  const ColorTransform* cxform_ = nullptr;
  SRECT drawClip_{0, 0, 0, 0};
  bool clipText_ = false;
  SShapeObject borderShape_;
  SShapeObject clipShape_;
  bool caretShown_ = false;
  SPOINT caretScreen_{0, 0};
};

#endif
