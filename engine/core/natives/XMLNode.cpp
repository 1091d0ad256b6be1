// XML nodes: names and values over the shared source, attributes and childNodes objects,
// the script object made on demand, tree editing, cloning and the text form. Every walk
// over a subtree keeps its place in an XMLWorkList.
#include "core/natives/XMLNode.h"

#include "core/NativeContext.h"
#include "core/natives/NativeRegistry.h"
#include "core/natives/NativeXMLObject.h"
#include "core/natives/XMLDom.h"
#include "core/natives/XMLHelpers.h"
#include "core/natives/XMLWorkList.h"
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
#include <new>

// New builds nodes in place in fixed-size pool blocks, so a larger node would write past its
// block.
static_assert(sizeof(XMLNode) <= kXMLNodePoolItemSize, "XMLNode outgrew the player's node pool");

namespace {

ChunkMalloc* MallocOf(NativeContext* player) {
  return player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr;
}

void HardReleaseObject(ScriptObject** object) {
  // The field is cleared before the release, so code set off by the release finds null there and
  // not an object on its way out.
  ScriptObject* held = *object;
  *object = nullptr;
  if (held) held->HardRelease();
}

// The slot value as text with the conversions of script.
void SlotText(NativeContext* player, const ScriptAtom& value, GlintString* out) {
  if (ScriptOperations* ops = player->Scripts().ScriptOps()) ops->ToGlintString(value, out);
}

// The slots of an attributes object, newest first, copied before any value is converted:
// converting an object value runs its toString, which may delete the very slots a walk over
// the object would follow.
class AttributeSnapshot {
 public:
  AttributeSnapshot(NativeContext* player, ScriptObject* attributes) : player_(player) {
    ChunkMalloc* malloc = player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr;
    int32_t total = 0;
    // The first pass counts the slots so that a single block can hold them all; without attributes
    // or a runtime the snapshot stays empty.
    for (ScriptVariable* slot = attributes && malloc ? attributes->FirstSlot() : nullptr; slot; slot = slot->next)
      ++total;
    if (total == 0) return;
    entries_ = static_cast<Entry*>(player->MainAllocator()->Alloc(sizeof(Entry) * size_t(total)));
    if (!entries_) return;
    // Filled from the back: of three slots the first goes to entry 2 and the last to entry 0,
    // which gives callers the newest first when they count up from 0.
    int32_t index = total;
    for (ScriptVariable* slot = attributes->FirstSlot(); slot && index > 0; slot = slot->next) {
      Entry* entry = new (&entries_[--index]) Entry();
      entry->name = slot->Name();
      // The name and the value are held by the snapshot itself, so both outlast the slot if script
      // deletes it.
      if (entry->name) entry->name->AddRef();
      entry->value.Copy(malloc, slot->value);
    }
    // Set last: when the block can't be allocated the count remains 0 and callers simply see no
    // attributes.
    count_ = total;
  }
  ~AttributeSnapshot() {
    if (!entries_) return;
    // No null check is needed on the runtime as entries_ is set only when the constructor found
    // one.
    ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
    for (int32_t i = 0; i < count_; ++i) {
      entries_[i].value.Reset(malloc);
      if (entries_[i].name) entries_[i].name->Release();
      // The entries were built by placement new in a raw block, so their destructors have to be
      // called by hand before the block is freed.
      entries_[i].~Entry();
    }
    player_->MainAllocator()->Free(entries_);
  }
  int32_t Count() const { return count_; }
  const char* Name(int32_t i) const { return entries_[i].name ? entries_[i].name->Text() : nullptr; }
  // Converts at the time of the call and may run script; the attributes object can change
  // meanwhile, the snapshot can't.
  void ValueText(int32_t i, GlintString* out) const { SlotText(player_, entries_[i].value, out); }

 private:
  struct Entry {
    StringUID* name = nullptr;
    ScriptAtom value;
  };
  NativeContext* player_;
  Entry* entries_ = nullptr;
  int32_t count_ = 0;

  AttributeSnapshot(const AttributeSnapshot&) = delete;
  AttributeSnapshot& operator=(const AttributeSnapshot&) = delete;
};

}  // namespace

void FreeXMLText(Allocator* allocator, char** text) {
  if (*text) allocator->Free(*text);
  *text = nullptr;
}

// Source buffers.

XMLSourceBuffer* XMLSourceBuffer::Create(NativeContext* player, const char* text) {
  Allocator* allocator = player->MainAllocator();
  auto* buffer = AllocatorNew<XMLSourceBuffer>(allocator);
  if (!buffer) return nullptr;
  buffer->player = player;
  // Nodes refer to this copy by offset, so it must not change while any of them uses it. A null
  // text becomes an empty one.
  buffer->text = CreateStr(allocator, text ? text : "");
  if (!buffer->text) {
    AllocatorDelete(buffer);
    return nullptr;
  }
  // Counts the terminator too: "abc" has length 4. SourceRange depends on this in its end check.
  buffer->length = GlintStrLen(buffer->text) + 1;
  return buffer;
}

void XMLSourceBuffer::Release() {
  if (--refCount > 0) return;
  player->MainAllocator()->Free(text);
  AllocatorDelete(this);
}

// Construction and lifetime.

XMLNode* XMLNode::New(NativeContext* player, uint8_t type, int32_t offset, int32_t length, const char* text,
                      XMLSourceBuffer* source, XMLDom* dom, ScriptObject* object) {
  XMLDoms* doms = XMLDoms::Of(player);
  void* block = doms ? player->XMLNodePool().Alloc() : nullptr;
  if (!block) return nullptr;
  auto* node = new (block) XMLNode(player);
  node->pooled = 1;
  doms->NodeMade();
  node->type = type;
  // This is the default state for the type; NewCopy replaces it afterwards with that of the
  // original.
  node->textState = type == 1 ? kTextName : kTextValue;
  // Both branches keep a reference to the source, but the range is recorded only for a positive
  // length; without one the node has no slice to read.
  if (source && length > 0) {
    source->AddRef();
    node->source = source;
    node->sourceOffset = offset;
    node->sourceLength = length;
  } else if (source) {
    source->AddRef();
    node->source = source;
  }
  if (text && !node->SetText(text, node->textState)) {
    // Nobody holds a reference yet, so the node goes straight to the deletion queue; its
    // destructor also takes back the NodeMade count.
    doms->QueueDelete(node);
    return nullptr;
  }
  if (!dom) {
    // A node without a DOM is held by the orphan list until a parent takes it or a sweep finds it
    // unreachable.
    doms->AddOrphan(node);
  } else {
    node->dom = dom;
  }
  if (object) {
    // The node owns one hard reference to its object, while the object points back through its
    // user data without holding the node. ReleaseOwned undoes both sides.
    object->HardAddRef();
    node->object = object;
    SetXMLNodeAsUserData(object, node);
    if (dom) dom->AddObject(object);
  }
  return node;
}

XMLNode* XMLNode::NewCopy(const XMLNode& other) {
  const char* text = other.text;
  XMLNode* copy =
      New(other.player, other.type, other.sourceOffset, other.sourceLength, text, other.source, nullptr, nullptr);
  if (!copy) return nullptr;
  // New derived the state from the type alone; the original may already be marked as a plain value
  // that needs no unescaping.
  copy->textState = other.textState;
  return copy;
}

XMLNode::~XMLNode() { ReleaseOwned(); }

Allocator* XMLNode::MainAllocator() const { return player->MainAllocator(); }

void XMLNode::ReleaseOwned() {
  HardReleaseObject(&childNodes);
  DropCachedNames();
  FreeXMLText(MainAllocator(), &text);
  if (source) source->Release();
  source = nullptr;
  HardReleaseObject(&attributes);
  if (object) {
    // Out of the DOM first: the object still leads to the node that knows its place.
    if (dom) dom->RemoveObject(object);
    // Script may still hold the object after the node is gone. With user data and kind cleared,
    // XMLNodeOf answers null for it instead of a stale pointer.
    object->SetUserData(0);
    object->SetNativeKind(0);
    HardReleaseObject(&object);
  }
  // Children go through the deletion queue, not through recursion.
  for (int32_t i = 0; i < childCount; ++i) {
    // Cleared first, because a child with other references survives and would otherwise point to a
    // deleted parent.
    children[i]->parent = nullptr;
    children[i]->Release();
  }
  if (children) MainAllocator()->Free(children);
  children = nullptr;
  childCount = 0;
  capacity = 0;
  // Balances the NodeMade call of New or XMLDoc::New, so that the count behind CollectionDue
  // follows the live nodes.
  if (XMLDoms* doms = player->Scripts().XmlDoms()) doms->NodeGone();
}

// The last release puts the node in the queue. When a deletion is already running there, the node
// waits for that loop, so a deep tree is taken down without deep recursion.
void XMLNode::Release() {
  if (--refCount > 0) return;
  if (XMLDoms* doms = player->Scripts().XmlDoms()) doms->QueueDelete(this);
}

// Names and values.

int XMLNode::GoverningVersion() const {
  ScriptOperations* ops = player->Scripts().ScriptOps();
  // Without script operations the rules of version 7 apply.
  return ops ? ops->CalcCorePlayerVersion() : 7;
}

bool XMLNode::SourceRange(GlintString* out) const {
  // The end check uses a length that includes the terminator: for "abc" with length 4, offset 0
  // and length 3 pass because 3 is less than 4. A detached node has length 0 and fails here.
  if (!source || sourceLength <= 0 || sourceOffset < 0 || sourceOffset + sourceLength >= source->length) return false;
  out->SetN(source->text + sourceOffset, sourceLength);
  return true;
}

bool XMLNode::GetNodeName(GlintString* out) const {
  if (textState != kTextName) return false;
  // The node's own text takes precedence over the source slice; the slice serves parsed names that
  // were never changed.
  if (text) {
    out->Set(text);
    return true;
  }
  return SourceRange(out);
}

// Entities in a parsed value are resolved on first reading, not while parsing. A slice "a&lt;b" is
// turned into "a<b" and kept as the node's text, which later calls return directly.
bool XMLNode::GetNodeValue(GlintString* out) {
  if (textState != kTextValue && textState != kTextPlainValue) return false;
  if (text) {
    out->Set(text);
    return true;
  }
  if (!SourceRange(out)) return false;
  if (textState == kTextPlainValue || !out->Buffer()) return true;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  XMLEntityRules rules;
  rules.version = GoverningVersion();
  rules.nativeEntities = ops && rules.version >= 6 && ops->UseCodepage();
  rules.codePage = ops ? ops->CodePage() : 1;
  char* unescaped = CreateStr(MainAllocator(), out->Buffer());
  // Short of memory, the raw slice is still a usable answer; the state is unchanged, so the next
  // read tries again.
  if (!unescaped) return true;
  if (!XMLUnescape(unescaped, rules)) {
    MainAllocator()->Free(unescaped);
    // The raw slice stands as the value from here on, and this state spares later reads the copy
    // and the attempt to unescape.
    textState = kTextPlainValue;
    return true;
  }
  // The unescaped text becomes the node's own.
  text = unescaped;
  DetachFromSource();
  out->Set(text);
  return true;
}

void XMLNode::DetachFromSource() {
  // Clears the range but keeps the reference to the buffer, which is released with the node or
  // replaced by a new parse.
  sourceOffset = 0;
  sourceLength = 0;
}

bool XMLNode::SetText(const char* value, uint8_t state) {
  char* copy = nullptr;
  if (value) {
    // Copies before freeing, so that value may point into the node's present text and a failed
    // allocation changes nothing. A null value leaves the node without a name or value.
    copy = CreateStr(MainAllocator(), value);
    if (!copy) return false;
  }
  FreeXMLText(MainAllocator(), &text);
  text = copy;
  DetachFromSource();
  textState = state;
  return true;
}

bool XMLNode::SetNodeName(const char* name) {
  // Prefix, local name and namespace URI are all derived from the name, so they must be worked out
  // anew after it changes.
  DropCachedNames();
  return SetText(name, kTextName);
}

bool XMLNode::SetNodeValue(const char* value) { return SetText(value, kTextValue); }

void XMLNode::DropCachedNames() {
  Allocator* allocator = MainAllocator();
  FreeXMLText(allocator, &cachedPrefix);
  FreeXMLText(allocator, &cachedLocalName);
  FreeXMLText(allocator, &cachedNamespaceURI);
}

bool XMLNode::GetPrefix(GlintString* out) {
  if (!cachedPrefix) {
    GlintString name(MainAllocator(), 0, 16);
    if (!GetNodeName(&name)) return false;
    const char* colon = GlintStrChr(name.CStr(), ':');
    // For "a:item" the prefix is "a"; a name without a colon gets an empty string, which is cached
    // as a real answer because only null means not yet computed.
    cachedPrefix = CreateStr(MainAllocator(), name.CStr(), colon ? int(colon - name.CStr()) : 0);
    if (!cachedPrefix) return false;
  }
  out->Set(cachedPrefix);
  return true;
}

bool XMLNode::GetLocalName(GlintString* out) {
  if (!cachedLocalName) {
    GlintString name(MainAllocator(), 0, 16);
    if (!GetNodeName(&name)) return false;
    const char* colon = GlintStrChr(name.CStr(), ':');
    // Splits at the first colon: "a:b:c" gives "b:c", and a name without a colon is used whole.
    cachedLocalName = CreateStr(MainAllocator(), colon ? colon + 1 : name.CStr());
    if (!cachedLocalName) return false;
  }
  out->Set(cachedLocalName);
  return true;
}

// The namespace walk: this node's attributes newest first, then each ancestor's. With a
// prefix it answers the URI declared for it; with a URI, the prefix declared for it.
bool XMLNode::WalkNamespaces(const char* prefix, const char* uri, GlintString* out) const {
  GlintString value(player->MainAllocator(), 0, 16);
  for (const XMLNode* node = this; node; node = node->parent) {
    // Each level gets its own snapshot, since converting a value below may run script that changes
    // the attributes being read.
    const AttributeSnapshot slots(player, node->attributes);
    for (int32_t i = 0; i < slots.Count(); ++i) {
      const char* name = slots.Name(i);
      // Accepts "xmlns" and "xmlns:x" but not a longer word such as "xmlnsfoo", whose sixth
      // character is neither the end nor a colon.
      if (!name || std::strncmp(name, "xmlns", 5) != 0 || (name[5] != 0 && name[5] != ':')) continue;
      // "xmlns:a" declares the prefix "a"; a bare "xmlns" declares the empty prefix, the default
      // namespace.
      const char* declared = name[5] == ':' ? name + 6 : "";
      // "xmlns:" with nothing after the colon declares no prefix to look a URI up by.
      if (uri && name[5] == ':' && !*declared) continue;
      slots.ValueText(i, &value);
      // The first match ends the walk, so a declaration on an inner element hides one for the same
      // prefix further out.
      if (prefix && std::strcmp(declared, prefix) == 0) {
        out->Set(value.CStr());
        return true;
      }
      if (uri && std::strcmp(value.CStr(), uri) == 0) {
        out->Set(declared);
        return true;
      }
    }
  }
  return false;
}

bool XMLNode::GetNamespaceForPrefix(const char* prefix, GlintString* out) const {
  // A null prefix asks for the default namespace. Exactly one of the two search keys is non-null,
  // which selects the direction of the walk.
  return WalkNamespaces(prefix ? prefix : "", nullptr, out);
}

bool XMLNode::GetPrefixForNamespace(const char* uri, GlintString* out) const {
  return WalkNamespaces(nullptr, uri ? uri : "", out);
}

bool XMLNode::AcquireNamespaceURI(GlintString* out) {
  if (!cachedNamespaceURI) {
    GlintString prefix(MainAllocator(), 0, 16);
    if (!GetPrefix(&prefix)) return false;
    GlintString uri(MainAllocator(), 0, 16);
    // A failed lookup isn't cached, so a node that is later placed under an element with the
    // declaration can still find it.
    if (!GetNamespaceForPrefix(prefix.CStr(), &uri)) return false;
    cachedNamespaceURI = CreateStr(MainAllocator(), uri.CStr());
    if (!cachedNamespaceURI) return false;
  }
  out->Set(cachedNamespaceURI);
  return true;
}

bool XMLNode::GetAttrib(const char* attrName, GlintString* out) const {
  ScriptVariable* slot = attributes ? attributes->FindVariable(attrName) : nullptr;
  // False means that the attribute is absent; a present but empty one gives true with an empty
  // text.
  if (!slot) return false;
  SlotText(player, slot->value, out);
  return true;
}

// Attributes and childNodes.

namespace {

ScriptObject* NewHeldObject(NativeContext* player, bool array) {
  ScriptRuntime* runtime = player->Scripts().Runtime();
  if (!runtime) return nullptr;
  OwnedAtom holder(runtime->chunkMalloc);
  if (!(array ? holder->NewArray(runtime) : holder->NewObject(runtime, false))) return nullptr;
  ScriptObject* made = holder->GetScriptObject();
  // The holder drops its hold when this function returns, so the hard reference has to be taken
  // first. It belongs to the caller and is the single one that CanBeCollected expects from the
  // node.
  made->HardAddRef();
  return made;
}

}  // namespace

bool XMLNode::CopyAttributes(const XMLTag& tag) {
  HardReleaseObject(&attributes);
  // No object is made for a tag without attributes; GetAttribsArray supplies an empty one if
  // script asks.
  if (!tag.attributes) return true;
  ScriptObject* made = NewHeldObject(player, false);
  if (!made) return false;
  // Stored before it is filled, so on a failure the partly filled object is released along with
  // the node.
  attributes = made;
  ChunkMalloc* malloc = MallocOf(player);
  ScriptOperations* ops = player->Scripts().ScriptOps();
  const int version = GoverningVersion();
  const int codePage = ops ? ops->CodePage() : 1;
  for (const XMLAttr* attr = tag.attributes; attr; attr = attr->next) {
    OwnedAtom value(malloc);
    if (!value->SetString(malloc, attr->value, version, codePage)) return false;
    if (!made->SetSlotThenResetSrc(attr->name, *value, false, 0)) return false;
  }
  return true;
}

bool XMLNode::CopyAttributes(ScriptObject* from) {
  HardReleaseObject(&attributes);
  if (!from) return true;
  ScriptObject* made = NewHeldObject(player, false);
  if (!made) return false;
  attributes = made;
  for (ScriptVariable* slot = from->FirstSlot(); slot; slot = slot->next) {
    if (slot->Name() && !made->SetSlot(slot->Name(), slot->value, false, 0)) return false;
  }
  return true;
}

ScriptObject* XMLNode::GetAttribsArray() {
  if (!attributes) attributes = NewHeldObject(player, false);
  return attributes;
}

ScriptObject* XMLNode::GetChildNodesArray() {
  // The same array is kept for the node's whole life and refilled on edits, so an array that
  // script has stored follows the tree.
  if (childNodes) return childNodes;
  childNodes = NewHeldObject(player, true);
  RefreshChildNodesObject();
  return childNodes;
}

void XMLNode::RefreshChildNodesObject() {
  if (!childNodes) return;
  ChunkMalloc* malloc = MallocOf(player);
  // The array is emptied and rebuilt, which creates a script object for each child that can have
  // one. Once script has asked for childNodes, each edit therefore costs time in proportion to the
  // number of children.
  childNodes->SetLength(0, false);
  for (int32_t i = 0; i < childCount; ++i) {
    OwnedAtom value(malloc);
    if (ScriptObject* childObject = children[i]->GetScriptObject(true)) value->SetScriptObject(malloc, childObject);
    childNodes->Push(*value, kSlotReadOnly, true);
  }
}

ScriptObject* XMLNode::GetScriptObject(bool create) {
  if (object || !create) return object;
  // Declaration nodes are exposed to script in version 5 alone, the version in which parsing
  // creates them.
  if ((type == kXMLTokenDeclaration || type == kXMLTokenDocType) && GoverningVersion() != 5) return nullptr;
  ScriptObject* made = NewHeldObject(player, false);
  if (!made) return nullptr;
  if (ScriptObject* prototype = GlobalClassPrototype(player, "XMLNode")) {
    OwnedAtom link(MallocOf(player));
    link->SetScriptObject(MallocOf(player), prototype);
    made->SetPrototypeProperty(*link, 0);
  }
  object = made;
  SetXMLNodeAsUserData(made, this);
  SetupNodeProps(made);
  // The DOM's sweep looks only at the objects entered in it. A node without a DOM skips this step,
  // and TakeOwnership enters its object when the node joins one.
  if (dom) dom->AddObject(made);
  return made;
}

// Tree editing.

XMLNode* XMLNode::GetLastChild() const {
  // Follows the sibling chain, not the array, so a declaration or DOCTYPE at the end of children
  // is passed over.
  XMLNode* last = firstChild;
  while (last && last->nextSibling) last = last->nextSibling;
  return last;
}

bool XMLNode::IsChild(const XMLNode* node) const { return node && node->parent == this; }

bool XMLNode::GrowChildren() {
  if (childCount < capacity) return true;
  // Grows by half, in steps of 8, 12, 18 and 27. On failure the old array is untouched, so callers
  // can still refuse the edit.
  const int32_t grown = capacity == 0 ? 8 : capacity + capacity / 2;
  auto* items = static_cast<XMLNode**>(MainAllocator()->Alloc(sizeof(XMLNode*) * size_t(grown)));
  if (!items) return false;
  if (children) {
    std::memcpy(items, children, sizeof(XMLNode*) * size_t(childCount));
    MainAllocator()->Free(children);
  }
  children = items;
  capacity = grown;
  return true;
}

namespace {

// Whether node is candidate or one of its ancestors: such a node cannot become its child.
bool IsSelfOrAncestor(const XMLNode* node, const XMLNode* candidate) {
  // A node without children is nobody's ancestor; parsing and cloning append only such
  // nodes, and must not walk a deep document's ancestors for each.
  if (node->childCount == 0) return node == candidate;
  // Climbs from the future parent to the root: meeting node on the way means the edit would close
  // a loop, and walks over the tree would never end.
  for (const XMLNode* at = candidate; at; at = at->parent) {
    if (at == node) return true;
  }
  return false;
}

// Takes the child out of its parent's array and sibling chain; the parent's reference moves
// to the caller.
void UnlinkFromParent(XMLNode* child) {
  XMLNode* parent = child->parent;
  if (!parent) return;
  int32_t index = 0;
  while (index < parent->childCount && parent->children[index] != child) ++index;
  if (index < parent->childCount) {
    // Closes the gap in the array, so the order of the remaining children is kept.
    std::memmove(parent->children + index, parent->children + index + 1,
                 sizeof(XMLNode*) * size_t(parent->childCount - index - 1));
    --parent->childCount;
  }
  if (child->previousSibling) child->previousSibling->nextSibling = child->nextSibling;
  if (child->nextSibling) child->nextSibling->previousSibling = child->previousSibling;
  // Must come before the child's own links are cleared, as the next sibling is read from them.
  if (parent->firstChild == child) parent->firstChild = child->nextSibling;
  child->previousSibling = nullptr;
  child->nextSibling = nullptr;
  child->parent = nullptr;
  parent->RefreshChildNodesObject();
}

}  // namespace

// The child, with a reference of the caller's, leaves its old parent and the orphans.
void XMLNode::TakeChild(XMLNode* child) {
  if (child->parent) {
    UnlinkFromParent(child);
    // Drops the reference that the old parent held. The caller's own reference keeps the child
    // alive here and when the orphan list lets go below.
    child->Release();
  }
  if (child->orphan) player->Scripts().XmlDoms()->RemoveOrphan(child);
}

bool XMLNode::AppendChild(XMLNode* child) {
  // A node that is already a child stays where it is and isn't moved to the end; this counts as
  // success.
  if (!child || child->parent == this) return true;
  // Everything that can refuse the edit is tested before the child leaves its old place, so a
  // failure leaves both trees as they were.
  if (IsSelfOrAncestor(child, this) || !GrowChildren()) return false;
  // This reference protects the child during the move and then becomes the new parent's.
  child->AddRef();
  TakeChild(child);
  children[childCount++] = child;
  child->parent = this;
  XMLDom::TakeOwnership(dom, child);
  // Needs the child in its final array position, because the neighbours are found from there.
  LinkChildNode(childCount - 1);
  RefreshChildNodesObject();
  return true;
}

bool XMLNode::InsertBefore(XMLNode* child, XMLNode* before) {
  if (!before) return AppendChild(child);
  // Unlike AppendChild, a node that is already a child is refused here, which also covers
  // inserting a node before itself.
  if (!child || !IsChild(before) || IsChild(child)) return false;
  if (IsSelfOrAncestor(child, this) || !GrowChildren()) return false;
  child->AddRef();
  TakeChild(child);
  int32_t index = 0;
  while (index < childCount && children[index] != before) ++index;
  // GrowChildren has made room for one more pointer. With children a, b, c and before = b, the
  // index is 1, two pointers move up and the result is a, x, b, c.
  std::memmove(children + index + 1, children + index, sizeof(XMLNode*) * size_t(childCount - index));
  children[index] = child;
  ++childCount;
  child->parent = this;
  XMLDom::TakeOwnership(dom, child);
  LinkChildNode(index);
  RefreshChildNodesObject();
  return true;
}

void XMLNode::RemoveChild(XMLNode* child) {
  if (!IsChild(child)) return;
  UnlinkFromParent(child);
  // The orphan list takes its reference before the parent's is released; in the other order the
  // child's count could reach 0 in between.
  player->Scripts().XmlDoms()->AddOrphan(child);
  child->Release();
}

void XMLNode::RemoveChildren() {
  XMLDoms* doms = player->Scripts().XmlDoms();
  const int32_t count = childCount;
  XMLNode** taken = children;
  // The node is emptied before any child is handed over, and the childNodes object is refilled
  // once at the end instead of once per child.
  children = nullptr;
  childCount = 0;
  capacity = 0;
  firstChild = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    XMLNode* child = taken[i];
    child->parent = nullptr;
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
    doms->AddOrphan(child);
    child->Release();
  }
  if (taken) MainAllocator()->Free(taken);
  RefreshChildNodesObject();
}

void XMLNode::DeleteChildNodes() {
  for (int32_t i = 0; i < childCount; ++i) {
    children[i]->parent = nullptr;
    children[i]->Release();
  }
  // The array and its capacity remain for later children; ReleaseOwned frees them.
  childCount = 0;
  firstChild = nullptr;
}

namespace {

// Declarations and DOCTYPEs keep their place in children but are left out of the sibling chain and
// of firstChild.
bool Linkable(const XMLNode* node) { return node->type != kXMLTokenDeclaration && node->type != kXMLTokenDocType; }

}  // namespace

void XMLNode::LinkChildNode(int32_t index) {
  XMLNode* child = children[index];
  if (!Linkable(child)) return;
  XMLNode* previous = nullptr;
  // Looks past declarations on both sides: in the array declaration, a, x, b, linking x at index 2
  // finds a before it and b after it. With no linkable node before it, the child becomes
  // firstChild.
  for (int32_t i = index - 1; i >= 0 && !previous; --i) {
    if (Linkable(children[i])) previous = children[i];
  }
  XMLNode* next = nullptr;
  for (int32_t i = index + 1; i < childCount && !next; ++i) {
    if (Linkable(children[i])) next = children[i];
  }
  child->previousSibling = previous;
  child->nextSibling = next;
  if (previous) {
    previous->nextSibling = child;
  } else {
    firstChild = child;
  }
  if (next) next->previousSibling = child;
}

XMLNode* XMLNode::CloneNode(bool deep) const {
  // Returns a tree with no parent and no script objects, which are made on demand. The caller owns
  // one reference to the root; the orphan list normally holds another.
  XMLNode* root = NewCopy(*this);
  if (!root) return nullptr;
  root->AddRef();
  bool ok = root->CopyAttributes(attributes);
  struct Pair {
    const XMLNode* from;
    XMLNode* to;
  };
  XMLWorkList<Pair> work(player->MainAllocator());
  if (ok && deep) ok = work.Push({this, root});
  while (ok && !work.Empty()) {
    const Pair pair = work.Pop();
    // Pairs come off the list in reverse, yet the order of siblings is right since all children of
    // one node are appended in this loop. Each copy is appended while still childless, which keeps
    // the ancestor check short.
    for (int32_t i = 0; ok && i < pair.from->childCount; ++i) {
      const XMLNode* from = pair.from->children[i];
      XMLNode* copy = NewCopy(*from);
      ok = copy && copy->CopyAttributes(from->attributes) && pair.to->AppendChild(copy) && work.Push({from, copy});
    }
  }
  if (ok) return root;
  // The partial copy and its orphans go with the root.
  player->Scripts().XmlDoms()->RemoveOrphan(root);
  root->Release();
  return nullptr;
}

// The text form.

bool XMLNode::AppendNodeText(GlintString* out, bool open) {
  GlintString name(MainAllocator(), 0, 16);
  const bool named = type == kXMLTokenElement && GetNodeName(&name);
  if (type != kXMLTokenElement) {
    // A text node is written whole at its opening and has nothing to close.
    if (!open) return true;
    GlintString value(MainAllocator(), 0, 16);
    if (GetNodeValue(&value)) XMLHelpers::EscapeXMLText(value.CStr(), *out);
    return true;
  }
  // An element without a name, such as the document, writes no tags; ToString still visits its
  // children.
  if (!named) return true;
  if (!open) {
    // An element without children was already closed by the " />" of its opening.
    if (childCount == 0) return true;
    out->AppendString("</");
    out->AppendString(name.CStr());
    out->AppendChar('>');
    return true;
  }
  out->AppendChar('<');
  out->AppendString(name.CStr());
  GlintString value(MainAllocator(), 0, 16);
  const AttributeSnapshot slots(player, attributes);
  for (int32_t i = 0; i < slots.Count(); ++i) {
    if (!slots.Name(i)) continue;
    out->AppendChar(' ');
    out->AppendString(slots.Name(i));
    out->AppendString("=\"");
    slots.ValueText(i, &value);
    XMLHelpers::EscapeXMLText(value.CStr(), *out);
    out->AppendChar('"');
  }
  // The choice must agree with the closing step above: "<a>" is later followed by "</a>", while
  // "<a />" stands alone.
  out->AppendString(childCount ? ">" : " />");
  return true;
}

// Visits each node twice, before and after its children. For a with one empty child b it writes
// "<a>", "<b />" and "</a>". False means the work list could not grow, and out then holds just the
// part written so far.
bool XMLNode::ToString(GlintString* out) {
  struct Step {
    XMLNode* node;
    int32_t next;  // the next child to write; -1 before the opening
  };
  XMLWorkList<Step> work(MainAllocator());
  if (!work.Push({this, -1})) return false;
  while (!work.Empty()) {
    Step& step = work.Top();
    if (step.next < 0) {
      step.node->AppendNodeText(out, true);
      step.next = 0;
    }
    if (step.next < step.node->childCount) {
      // The position is advanced before the push, because step refers to an entry inside the list
      // and isn't used once the list has changed.
      XMLNode* child = step.node->children[step.next++];
      if (!work.Push({child, -1})) return false;
      continue;
    }
    XMLNode* done = work.Pop().node;
    done->AppendNodeText(out, false);
  }
  return true;
}

// Collection.

namespace {

// Whether the document object's id slot (or its idMap's, from SWF 8 on) holds the node's
// object. An idMap counts only while nothing but the document's slot holds it.
bool IdSlotHolds(const XMLNode* node) {
  XMLDoc* doc = node->dom ? node->dom->Top() : nullptr;
  ScriptObject* docObject = doc ? doc->object : nullptr;
  if (!docObject || !node->attributes) return false;
  // Only a string id is read: converting anything else could run script inside the collector.
  ScriptVariable* idSlot = node->attributes->FindVariable("id");
  if (!idSlot || !idSlot->value.IsString()) return false;
  GlintString id(node->player->MainAllocator(), 0, 16);
  if (!node->GetAttrib("id", &id) || id.Length() == 0) return false;
  ScriptObject* holder = docObject;
  if (node->GoverningVersion() >= 8) {
    ScriptVariable* mapSlot = docObject->FindVariable("idMap");
    holder = mapSlot ? mapSlot->value.GetScriptObject() : nullptr;
    // If script holds the map as well, the node can be reached through it, so the map's reference
    // must not be discounted.
    if (!holder || holder->HardRefCount() != 0 || holder->RefCount() != 1) return false;
  }
  ScriptVariable* slot = holder->FindVariable(id.CStr());
  // With duplicate ids a later node may have taken over the slot, so the object in it is compared
  // and idFlag alone isn't enough.
  return slot && slot->value.GetScriptObject() == node->object;
}

}  // namespace

// Compares the references to the object with those the XML structures themselves account for; any
// beyond these means that script can still reach the node.
bool XMLNode::CanBeCollected() const {
  if (!object) return true;
  // One hard reference is the node's own; a second means that someone else holds the object.
  if (object->HardRefCount() > 1) return false;
  uint32_t allowance = 0;
  ScriptObject* array = parent ? parent->childNodes : nullptr;
  // The parent's childNodes array refers to this object, but that counts as internal only while
  // the node alone holds the array.
  if (array && array->HardRefCount() <= 1 && array->RefCount() == 0) ++allowance;
  if (idFlag && IdSlotHolds(this)) ++allowance;
  // For a node found in both childNodes and the id slot the allowance is 2: a count of 2 lets it
  // go, a count of 3 shows an outside holder.
  return object->RefCount() <= allowance;
}

// Script values.

XMLNode* XMLNodeOf(ScriptObject* object) {
  if (!object) return nullptr;
  const uint8_t kind = object->NativeKind();
  // Other native kinds use the same user data field for their own values, so the kind has to be
  // checked before the cast.
  if (kind != kNativeKindXMLNode && kind != kNativeKindXMLDoc) return nullptr;
  return reinterpret_cast<XMLNode*>(object->Aux().userData);
}

XMLDoc* XMLDocOf(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindXMLDoc) return nullptr;
  // The stored pointer was an XMLNode pointer, so this cast needs the XMLNode part to stay at the
  // start of XMLDoc.
  return reinterpret_cast<XMLDoc*>(object->Aux().userData);
}

void SetXMLNodeAsUserData(ScriptObject* object, XMLNode* node) {
  // The kind is set only after the pointer was accepted, so an object never claims to be a node
  // without leading to one.
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(node))) return;
  object->SetNativeKind(node->IsDocument() ? kNativeKindXMLDoc : kNativeKindXMLNode);
}

void SetXMLDocAsUserData(ScriptObject* object, XMLDoc* doc) { SetXMLNodeAsUserData(object, doc); }
