// A field's style sheet: attaching it, the styles it gives the HTML import, the re-import
// after a change, which link lies under a point, and the hover and press styles of links.
#include "core/text/FieldStyleSheet.h"

#include "core/display/SObject.h"
#include "core/text/EFormatStack.h"
#include "core/text/HtmlText.h"
#include "core/text/RichEdit.h"
#include "core/text/StyleSheet.h"
#include "core/text/TextFieldHost.h"
#include "core/text/TextFormatValues.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString16.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Connects a field to a script style-sheet object and carries the sheet's styles into the text.
// Style objects are read property by property into character and paragraph formats, for the HTML
// import through SelectStyle and for hover and press through ApplyStyleToRange. A changed sheet
// makes the field import its text again, from the kept source or else from its own HTML. Mouse
// positions are resolved from point to character to link run, and the run's characters are saved
// in anchor_ before a link style goes on, so that they can be put back.
constexpr size_t kMaxStyleNameBytes = 255;
constexpr int kAnchorNone = 0;
constexpr int kAnchorHover = 1;
constexpr int kAnchorActive = 2;

// A property of a style object that is set (present, and neither undefined nor null).
const ScriptAtom* StyleValue(ScriptObject* style, const char* name) {
  ScriptVariable* slot = style->FindVariable(name);
  if (!slot || slot->value.IsUndefined() || slot->value.IsNull()) return nullptr;
  return &slot->value;
}

// The property's truth: a number that is not zero, or true.
bool StyleTruth(const ScriptAtom& value) { return value.IsNumeric() ? value.GetNumber() != 0 : value.GetBoolean(); }

// A string property as 8-bit text into out; false when unset or not a string.
bool StyleText(ScriptObject* style, const char* name, GlintString& out) {
  const ScriptAtom* value = StyleValue(style, name);
  StringRep16* body = value ? value->GetStringRep16() : nullptr;
  if (!body) return false;
  char* text = body->Get8BitCopyOfStringData();
  out.Set(text ? text : "");
  // The 8-bit copy has to go back to the string body's own allocator, which need not be the one
  // out works with.
  if (text) body->GetAllocator()->Free(text);
  return true;
}

// Values beyond the int32_t range are pinned to its ends before the cast, because converting such
// a double is undefined in C++. Fractions are cut off toward zero.
int32_t StyleTwips(double points) {
  const double twips = points * kHtmlTwipsPerPoint;
  return twips > INT32_MAX ? INT32_MAX : twips < INT32_MIN ? INT32_MIN : int32_t(twips);
}

// Properties the style leaves unset keep the values already in the format, so styles applied one
// after another add up.
void ApplyCharStyle(ScriptObject* style, ECharFormat& format, int version) {
  GlintString text(format.allocator, 32, 32);
  if (StyleText(style, "font", text)) format.SetFont(text.CStr(), version);
  if (const ScriptAtom* size = StyleValue(style, "size"); size && size->IsNumeric()) {
    int64_t twips = StyleTwips(size->GetNumber());
    twips = twips < kHtmlMinSize ? kHtmlMinSize : twips > kHtmlMaxSize ? kHtmlMaxSize : twips;
    // The limits are applied while the size is still positive and the sign is turned afterwards;
    // limiting the negated value would compare it with the wrong ends.
    format.SetSize(-int32_t(twips));
  }
  if (const ScriptAtom* colour = StyleValue(style, "color"); colour && colour->IsNumeric()) {
    // Going through int64_t keeps the low 32 bits of a negative number, where casting a negative
    // double straight to an unsigned type would be undefined. 0xFF8000 gives the bytes 255, 128
    // and 0.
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
    const ScriptAtom* value = StyleValue(style, bit.name);
    // Unset and false differ: an unset property leaves the bit as it was, while false or 0 clears
    // it, so a style can switch off bold that was already on.
    if (!value) continue;
    format.style = StyleTruth(*value) ? (format.style | bit.bit) : (format.style & ~bit.bit);
  }
  if (StyleText(style, "url", text)) format.SetLink(text.CStr());
  if (StyleText(style, "target", text)) format.SetWindow(text.CStr());
  // Font, size and style bits may have changed, so metrics cached for the earlier values no longer
  // fit.
  format.FlushCachedMetrics();
}

void ApplyParaStyle(ScriptObject* style, EParaFormat& format, Allocator* allocator) {
  GlintString align(allocator, 16, 16);
  // The words are compared without regard to case, and an unknown word leaves the alignment
  // unchanged.
  if (StyleText(style, "align", align)) {
    if (GlintStrICmp(align.CStr(), "left") == 0) format.align = EParaFormat::kLeft;
    if (GlintStrICmp(align.CStr(), "right") == 0) format.align = EParaFormat::kRight;
    if (GlintStrICmp(align.CStr(), "center") == 0) format.align = EParaFormat::kCentre;
  }
  struct Margin {
    const char* name;
    int32_t EParaFormat::*value;
  };
  // Pointers to members let one loop fill these fields; each is given in points and stored in
  // twips.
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

// A missing or unknown display value counts as block.
int StyleDisplayOf(ScriptObject* style, Allocator* allocator) {
  GlintString display(allocator, 16, 16);
  if (!StyleText(style, "display", display)) return kStyleDisplayBlock;
  if (GlintStrICmp(display.CStr(), "inline") == 0) return kStyleDisplayInline;
  if (GlintStrICmp(display.CStr(), "none") == 0) return kStyleDisplayNone;
  return kStyleDisplayBlock;
}

}  // namespace

// Returns the display kind and changes the formats in place. A null style changes neither format
// and counts as block. Native TextFormat objects carry their values in TextFormatValues; other
// objects are read through their script properties.
int ApplyTextStyle(ScriptObject* style, ECharFormat& charFormat, EParaFormat& paraFormat, int version) {
  if (!style) return kStyleDisplayBlock;
  // The class script keeps its styles as TextFormat objects, whose properties are native data.
  if (const TextFormatValues* format = TextFormatValues::Of(style)) {
    format->ApplyTo(charFormat, version);
    format->ApplyTo(paraFormat);
    return format->display;
  }
  ApplyCharStyle(style, charFormat, version);
  ApplyParaStyle(style, paraFormat, charFormat.allocator);
  return StyleDisplayOf(style, charFormat.allocator);
}

// Walks root and everything below it without recursion, a parent before its children: down through
// bottomChild, then across through above, and up through parent until some ancestor has a
// neighbour above it. The climb stops at root, so root's own neighbours are not visited. Sheets
// are compared by object identity, so only fields attached to this very object import their text
// again.
void UpdateStyleSheet(SObject* root, ScriptObject* sheet) {
  if (!root || !sheet) return;
  SObject* object = root;
  while (object) {
    RichEdit* field = object->Kind() == kCharacterEditText ? object->text : nullptr;
    if (field && field->styleSheet().GetStyleSheet().GetScriptObject() == sheet) field->styleSheet().UpdateStyleSheet();
    if (object->bottomChild) {
      object = object->bottomChild;
      continue;
    }
    while (object && object != root && !object->above) object = object->parent;
    object = object && object != root ? object->above : nullptr;
  }
}

FieldStyleSheet::FieldStyleSheet(RichEdit& field) : field_(field), text_(field.text()) {}

// Only plain memory is freed here. Resetting the script value takes the runtime's allocator, which
// is why ReleaseStyleSheet does that while the runtime still exists.
FieldStyleSheet::~FieldStyleSheet() {
  AllocatorFree(anchor_.saved);
  AllocatorFree(source_);
}

ScriptObject* FieldStyleSheet::GetStylesObject() const {
  ScriptObject* sheet = styleSheet_.GetScriptObject();
  ScriptVariable* slot = sheet ? sheet->FindVariable("_styles") : nullptr;
  return slot ? slot->value.GetScriptObject() : nullptr;
}

bool FieldStyleSheet::SelectStyle(const char* name, bool isTag, EFormatStack& stack) {
  ScriptObject* styles = GetStylesObject();
  if (!styles || !name) return false;
  // Room for the longest name, the dot of a class and the terminator: 255 + 1 + 1 = 257 bytes.
  // Longer names are cut to 255 bytes and looked up in that form.
  char key[kMaxStyleNameBytes + 2];
  const size_t length = std::strlen(name) < kMaxStyleNameBytes ? std::strlen(name) : kMaxStyleNameBytes;
  size_t at = 0;
  if (!isTag) key[at++] = '.';
  std::memcpy(key + at, name, length);
  key[at + length] = '\0';
  ScriptVariable* slot = styles->FindVariableNoCase(key);
  ScriptObject* style = slot ? slot->value.GetScriptObject() : nullptr;
  if (!style) return false;
  // The style is written straight into the text's current character format and default paragraph
  // format; only the display kind goes to the stack.
  stack.SetTopDisplayType(ApplyTextStyle(style, text().CurrentFormat(), text().DefaultParaFormat(), field_.version()));
  return true;
}

void FieldStyleSheet::SetStyleSheet(const ScriptAtom& value) {
  TextFieldHost* host = field_.FieldHost();
  ScriptRuntime* runtime = host ? host->Runtime() : nullptr;
  // Copy and Reset both need the runtime's allocator, so without a runtime the old sheet stays
  // attached.
  if (!runtime) return;
  ClearAnchorStyle();
  if (value.GetScriptObject()) {
    styleSheet_.Copy(runtime->chunkMalloc, value);
  } else {
    styleSheet_.Reset(runtime->chunkMalloc);
  }
  UpdateStyleSheet();
}

void FieldStyleSheet::UpdateStyleSheet() {
  // The pointer is moved out of source_ before the import. Should the import store a new source
  // through KeepSource, that call then cannot free the buffer still being read.
  char* source = source_;
  source_ = nullptr;
  if (!source) source = field_.GetHtmlText(0, text().TextLength());
  if (!source) return;
  field_.ReplaceBuffer(source, true);
  // The buffer is owned here on both paths, whether it was taken from source_ or made by
  // GetHtmlText.
  AllocatorFree(source);
}

// Before the player's script state goes: the style sheet is a script value.
void FieldStyleSheet::ReleaseStyleSheet() {
  ClearAnchorStyle();
  AllocatorFree(source_);
  source_ = nullptr;
  if (styleSheet_.IsPlainWord()) return;
  TextFieldHost* host = field_.FieldHost();
  ScriptRuntime* runtime = host ? host->Runtime() : nullptr;
  if (runtime) styleSheet_.Reset(runtime->chunkMalloc);
}

void FieldStyleSheet::KeepSource(const char* text) {
  if (!HasStyleSheet()) return;
  // The old source is freed before the copy is made, so text must not point into source_.
  AllocatorFree(source_);
  source_ = CreateStr(field_.allocator(), text);
  // The saved link characters belong to the text being replaced, so they are dropped and not put
  // back over the new text.
  ClearAnchorStyle();
}

// Forgets the styled run without touching the text. Where the characters should regain their
// earlier look, RestoreAnchorRun has to run first, since this frees what it reads.
void FieldStyleSheet::ClearAnchorStyle() {
  AllocatorFree(anchor_.saved);
  anchor_ = AnchorStyleInfo();
}

// The format table keeps formats the text no longer uses: a link format counts only when a
// character still has it (most fields have none, and the search stops at the first).
bool FieldStyleSheet::HasLinks() const {
  // One flag for each table entry turns the test per character into an array lookup.
  // FindCharFormat holds the table to kMaxFormats entries, which bounds the index.
  bool linked[RichEdit::kMaxFormats] = {};
  bool any = false;
  for (int32_t i = 0; i < text().CharFormatCount(); ++i) {
    linked[i] = text().GetCharFormat(i)->linkUrl.Length() > 0;
    any = any || linked[i];
  }
  for (int32_t i = 0; any && i < text().LineCount(); ++i) {
    const ELine* line = text().Line(i);
    for (int32_t j = 0; j < line->count; ++j) {
      if (linked[line->chars[j].charFormat]) return true;
    }
  }
  return false;
}

// Characters whose format carries image markup are left out, because AnchorFromPos finds linked
// images through their ImageTag. The returned string belongs to the format in the table.
const char* FieldStyleSheet::LinkAt(int32_t index) const {
  EChar c{0, 0, 0};
  if (!text().GetAt(index, c)) return nullptr;
  const ECharFormat* format = text().GetCharFormat(c.charFormat);
  return format && format->linkUrl.Length() > 0 && format->imageMarkup.Length() == 0 ? format->linkUrl.CStr() : nullptr;
}

int32_t FieldStyleSheet::CharAtPoint(SPOINT local) {
  FieldLayout& layout = field_.layout();
  FieldView& view = field_.view();
  if (!RectPointIn(&layout.TextRect(), &local) || text().LineCount() == 0) return -1;
  // Turns field coordinates into text coordinates by taking the origin off and adding the scroll:
  // y 50 with origin 2 and 100 scrolled gives 148.
  const int32_t y = local.y - layout.OriginY() + view.GetVScrollOffset();
  if (y < 0 || y >= layout.CalcTextHeight() + view.GetVScrollOffset()) return -1;
  const int32_t row = layout.CalcLineFromY(y);
  const int32_t x = local.x - layout.OriginX() + view.hScroll();
  ELine* line = text().Line(row);
  if (!line || line->VisibleCount() == 0) return -1;
  // A point beside the visible characters hits nothing, so the blank space around a short or
  // centred line does not act as part of a link.
  if (x < layout.CalcXPos(row, 0, false) || x >= layout.CalcXPos(row, line->VisibleCount(), false)) return -1;
  int32_t col = layout.CalcPosFromX(row, x, false);
  // CalcPosFromX can give the position on the far side of the character. If character 3 spans 30
  // to 40 and x is 37, position 4 starts at 40, past x, so col steps back to 3.
  if (col > 0 && layout.CalcXPos(row, col, false) > x) --col;
  if (col >= line->VisibleCount()) col = line->VisibleCount() - 1;
  return text().CharIndexForStartOfLine(row) + col;
}

// Links come with HTML text; a field without them has none under any point. A linked inline
// image under the point comes first, then the character under it.
const char* FieldStyleSheet::AnchorFromPos(int32_t x, int32_t y, const char*& target) {
  // Cleared first, so that each return without a link leaves a null target.
  target = nullptr;
  if (!(field_.flags() & RichEdit::kHtml)) return nullptr;
  const SPOINT point{x, y};
  if (const ImageTag* image = field_.images().GetImageUnderMouse(point)) {
    if (image->linkUrl && *image->linkUrl) {
      target = image->linkTarget;
      return image->linkUrl;
    }
  }
  const int32_t index = CharAtPoint(point);
  const char* url = index >= 0 ? LinkAt(index) : nullptr;
  if (!url) return nullptr;
  EChar c{0, 0, 0};
  text().GetAt(index, c);
  const ECharFormat* format = text().GetCharFormat(c.charFormat);
  target = format ? format->window : nullptr;
  return url;
}

// Grows the run outwards from the character under the point. The range is half open: link
// characters 5, 6 and 7 give start 5 and end 8. Both outputs stay untouched when the result is
// false.
bool FieldStyleSheet::LinkRunAt(SPOINT local, int32_t* start, int32_t* end) {
  const int32_t index = CharAtPoint(local);
  const char* url = index >= 0 ? LinkAt(index) : nullptr;
  if (!url) return false;
  int32_t first = index, last = index + 1;
  // URLs are compared by content, not by pointer, since one link can span several formats, such as
  // a bold word inside it, each with its own string. Adjacent links with equal URLs therefore
  // count as one run.
  for (const char* other; first > 0 && (other = LinkAt(first - 1)) && std::strcmp(other, url) == 0;) --first;
  for (const char* other; last < text().TextLength() && (other = LinkAt(last)) && std::strcmp(other, url) == 0;) ++last;
  *start = first;
  *end = last;
  return true;
}

void FieldStyleSheet::OnAnchorPressed(const char* url, const char* target) {
  TextFieldHost* host = field_.FieldHost();
  ScriptThread* timeline = field_.Timeline();
  if (!host || !timeline || !url) return;
  host->RequestLink(timeline, url, target && *target ? target : "_self");
}

// Puts the characters of the styled link run back as they were.
void FieldStyleSheet::RestoreAnchorRun() {
  if (!anchor_.saved) return;
  int32_t index = 0;
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    ELine* line = text().Line(i);
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < anchor_.start || index >= anchor_.end) continue;
      const EChar& saved = anchor_.saved[index - anchor_.start];
      // A table that dropped formats meanwhile keeps the character as it is.
      if (saved.charFormat < text().CharFormatCount() && saved.paraFormat < text().ParaFormatCount()) {
        line->chars[j] = saved;
      }
      // The line may have cached results for the styled characters, so it is flushed along with
      // the change.
      line->Flush();
    }
  }
}

void FieldStyleSheet::UpdateAnchorStyle(SPOINT local, bool mouseDown) {
  if (!HasStyleSheet()) return;
  int32_t start = 0, end = 0;
  const bool over = LinkRunAt(local, &start, &end);
  const int state = !over ? kAnchorNone : mouseDown ? kAnchorActive : kAnchorHover;
  // Moving the mouse within the same run in the same state ends here, before the text is restyled
  // and the layout thrown away.
  if (state == anchor_.state && (state == kAnchorNone || (start == anchor_.start && end == anchor_.end))) return;
  // The old run is put back before the new one is saved. Going from hover to press on one link
  // would otherwise save the hover look as the original.
  RestoreAnchorRun();
  ClearAnchorStyle();
  if (state != kAnchorNone) {
    anchor_.saved = static_cast<EChar*>(AllocatorAlloc(field_.allocator(), sizeof(EChar) * size_t(end - start)));
    // If the memory is missing the link stays unstyled and the state stays none, so the next call
    // tries again.
    if (anchor_.saved) {
      for (int32_t i = start; i < end; ++i) text().GetAt(i, anchor_.saved[i - start]);
      anchor_.state = state;
      anchor_.start = start;
      anchor_.end = end;
      ApplyStyleToRange(state == kAnchorActive ? "A:active" : "A:hover", start, end);
    }
  }
  text().FlushCachedMetrics();
  FieldLayout& layout = field_.layout();
  // A link style can change the size or font and with it the line breaks, so the whole layout is
  // invalidated.
  layout.Invalidate();
  if (layout.HasTransform()) layout.LayoutText(0, 0);
  field_.Modify();
}

// Each character of the range gets its format with the style applied.
bool FieldStyleSheet::ApplyStyleToRange(const char* name, int32_t from, int32_t to) {
  ScriptObject* styles = GetStylesObject();
  ScriptVariable* slot = styles ? styles->FindVariableNoCase(name) : nullptr;
  ScriptObject* style = slot ? slot->value.GetScriptObject() : nullptr;
  ECharFormat* format = style ? field_.NewFormat() : nullptr;
  if (!format) return false;
  // ApplyTextStyle also needs a paragraph format to write to. This one is thrown away, so link
  // styles affect characters only.
  EParaFormat para(field_.allocator());
  int32_t index = 0;
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    ELine* line = text().Line(i);
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < from || index >= to) continue;
      EChar& c = line->chars[j];
      const ECharFormat* old = text().GetCharFormat(c.charFormat);
      if (!old) continue;
      // Starts afresh from each character's own format, so differences within the run, such as one
      // italic word, survive under the link style.
      format->CopyFrom(*old);
      ApplyTextStyle(style, *format, para, field_.version());
      const int32_t found = text().FindCharFormat(*format);
      // With no room left in the table the result is -1, and the character keeps its format.
      if (found >= 0) c.charFormat = uint8_t(found);
      line->Flush();
    }
  }
  AllocatorDelete(format);
  return true;
}
