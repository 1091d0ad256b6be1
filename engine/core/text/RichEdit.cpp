// A field as a whole: construction from its DefineEditText record, what the pieces read of
// the field's player and fonts, text in and out across the pieces, and the script events a
// field queues for its object.
#include "core/text/RichEdit.h"

#include "core/display/SObject.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SwfTags.h"
#include "core/text/EDevice.h"
#include "core/text/EditTextTable.h"
#include "core/text/TextDeviceHost.h"
#include "core/text/TextFieldHost.h"
#include "core/vm/UserMethods.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

constexpr int kFieldUTF8Version = 6;
constexpr int kVersionWithLayoutInFont = 8;
constexpr int kFieldNoPlayerVersion = 9;
// Negative like the sizes GetFontDesc makes from a record's font height.
constexpr int32_t kFieldDefaultSize = -240;
const char* const kFieldDefaultFont = "Times New Roman";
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
    // Low byte first: bytes 0x34 0x12 give 0x1234.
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
    // The returned string points into the record itself and is valid as long as the character's
    // data is.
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
  // Once a read fails the reader stays short, so later reads give 0 or null and the caller needs a
  // single Short() check at the end.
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

// Reads the fields in record order; the flags say which optional ones are there, so skipping or
// reordering one would shift the rest. On false the record may be half filled and must not be
// used.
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
  // Both sources hold the name as a length byte followed by that many bytes.
  const uint8_t* name = nullptr;
  if (font->u.font.info && font->u.font.infoLength > 0) {
    name = font->u.font.info;
    // The length byte comes from the file, so the whole name must fit in the info block before it
    // is copied.
    if (1 + int32_t(name[0]) > font->u.font.infoLength) return false;
  } else if (font->data && font->u.font.glyphTableOffset > 0) {
    name = font->Body() - font->u.font.glyphTableOffset;
  }
  if (!name) return false;
  // Cut to leave room for the zero. With the 256-byte buffer of GetFontDesc, even the longest
  // name, 255 bytes, fits whole.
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
  // The flags follow the length byte and the name: a name of 5 bytes puts them at index 6. An
  // index past the block counts as "not set".
  const int32_t flagsAt = 1 + info[0];
  return flagsAt < font->u.font.infoLength && (info[flagsAt] & kInfoFlagShiftJISStyle) != 0;
}

}  // namespace

RichEdit::RichEdit(SObject* object, TextFieldHost* host)
    : host_(host), allocator_(host ? host->MainAllocator() : nullptr), object_(object) {
  Construct(nullptr);
}

// A field without an object, used for measuring. Its version is the caller's, since there is no
// movie to take one from.
RichEdit::RichEdit(TextFieldHost* host, const ECharFormat* format, int version)
    : host_(host), allocator_(host ? host->MainAllocator() : nullptr), version_(version) {
  Construct(format);
  layout_.UseMeasuringTransform();
}

ECharFormat* RichEdit::NewFormat() const {
  TextDeviceHost* host = host_ ? host_->DeviceHost() : nullptr;
  return host && allocator_ ? host->NewCharFormat(allocator_) : nullptr;
}

// Builds the field in steps that depend on each other; valid_ is set at the very end, so a failure
// on the way leaves a field that isn't valid.
void RichEdit::Construct(const ECharFormat* format) {
  if (!allocator_) return;
  // Needed before Init, which sets up the font with version_.
  if (object_) version_ = CalcRichEditVersion();
  TextDeviceHost* host = host_ ? host_->DeviceHost() : nullptr;
  const bool formatMade = text_.CreateCurrentFormat();
  device_ = host ? host->NewTextDevice(allocator_) : nullptr;
  if (!formatMade || !device_) return;
  formatGiven_ = format != nullptr;
  // Copied before Init runs, which keeps a given format and puts the default font in place when
  // there was none.
  if (format) text_.CurrentFormat().CopyFrom(*format);
  device_->SetOwner(this);
  if (!Init()) return;
  if (!text_.DefaultParaFormat().GrowMarginArrays(1)) {
    AbortPlayer(kAbortMemory);
    return;
  }
  valid_ = true;
}

// The order matters to the host: the formats' fonts go before the device's, the current
// format's last.
RichEdit::~RichEdit() {
  styleSheet_.ReleaseStyleSheet();
  binding_.Unbind();
  // The field host text input edits goes: the table no longer spares it.
  EditTextTable* table = host_ ? host_->EditTexts(false) : nullptr;
  if (table && table->focused == this) table->focused = nullptr;
  text_.FreeTextAndTables();
  if (device_) AllocatorDelete(device_);
  text_.FreeCurrentFormat();
}

int RichEdit::CalcRichEditVersion() const {
  // Movies are read through the player: a field without one has no version of its own.
  if (!host_) return kFieldNoPlayerVersion;
  // The movie that defined the field's character decides first, then the movie of the object's
  // thread, and last the player's own version. A thread without a movie gives 0.
  if (object_ && object_->character && object_->character->player)
    return host_->MovieVersion(object_->character->player);
  if (object_ && object_->thread) {
    ScriptPlayer* movie = host_->MovieOf(object_->thread);
    return movie ? host_->MovieVersion(movie) : 0;
  }
  return host_->PlayerVersion();
}

void RichEdit::AbortPlayer(int code) const {
  if (host_) host_->AbortPlayer(code);
}

bool RichEdit::Aborting() const { return host_ && host_->Halted(); }

void RichEdit::Modify() {
  if (object_) object_->Modify();
}

// Applies to measuring fields alone. Metrics and layout worked out before the switch belong to the
// other font source, so both are dropped.
void RichEdit::UseOutlinesOfContentFont() {
  if (object_ || !device_) return;
  const ECharFormat& format = text_.CurrentFormat();
  if (!device_->HasContentFont(format.FontName(version_), int(format.style & 0xFF))) return;
  flags_ |= kUseOutlines;
  text_.FlushCachedMetrics();
  layout_.Invalidate();
}

bool RichEdit::UsesEmbeddedOutlines() const { return (flags_ & kUseOutlines) != 0; }

// Prefers the timeline of the movie that defined the character and falls back on the object's own
// thread; null for a field without an object.
ScriptThread* RichEdit::Timeline() const {
  if (object_ && object_->character && object_->character->player && host_) {
    return host_->MovieTimeline(object_->character->player);
  }
  return object_ ? object_->thread : nullptr;
}

bool RichEdit::CharacterBounds(SRECT* out) const {
  const SRECT& bounds = layout_.FieldBounds();
  // An empty rectangle means there are no bounds to report, and out is left untouched.
  if (RectIsEmpty(&bounds)) return false;
  *out = bounds;
  return true;
}

bool RichEdit::Init() {
  // The text needs its first line before anything else is set up, for measuring fields as well.
  if (!text_.InsertLine(0)) return false;
  if (!object_) {
    // A measuring field given no format measures in the format a new field starts with;
    // without one it has no font and every text would measure nothing.
    if (!formatGiven_)
      text_.CurrentFormat().Init(kFieldDefaultFont, kFieldDefaultSize, 0, SRGB{0, 0, 0, 0xFF}, version_);
    return true;
  }
  const SCharacter* character = object_->character;
  EditTextRecord record;
  if (!ReadEditText(character, record)) {
    AbortPlayer(kAbortCorrupt);
    return false;
  }
  // Bit 15 of the record's flags is not taken over.
  flags_ = record.flags & 0x7FFF;
  // A border brings the background with it, even if the record doesn't ask for one.
  if (flags_ & kBorder) flags_ |= kBackground;
  if (flags_ & kAutoSize) layout_.SetAutoSizeMode(kAutoSizeLeft);
  editor_.SetMaxChars(record.maxLength);
  if (flags_ & kHasLayout) {
    EParaFormat& para = text_.DefaultParaFormat();
    // An HTML field ignores the record's alignment, and in other fields a value above kJustify
    // falls back to 0.
    if (!(flags_ & kHtml)) para.align = record.align <= EParaFormat::kJustify ? record.align : 0;
    para.leftMargin = record.leftMargin;
    para.rightMargin = record.rightMargin;
    para.indent = record.indent;
    para.leading = record.leading;
  }
  layout_.InitBounds(character->bounds);
  GetFontDesc();
  binding_.SetBaseVariableName(record.variable);
  // Set last, when the bounds, the font, the paragraph defaults and the variable name are in
  // place.
  if (record.text) binding_.SetInitialText(record.text);
  return true;
}

void RichEdit::GetFontDesc() {
  EditTextRecord record;
  const SCharacter* character = object_ ? object_->character : nullptr;
  // Reads the record again instead of keeping it from Init; a record that can't be read leaves the
  // formats unchanged.
  if (!ReadEditText(character, record)) return;
  const char* name = kFieldDefaultFont;
  int32_t size = kFieldDefaultSize;
  uint32_t style = 0;
  char fontName[256];
  if (record.flags & kHasFont) {
    // A record height of 240 becomes -240. The size is kept even if the font below isn't found,
    // and the default name is then used at that size.
    size = -int32_t(record.fontHeight);
    ScriptPlayer* movie = character->player;
    SCharacter* font = movie && host_ ? host_->FindCharacter(movie, record.fontId) : nullptr;
    if (font && font->kind == kCharacterFont && FontName(font, fontName, sizeof(fontName))) {
      name = fontName;
      // An HTML field doesn't take bold and italic from the font's flags.
      if (!(record.flags & kHtml)) style = font->u.font.flags & (kFontFlagBold | kFontFlagItalic);
      if (ShiftJISStyle(font)) style |= ECharFormat::kStyleFieldFontFlag;
    }
  }
  // name may point into the local fontName buffer, so it has to be used before this method
  // returns.
  text_.CurrentFormat().Init(name, size, style, record.colour, version_);
  // From version 8 the font description also carries the margins, indent and leading; the
  // alignment is left as Init set it.
  if (version_ >= kVersionWithLayoutInFont && (record.flags & kHasLayout)) {
    EParaFormat& para = text_.DefaultParaFormat();
    para.leftMargin = record.leftMargin;
    para.rightMargin = record.rightMargin;
    para.indent = record.indent;
    para.leading = record.leading;
  }
}

// Gives 1 whenever there is no object, no readable record or no font. A font with a
// DefineFontInfo2 tag, or one without an info tag in version 6 or later, states its own encoding;
// otherwise the Shift-JIS flag chooses between 2 and 1.
int RichEdit::FontLanguage() const {
  const SCharacter* character = object_ ? object_->character : nullptr;
  EditTextRecord record;
  if (!character || !ReadEditText(character, record) || !(record.flags & kHasFont)) return 1;
  SCharacter* font = character->player && host_ ? host_->FindCharacter(character->player, record.fontId) : nullptr;
  if (!font || font->kind != kCharacterFont) return 1;
  if (font->u.font.infoTagCode == kTagDefineFontInfo2 || (!font->u.font.info && version_ >= kFieldUTF8Version)) {
    return font->u.font.encoding;
  }
  return (font->u.font.flags & kFontFlagShiftJIS) ? 2 : 1;
}

int RichEdit::CodePage() const {
  ScriptRuntime* runtime = host_ ? host_->Runtime() : nullptr;
  return runtime && runtime->codePage ? runtime->codePage : 1;
}

void RichEdit::SetWordWrap(bool on) {
  flags_ = on ? (flags_ | kWordWrap) : (flags_ & ~kWordWrap);
  layout_.Invalidate();
}

int32_t RichEdit::LineLength(int32_t row) const {
  // Row -1 stands for the row the caret is in.
  if (row == -1) {
    int32_t col = 0;
    text_.IndexToRowCol(editor_.Caret(), row, col);
  }
  return text_.LineLength(row);
}

// Text in and out.

void RichEdit::ClearAll() {
  text_.Clear();
  // The old selection and scroll position refer to text that is gone, so both go back to the
  // start.
  editor_.SetSelection(0, 0);
  view_.SetScrollPosition(0, 0);
}

void RichEdit::SetText(const char* text) {
  images_.DeleteImages(0, text_.TextLength() + 1);
  ClearAll();
  SetBuffer(text, (flags_ & kHtml) ? 1 : 0);
  editor_.SetSelection(0, 0);
}

void RichEdit::SetBuffer(const char* text, int flags) {
  if (!text) text = "";
  const bool asHtml = flags != 0;
  if (asHtml) {
    // HTML equal to what the field already holds is not imported again, which leaves selection and
    // scrolling alone. GetBuffer returns a copy, freed here after the comparison.
    char* current = GetBuffer();
    const bool same = current && std::strcmp(current, text) == 0;
    AllocatorFree(current);
    if (same) return;
  }
  ReplaceBuffer(text, asHtml);
}

void RichEdit::ReplaceBuffer(const char* text, bool asHtml) {
  styleSheet_.KeepSource(text);
  // Saved before ClearAll, which sets the selection and the scroll position to 0.
  const int32_t selectionStart = editor_.SelectionAnchor(), selectionEnd = editor_.Caret();
  const int32_t vScroll = view_.VScrollIndex(), hScroll = view_.hScroll();
  images_.DeleteImages(0, INT32_MAX);
  ClearAll();
  // New text keeps the scroll position as far as it reaches.
  view_.SetScrollPosition(vScroll, hScroll);
  // Plain text is stored as it is when HTML wasn't asked for or the field isn't an HTML field.
  // With a style sheet the text is imported as HTML in either case.
  if (!(asHtml && (flags_ & kHtml)) && !styleSheet_.HasStyleSheet()) {
    if (text_.SetPlainText(text)) layout_.PrelayoutText(0, 0);
  } else {
    ImportHtml(text);
  }
  layout_.Invalidate();
  if (layout_.HasTransform()) layout_.LayoutText(0, 0);
  if (images_.HasImages()) images_.PlaceImageTags();
  const int32_t length = text_.TextLength();
  // Brings the old selection within the new text: 4 to 10 becomes 4 to 6 when the new text has 6
  // characters.
  editor_.SetSelection(selectionStart < 0        ? 0
                       : selectionStart > length ? length
                                                 : selectionStart,
                       selectionEnd < 0        ? 0
                       : selectionEnd > length ? length
                                               : selectionEnd);
  view_.ClampScroll();
  Modify();
}

// The caller owns the returned string and frees it with AllocatorFree, as SetBuffer does. Source
// text kept by the style sheet comes first, so the caller gets back what was set and not HTML
// rebuilt from the formats.
char* RichEdit::GetBuffer() {
  if (const char* source = styleSheet_.Source()) return CreateStr(allocator_, source);
  if (flags_ & kHtml) return GetHtmlText(0, text_.TextLength());
  return text_.GetText(0, text_.TextLength(), "\r");
}

// Events.

// A field's events go to its TextField object: the timeline made for the field, when it has
// its script object.
void RichEdit::QueueFieldEvent(int method) {
  // A measuring field has no object and so queues no events.
  if (object_ && host_) host_->QueueFieldEvent(object_, method);
}

void RichEdit::QueueChangedEvent() { QueueFieldEvent(UserMethods::kOnChanged); }

void RichEdit::QueueScrollerEvent() { QueueFieldEvent(UserMethods::kOnScroller); }
