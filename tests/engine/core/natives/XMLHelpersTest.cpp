// Escaping of text for XML content and attribute values.
#include "core/natives/XMLHelpers.h"

#include "foundation/GlintString.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

namespace {

// The text "&amp;" is escaped again to "&amp;amp;", because the input counts as plain text and not
// as markup. The two UTF-8 bytes of the no-break space pass through unchanged.
TEST(XMLHelpersTest, EscapesTheFiveMarkupCharactersOnly) {
  const struct {
    const char* text;
    const char* escaped;
  } kCases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;"},
      {"&amp;", "&amp;amp;"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
  };
  TestAllocator heap;
  for (const auto& entry : kCases) {
    GlintString out(&heap, 8, 4);
    XMLHelpers::EscapeXMLText(entry.text, out);
    EXPECT_STREQ(out.CStr(), entry.escaped) << entry.text;
  }
}

TEST(XMLHelpersTest, AppendsToWhatIsThere) {
  TestAllocator heap;
  GlintString out(&heap, 8, 4);
  out.Set("x=");
  XMLHelpers::EscapeXMLText("<", out);
  // A null text adds nothing and leaves the "x=&lt;" built so far as it is.
  XMLHelpers::EscapeXMLText(nullptr, out);
  EXPECT_STREQ(out.CStr(), "x=&lt;");
}

}  // namespace
