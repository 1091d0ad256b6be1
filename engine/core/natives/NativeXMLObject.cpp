// The XMLNode and XML natives: constructors that attach a native node or document to the
// new object, the tree methods, and the property tables read and written through getter and
// setter pairs. Natives never raise script errors: a missing node or argument does nothing.
#include "core/natives/NativeXMLObject.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/natives/NativeRegistry.h"
#include "core/natives/XMLDom.h"
#include "core/natives/XMLNode.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// Getter 2k and setter 2k + 1 for the k-th name of each table.
constexpr const char kNodePropertyNames[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0nodeValue\0parentNode\0"
    "previousSibling\0prefix\0localName\0namespaceURI\0";
// Must keep the order of DocProperty. The written zero after the last name and the literal's own
// terminator together form the empty name that ends the walk in InstallOnce.
constexpr const char kDocPropertyNames[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

// Each value is the position of its name in kNodePropertyNames, and both must change together.
// kFirstChild is 2, so its getter has id 4 and its setter id 5.
enum NodeProperty : uint8_t {
  kAttributes,
  kChildNodes,
  kFirstChild,
  kLastChild,
  kNextSibling,
  kNodeName,
  kNodeType,
  kNodeValue,
  kParentNode,
  kPreviousSibling,
  kPrefix,
  kLocalName,
  kNamespaceURI,
};
enum DocProperty : uint8_t { kContentType, kDocTypeDecl, kIgnoreWhite, kLoaded, kStatus, kXmlDecl };

// DispatchProc tests for kCreateElement to kParseXML as a range, so the document methods must stay
// next to each other in the macro list.
enum Method : uint8_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_XML_NODE) };

// A table is installed once per prototype, which is marked for it. A name that is already
// there does not count: the library's XML prototype holds a plain contentType before the
// first document is made, and the getters and setters replace it.
void InstallOnce(ScriptObject* prototype, const char* names, NativeProc proc) {
  // One mark serves both tables, so a prototype takes only the first table it is offered.
  if (!prototype || (prototype->Flags() & kObjectNativeProperties)) return;
  uintptr_t id = 0;
  // Steps over each name and its terminator to the next one, and stops at the empty name. The id
  // grows by 2 a name, which leaves the odd number for the setter.
  for (const char* name = names; *name; name += GlintStrLen(name) + 1, id += 2) {
    prototype->AddProperty(name, proc, id, id + 1);
  }
  prototype->SetFlags(kObjectNativeProperties);
}

NativeContext* PlayerOf(ScriptObject* object) {
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  return NativeContextOf(runtime);
}

// What every native needs of its call.
class XMLCall {
 public:
  explicit XMLCall(NativeInfo* info)
      : info(info),
        ops(info->context->Scripts().ScriptOps()),
        malloc(ops ? ops->Malloc() : nullptr),
        self(info->thisValue.GetScriptObject()) {}

  // Has to be checked before the other members are used, as they reach through ops and malloc
  // without a test.
  bool Ready() const { return ops && malloc; }
  // An undefined that was passed explicitly counts as missing here, while Text looks only at the
  // argument count and converts it.
  bool HasArgument(int32_t index) const { return info->argc > index && !info->argv[index].IsUndefined(); }
  XMLNode* NodeArgument(int32_t index) const {
    return info->argc > index ? XMLNodeOf(info->argv[index].GetScriptObject()) : nullptr;
  }
  // The argument as a string; null when missing or when memory is short.
  OwnedText Text(int32_t index) const {
    return OwnedText(malloc, info->argc > index ? ops->ToString(info->argv[index]) : nullptr);
  }
  void ReturnObject(ScriptObject* object) const {
    if (object) {
      info->result.SetScriptObject(malloc, object);
    } else {
      info->result.SetNull(malloc);
    }
  }
  // No node becomes script null, which is what firstChild of a childless node or parentNode of a
  // root reads as.
  void ReturnNode(XMLNode* node) const { ReturnObject(node ? node->GetScriptObject(true) : nullptr); }
  void ReturnString(const GlintString& text) const {
    info->result.SetString(malloc, text, ops->CalcCorePlayerVersion(), ops->CodePage());
  }
  // Keeps "not there" apart from "empty": an empty text that was found is returned as a string.
  void ReturnStringOrNull(const GlintString& text, bool found) const {
    if (found) {
      ReturnString(text);
    } else {
      info->result.SetNull(malloc);
    }
  }
  GlintString NewString() const { return GlintString(info->context->MainAllocator(), 0, 16); }

  // Members are initialised in the order declared here, and malloc is read from ops, so ops must
  // stay ahead of it.
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  ScriptObject* self;
};

void ConstructNode(const XMLCall& call) {
  // An object that already has a node is left alone, so running the constructor on it again can't
  // replace the node.
  if (!call.info->isConstruct || !call.self || XMLNodeOf(call.self) || !call.HasArgument(0) || !call.HasArgument(1)) {
    return;
  }
  const int32_t type = call.ops->ToInt(call.info->argv[0]);
  OwnedText text = call.Text(1);
  if (!text.Get()) return;
  // The type is cut to 8 bits, so 257 becomes 1. The properties are set up only when a node was
  // really attached to the object.
  if (XMLNode::New(call.info->context, uint8_t(type), 0, 0, text.Get(), nullptr, nullptr, call.self)) {
    SetupNodeProps(call.self);
  }
}

void ConstructDoc(const XMLCall& call) {
  if (!call.info->isConstruct || !call.self || XMLNodeOf(call.self)) return;
  XMLDoms* doms = XMLDoms::Of(call.info->context);
  // Each document gets a dom of its own, made before the source text is looked at.
  XMLDom* dom = doms ? doms->CreateNewDom() : nullptr;
  if (!dom) return;
  // Without a source the text is null, and a document is still made.
  OwnedText text = call.HasArgument(0) ? call.Text(0) : OwnedText(call.malloc, nullptr);
  if (XMLDoc::New(call.info->context, text.Get(), dom, call.self)) {
    // The document table goes to the object's own prototype and the node table to that of the
    // global XMLNode. If XMLNode is missing, both calls meet at the same prototype and the mark
    // left by this first one keeps the node table out.
    SetupDocProps(call.self);
    SetupNodeProps(call.self);
  }
}

void InsertBefore(const XMLCall& call, XMLNode* node) {
  XMLNode* child = call.NodeArgument(0);
  // Both arguments must be passed: one argument does nothing, while an explicit undefined as the
  // second appends the child.
  if (call.info->argc < 2 || !child) return;
  const ScriptAtom& before = call.info->argv[1];
  if (before.IsUndefined()) {
    node->AppendChild(child);
    return;
  }
  // A second argument that is defined but has no node does nothing; it does not fall back to
  // appending.
  if (XMLNode* beforeNode = XMLNodeOf(before.GetScriptObject())) node->InsertBefore(child, beforeNode);
}

void ReturnClone(const XMLCall& call, XMLNode* node) {
  // Without an argument the clone is shallow.
  const bool deep = call.info->argc > 0 && call.ops->ToBoolean(call.info->argv[0]);
  XMLNode* clone = node->CloneNode(deep);
  if (!clone) return;
  call.ReturnNode(clone);
  // Gives up the reference CloneNode returned. It comes after ReturnNode because releasing first
  // could free the node before the result refers to it.
  clone->Release();
}

void ReturnText(const XMLCall& call, XMLNode* node) {
  GlintString text = call.NewString();
  XMLDoc* doc = XMLDocOf(call.self);
  // A document has its own way of writing itself, so it is asked first; a plain node writes just
  // its own tree.
  const bool made = doc ? doc->ToString(&text) : node->ToString(&text);
  // The text of a big tree is long work for one call: it brings the time-out check nearer.
  if (ScriptRuntime* runtime = call.ops->Runtime()) runtime->ChargeText(size_t(text.Length()));
  if (made) call.ReturnString(text);
}

void ReturnNamespace(const XMLCall& call, XMLNode* node, bool forPrefix) {
  if (call.info->argc < 1) return;
  OwnedText argument = call.Text(0);
  if (!argument.Get()) return;
  GlintString answer = call.NewString();
  // The two lookups mirror each other, and a failed one returns null rather than an empty string.
  const bool found = forPrefix ? node->GetNamespaceForPrefix(argument.Get(), &answer)
                               : node->GetPrefixForNamespace(argument.Get(), &answer);
  call.ReturnStringOrNull(answer, found);
}

void ReturnCreated(const XMLCall& call, XMLDoc* doc, bool element) {
  OwnedText text = call.Text(0);
  XMLNode* node = element ? doc->CreateElement(text.Get()) : doc->CreateTextNode(text.Get());
  if (!node) return;
  call.ReturnNode(node);
  // As with a clone, the creating reference is dropped only after the result has been set.
  node->Release();
}

void ParseInto(const XMLCall& call, XMLDoc* doc) {
  OwnedText text = call.Text(0);
  // A missing argument is parsed as an empty text instead of being ignored, so the call still
  // reaches the document.
  doc->ParseXMLResetSrc(text.OrEmpty());
}

void RunNodeMethod(const XMLCall& call, uintptr_t method, XMLNode* node) {
  switch (method) {
    case kCloneNode:
      ReturnClone(call, node);
      return;
    case kRemoveNode:
      // A node without a parent is already detached, so there is nothing to do.
      if (node->parent) node->parent->RemoveChild(node);
      return;
    case kInsertBefore:
      InsertBefore(call, node);
      return;
    case kAppendChild:
      if (XMLNode* child = call.NodeArgument(0)) node->AppendChild(child);
      return;
    case kHasChildNodes:
      call.info->result.SetBoolean(call.malloc, node->HasChildNodes());
      return;
    case kNodeToString:
      ReturnText(call, node);
      return;
    case kGetNamespaceForPrefix:
      ReturnNamespace(call, node, true);
      return;
    case kGetPrefixForNamespace:
      ReturnNamespace(call, node, false);
      return;
    default:
      return;
  }
}

void RunDocMethod(const XMLCall& call, uintptr_t method, XMLDoc* doc) {
  switch (method) {
    case kCreateElement:
      ReturnCreated(call, doc, true);
      return;
    case kCreateTextNode:
      ReturnCreated(call, doc, false);
      return;
    case kParseXML:
      ParseInto(call, doc);
      return;
    default:
      return;
  }
}

// Node properties.

void GetNodeProperty(const XMLCall& call, uintptr_t property, XMLNode* node) {
  // Shared by the string cases below. They pass it by reference and fill it while the arguments
  // are evaluated, so it is complete when ReturnStringOrNull reads it.
  GlintString text = call.NewString();
  switch (property) {
    case kAttributes:
      call.ReturnObject(node->GetAttribsArray());
      return;
    case kChildNodes:
      call.ReturnObject(node->GetChildNodesArray());
      return;
    case kFirstChild:
      call.ReturnNode(node->firstChild);
      return;
    case kLastChild:
      call.ReturnNode(node->GetLastChild());
      return;
    case kNextSibling:
      call.ReturnNode(node->nextSibling);
      return;
    case kPreviousSibling:
      call.ReturnNode(node->previousSibling);
      return;
    case kParentNode:
      call.ReturnNode(node->parent);
      return;
    case kNodeName:
      call.ReturnStringOrNull(text, node->GetNodeName(&text));
      return;
    case kNodeValue:
      call.ReturnStringOrNull(text, node->GetNodeValue(&text));
      return;
    case kNodeType:
      call.info->result.SetInt(call.malloc, node->type);
      return;
    case kPrefix:
      call.ReturnStringOrNull(text, node->GetPrefix(&text));
      return;
    case kLocalName:
      call.ReturnStringOrNull(text, node->GetLocalName(&text));
      return;
    case kNamespaceURI:
      call.ReturnStringOrNull(text, node->AcquireNamespaceURI(&text));
      return;
    default:
      return;
  }
}

void SetNodeProperty(const XMLCall& call, uintptr_t property, XMLNode* node) {
  if (property == kAttributes) {
    // Only an object is accepted; assigning a string or number leaves the attributes as they are.
    if (ScriptObject* from = call.info->argv[0].IsObject() ? call.info->argv[0].GetScriptObject() : nullptr) {
      node->CopyAttributes(from);
    }
    return;
  }
  // Every name in the table has a setter, but only these properties can be written. Assigning to
  // the rest ends here, before the value is converted to text.
  if (property != kNodeName && property != kNodeValue) return;
  OwnedText text = call.Text(0);
  if (!text.Get()) return;
  if (property == kNodeName) {
    node->SetNodeName(text.Get());
  } else {
    node->SetNodeValue(text.Get());
  }
}

// Document properties.

bool StoreText(const XMLCall& call, char** field) {
  OwnedText text = call.Text(0);
  if (!text.Get()) return false;
  Allocator* allocator = call.info->context->MainAllocator();
  // The copy is made before the old text is freed, so a failure keeps the old value. It has to
  // come from the main allocator, which also frees it here on the next assignment.
  char* copy = CreateStr(allocator, text.Get());
  if (!copy) return false;
  if (*field) allocator->Free(*field);
  *field = copy;
  return true;
}

void ReturnTextOrUndefined(const XMLCall& call, const char* text) {
  // A null text leaves the result undefined, unlike the node properties, which return null.
  if (text) call.info->result.SetString(call.malloc, text, call.ops->CalcCorePlayerVersion(), call.ops->CodePage());
}

void GetDocProperty(const XMLCall& call, uintptr_t property, XMLDoc* doc) {
  GlintString text = call.NewString();
  switch (property) {
    case kContentType:
      doc->GetContentType(&text);
      call.ReturnString(text);
      return;
    case kDocTypeDecl:
      ReturnTextOrUndefined(call, doc->docTypeDecl);
      return;
    case kXmlDecl:
      ReturnTextOrUndefined(call, doc->xmlDecl);
      return;
    case kIgnoreWhite:
      call.info->result.SetBoolean(call.malloc, doc->GetIgnoreWhite());
      return;
    case kLoaded:
      // This flag has three states: no byte at all reads as undefined, and an allocated byte as
      // false or true.
      if (doc->loaded) call.info->result.SetBoolean(call.malloc, *doc->loaded != 0);
      return;
    case kStatus:
      call.info->result.SetInt(call.malloc, doc->status);
      return;
    default:
      return;
  }
}

void SetDocProperty(const XMLCall& call, uintptr_t property, XMLDoc* doc) {
  // Reading the first argument is valid because DocPropertyProc calls this only after
  // HasArgument(0).
  const ScriptAtom& value = call.info->argv[0];
  switch (property) {
    case kContentType: {
      OwnedText text = call.Text(0);
      if (text.Get()) doc->AcquireContentType(text.Get());
      return;
    }
    case kDocTypeDecl:
      StoreText(call, &doc->docTypeDecl);
      return;
    case kXmlDecl:
      StoreText(call, &doc->xmlDecl);
      return;
    case kIgnoreWhite:
      doc->SetIgnoreWhite(call.ops->ToBoolean(value));
      return;
    case kLoaded:
      // The byte is allocated on the first assignment and reused later. If memory is refused, the
      // property goes on reading as undefined.
      if (!doc->loaded) doc->loaded = static_cast<uint8_t*>(call.info->context->MainAllocator()->Alloc(1));
      if (doc->loaded) *doc->loaded = call.ops->ToBoolean(value) ? 1 : 0;
      return;
    // The stored byte is signed: -9 is kept, 200 reads back as -56 and 256 as 0.
    case kStatus:
      // The status keeps the low 8 bits of the number.
      doc->status = int8_t(ScriptOperations::ToInt(call.ops->ToNumber(value, false)));
      return;
    default:
      return;
  }
}

}  // namespace

void NativeXMLObject::DispatchProc(NativeInfo* info) {
  XMLCall call(info);
  if (!call.Ready()) return;
  const uintptr_t method = info->userData;
  // Constructors are handled before the node lookup, because their object has no node yet and
  // would be turned away by it.
  if (method == kNodeConstructor) return ConstructNode(call);
  if (method == kDocConstructor) return ConstructDoc(call);
  if (method == kConstructorHook) {
    // Marks only an object that has no native kind so far, so a node or other native data already
    // attached keeps its kind.
    if (call.self && call.self->NativeKind() == 0) call.self->SetNativeKind(kNativeKindXMLConstructed);
    return;
  }
  XMLNode* node = XMLNodeOf(call.self);
  if (!node) return;
  if (method >= kCreateElement && method <= kParseXML) {
    // A document method called on a plain node does nothing, and the result stays undefined.
    if (XMLDoc* doc = XMLDocOf(call.self)) RunDocMethod(call, method, doc);
    return;
  }
  RunNodeMethod(call, method, node);
}

void NativeXMLObject::NodePropertyProc(NativeInfo* info) {
  XMLCall call(info);
  XMLNode* node = call.Ready() ? XMLNodeOf(call.self) : nullptr;
  if (!node) return;
  // Undoes the numbering of InstallOnce: ids 10 and 11 both give 5, kNodeName, and the low bit
  // chooses getter or setter.
  const uintptr_t property = info->userData / 2;
  if ((info->userData & 1) == 0) return GetNodeProperty(call, property, node);
  // Assigning undefined is ignored, so it can't turn a node's name or value into text.
  if (call.HasArgument(0)) SetNodeProperty(call, property, node);
}

void NativeXMLObject::DocPropertyProc(NativeInfo* info) {
  XMLCall call(info);
  // A plain node that inherits these properties has no document, so reading one gives undefined
  // and writing does nothing.
  XMLDoc* doc = call.Ready() ? XMLDocOf(call.self) : nullptr;
  if (!doc) return;
  const uintptr_t property = info->userData / 2;
  if ((info->userData & 1) == 0) return GetDocProperty(call, property, doc);
  if (call.HasArgument(0)) SetDocProperty(call, property, doc);
}

void SetupNodeProps(ScriptObject* object) {
  NativeContext* player = PlayerOf(object);
  // Looked up by name at the time of the call, so the node table goes to the prototype that the
  // global XMLNode has now, even when the object is a document.
  ScriptObject* prototype = player ? GlobalClassPrototype(player, "XMLNode") : nullptr;
  if (!prototype && object->Player()) prototype = object->GetPrototypeObject(object->Player()->swfVersion);
  InstallOnce(prototype, kNodePropertyNames, &NativeXMLObject::NodePropertyProc);
}

void SetupDocProps(ScriptObject* object) {
  // Takes the prototype the object itself has, not that of a global class found by name, so
  // objects with different prototypes each get the table installed on theirs.
  ScriptObject* prototype = object->Player() ? object->GetPrototypeObject(object->Player()->swfVersion) : nullptr;
  InstallOnce(prototype, kDocPropertyNames, &NativeXMLObject::DocPropertyProc);
}
