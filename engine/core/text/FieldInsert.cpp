// Typing and pasting into a field: the insertion filter (missing glyphs, the restrict
// string, line breaks of single-line fields), the maximum length, insert and overwrite,
// and the two stores the characters go to: the shared buffer of plain text, whose lines
// are views into it, and the lines of HTML text, which own their characters.
#include "core/text/FieldEditor.h"

#include "core/text/EDevice.h"
#include "core/text/RestrictMap.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "foundation/ELocal.h"

#include <cstring>

namespace {

// From this version a code above 0xFF is inserted as UTF-16, and pasted characters without a glyph
// are kept.
constexpr int kInsertUTF8Version = 6;
constexpr int kInsertFastBreakerVersion = 7;
constexpr uint16_t kLineSeparator = 0x2028;
constexpr uint16_t kParagraphSeparator = 0x2029;
constexpr uint32_t kCompositionBold = 0x1;
constexpr uint32_t kCompositionItalic = 0x2;
constexpr uint32_t kCompositionUnderline = 0x4;

// These are the four codes the filter treats as line breaks. InsertNewText handles them before its
// glyph and restrict tests, so neither test can drop a break.
bool IsInputBreak(uint16_t c) { return c == '\r' || c == '\n' || c == kLineSeparator || c == kParagraphSeparator; }

bool IsAsciiLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Valid for ASCII letters alone: 'a' (97) gives 'A' (65) and back, but '[' would give '{'. Callers
// test IsAsciiLetter first.
uint16_t OtherCase(uint16_t c) { return uint16_t(c >= 'a' ? c - 32 : c + 32); }

}  // namespace

FieldEditor::FieldEditor(RichEdit& field) : field_(field), text_(field.text()) {}

// The editor owns both the restrict map and its copy of the restrict string.
FieldEditor::~FieldEditor() {
  if (restrict_) AllocatorDelete(restrict_);
  AllocatorFree(restrictText_);
}

// The host's flag wins whenever there is one, so fields on that host share the mode. The local
// flag counts for a field without a host or with a host that has no flag.
bool FieldEditor::InsertModeOn() const {
  TextFieldHost* host = field_.FieldHost();
  const uint32_t* shared = host ? host->InsertModeFlag() : nullptr;
  return shared ? *shared != 0 : insertModeLocal_;
}

void FieldEditor::ToggleInsertMode() {
  TextFieldHost* host = field_.FieldHost();
  if (uint32_t* shared = host ? host->InsertModeFlag() : nullptr) {
    *shared = *shared ? 0 : 1;
    return;
  }
  insertModeLocal_ = !insertModeLocal_;
}

// A null text removes the restriction, while an empty one is still built into the map as a string
// of length zero. Returns false when memory runs out, and the earlier restrict string then stays
// in force.
bool FieldEditor::SetRestrict(const uint16_t* text, int32_t count) {
  if (!text) {
    ClearRestrict();
    return true;
  }
  if (count < 0) count = 0;
  if (!restrict_) restrict_ = AllocatorNew<RestrictMap>(field_.allocator());
  // The copy is allocated before the old string is freed, so a failure here loses nothing. The
  // extra unit holds the terminating zero.
  auto* copy = static_cast<uint16_t*>(AllocatorAlloc(field_.allocator(), sizeof(uint16_t) * size_t(count + 1)));
  if (!restrict_ || !copy) {
    AllocatorFree(copy);
    return false;
  }
  if (count) std::memcpy(copy, text, sizeof(uint16_t) * size_t(count));
  copy[count] = 0;
  AllocatorFree(restrictText_);
  restrictText_ = copy;
  restrictCount_ = count;
  restrict_->Build(text, count);
  return true;
}

void FieldEditor::ClearRestrict() {
  AllocatorFree(restrictText_);
  restrictText_ = nullptr;
  restrictCount_ = 0;
  if (restrict_) restrict_->Clear();
}

// The mask picks the style bits a composition overrides and value says whether they are on. With
// mask 0x5 and value 0x1, InsertConversionString sets bold, clears underline and leaves italic as
// in the base format.
void FieldEditor::SetConversionStyle(uint32_t value, uint32_t mask) {
  conversionStyle_ = value;
  conversionMask_ = mask;
}

// New text takes the formats of the character before the insertion point. At the start of the
// text, or when that character's format can't be found, it takes the current character format and
// the default paragraph format. Returns -1 when either of those has no index, and callers then
// insert nothing.
int32_t FieldEditor::GetInsertionFormatIndices(int32_t& charFormat, int32_t& paraFormat) {
  int32_t at = selEnd_ < selStart_ ? selEnd_ : selStart_;
  // During a composition the neighbour must lie outside it, because the composed characters carry
  // the temporary style. A run starting at 5 reads index 4. A run at 0 with length 3 has nothing
  // before it, so at becomes 4 and index 3, the first character after the run, is read.
  if (conversionStart_ >= 0) at = conversionStart_ > 0 ? conversionStart_ : conversionStart_ + conversionLength_ + 1;
  EChar c{0, 0, 0};
  if (at > 0 && text_.GetAt(at - 1, c) && text_.GetCharFormat(c.charFormat)) {
    charFormat = c.charFormat;
    paraFormat = c.paraFormat;
    return 0;
  }
  charFormat = text_.currentFormat() ? text_.FindCharFormat(*text_.currentFormat()) : -1;
  paraFormat = text_.FindParaFormat(text_.DefaultParaFormat());
  if (charFormat < 0 || paraFormat < 0) return -1;
  return 0;
}

// The filter: characters failing the glyph or restrict test are dropped; line breaks are
// kept, except typed ones in a single-line field while host text input edits it.
int32_t FieldEditor::InsertNewText(const uint16_t* text, int32_t count, bool typed, EChar* out, int32_t charFormat,
                                   int32_t paraFormat) {
  const bool outlines = field_.UsesEmbeddedOutlines();
  EDevice* device = field_.device();
  TextFieldHost* host = field_.FieldHost();
  const bool vectorFonts = device && device->vectorFontMode();
  // Restriction applies to typed characters; pasted text passes this test whatever the map holds.
  const bool restricted = typed && restrict_ && restrict_->IsActive();
  const bool test = outlines || (restrict_ && restrict_->IsActive()) || vectorFonts;
  const bool breaksBecomeSpaces = typed && !(field_.flags() & RichEdit::kMultiline) && host && host->InRestrictedMode();
  ECharFormat* format = text_.GetCharFormat(charFormat);
  if (!format) format = text_.currentFormat();
  // The glyph of the space is looked up at the first break that needs it and remembered for the
  // rest of the call.
  bool spaceKnown = false, spaceHasGlyph = true;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t c = text[i];
    if (IsInputBreak(c)) {
      if (breaksBecomeSpaces) {
        if (test && outlines && device && format && !spaceKnown) {
          spaceHasGlyph = device->FindGlyph(format, ' ') != EDevice::kNoGlyph;
          spaceKnown = true;
        }
        // An embedded font without a space glyph can't show the replacement, so the break
        // vanishes.
        if (!spaceHasGlyph) continue;
        c = ' ';
      } else if (c == kLineSeparator || c == kParagraphSeparator) {
        // Only CR and LF end lines in the field's store.
        c = '\n';
      }
      out[n++] = {c, uint8_t(charFormat), uint8_t(paraFormat)};
      continue;
    }
    if (test && outlines && device && format && device->FindGlyph(format, c) == EDevice::kNoGlyph) {
      // A typed letter is kept if the font has it in the other case. The code stored is still the
      // one typed.
      const bool otherCaseShown =
          typed && IsAsciiLetter(c) && device->FindGlyph(format, OtherCase(c)) != EDevice::kNoGlyph;
      // Pasted characters without a glyph stay in the text from version 6 on and are dropped in
      // older content.
      const bool kept = otherCaseShown || (!typed && field_.version() >= kInsertUTF8Version);
      if (!kept) continue;
    }
    if (restricted && !restrict_->Accepts(c) && !(IsAsciiLetter(c) && restrict_->Accepts(OtherCase(c)))) continue;
    out[n++] = {c, uint8_t(charFormat), uint8_t(paraFormat)};
  }
  return n;
}

// Characters typed over from index on: up to the next line break or the end.
int32_t FieldEditor::ReplaceableAt(int32_t index, int32_t count) const {
  int32_t n = 0;
  for (int32_t i = index; i < text_.TextLength() && n < count; ++i, ++n) {
    if (ELine::IsBreak(text_.GetAt(i))) break;
  }
  return n;
}

// How many typed characters fit under the maximum length.
int32_t FieldEditor::TypedRoom(int32_t count, bool overwrite) const {
  if (maxChars_ <= 0) return count;
  int64_t room = int64_t(maxChars_) - text_.TextLength();
  // Text may already be longer than the limit, and negative room would otherwise eat into the
  // overwritten characters added next.
  if (room < 0) room = 0;
  if (overwrite) room += ReplaceableAt(selEnd_, count);
  return room < count ? int32_t(room) : count;
}

// The common path of typing, pasting and composition: delete the selection, filter, cut to the
// maximum length, then store by text mode. Returns the number of characters stored, which can be
// less than count. A negative maxChars_ refuses the call before the selection is touched.
int32_t FieldEditor::InsertWideString(const uint16_t* text, int32_t count, int32_t charFormat, int32_t paraFormat,
                                      bool typed, bool mayOverwrite) {
  if (!text || count < 0 || maxChars_ < 0 || !field_.allocator()) return 0;
  // This comes before the test for zero, so inserting an empty string still deletes the selection.
  DeleteSelection();
  if (count == 0) return 0;
  if (charFormat < 0) charFormat = 0;
  if (paraFormat < 0) paraFormat = 0;
  // The filter writes at most one character for each one read, so count entries are enough.
  auto* chars = static_cast<EChar*>(AllocatorAlloc(field_.allocator(), sizeof(EChar) * size_t(count)));
  if (!chars) return 0;
  int32_t n = InsertNewText(text, count, typed, chars, charFormat, paraFormat);
  const bool overwrite = typed && mayOverwrite && !InsertModeOn();
  // The limit is applied after filtering, so dropped characters use up no room. Pasted text is not
  // cut.
  if (typed) n = TypedRoom(n, overwrite);
  int32_t inserted = 0;
  if (n > 0)
    inserted = text_.IsPlainTextMode() ? InlineInsert(chars, n, overwrite) : InsertIntoLines(chars, n, overwrite);
  // The stores get the characters as const and leave the array to this method, whether or not they
  // succeeded.
  AllocatorFree(chars);
  return inserted;
}

int32_t FieldEditor::Insert(const uint16_t* text, int32_t count, bool typed) {
  int32_t charFormat = 0, paraFormat = 0;
  if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) return 0;
  return InsertWideString(text, count, charFormat, paraFormat, typed, true);
}

// The converted units belong to this method and are freed after the insertion.
int32_t FieldEditor::Insert(const char* text, int32_t length, bool typed) {
  int32_t n = 0;
  uint16_t* units = text_.WideFromContentText(text, length, n);
  if (!units) return 0;
  const int32_t inserted = Insert(units, n, typed);
  AllocatorFree(units);
  return inserted;
}

// Turns one character code into UTF-16 units or content bytes and inserts them as typed text.
// Codes outside 0 to 0x10FFFF are ignored.
void FieldEditor::KeyDown(int32_t code) {
  if (code < 0 || code > 0x10FFFF) return;
  if (code > 0xFFFF) {
    // A character beyond the basic plane is typed as its surrogate pair; text of the older
    // versions has no form for it.
    if (field_.version() < kInsertUTF8Version) return;
    // U+1F600 gives offset 0xF600: the upper bits, 0x3D, make 0xD83D and the lower ten, 0x200,
    // make 0xDE00.
    const uint32_t offset = uint32_t(code) - 0x10000;
    const uint16_t pair[2] = {uint16_t(0xD800 + (offset >> 10)), uint16_t(0xDC00 + (offset & 0x3FF))};
    Insert(pair, 2, true);
  } else if (code < 256) {
    // Codes below 256 are a byte in the field's code page, not a Unicode value, so they are
    // converted first. A byte that converts to zero is passed on with count 0.
    const char byte[2] = {char(code), 0};
    uint16_t* units =
        ELocal::MBCSToWide(field_.allocator(), reinterpret_cast<const uint8_t*>(byte), 0, 1, field_.CodePage());
    if (units) {
      Insert(units, units[0] ? 1 : 0, true);
      AllocatorFree(units);
    }
  } else if (field_.version() < kInsertUTF8Version) {
    // In older content a wide code is two bytes, high byte first: 0x82A0 becomes 0x82, 0xA0, and
    // the content conversion decides what they mean.
    const char bytes[3] = {char(code >> 8), char(code & 0xFF), 0};
    Insert(bytes, 2, true);
  } else {
    const uint16_t unit = uint16_t(code);
    Insert(&unit, 1, true);
  }
  field_.view().FindCursor();
}

// Replaces the running composition, or the selection when there is none, with new text. Committed
// text takes the normal format and ends the composition; other text takes the composition style
// and becomes the new run.
int32_t FieldEditor::InsertConversionString(const uint16_t* text, int32_t count, bool committed) {
  if (!text || count < 0) return 0;
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (conversionStart_ >= 0) {
    // The text may have become shorter since the run was recorded, so both ends are held to its
    // length.
    from = conversionStart_ < text_.TextLength() ? conversionStart_ : text_.TextLength();
    to = from + conversionLength_ < text_.TextLength() ? from + conversionLength_ : text_.TextLength();
  }
  int32_t charFormat = 0, paraFormat = 0;
  // The formats must be read before conversionStart_ is reset below, as the lookup uses it to step
  // outside the old run.
  if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) return 0;
  if (!committed && text_.currentFormat()) {
    ECharFormat* styled = field_.NewFormat();
    const ECharFormat* base = text_.GetCharFormat(charFormat);
    if (styled) {
      styled->CopyFrom(base ? *base : *text_.currentFormat());
      const uint32_t bits[3][2] = {{kCompositionBold, ECharFormat::kStyleBold},
                                   {kCompositionItalic, ECharFormat::kStyleItalic},
                                   {kCompositionUnderline, ECharFormat::kStyleUnderline}};
      for (const auto& bit : bits) {
        if (!(conversionMask_ & bit[0])) continue;
        styled->style = (conversionStyle_ & bit[0]) ? (styled->style | bit[1]) : (styled->style & ~bit[1]);
      }
      const int32_t found = text_.FindCharFormat(*styled);
      // The temporary format served to find an index and is released here; if no index was found,
      // the base format stays.
      AllocatorDelete(styled);
      if (found >= 0) charFormat = found;
    }
  }
  conversionStart_ = -1;
  conversionLength_ = 0;
  // Selecting the old run lets InsertWideString delete it as it would any selection.
  SetSel(from, to, true);
  // Passing typed as true puts the composition under the restrict string and the maximum length.
  // Passing false for overwriting keeps repeated updates from consuming the characters after the
  // run.
  const int32_t inserted = InsertWideString(text, count, charFormat, paraFormat, true, false);
  if (committed) {
    SetSel(from + inserted, from + inserted, true);
  } else {
    // The run is as long as what was stored, not as count, since the filter and limit may have
    // removed characters. A start of 0 or more marks a composition as active even when its length
    // is zero.
    SetConversionRun(from, inserted);
  }
  field_.Modify();
  return inserted;
}

void FieldEditor::SetConversionRun(int32_t start, int32_t length) {
  conversionStart_ = start;
  conversionLength_ = length;
  // A password field measures the composition as it is, the rest as asterisks.
  if (!(field_.flags() & RichEdit::kPassword)) return;
  // Moving the run changes which characters MaskPassword shows, so widths kept by the lines would
  // no longer match.
  for (int32_t i = 0; i < text_.LineCount(); ++i) text_.Line(i)->Flush();
}

// Plain text goes into the shared buffer all at once: on failure nothing is reported inserted and
// the selection stays as it was. InsertIntoBuffer reports in row where layout has to begin.
int32_t FieldEditor::InlineInsert(const EChar* chars, int32_t count, bool overwrite) {
  const int32_t caret = selEnd_ < text_.TextLength() ? selEnd_ : text_.TextLength();
  const int32_t replaced = overwrite ? ReplaceableAt(caret, count) : 0;
  int32_t row = 0;
  if (!text_.InsertIntoBuffer(caret, chars, count, replaced, row)) return 0;
  // Hard breaks in the new text must split lines before the breaker runs in RelayoutAfterEdit.
  field_.layout().PrelayoutText(row, 0);
  selStart_ = selEnd_ = caret + count;
  RelayoutAfterEdit(row);
  return count;
}

// HTML text: each segment (a break stays with the text before it) goes into the caret's
// line; a segment ending in a break splits the line after it.
int32_t FieldEditor::InsertIntoLines(const EChar* chars, int32_t count, bool overwrite) {
  const int32_t caret = selEnd_ < text_.TextLength() ? selEnd_ : text_.TextLength();
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(caret, row, col);
  // A text without a line for the caret, such as an empty one, gets a line first.
  if (row >= text_.LineCount()) {
    if (!text_.InsertLine(text_.LineCount())) return 0;
    row = text_.LineCount() - 1;
    col = 0;
  }
  const int32_t firstRow = row;
  int32_t inserted = 0;
  while (inserted < count) {
    int32_t end = inserted;
    while (end < count && !ELine::IsBreak(chars[end].code)) ++end;
    if (end < count) ++end;
    const int32_t segment = end - inserted;
    ELine* l = text_.Line(row);
    if (overwrite) {
      int32_t replaced = 0;
      while (replaced < segment && col + replaced < l->count && !ELine::IsBreak(l->chars[col + replaced].code)) {
        ++replaced;
      }
      l->Delete(col, replaced);
    }
    if (!l->Insert(col, chars + inserted, segment, false)) break;
    inserted = end;
    col += segment;
    if (!ELine::IsBreak(chars[end - 1].code)) continue;
    // Text after the caret moves to the new line; with none left, an empty line is added instead.
    const bool split = col < l->count ? text_.SplitLine(row, col) : text_.InsertLine(row + 1);
    if (!split) break;
    ++row;
    col = 0;
  }
  // The caret follows what was really stored, so it is also right after an early stop.
  selStart_ = selEnd_ = caret + inserted;
  RelayoutAfterEdit(firstRow);
  return inserted;
}

// Layout reaches back one line because an edit can shorten a line's first word enough to fit on
// the line above. From version 7 one pass starts there; older content lays out from the touched
// line, then breaks the previous one again with the device locked.
void FieldEditor::RelayoutAfterEdit(int32_t firstTouched) {
  FieldLayout& layout = field_.layout();
  const int32_t before = firstTouched > 0 ? firstTouched - 1 : 0;
  if (field_.version() >= kInsertFastBreakerVersion) {
    layout.LayoutText(before, 0);
  } else {
    layout.LayoutText(firstTouched, 0);
    EDeviceLock lock(field_.device(), nullptr);
    layout.BreakLine(before);
  }
  // Layout can change the number of lines, so the scroll position is checked after it.
  field_.view().ClampScroll();
  field_.Modify();
}

// firstIndex is the text index of chars[0]. With a run at 3 of length 2, four characters from
// index 2 come out as an asterisk, two real characters and an asterisk. Formats are copied so that
// asterisks measure in the font of the text they hide.
void FieldEditor::MaskPassword(const EChar* chars, int32_t count, int32_t firstIndex, EChar* out) const {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t at = firstIndex + k;
    const bool composing = conversionStart_ >= 0 && at >= conversionStart_ && at - conversionStart_ < conversionLength_;
    out[k] = {composing ? chars[k].code : uint16_t('*'), chars[k].charFormat, chars[k].paraFormat};
  }
}
