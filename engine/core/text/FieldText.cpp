// A field's text: its lines and positions, the format tables, the two stores (the shared
// buffer of plain text and the lines of HTML text), and text in and out as the content's
// version encodes it.
#include "core/text/FieldText.h"

#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "foundation/ELocal.h"
#include "foundation/UTFConversion.h"

#include <cstring>

namespace {

// Holds a field's characters as a list of lines over one of two stores, together with the format
// tables the characters point into by one-byte index. In plain-text mode the lines are views laid
// end to end over the shared buffer_; otherwise they own their characters. Buffer edits first make
// the buffer whole, then move characters, then repoint the lines, leaving the edited row as one
// line that runs to the end of the text. Positions are running indexes, turned into rows and
// columns by adding up line counts, and the lines share textLength_ as their common total.
constexpr int kTextUTF8Version = 6;
// Spare characters the shared buffer keeps when it is reallocated.
constexpr int32_t kBufferSpare = 50;

}  // namespace

FieldText::FieldText(RichEdit& field)
    : field_(field),
      allocator_(field.allocator()),
      lines_(allocator_),
      charFormats_(allocator_),
      paraFormats_(allocator_),
      defaultPara_(allocator_) {}

FieldText::~FieldText() {
  FreeTextAndTables();
  FreeCurrentFormat();
}

ECharFormat* FieldText::NewFormat() const { return field_.NewFormat(); }

bool FieldText::CreateCurrentFormat() {
  currentFormat_ = NewFormat();
  return currentFormat_ != nullptr;
}

// Lines go before buffer_, since views point into it. The current format is not part of the tables
// and is freed separately.
void FieldText::FreeTextAndTables() {
  DeleteLines(0, lines_.count() - 1);
  lines_.Free();
  AllocatorFree(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  for (int32_t i = charFormats_.count() - 1; i >= 0; --i) AllocatorDelete(charFormats_[i]);
  for (int32_t i = paraFormats_.count() - 1; i >= 0; --i) AllocatorDelete(paraFormats_[i]);
  charFormats_.Free();
  paraFormats_.Free();
}

void FieldText::FreeCurrentFormat() {
  if (currentFormat_) AllocatorDelete(currentFormat_);
  currentFormat_ = nullptr;
}

// Lines.

bool FieldText::InsertLine(int32_t at) {
  if (!allocator_ || at < 0 || at > lines_.count()) return false;
  // Room in the list is made before the line is created, so a failure at either step leaves no
  // line to clean up.
  if (!lines_.MakeRoomFor(1)) return false;
  // The line gets the address of textLength_ so that changes to its characters can keep the
  // field's total in step.
  ELine* line = AllocatorNew<ELine>(allocator_, allocator_, &textLength_);
  if (!line) return false;
  lines_.Insert(at, line);
  field_.layout().Invalidate();
  return true;
}

// The range is inclusive and clamped. On an empty list the call for 0 to count - 1 becomes 0 to -1
// and returns at once.
void FieldText::DeleteLines(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last >= lines_.count()) last = lines_.count() - 1;
  if (first > last) return;
  for (int32_t i = first; i <= last; ++i) {
    textLength_ -= lines_[i]->count;
    AllocatorDelete(lines_[i]);
  }
  lines_.Remove(first, last - first + 1);
}

void FieldText::Clear() {
  DeleteLines(0, lines_.count() - 1);
  AllocatorFree(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  textLength_ = 0;
  // Cleared text has one empty line, not zero lines, so row 0 exists unless memory ran out.
  InsertLine(0);
}

// Cuts a line in two: 10 characters split at 4 leave 4 here and 6 in a new line below. A cut at
// either end is refused, as it would make an empty line.
bool FieldText::SplitLine(int32_t line, int32_t at) {
  ELine* l = Line(line);
  if (!l || at <= 0 || at >= l->count) return false;
  if (!InsertLine(line + 1)) return false;
  ELine* rest = lines_[line + 1];
  const int32_t restCount = l->count - at;
  // A view is split by moving its bounds, without copying characters.
  if (l->IsView()) {
    rest->Set(l->chars + at, restCount);
    l->Set(l->chars, at);
  } else {
    // The tail is copied before it is deleted from the first line, so a failed insert only has to
    // remove the new line and no text is lost.
    if (!rest->Insert(0, l->chars + at, restCount, false)) {
      DeleteLines(line + 1, line + 1);
      return false;
    }
    l->Delete(at, restCount);
  }
  rest->imageLeftMargin = l->imageLeftMargin;
  rest->imageRightMargin = l->imageRightMargin;
  return true;
}

bool FieldText::JoinNext(int32_t line) {
  ELine* l = Line(line);
  ELine* next = Line(line + 1);
  if (!l || !next) return false;
  const int32_t moved = next->count;
  // Views that touch in the buffer are joined by widening the first one; other pairs have their
  // characters copied by Insert.
  if (l->IsView() && next->IsView() && (l->count == 0 || l->chars + l->count == next->chars)) {
    EChar* start = l->count ? l->chars : next->chars;
    // Emptied before the first line takes over its characters, so that they are counted once and
    // DeleteLines below has nothing more to subtract from textLength_.
    next->Set(next->chars, 0);
    l->Set(start, l->count + moved);
  } else if (!l->Insert(l->count, next->chars, moved, false)) {
    return false;
  }
  DeleteLines(line + 1, line + 1);
  return true;
}

bool FieldText::HasEmptyLastLine() const { return lines_.count() > 1 && lines_[lines_.count() - 1]->count == 0; }

// A line that merely continues a wrapped paragraph answers false, because the line before it does
// not end in a break.
bool FieldText::StartsParagraph(int32_t line) const {
  return line == 0 || (Line(line - 1) && Line(line - 1)->EndsInBreak());
}

// The line's first character decides its paragraph format. Empty or missing lines get the default,
// so the result is never null.
const EParaFormat* FieldText::ParaOf(int32_t line) const {
  const ELine* l = Line(line);
  if (l && l->count > 0) {
    if (const EParaFormat* para = GetParaFormat(l->chars[0].paraFormat)) return para;
  }
  return &defaultPara_;
}

// Positions.

void FieldText::IndexToRowCol(int32_t index, int32_t& row, int32_t& col) const {
  row = 0;
  col = 0;
  const int32_t lineCount = lines_.count();
  if (lineCount == 0) return;
  int32_t start = 0;
  for (int32_t i = 0; i < lineCount; ++i) {
    const int32_t length = lines_[i]->count;
    if (index < start + length) {
      row = i;
      col = index < start ? 0 : index - start;
      return;
    }
    start += length;
  }
  const ELine* last = lines_[lineCount - 1];
  if (last->EndsInBreak()) {
    row = lineCount;
    col = 0;
    return;
  }
  row = lineCount - 1;
  col = last->count;
}

// A row at or past the end gives the sum of all lines, which is the length of the text.
int32_t FieldText::CharIndexForStartOfLine(int32_t row) const {
  int64_t start = 0;
  for (int32_t i = 0; i < row && i < lines_.count(); ++i) start += lines_[i]->count;
  return int32_t(start);
}

// The column is limited to the visible part of the line, but a row out of range gives 0 and not
// the end of the text, so callers deal with the row past the last line themselves.
int32_t FieldText::RowColToIndex(int32_t row, int32_t col) const {
  if (row < 0 || row >= lines_.count()) return 0;
  const int32_t length = lines_[row]->VisibleCount();
  return CharIndexForStartOfLine(row) + (col < length ? (col < 0 ? 0 : col) : length);
}

int32_t FieldText::LineLength(int32_t row) const { return row >= 0 && row < lines_.count() ? lines_[row]->count : -1; }

// Searches from the first line on each call, so reading many characters by index gets slow in long
// text; loops over whole ranges walk the lines directly.
bool FieldText::GetAt(int32_t index, EChar& out) const {
  if (index < 0) return false;
  for (const ELine* line : lines_) {
    if (index < line->count) {
      out = line->chars[index];
      return true;
    }
    index -= line->count;
  }
  return false;
}

uint16_t FieldText::GetAt(int32_t index) const {
  EChar c{0, 0, 0};
  return GetAt(index, c) ? c.code : 0;
}

// The size includes the terminating 0, so 5 units hold at most 4 characters. Carriage returns are
// skipped and take no room in the output.
int32_t FieldText::CopyWideText(uint16_t* out, int32_t size, int32_t from, int32_t to) const {
  if (!out || size <= 0) return 0;
  int32_t written = 0;
  int32_t index = 0;
  for (int32_t i = 0; i < lines_.count() && written < size - 1; ++i) {
    const ELine* line = lines_[i];
    for (int32_t j = 0; j < line->count && written < size - 1; ++j, ++index) {
      if (index < from || index >= to || line->chars[j].code == '\r') continue;
      out[written++] = line->chars[j].code;
    }
  }
  out[written] = 0;
  return written;
}

char* FieldText::GetText(int32_t from, int32_t to, const char* newline) const {
  if (!newline) newline = "\n";
  const size_t newlineLength = std::strlen(newline);
  if (from < 0) from = 0;
  if (to > textLength_) to = textLength_;
  // Reserves the worst case: 3 bytes for a 16-bit unit in UTF-8, or the newline's length if that
  // is greater, plus the terminator. 10 characters with "\n" ask for 31 bytes. The sum is done in
  // 64 bits because three times a large range can exceed int32_t.
  const int64_t most = int64_t(to > from ? to - from : 0) * int64_t(newlineLength > 3 ? newlineLength : 3) + 1;
  char* out = static_cast<char*>(AllocatorAlloc(allocator_, size_t(most)));
  if (!out) return nullptr;
  // Older content gets one byte for codes below 256 and two bytes, high byte first, above that:
  // 0x8140 becomes 0x81 0x40.
  const bool utf8 = field_.version() >= kTextUTF8Version;
  char* at = out;
  // A CR before an LF is left out; a CR alone still ends its line, so it becomes the newline.
  bool pendingCR = false;
  auto newlineOut = [&]() {
    std::memcpy(at, newline, newlineLength);
    at += newlineLength;
  };
  int32_t index = 0;
  for (const ELine* line : lines_) {
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < from || index >= to) continue;
      const uint16_t code = line->chars[j].code;
      // A CR is held back until the next character is known. CR LF gives one newline from the LF,
      // while CR CR LF gives two, the first written when the second CR arrives.
      if (pendingCR && code != '\n') newlineOut();
      pendingCR = code == '\r';
      if (pendingCR) continue;
      if (code == '\n') {
        newlineOut();
      } else if (utf8) {
        at += U16CharToUTF8(code, reinterpret_cast<uint8_t*>(at), reinterpret_cast<uint8_t*>(out) + most);
      } else if (code >= 256) {
        *at++ = char(code >> 8);
        *at++ = char(code & 0xFF);
      } else {
        *at++ = char(code);
      }
    }
  }
  // A range that ends right after a CR still gets its newline, even if an LF follows outside the
  // range.
  if (pendingCR) newlineOut();
  *at = '\0';
  return out;
}

// Formats.

ECharFormat* FieldText::GetCharFormat(int32_t index) const {
  return index >= 0 && index < charFormats_.count() ? charFormats_[index] : nullptr;
}

EParaFormat* FieldText::GetParaFormat(int32_t index) const {
  return index >= 0 && index < paraFormats_.count() ? paraFormats_[index] : nullptr;
}

// A full table first loses the formats no character uses; the others are renumbered.
bool FieldText::DropUnusedCharFormats() {
  bool used[RichEdit::kMaxFormats] = {};
  for (const ELine* line : lines_) {
    for (int32_t j = 0; j < line->count; ++j) used[line->chars[j].charFormat] = true;
  }
  uint8_t renumber[RichEdit::kMaxFormats];
  int32_t kept = 0;
  for (int32_t i = 0; i < charFormats_.count(); ++i) {
    if (used[i]) {
      renumber[i] = uint8_t(kept);
      // Compacts the table in place; kept never runs ahead of i, so no unread entry is
      // overwritten. With formats 0, 1 and 2 and 1 unused, 2 moves to slot 1 and renumber[2]
      // becomes 1.
      charFormats_[kept++] = charFormats_[i];
    } else {
      AllocatorDelete(charFormats_[i]);
    }
  }
  // False means that each format is in use, so the caller has gained no room.
  if (kept == charFormats_.count()) return false;
  charFormats_.Remove(kept, charFormats_.count() - kept);
  // Characters in views share the buffer: each is renumbered once, through its line.
  for (ELine* line : lines_) {
    for (int32_t j = 0; j < line->count; ++j) {
      EChar& c = line->chars[j];
      c.charFormat = renumber[c.charFormat];
    }
    line->Flush();
  }
  return true;
}

// Equal formats share one entry; -1 means no room or no memory. A full table may be renumbered
// here, so an index from an earlier call holds only until the next one.
int32_t FieldText::FindCharFormat(const ECharFormat& format) {
  for (int32_t i = 0; i < charFormats_.count(); ++i) {
    if (charFormats_[i]->IsEqual(format)) return i;
  }
  if (charFormats_.count() == RichEdit::kMaxFormats && !DropUnusedCharFormats()) return -1;
  if (!charFormats_.MakeRoomFor(1)) return -1;
  ECharFormat* copy = NewFormat();
  if (!copy) return -1;
  copy->CopyFrom(format);
  charFormats_.Append(copy);
  return charFormats_.count() - 1;
}

int32_t FieldText::FindParaFormat(const EParaFormat& format) {
  for (int32_t i = 0; i < paraFormats_.count(); ++i) {
    if (paraFormats_[i]->IsEqual(format)) return i;
  }
  // Unlike the character formats, this table is not compacted, so once it is full only formats
  // already in it can be found.
  if (paraFormats_.count() == RichEdit::kMaxFormats) return -1;
  if (!paraFormats_.MakeRoomFor(1)) return -1;
  EParaFormat* copy = AllocatorNew<EParaFormat>(allocator_, allocator_);
  if (!copy) return -1;
  if (!copy->CopyFrom(format)) {
    AllocatorDelete(copy);
    // A copy that could not be completed must not enter the table, and running out of memory here
    // also aborts the player.
    field_.AbortPlayer(RichEdit::kAbortMemory);
    return -1;
  }
  paraFormats_.Append(copy);
  return paraFormats_.count() - 1;
}

void FieldText::FlushCachedMetrics() {
  for (ECharFormat* format : charFormats_) format->FlushCachedMetrics();
  if (currentFormat_) currentFormat_->FlushCachedMetrics();
  for (ELine* line : lines_) {
    if (line->format) line->format->FlushCachedMetrics();
    line->Flush();
  }
}

// Changes the table entries themselves, so existing characters take the colour without being
// visited. Formats that differed only in colour become equal but keep their separate entries.
void FieldText::SetTextColor(SRGB colour) {
  if (currentFormat_) currentFormat_->colour = colour;
  for (ECharFormat* format : charFormats_) format->colour = colour;
}

// Text in.

uint16_t* FieldText::WideFromContentText(const char* text, int32_t length, int32_t& count) const {
  count = 0;
  if (!text || length < 0 || !allocator_) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  uint16_t* units = field_.version() >= kTextUTF8Version
                        ? CopyUTF8to16N(allocator_, text, length)
                        : ELocal::MBCSToWide(allocator_, bytes, 0, length, field_.CodePage());
  while (units && units[count]) ++count;
  // The count stops at the first 0 unit. The caller owns the array and frees it.
  return units;
}

bool FieldText::DecodeText(const char* text, EChar** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  int32_t n = 0;
  uint16_t* units = WideFromContentText(text, int32_t(std::strlen(text)), n);
  if (!units) return false;
  // One spare character: the field always has room for a final break of its own.
  auto* chars = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(n + 1)));
  if (!chars) {
    AllocatorFree(units);
    return false;
  }
  int32_t charIndex = 0, paraIndex = 0;
  if (currentFormat_) charIndex = FindCharFormat(*currentFormat_);
  paraIndex = FindParaFormat(defaultPara_);
  // When a format finds no place in its table the text still goes in, using entry 0.
  if (charIndex < 0) charIndex = 0;
  if (paraIndex < 0) paraIndex = 0;
  for (int32_t i = 0; i < n; ++i) chars[i] = {units[i], uint8_t(charIndex), uint8_t(paraIndex)};
  AllocatorFree(units);
  *out = chars;
  *count = n;
  return true;
}

bool FieldText::SetPlainText(const char* text) {
  EChar* chars = nullptr;
  int32_t count = 0;
  // Decoding comes before any deletion, so text that cannot be decoded leaves the old content in
  // place.
  if (!DecodeText(text ? text : "", &chars, &count)) return false;
  DeleteLines(0, lines_.count() - 1);
  AllocatorFree(buffer_);
  buffer_ = chars;
  // The extra one is the spare character DecodeText allocates behind the text.
  bufferCapacity_ = count + 1;
  textLength_ = 0;
  plainText_ = true;
  if (!InsertLine(0)) return false;
  // The text enters as a single line, breaks included.
  lines_[0]->Set(buffer_, count);
  return true;
}

// The stores.

bool FieldText::SetPlainTextMode(bool plain) {
  if (plain == plainText_) return true;
  if (plain) {
    // Gathers the lines' own characters into one buffer before the mode changes; on failure the
    // field stays in its former mode.
    if (!MakeBufferWhole()) return false;
    plainText_ = true;
    return true;
  }
  for (ELine* l : lines_) {
    if (!l->IsView() || l->count == 0) continue;
    EChar* shared = l->chars;
    const int32_t count = l->count;
    // Detached from the buffer first, so that Insert gives the line storage of its own.
    l->Set(nullptr, 0);
    if (!l->Insert(0, shared, count, false)) {
      // Without memory the line stays a view; the buffer is kept for it.
      l->Set(shared, count);
      // Lines converted earlier keep their own storage while plainText_ stays true.
      // MakeBufferWhole copes with that mixture at the next buffer edit.
      return false;
    }
  }
  AllocatorFree(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  plainText_ = false;
  return true;
}

// The buffer is whole when the lines are views that follow one another in it without gaps. Buffer
// edits rely on this, because they use a text index directly as an offset into buffer_. If it does
// not hold, everything is gathered into a new buffer.
bool FieldText::MakeBufferWhole() {
  int64_t at = 0;
  bool whole = true;
  for (int32_t i = 0; i < lines_.count() && whole; ++i) {
    const ELine* l = lines_[i];
    whole = l->IsView() && (l->count == 0 || (buffer_ && l->chars == buffer_ + at));
    at += l->count;
  }
  if (whole && at <= bufferCapacity_) return true;
  // 200 characters get room for 250, so a few typed characters fit without another allocation.
  const int32_t capacity = textLength_ + kBufferSpare;
  auto* gathered = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
  if (!gathered) return false;
  int32_t n = 0;
  for (ELine* l : lines_) {
    if (l->count) std::memcpy(gathered + n, l->chars, sizeof(EChar) * size_t(l->count));
    const int32_t count = l->count;
    // The characters are copied out before Free releases the line's storage. The fields are then
    // set directly, because the line's length, and so the total, is unchanged.
    l->Free();
    l->chars = gathered + n;
    l->count = count;
    n += count;
  }
  // Freed only after the loop, since the views were read from it until then.
  AllocatorFree(buffer_);
  buffer_ = gathered;
  bufferCapacity_ = capacity;
  return true;
}

void FieldText::RepointLinesFrom(int32_t row, const EChar* oldBuffer, int32_t newLength) {
  // The row may be one past the last line when the edit lies after a final break; the last line
  // then takes the new text.
  if (row >= lines_.count()) row = lines_.count() - 1;
  if (row < 0) return;
  for (int32_t i = 0; i < row; ++i) {
    ELine* l = lines_[i];
    // Earlier lines keep their offset and only change buffer. The offset is measured against the
    // old buffer, so callers free that one after this call.
    if (l->count) l->Set(buffer_ + (l->chars - oldBuffer), l->count);
  }
  const int32_t rowStart = CharIndexForStartOfLine(row);
  DeleteLines(row + 1, lines_.count() - 1);
  // The edited row takes all that follows. With three lines of 10 and 5 characters inserted in row
  // 1, newLength is 35, row 1 gets 25 and row 2 is gone.
  lines_[row]->Set(buffer_ ? buffer_ + rowStart : nullptr, newLength - rowStart);
}

// Replaces the given number of characters at an index with count new ones and reports the row
// where the change starts. The replaced range must lie within the text, and chars must not point
// into buffer_, whose contents may be moved or freed before they are copied in.
bool FieldText::InsertIntoBuffer(int32_t at, const EChar* chars, int32_t count, int32_t replaced, int32_t& row) {
  if (!MakeBufferWhole()) return false;
  const int32_t length = textLength_;
  const int32_t newLength = length + count - replaced;
  int32_t col = 0;
  IndexToRowCol(at, row, col);
  EChar* old = buffer_;
  // One character beyond the text is kept free, matching the spare that DecodeText leaves.
  if (!buffer_ || newLength + 1 > bufferCapacity_) {
    const int32_t capacity = newLength + kBufferSpare;
    auto* grown = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
    if (!grown) return false;
    if (at) std::memcpy(grown, buffer_, sizeof(EChar) * size_t(at));
    // The tail goes to its final place and leaves a gap for the new text. With length 10, at 4, 2
    // replaced and 5 inserted, the last 4 characters go from 6 to 9 and the new length is 13.
    if (length - at - replaced > 0) {
      std::memcpy(grown + at + count, buffer_ + at + replaced, sizeof(EChar) * size_t(length - at - replaced));
    }
    buffer_ = grown;
    bufferCapacity_ = capacity;
  } else if (length - at - replaced > 0) {
    // Source and destination overlap within one buffer, which memmove handles and memcpy does not.
    std::memmove(buffer_ + at + count, buffer_ + at + replaced, sizeof(EChar) * size_t(length - at - replaced));
  }
  std::memcpy(buffer_ + at, chars, sizeof(EChar) * size_t(count));
  RepointLinesFrom(row, old, newLength);
  if (old != buffer_) AllocatorFree(old);
  return true;
}

// Removes the half-open range from from to to, which must be in order and within the text. With
// length 10, removing 3 to 5 moves the characters from 5 on down to 3, and the new length is 8.
bool FieldText::RemoveFromBuffer(int32_t from, int32_t to, int32_t& row) {
  if (!MakeBufferWhole()) return false;
  int32_t col = 0;
  IndexToRowCol(from, row, col);
  const int32_t length = textLength_;
  const int32_t newLength = length - (to - from);
  std::memmove(buffer_ + from, buffer_ + to, sizeof(EChar) * size_t(length - to));
  // Clears the places the moved tail has left, so no old characters remain behind the text.
  std::memset(buffer_ + newLength, 0, sizeof(EChar) * size_t(length - newLength));
  EChar* old = buffer_;
  // A capacity of 200 holding 100 characters shrinks to 150; with 160 characters it stays, since
  // only 40 are spare.
  if (bufferCapacity_ - newLength > kBufferSpare) {
    // A buffer that would keep more than its spare shrinks; when that fails it stays as is.
    const int32_t capacity = newLength + kBufferSpare;
    auto* smaller = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
    if (smaller) {
      if (newLength) std::memcpy(smaller, buffer_, sizeof(EChar) * size_t(newLength));
      buffer_ = smaller;
      bufferCapacity_ = capacity;
    }
  }
  // Runs while the old buffer still exists, because the lines' offsets are measured against it.
  RepointLinesFrom(row, old, newLength);
  if (old != buffer_) AllocatorFree(old);
  return true;
}
