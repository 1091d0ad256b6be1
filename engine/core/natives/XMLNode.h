// The native tree behind the script classes XMLNode and XML: nodes whose names and values
// stay byte ranges of the shared parsed source until script reads or changes them, script
// objects made only when script asks, and documents that parse into themselves. No walk
// over a tree recurses on the native stack: documents come from the network and their
// nesting must not decide the stack depth.
#ifndef VIREO_CORE_NATIVES_XMLNODE_H
#define VIREO_CORE_NATIVES_XMLNODE_H

#include "script/ScriptObject.h"

#include <cstdint>

class Allocator;
class NativeContext;
class GlintString;
class ScriptObject;
class XMLDom;
class XMLTag;

// Document statuses beyond the tokenizer's (foundation/XMLParser.h): an element left open
// (or closed by its parent's tag), and a closing tag that matches nothing open.
constexpr int kXMLStatusElementOpen = -9;
constexpr int kXMLStatusUnmatchedClose = -10;

// Native kinds of the objects behind nodes (documents: kNativeKindXMLDoc, script/ScriptObject.h),
// and the mark of a fresh XML object.
constexpr uint8_t kNativeKindXMLNode = 11;
constexpr uint8_t kNativeKindXMLConstructed = 25;

// The parsed text a whole tree shares; reference counted.
class XMLSourceBuffer {
 public:
  // A buffer holding a copy of text; null when memory is short.
  static XMLSourceBuffer* Create(NativeContext* player, const char* text);
  void AddRef() { ++refCount; }
  void Release();

  int32_t refCount = 1;
  char* text = nullptr;
  int32_t length = 0;  // text length + 1
  NativeContext* player = nullptr;
};

class XMLNode {
 public:
  // Text states.
  static constexpr uint8_t kTextNone = 0;
  static constexpr uint8_t kTextName = 1;
  static constexpr uint8_t kTextValue = 2;
  static constexpr uint8_t kTextPlainValue = 3;  // a source value that needs no unescaping

  // A node from the player's node pool, with no reference yet; a node without DOM becomes
  // an orphan. Null when memory is short.
  static XMLNode* New(NativeContext* player, uint8_t type, int32_t offset, int32_t length, const char* text,
                      XMLSourceBuffer* source, XMLDom* dom, ScriptObject* object);
  // A copy without links, objects or DOM (an orphan); null when memory is short.
  static XMLNode* NewCopy(const XMLNode& other);

  virtual ~XMLNode();
  virtual bool IsDocument() const { return false; }

  void AddRef() { ++refCount; }
  // Deletes the node at 0; the subtree goes through a work list, not recursion.
  void Release();

  // Names and values: false when the node has none.
  bool GetNodeName(GlintString* out) const;
  bool GetNodeValue(GlintString* out);
  bool SetNodeName(const char* name);
  bool SetNodeValue(const char* value);
  bool GetPrefix(GlintString* out);
  bool GetLocalName(GlintString* out);
  bool GetNamespaceForPrefix(const char* prefix, GlintString* out) const;
  bool GetPrefixForNamespace(const char* uri, GlintString* out) const;
  bool AcquireNamespaceURI(GlintString* out);
  bool GetAttrib(const char* attrName, GlintString* out) const;

  bool CopyAttributes(const XMLTag& tag);
  bool CopyAttributes(ScriptObject* from);
  // The objects made on demand, with one script reference for the caller.
  ScriptObject* GetAttribsArray();
  ScriptObject* GetChildNodesArray();
  void RefreshChildNodesObject();
  ScriptObject* GetScriptObject(bool create);

  bool HasChildNodes() const { return childCount > 0; }
  XMLNode* GetLastChild() const;
  bool IsChild(const XMLNode* node) const;
  bool AppendChild(XMLNode* child);
  bool InsertBefore(XMLNode* child, XMLNode* before);
  void RemoveChild(XMLNode* child);
  void RemoveChildren();
  void DeleteChildNodes();
  // With one reference for the caller; null on any failure.
  XMLNode* CloneNode(bool deep) const;
  void LinkChildNode(int32_t index);
  // Appends the node's text form; false when memory ran short.
  bool ToString(GlintString* out);

  // Whether this node alone may be freed by the collector.
  bool CanBeCollected() const;
  // The version strings of this node are made with, and the player's code page rules.
  int GoverningVersion() const;

  XMLNode* nextSibling = nullptr;
  XMLNode* previousSibling = nullptr;
  XMLNode* parent = nullptr;
  XMLNode* firstChild = nullptr;
  uint8_t type = 1;
  uint8_t idFlag = 0;
  uint8_t textState = kTextNone;
  uint8_t pooled = 0;
  uint8_t orphan = 0;
  XMLDom* dom = nullptr;
  NativeContext* player = nullptr;
  ScriptObject* attributes = nullptr;
  int32_t sourceOffset = 0;
  int32_t sourceLength = 0;
  char* text = nullptr;
  char* cachedPrefix = nullptr;
  char* cachedLocalName = nullptr;
  char* cachedNamespaceURI = nullptr;
  ScriptObject* childNodes = nullptr;
  ScriptObject* object = nullptr;
  int32_t refCount = 0;
  int32_t childCount = 0;
  int32_t capacity = 0;
  XMLNode** children = nullptr;
  XMLSourceBuffer* source = nullptr;
  // Where the node stands in the player's orphan list and where its object stands in its
  // DOM's object list (-1: nowhere), so that taking it out costs no search.
  int32_t orphanIndex = -1;
  int32_t domIndex = -1;

 protected:
  explicit XMLNode(NativeContext* owner) : player(owner) {}
  Allocator* MainAllocator() const;
  void DropCachedNames();
  void DetachFromSource();
  bool AppendNodeText(GlintString* out, bool open);
  bool GrowChildren();
  void TakeChild(XMLNode* child);

 private:
  friend class XMLDoms;
  void ReleaseOwned();
  bool SetText(const char* value, uint8_t state);
  bool SourceRange(GlintString* out) const;
  bool WalkNamespaces(const char* prefix, const char* uri, GlintString* out) const;

  XMLNode(const XMLNode&) = delete;
  XMLNode& operator=(const XMLNode&) = delete;
};

class XMLDoc : public XMLNode {
 public:
  static constexpr uint8_t kIgnoreWhiteTrue = 0;
  static constexpr uint8_t kIgnoreWhiteFalse = 1;
  static constexpr uint8_t kIgnoreWhiteUnset = 2;

  // A document in dom (which takes it as its top), parsed from text when that is not empty.
  static XMLDoc* New(NativeContext* player, const char* text, XMLDom* dom, ScriptObject* object);
  ~XMLDoc() override;
  bool IsDocument() const override { return true; }

  // With one reference for the caller, on the document's source; an orphan.
  XMLNode* CreateXMLNode(uint8_t nodeType, int32_t offset, int32_t length, const char* nodeText);
  XMLNode* CreateElement(const char* name) { return CreateXMLNode(1, 0, 0, name); }
  XMLNode* CreateTextNode(const char* value) { return CreateXMLNode(3, 0, 0, value); }
  bool GetIgnoreWhite();
  void SetIgnoreWhite(bool flag) { ignoreWhite = flag ? kIgnoreWhiteTrue : kIgnoreWhiteFalse; }
  void GetContentType(GlintString* out);
  bool AcquireContentType(const char* value);
  void ParseXMLResetSrc(const char* source);
  bool ToString(GlintString* out);

  char* contentType = nullptr;
  uint8_t ignoreWhite = kIgnoreWhiteUnset;
  uint8_t contentTypeUnset = 1;
  char* xmlDecl = nullptr;
  char* docTypeDecl = nullptr;
  uint8_t* loaded = nullptr;
  int8_t status = 0;

  // Public for AllocatorNew; New is the way to make one.
  explicit XMLDoc(NativeContext* owner) : XMLNode(owner) {}

 private:
  void ResetForParse(const char* source);
  int ParseTokens();
  bool AppendDeclaration(const char* declaration);
  void StoreId(XMLNode* node);
};

// The node behind a script value: objects of kind 11 or 10; documents only of kind 10.
XMLNode* XMLNodeOf(ScriptObject* object);
XMLDoc* XMLDocOf(ScriptObject* object);
void SetXMLNodeAsUserData(ScriptObject* object, XMLNode* node);
void SetXMLDocAsUserData(ScriptObject* object, XMLDoc* doc);
// Frees a heap text of a node and clears the pointer.
void FreeXMLText(Allocator* allocator, char** text);

#endif
