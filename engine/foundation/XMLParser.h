// The engine's XML tokenizer: a pull parser over a NUL-terminated 8-bit text that yields one
// token (tag with attributes, text, CDATA, comment, DOCTYPE, XML declaration) per call and
// builds no tree. The XML document class, the HTML text importer and the policy-file reader
// drive it; its entity and attribute rules follow the SWF version of the content.
#ifndef VIREO_FOUNDATION_XMLPARSER_H
#define VIREO_FOUNDATION_XMLPARSER_H

#include <cstdint>

class Allocator;

// Statuses of XMLParser::GetNext.
constexpr int kXMLStatusOk = 0;
constexpr int kXMLStatusEnd = -1;
constexpr int kXMLStatusCDataOpen = -2;
constexpr int kXMLStatusDeclarationOpen = -3;
constexpr int kXMLStatusDocTypeOpen = -4;
constexpr int kXMLStatusCommentOpen = -5;
constexpr int kXMLStatusMalformedElement = -6;
constexpr int kXMLStatusOutOfMemory = -7;
constexpr int kXMLStatusAttributeOpen = -8;

// Token types; the DOM keeps the same numbers as node types.
constexpr uint8_t kXMLTokenElement = 1;
constexpr uint8_t kXMLTokenText = 3;
constexpr uint8_t kXMLTokenDeclaration = 4;
constexpr uint8_t kXMLTokenDocType = 5;
constexpr uint8_t kXMLTokenCData = 6;
constexpr uint8_t kXMLTokenComment = 7;

// One attribute; owns both strings (from its allocator).
class XMLAttr {
 public:
  XMLAttr(Allocator* allocator, char* name, char* value) : name(name), value(value), allocator_(allocator) {}
  ~XMLAttr();

  XMLAttr* next = nullptr;
  char* name;
  char* value;

 private:
  Allocator* allocator_;
  XMLAttr(const XMLAttr&) = delete;
  XMLAttr& operator=(const XMLAttr&) = delete;
};

// One token. For elements name is the tag name (a closing tag keeps its "/"); for the other
// types it is the token's text. offset and length give the raw name or text in the source.
class XMLTag {
 public:
  static constexpr int kInlineNameSize = 32;

  explicit XMLTag(Allocator* allocator) : allocator_(allocator) {}
  ~XMLTag() { Clear(); }

  // Stores the name: inline up to 31 characters, else a heap copy; with closing, "/" comes
  // first. False when the copy cannot be had.
  bool InitType(const char* text, int32_t textLength, int32_t textOffset, bool closing);
  // Value of the first attribute of that name (ASCII case-insensitive), or null.
  const char* GetAttr(const char* attrName) const;
  // The attribute as a base-10 integer; false when absent.
  bool GetIntAttr(const char* attrName, int32_t* out) const;
  // Takes both strings (allocated from this tag's allocator); the record goes first in the list.
  bool AddAttr(char* attrName, char* attrValue);
  void Clear();
  Allocator* GetAllocator() const { return allocator_; }

  char inlineName[kInlineNameSize] = {};
  char* name = nullptr;
  uint8_t type = 0;
  bool emptyElement = false;
  XMLAttr* attributes = nullptr;
  int32_t offset = 0;
  int32_t length = 0;

 private:
  Allocator* allocator_;
  XMLTag(const XMLTag&) = delete;
  XMLTag& operator=(const XMLTag&) = delete;
};

// How entities are read: the SWF version, whether numeric references are native code-page
// characters (version 6 and later) and that code page.
struct XMLEntityRules {
  int version = 7;
  bool nativeEntities = false;
  int codePage = 1;
};

// Replaces entities in place (the text only shrinks); true when something was replaced.
bool XMLUnescape(char* text, const XMLEntityRules& rules);
// Every run of tab, line feed, carriage return and space becomes one space, in place.
void XMLCondenseWhitespace(char* text);
// In a table of NUL-separated entries, each a character followed by its entity text (an
// empty entry ends it), the entity text for character; null when it has none.
const char* LookupXMLEntity(char character, const char* table);

class XMLParser {
 public:
  explicit XMLParser(Allocator* allocator, bool condenseWhitespace = false)
      : condenseWhitespace_(condenseWhitespace), allocator_(allocator) {}
  ~XMLParser() { FreeCopy(); }

  // With copy the parser works on its own copy (nothing is parsed when it cannot be had).
  // codePage is the native code page numeric references are read in. Returns 0.
  int StartParse(const char* text, int version, bool nativeEntities, bool copy, bool ignoreWhite, int codePage = 1);
  // Clears the tag and reads the next token into it; a status code.
  int GetNext(XMLTag* tag);
  bool Unescape(char* text) const { return XMLUnescape(text, rules_); }
  static void CondenseWhitespace(char* text) { XMLCondenseWhitespace(text); }
  // Where the parse is; the text being parsed (the copy when one was made).
  const char* Text() const { return start_; }
  const char* Position() const { return position_; }

 private:
  struct Span {
    const char* begin;
    const char* end;
  };
  void FreeCopy();
  void SkipIgnorableWhite();
  Span NextTokenSpan();
  int ReadText(Span span, XMLTag* tag);
  int ReadEnclosed(Span span, XMLTag* tag);
  int ReadElement(Span span, XMLTag* tag);
  int ReadAttribute(const char** at, const char* end, XMLTag* tag);
  int StoreText(const char* text, int32_t length, XMLTag* tag, bool unescape);
  char* CopyUnescaped(const char* text, int32_t length) const;

  const char* start_ = nullptr;
  const char* position_ = nullptr;
  const char* end_ = nullptr;
  int ignoreWhite_ = 0;
  int version_ = 0;
  int encoding_ = 0;
  XMLEntityRules rules_;
  bool condenseWhitespace_;
  bool ownsCopy_ = false;
  Allocator* allocator_;

  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;
};

#endif
