// Drawing a field through its text device: border and background, then the visible lines
// in runs of one format and selection state, with underlines, bullets and the caret; lines
// of complex script a visual line at a time.
#include "core/text/FieldView.h"

#include "core/display/SObject.h"
#include "core/text/EDevice.h"
#include "core/text/FieldLayout.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "render/CRaster.h"
#include "render/ColorTransform.h"

#include <initializer_list>

namespace {

constexpr int kVersionUnicodeBullet = 6;
constexpr uint16_t kBullet = 0x2022;
// Fields below version 6 draw their bullet with this code instead of 0x2022.
constexpr uint16_t kLocalBullet = 0x95;
constexpr SRGB kSelectionBox = {0, 0, 0, 0xFF};
constexpr SRGB kSelectedText = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr SRGB kBulletColour = {0, 0, 0, 0xFF};

// The format's own choice of the host's default colour, else the field's.
int UseDefaultColour(const ECharFormat& format, bool defaultColour) {
  // -1 means the format makes no choice of its own; another value is passed on as it stands.
  return format.useDefaultColour == -1 ? (defaultColour ? 1 : 0) : format.useDefaultColour;
}

}  // namespace

bool FieldView::SurfaceOrigin(SPOINT* origin) const {
  if (!inSurface_) return false;
  *origin = surfaceOrigin_;
  return true;
}

SRGB FieldView::TransformColour(SRGB colour) const { return cxform_ ? cxform_->Apply(colour) : colour; }

// Frees the edges and fills of the two shapes the view holds itself. They must go back to the
// pools they were taken from. The glyphs' shape object is not touched.
void FieldView::FreeCache(ChunkAllocator* edgePool, ChunkAllocator* fillPool) {
  for (SShapeObject* shape : {&borderShape_, &clipShape_}) {
    FreeShapeEdges(edgePool, &shape->edges);
    FreeShapeFills(fillPool, &shape->fills);
  }
}

void FieldView::TranslateEdges(int32_t dx, int32_t dy) {
  TranslateShapeEdges(borderShape_.edges, dx, dy);
  TranslateShapeEdges(clipShape_.edges, dx, dy);
}

// The point is written even when the result is false, so callers must test the result before they
// use it.
bool FieldView::CaretScreenPosition(SPOINT& point) const {
  point = caretScreen_;
  return caretShown_;
}

// Draws straight to the device, or in glyph mode may reuse the raster's kept pass. For that it
// first runs the drawing with describing_ set, which only hashes what would be drawn. When the
// hash equals the name of the kept pass, the pass is replayed at the new position; otherwise the
// field is drawn in full and the new pass is named by its hash.
bool FieldView::Draw(ETextTool* tool, const SRECT* clip) {
  EDevice* device = field_.device();
  if (!device || !field_.IsValid()) return false;
  SObject* object = field_.DisplayObject();
  FieldLayout& lay = layout();
  // A placed field is handed its transform by the draw pass.
  if (!object) lay.CheckTransform();
  if (!lay.HasArea()) return false;
  if (lay.NeedsLayout()) lay.LayoutText(0, 0);
  EDeviceLock lock(device, tool);
  const bool glyphMode = device->lockMode() == EDevice::kGlyphMode;
  CRaster* raster = shapeContext_ ? shapeContext_->raster : nullptr;
  passReplayed_ = false;
  // A rasteriser that keeps no pass has no use for the name.
  if (!glyphMode || !(ownsPasses_ || drawOwnsPass_) || !raster || !raster->allowReplay) {
    return DrawParts(tool, clip, glyphMode);
  }
  const MATRIX& m = lay.Transform();
  // The pass drawn last is kept: when this draw would hand the device the same, the kept
  // pass is written moved instead.
  if (lastName_ && raster->HoldsNamedPass(lastName_)) {
    Digest described;
    describing_ = true;
    digest_ = &described;
    // MixFrame must run first here and in the full draw below alike, or equal drawings would get
    // different hashes.
    const bool movable = MixFrame(described);
    const bool drew = DrawParts(tool, clip, glyphMode);
    describing_ = false;
    digest_ = nullptr;
    if (movable && described.h == lastName_ && raster->ReplayNamedPass(lastName_, m.tx, m.ty)) {
      // The pass is the kept one: the targets hold none of the field's edges.
      for (SShapeObject* target : {shapeObject_, borderObject_, clipObject_}) {
        if (target) FreeShapeEdges(shapeContext_->edgePool, &target->edges);
      }
      passReplayed_ = true;
      // Copied by value, as the transform behind cxform_ may change after this draw. No transform
      // counts as the default one.
      replayedCxform_ = cxform_ ? *cxform_ : ColorTransform();
      return drew;
    }
  }
  Digest drawn;
  digest_ = &drawn;
  const bool movable = MixFrame(drawn);
  const bool drew = DrawParts(tool, clip, glyphMode);
  digest_ = nullptr;
  // Zero means that no pass is kept. An aborted draw is incomplete and gets no name, so it can't
  // be replayed later.
  lastName_ = movable && drawn.h && !field_.Aborting() && !shapeContext_->Aborted() ? drawn.h : 0;
  if (lastName_) raster->NamePass(lastName_, m.tx, m.ty);
  return drew;
}

// Mixes in the state that decides the picture but does not pass through Text, Fill or Line. The
// translation is left out on purpose: a field moved from tx 200 to tx 400 keeps its hash and can
// be replayed. Returns whether such a move is exact.
bool FieldView::MixFrame(Digest& d) const {
  FieldLayout& lay = layout();
  const MATRIX& m = lay.Transform();
  for (const int32_t v :
       {m.a, m.b, m.c, m.d, int32_t(shapeContext_->Factor()), int32_t(shapeContext_->version), int32_t(inSurface_),
        surfaceOrigin_.x, surfaceOrigin_.y, int32_t(field_.flags()), vScroll_, hScroll_}) {
    d.Mix(uint32_t(v));
  }
  // These are compared by address only. The effect of the colour transform's contents enters
  // through the transformed colours that each drawing step mixes in.
  for (const void* p : {static_cast<const void*>(shapeContext_->raster), static_cast<const void*>(shapeObject_),
                        static_cast<const void*>(borderObject_), static_cast<const void*>(clipObject_),
                        static_cast<const void*>(cxform_)}) {
    d.Mix(uint64_t(reinterpret_cast<uintptr_t>(p)));
  }
  d.MixRect(lay.FieldBounds());
  d.MixRect(lay.TextRect());
  // Glyph edges move exactly with the translation only while no coordinate is clamped.
  SRECT box;
  MatrixTransformRectFast(&m, &lay.FieldBounds(), &box);
  return box.xmin > -kShapeClampLimit && box.xmax < kShapeClampLimit && box.ymin > -kShapeClampLimit &&
         box.ymax < kShapeClampLimit;
}

// Hashes first and draws second, so that a describing run and a real one mix the same values. The
// font key is the device's current one, so the format must be selected before the call, even when
// only describing.
void FieldView::Text(int32_t x, int32_t y, const EChar* chars, int32_t count, SRGB colour, int useDefault) {
  EDevice* device = field_.device();
  if (digest_) {
    Digest& d = *digest_;
    // The cast to 32 bits keeps a negative y from spreading its sign over x: x 1 and y -1 give
    // 0x00000001FFFFFFFF.
    d.Mix(uint64_t(uint32_t(x)) << 32 | uint32_t(y));
    d.Mix(uint64_t(uint32_t(count)) << 32 | uint32_t(useDefault));
    d.MixColour(TransformColour(colour));
    d.Mix(device->GlyphModeFontKey());
    for (int32_t i = 0; i < count; ++i) d.Mix(uint64_t(chars[i].code) << 32 | uint32_t(chars[i].charFormat));
  }
  if (!describing_) device->TextOut(x, y, TextClip(), chars, count, colour, 0, useDefault);
}

void FieldView::Fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) {
  if (digest_) {
    // The tag keeps a fill apart from a line with the same corners and colour.
    digest_->Mix(0xF111);
    digest_->MixRect(SRECT{x1, x2, y1, y2});
    digest_->MixColour(TransformColour(colour));
  }
  if (!describing_) field_.device()->FillRect(x1, y1, x2, y2, colour);
}

void FieldView::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) {
  if (digest_) {
    digest_->Mix(0x1111E);
    digest_->MixRect(SRECT{x1, x2, y1, y2});
    digest_->MixColour(TransformColour(colour));
  }
  if (!describing_) field_.device()->DrawLine(x1, y1, x2, y2, colour, false);
}

// May run twice in one draw, first describing and then drawing, so whatever it changes must come
// out the same both times. In glyph mode coordinates are the field's own; otherwise they are in
// device units. Returns whether something was drawn.
bool FieldView::DrawParts(ETextTool* tool, const SRECT* clip, bool glyphMode) {
  (void)tool;
  EDevice* device = field_.device();
  SObject* object = field_.DisplayObject();
  FieldLayout& lay = layout();
  const uint32_t flags = field_.flags();
  const SRECT& bounds = lay.FieldBounds();
  bool drew = false;
  SRECT deviceClip;
  RectSetEmpty(&deviceClip);
  if (!glyphMode) {
    MatrixTransformRectFast(&lay.Transform(), &lay.TextRect(), &deviceClip);
    if (clip) RectIntersect(&deviceClip, clip, &deviceClip);
  }
  if ((flags & (RichEdit::kBorder | RichEdit::kBackground)) && !RectIsEmpty(&bounds)) {
    SRECT box = bounds;
    if (!glyphMode) {
      MatrixTransformRectFast(&lay.Transform(), &bounds, &box);
      if (clip) RectIntersect(&box, clip, &box);
      // The box lies wholly outside the clip, so the text is skipped as well.
      if (RectIsEmpty(&box)) return false;
    }
    if (digest_) {
      // Which of the two parts is drawn need not be mixed in here, as MixFrame has already hashed
      // the field's flags.
      digest_->Mix(0xB0B);
      digest_->MixRect(box);
      digest_->MixColour(TransformColour(borderColour));
      digest_->MixColour(TransformColour(backgroundColour));
    }
    if (!describing_) {
      device->DrawBorderAndBackground(box.xmin, box.ymin, box.xmax, box.ymax, borderColour, backgroundColour,
                                      (flags & RichEdit::kBorder) != 0, (flags & RichEdit::kBackground) != 0);
    }
    drew = true;
  }
  if (glyphMode && clipObject_) {
    if (digest_) digest_->MixRect(lay.TextRect());
    if (!describing_) device->GlyphModeClipRect(lay.TextRect());
  }
  // No test of describing_ is needed, as describing runs happen in glyph mode only.
  if (!glyphMode) device->ClipRect(deviceClip);
  drawClip_ = deviceClip;
  clipText_ = !glyphMode;
  // The index may point past the end once the text has shrunk. It is hashed again below because
  // MixFrame saw it before this clamp.
  if (vScroll_ > CalcMaxVScrollIndex()) vScroll_ = CalcMaxVScrollIndex();
  if (digest_) digest_->Mix(uint32_t(vScroll_));
  const bool defaultColour = object && object->GetBooleanProperty("useDefaultColor", 0);
  const int32_t height = lay.TextHeight();
  int64_t y = 0;
  // The scroll index is a visual line: a complex line may show from one of its later rows.
  int32_t first = 0, firstRow = 0;
  lay.CalcVisualRowOffset(vScroll_, first, firstRow);
  for (int32_t i = first; i < text().LineCount() && !field_.Aborting(); ++i) {
    ELineMetrics m;
    lay.CalcLineMetrics(i, &m);
    const int32_t fromRow = i == first ? firstRow : 0;
    if (fromRow > 0) {
      ELineMetrics row;
      lay.CalcRowMetrics(FieldLayout::VisualRow{i, 0}, &row);
      // The rows scrolled away take no space: a line of 3 rows of 240 that starts at row 2 counts
      // 720 - 480 = 240.
      m.height = int16_t(m.height - row.height * fromRow);
    }
    if (y >= height && i > first) break;
    // The first line is drawn even when it is too tall; later ones must fit, though their leading
    // may hang over. In a height of 560, a line at 300 with height 300 and leading 40 ends at
    // exactly 560 and is still drawn.
    if (i > first && y + m.height - m.leading > height) break;
    if (text().Line(i)->IsComplex()) {
      DrawComplexLine(i, int32_t(lay.OriginY() + y), m, defaultColour, fromRow);
    } else {
      DrawLine(i, int32_t(lay.OriginY() + y), m, defaultColour);
    }
    drew = true;
    y += m.height;
    if (y > height) break;
  }
  return drew;
}

// Cuts the line into runs of one format and one selection state, without tabs. In "ab", tab, "cd"
// with the d selected, the runs are "ab", "c" and "d". Each run takes its place from CalcXPos, not
// from the width of the run before.
void FieldView::DrawLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour) {
  FieldLayout& lay = layout();
  const FieldEditor& editor = field_.editor();
  ELine* l = text().Line(line);
  ExtendedLineMetrics ext;
  lay.CalcExtendedLineMetrics(line, &ext);
  const int32_t baseline = top + m.ascent;
  const int32_t visible = l->VisibleCount();
  const int32_t lineStart = text().CharIndexForStartOfLine(line);
  int32_t selFrom = 0, selTo = 0;
  editor.GetSel(selFrom, selTo);
  const bool password = (field_.flags() & RichEdit::kPassword) != 0;
  bool first = true;
  ECharFormat* current = text().currentFormat();
  // The caret's colour on a line that draws no run.
  SRGB lastColour = current ? current->colour : kBulletColour;
  int32_t i = 0;
  while (i < visible) {
    // A tab draws nothing, as its gap is already in the position of the next run. In a password
    // field it is masked like other characters.
    if (!password && l->chars[i].code == '\t') {
      ++i;
      continue;
    }
    const bool selected = lineStart + i >= selFrom && lineStart + i < selTo;
    int32_t end = i + 1;
    while (end < visible && l->chars[end].charFormat == l->chars[i].charFormat) {
      const bool tab = !password && l->chars[end].code == '\t';
      if (tab || (lineStart + end >= selFrom && lineStart + end < selTo) != selected) break;
      ++end;
    }
    const int32_t x1 = lay.CalcXPos(line, i, false) - hScroll_ + lay.OriginX();
    const int32_t x2 = lay.CalcXPos(line, end, false) - hScroll_ + lay.OriginX();
    if (first && ext.para->bullet && text().StartsParagraph(line)) DrawBullet(line, baseline);
    first = false;
    ECharFormat* format = text().GetCharFormat(l->chars[i].charFormat);
    if (!format) format = current;
    // Comes after the bullet, which selects the format of the line's first character; that may
    // differ from this run's when tabs were skipped.
    lay.SelectFormat(l->chars[i].charFormat);
    SRGB colour = format->colour;
    int useDefault = UseDefaultColour(*format, defaultColour);
    if (selected) {
      // Filled before the text, which would otherwise be covered.
      Fill(x1, top, x2, top + m.height, kSelectionBox);
      colour = kSelectedText;
      // Keeps the host's default colour from replacing the white of selected text.
      useDefault = 0;
    }
    lastColour = format->colour;
    EChar* shown = l->chars + i;
    EChar* stars = nullptr;
    if (password) {
      stars = static_cast<EChar*>(AllocatorAlloc(field_.allocator(), sizeof(EChar) * size_t(end - i)));
      if (!stars) return;
      // The mask goes into a separate array, so the line's real characters stay unchanged. It is
      // also told where the run starts in the whole text, not just in the line.
      editor.MaskPassword(shown, end - i, lineStart + i, stars);
      shown = stars;
    }
    Text(x1, baseline, shown, end - i, colour, useDefault);
    AllocatorFree(stars);
    if (format->style & ECharFormat::kStyleUnderline) {
      // Half the descent below the baseline: ascent 180 and descent 60 put it 210 below the top.
      const int32_t underline = top + m.ascent + m.descent / 2;
      Line(x1, underline, x2, underline, format->colour);
    }
    i = end;
  }
  DrawCaret(line, top, m, lineStart, lastColour);
}

// The caret: on its line while nothing is selected, in an editable field that host input
// edits, in the blink phase that shows it and unless the host hides it.
void FieldView::DrawCaret(int32_t line, int32_t top, const ELineMetrics& m, int32_t lineStart, SRGB colour) {
  const FieldEditor& editor = field_.editor();
  const int32_t caret = editor.Caret();
  if (editor.HasSelection() || field_.IsReadOnly() || (field_.flags() & RichEdit::kHideCaret) ||
      !editor.IsInputActive()) {
    return;
  }
  TextFieldHost* host = field_.FieldHost();
  if (host && !host->CursorVisible()) return;
  int32_t row = 0, col = 0;
  text().IndexToRowCol(caret, row, col);
  // A caret at the end of the text may map to a row past the last one; it is then shown after the
  // last line's final character.
  if (row >= text().LineCount()) {
    row = text().LineCount() - 1;
    col = text().Line(row)->count;
  }
  if (row != line || caret < lineStart) return;
  FieldLayout& lay = layout();
  EDevice* device = field_.device();
  const int32_t x = lay.CalcXPos(line, col, false) - hScroll_ + lay.OriginX();
  Line(x, top, x, top + m.ascent + m.descent, colour);
  SPOINT at{x, top};
  const bool glyphMode = device->lockMode() == EDevice::kGlyphMode;
  // caretScreen_ is kept in device units. Outside glyph mode the point already is in them.
  if (glyphMode) MatrixTransformPoint(&lay.Transform(), &at, &at);
  caretScreen_ = at;
  caretShown_ = true;
}

// Reads the line's first character, so the line must not be empty. The bullet takes that
// character's font but is always black, and it stands kBulletOffset to the left of the text.
void FieldView::DrawBullet(int32_t line, int32_t baseline) {
  FieldLayout& lay = layout();
  const ELine* l = text().Line(line);
  const EChar bullet = {field_.version() >= kVersionUnicodeBullet ? kBullet : kLocalBullet, l->chars[0].charFormat,
                        l->chars[0].paraFormat};
  const int32_t x =
      lay.CalcXPos(line, 0, false) - lay.TransformScalar(FieldLayout::kBulletOffset, false) - hScroll_ + lay.OriginX();
  lay.SelectFormat(bullet.charFormat);
  Text(x, baseline, &bullet, 1, kBulletColour, 0);
}

// Only the first visual line is indented.
void FieldView::DrawComplexLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour,
                                int32_t firstRow) {
  FieldLayout& lay = layout();
  ELine* l = text().Line(line);
  ExtendedLineMetrics ext;
  lay.CalcExtendedLineMetrics(line, &ext);
  const EParaFormat* para = ext.para ? ext.para : &text().DefaultParaFormat();
  const int32_t indent = text().StartsParagraph(line) ? lay.TransformScalar(para->indent, false) : 0;
  // Worked out anew because m.height covers all the line's rows that still show, not one.
  const int32_t rowHeight = int32_t(m.ascent) + m.descent + m.leading;
  ECharFormat* format = l->format ? l->format : text().GetCharFormat(l->chars[0].charFormat);
  if (!format) format = text().currentFormat();
  // Must come before the rows are measured and drawn, as both use the format selected in the
  // device.
  lay.SelectLineFormat(l);
  const int useDefault = UseDefaultColour(*format, defaultColour);
  int32_t offset = 0;
  for (int32_t row = 0; row < l->visualLines; ++row) {
    const int32_t count = l->visualLengths[row];
    if (row < firstRow) {
      // The rows lie one after another in the visual characters, so a hidden row must still move
      // the offset on.
      offset += count;
      continue;
    }
    const int32_t width = lay.VisualRowWidth(l, offset, count);
    // The start includes the paragraph's indent, which later rows give back: start 360 with indent
    // 200 and no margin puts them at 160.
    int64_t left = int64_t(ext.start) + ext.leftMargin - (row > 0 ? indent : 0);
    const int64_t room = int64_t(lay.TextWidth()) - ext.rightMargin - left;
    int64_t x = left;
    // Right alignment keeps one unit free at the edge: room 1000 and width 300 move the row by
    // 699, where centring moves it by 350. A row wider than the room stays at the left.
    if (para->align == EParaFormat::kRight && room - width - 1 > 0) x += room - width - 1;
    if (para->align == EParaFormat::kCentre && room - width > 0) x += (room - width) >> 1;
    const int32_t x1 = int32_t(x) - hScroll_ + lay.OriginX();
    // Counted from the first row shown, so that row sits at the top whatever was scrolled away
    // above it.
    const int32_t rowTop = top + (row - firstRow) * rowHeight;
    Text(x1, rowTop + m.ascent, l->visual + offset, count, format->colour, useDefault);
    if (format->style & ECharFormat::kStyleUnderline) {
      const int32_t underline = rowTop + m.ascent + m.descent / 2;
      Line(x1, underline, x1 + width, underline, format->colour);
    }
    offset += count;
  }
}
