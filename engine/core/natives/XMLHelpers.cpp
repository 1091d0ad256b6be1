// Entity escaping of XML text.
#include "core/natives/XMLHelpers.h"

#include "foundation/GlintString.h"

namespace {

struct XmlEntity {
  char character;
  const char* entity;
};

constexpr XmlEntity kXmlEntities[] = {
    {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

const char* XmlEntityFor(char c) {
  for (const XmlEntity& entry : kXmlEntities) {
    if (entry.character == c) return entry.entity;
  }
  return nullptr;
}

}  // namespace

// Adds to what out already holds; a null text adds nothing. Entities in the input aren't
// recognised: "a<b" becomes "a&lt;b", but "&lt;" becomes "&amp;lt;", so text must be escaped just
// once.
void XMLHelpers::EscapeXMLText(const char* text, GlintString& out) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    if (const char* entity = XmlEntityFor(*p)) {
      out.AppendString(entity);
    } else {
      out.AppendChar(*p);
    }
  }
}
