// The XML tokenizer: each input is read to its end and the tokens written as one line, so a
// table of inputs and lines pins entities, whitespace, attribute order and every status.
#include "foundation/XMLParser.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Turns the parser's output into one printable line per input, so that a whole parse can be
// compared as a string. Tokens starts a parser, asks for the next token until the status is no
// longer ok, has each token written by DescribeToken, and ends the line with '#' and that status.
// Names, values and text pass through Printable, which writes bytes outside printable ASCII as
// hex. The later tests call the parser directly for what such a line cannot show: source offsets,
// attribute lookup and behaviour when memory is refused.
std::string Printable(const char* text) {
  std::string out;
  for (const char* at = text; *at; ++at) {
    // Plain char may be signed; without the cast 0xA0 would widen to a negative number and print
    // as FFFFFFA0.
    const auto byte = uint8_t(*at);
    if (byte >= 0x20 && byte < 0x7F) {
      out += char(byte);
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
    out += hex;
  }
  return out;
}

// The text of a token is in tag.name whatever its type, so the prefix letter is what tells text,
// CDATA, comments and declarations apart in the line.
std::string DescribeToken(const XMLTag& tag) {
  switch (tag.type) {
    case kXMLTokenElement: {
      std::string out = "<" + Printable(tag.name);
      // Follows the parser's own list order, so the line also pins the order in which attributes
      // are linked.
      for (const XMLAttr* attr = tag.attributes; attr; attr = attr->next) {
        out += " " + Printable(attr->name) + "=" + Printable(attr->value);
      }
      // A closing tag needs no case of its own: its name starts with the slash, which gives
      // "</a>".
      return out + (tag.emptyElement ? "/>" : ">");
    }
    case kXMLTokenText:
      return "T:" + Printable(tag.name);
    case kXMLTokenDeclaration:
      return "X:" + Printable(tag.name);
    case kXMLTokenDocType:
      return "D:" + Printable(tag.name);
    case kXMLTokenCData:
      return "C:" + Printable(tag.name);
    case kXMLTokenComment:
      return "M:" + Printable(tag.name);
    default:
      return "?";
  }
}

// Every token of the text, then the status that ended the read.
std::string Tokens(const char* text, int version, bool ignoreWhite, bool nativeEntities = false,
                   bool condense = false) {
  TestAllocator allocator;
  std::string out;
  {
    // The inner block destroys the tag and the parser before the allocator is asked whether
    // anything is still live.
    XMLParser parser(&allocator, condense);
    parser.StartParse(text, version, nativeEntities, true, ignoreWhite);
    XMLTag tag(&allocator);
    // Stops a parser that never reports an end. The line then has no '#' part and fails the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      // The same tag is used for all calls, so a name or attribute left over from the previous
      // token would show up in the line.
      const int status = parser.GetNext(&tag);
      if (status != kXMLStatusOk) {
        out += "#" + std::to_string(status);
        break;
      }
      out += DescribeToken(tag) + "|";
    }
  }
  EXPECT_EQ(allocator.live(), 0) << text;
  return out;
}

// One row is one parse. In the expected line '|' closes a token and '#' starts the final status;
// "#-1" means that the text was read to its end, and the other negative numbers are errors.
struct TokenCase {
  const char* name;
  const char* text;
  int version;
  bool ignoreWhite;
  const char* expected;
};

// Rules that depend on the version have rows on both sides of the change, at 5 and 6 or at 6 and
// 7. For example "&#x20AC;" becomes the UTF-8 bytes E2 82 AC at version 6, but the two bytes 20
// and AC at version 5, which print as a space and \xAC. An error row has no token for the broken
// construct, only the status.
const TokenCase kTokenCases[] = {
    {"named entities", "a &lt; b &gt; &amp; &quot; &apos; &nbsp;", 7, false, "T:a < b > & \" ' \\xA0|#-1"},
    {"entity names keep their case", "&LT;", 7, false, "T:&LT;|#-1"},
    {"decimal reference", "&#65;", 6, false, "T:A|#-1"},
    {"hex reference as UTF-8 from version 6", "&#x20AC;", 6, false, "T:\\xE2\\x82\\xAC|#-1"},
    {"hex reference as code-page bytes below 6", "&#x20AC;", 5, false, "T: \\xAC|#-1"},
    {"unknown and unfinished entities stay", "&foo; & x &#; &#xZ; &#0;", 7, false, "T:&foo; & x &#; &#xZ; &#0;|#-1"},
    {"ignore-white before a tag", "  <a/>", 7, true, "<a/>|#-1"},
    {"ignore-white keeps spaces before text", "  text", 7, true, "T:  text|#-1"},
    {"ignore-white drops a trailing run from 6", "<a/>  ", 6, true, "<a/>|#-1"},
    {"ignore-white keeps a trailing run below 6", "<a/>  ", 5, true, "<a/>|T:  |#-1"},
    {"whitespace is text without ignore-white", " <a/>", 7, false, "T: |<a/>|#-1"},
    {"attributes newest first", "<a b='1' c='2'/>", 7, false, "<a c=2 b=1/>|#-1"},
    {"attribute spacing and double quotes", "<a  b = \"x y\" >", 7, false, "<a b=x y>|#-1"},
    {"a > inside quotes", "<a b='>'>", 7, false, "<a b=>>|#-1"},
    {"attribute names and values unescaped", "<a b='&lt;&#65;'>", 7, false, "<a b=<A>|#-1"},
    {"closing tag keeps its slash", "</a>", 7, false, "</a>|#-1"},
    {"nested document", "<a><b>t</b></a>", 7, false, "<a>|<b>|T:t|</b>|</a>|#-1"},
    {"unterminated attribute value", "<a b='x", 7, false, "#-8"},
    {"unquoted attribute value", "<a b=x>", 7, false, "#-6"},
    {"attribute without value", "<a b>", 7, false, "#-6"},
    {"< inside an attribute value", "<a b='<'>", 7, false, "#-6"},
    {"empty element name", "< a>", 7, false, "#-6"},
    {"tag without its >", "<a", 7, false, "#-6"},
    {"unterminated comment", "<!-- x", 7, false, "#-5"},
    {"unterminated CDATA", "<![CDATA[x", 7, false, "#-2"},
    {"unterminated declaration", "<?xml version='1.0'", 7, false, "#-3"},
    {"unbalanced DOCTYPE", "<!DOCTYPE a [<!ENTITY x 'y'>", 7, false, "#-4"},
    {"line feed in an attribute from 7", "<a b='x\ny'/>", 7, false, "<a b=x\\x0Ay/>|#-1"},
    {"line feed in an attribute below 7", "<a b='x\ny'/>", 6, false, "#-8"},
    {"carriage return in an attribute below 7", "<a b='x\ry'/>", 6, false, "#-8"},
    {"constructs", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><!--c--><![CDATA[x &lt; <y>]]>", 7, false,
     "X:<?xml version=\"1.0\"?>|D:<!DOCTYPE a [<!ELEMENT a ANY>]>|M:c|C:x &lt; <y>|#-1"},
    {"openers ignore case", "<!doctype a><!-- -->", 7, false, "D:<!doctype a>|M: |#-1"},
    {"a long name leaves the inline buffer", "<abcdefghijklmnopqrstuvwxyz0123456789/>", 7, false,
     "<abcdefghijklmnopqrstuvwxyz0123456789/>|#-1"},
    {"empty text", "", 7, false, "#-1"},
};

TEST(XMLParserTest, TokensOfEachCase) {
  for (const TokenCase& c : kTokenCases) {
    EXPECT_EQ(Tokens(c.text, c.version, c.ignoreWhite), c.expected) << c.name;
  }
}

TEST(XMLParserTest, NativeEntitiesReadReferencesInTheCodePage) {
  // 0xE9 is a code-page byte: as a native character it still becomes one UTF-8 character.
  EXPECT_EQ(Tokens("&#233;", 6, false, true), "T:\\xC3\\xA9|#-1");
  EXPECT_EQ(Tokens("&#233;", 5, false, true), "T:\\xE9|#-1") << "the flag is for version 6 and later";
}

TEST(XMLParserTest, CondensedTextKeepsOneSpacePerRun) {
  EXPECT_EQ(Tokens("a \t\r\n b  c<x/>", 7, false, false, true), "T:a b c|<x/>|#-1");
}

TEST(XMLParserTest, TokenOffsetsPointAtTheRawSource) {
  TestAllocator allocator;
  const char* text = "<root a='1'>x &amp; y<![CDATA[raw]]></root>";
  XMLParser parser(&allocator);
  parser.StartParse(text, 7, false, false, false);
  XMLTag tag(&allocator);
  std::string ranges;
  while (parser.GetNext(&tag) == kXMLStatusOk) ranges += std::string(text + tag.offset, size_t(tag.length)) + "|";
  // Offset and length refer to the source before unescaping. The first text starts at 12, after
  // "<root a='1'>", and is 9 long because "&amp;" still counts as five characters. An element's
  // range covers its name without brackets or attributes, and a CDATA range covers only the
  // content.
  EXPECT_EQ(ranges, "root|x &amp; y|raw|/root|");
}

TEST(XMLParserTest, TagLooksUpAttributesWithoutCase) {
  TestAllocator allocator;
  XMLParser parser(&allocator);
  parser.StartParse("<p Size='12' face='x'>", 7, false, false, false);
  XMLTag tag(&allocator);
  ASSERT_EQ(parser.GetNext(&tag), kXMLStatusOk);
  int32_t size = 0;
  // The number comes back through the pointer, and the return value tells whether the attribute
  // was found.
  EXPECT_TRUE(tag.GetIntAttr("SIZE", &size));
  EXPECT_EQ(size, 12);
  EXPECT_STREQ(tag.GetAttr("Face"), "x");
  EXPECT_EQ(tag.GetAttr("color"), nullptr);
}

TEST(XMLParserTest, NoTextOrNoStartIsTheEnd) {
  TestAllocator allocator;
  XMLParser parser(&allocator);
  XMLTag tag(&allocator);
  // Asking for a token before StartParse is allowed and reports the end.
  EXPECT_EQ(parser.GetNext(&tag), kXMLStatusEnd);
  parser.StartParse(nullptr, 7, false, true, false);
  EXPECT_EQ(parser.GetNext(&tag), kXMLStatusEnd);
}

TEST(XMLParserTest, RefusedMemoryIsAStatusAndLeaksNothing) {
  // The name is too long for the inline buffer, so names need memory as well as attributes, which
  // gives the loop more places to fail.
  const char* text = "<abcdefghijklmnopqrstuvwxyz0123456789 a='1' b='2'>text</abcdefghijklmnopqrstuvwxyz0123456789>";
  // Moves the first refused allocation one step further in each round, so that different points of
  // the parse meet the failure.
  for (int allowed = 0; allowed < 12; ++allowed) {
    TestAllocator allocator;
    {
      XMLParser parser(&allocator);
      allocator.RefuseAfter(allowed);
      parser.StartParse(text, 7, false, true, false);
      XMLTag tag(&allocator);
      int status = kXMLStatusOk;
      // A complete parse takes four calls: the opening tag, the text, the closing tag and the end.
      // The loop stops at the first other status and never calls again after a failure.
      for (int guard = 0; guard < 10 && status == kXMLStatusOk; ++guard) status = parser.GetNext(&tag);
      // A refused allocation must not come out as a syntax error.
      EXPECT_TRUE(status == kXMLStatusEnd || status == kXMLStatusOutOfMemory) << allowed;
    }
    EXPECT_EQ(allocator.live(), 0) << allowed;
  }
}

TEST(XMLParserTest, EntityTableLookup) {
  // An entry is the character, its entity name and a zero: '&' then "amp". The zero that ends the
  // literal itself forms an empty entry after the last one, which is where the search for '>'
  // stops.
  static const char kTable[] = "&amp\0\"quot\0<lt\0";
  EXPECT_STREQ(LookupXMLEntity('"', kTable), "quot");
  EXPECT_STREQ(LookupXMLEntity('<', kTable), "lt");
  EXPECT_EQ(LookupXMLEntity('>', kTable), nullptr);
}

TEST(XMLParserTest, ManyAmpersandsWithoutSemicolonStayLinear) {
  // A quadratic scan would take minutes here; the sanitizer build still finishes at once.
  std::string text(1 << 20, '&');
  // The only semicolon is at the far end, so searching for it anew from every '&' would take about
  // 2^39 steps.
  text += ";";
  // The text must come back unchanged: 2 characters for "T:" and 4 for "|#-1" are added to its
  // length.
  EXPECT_EQ(Tokens(text.c_str(), 7, false).size(), text.size() + 2 + 4);
}

}  // namespace
