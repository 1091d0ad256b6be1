// The text model of a field: construction from its DefineEditText record, the lines and
// their characters, the format tables, and text in and out as the content's version
// encodes it.
#include "core/text/RichEdit.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/text/EDevice.h"
#include "core/text/EditTextTable.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/swf/SwfTags.h"
#include "core/text/RestrictMap.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ELocal.h"
#include "foundation/UTFConversion.h"
#include "render/ColorTransform.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

constexpr int kFieldUTF8Version = 6;
constexpr int kVersionWithLayoutInFont = 8;
constexpr int kFieldNoPlayerVersion = 9;
constexpr int32_t kFieldDefaultSize = -240;
constexpr int32_t kLinePointerGrowth = 4;
constexpr uint8_t kInfoFlagShiftJISStyle = 0x20;

// Reads a DefineEditText record without passing its end; a read past it marks it short.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, int32_t length) : data_(data), length_(length) {}
  uint8_t U8() {
    if (!Has(1)) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (!Has(2)) return 0;
    const uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  int16_t S16() { return int16_t(U16()); }
  void Skip(int32_t n) {
    if (Has(n)) pos_ += n;
  }
  // A zero-terminated string inside the record; null (and short) when it has no end.
  const char* String() {
    if (short_ || !data_) return nullptr;
    const void* end = std::memchr(data_ + pos_, 0, size_t(length_ - pos_));
    if (!end) {
      short_ = true;
      return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(data_ + pos_);
    pos_ = int32_t(static_cast<const uint8_t*>(end) - data_) + 1;
    return text;
  }
  bool Short() const { return short_; }

 private:
  bool Has(int32_t n) {
    if (!short_ && data_ && pos_ + n <= length_) return true;
    short_ = true;
    return false;
  }
  const uint8_t* data_;
  int32_t length_;
  int32_t pos_ = 0;
  bool short_ = false;
};

// What the record says besides the text: flags and the fields behind them.
struct EditTextRecord {
  uint32_t flags = 0;
  uint16_t fontId = 0;
  uint16_t fontHeight = 0;
  SRGB colour = {0, 0, 0, 0xFF};
  uint16_t maxLength = 0;
  uint8_t align = 0;
  int16_t leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
  const char* variable = nullptr;
  const char* text = nullptr;
};

bool ReadEditText(const SCharacter* character, EditTextRecord& record) {
  if (!character || !character->data || character->length < 0) return false;
  RecordReader in(character->Body(), character->length);
  record.flags = in.U16();
  if (record.flags & RichEdit::kHasFont) {
    record.fontId = in.U16();
    record.fontHeight = in.U16();
  }
  if (record.flags & RichEdit::kHasTextColour) {
    record.colour.red = in.U8();
    record.colour.green = in.U8();
    record.colour.blue = in.U8();
    record.colour.alpha = in.U8();
  }
  if (record.flags & RichEdit::kHasMaxLength) record.maxLength = in.U16();
  if (record.flags & RichEdit::kHasLayout) {
    record.align = in.U8();
    record.leftMargin = in.S16();
    record.rightMargin = in.S16();
    record.indent = in.S16();
    record.leading = in.S16();
  }
  record.variable = in.String();
  if (record.flags & RichEdit::kHasText) record.text = in.String();
  return !in.Short();
}

// The font's name bytes: from DefineFontInfo when the font has one, else its own.
bool FontName(const SCharacter* font, char* out, int size) {
  const uint8_t* name = nullptr;
  if (font->u.font.info && font->u.font.infoLength > 0) {
    name = font->u.font.info;
    if (1 + int32_t(name[0]) > font->u.font.infoLength) return false;
  } else if (font->data && font->u.font.glyphTableOffset > 0) {
    name = font->Body() - font->u.font.glyphTableOffset;
  }
  if (!name) return false;
  const int length = name[0] < size - 1 ? name[0] : size - 1;
  std::memcpy(out, name + 1, size_t(length));
  out[length] = '\0';
  // Names are written with their terminating zero by some tools.
  return true;
}

// The font's own Shift-JIS flag, or its DefineFontInfo's flag in the byte after the name.
bool ShiftJISStyle(const SCharacter* font) {
  const uint8_t* info = font->u.font.info;
  if (!info) return (font->u.font.flags & kFontFlagShiftJIS) != 0;
  const int32_t flagsAt = 1 + info[0];
  return flagsAt < font->u.font.infoLength && (info[flagsAt] & kInfoFlagShiftJISStyle) != 0;
}

}  // namespace

RichEdit::RichEdit(SObject* object)
    : player_(object ? object->GetCorePlayer() : nullptr),
      allocator_(player_ ? player_->MainAllocator() : nullptr),
      object_(object),
      defaultPara_(allocator_) {
  Construct(nullptr);
}

RichEdit::RichEdit(CorePlayer* player, const ECharFormat* format, int version)
    : player_(player), allocator_(player ? player->MainAllocator() : nullptr), defaultPara_(allocator_) {
  version_ = version;
  Construct(format);
  // Glyph units stay in twips: the field is a twentieth of the device.
  transform_ = {3276, 0, 0, 3276, 0, 0};
  inverse_ = {20 << 16, 0, 0, 20 << 16, 0, 0};
  scaleX_ = scaleY_ = 3276;
  transformSet_ = true;
}

ECharFormat* RichEdit::NewFormat() {
  CoreHost* host = player_ ? player_->Host() : nullptr;
  return host && allocator_ ? host->NewCharFormat(allocator_) : nullptr;
}

void RichEdit::Construct(const ECharFormat* format) {
  MatrixIdentity(&transform_);
  MatrixIdentity(&inverse_);
  RectSetEmpty(&bounds_);
  RectSetEmpty(&textRect_);
  RectSetEmpty(&visible_);
  if (!allocator_) return;
  if (object_) version_ = CalcRichEditVersion();
  CoreHost* host = player_ ? player_->Host() : nullptr;
  currentFormat_ = NewFormat();
  device_ = host ? host->NewTextDevice(allocator_) : nullptr;
  if (!currentFormat_ || !device_) return;
  if (format) currentFormat_->CopyFrom(*format);
  device_->SetOwner(this);
  if (!Init()) return;
  if (!defaultPara_.GrowMarginArrays(1)) {
    AbortPlayer(kAbortMemory);
    return;
  }
  valid_ = true;
}

RichEdit::~RichEdit() {
  ReleaseStyleSheet();
  if (canonicalName_ && player_ && player_->editTexts) player_->editTexts->Remove(canonicalName_, this);
  // The field host text input edits goes: the table no longer spares it.
  if (player_ && player_->editTexts && player_->editTexts->focused == this) player_->editTexts->focused = nullptr;
  DeleteLines(0, lineCount_ - 1);
  AllocatorFree(lines_);
  AllocatorFree(buffer_);
  for (int32_t i = charFormatCount_ - 1; i >= 0; --i) AllocatorDelete(charFormats_[i]);
  for (int32_t i = paraFormatCount_ - 1; i >= 0; --i) AllocatorDelete(paraFormats_[i]);
  AllocatorFree(charFormats_);
  AllocatorFree(paraFormats_);
  AllocatorFree(initialText_);
  AllocatorFree(variableName_);
  AllocatorFree(canonicalName_);
  if (restrict_) AllocatorDelete(restrict_);
  AllocatorFree(restrictText_);
  if (device_) AllocatorDelete(device_);
  if (currentFormat_) AllocatorDelete(currentFormat_);
}

int RichEdit::CalcRichEditVersion() const {
  if (object_ && object_->character && object_->character->player) return object_->character->player->version;
  if (object_ && object_->thread) return object_->thread->movie ? object_->thread->movie->version : 0;
  if (player_) return player_->Version();
  return kFieldNoPlayerVersion;
}

void RichEdit::AbortPlayer(int code) const {
  if (player_) player_->AbortPlayer(code);
}

bool RichEdit::Aborting() const { return player_ && player_->tick.halted; }

bool RichEdit::UsesEmbeddedOutlines() const { return (flags_ & kUseOutlines) != 0; }

ScriptThread* RichEdit::Timeline() const {
  if (object_ && object_->character && object_->character->player) return object_->character->player;
  return object_ ? object_->thread : nullptr;
}

SRGB RichEdit::TransformColour(SRGB colour) const { return cxform_ ? cxform_->Apply(colour) : colour; }

bool RichEdit::CharacterBounds(SRECT* out) const {
  if (RectIsEmpty(&bounds_)) return false;
  *out = bounds_;
  return true;
}

bool RichEdit::SurfaceOrigin(SPOINT* origin) const {
  if (!inSurface_) return false;
  *origin = surfaceOrigin_;
  return true;
}

ECharFormat* RichEdit::CharFormatAt(int index) const { return GetCharFormat(index); }

bool RichEdit::Init() {
  if (!InsertLine(0)) return false;
  if (!object_) return true;
  const SCharacter* character = object_->character;
  EditTextRecord record;
  if (!ReadEditText(character, record)) {
    AbortPlayer(kAbortCorrupt);
    return false;
  }
  flags_ = record.flags & 0x7FFF;
  if (flags_ & kBorder) flags_ |= kBackground;
  if (flags_ & kAutoSize) autoSize_ = kAutoSizeLeft;
  maxChars_ = record.maxLength;
  if (flags_ & kHasLayout) {
    if (!(flags_ & kHtml)) defaultPara_.align = record.align <= EParaFormat::kJustify ? record.align : 0;
    defaultPara_.leftMargin = record.leftMargin;
    defaultPara_.rightMargin = record.rightMargin;
    defaultPara_.indent = record.indent;
    defaultPara_.leading = record.leading;
  }
  bounds_ = character->bounds;
  GetFontDesc();
  SetBaseVariableName(record.variable);
  if (record.text) initialText_ = CreateStr(allocator_, record.text);
  return true;
}

void RichEdit::GetFontDesc() {
  EditTextRecord record;
  const SCharacter* character = object_ ? object_->character : nullptr;
  if (!ReadEditText(character, record)) return;
  const char* name = "Times New Roman";
  int32_t size = kFieldDefaultSize;
  uint32_t style = 0;
  char fontName[256];
  if (record.flags & kHasFont) {
    size = -int32_t(record.fontHeight);
    ScriptPlayer* movie = character->player;
    SCharacter* font = movie ? movie->FindCharacter(record.fontId) : nullptr;
    if (font && font->kind == kCharacterFont && FontName(font, fontName, sizeof(fontName))) {
      name = fontName;
      if (!(record.flags & kHtml)) style = font->u.font.flags & (kFontFlagBold | kFontFlagItalic);
      if (ShiftJISStyle(font)) style |= ECharFormat::kStyleFieldFontFlag;
    }
  }
  currentFormat_->Init(name, size, style, record.colour, version_);
  if (version_ >= kVersionWithLayoutInFont && (record.flags & kHasLayout)) {
    defaultPara_.leftMargin = record.leftMargin;
    defaultPara_.rightMargin = record.rightMargin;
    defaultPara_.indent = record.indent;
    defaultPara_.leading = record.leading;
  }
}

int RichEdit::FontLanguage() const {
  const SCharacter* character = object_ ? object_->character : nullptr;
  EditTextRecord record;
  if (!character || !ReadEditText(character, record) || !(record.flags & kHasFont)) return 1;
  SCharacter* font = character->player ? character->player->FindCharacter(record.fontId) : nullptr;
  if (!font || font->kind != kCharacterFont) return 1;
  if (font->u.font.infoTagCode == kTagDefineFontInfo2 || (!font->u.font.info && version_ >= kFieldUTF8Version)) {
    return font->u.font.encoding;
  }
  return (font->u.font.flags & kFontFlagShiftJIS) ? 2 : 1;
}

int RichEdit::CodePage() const {
  ScriptRuntime* runtime = player_ ? player_->scriptRuntime : nullptr;
  return runtime && runtime->codePage ? runtime->codePage : 1;
}

// Lines.

bool RichEdit::InsertLine(int32_t at) {
  if (!allocator_ || at < 0 || at > lineCount_) return false;
  if (lineCount_ == lineCapacity_) {
    // Growing by a fixed step would copy the array once per few lines of a long text.
    const int32_t step = lineCapacity_ / 2 > kLinePointerGrowth ? lineCapacity_ / 2 : kLinePointerGrowth;
    const int32_t grown = lineCapacity_ + step;
    auto** larger = static_cast<ELine**>(AllocatorAlloc(allocator_, sizeof(ELine*) * size_t(grown)));
    if (!larger) return false;
    if (lineCount_) std::memcpy(larger, lines_, sizeof(ELine*) * size_t(lineCount_));
    AllocatorFree(lines_);
    lines_ = larger;
    lineCapacity_ = grown;
  }
  ELine* line = AllocatorNew<ELine>(allocator_, allocator_, &textLength_);
  if (!line) return false;
  std::memmove(lines_ + at + 1, lines_ + at, sizeof(ELine*) * size_t(lineCount_ - at));
  lines_[at] = line;
  ++lineCount_;
  relayout_ = true;
  return true;
}

void RichEdit::DeleteLines(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last >= lineCount_) last = lineCount_ - 1;
  if (first > last) return;
  for (int32_t i = first; i <= last; ++i) {
    textLength_ -= lines_[i]->count;
    AllocatorDelete(lines_[i]);
  }
  std::memmove(lines_ + first, lines_ + last + 1, sizeof(ELine*) * size_t(lineCount_ - last - 1));
  lineCount_ -= last - first + 1;
}

void RichEdit::ClearAll() {
  DeleteLines(0, lineCount_ - 1);
  AllocatorFree(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  textLength_ = 0;
  InsertLine(0);
  selStart_ = selEnd_ = 0;
  vScroll_ = 0;
  hScroll_ = 0;
}

void RichEdit::IndexToRowCol(int32_t index, int32_t& row, int32_t& col) const {
  row = 0;
  col = 0;
  if (lineCount_ == 0) return;
  int32_t start = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    const int32_t length = lines_[i]->count;
    if (index < start + length) {
      row = i;
      col = index < start ? 0 : index - start;
      return;
    }
    start += length;
  }
  const ELine* last = lines_[lineCount_ - 1];
  if (last->EndsInBreak()) {
    row = lineCount_;
    col = 0;
    return;
  }
  row = lineCount_ - 1;
  col = last->count;
}

int32_t RichEdit::CharIndexForStartOfLine(int32_t row) const {
  int64_t start = 0;
  for (int32_t i = 0; i < row && i < lineCount_; ++i) start += lines_[i]->count;
  return int32_t(start);
}

int32_t RichEdit::RowColToIndex(int32_t row, int32_t col) const {
  if (row < 0 || row >= lineCount_) return 0;
  const int32_t length = lines_[row]->VisibleCount();
  return CharIndexForStartOfLine(row) + (col < length ? (col < 0 ? 0 : col) : length);
}

int32_t RichEdit::LineLength(int32_t row) const {
  if (row == -1) {
    int32_t col = 0;
    IndexToRowCol(selEnd_, row, col);
  }
  return row >= 0 && row < lineCount_ ? lines_[row]->count : -1;
}

bool RichEdit::GetAt(int32_t index, EChar& out) const {
  if (index < 0) return false;
  for (int32_t i = 0; i < lineCount_; ++i) {
    if (index < lines_[i]->count) {
      out = lines_[i]->chars[index];
      return true;
    }
    index -= lines_[i]->count;
  }
  return false;
}

uint16_t RichEdit::GetAt(int32_t index) const {
  EChar c{0, 0, 0};
  return GetAt(index, c) ? c.code : 0;
}

int32_t RichEdit::CopyWideText(uint16_t* out, int32_t size, int32_t from, int32_t to) const {
  if (!out || size <= 0) return 0;
  int32_t written = 0;
  int32_t index = 0;
  for (int32_t i = 0; i < lineCount_ && written < size - 1; ++i) {
    const ELine* line = lines_[i];
    for (int32_t j = 0; j < line->count && written < size - 1; ++j, ++index) {
      if (index < from || index >= to || line->chars[j].code == '\r') continue;
      out[written++] = line->chars[j].code;
    }
  }
  out[written] = 0;
  return written;
}

// Formats.

ECharFormat* RichEdit::GetCharFormat(int32_t index) const {
  return index >= 0 && index < charFormatCount_ ? charFormats_[index] : nullptr;
}

EParaFormat* RichEdit::GetParaFormat(int32_t index) const {
  return index >= 0 && index < paraFormatCount_ ? paraFormats_[index] : nullptr;
}

namespace {

template <typename T>
bool GrowTable(Allocator* allocator, T**& table, int32_t count, int32_t& capacity) {
  if (count < capacity) return true;
  const int32_t grown = capacity ? capacity * 2 : 1;
  auto** larger = static_cast<T**>(AllocatorAlloc(allocator, sizeof(T*) * size_t(grown)));
  if (!larger) return false;
  if (count) std::memcpy(larger, table, sizeof(T*) * size_t(count));
  AllocatorFree(table);
  table = larger;
  capacity = grown;
  return true;
}

}  // namespace

// A full table first loses the formats no character uses; the others are renumbered.
bool RichEdit::DropUnusedCharFormats() {
  bool used[kMaxFormats] = {};
  for (int32_t i = 0; i < lineCount_; ++i) {
    for (int32_t j = 0; j < lines_[i]->count; ++j) used[lines_[i]->chars[j].charFormat] = true;
  }
  uint8_t renumber[kMaxFormats];
  int32_t kept = 0;
  for (int32_t i = 0; i < charFormatCount_; ++i) {
    if (used[i]) {
      renumber[i] = uint8_t(kept);
      charFormats_[kept++] = charFormats_[i];
    } else {
      AllocatorDelete(charFormats_[i]);
    }
  }
  if (kept == charFormatCount_) return false;
  charFormatCount_ = kept;
  // Characters in views share the buffer: each is renumbered once, through its line.
  for (int32_t i = 0; i < lineCount_; ++i) {
    for (int32_t j = 0; j < lines_[i]->count; ++j) {
      EChar& c = lines_[i]->chars[j];
      c.charFormat = renumber[c.charFormat];
    }
    lines_[i]->Flush();
  }
  return true;
}

int32_t RichEdit::FindCharFormat(const ECharFormat& format) {
  for (int32_t i = 0; i < charFormatCount_; ++i) {
    if (charFormats_[i]->IsEqual(format)) return i;
  }
  if (charFormatCount_ == kMaxFormats && !DropUnusedCharFormats()) return -1;
  if (!GrowTable(allocator_, charFormats_, charFormatCount_, charFormatCapacity_)) return -1;
  ECharFormat* copy = NewFormat();
  if (!copy) return -1;
  copy->CopyFrom(format);
  charFormats_[charFormatCount_] = copy;
  return charFormatCount_++;
}

int32_t RichEdit::FindParaFormat(const EParaFormat& format) {
  for (int32_t i = 0; i < paraFormatCount_; ++i) {
    if (paraFormats_[i]->IsEqual(format)) return i;
  }
  if (paraFormatCount_ == kMaxFormats) return -1;
  if (!GrowTable(allocator_, paraFormats_, paraFormatCount_, paraFormatCapacity_)) return -1;
  EParaFormat* copy = AllocatorNew<EParaFormat>(allocator_, allocator_);
  if (!copy) return -1;
  if (!copy->CopyFrom(format)) {
    AllocatorDelete(copy);
    AbortPlayer(kAbortMemory);
    return -1;
  }
  paraFormats_[paraFormatCount_] = copy;
  return paraFormatCount_++;
}

void RichEdit::FlushCachedMetrics() {
  for (int32_t i = 0; i < charFormatCount_; ++i) charFormats_[i]->FlushCachedMetrics();
  if (currentFormat_) currentFormat_->FlushCachedMetrics();
  for (int32_t i = 0; i < lineCount_; ++i) lines_[i]->Flush();
}

void RichEdit::SetTextColor(SRGB colour) {
  if (currentFormat_) currentFormat_->colour = colour;
  for (int32_t i = 0; i < charFormatCount_; ++i) charFormats_[i]->colour = colour;
}

void RichEdit::SetAutoSizeMode(int mode) {
  autoSize_ = int8_t(mode <= 0 ? kAutoSizeNone : mode > 2 ? kAutoSizeRight : mode);
  relayout_ = true;
}

void RichEdit::SetWordWrap(bool on) {
  flags_ = on ? (flags_ | kWordWrap) : (flags_ & ~kWordWrap);
  relayout_ = true;
}

// Text in.

bool RichEdit::DecodeText(const char* text, EChar** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  const int32_t bytes = int32_t(std::strlen(text));
  const auto* local = reinterpret_cast<const uint8_t*>(text);
  uint16_t* units = version_ >= kFieldUTF8Version ? CopyUTF8to16N(allocator_, text, bytes)
                                                  : ELocal::MBCSToWide(allocator_, local, 0, bytes, CodePage());
  if (!units) return false;
  int32_t n = 0;
  while (units[n]) ++n;
  // One spare character: the field always has room for a final break of its own.
  auto* chars = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(n + 1)));
  if (!chars) {
    AllocatorFree(units);
    return false;
  }
  int32_t charIndex = 0, paraIndex = 0;
  if (currentFormat_) charIndex = FindCharFormat(*currentFormat_);
  paraIndex = FindParaFormat(defaultPara_);
  if (charIndex < 0) charIndex = 0;
  if (paraIndex < 0) paraIndex = 0;
  for (int32_t i = 0; i < n; ++i) chars[i] = {units[i], uint8_t(charIndex), uint8_t(paraIndex)};
  AllocatorFree(units);
  *out = chars;
  *count = n;
  return true;
}

bool RichEdit::SetPlainText(const char* text) {
  EChar* chars = nullptr;
  int32_t count = 0;
  if (!DecodeText(text ? text : "", &chars, &count)) return false;
  DeleteLines(0, lineCount_ - 1);
  AllocatorFree(buffer_);
  buffer_ = chars;
  bufferCapacity_ = count + 1;
  textLength_ = 0;
  plainText_ = true;
  if (!InsertLine(0)) return false;
  lines_[0]->Set(buffer_, count);
  PrelayoutText(0, 0);
  return true;
}

// SetBuffer, which imports HTML too, is in HtmlImport.cpp.

void RichEdit::SetText(const char* text) {
  DeleteImages(0, textLength_ + 1);
  ClearAll();
  SetBuffer(text, (flags_ & kHtml) ? 1 : 0);
  selStart_ = selEnd_ = 0;
}

// Text out.

char* RichEdit::GetText(int32_t from, int32_t to, const char* newline) {
  if (!newline) newline = "\n";
  const size_t newlineLength = std::strlen(newline);
  if (from < 0) from = 0;
  if (to > textLength_) to = textLength_;
  const int64_t most = int64_t(to > from ? to - from : 0) * int64_t(newlineLength > 3 ? newlineLength : 3) + 1;
  char* out = static_cast<char*>(AllocatorAlloc(allocator_, size_t(most)));
  if (!out) return nullptr;
  const bool utf8 = version_ >= kFieldUTF8Version;
  char* at = out;
  // A CR before an LF is left out; a CR alone still ends its line, so it becomes the newline.
  bool pendingCR = false;
  auto newlineOut = [&]() {
    std::memcpy(at, newline, newlineLength);
    at += newlineLength;
  };
  int32_t index = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    const ELine* line = lines_[i];
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < from || index >= to) continue;
      const uint16_t code = line->chars[j].code;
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
  if (pendingCR) newlineOut();
  *at = '\0';
  return out;
}

char* RichEdit::GetBuffer() {
  if (styleSheetSource_) return CreateStr(allocator_, styleSheetSource_);
  if (flags_ & kHtml) return GetHtmlText(0, textLength_);
  return GetText(0, textLength_, "\r");
}
