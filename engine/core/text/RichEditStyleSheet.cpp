// A field's style sheet: attaching it, the styles it gives the HTML import, the re-import
// after a change, the hover and press styles of links, and which link lies under a point.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "net/SecurityContext.h"
#include "script/ScriptObjectHandle.h"
#include "core/text/EFormatStack.h"
#include "core/text/HtmlText.h"
#include "core/text/StyleSheet.h"
#include "core/natives/NativeTextFormat.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString16.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Reads the styles a script style sheet holds and writes them into a field's character and
// paragraph formats. SelectStyle looks a tag or class up in the sheet's _styles object and
// ApplyTextStyle merges what it finds into the field's current formats, so properties a style
// leaves unset keep their earlier values. A new or changed sheet re-imports the field's HTML
// through ReplaceBuffer. Link hover and press styles work on the characters already laid out: the
// run's characters are saved in anchor_, restyled, and must be put back before another run or
// state is styled.
constexpr size_t kMaxStyleNameBytes = 255;
// The values of anchor_.state. UpdateAnchorStyle compares the state under the mouse with the
// stored one to tell whether the text needs restyling.
constexpr int kAnchorNone = 0;
constexpr int kAnchorHover = 1;
constexpr int kAnchorActive = 2;

// A property of a style object that is set (present, and neither undefined nor null).
const ScriptAtom* StyleValue(ScriptObject* style, const char* name) {
  // The result points into the style object's own slot, so callers read it at once and do not keep
  // it.
  ScriptVariable* slot = style->FindVariable(name);
  if (!slot || slot->value.IsUndefined() || slot->value.IsNull()) return nullptr;
  return &slot->value;
}

// The property's truth: a number that is not zero, or true.
bool StyleTruth(const ScriptAtom& value) { return value.IsNumeric() ? value.GetNumber() != 0 : value.GetBoolean(); }

// A string property as 8-bit text into out; false when unset or not a string.
bool StyleText(ScriptObject* style, const char* name, GlintString& out) {
  // On false, out is left as it was. ApplyCharStyle relies on the return value, since it reuses
  // one string for several properties.
  const ScriptAtom* value = StyleValue(style, name);
  StringRep16* body = value ? value->GetStringRep16() : nullptr;
  if (!body) return false;
  // A failed copy yields empty text but still returns true, because the property itself is a
  // string.
  char* text = body->Get8BitCopyOfStringData();
  out.Set(text ? text : "");
  if (text) body->GetAllocator()->Free(text);
  return true;
}

// Clamps before the cast, because converting a double outside the int32_t range is undefined in
// C++. Fractions of a twip are cut toward zero.
int32_t StyleTwips(double points) {
  const double twips = points * kHtmlTwipsPerPoint;
  return twips > INT32_MAX ? INT32_MAX : twips < INT32_MIN ? INT32_MIN : int32_t(twips);
}

void ApplyCharStyle(ScriptObject* style, ECharFormat& format, int version) {
  GlintString text(format.allocator, 32, 32);
  if (StyleText(style, "font", text)) format.SetFont(text.CStr(), version);
  if (const ScriptAtom* size = StyleValue(style, "size"); size && size->IsNumeric()) {
    // The size is held between kHtmlMinSize and kHtmlMaxSize while still positive, and only then
    // negated for SetSize.
    int64_t twips = StyleTwips(size->GetNumber());
    twips = twips < kHtmlMinSize ? kHtmlMinSize : twips > kHtmlMaxSize ? kHtmlMaxSize : twips;
    format.SetSize(-int32_t(twips));
  }
  if (const ScriptAtom* colour = StyleValue(style, "color"); colour && colour->IsNumeric()) {
    // The number packs red, green and blue from the high byte down: 0xFF8000 gives 255, 128 and 0.
    // Bits above the low 24 are dropped and alpha is always opaque.
    const uint32_t rgb = uint32_t(int64_t(colour->GetNumber()));
    format.colour = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF};
  }
  struct Bit {
    const char* name;
    uint32_t bit;
  };
  static constexpr Bit kBits[] = {{"bold", ECharFormat::kStyleBold},
                                  {"italic", ECharFormat::kStyleItalic},
                                  {"underline", ECharFormat::kStyleUnderline}};
  for (const Bit& bit : kBits) {
    // Three outcomes: an unset property leaves the inherited bit, a true one sets it, and a false
    // one clears it, so a style can turn off bold that came from outside.
    const ScriptAtom* value = StyleValue(style, bit.name);
    if (!value) continue;
    format.style = StyleTruth(*value) ? (format.style | bit.bit) : (format.style & ~bit.bit);
  }
  if (StyleText(style, "url", text)) format.SetLink(text.CStr());
  if (StyleText(style, "target", text)) format.SetWindow(text.CStr());
  // Comes last, since font, size and style bits may all have changed above.
  format.FlushCachedMetrics();
}

void ApplyParaStyle(ScriptObject* style, EParaFormat& format, Allocator* allocator) {
  GlintString align(allocator, 16, 16);
  // An alignment other than these three words leaves the paragraph's alignment as it was.
  if (StyleText(style, "align", align)) {
    if (GlintStrICmp(align.CStr(), "left") == 0) format.align = EParaFormat::kLeft;
    if (GlintStrICmp(align.CStr(), "right") == 0) format.align = EParaFormat::kRight;
    if (GlintStrICmp(align.CStr(), "center") == 0) format.align = EParaFormat::kCentre;
  }
  struct Margin {
    const char* name;
    int32_t EParaFormat::*value;
  };
  // Each row pairs a script property with the format member it fills. The loop below treats every
  // value as points and stores twips, and skips values that are not numbers.
  static constexpr Margin kMargins[] = {{"leftMargin", &EParaFormat::leftMargin},
                                        {"rightMargin", &EParaFormat::rightMargin},
                                        {"indent", &EParaFormat::indent},
                                        {"leading", &EParaFormat::leading},
                                        {"blockIndent", &EParaFormat::blockIndent}};
  for (const Margin& margin : kMargins) {
    const ScriptAtom* value = StyleValue(style, margin.name);
    if (value && value->IsNumeric()) format.*margin.value = StyleTwips(value->GetNumber());
  }
  if (const ScriptAtom* bullet = StyleValue(style, "bullet")) format.bullet = StyleTruth(*bullet);
}

// Block is the answer for an unset, non-string or unknown display value, so only "inline" and
// "none" change the flow.
int StyleDisplayOf(ScriptObject* style, Allocator* allocator) {
  GlintString display(allocator, 16, 16);
  if (!StyleText(style, "display", display)) return kStyleDisplayBlock;
  if (GlintStrICmp(display.CStr(), "inline") == 0) return kStyleDisplayInline;
  if (GlintStrICmp(display.CStr(), "none") == 0) return kStyleDisplayNone;
  return kStyleDisplayBlock;
}

}  // namespace

// Merges one style into both formats and returns its display kind. A null style changes nothing
// and counts as block. A style backed by native data is applied from that data alone; other
// objects are read property by property.
int ApplyTextStyle(ScriptObject* style, ECharFormat& charFormat, EParaFormat& paraFormat, int version) {
  if (!style) return kStyleDisplayBlock;
  // The class script keeps its styles as TextFormat objects, whose properties are native data.
  if (const NativeTextFormat* format = NativeTextFormat::Of(style)) {
    format->ApplyTo(charFormat, version);
    format->ApplyTo(paraFormat);
    return format->display;
  }
  ApplyCharStyle(style, charFormat, version);
  ApplyParaStyle(style, paraFormat, charFormat.allocator);
  return StyleDisplayOf(style, charFormat.allocator);
}

// Walks the display tree under root without recursion and re-imports each edit-text field attached
// to this sheet. Children come before siblings: if root holds A and B, and A holds C, the order is
// root, A, C, B. From C the walk climbs to A, which has B above it; from B it climbs to root and
// ends, so root's own siblings are never visited.
void UpdateStyleSheet(SObject* root, ScriptObject* sheet) {
  if (!root || !sheet) return;
  SObject* object = root;
  while (object) {
    RichEdit* field = object->Kind() == kCharacterEditText ? object->text : nullptr;
    if (field && field->GetStyleSheet().GetScriptObject() == sheet) field->UpdateStyleSheet();
    if (object->bottomChild) {
      object = object->bottomChild;
      continue;
    }
    while (object && object != root && !object->above) object = object->parent;
    object = object && object != root ? object->above : nullptr;
  }
}

// Looked up afresh on each call, so a replaced _styles object takes effect. Null when there is no
// sheet, no such variable, or its value is not an object.
ScriptObject* RichEdit::GetStylesObject() const {
  ScriptObject* sheet = styleSheet_.GetScriptObject();
  ScriptVariable* slot = sheet ? sheet->FindVariable("_styles") : nullptr;
  return slot ? slot->value.GetScriptObject() : nullptr;
}

// Returns false with the formats and the stack untouched when the sheet has no such style.
// Otherwise the style is merged into the current formats and its display kind goes to the stack's
// top entry.
bool RichEdit::SelectStyle(const char* name, bool isTag, EFormatStack& stack) {
  ScriptObject* styles = GetStylesObject();
  if (!styles || !name) return false;
  // The two extra bytes hold the leading dot and the terminator. Class "note" becomes ".note", tag
  // "p" stays "p", and a name over 255 bytes is cut to fit.
  char key[kMaxStyleNameBytes + 2];
  const size_t length = std::strlen(name) < kMaxStyleNameBytes ? std::strlen(name) : kMaxStyleNameBytes;
  size_t at = 0;
  if (!isTag) key[at++] = '.';
  std::memcpy(key + at, name, length);
  key[at + length] = '\0';
  ScriptVariable* slot = styles->FindVariableNoCase(key);
  ScriptObject* style = slot ? slot->value.GetScriptObject() : nullptr;
  if (!style) return false;
  stack.SetTopDisplayType(ApplyTextStyle(style, *currentFormat_, defaultPara_, version_));
  return true;
}

void RichEdit::SetStyleSheet(const ScriptAtom& value) {
  ScriptRuntime* runtime = player_ ? player_->scriptRuntime : nullptr;
  if (!runtime) return;
  // Drops the saved link characters without putting them back, as the re-import below replaces the
  // text.
  ClearAnchorStyle();
  if (value.GetScriptObject()) {
    // A value that is not an object detaches the sheet. Either way the new value must be in place
    // before UpdateStyleSheet, whose import looks its styles up there.
    styleSheet_.Copy(runtime->chunkMalloc, value);
  } else {
    styleSheet_.Reset(runtime->chunkMalloc);
  }
  UpdateStyleSheet();
}

void RichEdit::UpdateStyleSheet() {
  // Takes the kept source off the field first, so the field does not hold the pointer freed below.
  // With no kept source, the current text is exported as HTML and imported again.
  char* source = styleSheetSource_;
  styleSheetSource_ = nullptr;
  if (!source) source = GetHtmlText(0, textLength_);
  if (!source) return;
  ReplaceBuffer(source, true);
  AllocatorFree(source);
}

// Before the player's script state goes: the style sheet is a script value.
void RichEdit::ReleaseStyleSheet() {
  ClearAnchorStyle();
  AllocatorFree(styleSheetSource_);
  styleSheetSource_ = nullptr;
  if (styleSheet_.IsPlainWord()) return;
  ScriptRuntime* runtime = player_ ? player_->scriptRuntime : nullptr;
  if (runtime) styleSheet_.Reset(runtime->chunkMalloc);
}

// Only frees the record; the text keeps whatever style it shows. Call RestoreAnchorRun first when
// the characters must return to their former formats.
void RichEdit::ClearAnchorStyle() {
  AllocatorFree(anchor_.saved);
  anchor_ = AnchorStyleInfo();
}

// The format table keeps formats the text no longer uses: a link format counts only when a
// character still has it (most fields have none, and the search stops at the first).
bool RichEdit::HasLinks() const {
  // Has an entry for each value an 8-bit format index can take, so the scan below needs no range
  // check.
  bool linked[kMaxFormats] = {};
  bool any = false;
  for (int32_t i = 0; i < charFormatCount_; ++i) {
    linked[i] = charFormats_[i]->linkUrl.Length() > 0;
    any = any || linked[i];
  }
  for (int32_t i = 0; any && i < lineCount_; ++i) {
    for (int32_t j = 0; j < lines_[i]->count; ++j) {
      if (linked[lines_[i]->chars[j].charFormat]) return true;
    }
  }
  return false;
}

// Null for an index outside the text, a character without a link, and a character whose format
// carries image markup, even if it is linked.
const char* RichEdit::LinkAt(int32_t index) const {
  EChar c{0, 0, 0};
  if (!GetAt(index, c)) return nullptr;
  const ECharFormat* format = GetCharFormat(c.charFormat);
  return format && format->linkUrl.Length() > 0 && format->imageMarkup.Length() == 0 ? format->linkUrl.CStr() : nullptr;
}

// The character under a point in the field's units, or -1.
int32_t RichEdit::CharAtPoint(SPOINT local) {
  if (!RectPointIn(&textRect_, &local) || lineCount_ == 0) return -1;
  const int32_t y = local.y - originY_ + GetVScrollOffset();
  if (y < 0 || y >= CalcTextHeight() + GetVScrollOffset()) return -1;
  const int32_t row = CalcLineFromY(y);
  const int32_t x = local.x - originX_ + hScroll_;
  ELine* line = Line(row);
  if (!line || line->VisibleCount() == 0) return -1;
  // A point before the first visible character or past the last one misses, so the blank space
  // beside a short line is not part of a link.
  if (x < CalcXPos(row, 0, false) || x >= CalcXPos(row, line->VisibleCount(), false)) return -1;
  int32_t col = CalcPosFromX(row, x, false);
  // A position that begins right of the point is one too far. With characters starting at 0, 100
  // and 200 and x at 160, position 2 steps back to 1, the character that covers the point.
  if (col > 0 && CalcXPos(row, col, false) > x) --col;
  if (col >= line->VisibleCount()) col = line->VisibleCount() - 1;
  return CharIndexForStartOfLine(row) + col;
}

// Grows the run both ways from the character under the point while the URL stays the same. If
// characters 5 to 9 share a URL, a point on 7 gives start 5 and end 10, the end being exclusive.
// Only URLs are compared, so a format change inside a link does not split it, and touching links
// with equal URLs form one run. The outputs are not written on false.
bool RichEdit::LinkRunAt(SPOINT local, int32_t* start, int32_t* end) {
  const int32_t index = CharAtPoint(local);
  const char* url = index >= 0 ? LinkAt(index) : nullptr;
  if (!url) return false;
  int32_t first = index, last = index + 1;
  for (const char* other; first > 0 && (other = LinkAt(first - 1)) && std::strcmp(other, url) == 0;) --first;
  for (const char* other; last < textLength_ && (other = LinkAt(last)) && std::strcmp(other, url) == 0;) ++last;
  *start = first;
  *end = last;
  return true;
}

void RichEdit::OnAnchorPressed(const char* url, const char* target) {
  ScriptThread* timeline = Timeline();
  if (!player_ || !timeline || !url) return;
  Allocator* allocator = player_->MainAllocator();
  URLRequest request;
  request.url = CreateStr(allocator, url);
  request.target = CreateStr(allocator, target && *target ? target : "_self");
  // Either string may have failed, so the request is deleted as a whole to free the one that was
  // made.
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return;
  }
  // The link's request is the timeline's own: its sandbox, and its clip for asfunction: links.
  request.securityContext = timeline->securityContext;
  // The request takes its own reference here, and on the handle below, apart from those the
  // timeline holds.
  if (request.securityContext) request.securityContext->AddRef();
  ScriptObject* owner = timeline->GetScriptObject();
  request.handle = owner ? owner->GetHandle() : nullptr;
  if (request.handle) request.handle->AddRef();
  request.asfunctionAllowed = 1;
  player_->Requests().Add(&request);
}

// Puts the characters of the styled link run back as they were.
void RichEdit::RestoreAnchorRun() {
  if (!anchor_.saved) return;
  // Counts characters across all lines, matching the text indexes in anchor_. With start 12,
  // character 15 is restored from saved[3].
  int32_t index = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    ELine* line = lines_[i];
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < anchor_.start || index >= anchor_.end) continue;
      const EChar& saved = anchor_.saved[index - anchor_.start];
      // A table that dropped formats meanwhile keeps the character as it is.
      if (saved.charFormat < charFormatCount_ && saved.paraFormat < paraFormatCount_) line->chars[j] = saved;
      line->Flush();
    }
  }
}

void RichEdit::UpdateAnchorStyle(SPOINT local, bool mouseDown) {
  if (!HasStyleSheet()) return;
  int32_t start = 0, end = 0;
  const bool over = LinkRunAt(local, &start, &end);
  const int state = !over ? kAnchorNone : mouseDown ? kAnchorActive : kAnchorHover;
  // Mouse moves within the same link and button state stop here, without a new layout. Off any
  // link the run's ends are meaningless and are not compared.
  if (state == anchor_.state && (state == kAnchorNone || (start == anchor_.start && end == anchor_.end))) return;
  // The order matters: restoring reads the saved characters that clearing frees, and both come
  // before the new save. Going from hover to press, the plain characters are saved again, so
  // "A:active" is not laid over "A:hover".
  RestoreAnchorRun();
  ClearAnchorStyle();
  if (state != kAnchorNone) {
    anchor_.saved = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(end - start)));
    // Without memory for the copy the link is left unstyled, because a style that could not be
    // undone would stay in the text.
    if (anchor_.saved) {
      for (int32_t i = start; i < end; ++i) GetAt(i, anchor_.saved[i - start]);
      anchor_.state = state;
      anchor_.start = start;
      anchor_.end = end;
      ApplyStyleToRange(state == kAnchorActive ? "A:active" : "A:hover", start, end);
    }
  }
  // The style may have changed fonts or sizes, so cached widths and line breaks no longer hold. If
  // no transform is set yet, only relayout_ is left set.
  FlushCachedMetrics();
  relayout_ = true;
  if (transformSet_) LayoutText(0, 0);
  if (object_) object_->Modify();
}

// Each character of the range gets its format with the style applied.
bool RichEdit::ApplyStyleToRange(const char* name, int32_t from, int32_t to) {
  ScriptObject* styles = GetStylesObject();
  ScriptVariable* slot = styles ? styles->FindVariableNoCase(name) : nullptr;
  ScriptObject* style = slot ? slot->value.GetScriptObject() : nullptr;
  // Made only when the style exists, then reused for every character in the range and deleted at
  // the end.
  ECharFormat* format = style ? NewFormat() : nullptr;
  if (!format) return false;
  // A scratch format: ApplyTextStyle needs one, but the style's paragraph properties are
  // discarded, so hovering cannot change alignment or margins.
  EParaFormat para(allocator_);
  int32_t index = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    ELine* line = lines_[i];
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < from || index >= to) continue;
      EChar& c = line->chars[j];
      const ECharFormat* old = GetCharFormat(c.charFormat);
      if (!old) continue;
      // Starting from the character's own format keeps what the style leaves unset: a bold link
      // stays bold under a style that only sets underline.
      format->CopyFrom(*old);
      ApplyTextStyle(style, *format, para, version_);
      const int32_t found = FindCharFormat(*format);
      // A negative result means no table entry could be had, and the character keeps its old
      // format.
      if (found >= 0) c.charFormat = uint8_t(found);
      line->Flush();
    }
  }
  AllocatorDelete(format);
  return true;
}
