// HTML text into a field: the small HTML dialect read with the XML tokenizer into character
// and paragraph formats, line by line (plain text goes to the shared buffer). Nesting
// lives in the format stack, never on the call stack, and markup that stops the tokenizer
// ends the import with what was read so far.
#include "core/text/RichEdit.h"

#include "core/display/SObject.h"
#include "core/text/EFormatStack.h"
#include "core/text/HtmlText.h"
#include "core/text/TextDeviceHost.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GrowableArray.h"
#include "foundation/ELocal.h"
#include "foundation/UTFConversion.h"
#include "foundation/XMLParser.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

constexpr int kHtmlImageVersion = 7;
constexpr int kHtmlLayoutInFontVersion = 8;
constexpr int kHtmlLegacyEntitiesFirst = 6;
constexpr int kHtmlLegacyEntitiesLast = 7;
constexpr int32_t kHtmlInlineImageSize = -40;
constexpr int32_t kHtmlFirstPendingCapacity = 64;

enum class HtmlTag : uint8_t {
  kP,
  kEndP,
  kBr,
  kSbr,
  kA,
  kFont,
  kB,
  kI,
  kU,
  kEndB,
  kEndI,
  kEndA,
  kEndU,
  kEndFont,
  kLi,
  kEndLi,
  kTextFormat,
  kEndTextFormat,
  kTab,
  kImg,
  kSpan,
  kEndSpan,
  kUnknown
};

// Searched in this order; the index is the handler.
constexpr const char* kHtmlTagNames[] = {"p",          "/p",          "br",  "sbr", "a",    "font",  "b",  "i",
                                         "u",          "/b",          "/i",  "/a",  "/u",   "/font", "li", "/li",
                                         "textformat", "/textformat", "tab", "img", "span", "/span"};

HtmlTag FindHtmlTag(const char* name) {
  for (size_t i = 0; i < sizeof(kHtmlTagNames) / sizeof(kHtmlTagNames[0]); ++i) {
    if (GlintStrICmp(name, kHtmlTagNames[i]) == 0) return HtmlTag(i);
  }
  return HtmlTag::kUnknown;
}

}  // namespace

int32_t HtmlFontSize(const char* value, int32_t currentSize) {
  const char* at = value;
  while (*at == ' ') ++at;
  const bool relative = *at == '+' || *at == '-';
  const bool minus = *at == '-';
  if (relative) ++at;
  if (*at < '0' || *at > '9') return currentSize;
  // Digits past what a size can be saturate instead of overflowing.
  constexpr int32_t kMost = INT32_MAX / kHtmlTwipsPerPoint;
  int32_t points = 0;
  for (; *at >= '0' && *at <= '9'; ++at) points = points > (kMost - 9) / 10 ? kMost : points * 10 + (*at - '0');
  int64_t twips = int64_t(points) * kHtmlTwipsPerPoint;
  if (relative) {
    const int64_t current = currentSize < 0 ? -int64_t(currentSize) : int64_t(currentSize) * 2;
    twips = minus ? current - twips : current + twips;
  }
  if (twips < kHtmlMinSize) twips = kHtmlMinSize;
  if (twips > kHtmlMaxSize) twips = kHtmlMaxSize;
  return -int32_t(twips);
}

bool HtmlColour(const char* value, SRGB* colour) {
  if (value[0] != '#') return false;
  uint32_t rgb = 0;
  for (const char* at = value + 1;; ++at) {
    const int digit = ParseHexChar(static_cast<unsigned char>(*at));
    if (digit < 0) break;
    rgb = (rgb << 4) | uint32_t(digit);
  }
  *colour = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF};
  return true;
}

// One import: the tokenizer, the format stack, the saved format of paragraph ends, and the
// characters of the line being built (lines are filled once each, so long text is not
// copied again and again).
class HtmlImporter {
 public:
  explicit HtmlImporter(RichEdit& field)
      : field_(field),
        text_(field.text()),
        allocator_(field.allocator()),
        stack_(allocator_, Host()),
        tag_(allocator_),
        parser_(allocator_, text_.condenseWhite),
        pending_(allocator_, kHtmlFirstPendingCapacity) {}
  ~HtmlImporter() {
    if (saved_) AllocatorDelete(saved_);
  }
  HtmlImporter(const HtmlImporter&) = delete;
  HtmlImporter& operator=(const HtmlImporter&) = delete;

  void Run(const char* text);

 private:
  TextDeviceHost* Host() const { return field_.FieldHost() ? field_.FieldHost()->DeviceHost() : nullptr; }
  ECharFormat& Current() { return text_.CurrentFormat(); }
  EParaFormat& Para() { return text_.DefaultParaFormat(); }
  int Version() const { return field_.version(); }
  // Pushes the current formats under a tag name: a literal, or copied (copyName).
  bool Push(const char* name, bool copyName = false);
  void Pop() { stack_.Pop(Current(), Para()); }
  bool Stopped() const { return failed_ || field_.Aborting(); }
  bool DisplayNone() const { return stack_.GetTopDisplayType() == EFormatStack::kNone; }
  bool LineBreaksAllowed() const { return Version() <= 6 || (field_.flags() & RichEdit::kMultiline); }
  void SaveCurrent() { saved_->CopyFrom(Current()); }

  void Element();
  void KnownElement(HtmlTag tag);
  void UnknownElement(const char* name);
  void Paragraph();
  void EndParagraph();
  void Anchor();
  void Font();
  void ListItem();
  void EndListItem();
  void TextFormat();
  void Image();
  void AddImageTag();
  void StyleBit(const char* name, uint32_t bit);
  void PopMatching(const char* name);
  void EndBlock(bool insertBreak);
  void Break(uint16_t code);

  void InsertText(const char* text);
  bool InsertChars(const uint16_t* units, int32_t count);
  bool FlushLine();
  bool FormatIndexes(uint8_t* charIndex, uint8_t* paraIndex);
  bool EndsInBreak() const;

  RichEdit& field_;
  FieldText& text_;
  Allocator* allocator_;
  EFormatStack stack_;
  XMLTag tag_;
  XMLParser parser_;
  ECharFormat* saved_ = nullptr;
  bool stylePending_ = false;
  bool blockPending_ = false;
  bool failed_ = false;
  // The characters of the line being built.
  GrowableArray<EChar> pending_;
  // The characters already in lines before the pending ones.
  int32_t flushed_ = 0;
  uint16_t lastCode_ = 0;
  int32_t lastCharIndex_ = -1;
  int32_t lastParaIndex_ = -1;
};

void HtmlImporter::Run(const char* text) {
  TextDeviceHost* host = Host();
  saved_ = host ? host->NewCharFormat(allocator_) : nullptr;
  if (!saved_) return;
  const int version = Version();
  const bool legacy = version >= kHtmlLegacyEntitiesFirst && version <= kHtmlLegacyEntitiesLast;
  parser_.StartParse(text, version, legacy, true, false, field_.CodePage());
  if (field_.DisplayObject()) field_.GetFontDesc();
  if (version < kHtmlLayoutInFontVersion) Para().align = EParaFormat::kLeft;
  if (!stack_.Push(nullptr, Current(), Para())) return;
  SaveCurrent();
  // A status below the end (unterminated markup, no memory) ends the import like the end.
  while (!Stopped() && parser_.GetNext(&tag_) == kXMLStatusOk) {
    if (tag_.type == kXMLTokenText || tag_.type == kXMLTokenCData) {
      if (!DisplayNone() && tag_.name) InsertText(tag_.name);
    } else if (tag_.type == kXMLTokenElement && tag_.name) {
      Element();
    }
  }
  FlushLine();
}

bool HtmlImporter::Push(const char* name, bool copyName) {
  if (stack_.Push(name, Current(), Para(), copyName)) return true;
  failed_ = true;
  return false;
}

void HtmlImporter::Element() {
  const HtmlTag tag = FindHtmlTag(tag_.name);
  if (tag == HtmlTag::kUnknown) {
    UnknownElement(tag_.name);
    return;
  }
  KnownElement(tag);
}

void HtmlImporter::KnownElement(HtmlTag tag) {
  switch (tag) {
    case HtmlTag::kP:
      Paragraph();
      break;
    case HtmlTag::kEndP:
      EndParagraph();
      break;
    case HtmlTag::kBr:
      if (LineBreaksAllowed()) Break('\n');
      break;
    case HtmlTag::kSbr:
      Break('\r');
      break;
    case HtmlTag::kTab:
      Break('\t');
      break;
    case HtmlTag::kA:
      Anchor();
      break;
    case HtmlTag::kFont:
      Font();
      break;
    case HtmlTag::kB:
      StyleBit("b", ECharFormat::kStyleBold);
      break;
    case HtmlTag::kI:
      StyleBit("i", ECharFormat::kStyleItalic);
      break;
    case HtmlTag::kU:
      StyleBit("u", ECharFormat::kStyleUnderline);
      break;
    case HtmlTag::kEndB:
    case HtmlTag::kEndI:
    case HtmlTag::kEndA:
    case HtmlTag::kEndU:
    case HtmlTag::kEndTextFormat:
      PopMatching(tag_.name + 1);
      break;
    case HtmlTag::kEndFont:
    case HtmlTag::kEndSpan:
      SaveCurrent();
      PopMatching(tag_.name + 1);
      break;
    case HtmlTag::kLi:
      ListItem();
      break;
    case HtmlTag::kEndLi:
      EndListItem();
      break;
    case HtmlTag::kTextFormat:
      TextFormat();
      break;
    case HtmlTag::kImg:
      Image();
      break;
    case HtmlTag::kSpan:
      if (!Push("span")) return;
      if (const char* name = tag_.GetAttr("class")) field_.styleSheet().SelectStyle(name, false, stack_);
      break;
    case HtmlTag::kUnknown:
      break;
  }
}

void HtmlImporter::PopMatching(const char* name) {
  if (stack_.TopIs(name)) Pop();
}

void HtmlImporter::Break(uint16_t code) {
  if (DisplayNone()) return;
  InsertChars(&code, 1);
}

// A block's end: the paragraph end takes the format saved last and the break is added in it.
void HtmlImporter::EndBlock(bool insertBreak) {
  if (stylePending_) SaveCurrent();
  if (!blockPending_) return;
  Current().CopyFrom(*saved_);
  if (insertBreak) Break('\n');
}

void HtmlImporter::Paragraph() {
  if (!Push("p")) return;
  bool found =
      field_.styleSheet().SelectStyle("p", true, stack_) || field_.styleSheet().SelectStyle("body", true, stack_);
  if (const char* name = tag_.GetAttr("class")) found = field_.styleSheet().SelectStyle(name, false, stack_) || found;
  stylePending_ = stylePending_ || found;
  blockPending_ = true;
  if (const char* align = tag_.GetAttr("align")) {
    Para().align = GlintStrICmp(align, "right") == 0    ? EParaFormat::kRight
                   : GlintStrICmp(align, "center") == 0 ? EParaFormat::kCentre
                                                        : EParaFormat::kLeft;
  }
}

void HtmlImporter::EndParagraph() {
  EndBlock(LineBreaksAllowed());
  if (stack_.TopIs("p")) Pop();
  stylePending_ = false;
  blockPending_ = false;
}

void HtmlImporter::Anchor() {
  if (!Push("a")) return;
  field_.styleSheet().SelectStyle("a", true, stack_);
  const char* name = tag_.GetAttr("class");
  if (!name || !field_.styleSheet().SelectStyle(name, false, stack_))
    field_.styleSheet().SelectStyle("A:link", true, stack_);
  if (const char* href = tag_.GetAttr("href")) Current().SetLink(href);
  if (const char* target = tag_.GetAttr("target")) Current().SetWindow(target);
}

void HtmlImporter::Font() {
  if (!Push("font")) return;
  if (const char* face = tag_.GetAttr("face")) Current().SetFont(face, Version());
  SRGB colour;
  if (const char* value = tag_.GetAttr("color"); value && HtmlColour(value, &colour)) Current().colour = colour;
  if (const char* size = tag_.GetAttr("size")) Current().SetSize(HtmlFontSize(size, Current().size));
}

void HtmlImporter::StyleBit(const char* name, uint32_t bit) {
  if (!Push(name)) return;
  Current().style |= bit;
  Current().FlushCachedMetrics();
}

void HtmlImporter::ListItem() {
  if (!EndsInBreak() && LineBreaksAllowed()) Break('\n');
  if (!Push("li")) return;
  bool found = field_.styleSheet().SelectStyle("li", true, stack_);
  if (const char* name = tag_.GetAttr("class")) found = field_.styleSheet().SelectStyle(name, false, stack_) || found;
  stylePending_ = stylePending_ || found;
  Para().bullet = true;
}

void HtmlImporter::EndListItem() {
  if (stylePending_) SaveCurrent();
  if (stack_.TopIs("li")) {
    if (LineBreaksAllowed()) Break('\n');
    Pop();
  }
  stylePending_ = false;
}

void HtmlImporter::TextFormat() {
  if (!Push("textformat")) return;
  struct Margin {
    const char* name;
    int32_t EParaFormat::*value;
  };
  static constexpr Margin kMargins[] = {{"leftmargin", &EParaFormat::leftMargin},
                                        {"rightmargin", &EParaFormat::rightMargin},
                                        {"indent", &EParaFormat::indent},
                                        {"blockindent", &EParaFormat::blockIndent},
                                        {"leading", &EParaFormat::leading}};
  for (const Margin& margin : kMargins) {
    int32_t points = 0;
    if (!tag_.GetIntAttr(margin.name, &points)) continue;
    const int64_t twips = int64_t(points) * kHtmlTwipsPerPoint;
    Para().*margin.value = twips > INT32_MAX ? INT32_MAX : twips < INT32_MIN ? INT32_MIN : int32_t(twips);
  }
  if (const char* stops = tag_.GetAttr("tabstops")) Para().ParseTabs(stops);
}

// An element the table does not know: styled like a tag of the style sheet when it has one.
void HtmlImporter::UnknownElement(const char* name) {
  if (name[0] != '/') {
    if (!Push(name, true)) return;
    if (field_.styleSheet().SelectStyle(name, true, stack_)) {
      stylePending_ = true;
      blockPending_ = true;
    } else {
      stack_.SetTopDisplayType(EFormatStack::kNoStyle);
    }
    return;
  }
  if (!stack_.TopIs(name + 1)) return;
  const int kind = stack_.GetTopDisplayType();
  if (kind == EFormatStack::kInline) {
    SaveCurrent();
  } else if (kind != EFormatStack::kNoStyle) {
    EndBlock(kind != EFormatStack::kNone);
  }
  Pop();
}

void HtmlImporter::Image() {
  if (Version() < kHtmlImageVersion || !tag_.GetAttr("src")) return;
  // The placeholder of an inline image: one small space in a format that carries its markup.
  GlintString markup(allocator_, 64, 64);
  BuildImageMarkup(tag_, markup);
  AddImageTag();
  if (!Push("img")) return;
  Current().imageMarkup.Set(markup.CStr());
  Current().SetSize(kHtmlInlineImageSize);
  if (!DisplayNone()) {
    const uint16_t space = ' ';
    InsertChars(&space, 1);
  }
  Pop();
}

// The field's image list gets the image at the placeholder about to be inserted.
void HtmlImporter::AddImageTag() {
  ImageTagSpec spec;
  spec.charIndex = flushed_ + pending_.count();
  spec.source = tag_.GetAttr("src");
  tag_.GetIntAttr("width", &spec.width);
  tag_.GetIntAttr("height", &spec.height);
  spec.alt = tag_.GetAttr("alt");
  spec.id = tag_.GetAttr("id");
  const char* align = tag_.GetAttr("align");
  spec.alignRight = align && GlintStrICmp(align, "right") == 0;
  tag_.GetIntAttr("vspace", &spec.vspace);
  tag_.GetIntAttr("hspace", &spec.hspace);
  if (Current().linkUrl.Length() > 0) {
    spec.linkUrl = Current().linkUrl.CStr();
    spec.linkTarget = Current().window;
  }
  if (!field_.images().AddImageTag(spec)) failed_ = true;
}

void HtmlImporter::InsertText(const char* text) {
  const int32_t bytes = int32_t(std::strlen(text));
  if (bytes == 0) return;
  uint16_t* units =
      Version() >= kHtmlUTF8Version
          ? CopyUTF8to16N(allocator_, text, bytes)
          : ELocal::MBCSToWide(allocator_, reinterpret_cast<const uint8_t*>(text), 0, bytes, field_.CodePage());
  if (!units) {
    failed_ = true;
    return;
  }
  int32_t count = 0;
  while (units[count]) ++count;
  InsertChars(units, count);
  AllocatorFree(units);
}

bool HtmlImporter::FormatIndexes(uint8_t* charIndex, uint8_t* paraIndex) {
  // A full table drops the formats no character uses: the pending ones must be counted.
  if (text_.CharFormatCount() == RichEdit::kMaxFormats && !FlushLine()) return false;
  int32_t c = text_.FindCharFormat(Current());
  int32_t p = text_.FindParaFormat(Para());
  // With every entry in use the text keeps the format of the text before it.
  if (c < 0) c = lastCharIndex_ < text_.CharFormatCount() ? lastCharIndex_ : -1;
  if (p < 0) p = lastParaIndex_ < text_.ParaFormatCount() ? lastParaIndex_ : -1;
  if (c < 0 || p < 0) return false;
  lastCharIndex_ = c;
  lastParaIndex_ = p;
  *charIndex = uint8_t(c);
  *paraIndex = uint8_t(p);
  return true;
}

bool HtmlImporter::InsertChars(const uint16_t* units, int32_t count) {
  uint8_t charIndex = 0, paraIndex = 0;
  if (!FormatIndexes(&charIndex, &paraIndex)) {
    failed_ = true;
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!pending_.Append({units[i], charIndex, paraIndex})) {
      failed_ = true;
      return false;
    }
    lastCode_ = units[i];
    if (ELine::IsBreak(units[i]) && !FlushLine()) return false;
  }
  return true;
}

// The pending characters join the last line; after a break a new line starts.
bool HtmlImporter::FlushLine() {
  if (pending_.empty()) return true;
  ELine* line = text_.Line(text_.LineCount() - 1);
  if (!line || !line->Insert(line->count, pending_.data(), pending_.count(), false)) {
    failed_ = true;
    return false;
  }
  flushed_ += pending_.count();
  pending_.Clear();
  if (!line->EndsInBreak()) return true;
  if (text_.InsertLine(text_.LineCount())) return true;
  failed_ = true;
  return false;
}

// Empty text counts as ending in a break: a list at the start needs no break before it.
bool HtmlImporter::EndsInBreak() const { return flushed_ + pending_.count() == 0 || ELine::IsBreak(lastCode_); }

void RichEdit::ImportHtml(const char* text) {
  text_.SetPlainTextMode(false);
  HtmlImporter importer(*this);
  importer.Run(text);
  // A last empty line is only kept after a final break: the layout adds it itself.
  if (text_.HasEmptyLastLine()) text_.DeleteLines(text_.LineCount() - 1, text_.LineCount() - 1);
}
