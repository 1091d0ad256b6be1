// Typing and pasting into a field: the insertion filter (missing glyphs, the restrict
// string, line breaks of single-line fields), the maximum length, insert and overwrite,
// and the two stores the characters go to: the shared buffer of plain text, whose lines
// are views into it, and the lines of HTML text, which own their characters.
#include "core/text/RichEdit.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/text/EDevice.h"
#include "core/display/SObject.h"
#include "core/text/RestrictMap.h"
#include "foundation/Allocator.h"
#include "foundation/ELocal.h"
#include "foundation/UTFConversion.h"

#include <cstring>

namespace {

constexpr int kInsertUTF8Version = 6;
constexpr int kInsertFastBreakerVersion = 7;
constexpr uint16_t kLineSeparator = 0x2028;
constexpr uint16_t kParagraphSeparator = 0x2029;
constexpr uint32_t kCompositionBold = 0x1;
constexpr uint32_t kCompositionItalic = 0x2;
constexpr uint32_t kCompositionUnderline = 0x4;

bool IsInputBreak(uint16_t c) { return c == '\r' || c == '\n' || c == kLineSeparator || c == kParagraphSeparator; }

bool IsAsciiLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint16_t OtherCase(uint16_t c) { return uint16_t(c >= 'a' ? c - 32 : c + 32); }

}  // namespace

bool RichEdit::InsertModeOn() const {
  if (player_ && player_->Globals()) return player_->Globals()->textInsertMode != 0;
  return insertModeLocal_;
}

void RichEdit::ToggleInsertMode() {
  if (player_ && player_->Globals()) {
    CoreGlobals* globals = player_->Globals();
    globals->textInsertMode = globals->textInsertMode ? 0 : 1;
    return;
  }
  insertModeLocal_ = !insertModeLocal_;
}

bool RichEdit::SetRestrict(const uint16_t* text, int32_t count) {
  if (!text) {
    ClearRestrict();
    return true;
  }
  if (count < 0) count = 0;
  if (!restrict_) restrict_ = AllocatorNew<RestrictMap>(allocator_);
  auto* copy = static_cast<uint16_t*>(AllocatorAlloc(allocator_, sizeof(uint16_t) * size_t(count + 1)));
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

void RichEdit::ClearRestrict() {
  AllocatorFree(restrictText_);
  restrictText_ = nullptr;
  restrictCount_ = 0;
  if (restrict_) restrict_->Clear();
}

void RichEdit::SetConversionStyle(uint32_t value, uint32_t mask) {
  conversionStyle_ = value;
  conversionMask_ = mask;
}

int32_t RichEdit::GetInsertionFormatIndices(int32_t& charFormat, int32_t& paraFormat) {
  int32_t at = selEnd_ < selStart_ ? selEnd_ : selStart_;
  if (conversionStart_ >= 0) at = conversionStart_ > 0 ? conversionStart_ : conversionStart_ + conversionLength_ + 1;
  EChar c{0, 0, 0};
  if (at > 0 && GetAt(at - 1, c) && GetCharFormat(c.charFormat)) {
    charFormat = c.charFormat;
    paraFormat = c.paraFormat;
    return 0;
  }
  charFormat = currentFormat_ ? FindCharFormat(*currentFormat_) : -1;
  paraFormat = FindParaFormat(defaultPara_);
  if (charFormat < 0 || paraFormat < 0) return -1;
  return 0;
}

// The filter: characters failing the glyph or restrict test are dropped; line breaks are
// kept, except typed ones in a single-line field while host text input edits it.
int32_t RichEdit::InsertNewText(const uint16_t* text, int32_t count, bool typed, EChar* out, int32_t charFormat,
                                int32_t paraFormat) {
  const bool outlines = UsesEmbeddedOutlines();
  const bool vectorFonts = device_ && device_->vectorFontMode();
  const bool restricted = typed && restrict_ && restrict_->IsActive();
  const bool test = outlines || (restrict_ && restrict_->IsActive()) || vectorFonts;
  const bool breaksBecomeSpaces =
      typed && !(flags_ & kMultiline) && player_ && player_->IsInRestrictedMode();
  ECharFormat* format = GetCharFormat(charFormat);
  if (!format) format = currentFormat_;
  bool spaceKnown = false, spaceHasGlyph = true;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t c = text[i];
    if (IsInputBreak(c)) {
      if (breaksBecomeSpaces) {
        if (test && outlines && device_ && format && !spaceKnown) {
          spaceHasGlyph = device_->FindGlyph(format, ' ') != EDevice::kNoGlyph;
          spaceKnown = true;
        }
        if (!spaceHasGlyph) continue;
        c = ' ';
      } else if (c == kLineSeparator || c == kParagraphSeparator) {
        // Only CR and LF end lines in the field's store.
        c = '\n';
      }
      out[n++] = {c, uint8_t(charFormat), uint8_t(paraFormat)};
      continue;
    }
    if (test && outlines && device_ && format && device_->FindGlyph(format, c) == EDevice::kNoGlyph) {
      const bool otherCaseShown =
          typed && IsAsciiLetter(c) && device_->FindGlyph(format, OtherCase(c)) != EDevice::kNoGlyph;
      const bool kept = otherCaseShown || (!typed && version_ >= kInsertUTF8Version);
      if (!kept) continue;
    }
    if (restricted && !restrict_->Accepts(c) && !(IsAsciiLetter(c) && restrict_->Accepts(OtherCase(c)))) continue;
    out[n++] = {c, uint8_t(charFormat), uint8_t(paraFormat)};
  }
  return n;
}

// Characters typed over from index on: up to the next line break or the end.
int32_t RichEdit::ReplaceableAt(int32_t index, int32_t count) const {
  int32_t n = 0;
  for (int32_t i = index; i < textLength_ && n < count; ++i, ++n) {
    if (ELine::IsBreak(GetAt(i))) break;
  }
  return n;
}

// How many typed characters fit under the maximum length.
int32_t RichEdit::TypedRoom(int32_t count, bool overwrite) const {
  if (maxChars_ <= 0) return count;
  int64_t room = int64_t(maxChars_) - textLength_;
  if (room < 0) room = 0;
  if (overwrite) room += ReplaceableAt(selEnd_, count);
  return room < count ? int32_t(room) : count;
}

int32_t RichEdit::InsertWideString(const uint16_t* text, int32_t count, int32_t charFormat, int32_t paraFormat,
                                   bool typed, bool mayOverwrite) {
  if (!text || count < 0 || maxChars_ < 0 || !allocator_) return 0;
  DeleteSelection();
  if (count == 0) return 0;
  if (charFormat < 0) charFormat = 0;
  if (paraFormat < 0) paraFormat = 0;
  auto* chars = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(count)));
  if (!chars) return 0;
  int32_t n = InsertNewText(text, count, typed, chars, charFormat, paraFormat);
  const bool overwrite = typed && mayOverwrite && !InsertModeOn();
  if (typed) n = TypedRoom(n, overwrite);
  int32_t inserted = 0;
  if (n > 0) inserted = plainText_ ? InlineInsert(chars, n, overwrite) : InsertIntoLines(chars, n, overwrite);
  AllocatorFree(chars);
  return inserted;
}

int32_t RichEdit::Insert(const uint16_t* text, int32_t count, bool typed) {
  int32_t charFormat = 0, paraFormat = 0;
  if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) return 0;
  return InsertWideString(text, count, charFormat, paraFormat, typed, true);
}

uint16_t* RichEdit::WideFromContentText(const char* text, int32_t length, int32_t& count) {
  count = 0;
  if (!text || length < 0 || !allocator_) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  uint16_t* units = version_ >= kInsertUTF8Version ? CopyUTF8to16N(allocator_, text, length)
                                             : ELocal::MBCSToWide(allocator_, bytes, 0, length, CodePage());
  while (units && units[count]) ++count;
  return units;
}

int32_t RichEdit::Insert(const char* text, int32_t length, bool typed) {
  int32_t n = 0;
  uint16_t* units = WideFromContentText(text, length, n);
  if (!units) return 0;
  const int32_t inserted = Insert(units, n, typed);
  AllocatorFree(units);
  return inserted;
}

void RichEdit::KeyDown(int32_t code) {
  if (code < 0 || code > 0xFFFF) return;
  if (code < 256) {
    const char byte[2] = {char(code), 0};
    uint16_t* units = ELocal::MBCSToWide(allocator_, reinterpret_cast<const uint8_t*>(byte), 0, 1, CodePage());
    if (units) {
      Insert(units, units[0] ? 1 : 0, true);
      AllocatorFree(units);
    }
  } else if (version_ < kInsertUTF8Version) {
    const char bytes[3] = {char(code >> 8), char(code & 0xFF), 0};
    Insert(bytes, 2, true);
  } else {
    const uint16_t unit = uint16_t(code);
    Insert(&unit, 1, true);
  }
  FindCursor();
}

int32_t RichEdit::InsertConversionString(const uint16_t* text, int32_t count, bool committed) {
  if (!text || count < 0) return 0;
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (conversionStart_ >= 0) {
    from = conversionStart_ < textLength_ ? conversionStart_ : textLength_;
    to = from + conversionLength_ < textLength_ ? from + conversionLength_ : textLength_;
  }
  int32_t charFormat = 0, paraFormat = 0;
  if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) return 0;
  if (!committed && currentFormat_) {
    ECharFormat* styled = NewFormat();
    const ECharFormat* base = GetCharFormat(charFormat);
    if (styled) {
      styled->CopyFrom(base ? *base : *currentFormat_);
      const uint32_t bits[3][2] = {{kCompositionBold, ECharFormat::kStyleBold},
                                   {kCompositionItalic, ECharFormat::kStyleItalic},
                                   {kCompositionUnderline, ECharFormat::kStyleUnderline}};
      for (const auto& bit : bits) {
        if (!(conversionMask_ & bit[0])) continue;
        styled->style = (conversionStyle_ & bit[0]) ? (styled->style | bit[1]) : (styled->style & ~bit[1]);
      }
      const int32_t found = FindCharFormat(*styled);
      AllocatorDelete(styled);
      if (found >= 0) charFormat = found;
    }
  }
  conversionStart_ = -1;
  conversionLength_ = 0;
  SetSel(from, to, true);
  const int32_t inserted = InsertWideString(text, count, charFormat, paraFormat, true, false);
  if (committed) {
    SetSel(from + inserted, from + inserted, true);
  } else {
    SetConversionRun(from, inserted);
  }
  if (object_) object_->Modify();
  return inserted;
}

void RichEdit::SetConversionRun(int32_t start, int32_t length) {
  conversionStart_ = start;
  conversionLength_ = length;
  // A password field measures the composition as it is, the rest as asterisks.
  if (!(flags_ & kPassword)) return;
  for (int32_t i = 0; i < lineCount_; ++i) lines_[i]->Flush();
}

// Plain text: the buffer must hold the text whole, each line a view of its part in order.
// Lines that own their characters (a store built some other way) are gathered first.
bool RichEdit::MakeBufferWhole() {
  int64_t at = 0;
  bool whole = true;
  for (int32_t i = 0; i < lineCount_ && whole; ++i) {
    const ELine* l = lines_[i];
    whole = l->IsView() && (l->count == 0 || (buffer_ && l->chars == buffer_ + at));
    at += l->count;
  }
  if (whole && at <= bufferCapacity_) return true;
  const int32_t capacity = textLength_ + kBufferSpare;
  auto* gathered = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
  if (!gathered) return false;
  int32_t n = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    ELine* l = lines_[i];
    if (l->count) std::memcpy(gathered + n, l->chars, sizeof(EChar) * size_t(l->count));
    const int32_t count = l->count;
    l->Free();
    l->chars = gathered + n;
    l->count = count;
    n += count;
  }
  AllocatorFree(buffer_);
  buffer_ = gathered;
  bufferCapacity_ = capacity;
  return true;
}

// After the buffer changed from the row's start on: the lines before keep their parts (at
// the buffer's new place), the row views the rest of the text and the lines after it go.
void RichEdit::RepointLinesFrom(int32_t row, const EChar* oldBuffer, int32_t newLength) {
  if (row >= lineCount_) row = lineCount_ - 1;
  if (row < 0) return;
  for (int32_t i = 0; i < row; ++i) {
    ELine* l = lines_[i];
    if (l->count) l->Set(buffer_ + (l->chars - oldBuffer), l->count);
  }
  const int32_t rowStart = CharIndexForStartOfLine(row);
  DeleteLines(row + 1, lineCount_ - 1);
  lines_[row]->Set(buffer_ ? buffer_ + rowStart : nullptr, newLength - rowStart);
}

int32_t RichEdit::InlineInsert(const EChar* chars, int32_t count, bool overwrite) {
  if (!MakeBufferWhole()) return 0;
  const int32_t caret = selEnd_ < textLength_ ? selEnd_ : textLength_;
  const int32_t replaced = overwrite ? ReplaceableAt(caret, count) : 0;
  const int32_t length = textLength_;
  const int32_t newLength = length + count - replaced;
  int32_t row = 0, col = 0;
  IndexToRowCol(caret, row, col);
  EChar* old = buffer_;
  if (!buffer_ || newLength + 1 > bufferCapacity_) {
    const int32_t capacity = newLength + kBufferSpare;
    auto* grown = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
    if (!grown) return 0;
    if (caret) std::memcpy(grown, buffer_, sizeof(EChar) * size_t(caret));
    if (length - caret - replaced > 0) {
      std::memcpy(grown + caret + count, buffer_ + caret + replaced, sizeof(EChar) * size_t(length - caret - replaced));
    }
    buffer_ = grown;
    bufferCapacity_ = capacity;
  } else if (length - caret - replaced > 0) {
    std::memmove(buffer_ + caret + count, buffer_ + caret + replaced, sizeof(EChar) * size_t(length - caret - replaced));
  }
  std::memcpy(buffer_ + caret, chars, sizeof(EChar) * size_t(count));
  RepointLinesFrom(row, old, newLength);
  if (old != buffer_) AllocatorFree(old);
  PrelayoutText(row, 0);
  selStart_ = selEnd_ = caret + count;
  RelayoutAfterEdit(row);
  return count;
}

// HTML text: each segment (a break stays with the text before it) goes into the caret's
// line; a segment ending in a break splits the line after it.
int32_t RichEdit::InsertIntoLines(const EChar* chars, int32_t count, bool overwrite) {
  const int32_t caret = selEnd_ < textLength_ ? selEnd_ : textLength_;
  int32_t row = 0, col = 0;
  IndexToRowCol(caret, row, col);
  if (row >= lineCount_) {
    if (!InsertLine(lineCount_)) return 0;
    row = lineCount_ - 1;
    col = 0;
  }
  const int32_t firstRow = row;
  int32_t inserted = 0;
  while (inserted < count) {
    int32_t end = inserted;
    while (end < count && !ELine::IsBreak(chars[end].code)) ++end;
    if (end < count) ++end;
    const int32_t segment = end - inserted;
    ELine* l = lines_[row];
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
    const bool split = col < l->count ? SplitLine(row, col) : InsertLine(row + 1);
    if (!split) break;
    ++row;
    col = 0;
  }
  selStart_ = selEnd_ = caret + inserted;
  RelayoutAfterEdit(firstRow);
  return inserted;
}

void RichEdit::RelayoutAfterEdit(int32_t firstTouched) {
  const int32_t before = firstTouched > 0 ? firstTouched - 1 : 0;
  if (version_ >= kInsertFastBreakerVersion) {
    LayoutText(before, 0);
  } else {
    LayoutText(firstTouched, 0);
    EDeviceLock lock(device_, nullptr);
    BreakLine(before);
  }
  ClampScroll();
  if (object_) object_->Modify();
}

bool RichEdit::SetPlainTextMode(bool plain) {
  if (plain == plainText_) return true;
  if (plain) {
    if (!MakeBufferWhole()) return false;
    plainText_ = true;
    return true;
  }
  for (int32_t i = 0; i < lineCount_; ++i) {
    ELine* l = lines_[i];
    if (!l->IsView() || l->count == 0) continue;
    EChar* shared = l->chars;
    const int32_t count = l->count;
    l->Set(nullptr, 0);
    if (!l->Insert(0, shared, count, false)) {
      // Without memory the line stays a view; the buffer is kept for it.
      l->Set(shared, count);
      return false;
    }
  }
  AllocatorFree(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  plainText_ = false;
  return true;
}
