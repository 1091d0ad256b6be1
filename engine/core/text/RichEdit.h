// RichEdit: the text engine behind one edit-text display object, or behind a detached field
// that measures text. It reads the field's record, owns its text device, and composes the
// pieces that do the work: the text and its formats (FieldText), the layout (FieldLayout),
// editing and selection (FieldEditor), the view that scrolls and draws (FieldView), the
// binding to a script variable (FieldBinding), the style sheet and links (FieldStyleSheet)
// and the inline images (FieldImages). The display list, natives and navigation call the
// forwarding methods below; the pieces call each other through the field.
#ifndef VIREO_CORE_TEXT_RICHEDIT_H
#define VIREO_CORE_TEXT_RICHEDIT_H

#include "core/text/ECharFormat.h"
#include "core/text/ETextOwner.h"
#include "core/text/EditTextTable.h"
#include "core/text/FieldBinding.h"
#include "core/text/FieldEditor.h"
#include "core/text/FieldImages.h"
#include "core/text/FieldLayout.h"
#include "core/text/FieldStyleSheet.h"
#include "core/text/FieldText.h"
#include "core/text/FieldView.h"
#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class EDevice;
class HostKey;
class ScriptObject;
struct SObject;
struct ETextTool;
class TextFieldHost;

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
  static constexpr int kAbortCorrupt = 3;
  static constexpr int kAbortMemory = 1;

  enum AutoSize : uint8_t { kAutoSizeNone = 0, kAutoSizeLeft = 1, kAutoSizeCentre = 2, kAutoSizeRight = 3 };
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

  // A field of a placed edit-text character, shown by the host's player; Init reads its record.
  RichEdit(SObject* object, TextFieldHost* host);
  // A detached field that measures text in the format (null: the default format).
  RichEdit(TextFieldHost* host, const ECharFormat* format, int version);
  ~RichEdit() override;
  RichEdit(const RichEdit&) = delete;
  RichEdit& operator=(const RichEdit&) = delete;

  // False when the field could not be made (no memory, no device, a corrupt record).
  bool IsValid() const { return valid_; }

  // The pieces.
  FieldText& text() { return text_; }
  const FieldText& text() const { return text_; }
  FieldLayout& layout() { return layout_; }
  const FieldLayout& layout() const { return layout_; }
  FieldEditor& editor() { return editor_; }
  const FieldEditor& editor() const { return editor_; }
  FieldView& view() { return view_; }
  const FieldView& view() const { return view_; }
  FieldBinding& binding() { return binding_; }
  FieldStyleSheet& styleSheet() { return styleSheet_; }
  const FieldStyleSheet& styleSheet() const { return styleSheet_; }
  FieldImages& images() { return images_; }

  // What every piece reads of the field.
  Allocator* allocator() const { return allocator_; }
  EDevice* device() const { return device_; }
  int version() const { return version_; }
  uint32_t flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetWordWrap(bool on);
  bool IsReadOnly() const { return (flags_ & kReadOnly) != 0 || styleSheet_.HasStyleSheet(); }
  int CalcRichEditVersion() const;

  // ETextOwner.
  int ContentVersion() const override { return version_; }
  TextFieldHost* FieldHost() const override { return host_; }
  bool UsesEmbeddedOutlines() const override;
  ScriptThread* Timeline() const override;
  MATRIX Transform() const override { return layout_.Transform(); }
  SRGB TransformColour(SRGB colour) const override { return view_.TransformColour(colour); }
  const SShapeContext* ShapeContext() const override { return view_.ShapeContext(); }
  SShapeObject* ShapeObject() const override { return view_.ShapeObject(); }
  SShapeObject* BorderObject() const override { return view_.BorderObject(); }
  SShapeObject* ClipObject() const override { return view_.ClipObject(); }
  bool CharacterBounds(SRECT* bounds) const override;
  bool SurfaceOrigin(SPOINT* origin) const override { return view_.SurfaceOrigin(origin); }
  int CharFormatCount() const override { return text_.CharFormatCount(); }
  ECharFormat* CharFormatAt(int index) const override { return text_.GetCharFormat(index); }

  // BoundTextField.
  // Shows the text: imported as HTML when flags ask for it in an HTML field, and always with
  // a style sheet; HTML text that shows already is left alone.
  void SetBuffer(const char* text, int flags) override;
  void UpdateVariableName() override { binding_.UpdateVariableName(); }
  void AutoScroll() override { view_.FindCursor(); }
  int32_t VScrollIndex() const override { return view_.VScrollIndex(); }
  int32_t MaxVScrollIndex() const override { return const_cast<FieldView&>(view_).CalcMaxVScrollIndex(); }
  void SetVScrollIndex(int32_t index) override { view_.SetVScrollIndex(index); }
  SObject* DisplayObject() const override { return object_; }

  // Text in and out.
  // Empties the text, the selection and the scroll position.
  void ClearAll();
  void SetText(const char* text);
  // A new string of the field's text (the caller frees it through the player's allocator).
  char* GetBuffer();
  // The text from..to as HTML: a new string from the field's allocator, null without memory.
  char* GetHtmlText(int32_t from, int32_t to);

  // Events for the field's script object: "onChanged" after the text changed, and
  // "onScroller" when a scroll value changed (queued for the next script run).
  void QueueChangedEvent();
  void QueueScrollerEvent();

  // Forwarded to the text (FieldText).
  char* GetText(int32_t from, int32_t to, const char* newline) { return text_.GetText(from, to, newline); }
  int32_t TextLength() const { return text_.TextLength(); }
  int32_t LineCount() const { return text_.LineCount(); }
  ELine* Line(int32_t row) const { return text_.Line(row); }
  void IndexToRowCol(int32_t index, int32_t& row, int32_t& col) const { text_.IndexToRowCol(index, row, col); }
  int32_t RowColToIndex(int32_t row, int32_t col) const { return text_.RowColToIndex(row, col); }
  // The characters of the row; row -1 is the caret's.
  int32_t LineLength(int32_t row) const;
  bool GetAt(int32_t index, EChar& out) const { return text_.GetAt(index, out); }
  uint16_t GetAt(int32_t index) const { return text_.GetAt(index); }
  int32_t CharIndexForStartOfLine(int32_t row) const { return text_.CharIndexForStartOfLine(row); }
  int32_t CopyWideText(uint16_t* buffer, int32_t size, int32_t from, int32_t to) const {
    return text_.CopyWideText(buffer, size, from, to);
  }
  ECharFormat* GetCharFormat(int32_t index) const { return text_.GetCharFormat(index); }
  EParaFormat* GetParaFormat(int32_t index) const { return text_.GetParaFormat(index); }
  int32_t FindCharFormat(const ECharFormat& format) { return text_.FindCharFormat(format); }
  int32_t FindParaFormat(const EParaFormat& format) { return text_.FindParaFormat(format); }
  ECharFormat& CurrentFormat() { return text_.CurrentFormat(); }
  EParaFormat& DefaultParaFormat() { return text_.DefaultParaFormat(); }
  void FlushCachedMetrics() { text_.FlushCachedMetrics(); }
  // A measuring field draws on the outlines of its font when the movies hold that font, as
  // a field showing the same text with embedded fonts would.
  void UseOutlinesOfContentFont();
  void SetTextColor(SRGB colour) {
    text_.SetTextColor(colour);
    if (layout_.IsComplexField()) layout_.SetComplexTextColor(colour);
  }
  bool SetPlainTextMode(bool plain) { return text_.SetPlainTextMode(plain); }

  // Forwarded to the layout (FieldLayout).
  void CheckTransform() { layout_.CheckTransform(); }
  void SetTransform(const MATRIX& m) { layout_.SetTransform(m); }
  void SetFieldBounds(const SRECT& bounds) { layout_.SetFieldBounds(bounds); }
  const SRECT& FieldBounds() const { return layout_.FieldBounds(); }
  const SRECT& GetCharacterBounds() { return layout_.GetCharacterBounds(); }
  void SetAutoSizeMode(int mode) { layout_.SetAutoSizeMode(mode); }
  int autoSizeMode() const { return layout_.autoSizeMode(); }
  void LayoutText(int32_t firstLine, int32_t keepLines) { layout_.LayoutText(firstLine, keepLines); }
  void RelayoutFrom(int32_t line) { layout_.RelayoutFrom(line); }
  void CalcLineMetrics(int32_t line, ELineMetrics* metrics) { layout_.CalcLineMetrics(line, metrics); }
  int32_t CalcXPos(int32_t line, int32_t index, bool noAlign) { return layout_.CalcXPos(line, index, noAlign); }
  int32_t GetSingleFontHeight() { return layout_.GetSingleFontHeight(); }
  int32_t CalcLineY(int32_t line) { return layout_.CalcLineY(line); }
  int32_t CalcLineFromY(int32_t y) { return layout_.CalcLineFromY(y); }
  int32_t CalcTextWidth() { return layout_.CalcTextWidth(); }
  int32_t CalcTextHeight() { return layout_.CalcTextHeight(); }
  int32_t CalcComplexTextWidth(int32_t line) { return layout_.CalcComplexTextWidth(line); }
  bool IsComplexField() const { return layout_.IsComplexField(); }
  // The rows the field scrolls by (a complex line counts each row the host cut it into).
  int32_t GetTotalVisualLines() const { return layout_.GetTotalVisualLines(); }
  bool DrawsDeviceText() const { return layout_.DrawsDeviceText(); }
  bool LaysOutGlyphs() const { return layout_.LaysOutGlyphs(); }
  SPOINT FieldPointFromDevice(SPOINT device, const MATRIX& toDevice, int shift) const {
    return layout_.FieldPointFromDevice(device, toDevice, shift);
  }

  // Forwarded to the view (FieldView).
  int32_t CalcMaxVScrollIndex() { return view_.CalcMaxVScrollIndex(); }
  int32_t CalcMaxVScroll() { return view_.CalcMaxVScroll(); }
  int32_t CalcMaxHScroll() { return view_.CalcMaxHScroll(); }
  int32_t CalcVisibleLines() { return view_.CalcVisibleLines(); }
  void SetHScroll(int32_t x) { view_.SetHScroll(x); }
  int32_t hScroll() const { return view_.hScroll(); }
  void FindCursor() { view_.FindCursor(); }
  void NotifyScroller() { view_.NotifyScroller(); }
  bool Draw(ETextTool* tool, const SRECT* clip) { return view_.Draw(tool, clip); }
  void SetShapeTargets(const SShapeContext* context, SShapeObject* glyphs, SShapeObject* border, SShapeObject* clip) {
    view_.SetShapeTargets(context, glyphs, border, clip);
  }
  void SetSurfaceOrigin(bool inSurface, SPOINT origin) { view_.SetSurfaceOrigin(inSurface, origin); }
  void SetColorTransform(const ColorTransform* cxform) { view_.SetColorTransform(cxform); }
  SShapeObject* BorderShape() { return view_.BorderShape(); }
  SShapeObject* ClipShape() { return view_.ClipShape(); }
  bool HasEdges() const { return view_.HasEdges(); }
  void FreeCache(ChunkAllocator* edgePool, ChunkAllocator* fillPool) { view_.FreeCache(edgePool, fillPool); }
  void SetOwnsPasses(bool owns) { view_.SetOwnsPasses(owns); }
  void SetDrawOwnsPass(bool owns) { view_.SetDrawOwnsPass(owns); }
  bool PassReplayed() const { return view_.PassReplayed(); }
  const ColorTransform& ReplayedColorTransform() const { return view_.ReplayedColorTransform(); }
  void TranslateEdges(int32_t dx, int32_t dy) { view_.TranslateEdges(dx, dy); }
  bool CaretScreenPosition(SPOINT& point) const { return view_.CaretScreenPosition(point); }

  // Forwarded to the editor (FieldEditor).
  int32_t SelectionAnchor() const { return editor_.SelectionAnchor(); }
  int32_t Caret() const { return editor_.Caret(); }
  void GetSel(int32_t& from, int32_t& to) const { editor_.GetSel(from, to); }
  void SetSel(int32_t anchor, int32_t caret, bool noScroll = false) { editor_.SetSel(anchor, caret, noScroll); }
  void SetSelection(int32_t anchor, int32_t caret) { editor_.SetSelection(anchor, caret); }
  void SelectAll() { editor_.SelectAll(); }
  void MoveCursor(int32_t position) { editor_.MoveCursor(position); }
  int32_t Insert(const char* text, int32_t length, bool typed) { return editor_.Insert(text, length, typed); }
  int32_t Insert(const uint16_t* text, int32_t count, bool typed) { return editor_.Insert(text, count, typed); }
  void KeyDown(int32_t code) { editor_.KeyDown(code); }
  bool Delete(int32_t from, int32_t to, bool typed) { return editor_.Delete(from, to, typed); }
  bool DeleteSelection() { return editor_.DeleteSelection(); }
  void ReplaceText(int32_t from, int32_t to, const uint16_t* text, int32_t count) {
    editor_.ReplaceText(from, to, text, count);
  }
  void ReplaceText(int32_t from, int32_t to, const char* text, int32_t length) {
    editor_.ReplaceText(from, to, text, length);
  }
  int32_t InsertConversionString(const uint16_t* text, int32_t count, bool committed) {
    return editor_.InsertConversionString(text, count, committed);
  }
  void SetConversionStyle(uint32_t value, uint32_t mask) { editor_.SetConversionStyle(value, mask); }
  int32_t ConversionRunStart() const { return editor_.ConversionRunStart(); }
  int32_t ConversionRunLength() const { return editor_.ConversionRunLength(); }
  void SetConversionRun(int32_t start, int32_t length) { editor_.SetConversionRun(start, length); }
  int32_t maxChars() const { return editor_.maxChars(); }
  void SetMaxChars(int32_t most) { editor_.SetMaxChars(most); }
  bool SetRestrict(const uint16_t* text, int32_t count) { return editor_.SetRestrict(text, count); }
  void ClearRestrict() { editor_.ClearRestrict(); }
  const uint16_t* RestrictText(int32_t& count) const { return editor_.RestrictText(count); }
  bool InsertModeOn() const { return editor_.InsertModeOn(); }
  bool HandleKeyPress(HostKey* key) { return editor_.HandleKeyPress(key); }
  void DoMouse(int32_t x, int32_t y, int kind, bool shift = false) { editor_.DoMouse(x, y, kind, shift); }
  bool AutoScroll(int32_t x, int32_t y) { return editor_.AutoScroll(x, y); }
  bool IsTrackingMouse() const { return editor_.IsTrackingMouse(); }
  void SetInputActive(bool active) { editor_.SetInputActive(active); }

  // Forwarded to the binding (FieldBinding).
  const char* VariableName() const { return binding_.VariableName(); }
  const char* CanonicalName() const { return binding_.CanonicalName(); }
  void SetBaseVariableName(const char* name) { binding_.SetBaseVariableName(name); }
  void UpdateFromVariable() { binding_.UpdateFromVariable(); }
  void UpdateToVariable() { binding_.UpdateToVariable(); }

  // Forwarded to the style sheet and links (FieldStyleSheet).
  bool HasStyleSheet() const { return styleSheet_.HasStyleSheet(); }
  const ScriptAtom& GetStyleSheet() const { return styleSheet_.GetStyleSheet(); }
  ScriptObject* GetStylesObject() const { return styleSheet_.GetStylesObject(); }
  void SetStyleSheet(const ScriptAtom& value) { styleSheet_.SetStyleSheet(value); }
  void UpdateStyleSheet() { styleSheet_.UpdateStyleSheet(); }
  void ReleaseStyleSheet() { styleSheet_.ReleaseStyleSheet(); }
  void UpdateAnchorStyle(SPOINT local, bool mouseDown) { styleSheet_.UpdateAnchorStyle(local, mouseDown); }
  bool HasLinks() const { return styleSheet_.HasLinks(); }
  void OnAnchorPressed(const char* url, const char* target) { styleSheet_.OnAnchorPressed(url, target); }
  bool LinkRunAt(SPOINT local, int32_t* start, int32_t* end) { return styleSheet_.LinkRunAt(local, start, end); }
  const char* AnchorFromPos(int32_t x, int32_t y, const char*& target) {
    return styleSheet_.AnchorFromPos(x, y, target);
  }

  // Forwarded to the inline images (FieldImages).
  ImageTag* AddImageTag(const ImageTagSpec& spec) { return images_.AddImageTag(spec); }
  ImageTag* GetImageTagList() const { return images_.GetImageTagList(); }
  void PlaceImageTags() { images_.PlaceImageTags(); }
  void DeleteImages(int32_t from, int32_t to) { images_.DeleteImages(from, to); }
  bool CreateClipperAndScaleDownloadedObject(SObject* clip, int32_t naturalWidth, int32_t naturalHeight) {
    return images_.CreateClipperAndScaleDownloadedObject(clip, naturalWidth, naturalHeight);
  }
  ImageTag* FindImageTagForClip(const SObject* object) const { return images_.FindImageTagForClip(object); }
  const ImageTag* GetImageUnderMouse(SPOINT point) { return images_.GetImageUnderMouse(point); }

 private:
  // The pieces and the HTML reader and writer use what the field knows of its player, its
  // record and its fonts.
  friend class FieldText;
  friend class FieldLayout;
  friend class FieldEditor;
  friend class FieldView;
  friend class FieldBinding;
  friend class FieldStyleSheet;
  friend class FieldImages;
  friend class HtmlImporter;
  friend class HtmlExporter;

  void Construct(const ECharFormat* format);
  bool Init();
  // The record's font as the current format.
  void GetFontDesc();
  // A new character format of the platform; null without memory.
  ECharFormat* NewFormat() const;
  void AbortPlayer(int code) const;
  bool Aborting() const;
  // The language of the record's font, and the player's code page: what line breaks follow.
  int FontLanguage() const;
  int CodePage() const;
  bool IsSelectable() const { return !(flags_ & kNoSelect); }
  // The display object is drawn again.
  void Modify();
  void QueueFieldEvent(int method);
  // SetBuffer without its check for unchanged text.
  void ReplaceBuffer(const char* text, bool asHtml);
  void ImportHtml(const char* text);

  TextFieldHost* host_ = nullptr;
  Allocator* allocator_ = nullptr;
  SObject* object_ = nullptr;
  EDevice* device_ = nullptr;
  bool valid_ = false;
  bool formatGiven_ = false;
  int version_ = 9;
  uint32_t flags_ = 0;

  // The field's parts, each made with the field it belongs to.
  FieldText text_{*this};
  FieldLayout layout_{*this};
  FieldEditor editor_{*this};
  FieldView view_{*this};
  FieldBinding binding_{*this};
  FieldStyleSheet styleSheet_{*this};
  FieldImages images_{*this};
};

#endif
