// The XML reader module: reads a whole document into a tree that callers walk by element name.
#ifndef KX_CORE_IXMLREADERLIB_H
#define KX_CORE_IXMLREADERLIB_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"

namespace kx {
namespace core {

// An element of a read document; valid until the reader reads again or is destroyed.
struct XMLElement;

// One document at a time. Not safe to share between threads without the owner's own lock.
class IXMLReader {
 public:
  // Reads and parses the file; a file larger than maxBytes is refused unread.
  // KXError_NotFound: the file cannot be opened; KXError_Usage: it is too large;
  // KXError_Generic: it is not well-formed XML; KXError_NoMemory. Any failure leaves no document.
  virtual KXError ReadFile(const char* path, uint32_t maxBytes) = 0;
  // The same for a document in memory.
  virtual KXError ReadBuffer(const char* bytes, uint32_t length) = 0;

  // The document element when its name is the one given (exact, case-sensitive); else null.
  virtual const XMLElement* GetRootElement(const char* name) = 0;
  // The first child element, or the next sibling element after the one given, with that name;
  // a null name takes any element. Null when there is none.
  virtual const XMLElement* GetFirstChild(const XMLElement* parent, const char* name) = 0;
  virtual const XMLElement* GetNextSibling(const XMLElement* element, const char* name) = 0;
  virtual const char* GetName(const XMLElement* element) = 0;
  // The element's own character data in UTF-8, its pieces joined and nothing trimmed (text of
  // child elements is not included); null when it has none.
  virtual const char* GetText(const XMLElement* element) = 0;
  // The attribute's value in UTF-8; null when the element has no attribute of that name.
  virtual const char* GetAttribute(const XMLElement* element, const char* name) = 0;

 protected:
  virtual ~IXMLReader() {}
};

class IXMLReaderLib : public IKXModule {
 public:
  // Null when memory runs out.
  virtual IXMLReader* CreateReader() = 0;
  // Null is ignored.
  virtual void DestroyReader(IXMLReader* reader) = 0;
};

}  // namespace core
}  // namespace kx

#endif
