// IXMLReaderLib over expat: the parser's events build a flat tree of elements that is walked by
// index, so neither reading nor releasing a deeply nested document recurses.
#include <expat.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ModuleKernel.h"
#include "kx/core/IXMLReaderLib.h"

// Parses XML with expat into one vector of elements that refer to each other by index, so the
// links hold while the vector grows. ReadFile loads the bytes under a size limit and passes them
// to ReadBuffer, whose expat callbacks append elements and track the open one in m_current. The
// lookups then follow the links and hand out pointers into the vector, which last only until the
// next read. After a failed read the vector is empty and the lookups answer null.
struct kx::core::XMLElement {
  // Marks an absent link. Zero cannot do so, because index 0 is the document element.
  static const uint32_t kNone = 0xFFFFFFFFu;

  std::string name;
  std::string text;
  bool hasText = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  uint32_t parent = kNone;
  uint32_t firstChild = kNone;
  // Lets a new child be linked at the end without walking its siblings.
  uint32_t lastChild = kNone;
  uint32_t nextSibling = kNone;
};

namespace vireo_platform {
namespace {

using namespace kx::core;

const size_t kReadChunk = 16384;

bool NameMatches(const XMLElement& element, const char* name) { return name == nullptr || element.name == name; }

class ExpatReader final : public IXMLReader {
 public:
  ~ExpatReader() override {}

  KXError ReadFile(const char* path, uint32_t maxBytes) override {
    m_elements.clear();
    if (path == nullptr) return KXError_InvalidParameters;
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return KXError_NotFound;
    std::string bytes;
    KXError result = KXError_OK;
    char chunk[kReadChunk];
    for (;;) {
      size_t got = fread(chunk, 1, sizeof chunk, file);
      if (got == 0) break;
      // Checked before appending, so bytes never outgrows maxBytes and the cast to uint32_t below
      // loses nothing. With maxBytes 20000, a first chunk of 16384 passes; a second of 3616 still
      // fits, one of 3617 ends in KXError_Usage.
      if (bytes.size() + got > maxBytes) {
        result = KXError_Usage;
        break;
      }
      bytes.append(chunk, got);
    }
    // fread answers 0 at the end of the file and on a read error alike; only ferror tells them
    // apart, and a partly read file must not be parsed.
    if (result == KXError_OK && ferror(file)) result = KXError_NotFound;
    fclose(file);
    if (result != KXError_OK) return result;
    return ReadBuffer(bytes.data(), uint32_t(bytes.size()));
  }

  KXError ReadBuffer(const char* bytes, uint32_t length) override {
    m_elements.clear();
    // XML_Parse takes its length as an int, hence the INT_MAX bound. A null buffer is accepted
    // only with length 0, which then fails as a document without elements.
    if ((bytes == nullptr && length != 0) || length > uint32_t(INT_MAX)) return KXError_InvalidParameters;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return KXError_NoMemory;
    m_current = XMLElement::kNone;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &ExpatReader::OnStart, &ExpatReader::OnEnd);
    XML_SetCharacterDataHandler(parser, &ExpatReader::OnText);
    // The callbacks all run inside this call. XML_TRUE marks the buffer as the whole document, so
    // an element still open at its end is an error.
    XML_Status status = XML_Parse(parser, bytes, int(length), XML_TRUE);
    // Fetched while the parser exists, since the result below is chosen after XML_ParserFree.
    XML_Error error = XML_GetErrorCode(parser);
    if (status != XML_STATUS_OK && ModuleKernel() != nullptr)
      ModuleKernel()->Trace("IXMLReaderLib: %s at line %lu\n", XML_ErrorString(error),
                            static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    if (status == XML_STATUS_OK && !m_elements.empty()) return KXError_OK;
    m_elements.clear();
    return error == XML_ERROR_NO_MEMORY ? KXError_NoMemory : KXError_Generic;
  }

  const XMLElement* GetRootElement(const char* name) override {
    // Expat reports start tags in document order, so the document element is the first one stored.
    if (m_elements.empty() || !NameMatches(m_elements[0], name)) return nullptr;
    return &m_elements[0];
  }

  const XMLElement* GetFirstChild(const XMLElement* parent, const char* name) override {
    if (!Owns(parent)) return nullptr;
    return FirstMatch(parent->firstChild, name);
  }

  const XMLElement* GetNextSibling(const XMLElement* element, const char* name) override {
    if (!Owns(element)) return nullptr;
    return FirstMatch(element->nextSibling, name);
  }

  const char* GetName(const XMLElement* element) override { return Owns(element) ? element->name.c_str() : nullptr; }

  const char* GetText(const XMLElement* element) override {
    // An element without character data answers null, not an empty text. Blanks and line breaks
    // between child tags count as text.
    return Owns(element) && element->hasText ? element->text.c_str() : nullptr;
  }

  const char* GetAttribute(const XMLElement* element, const char* name) override {
    if (!Owns(element) || name == nullptr) return nullptr;
    for (const auto& attribute : element->attributes) {
      if (attribute.first == name) return attribute.second.c_str();
    }
    return nullptr;
  }

 private:
  // Only elements of the current document are walked; anything else reads as absent.
  bool Owns(const XMLElement* element) const {
    if (element == nullptr || m_elements.empty()) return false;
    // Compares addresses as integers: the element must not lie before the array, must sit on an
    // element boundary and must have an index below the size. The first test also keeps the
    // subtraction from wrapping.
    uintptr_t first = reinterpret_cast<uintptr_t>(m_elements.data());
    uintptr_t at = reinterpret_cast<uintptr_t>(element);
    return at >= first && (at - first) % sizeof(XMLElement) == 0 &&
           (at - first) / sizeof(XMLElement) < m_elements.size();
  }

  // Tests the element at index itself before moving on, so callers pass the first candidate, not
  // the one before it.
  const XMLElement* FirstMatch(uint32_t index, const char* name) const {
    while (index != XMLElement::kNone && !NameMatches(m_elements[index], name)) index = m_elements[index].nextSibling;
    return index != XMLElement::kNone ? &m_elements[index] : nullptr;
  }

  static void OnStart(void* context, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<ExpatReader*>(context);
    uint32_t index = uint32_t(self->m_elements.size());
    self->m_elements.emplace_back();
    XMLElement& element = self->m_elements.back();
    element.name = name;
    for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
      element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    // Taken before m_current moves to the new element. For <a><b/><c/></a> the indexes are 0, 1
    // and 2: a gets firstChild 1 and lastChild 2, and b gets nextSibling 2.
    element.parent = self->m_current;
    if (self->m_current != XMLElement::kNone) {
      XMLElement& parent = self->m_elements[self->m_current];
      if (parent.lastChild == XMLElement::kNone)
        parent.firstChild = index;
      else
        self->m_elements[parent.lastChild].nextSibling = index;
      parent.lastChild = index;
    }
    self->m_current = index;
  }

  static void OnEnd(void* context, const XML_Char*) {
    auto* self = static_cast<ExpatReader*>(context);
    // Going back to the parent makes text after a child join the parent's own: in
    // <a>x<b>y</b>z</a>, a holds "xz".
    if (self->m_current != XMLElement::kNone) self->m_current = self->m_elements[self->m_current].parent;
  }

  static void OnText(void* context, const XML_Char* text, int length) {
    auto* self = static_cast<ExpatReader*>(context);
    if (self->m_current == XMLElement::kNone || length <= 0) return;
    XMLElement& element = self->m_elements[self->m_current];
    // Expat may deliver one stretch of text in several calls, for instance around an entity, so
    // the pieces are appended.
    element.text.append(text, size_t(length));
    element.hasText = true;
  }

  std::vector<XMLElement> m_elements;
  uint32_t m_current = XMLElement::kNone;
};

class XMLReaderLib final : public IXMLReaderLib {
 public:
  IXMLReader* CreateReader() override { return new (std::nothrow) ExpatReader(); }
  // The cast is unchecked: the reader must come from CreateReader of this module.
  void DestroyReader(IXMLReader* reader) override { delete static_cast<ExpatReader*>(reader); }
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IXMLReaderLib_ModuleLoad() {
  return new (std::nothrow) vireo_platform::XMLReaderLib();
}

KX_MODULE_EXPORT void IKXModule_IXMLReaderLib_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
