// HTML text of fields: what each tag and attribute gives the text, its character formats and
// its paragraph formats; the exact HTML written back and read again; malformed and huge
// markup; CSS read into selector objects; and styles from an attached style sheet.
#include "FieldRig.h"

#include "core/CorePlayer.h"
#include "core/text/StyleSheet.h"
#include "foundation/GlintString16.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using fieldrig::FieldRig;

// Held as a negative size by HtmlField, which Describe turns into points by dividing by 20: 1000 /
// 20 = 50, the "s50" in the expected strings.
constexpr int32_t kSize = 1000;  // 50 points

// The field's text in runs of equal formats: the text, then what differs from the rig's
// plain format (size in points, colour, b, i, u, link, face), then the paragraph: its align
// (L, R, C, J), "li" for a bullet and its non-zero margins.
std::string Describe(RichEdit& field) {
  // Walks the field's laid-out lines in order, so the result is the text as the field stores it,
  // with its line ends included as characters.
  std::string out;
  // No format index is -1, so the first character opens a run whatever its formats are.
  int lastChar = -1, lastPara = -1;
  for (int32_t row = 0; row < field.LineCount(); ++row) {
    const ELine* line = field.Line(row);
    for (int32_t i = 0; i < line->count; ++i) {
      const EChar c = line->chars[i];
      // A run ends when a table index changes; the contents of the formats are not compared. The
      // expected strings therefore also check that equal formats share an index:
      // "<p>a</p><p>b</p>" must come out as the single run "[s50 PL|a\nb\n]", not as two runs that
      // read the same.
      if (c.charFormat != lastChar || c.paraFormat != lastPara) {
        // Closes the run before this one and sets a space between them. Both tests fail for the
        // first run, as out is still empty then.
        if (!out.empty()) out += "]";
        if (!out.empty()) out += " ";
        lastChar = c.charFormat;
        lastPara = c.paraFormat;
        const ECharFormat* f = field.GetCharFormat(c.charFormat);
        const EParaFormat* p = field.GetParaFormat(c.paraFormat);
        out += "[";
        // An index without a format shows as "[?|", so a bad index turns up as a mismatch in the
        // compared string and not as a null access.
        if (!f || !p) {
          out += "?";
        } else {
          char colour[16];
          std::snprintf(colour, sizeof(colour), "#%02X%02X%02X", f->colour.red, f->colour.green, f->colour.blue);
          // A negative size counts in twentieths of a point and a positive one in tenths: -1000
          // gives 50. The division drops any fraction, so sizes less than a point apart can print
          // alike.
          out += "s" + std::to_string(f->size < 0 ? -f->size / 20 : f->size / 10);
          if (std::string(colour) != "#000000") out += std::string(" ") + colour;
          if (f->style & ECharFormat::kStyleBold) out += " b";
          if (f->style & ECharFormat::kStyleItalic) out += " i";
          if (f->style & ECharFormat::kStyleUnderline) out += " u";
          // The "@" is written even when the link has no target, so href "y" alone reads "a=y@"
          // and href "u" with target "w" reads "a=u@w".
          if (f->linkUrl.Length()) out += std::string(" a=") + f->linkUrl.CStr() + "@" + f->window;
          if (f->imageMarkup.Length()) out += std::string(" img=") + f->imageMarkup.CStr();
          if (std::string(f->FontName(field.ContentVersion())) != "Grid")
            out += std::string(" f=") + f->FontName(field.ContentVersion());
          // The mask keeps the index within the four letters: 0 is L, 1 is R, 2 is C and 3 is J.
          out += std::string(" P") + "LRCJ"[p->align & 3];
          if (p->bullet) out += " li";
          if (p->leftMargin) out += " lm" + std::to_string(p->leftMargin);
          if (p->rightMargin) out += " rm" + std::to_string(p->rightMargin);
          if (p->indent) out += " in" + std::to_string(p->indent);
          if (p->blockIndent) out += " bi" + std::to_string(p->blockIndent);
          if (p->leading) out += " ld" + std::to_string(p->leading);
          // The first stop brings the label and later ones a comma, giving " tabs10,20". Stops
          // print as they were written in the markup, while the margins above are twenty times the
          // attribute: leftmargin 5 prints as lm100.
          for (int32_t t = 0; t < p->tabCount; ++t) out += (t ? "," : " tabs") + std::to_string(p->tabs[t]);
        }
        out += "|";
      }
      const uint16_t code = c.code;
      // Line ends and tabs are spelled out as a backslash and a letter, which keeps a forced break
      // (\r) apart from a paragraph end (\n) in the expected strings.
      out += code == '\n'   ? std::string("\\n")
             : code == '\r' ? std::string("\\r")
             : code == '\t' ? std::string("\\t")
                            : std::string(1, char(code));
    }
  }
  // The loop closes a run when the next one starts, so the last is closed here. A field without
  // characters gives an empty string with no bracket.
  if (!out.empty()) out += "]";
  return out;
}

// A field prepared for HTML at a known plain format, with import and export as strings. Import and
// Export use the field without a check, so a test asserts ok() first.
struct HtmlField {
  explicit HtmlField(int version, bool multiline = true) : rig(version) {
    // Leaves the field unprepared when the rig did not come up; ok() then reports false.
    if (!rig.loaded || !rig.field) return;
    rig.Bounds(100000);
    uint32_t flags = RichEdit::kHtml | (multiline ? RichEdit::kMultiline : 0);
    // SetFlags replaces the whole set, so the multiline bit has to be passed together with the
    // HTML bit. PlainTextModeSwitch relies on the same rule to turn HTML off.
    rig.field->SetFlags(flags);
    // Whole points, so the size a FONT tag writes reads back as the same format.
    rig.field->CurrentFormat().SetSize(-kSize);
  }
  bool ok() const { return rig.loaded && rig.field && rig.field->IsValid(); }
  // The 1 asks for the string to be read as markup, which takes effect because the constructor set
  // kHtml. The new text replaces the old, so one field can import several times.
  std::string Import(const std::string& html) {
    rig.field->SetBuffer(html.c_str(), 1);
    return Describe(*rig.field);
  }
  // The returned buffer belongs to the caller: it is copied into the string first and then given
  // back with AllocatorFree.
  std::string Export() {
    char* html = rig.field->GetHtmlText(0, rig.field->TextLength());
    // A std::string cannot be built from a null pointer, so a failed export becomes a marker that
    // matches no expected HTML.
    std::string out = html ? html : "<null>";
    AllocatorFree(html);
    return out;
  }
  FieldRig rig;
};

// One row of the import table: the field's version and line mode, the markup, and the two readings
// of the result.
struct ImportCase {
  const char* name;
  int version;
  bool multiline;
  const char* html;
  // What the rig's Text() returns. A forced break reads as \n here, although the field holds \r
  // for it; the formats column shows the difference.
  const char* text;
  // What Describe returns for the same import.
  const char* formats;
};

// Sizes with a sign count from the enclosing FONT, not from the sibling before: inside size 12,
// "+2" gives 14 and the following "-3" gives 9. Sizes are held to 1..127, and reading stops at the
// first character that is no digit, so " 7pt" is 7. A colour needs its "#": "red" changes nothing,
// "#12345" reads as 012345, and letters after the digits are ignored. In a single-line field,
// paragraph ends are kept in version 6 and dropped in version 7.
const ImportCase kImportCases[] = {
    {"ParagraphsInMultiline", 8, true, "<p>a</p><p>b</p>", "a\nb\n", "[s50 PL|a\\nb\\n]"},
    {"ParagraphsInSingleLine7", 7, false, "<p>a</p><p>b</p>", "ab", "[s50 PL|ab]"},
    {"ParagraphsInSingleLine6", 6, false, "<p>a</p><p>b</p>", "a\nb\n", "[s50 PL|a\\nb\\n]"},
    {"ParagraphAlign", 8, true, "<p align=\"center\">a</p><p align=\"RIGHT\">b</p><p align=\"up\">c</p>", "a\nb\nc\n",
     "[s50 PC|a\\n] [s50 PR|b\\n] [s50 PL|c\\n]"},
    {"BreakMultiline", 8, true, "a<br>b", "a\nb", "[s50 PL|a\\nb]"},
    {"BreakSingleLine7", 8, false, "a<br/>b", "ab", "[s50 PL|ab]"},
    {"SbrAndTab", 8, false, "a<sbr/>b<tab/>c", "a\nb\tc", "[s50 PL|a\\rb\\tc]"},
    {"FontRelativeSize", 8, true, "<font size=\"12\">x<font size=\"+2\">y</font><font size=\"-3\">z</font></font>",
     "xyz", "[s12 PL|x] [s14 PL|y] [s9 PL|z]"},
    {"FontSizeClamped", 8, true, "<font size=\"200\">x</font><font size=\"0\">y</font><font size=\" 7pt\">z</font>",
     "xyz", "[s127 PL|x] [s1 PL|y] [s7 PL|z]"},
    {"FontSizeSaturates", 8, true,
     "<font size=\"99999999999999999999\">x</font><font size=\"-99999999999999\">y</font>", "xy",
     "[s127 PL|x] [s1 PL|y]"},
    {"FontColour", 8, true,
     "<font color=\"#ff0000\">r</font><font color=\"red\">n</font><font color=\"#12345\">f</font><font "
     "color=\"#00FF00zz\">g</font>",
     "rnfg", "[s50 #FF0000 PL|r] [s50 PL|n] [s50 #012345 PL|f] [s50 #00FF00 PL|g]"},
    {"FontFace", 8, true, "<font face=\"Other\">x</font>y", "xy", "[s50 f=Other PL|x] [s50 PL|y]"},
    {"StyleBits", 8, true, "<b>b<i>i<u>u</u></i></b>n", "biun",
     "[s50 b PL|b] [s50 b i PL|i] [s50 b i u PL|u] [s50 PL|n]"},
    {"UpperCaseTags", 8, true, "<B>b</B><FONT SIZE=\"10\">s</FONT>", "bs", "[s50 b PL|b] [s10 PL|s]"},
    {"Link", 8, true, "<a href=\"http://x/\" target=\"_blank\">l</a><a href=\"y\">m</a>n", "lmn",
     "[s50 a=http://x/@_blank PL|l] [s50 a=y@ PL|m] [s50 PL|n]"},
    {"ListItems", 8, true, "<li>a</li><li>b</li>c", "a\nb\nc", "[s50 PL li|a\\nb\\n] [s50 PL|c]"},
    {"ListItemAfterText", 8, true, "x<li>a</li>", "x\na\n", "[s50 PL|x\\n] [s50 PL li|a\\n]"},
    {"TextFormat", 8, true,
     "<textformat leftmargin=\"5\" rightmargin=\"6\" indent=\"-2\" blockindent=\"3\" leading=\"4\" "
     "tabstops=\"10,20\">a</textformat>b",
     "ab", "[s50 PL lm100 rm120 in-40 bi60 ld80 tabs10,20|a] [s50 PL|b]"},
    {"ImageBelowVersion7", 6, true, "a<img src=\"pic.jpg\">b", "ab", "[s50 PL|ab]"},
    {"ImageWithoutSource", 8, true, "a<img width=\"4\">b", "ab", "[s50 PL|ab]"},
    {"Image", 8, true, "a<img src=\"pic.jpg\" width=\"4\" align=\"RIGHT\" id=\"p1\" hspace=\"2\">b", "a b",
     "[s50 PL|a] [s2 img=<IMG SRC=\"pic.jpg\" WIDTH=\"4\" ID=\"p1\" ALIGN=\"right\" HSPACE=\"2\"> PL| ] [s50 PL|b]"},
    {"Entities", 8, true, "a&amp;b&lt;&gt;&quot;", "a&b<>\"", "[s50 PL|a&b<>\"]"},
    {"UnknownTagKeepsText", 8, true, "<foo>a</foo><bar/>b", "ab", "[s50 PL|ab]"},
    {"SpanWithoutStyleSheet", 8, true, "<span class=\"x\">a</span>", "a", "[s50 PL|a]"},
    {"ParagraphEndTakesLastFont", 8, true, "<p><font size=\"20\">a</font></p>b", "a\nb", "[s20 PL|a\\n] [s50 PL|b]"},
};

// Inline images join the field's list at their placeholder, with the enclosing link.
TEST(HtmlTextTest, ImagesJoinTheImageList) {
  // An image takes one character in the text, so the markup below reads as "ab", image, "c",
  // image. That puts the images at indices 2 and 4.
  HtmlField field(8);
  ASSERT_TRUE(field.ok());
  field.Import(
      "ab<a href=\"u\" target=\"w\"><img src=\"pic.jpg\" width=\"4\" height=\"5\" vspace=\"1\" "
      "align=\"right\" id=\"p\" alt=\"t\"></a>c<img src=\"Symbol\">");
  const ImageTag* image = field.rig.field->GetImageTagList();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->charIndex, 2);
  EXPECT_STREQ(image->source, "pic.jpg");
  EXPECT_TRUE(image->byUrl);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 5);
  EXPECT_EQ(image->vspace, 1);
  // The markup gives vspace but no hspace, so this one has to hold the default.
  EXPECT_EQ(image->hspace, ImageTag::kDefaultSpace);
  EXPECT_TRUE(image->alignRight);
  EXPECT_STREQ(image->id, "p");
  EXPECT_STREQ(image->alt, "t");
  // The link comes from the A tag open around the image. The second image stands after the closing
  // tag and has a null link.
  EXPECT_STREQ(image->linkUrl, "u");
  EXPECT_STREQ(image->linkTarget, "w");
  const ImageTag* symbol = image->next;
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->charIndex, 4);
  // "Symbol" is not taken as a URL, in contrast to "pic.jpg" above.
  EXPECT_FALSE(symbol->byUrl);
  EXPECT_EQ(symbol->linkUrl, nullptr);
  EXPECT_EQ(symbol->next, nullptr);
  // New text starts a new list.
  field.Import("x");
  EXPECT_EQ(field.rig.field->GetImageTagList(), nullptr);
}

// Each row gets a fresh field, so no format or text of an earlier row can leak into the next. The
// name goes with every check, as the failing line alone would not tell the row.
TEST(HtmlTextTest, ImportTable) {
  for (const ImportCase& c : kImportCases) {
    HtmlField field(c.version, c.multiline);
    ASSERT_TRUE(field.ok()) << c.name;
    EXPECT_EQ(field.Import(c.html), c.formats) << c.name;
    EXPECT_EQ(field.rig.Text(), c.text) << c.name;
  }
}

// A field that is not HTML takes markup as text; with the flag off the same call is plain.
TEST(HtmlTextTest, PlainTextModeSwitch) {
  // Markup is read only if the field has kHtml and the call passes 1. The three steps cover the
  // flag missing, the argument 0, and both present.
  HtmlField field(8);
  ASSERT_TRUE(field.ok());
  field.rig.field->SetFlags(RichEdit::kMultiline);
  field.rig.field->SetBuffer("<b>x</b>", 1);
  EXPECT_EQ(field.rig.Text(), "<b>x</b>");
  field.rig.field->SetFlags(RichEdit::kMultiline | RichEdit::kHtml);
  field.rig.field->SetBuffer("<b>x</b>", 0);
  EXPECT_EQ(field.rig.Text(), "<b>x</b>");
  field.rig.field->SetBuffer("<b>x</b>", 1);
  EXPECT_EQ(field.rig.Text(), "x");
}

// One row of the export table: the markup to import and the exact HTML the field must write back.
struct ExportCase {
  const char* name;
  int version;
  const char* html;
  const char* exported;
};

// Going back to an earlier font closes the inner FONT instead of opening a third: sizes 12, 20, 12
// nest the 20 inside one tag for 12. TEXTFORMAT lists just the values that are not zero, so
// leftmargin 5 and indent 3 appear and rightmargin does not. A list item is written as LI without
// a P around it. The last two rows export the same letter as two UTF-8 bytes in version 6 and as
// one byte in version 5.
const ExportCase kExportCases[] = {
    {"FontStackABA", 8, "<p><font size=\"12\">a<font size=\"20\">b</font>a</font></p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"12\" COLOR=\"#000000\">a<FONT FACE=\"Grid\" SIZE=\"20\" "
     "COLOR=\"#000000\">b</FONT>a</FONT></P>"},
    {"TextFormatNonZeroOnly", 8, "<textformat leftmargin=\"5\" indent=\"3\" tabstops=\"4,8\"><p>x</p></textformat>",
     "<TEXTFORMAT LEFTMARGIN=\"5\" INDENT=\"3\" TABSTOPS=\"4,8\"><P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" "
     "COLOR=\"#000000\">x</FONT></P></TEXTFORMAT>"},
    {"ParagraphAlign", 8, "<p align=\"center\">a</p><p align=\"right\">b</p>",
     "<P ALIGN=\"CENTER\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">a</FONT></P><P ALIGN=\"RIGHT\"><FONT "
     "FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">b</FONT></P>"},
    {"ListItem", 8, "<li>x</li>", "<LI><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">x</FONT></LI>"},
    {"StylesAndLink", 8, "<p><a href=\"u\" target=\"t\"><b>x</b></a><i>y</i></p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\"><A HREF=\"u\" "
     "TARGET=\"t\"><B>x</B></A><I>y</I></FONT></P>"},
    // A quote inside an attribute value is written as an entity, so that it comes back.
    {"QuoteInAttributes", 8, "<p><a href=\"u&quot;v\" target=\"t&quot;\">x</a></p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\"><A HREF=\"u&quot;v\" "
     "TARGET=\"t&quot;\">x</A></FONT></P>"},
    {"Entities", 8, "<p>&amp;&quot;&apos;&lt;&gt;\xC2\xA0</p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">&amp;&quot;&apos;&lt;&gt;&nbsp;</FONT></P>"},
    {"Utf8FromVersion6", 6, "<p>\xC3\xA9</p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">\xC3\xA9</FONT></P>"},
    {"CodePageBelowVersion6", 5, "<p>\xE9</p>",
     "<P ALIGN=\"LEFT\"><FONT FACE=\"Grid\" SIZE=\"50\" COLOR=\"#000000\">\xE9</FONT></P>"},
};

// Goes round once: import, export, then import the export into a second field. Formats and text
// must match those of the first import, which is why both are recorded before the export.
TEST(HtmlTextTest, ExportTableAndReimport) {
  for (const ExportCase& c : kExportCases) {
    HtmlField field(c.version);
    ASSERT_TRUE(field.ok()) << c.name;
    const std::string first = field.Import(c.html);
    const std::string text = field.rig.Text();
    const std::string exported = field.Export();
    EXPECT_EQ(exported, c.exported) << c.name;
    // A new field, so its formats can come from the exported markup alone and not from what the
    // first import left behind.
    HtmlField again(c.version);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.Import(exported), first) << c.name;
    EXPECT_EQ(again.rig.Text(), text) << c.name;
    // The field's buffer is its HTML, so the same text again changes nothing.
    char* buffer = field.rig.field->GetBuffer();
    // GetBuffer also hands over a buffer that the caller frees, here after the comparison.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer), exported) << c.name;
    AllocatorFree(buffer);
  }
}

// FONT tags stay balanced however many are open: a field's 256 formats can fill the stack.
TEST(HtmlTextTest, ExportKeepsFontTagsBalanced) {
  HtmlField field(8);
  ASSERT_TRUE(field.ok());
  std::string html;
  // The tags are never closed, so they nest 300 deep. The size repeats after 120 steps, but the
  // colour differs for each i (100001, 100002 and so on), so no two of the 300 formats are equal
  // and the table has to fill up.
  for (int i = 1; i <= 300; ++i)
    html += "<font size=\"" + std::to_string(1 + i % 120) + "\" color=\"#" + std::to_string(100000 + i) + "\">x";
  field.Import(html);
  const std::string exported = field.Export();
  size_t opened = 0, closed = 0;
  // The step in the loop header moves past the start of the last match, without which find would
  // return the same place for ever. "<FONT" does not match inside "</FONT>", so the two counts
  // stay separate.
  for (size_t at = 0; (at = exported.find("<FONT", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = exported.find("</FONT>", at)) != std::string::npos; ++at) ++closed;
  // Guards the comparison below: equal counts would prove little if the export had opened just a
  // few tags.
  EXPECT_GE(opened, 250u);
  EXPECT_EQ(opened, closed);
}

// One row of markup that is broken or unusual, with the text that must remain. Formats are not
// compared for these.
struct MalformedCase {
  const char* name;
  const char* html;
  // A stray "<" stops the import, so "a < b" leaves "a ", while a stray "&" or an unknown entity
  // stays as text. Closing tags with nothing open are skipped and the text after them is still
  // read.
  const char* text;
};

// Markup that stops the tokenizer ends the import; what came before it stays.
const MalformedCase kMalformedCases[] = {
    {"UnterminatedTag", "ab<b", "ab"},
    {"UnterminatedAttribute", "ab<font color=\"#ff0000>cd", "ab"},
    {"UnterminatedComment", "ab<!-- cd", "ab"},
    {"UnterminatedCData", "ab<![CDATA[cd", "ab"},
    {"CDataIsText", "a<![CDATA[<b>]]>c", "a<b>c"},
    {"CommentIgnored", "a<!-- b -->c", "ac"},
    {"StrayLessThan", "a < b", "a "},
    {"StrayAmpersand", "a & b &zz; c", "a & b &zz; c"},
    {"UnknownTags", "<x><y z=\"1\">a</y></x>", "a"},
    {"UnbalancedClosers", "</b></font></p></li></textformat></a>a</span>", "a"},
    {"Empty", "", ""},
};

TEST(HtmlTextTest, MalformedTable) {
  for (const MalformedCase& c : kMalformedCases) {
    HtmlField field(8);
    ASSERT_TRUE(field.ok()) << c.name;
    field.Import(c.html);
    EXPECT_EQ(field.rig.Text(), c.text) << c.name;
  }
}

// Joins n copies of the part; 0 gives an empty string. n must not be negative, as the cast to
// size_t would turn it into a huge reservation.
std::string Repeat(const std::string& part, int n) {
  std::string out;
  out.reserve(part.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// Deep nesting lives in the format stack; the text inside is kept whatever the depth.
TEST(HtmlTextTest, DeepNestingCostsNoRecursion) {
  // Deep enough that handling each open tag with a nested call would risk running out of stack.
  constexpr int kDepth = 100000;
  for (const char* tag : {"font", "b", "p", "li"}) {
    // The field is single-line and of version 8, so P and LI add no line ends and the same "x" is
    // expected for the four tags.
    HtmlField field(8, false);
    ASSERT_TRUE(field.ok());
    const std::string open = std::string("<") + tag + ">";
    const std::string html = Repeat(open, kDepth) + "x" + Repeat(std::string("</") + tag + ">", kDepth);
    field.Import(html);
    EXPECT_EQ(field.rig.Text(), "x") << tag;
  }
}

// More formats than the table holds: the later text keeps the last format that fitted.
TEST(HtmlTextTest, ThreeHundredColoursInOneParagraph) {
  HtmlField field(8);
  ASSERT_TRUE(field.ok());
  std::string html = "<p>";
  for (int i = 0; i < 300; ++i) {
    // Room for seven digits and the terminator: from i = 256 on the product needs seven, as 256 *
    // 0x10101 is 0x1010100.
    char colour[8];
    // Up to 255 the factor puts i into red, green and blue alike: 1 gives 010101 and 200 gives
    // C8C8C8. The checks below can thus read a character's index back from its red value.
    std::snprintf(colour, sizeof(colour), "%06X", i * 0x10101);
    html += std::string("<font color=\"#") + colour + "\">x</font>";
  }
  field.Import(html + "</p>");
  // No text is lost when the formats run out; the line end comes from the closing P.
  EXPECT_EQ(field.rig.Text(), Repeat("x", 300) + "\n");
  EXPECT_LE(field.rig.field->CharFormatCount(), RichEdit::kMaxFormats);
  EChar first{0, 0, 0}, last{0, 0, 0};
  field.rig.field->GetAt(1, first);
  EXPECT_EQ(field.rig.field->GetCharFormat(first.charFormat)->colour.red, 1);
  field.rig.field->GetAt(299, last);
  EXPECT_NE(field.rig.field->GetCharFormat(last.charFormat), nullptr);
  EChar before{0, 0, 0};
  field.rig.field->GetAt(298, before);
  // Characters 298 and 299 asked for different colours, but both lie past the full table, so they
  // share one format.
  EXPECT_EQ(last.charFormat, before.charFormat);
  EChar fitted{0, 0, 0};
  field.rig.field->GetAt(200, fitted);
  // Character 200 came before the table was full and still has its own colour, so the later ones
  // did not overwrite it.
  EXPECT_EQ(field.rig.field->GetCharFormat(fitted.charFormat)->colour.red, 200);
}

TEST(HtmlTextTest, OneMegabyteOfHtml) {
  HtmlField field(8);
  ASSERT_TRUE(field.ok());
  const std::string part = "<p align=\"center\"><font color=\"#336699\" size=\"14\"><b>word</b> &amp; more</font></p>";
  // Rounding down and adding one puts the total just above 1 MiB, whatever the length of the part.
  const int n = int((1 << 20) / part.size()) + 1;
  field.rig.field->SetBuffer(Repeat(part, n).c_str(), 1);
  // One part leaves "word & more", 11 characters, and the line end of its paragraph: 12. The last
  // line end opens one more, empty line, hence n + 1 lines.
  EXPECT_EQ(field.rig.field->TextLength(), n * 12);
  EXPECT_EQ(field.rig.field->LineCount(), n + 1);
}

// CSS into selector objects on a player's script state.
struct CssRig {
  // The player is of version 8 in every case; the version under test goes to Parse instead.
  // Without a player, runtime stays null and result holds no object, so a test checks both before
  // it calls Parse or Value.
  CssRig() : rig(8) {
    runtime = rig.text.player ? rig.text.player->Scripts().ScriptState() : nullptr;
    if (runtime) result.NewObject(runtime, false);
  }
  // The atom is reset in the body because members are destroyed after it: the rig, and with it the
  // player whose allocator is used here, still exists at this point.
  ~CssRig() {
    if (runtime) result.Reset(runtime->chunkMalloc);
  }
  bool Parse(const char* css, int version) { return ParseStyleSheet(runtime, version, css, result.GetScriptObject()); }
  // The property of a selector, "<none>" when absent.
  std::string Value(const char* selector, const char* property) {
    ScriptVariable* slot = result.GetScriptObject()->FindVariable(selector);
    ScriptObject* object = slot ? slot->value.GetScriptObject() : nullptr;
    ScriptVariable* value = object ? object->FindVariable(property) : nullptr;
    if (!value) return "<none>";
    StringRep16* body = value->value.GetStringRep16();
    char* text = body ? body->Get8BitCopyOfStringData() : nullptr;
    std::string out = text ? text : "";
    // The 8-bit text is a copy made by the string's own allocator, so it goes back there, after
    // out has taken its contents.
    if (text) body->GetAllocator()->Free(text);
    return out;
  }
  FieldRig rig;
  ScriptRuntime* runtime = nullptr;
  ScriptAtom result;
};

// One row of CSS: whether the parse succeeds, and one property to look up afterwards, which is
// checked after a failed parse too.
struct CssCase {
  const char* name;
  int version;
  const char* css;
  bool parsed;
  const char* selector;
  const char* property;
  const char* value;
};

// A hyphen is dropped and the next letter raised, so font-size is stored as fontSize. White space
// around the colon goes, but white space before the semicolon stays in the value. A rule takes up
// to 16 selectors; with 17 the parse fails and not even the first one is stored. A rule completed
// before the failure is kept: "CutOff" returns false, yet p still has its colour. Below version 8
// a comment may stand between rules but not inside one.
const CssCase kCssCases[] = {
    {"Simple", 8, "p { color: #FF0000; }", true, "p", "color", "#FF0000"},
    {"Hyphenated", 8, "h1{font-size:12px;text-align : center}", true, "h1", "fontSize", "12px"},
    {"DoubleHyphen", 8, "a{margin--left:1}", true, "a", "marginLeft", "1"},
    {"TrailingWhiteKept", 8, "a{color: red  ;}", true, "a", "color", "red  "},
    {"Group", 8, "a, b ,c{color:blue}", true, "c", "color", "blue"},
    {"CommentsFrom8", 8, "/* x */ p /* y */ { /* z */ color: red; }", true, "p", "color", "red"},
    {"CommentBeforePropertyBelow8", 7, "p { /* z */ color: red; }", false, "p", "color", "<none>"},
    {"CommentBetweenRulesBelow8", 7, "/* x */ p { color: red; }", true, "p", "color", "red"},
    {"MissingColon", 8, "p { color red; }", false, "p", "color", "<none>"},
    {"CutOff", 8, "p { color: red; } q { color: blue", false, "p", "color", "red"},
    {"CutOffSelector", 8, "p", false, "p", "color", "<none>"},
    {"SixteenSelectors", 8, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p{x:1}", true, "p", "x", "1"},
    {"SeventeenSelectors", 8, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q{x:1}", false, "a", "x", "<none>"},
    {"UnterminatedComment", 8, "p{x:1} /* never", true, "p", "x", "1"},
};

// A new rig for each row, so a selector stored by an earlier row cannot satisfy a later lookup.
TEST(HtmlTextTest, CssTable) {
  for (const CssCase& c : kCssCases) {
    CssRig rig;
    ASSERT_TRUE(rig.runtime && rig.result.GetScriptObject()) << c.name;
    EXPECT_EQ(rig.Parse(c.css, c.version), c.parsed) << c.name;
    EXPECT_EQ(rig.Value(c.selector, c.property), c.value) << c.name;
  }
}

// A style sheet whose "_styles" hold plain objects with TextFormat property names.
struct SheetRig {
  explicit SheetRig(bool multiline = true) : field(8, multiline) {
    runtime = field.rig.text.player ? field.rig.text.player->Scripts().ScriptState() : nullptr;
    if (!runtime) return;
    sheet.NewObject(runtime, false);
    ScriptAtom styles;
    styles.NewObject(runtime, false);
    // A borrowed pointer: the object stays alive through the "_styles" slot set on the next line,
    // which is why the local atom can be reset afterwards.
    stylesObject = styles.GetScriptObject();
    sheet.GetScriptObject()->SetSlot("_styles", styles, false, 0);
    styles.Reset(runtime->chunkMalloc);
  }
  // The field lets go of the sheet first, then the rig drops its own hold. Both happen in the
  // body, while the player and its allocator still exist.
  ~SheetRig() {
    if (field.rig.field) field.rig.field->ReleaseStyleSheet();
    if (runtime) sheet.Reset(runtime->chunkMalloc);
  }
  // Puts an empty style under the selector and returns it for Set to fill; the slot keeps it
  // alive. Calling it again for the same selector replaces the style, so properties set before are
  // gone.
  ScriptObject* Style(const char* selector) {
    ScriptAtom style;
    style.NewObject(runtime, false);
    ScriptObject* object = style.GetScriptObject();
    stylesObject->SetSlot(selector, style, false, 0);
    style.Reset(runtime->chunkMalloc);
    return object;
  }
  // Integers such as 10 or 0xFF0000 convert to double and land here. A literal 0 would also fit
  // the const char* overload and not compile, so write 0.0.
  void Set(ScriptObject* style, const char* name, double number) {
    ScriptAtom value;
    value.SetNumber(runtime->chunkMalloc, number);
    style->SetSlot(name, value, false, 0);
  }
  // The string atom is reset once the slot has the value, unlike the number above, which is left
  // as it is.
  void Set(ScriptObject* style, const char* name, const char* text) {
    ScriptAtom value;
    value.SetString(runtime->chunkMalloc, text, 8, 1);
    style->SetSlot(name, value, false, 0);
    value.Reset(runtime->chunkMalloc);
  }
  HtmlField field;
  ScriptRuntime* runtime = nullptr;
  ScriptAtom sheet;
  ScriptObject* stylesObject = nullptr;
};

// Covers class, tag and link selectors, hidden and inline display, and a refresh after a style has
// changed.
TEST(HtmlTextTest, StyleSheetStyles) {
  SheetRig rig;
  ASSERT_TRUE(rig.field.ok() && rig.runtime);
  rig.Set(rig.Style("p"), "size", 10);
  rig.Set(rig.Style(".warn"), "color", 0xFF0000);
  ScriptObject* hidden = rig.Style("secret");
  rig.Set(hidden, "display", "none");
  ScriptObject* inlined = rig.Style("em");
  rig.Set(inlined, "display", "inline");
  rig.Set(inlined, "size", 20);
  rig.Set(rig.Style("A:link"), "underline", 1);
  RichEdit& field = *rig.field.rig.field;
  field.SetStyleSheet(rig.sheet);
  EXPECT_TRUE(field.IsReadOnly());
  // A style-sheet field imports HTML even when the call asks for text.
  field.SetBuffer("<p>a<span class=\"WARN\">b</span></p><secret>c</secret><em>d</em>e<a href=\"u\">f</a>", 0);
  // The class "WARN" finds ".warn", so case does not count. The "b" keeps the size 10 of its
  // paragraph and adds the colour, and the paragraph's end is back in the plain p style. The "c"
  // is missing because its tag has display none; "em" is known just through the sheet and gives
  // size 20 without a line break.
  EXPECT_EQ(Describe(field), "[s10 PL|a] [s10 #FF0000 PL|b] [s10 PL|\\n] [s20 PL|d] [s50 PL|e] [s50 u a=u@ PL|f]");
  char* buffer = field.GetBuffer();
  ASSERT_NE(buffer, nullptr);
  // With a style sheet the buffer is the markup as it was given, not a fresh export, which would
  // start with "<P ALIGN".
  EXPECT_EQ(std::string(buffer).substr(0, 6), "<p>a<s");
  AllocatorFree(buffer);
  // A changed style shows after the refresh, from the kept source.
  rig.Set(rig.Style("p"), "size", 30);
  field.UpdateStyleSheet();
  // Nine characters reach just past the "a", enough to see the new size 30.
  EXPECT_EQ(Describe(field).substr(0, 9), "[s30 PL|a");
}

// With 100 units to a character, "ab" covers 0..200 and the link "cd" 200..400. A point at 150
// therefore misses and one at 250 hits.
TEST(HtmlTextTest, LinkRunsHoverAndPress) {
  SheetRig rig(false);
  ASSERT_TRUE(rig.field.ok() && rig.runtime);
  rig.Set(rig.Style("A:hover"), "color", 0x00FF00);
  rig.Set(rig.Style("A:active"), "color", 0x0000FF);
  RichEdit& field = *rig.field.rig.field;
  field.SetStyleSheet(rig.sheet);
  field.SetBuffer("ab<a href=\"u\" target=\"w\">cd</a>ef", 1);
  ASSERT_TRUE(field.HasLinks());
  // Characters are 100 wide from the text's left edge; the line is 1000 high.
  const int32_t y = 500;
  int32_t start = -1, end = -1;
  EXPECT_FALSE(field.LinkRunAt({150, y}, &start, &end));
  ASSERT_TRUE(field.LinkRunAt({250, y}, &start, &end));
  EXPECT_EQ(start, 2);
  // The end is one past the last character of the link: "c" is 2, "d" is 3.
  EXPECT_EQ(end, 4);
  // The x lies over the link, but 5000 is far below the one line, so the height counts as well.
  EXPECT_FALSE(field.LinkRunAt({350, 5000}, &start, &end));
  // The flag tells whether the pointer is pressed: false picks A:hover (green), true picks
  // A:active (blue). The style covers the whole link, not just the character under the point.
  field.UpdateAnchorStyle({350, y}, false);
  EXPECT_EQ(Describe(field), "[s50 PL|ab] [s50 #00FF00 a=u@w PL|cd] [s50 PL|ef]");
  field.UpdateAnchorStyle({250, y}, true);
  EXPECT_EQ(Describe(field), "[s50 PL|ab] [s50 #0000FF a=u@w PL|cd] [s50 PL|ef]");
  // Off the link, at 50, the characters return to the format they had before the hover, with the
  // link and its target intact.
  field.UpdateAnchorStyle({50, y}, false);
  EXPECT_EQ(Describe(field), "[s50 PL|ab] [s50 a=u@w PL|cd] [s50 PL|ef]");
}

}  // namespace
