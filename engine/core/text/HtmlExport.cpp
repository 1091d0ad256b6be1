// A field's text written back as HTML: one P or LI element per paragraph (inside TEXTFORMAT
// when the paragraph has margins or tabs), FONT tags kept on a stack so a run that returns to
// an enclosing format closes tags instead of opening new ones, and B, I, U and A per run.
#include "core/text/RichEdit.h"

#include "core/text/HtmlText.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/GrowableArray.h"
#include "foundation/UTFConversion.h"
#include "foundation/XMLParser.h"

#include <cstring>

namespace {

// From this version on a bulleted paragraph is written as an LI element; below it the same
// paragraph comes out as P.
constexpr int kHtmlParagraphVersion = 6;
constexpr int32_t kHtmlOutFirstCapacity = 256;

struct HtmlEntity {
  uint16_t code;
  const char* name;
};
// Codes listed here are written by name in both the UTF-8 and the byte output, because Character
// searches this table before it encodes anything. 0xA0 is listed so that a no-break space stays
// distinct from an ordinary one.
constexpr HtmlEntity kHtmlEntities[] = {{'&', "amp"}, {'"', "quot"}, {'\'', "apos"},
                                        {'<', "lt"},  {'>', "gt"},   {0xA0, "nbsp"}};

// The bytes written so far. A failed growth is remembered and the export then gives nothing.
class HtmlOut {
 public:
  explicit HtmlOut(Allocator* allocator) : bytes_(allocator, kHtmlOutFirstCapacity) {}

  void Append(const char* text) { Append(text, int32_t(std::strlen(text))); }
  // Room for a terminator is kept at every step, so that Release cannot fail after a success.
  void Append(const char* text, int32_t n) {
    // A failure is final: later pieces are dropped even if they would fit, so a text with a gap in
    // it is not handed out.
    if (failed_) return;
    // The first test keeps n + 1 from overflowing int32_t; the extra one is the terminator's room.
    if (n > INT32_MAX - 1 || !bytes_.MakeRoomFor(n + 1)) {
      failed_ = true;
      return;
    }
    bytes_.Append(text, n);
  }
  void Char(char c) { Append(&c, 1); }
  // An attribute value: a double quote inside it would end the value, so it goes as "&quot;".
  void Attribute(const char* text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (text[i] == '"') {
        Append("&quot;");
      } else {
        Char(text[i]);
      }
    }
  }
  void Attribute(const char* text) { Attribute(text, int32_t(std::strlen(text))); }
  void Number(int32_t value) {
    char digits[kIntegerStringSize];
    Append(ConvertIntegerToString(value, 10, digits, kIntegerStringSize));
  }
  // Two digits, high half first, so a small component keeps its leading zero: 7 is written as 07.
  void Hex2(uint8_t byte) {
    Char(GlintString::HexChar(byte >> 4));
    Char(GlintString::HexChar(byte));
  }
  // The text, terminated; the caller owns it. Null when memory ran out.
  char* Release() {
    // An export that wrote nothing still gives an empty string rather than null, provided this one
    // byte can be stored.
    if (failed_ || !bytes_.Append('\0')) return nullptr;
    return bytes_.Release();
  }

 private:
  GrowableArray<char> bytes_;
  bool failed_ = false;
};

// The FONT tags open at the current point (at most 256).
struct ECharFmtStack {
  static constexpr int kDepth = 256;
  // Borrowed pointers to the field's character formats, compared by address; the formats have to
  // stay in place while the export runs.
  const ECharFormat* formats[kDepth];
  int count = 0;

  int Find(const ECharFormat* format) const {
    // The search starts at the innermost tag, so the fewest tags are closed to get back to a
    // match.
    for (int i = count - 1; i >= 0; --i) {
      if (formats[i] == format) return i;
    }
    return -1;
  }
  void CloseAll(HtmlOut& out) {
    for (; count > 0; --count) out.Append("</FONT>");
  }
};

// A negative size is divided by 20 and a positive one by 10, both truncating: -240 gives 12, -250
// also gives 12, and 120 gives 12.
int32_t HtmlPointsOfSize(int32_t size) { return size < 0 ? size / -20 : size / 10; }

}  // namespace

const char* HtmlEntityName(uint16_t code) {
  for (const HtmlEntity& entity : kHtmlEntities) {
    if (entity.code == code) return entity.name;
  }
  return nullptr;
}

// Replaces whatever out held with an IMG tag made from the attributes the tag has. Each segment's
// text begins with the quote that ends the value before it, and the last append ends the final
// one, so segments can be skipped freely.
void BuildImageMarkup(const XMLTag& tag, GlintString& out) {
  out.Set("<IMG SRC=\"");
  out.AppendString(tag.GetAttr("src"));
  enum Kind : uint8_t { kNumber, kText, kAlign };
  struct Segment {
    const char* name;
    const char* text;
    Kind kind;
  };
  static constexpr Segment kSegments[] = {{"width", "\" WIDTH=\"", kNumber},  {"height", "\" HEIGHT=\"", kNumber},
                                          {"alt", "\" ALT=\"", kText},        {"id", "\" ID=\"", kText},
                                          {"align", "\" ALIGN=\"", kAlign},   {"vspace", "\" VSPACE=\"", kNumber},
                                          {"hspace", "\" HSPACE=\"", kNumber}};
  for (const Segment& segment : kSegments) {
    const char* value = tag.GetAttr(segment.name);
    if (!value) continue;
    out.AppendString(segment.text);
    // Zero is what gets written if GetIntAttr stores no number.
    int32_t number = 0;
    switch (segment.kind) {
      case kNumber:
        tag.GetIntAttr(segment.name, &number);
        out.AppendInt(number, 10);
        break;
      case kAlign:
        // Alignment is reduced to two values: whatever does not match right becomes left.
        out.AppendString(GlintStrICmp(value, "right") == 0 ? "right" : "left");
        break;
      case kText:
        out.AppendString(value);
        break;
    }
  }
  out.AppendString("\">");
}

// One export: the output, the FONT stack and the open paragraph and TEXTFORMAT elements.
class HtmlExporter {
 public:
  HtmlExporter(RichEdit& field, HtmlOut& out) : field_(field), out_(out) {}
  void Run(int32_t from, int32_t to);

 private:
  int Version() const { return field_.version(); }
  void BeginParagraph(const EParaFormat* para);
  void EndParagraph();
  void TextFormat(const EParaFormat& para);
  void BeginStyle(const ECharFormat& format, const ECharFormat* previous);
  void FinishStyle(const ECharFormat& format);
  void OpenFont(const ECharFormat& format);
  void Character(uint16_t code);

  RichEdit& field_;
  HtmlOut& out_;
  ECharFmtStack fonts_;
  // The format whose style and link tags are open; null at the start of a paragraph and between
  // paragraphs.
  const ECharFormat* run_ = nullptr;
  bool inParagraph_ = false;
  bool bulletParagraph_ = false;
  bool inTextFormat_ = false;
};

// Writes the characters with from <= index < to, where breaks count as characters. For the text
// ab, break, cd and the range 1 to 4, that is b, the break and c, giving two paragraphs. A line
// that ends without a break goes on in the same paragraph.
void HtmlExporter::Run(int32_t from, int32_t to) {
  int32_t index = 0;
  const FieldText& text = field_.text();
  for (int32_t i = 0; i < text.LineCount(); ++i) {
    const ELine* line = text.Line(i);
    for (int32_t j = 0; j < line->count; ++j, ++index) {
      if (index < from || index >= to) continue;
      const EChar& c = line->chars[j];
      // This comes before the break test so that a blank line, which holds only a break, still
      // gives an empty paragraph element.
      if (!inParagraph_) BeginParagraph(text.GetParaFormat(c.paraFormat));
      if (ELine::IsBreak(c.code)) {
        EndParagraph();
        continue;
      }
      const ECharFormat* format = text.GetCharFormat(c.charFormat);
      if (format && format != run_) {
        // The old run's tags are closed before BeginStyle touches the FONT stack, because they are
        // nested inside the FONT tags. A character without a format stays in the current run.
        if (run_) FinishStyle(*run_);
        BeginStyle(*format, run_);
        run_ = format;
      }
      Character(c.code);
    }
  }
  // A range that ends before a break leaves its paragraph open.
  if (inParagraph_) EndParagraph();
  if (inTextFormat_) out_.Append("</TEXTFORMAT>");
}

void HtmlExporter::BeginParagraph(const EParaFormat* para) {
  inParagraph_ = true;
  // With no previous run, the paragraph's first format opens its own FONT; EndParagraph has closed
  // all earlier ones.
  run_ = nullptr;
  if (Version() >= kHtmlParagraphVersion && inTextFormat_) {
    out_.Append("</TEXTFORMAT>");
    inTextFormat_ = false;
  }
  if (para && !para->IsDefaults()) TextFormat(*para);
  bulletParagraph_ = para && para->bullet && Version() >= kHtmlParagraphVersion;
  if (bulletParagraph_) {
    out_.Append("<LI>");
    return;
  }
  static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER", ""};
  out_.Append("<P ALIGN=\"");
  // The align value is the index, so the names must keep the order of those values. A missing
  // format or a value above kJustify is written as LEFT.
  out_.Append(kAlign[para && para->align <= EParaFormat::kJustify ? para->align : 0]);
  out_.Append("\">");
}

void HtmlExporter::EndParagraph() {
  // Elements are closed from the inside out: style and link, then the FONT tags, then the
  // paragraph.
  if (run_) FinishStyle(*run_);
  run_ = nullptr;
  fonts_.CloseAll(out_);
  out_.Append(bulletParagraph_ ? "</LI>" : "</P>");
  inParagraph_ = false;
}

void HtmlExporter::TextFormat(const EParaFormat& para) {
  struct Attribute {
    const char* text;
    int32_t EParaFormat::*value;
  };
  static constexpr Attribute kAttributes[] = {{" LEFTMARGIN=\"", &EParaFormat::leftMargin},
                                              {" RIGHTMARGIN=\"", &EParaFormat::rightMargin},
                                              {" INDENT=\"", &EParaFormat::indent},
                                              {" LEADING=\"", &EParaFormat::leading},
                                              {" BLOCKINDENT=\"", &EParaFormat::blockIndent}};
  out_.Append("<TEXTFORMAT");
  for (const Attribute& attribute : kAttributes) {
    const int32_t twips = para.*attribute.value;
    // The test is made before the division, so a margin of less than a point is still written, as
    // 0.
    if (twips == 0) continue;
    out_.Append(attribute.text);
    out_.Number(twips / kHtmlTwipsPerPoint);
    out_.Char('"');
  }
  if (para.tabCount > 0) {
    out_.Append(" TABSTOPS=\"");
    for (int32_t i = 0; i < para.tabCount; ++i) {
      if (i) out_.Char(',');
      // Tab stops are written as stored, separated by commas: 50 and 100 give 50,100.
      out_.Number(para.tabs[i]);
    }
    out_.Char('"');
  }
  out_.Char('>');
  inTextFormat_ = true;
}

void HtmlExporter::BeginStyle(const ECharFormat& format, const ECharFormat* previous) {
  const int version = Version();
  // Only the first three bytes of the colour are compared, since COLOR has no place for the
  // fourth. Formats that differ only in style or link share the open FONT.
  const bool fontNeeded = !previous || std::strcmp(format.FontName(version), previous->FontName(version)) != 0 ||
                          format.size != previous->size || std::memcmp(&format.colour, &previous->colour, 3) != 0;
  if (fontNeeded) {
    const int open = fonts_.Find(&format);
    if (open >= 0) {
      // Closes the tags opened after the match. With A, B and C open, going back to A finds index
      // 0 and closes two. The match is by address, so an equal font under another format opens a
      // new tag.
      for (; fonts_.count > open + 1; --fonts_.count) out_.Append("</FONT>");
    } else {
      OpenFont(format);
    }
  }
  if (format.imageMarkup.Length() > 0) out_.Append(format.imageMarkup.CStr());
  if (format.linkUrl.Length() > 0) {
    out_.Append("<A HREF=\"");
    out_.Attribute(format.linkUrl.CStr());
    out_.Append("\" TARGET=\"");
    // The window name is a fixed array, and the bounded length keeps the read inside it even when
    // it is full and has no terminator.
    out_.Attribute(format.window, int32_t(strnlen(format.window, sizeof(format.window))));
    out_.Append("\">");
  }
  if (format.style & ECharFormat::kStyleBold) out_.Append("<B>");
  if (format.style & ECharFormat::kStyleItalic) out_.Append("<I>");
  if (format.style & ECharFormat::kStyleUnderline) out_.Append("<U>");
}

// A full stack is closed first, so every FONT opened is also closed.
void HtmlExporter::OpenFont(const ECharFormat& format) {
  // Without this the next push would write past the array. Run has already finished the previous
  // style, so no B, I, U or A is open across the tags closed here.
  if (fonts_.count == ECharFmtStack::kDepth) fonts_.CloseAll(out_);
  fonts_.formats[fonts_.count++] = &format;
  out_.Append("<FONT FACE=\"");
  out_.Attribute(format.FontName(Version()));
  out_.Append("\" SIZE=\"");
  out_.Number(HtmlPointsOfSize(format.size));
  out_.Append("\" COLOR=\"#");
  out_.Hex2(format.colour.red);
  out_.Hex2(format.colour.green);
  out_.Hex2(format.colour.blue);
  out_.Append("\">");
}

// The exact reverse of the order in which BeginStyle opens them; a tag added there needs its
// counterpart here. FONT tags are left open for the next run to reuse.
void HtmlExporter::FinishStyle(const ECharFormat& format) {
  if (format.style & ECharFormat::kStyleUnderline) out_.Append("</U>");
  if (format.style & ECharFormat::kStyleItalic) out_.Append("</I>");
  if (format.style & ECharFormat::kStyleBold) out_.Append("</B>");
  if (format.linkUrl.Length() > 0) out_.Append("</A>");
}

void HtmlExporter::Character(uint16_t code) {
  if (const char* name = HtmlEntityName(code)) {
    out_.Char('&');
    out_.Append(name);
    out_.Char(';');
    return;
  }
  if (Version() >= kHtmlUTF8Version) {
    uint8_t bytes[4];
    const int n = U16CharToUTF8(code, bytes, bytes + sizeof(bytes));
    out_.Append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  // Below the UTF-8 version a code of 256 or more is written as two bytes, high byte first: 0x82A0
  // gives 0x82, 0xA0, while 0x41 gives one byte.
  if (code >= 256) out_.Char(char(code >> 8));
  out_.Char(char(code & 0xFF));
}

// The caller owns the returned string, which is null when memory ran out at any point of the
// export.
char* RichEdit::GetHtmlText(int32_t from, int32_t to) {
  HtmlOut out(allocator_);
  HtmlExporter exporter(*this, out);
  exporter.Run(from, to);
  return out.Release();
}
