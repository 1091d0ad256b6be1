// RichEdit: the text engine behind one edit-text display object, or behind a detached field
// that measures text. It owns the text as lines of EChar, the character and paragraph
// formats they index, the geometry, scroll state and selection, the binding to a script
// variable and the text device that measures and draws it.
#ifndef VIREO_CORE_TEXT_RICHEDIT_H
#define VIREO_CORE_TEXT_RICHEDIT_H

#include "core/text/ECharFormat.h"
#include "core/text/EditTextTable.h"
#include "core/text/ETextOwner.h"
#include "core/text/ELine.h"
#include "core/text/EParaFormat.h"
#include "core/text/ImageTag.h"
#include "core/swf/ShapeParser.h"
#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"
#include "script/ScriptAtom.h"

#include <cstdint>
#include <climits>

class Allocator;
class CorePlayer;
class EDevice;
class GlintKey;
class GlintString;
class ScriptPlayer;
struct SCharacter;
class RestrictMap;
class EFormatStack;
class ScriptObject;
struct SObject;
struct ETextTool;

// The part of a line that was measured: its paragraph, where its text starts and the
// margins around it, all in the field's units.
struct ExtendedLineMetrics {
  const EParaFormat* para = nullptr;
  int32_t start = 0;        // indent (first line of a paragraph) + block indent + bullet indent
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  RunList* runs = nullptr;
};

class RichEdit : public ETextOwner, public BoundTextField {
 public:
  // Field flags: the low half is the DefineEditText flag word.
  static constexpr uint32_t kHasFont = 0x1;
  static constexpr uint32_t kHasMaxLength = 0x2;
  static constexpr uint32_t kHasTextColour = 0x4;
  static constexpr uint32_t kReadOnly = 0x8;
  static constexpr uint32_t kPassword = 0x10;
  static constexpr uint32_t kMultiline = 0x20;
  static constexpr uint32_t kWordWrap = 0x40;
  static constexpr uint32_t kHasText = 0x80;
  static constexpr uint32_t kUseOutlines = 0x100;
  static constexpr uint32_t kHtml = 0x200;
  static constexpr uint32_t kWasStatic = 0x400;
  static constexpr uint32_t kBorder = 0x800;
  static constexpr uint32_t kNoSelect = 0x1000;
  static constexpr uint32_t kHasLayout = 0x2000;
  static constexpr uint32_t kAutoSize = 0x4000;
  static constexpr uint32_t kBackground = 0x8000;
  static constexpr uint32_t kHideCaret = 0x10000;
  static constexpr uint32_t kScriptHScroll = 0x80000;
  // Input restrictions the host sets: numeric, alpha, alphanumeric, Latin, non-Latin.
  static constexpr uint32_t kRestrictionBits = 0x1F00000;

  // Character and paragraph indexes are 8 bits wide.
  static constexpr int32_t kMaxFormats = 256;
  // Text keeps this far inside the field's bounds on every side (twips).
  static constexpr int32_t kTextInset = 40;
  static constexpr int32_t kBulletIndent = 720;
  static constexpr int32_t kBulletOffset = 360;
  static constexpr int kAbortCorrupt = 3;
  static constexpr int kAbortMemory = 1;

  enum AutoSize : uint8_t { kAutoSizeNone = 0, kAutoSizeLeft = 1, kAutoSizeCentre = 2, kAutoSizeRight = 3 };

  // A field of a placed edit-text character; Init reads its record.
  explicit RichEdit(SObject* object);
  // A detached field that measures text in the format (null: the default format).
  RichEdit(CorePlayer* player, const ECharFormat* format, int version);
  ~RichEdit() override;
  RichEdit(const RichEdit&) = delete;
  RichEdit& operator=(const RichEdit&) = delete;

  // False when the field could not be made (no memory, no device, a corrupt record).
  bool IsValid() const { return valid_; }

  // ETextOwner.
  int ContentVersion() const override { return version_; }
  CorePlayer* Player() const override { return player_; }
  bool UsesEmbeddedOutlines() const override;
  ScriptThread* Timeline() const override;
  MATRIX Transform() const override { return transform_; }
  SRGB TransformColour(SRGB colour) const override;
  const SShapeContext* ShapeContext() const override { return shapeContext_; }
  SShapeObject* ShapeObject() const override { return shapeObject_; }
  SShapeObject* BorderObject() const override { return borderObject_; }
  SShapeObject* ClipObject() const override { return clipObject_; }
  bool CharacterBounds(SRECT* bounds) const override;
  bool SurfaceOrigin(SPOINT* origin) const override;
  int CharFormatCount() const override { return charFormatCount_; }
  ECharFormat* CharFormatAt(int index) const override;

  // BoundTextField.
  void SetBuffer(const char* text, int flags) override;
  void UpdateVariableName() override;
  void AutoScroll() override { FindCursor(); }
  int32_t VScrollIndex() const override { return vScroll_; }
  int32_t MaxVScrollIndex() const override;
  void SetVScrollIndex(int32_t index) override;
  SObject* DisplayObject() const override { return object_; }

  // Model.
  int CalcRichEditVersion() const;
  void ClearAll();
  void SetText(const char* text);
  // A new string of the field's text (the caller frees it through the player's allocator).
  char* GetBuffer();
  // The text from..to: LF as newline ("\n" when null), CR left out; local code-page bytes
  // below version 6, UTF-8 from version 6. A new string, null without memory.
  char* GetText(int32_t from, int32_t to, const char* newline);
  int32_t TextLength() const { return textLength_; }
  int32_t LineCount() const { return lineCount_; }
  ELine* Line(int32_t row) const { return row >= 0 && row < lineCount_ ? lines_[row] : nullptr; }
  void IndexToRowCol(int32_t index, int32_t& row, int32_t& col) const;
  int32_t RowColToIndex(int32_t row, int32_t col) const;
  int32_t LineLength(int32_t row) const;
  bool GetAt(int32_t index, EChar& out) const;
  uint16_t GetAt(int32_t index) const;
  int32_t CharIndexForStartOfLine(int32_t row) const;
  // UTF-16 codes from..to without CR, always terminated; the count written.
  int32_t CopyWideText(uint16_t* buffer, int32_t size, int32_t from, int32_t to) const;
  bool InsertLine(int32_t at);
  void DeleteLines(int32_t first, int32_t last);

  // Formats.
  ECharFormat* GetCharFormat(int32_t index) const;
  EParaFormat* GetParaFormat(int32_t index) const;
  // The index of an equal entry, else of the appended copy; -1 when the table is full
  // (after dropping unused entries) or memory runs out.
  int32_t FindCharFormat(const ECharFormat& format);
  int32_t FindParaFormat(const EParaFormat& format);
  ECharFormat& CurrentFormat() { return *currentFormat_; }
  EParaFormat& DefaultParaFormat() { return defaultPara_; }
  void FlushCachedMetrics();
  void SetTextColor(SRGB colour);
  void SetAutoSizeMode(int mode);
  int autoSizeMode() const { return autoSize_; }
  bool IsReadOnly() const { return (flags_ & kReadOnly) != 0 || HasStyleSheet(); }
  uint32_t flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetWordWrap(bool on);
  int32_t maxChars() const { return maxChars_; }
  SRGB borderColour = {0, 0, 0, 0xFF};
  SRGB backgroundColour = {0xFF, 0xFF, 0xFF, 0xFF};

  // Variable binding.
  const char* VariableName() const { return variableName_; }
  const char* CanonicalName() const { return canonicalName_; }
  void SetBaseVariableName(const char* name);
  void UpdateFromVariable();
  void UpdateToVariable();

  // Geometry and layout.
  // The field's transform and text rectangle from its place on the display; relayout when
  // anything changed.
  void CheckTransform();
  // Sets the device transform directly (tests, measuring fields).
  void SetTransform(const MATRIX& m);
  void SetBounds(const SRECT& rect, bool force);
  void SetFieldBounds(const SRECT& bounds);
  const SRECT& FieldBounds() const { return bounds_; }
  void LayoutText(int32_t firstLine, int32_t keepLines);
  int32_t FastLessBuggyLineBreak(int32_t line, int32_t averageWidth);
  int32_t BreakLine(int32_t line);
  // Breaks the lines again from the line after an edit: the older breaker below version 7.
  void RelayoutFrom(int32_t line);
  // A character of a script the host lays out (Hebrew, Arabic, Devanagari, Thai).
  bool HoldsComplexScript() const;
  void PrelayoutText(int32_t firstLine, int32_t keepLines);
  int32_t TransformScalar(int32_t value, bool vertical) const;

  // Measuring.
  void CalcLineMetrics(int32_t line, ELineMetrics* metrics);
  bool CalcExtendedLineMetrics(int32_t line, ExtendedLineMetrics* metrics);
  // The x where the line's text starts (no alignment), relative to the text origin.
  int32_t LineStartX(int32_t line);
  // Width of characters from..to of the line: relative, or as the end x from the line's
  // start (absolute); alignment added unless noAlign.
  int32_t CalcStringSize(int32_t line, int32_t from, int32_t to, bool relative, bool noAlign);
  int32_t CalcXPos(int32_t line, int32_t index, bool noAlign);
  int32_t CalcPosFromX(int32_t line, int32_t x, bool noAlign);
  int32_t AlignOffset(int32_t line);
  int32_t GetSingleFontHeight();
  int32_t CalcLineY(int32_t line);
  int32_t CalcLineFromY(int32_t y);
  int32_t GetVScrollOffset() { return CalcLineY(vScroll_); }
  int32_t CalcTextWidth();
  int32_t CalcTextHeight();
  int32_t CalcVisibleLines();

  // Scrolling.
  int32_t CalcMaxVScrollIndex();
  int32_t CalcMaxVScroll();
  void SetVScroll(int32_t y);
  int32_t CalcMaxHScroll();
  int32_t GetHScrollPageSize() const;
  void SetHScroll(int32_t x);
  int32_t hScroll() const { return hScroll_; }
  void FindCursor();
  void NotifyScroller();
  void SetSelection(int32_t anchor, int32_t caret) {
    selStart_ = anchor;
    selEnd_ = caret;
  }

  // Editing (RichEditSelection.cpp, RichEditInsert.cpp, RichEditDelete.cpp, RichEditKeys.cpp,
  // RichEditMouse.cpp): the selection and caret, typing through the insertion filter,
  // deletion and replacement, the editing keys and pointer selection.
  // Host caret positions of MoveCursor.
  static constexpr int32_t kMoveTextStart = -1;
  static constexpr int32_t kMoveTextEnd = -2;
  static constexpr int32_t kMoveFirstLine = -3;
  static constexpr int32_t kMoveLastLine = -4;
  static constexpr int32_t kMovePageUp = -5;
  static constexpr int32_t kMovePageDown = -6;
  static constexpr int32_t kMoveLineStart = -7;
  static constexpr int32_t kMoveLineEnd = -8;
  // DoMouse kinds.
  enum MouseKind : uint8_t {
    kMouseDown = 0,
    kMouseDrag = 1,
    kMouseUp = 2,
    kMouseIgnored = 3,
    kMouseDoubleClick = 4,
    kMouseScrollStep = 5
  };
  // Button downs at one point closer than this (milliseconds) make a double click.
  static constexpr uint32_t kDoubleClickTime = 250;
  // Drag scrolling moves at most once per this many milliseconds.
  static constexpr uint32_t kAutoScrollInterval = 100;
  // Spare characters the shared buffer keeps when it is reallocated.
  static constexpr int32_t kBufferSpare = 50;

  int32_t SelectionAnchor() const { return selStart_; }
  int32_t Caret() const { return selEnd_; }
  // The selected range, from the smaller end to the larger.
  void GetSel(int32_t& from, int32_t& to) const;
  bool HasSelection() const { return selStart_ != selEnd_; }
  // Both ends clamped to the text; unless noScroll the caret is kept in view.
  void SetSel(int32_t anchor, int32_t caret, bool noScroll = false);
  void SelectAll();
  void CursorLeft(bool word, bool extend);
  void CursorRight(bool word, bool extend);
  void CursorHome(bool word, bool extend);
  void CursorEnd(bool word, bool extend);
  void CursorUp(bool word, bool extend);
  void CursorDown(bool word, bool extend);
  void CursorPageUp(bool word, bool extend);
  void CursorPageDown(bool word, bool extend);
  // A caret position asked for by the host: an index, or one of the kMove positions.
  void MoveCursor(int32_t position);
  // A break is allowed between characters i and i + 1 (the field's code page and language).
  bool LineBreakOK_Index(int32_t i) const;
  bool WordBreakOK_Index(int32_t i) const;

  // The characters inserted at the caret (the selection is replaced); typed input passes
  // the restrict string and the maximum length. 8-bit text is the content's encoding.
  int32_t Insert(const char* text, int32_t length, bool typed);
  int32_t Insert(const uint16_t* text, int32_t count, bool typed);
  // A typed character code: one local code-page byte below 256, else a character.
  void KeyDown(int32_t code);
  // Removes characters from..to; false when there was nothing to remove.
  bool Delete(int32_t from, int32_t to, bool typed);
  bool DeleteSelection();
  void DeleteKey(bool typed);
  void Backspace(bool typed);
  // Replaces from..to (clamped) by the text, in the formats of the first replaced character.
  void ReplaceText(int32_t from, int32_t to, const uint16_t* text, int32_t count);
  void ReplaceText(int32_t from, int32_t to, const char* text, int32_t length);
  // The host's composition replaces the pending conversion run (or the selection); an
  // uncommitted run takes the conversion format. The count inserted.
  int32_t InsertConversionString(const uint16_t* text, int32_t count, bool committed);
  // How uncommitted conversion text differs from the insertion format: for the bits of
  // mask, bold (0x1), italic (0x2) and underline (0x4) as value has them. The default
  // underlines.
  void SetConversionStyle(uint32_t value, uint32_t mask);
  int32_t ConversionRunStart() const { return conversionStart_; }
  int32_t ConversionRunLength() const { return conversionLength_; }
  void SetConversionRun(int32_t start, int32_t length);
  // The most characters typing may make (0: unlimited; negative: nothing can be typed).
  void SetMaxChars(int32_t most) { maxChars_ = most; }
  // The restrict string (UTF-16, null: no restriction; empty: nothing may be typed).
  bool SetRestrict(const uint16_t* text, int32_t count);
  void ClearRestrict();
  // The restrict string as set (null when there is none), and its length.
  const uint16_t* RestrictText(int32_t& count) const {
    count = restrictCount_;
    return restrictText_;
  }
  // Stores text in the lines as a view of one shared buffer (plain text) or as characters
  // each line owns (HTML); false without memory, the text unchanged.
  bool SetPlainTextMode(bool plain);
  bool IsPlainTextMode() const { return plainText_; }
  // Typed characters replace the ones after the caret while the player's insert mode is off.
  bool InsertModeOn() const;
  void ToggleInsertMode();

  // The editing keys of a selected field; always true.
  bool HandleKeyPress(GlintKey* key);
  // A pointer event at a point in the field's device coordinates.
  void DoMouse(int32_t x, int32_t y, int kind, bool shift = false);
  // One drag-scroll step toward the pointer while tracking outside the text; true when
  // anything moved.
  bool AutoScroll(int32_t x, int32_t y);
  bool IsTrackingMouse() const { return tracking_; }
  // Row and column under a point in field units; false when no line holds it.
  bool PosToRowCol(int32_t x, int32_t y, int32_t& row, int32_t& col);
  // The link URL under a point in field units (null when none; target receives its
  // target). The strings stay the field's.
  const char* AnchorFromPos(int32_t x, int32_t y, const char*& target);
  // The inline image under a point in field units, or null.
  const ImageTag* GetImageUnderMouse(SPOINT point);
  void HandleMouseUpEvent() {}
  // The caret's device position when last drawn (false until a draw showed it).
  bool CaretScreenPosition(SPOINT& point) const;
  // The field is the one host text input edits: its caret blinks with the player's phase.
  void SetInputActive(bool active) { inputActive_ = active; }
  bool IsInputActive() const { return inputActive_; }

  // Events for the field's script object: "onChanged" after the text changed, and
  // "onScroller" when a scroll value changed (queued for the next script run).
  void QueueChangedEvent();
  // The clock of double clicks and drag scrolling: the player's, modulo 2^31.
  uint32_t Now() const;

  // Auto-size: the field's bounds, grown or shrunk to the text.
  const SRECT& GetCharacterBounds();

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
  void SetSurfaceOrigin(bool inSurface, SPOINT origin) {
    inSurface_ = inSurface;
    surfaceOrigin_ = origin;
  }
  void SetColorTransform(const ColorTransform* cxform) { cxform_ = cxform; }
  // The field's own edges in glyph mode: border and background, and its clip rectangle.
  SShapeObject* BorderShape() { return &borderShape_; }
  SShapeObject* ClipShape() { return &clipShape_; }
  bool HasEdges() const { return borderShape_.edges || clipShape_.edges; }
  void FreeCache(ChunkAllocator* edgePool, ChunkAllocator* fillPool);
  void TranslateEdges(int32_t dx, int32_t dy);
  // Drawn by the host's device text rather than as glyph outlines.
  bool DrawsDeviceText() const;
  // Glyph mode: the layout is in twips and reaches the device through the field's transform;
  // otherwise it is in device pixels.
  bool LaysOutGlyphs() const;
  // A point in stage device units (frame-buffer pixels shifted left by the antialias shift)
  // in field units, given the field-to-device matrix.
  SPOINT FieldPointFromDevice(SPOINT device, const MATRIX& toDevice, int shift) const;
  EDevice* device() const { return device_; }
  int32_t TextWidth() const { return width_; }
  int32_t TextHeight() const { return height_; }

  // HTML text and style sheets (HtmlImport.cpp, HtmlExport.cpp, RichEditStyleSheet.cpp).
  // SetBuffer imports HTML when asked to for an HTML field, and always with a style sheet.
  // The text from..to as HTML: a new string from the field's allocator, null without memory.
  char* GetHtmlText(int32_t from, int32_t to);
  // Applies the style sheet's style of the name (a class is looked up as "." + name) to the
  // current character and paragraph formats and sets the stack's top display kind from it;
  // false when there is no style sheet or no such style.
  bool SelectStyle(const char* name, bool isTag, EFormatStack& stack);
  // The attached style sheet (a StyleSheet object, or undefined) and its "_styles" object.
  bool HasStyleSheet() const { return styleSheet_.GetScriptObject() != nullptr; }
  const ScriptAtom& GetStyleSheet() const { return styleSheet_; }
  ScriptObject* GetStylesObject() const;
  // Attaches a style sheet (anything but an object detaches it) and imports the text again.
  void SetStyleSheet(const ScriptAtom& value);
  // Imports the text again after a style changed: from the source kept when the style sheet
  // was attached (consumed), else from the field's own HTML.
  void UpdateStyleSheet();
  // Link hover and press styles of style-sheet fields: the point is in the field's units.
  void UpdateAnchorStyle(SPOINT local, bool mouseDown);
  // True when any character carries a link.
  bool HasLinks() const;
  // The link's URL request on the owning timeline ("_self" without a target).
  void OnAnchorPressed(const char* url, const char* target);
  // The link run under a point in the field's units; false over no link.
  bool LinkRunAt(SPOINT local, int32_t* start, int32_t* end);
  // Lets go of the style sheet value; done before the player's script state goes.
  void ReleaseStyleSheet();
  // Runs of whitespace in imported HTML text become one space (the condenseWhite property).
  bool condenseWhite = false;

  // Inline images: markup adds tags (AddImageTag) and then has them placed (PlaceImageTags)
  // as clips of the field's parent, each masked by a clipper, with text flowing around them.
  // The new tag, appended to the list; null without a source or memory.
  ImageTag* AddImageTag(const ImageTagSpec& spec);
  ImageTag* GetImageTagList() const { return images_.head(); }
  const ImageTagList& ImageTags() const { return images_; }
  // Places every tag that has no clip yet, then lays the text out around them.
  void PlaceImageTags();
  // Removes the images whose placeholder lies in from..to-1 (clips and clippers) and moves
  // the later ones back by the removed count.
  void DeleteImages(int32_t from, int32_t to);
  // A downloaded image arrived in its clip: sized, masked and the text laid out around it.
  // False when no tag of this field waits for the clip.
  bool CreateClipperAndScaleDownloadedObject(SObject* clip, int32_t naturalWidth, int32_t naturalHeight);
  // The tag whose clip or clipper is the object, which the display list is removing.
  ImageTag* FindImageTagForClip(const SObject* object) const { return images_.FindByClip(object); }
  // Images are deleted with the text they sit in unless this is off (host conversions).
  void SetDeleteImages(bool on) { deleteImages_ = on; }

  // Complex scripts: the host breaks each line and puts it in visual order; false when it
  // cannot, and the field is then laid out as ordinary text.
  bool ComplexLineBreak(int32_t firstLine, int32_t keepLines);
  // The widest visual line of a complex line (0 for an ordinary one).
  int32_t CalcComplexTextWidth(int32_t line);
  // Set for good once the field held complex script in content that lays it out.
  bool IsComplexField() const { return complex_; }

 private:
  friend class RichEditLayoutAccess;
  // HTML import and export work on the lines and format tables directly.
  friend class HtmlImporter;
  friend class HtmlExporter;

  void Construct(const ECharFormat* format);
  bool Init();
  bool ReadRecord();
  void GetFontDesc();
  void AbortPlayer(int code) const;
  bool Aborting() const;
  Allocator* allocator() const { return allocator_; }
  // Plain text into the lines: one view over the shared buffer, split at line breaks.
  bool SetPlainText(const char* text);
  bool DecodeText(const char* text, EChar** out, int32_t* count);
  void SelectFormat(int32_t index);
  // Width of count characters of the line from index from, in one format.
  void MeasureRun(int32_t line, int32_t from, int32_t count, int32_t formatIndex, int32_t& width);
  void MaskPassword(const EChar* chars, int32_t count, int32_t firstIndex, EChar* out) const;
  bool BuildRunList(int32_t line, ExtendedLineMetrics& ext);
  int32_t TabAdvance(const ExtendedLineMetrics& ext, int32_t x, int32_t formatIndex);
  bool StartsParagraph(int32_t line) const;
  const EParaFormat* ParaOf(int32_t line) const;
  int32_t EndX(int32_t line, int32_t count, int64_t stopAt = INT64_MAX);
  int64_t WalkLine(int32_t line, const ExtendedLineMetrics& ext, int32_t count, int64_t stopAt, RunList* out,
                   bool* complete);
  int32_t AvailableWidth(int32_t line);
  bool SplitLine(int32_t line, int32_t at);
  // A line the breaker did not split: split at an inner hard break, or joined with the
  // next line (kContinue: go on at i), else the index where the pass stops.
  static constexpr int32_t kContinue = -1;
  int32_t EndLineWithoutSplit(int32_t& i);
  bool JoinNext(int32_t line);
  int FontLanguage() const;
  int CodePage() const;
  bool HasEmptyLastLine() const;
  bool DropUnusedCharFormats();
  void ClampScroll();
  void DrawLine(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour);
  void DrawBullet(int32_t line, int32_t baseline, const ExtendedLineMetrics& ext);
  void DrawCaret(int32_t line, int32_t top, const ELineMetrics& m, int32_t lineStart, SRGB colour);
  ECharFormat* NewFormat();
  // Inline images (RichEditImages.cpp).
  bool CreateAndPlaceImageTag(ImageTag* tag);
  SObject* PlaceImageChild(SCharacter* character, int32_t depth, const char* name);
  bool CreateImageClipper(ImageTag* tag);
  bool RequestImage(ImageTag* tag);
  void ScaleImageClip(ImageTag* tag, SObject* clip);
  bool ImageClipLive(ImageTag* tag);
  void RemoveImageClips(ImageTag* tag);
  // Sets the line's image margins from the images beside it (lines before it are final).
  void ApplyImageMargins(int32_t line);
  // Moves the image clips to their lines at the current scroll.
  void PositionImages();
  void RelayoutAroundImages();
  int32_t FieldUnitsToTwips(int32_t value, bool vertical) const;

  // Complex scripts (RichEditComplex.cpp).
  bool LayOutComplexScript(int32_t firstLine, int32_t keepLines);
  void ClearComplexLayout();
  void ComplexLineMetrics(ELine* l);
  int32_t VisualRowWidth(const ELine* l, int32_t offset, int32_t count);
  void ComplexDraw(int32_t line, int32_t top, const ELineMetrics& m, bool defaultColour);

  CorePlayer* player_ = nullptr;
  Allocator* allocator_ = nullptr;
  SObject* object_ = nullptr;
  EDevice* device_ = nullptr;
  bool valid_ = false;
  int version_ = 9;

  EChar* buffer_ = nullptr;  // the shared buffer of plain-text mode
  int32_t bufferCapacity_ = 0;
  bool plainText_ = true;
  int32_t selStart_ = 0;
  int32_t selEnd_ = 0;
  char* canonicalName_ = nullptr;
  char* variableName_ = nullptr;
  char* initialText_ = nullptr;
  int32_t maxChars_ = 0;
  ECharFormat* currentFormat_ = nullptr;
  bool updatingFromVariable_ = false;
  uint32_t flags_ = 0;
  int8_t autoSize_ = kAutoSizeNone;

  MATRIX transform_;
  MATRIX inverse_;
  SRECT bounds_;      // the field bounds (twips)
  SRECT textRect_;    // bounds inset by the text inset, in the field's units
  SRECT visible_;     // visible part, in the field's units
  bool relayout_ = true;
  bool laidOutWrap_ = false;
  int32_t vScroll_ = 0;
  int32_t hScroll_ = 0;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t scaleX_ = 0x10000;  // 16.16
  int32_t scaleY_ = 0x10000;
  bool transformSet_ = false;

  ELine** lines_ = nullptr;
  int32_t lineCount_ = 0;
  int32_t lineCapacity_ = 0;
  EParaFormat defaultPara_;
  ECharFormat** charFormats_ = nullptr;
  int32_t charFormatCount_ = 0;
  int32_t charFormatCapacity_ = 0;
  EParaFormat** paraFormats_ = nullptr;
  int32_t paraFormatCount_ = 0;
  int32_t paraFormatCapacity_ = 0;
  int32_t textLength_ = 0;
  int32_t reportedScroll_ = -1;
  int32_t reportedMaxScroll_ = -1;
  int32_t reportedHScroll_ = -1;
  int32_t reportedMaxHScroll_ = -1;
  int32_t variableCounter_ = -1;

  const SShapeContext* shapeContext_ = nullptr;
  SShapeObject* shapeObject_ = nullptr;
  SShapeObject* borderObject_ = nullptr;
  SShapeObject* clipObject_ = nullptr;
  bool inSurface_ = false;
  SPOINT surfaceOrigin_{0, 0};
  const ColorTransform* cxform_ = nullptr;
  SRECT drawClip_{0, 0, 0, 0};
  SShapeObject borderShape_;
  SShapeObject clipShape_;
  bool clipText_ = false;

  // Style sheets and link styles (RichEditStyleSheet.cpp).
  struct AnchorStyleInfo {
    int state = 0;  // 0 none, 1 hover, 2 active
    int32_t start = 0;
    int32_t end = 0;
    EChar* saved = nullptr;  // the run's characters before its style was applied
  };
  void ImportHtml(const char* text);
  void ClearAnchorStyle();
  // SetBuffer without its check for unchanged text.
  void ReplaceBuffer(const char* text, bool asHtml);
  const char* LinkAt(int32_t index) const;
  int32_t CharAtPoint(SPOINT local);
  void RestoreAnchorRun();
  bool ApplyStyleToRange(const char* name, int32_t from, int32_t to);
  ScriptAtom styleSheet_;
  char* styleSheetSource_ = nullptr;
  AnchorStyleInfo anchor_;

  bool complex_ = false;

  // Inline images.
  ImageTagList images_;
  bool deleteImages_ = true;
  // Editing state and helpers (RichEdit*.cpp editing units).
  int32_t InsertWideString(const uint16_t* text, int32_t count, int32_t charFormat, int32_t paraFormat, bool typed,
                           bool mayOverwrite);
  int32_t InsertNewText(const uint16_t* text, int32_t count, bool typed, EChar* out, int32_t charFormat,
                        int32_t paraFormat);
  int32_t InlineInsert(const EChar* chars, int32_t count, bool overwrite);
  bool InlineDelete(int32_t from, int32_t to);
  int32_t InsertIntoLines(const EChar* chars, int32_t count, bool overwrite);
  // 8-bit text of the content's encoding as UTF-16 (count units); null without memory.
  uint16_t* WideFromContentText(const char* text, int32_t length, int32_t& count);
  bool MakeBufferWhole();
  void RepointLinesFrom(int32_t row, const EChar* oldBuffer, int32_t newLength);
  int32_t ReplaceableAt(int32_t index, int32_t count) const;
  void RelayoutAfterEdit(int32_t firstTouched);
  int32_t GetInsertionFormatIndices(int32_t& charFormat, int32_t& paraFormat);
  int32_t TypedRoom(int32_t count, bool overwrite) const;
  void AfterEdit();
  void QueueFieldEvent(int method);
  void QueueScrollerEvent();
  void MoveCaret(int32_t caret, bool extend);
  void SelectWordAt(int32_t index);
  // A pointer position in frame-buffer pixels in field units.
  bool MapToField(int32_t x, int32_t y, SPOINT& out) const;
  void TrackTo(const SPOINT& point, int kind);
  bool IsSelectable() const { return !(flags_ & kNoSelect); }

  RestrictMap* restrict_ = nullptr;
  uint16_t* restrictText_ = nullptr;
  int32_t restrictCount_ = 0;
  uint32_t conversionStyle_ = 0x4;
  uint32_t conversionMask_ = 0x4;
  int32_t conversionStart_ = -1;
  int32_t conversionLength_ = 0;
  bool tracking_ = false;
  bool buttonDown_ = false;
  bool pressInside_ = false;
  bool mouseTimeKnown_ = false;
  uint32_t lastMouseTime_ = 0;
  SPOINT lastMousePoint_{0, 0};
  uint32_t lastAutoScrollTime_ = 0;
  bool caretShown_ = false;
  SPOINT caretScreen_{0, 0};
  bool insertModeLocal_ = true;  // the insert mode of a field without a player
  bool inputActive_ = false;
};

#endif
