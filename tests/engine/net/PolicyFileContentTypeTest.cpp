// Which response content types a policy file loaded over HTTP may come as.
#include "net/security/PolicyFileManager.h"

#include <gtest/gtest.h>

namespace {

// Case, leading spaces and parameters after a semicolon do not matter. The application types must
// match as a whole, so application/xml2 is refused although it begins like an allowed one; "text"
// without its slash, an empty type and null are refused too.
TEST(PolicyFileContentTypeTest, TextAndTheTwoXmlTypesAreAllowed) {
  struct Case {
    const char* type;
    bool allowed;
  } cases[] = {
      {"text/xml", true},
      {"text/plain; charset=utf-8", true},
      {"TEXT/X-CROSS-DOMAIN-POLICY", true},
      {"  text/html", true},
      {"application/xml", true},
      {"Application/XML;charset=UTF-8", true},
      {"application/xhtml+xml", true},
      {"application/xml2", false},
      {"application/xhtml", false},
      {"application/octet-stream", false},
      {"image/gif", false},
      {"text", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolicyFileManager::IsAllowedContentType(c.type), c.allowed) << (c.type ? c.type : "(none)");
  }
}

}  // namespace
