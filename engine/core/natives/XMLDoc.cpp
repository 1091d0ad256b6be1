// XML documents: creation of nodes on the document's source, the ignoreWhite and
// contentType rules, the text form with declarations, and parsing a text into the document.
#include "core/natives/XMLNode.h"

#include "core/NativeContext.h"
#include "core/natives/NativeXMLObject.h"
#include "core/natives/XMLDom.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/XMLParser.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Answer of GetContentType when neither the document nor its prototype gives a type.
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";

// The slot of the object's prototype, or null.
ScriptVariable* PrototypeSlot(ScriptObject* object, int version, const char* name) {
  ScriptObject* prototype = object ? object->GetPrototypeObject(version) : nullptr;
  return prototype ? prototype->FindVariable(name) : nullptr;
}

// Whether the node's name is the raw text [name, name + length).
bool NameIs(const XMLNode* node, const char* name, int32_t length) {
  if (node->textState != XMLNode::kTextName) return false;
  if (node->text)
    return int32_t(std::strlen(node->text)) == length && std::memcmp(node->text, name, size_t(length)) == 0;
  // A parsed node has no text of its own, so its name is the slice of the shared source; the
  // lengths must match first, or a name that merely starts the same would pass.
  if (!node->source || node->sourceLength != length) return false;
  return std::memcmp(node->source->text + node->sourceOffset, name, size_t(length)) == 0;
}

}  // namespace

// Makes a document outside the node pool, so QueueDelete later frees it through the allocator. The
// object and the DOM are set before the text is parsed, because StoreId writes to the object and
// AppendChild hands this document's DOM on to each new node.
XMLDoc* XMLDoc::New(NativeContext* player, const char* text, XMLDom* dom, ScriptObject* object) {
  XMLDoms* doms = XMLDoms::Of(player);
  auto* doc = doms ? AllocatorNew<XMLDoc>(player->MainAllocator(), player) : nullptr;
  if (!doc) return nullptr;
  doms->NodeMade();
  doc->type = kXMLTokenElement;
  doc->textState = kTextName;
  doc->dom = dom;
  if (dom) dom->SetTop(doc);
  if (object) {
    object->HardAddRef();
    doc->object = object;
    SetXMLDocAsUserData(object, doc);
    if (dom) dom->AddObject(object);
  }
  if (text && *text) doc->ParseXMLResetSrc(text);
  return doc;
}

// Frees what a document adds to a node; the base destructor then runs ReleaseOwned for the tree,
// the source and the script object.
XMLDoc::~XMLDoc() {
  Allocator* allocator = MainAllocator();
  FreeXMLText(allocator, &contentType);
  FreeXMLText(allocator, &xmlDecl);
  FreeXMLText(allocator, &docTypeDecl);
  if (loaded) allocator->Free(loaded);
  loaded = nullptr;
}

// The new node starts as an orphan, held by the orphan list, and carries one more reference for
// the caller, who must release it even after AppendChild has succeeded.
XMLNode* XMLDoc::CreateXMLNode(uint8_t nodeType, int32_t offset, int32_t length, const char* nodeText) {
  XMLNode* node = XMLNode::New(player, nodeType, offset, length, nodeText, source, nullptr, nullptr);
  if (node) node->AddRef();
  return node;
}

// The document's own setting wins; while it is unset, the prototype's ignoreWhite decides, and a
// missing or undefined slot means false.
bool XMLDoc::GetIgnoreWhite() {
  if (ignoreWhite != kIgnoreWhiteUnset) return ignoreWhite == kIgnoreWhiteTrue;
  ScriptVariable* slot = PrototypeSlot(object, GoverningVersion(), "ignoreWhite");
  ScriptOperations* ops = player->Scripts().ScriptOps();
  return slot && ops && !slot->value.IsUndefined() && ops->ToBoolean(slot->value);
}

void XMLDoc::GetContentType(GlintString* out) {
  if (!contentTypeUnset && contentType) {
    out->Set(contentType);
    return;
  }
  const int version = GoverningVersion();
  ScriptVariable* slot = version >= 6 ? PrototypeSlot(object, version, "contentType") : nullptr;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (slot && ops && !slot->value.IsUndefined()) {
    ops->ToGlintString(slot->value, out);
    return;
  }
  out->Set(kDefaultContentType);
}

bool XMLDoc::AcquireContentType(const char* value) {
  // The copy is made before the old text is freed, so a failed allocation leaves the old type in
  // force. A null value is stored as an empty string and still counts as set.
  char* copy = CreateStr(MainAllocator(), value ? value : "");
  if (!copy) return false;
  FreeXMLText(MainAllocator(), &contentType);
  contentType = copy;
  contentTypeUnset = 0;
  return true;
}

// The document is an element without a name, so the node walk writes no tag for it, just its
// children after the two declarations.
bool XMLDoc::ToString(GlintString* out) {
  if (xmlDecl) out->AppendString(xmlDecl);
  if (docTypeDecl) out->AppendString(docTypeDecl);
  return XMLNode::ToString(out);
}

bool XMLDoc::AppendDeclaration(const char* declaration) {
  // Several declarations in one text are joined in reading order, whereas a later DOCTYPE replaces
  // the earlier one in ParseTokens.
  char* joined = ConcatStr(MainAllocator(), xmlDecl ? xmlDecl : "", declaration);
  if (!joined) return false;
  FreeXMLText(MainAllocator(), &xmlDecl);
  xmlDecl = joined;
  return true;
}

// Parsing.

void XMLDoc::ResetForParse(const char* sourceText) {
  Allocator* allocator = MainAllocator();
  type = kXMLTokenElement;
  textState = kTextName;
  FreeXMLText(allocator, &text);
  DropCachedNames();
  // The offsets belong to the old buffer and must not be applied to the new one. Nodes of the old
  // tree hold references of their own to that buffer, so their names stay readable after the
  // release below.
  DetachFromSource();
  if (source) source->Release();
  source = XMLSourceBuffer::Create(player, sourceText);
  FreeXMLText(allocator, &docTypeDecl);
  // Each parse starts with an empty declaration: a document loaded twice prints one.
  FreeXMLText(allocator, &xmlDecl);
  // The old children become orphans instead of being deleted, so those that script still holds
  // live on.
  RemoveChildren();
  if (attributes) {
    ScriptObject* held = attributes;
    attributes = nullptr;
    held->HardRelease();
  }
}

void XMLDoc::ParseXMLResetSrc(const char* sourceText) {
  ResetForParse(sourceText);
  if (!source) {
    status = int8_t(kXMLStatusOutOfMemory);
    return;
  }
  status = int8_t(ParseTokens());
  if (status == 0) return;
  // The nodes built before the error stay in the tree and keep the buffer alive by their own
  // references; the document alone lets go of it.
  source->Release();
  source = nullptr;
}

// Makes an element with a non-empty id reachable from the document's object. With id "a", version
// 7 sets the property a on that object itself, while version 8 sets it on the object in its idMap
// slot, which is created when absent.
void XMLDoc::StoreId(XMLNode* node) {
  GlintString id(MainAllocator(), 0, 16);
  if (!object || !node->GetAttrib("id", &id) || id.Length() == 0) return;
  ScriptObject* nodeObject = node->GetScriptObject(true);
  ChunkMalloc* malloc = player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr;
  if (!nodeObject || !malloc) return;
  ScriptObject* holder = object;
  // A new map is held here too, so that it outlives a store into idMap that was refused.
  OwnedAtom map(malloc);
  if (GoverningVersion() >= 8) {
    ScriptVariable* mapSlot = object->FindVariable("idMap");
    holder = mapSlot ? mapSlot->value.GetScriptObject() : nullptr;
    if (!holder) {
      if (map->NewObject(player->Scripts().Runtime(), false)) object->SetSlot("idMap", *map, false, 0);
      holder = map->GetScriptObject();
    }
    if (!holder) return;
  }
  OwnedAtom value(malloc);
  value->SetScriptObject(malloc, nodeObject);
  // The flag is set once the store has succeeded; CanBeCollected then knows that one reference to
  // the node's object may come from this slot.
  if (holder->SetSlot(id.CStr(), *value, false, 0)) node->idFlag = 1;
}

// Builds the tree in one pass without recursion: current is the innermost open element, an opening
// tag moves it down and a matching closing tag moves it up. An error returns at once and leaves
// the nodes read so far in place.
int XMLDoc::ParseTokens() {
  ScriptOperations* ops = player->Scripts().ScriptOps();
  const int version = GoverningVersion();
  XMLParser parser(MainAllocator());
  parser.StartParse(source->text, version, ops && version >= 6 && ops->UseCodepage(), false, GetIgnoreWhite(),
                    ops ? ops->CodePage() : 1);
  XMLTag tag(MainAllocator());
  XMLNode* current = this;
  for (;;) {
    const int read = parser.GetNext(&tag);
    if (read == kXMLStatusEnd) break;
    if (read != kXMLStatusOk) return read;
    if (tag.type == kXMLTokenComment) continue;
    if (tag.type == kXMLTokenDeclaration || tag.type == kXMLTokenDocType) {
      if (tag.type == kXMLTokenDeclaration && !AppendDeclaration(tag.name)) return kXMLStatusOutOfMemory;
      if (tag.type == kXMLTokenDocType) {
        char* copy = CreateStr(MainAllocator(), tag.name);
        if (!copy) return kXMLStatusOutOfMemory;
        FreeXMLText(MainAllocator(), &docTypeDecl);
        docTypeDecl = copy;
      }
      // In version 5 alone a declaration is also a node of the tree. Its text is empty, so
      // ToString does not print the declaration a second time.
      if (version != 5) continue;
      XMLNode* node = CreateXMLNode(tag.type, 0, 0, "");
      const bool appended = node && current->AppendChild(node);
      if (node) node->Release();
      if (!appended) return kXMLStatusOutOfMemory;
      continue;
    }
    if (tag.type == kXMLTokenElement && tag.name[0] == '/') {
      // The raw closing name, as the open element's name is raw too.
      const char* name = source->text + tag.offset + 1;
      const int32_t length = tag.length - 1;
      // The document itself can't be closed, so a closing tag at the top level falls through to
      // the error below.
      if (current != this && NameIs(current, name, length)) {
        current = current->parent;
        continue;
      }
      // Tells two errors apart: in "<a><b></a>" the name matches the parent of the open b, so b
      // was left open; a name that fits neither is an unmatched close.
      return current->parent && NameIs(current->parent, name, length) ? kXMLStatusElementOpen
                                                                      : kXMLStatusUnmatchedClose;
    }
    const uint8_t nodeType = tag.type == kXMLTokenElement ? kXMLTokenElement : kXMLTokenText;
    XMLNode* node = CreateXMLNode(nodeType, tag.offset, tag.length, nullptr);
    if (!node) return kXMLStatusOutOfMemory;
    const bool built = (nodeType != kXMLTokenElement || node->CopyAttributes(tag)) && current->AppendChild(node);
    if (built && nodeType == kXMLTokenElement) {
      // An empty element takes no children, so the next tag becomes its sibling.
      if (!tag.emptyElement) current = node;
      // Runs after AppendChild, when the node already has its DOM, so the script object made here
      // is entered in that DOM directly.
      StoreId(node);
    }
    // Gives back the reference from CreateXMLNode; current stays valid because the parent holds
    // its own.
    node->Release();
    if (!built) return kXMLStatusOutOfMemory;
  }
  // The text may end only at the top level; an element still open here is an error.
  return current == this ? kXMLStatusOk : kXMLStatusElementOpen;
}
