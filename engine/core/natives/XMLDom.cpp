// The ownership units of XML trees and the collector's two XML sweeps: a DOM goes when no
// object of its nodes is reached from outside, an orphan when neither it nor its subtree is.
#include "core/natives/XMLDom.h"

#include "core/CorePlayer.h"
#include "core/natives/XMLNode.h"
#include "core/natives/XMLWorkList.h"
#include "foundation/Allocator.h"
#include "script/ScriptObject.h"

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

bool XMLPtrArray::Add(void* item) {
  if (count_ == capacity_) {
    const int32_t grown = capacity_ + kGrowth;
    auto* items = static_cast<void**>(player_->MainAllocator()->Alloc(sizeof(void*) * size_t(grown)));
    if (!items) return false;
    if (items_) {
      std::memcpy(items, items_, sizeof(void*) * size_t(count_));
      player_->MainAllocator()->Free(items_);
    }
    items_ = items;
    capacity_ = grown;
  }
  items_[count_++] = item;
  return true;
}

bool XMLPtrArray::Remove(void* item) {
  for (int32_t i = count_ - 1; i >= 0; --i) {
    if (items_[i] != item) continue;
    RemoveAt(i);
    return true;
  }
  return false;
}

void XMLPtrArray::RemoveAt(int32_t index) {
  void* item = items_[index];
  std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * size_t(count_ - index - 1));
  --count_;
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

void XMLDom::TakeOwnership(XMLDom* dom, XMLNode* node) {
  ForEachInSubtree(node, [dom](XMLNode* at) {
    if (at->object && at->dom != dom) {
      if (at->dom) at->dom->RemoveObject(at->object);
      if (dom) dom->AddObject(at->object);
    }
    at->dom = dom;
    return true;
  });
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

XMLDoms* XMLDoms::Of(CorePlayer* player) {
  if (!player->xmlDoms) player->xmlDoms = AllocatorNew<XMLDoms>(player->MainAllocator(), player);
  return player->xmlDoms;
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
