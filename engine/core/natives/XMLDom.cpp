// The ownership units of XML trees and the collector's two XML sweeps: a DOM goes when no
// object of its nodes is reached from outside, an orphan when neither it nor its subtree is.
#include "core/natives/XMLDom.h"

#include "core/NativeContext.h"
#include "core/natives/XMLNode.h"
#include "core/natives/XMLWorkList.h"
#include "foundation/Allocator.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Calls visit(node) for node and every node below it, depth first; false when the work
// list could not grow (the walk then stops).
template <typename Visit>
bool ForEachInSubtree(XMLNode* node, Visit visit) {
  // Parsing hands over one leaf at a time: no list for those.
  if (node->childCount == 0) {
    visit(node);
    return true;
  }
  XMLWorkList<XMLNode*> work(node->player->MainAllocator());
  if (!work.Push(node)) return false;
  while (!work.Empty()) {
    XMLNode* at = work.Pop();
    if (!visit(at)) return true;
    for (int32_t i = at->childCount - 1; i >= 0; --i) {
      if (!work.Push(at->children[i])) return false;
    }
  }
  return true;
}

}  // namespace

// Arrays.

XMLPtrArray::~XMLPtrArray() {
  Clear();
  if (items_) player_->MainAllocator()->Free(items_);
}

int32_t* XMLPtrArray::IndexOf(void* item) const {
  if (kind_ == kNodes) return &static_cast<XMLNode*>(item)->orphanIndex;
  if (kind_ == kObjects) {
    XMLNode* node = XMLNodeOf(static_cast<ScriptObject*>(item));
    return node ? &node->domIndex : nullptr;
  }
  return nullptr;
}

bool XMLPtrArray::Add(void* item) {
  if (count_ == capacity_) {
    // Geometric growth: filling the array costs time in proportion to its size.
    const int64_t wanted = capacity_ < kMinCapacity ? kMinCapacity : int64_t(capacity_) + capacity_ / 2;
    if (wanted > INT32_MAX || size_t(wanted) > SIZE_MAX / sizeof(void*)) return false;
    const auto grown = int32_t(wanted);
    auto* items = static_cast<void**>(player_->MainAllocator()->Alloc(sizeof(void*) * size_t(grown)));
    if (!items) return false;
    if (items_) {
      std::memcpy(items, items_, sizeof(void*) * size_t(count_));
      player_->MainAllocator()->Free(items_);
    }
    items_ = items;
    capacity_ = grown;
  }
  if (int32_t* index = IndexOf(item)) *index = count_;
  items_[count_++] = item;
  return true;
}

bool XMLPtrArray::Remove(void* item) {
  int32_t* index = IndexOf(item);
  if (index && *index >= 0 && *index < count_ && items_[*index] == item) {
    RemoveAt(*index);
    return true;
  }
  for (int32_t i = count_ - 1; i >= 0; --i) {
    if (items_[i] != item) continue;
    RemoveAt(i);
    return true;
  }
  return false;
}

void XMLPtrArray::RemoveAt(int32_t index) {
  void* item = items_[index];
  if (int32_t* place = IndexOf(item)) *place = -1;
  --count_;
  if (index < count_) {
    void* moved = items_[count_];
    items_[index] = moved;
    if (int32_t* place = IndexOf(moved)) *place = index;
  }
  if (owns_) DeleteItem(item);
}

void XMLPtrArray::DeleteItem(void* item) {
  if (kind_ == kDoms) AllocatorDelete(static_cast<XMLDom*>(item));
  if (kind_ == kNodes) static_cast<XMLNode*>(item)->Release();
}

void XMLPtrArray::Clear() {
  while (count_ > 0) RemoveAt(count_ - 1);
}

// DOMs.

XMLDom::~XMLDom() {
  RemoveObjects();
  XMLDoc* top = top_;
  top_ = nullptr;
  if (top) top->Release();
}

void XMLDom::SetTop(XMLDoc* doc) {
  if (doc) doc->AddRef();
  if (top_) top_->Release();
  top_ = doc;
}

// Nodes moved per action's worth of the script time-out's countdown.
constexpr size_t kNodesPerAction = 16;

void XMLDom::TakeOwnership(XMLDom* dom, XMLNode* node) {
  size_t moved = 0;
  ForEachInSubtree(node, [dom, &moved](XMLNode* at) {
    if (at->object && at->dom != dom) {
      if (at->dom) at->dom->RemoveObject(at->object);
      if (dom) dom->AddObject(at->object);
    }
    at->dom = dom;
    ++moved;
    return true;
  });
  // A big subtree is long work for one call: it brings the time-out check nearer.
  if (ScriptRuntime* runtime = node->player->Scripts().Runtime()) runtime->ChargeWork(moved / kNodesPerAction);
}

bool XMLDom::Sweep() {
  for (int32_t i = 0; i < objects_.Count(); ++i) {
    XMLNode* node = XMLNodeOf(static_cast<ScriptObject*>(objects_.At(i)));
    if (node && !node->CanBeCollected()) return false;
  }
  RemoveObjects();
  // Nodes without objects point at the DOM too; none may keep the pointer once it is gone.
  if (top_) {
    ForEachInSubtree(top_, [this](XMLNode* at) {
      if (at->dom == this) at->dom = nullptr;
      return true;
    });
  }
  return true;
}

void XMLDom::RemoveObjects() {
  for (int32_t i = 0; i < objects_.Count(); ++i) {
    XMLNode* node = XMLNodeOf(static_cast<ScriptObject*>(objects_.At(i)));
    if (node && node->dom == this) node->dom = nullptr;
  }
  objects_.Clear();
}

// The player's DOMs and orphans.

XMLDoms* XMLDoms::Of(NativeContext* player) {
  if (!player->Scripts().XmlDoms())
    player->Scripts().KeepXmlDoms(AllocatorNew<XMLDoms>(player->MainAllocator(), player));
  return player->Scripts().XmlDoms();
}

XMLDom* XMLDoms::CreateNewDom() {
  auto* dom = AllocatorNew<XMLDom>(player_->MainAllocator(), player_);
  if (dom && !doms_.Add(dom)) {
    AllocatorDelete(dom);
    return nullptr;
  }
  return dom;
}

void XMLDoms::AddOrphan(XMLNode* node) {
  node->parent = nullptr;
  XMLDom::TakeOwnership(nullptr, node);
  if (node->orphan) return;
  // Without room in the list the node is not held and goes with its last reference.
  if (!orphans_.Add(node)) return;
  node->orphan = 1;
  node->AddRef();
}

void XMLDoms::RemoveOrphan(XMLNode* node) {
  if (!node->orphan || !orphans_.Remove(node)) return;
  node->orphan = 0;
  node->Release();
}

bool XMLDoms::IsOrphan(const XMLNode* node) const { return node->orphan != 0; }

void XMLDoms::SweepPhase1() {
  for (int32_t i = doms_.Count() - 1; i >= 0; --i) {
    if (i >= doms_.Count()) continue;
    auto* dom = static_cast<XMLDom*>(doms_.At(i));
    if (dom->Sweep()) doms_.RemoveAt(i);
  }
}

void XMLDoms::SweepPhase2() {
  for (int32_t i = orphans_.Count() - 1; i >= 0; --i) {
    if (i >= orphans_.Count()) continue;
    auto* node = static_cast<XMLNode*>(orphans_.At(i));
    bool free = true;
    const bool walked = ForEachInSubtree(node, [&free](XMLNode* at) {
      free = at->CanBeCollected();
      return free;
    });
    if (walked && free) RemoveOrphan(node);
  }
  SetThreshold();
}

void XMLDoms::FinalSweep() {
  doms_.Clear();
  while (orphans_.Count() > 0) RemoveOrphan(static_cast<XMLNode*>(orphans_.At(orphans_.Count() - 1)));
}

void XMLDoms::SetThreshold() {
  const int32_t grown = int32_t((int64_t(nodeCount_) * 5) >> 2);
  nodeThreshold_ = grown > kMinNodeThreshold ? grown : kMinNodeThreshold;
}

void XMLDoms::QueueDelete(XMLNode* node) {
  node->nextSibling = pendingDeletes_;
  pendingDeletes_ = node;
  if (deleting_) return;
  deleting_ = true;
  while (XMLNode* next = pendingDeletes_) {
    pendingDeletes_ = next->nextSibling;
    next->nextSibling = nullptr;
    if (next->pooled) {
      next->~XMLNode();
      player_->XMLNodePool().Free(next);
    } else {
      AllocatorDelete(next);
    }
  }
  deleting_ = false;
}
