// Who owns the XML trees: one XMLDom per document holds the script objects of its nodes,
// and the player's XMLDoms keeps every DOM and every node that belongs to no tree. Script
// objects and native nodes point at each other both ways, so reference counting cannot free
// them; the collector asks here, DOM by DOM and orphan by orphan, whether script still
// reaches any of them from outside.
#ifndef VIREO_CORE_NATIVES_XMLDOM_H
#define VIREO_CORE_NATIVES_XMLDOM_H

#include <cstdint>

class NativeContext;
class ScriptObject;
class XMLDoc;
class XMLNode;

// A growable array of nodes, DOMs or script objects, in no particular order; owned items
// are deleted on removal. Nodes and the objects of nodes remember their place in it (the
// node's orphanIndex or domIndex), so that removing one costs no search.
class XMLPtrArray {
 public:
  static constexpr uint8_t kNodes = 1;
  static constexpr uint8_t kDoms = 2;
  static constexpr uint8_t kObjects = 3;
  static constexpr int32_t kMinCapacity = 100;

  XMLPtrArray(NativeContext* player, uint8_t kind, bool owns) : kind_(kind), owns_(owns), player_(player) {}
  ~XMLPtrArray();
  bool Add(void* item);
  // Removes the item (the last occurrence, should it be there twice); false when absent.
  bool Remove(void* item);
  // Removes the item at index; the last item takes its place.
  void RemoveAt(int32_t index);
  void Clear();
  int32_t Count() const { return count_; }
  void* At(int32_t index) const { return items_[index]; }

 private:
  void DeleteItem(void* item);
  // The remembered place of an item, null for items that keep none.
  int32_t* IndexOf(void* item) const;

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  void** items_ = nullptr;
  uint8_t kind_;
  bool owns_;
  NativeContext* player_;

  XMLPtrArray(const XMLPtrArray&) = delete;
  XMLPtrArray& operator=(const XMLPtrArray&) = delete;
};

class XMLDom {
 public:
  explicit XMLDom(NativeContext* player) : objects_(player, XMLPtrArray::kObjects, false) {}
  virtual ~XMLDom();

  bool AddObject(ScriptObject* object) { return objects_.Add(object); }
  void RemoveObject(ScriptObject* object) { objects_.Remove(object); }
  void SetTop(XMLDoc* doc);
  XMLDoc* Top() const { return top_; }
  // Moves node and its subtree (their objects and DOM pointers) into this DOM; null takes
  // them out of every DOM.
  static void TakeOwnership(XMLDom* dom, XMLNode* node);
  // True when no node of the DOM is reached from outside; its nodes are then let go.
  bool Sweep();
  void RemoveObjects();

 private:
  XMLPtrArray objects_;
  XMLDoc* top_ = nullptr;

  XMLDom(const XMLDom&) = delete;
  XMLDom& operator=(const XMLDom&) = delete;
};

class XMLDoms {
 public:
  explicit XMLDoms(NativeContext* player)
      : doms_(player, XMLPtrArray::kDoms, true), orphans_(player, XMLPtrArray::kNodes, false), player_(player) {}
  ~XMLDoms() { FinalSweep(); }

  // The player's XMLDoms, made on first need; null when memory is short.
  static XMLDoms* Of(NativeContext* player);

  XMLDom* CreateNewDom();
  void AddOrphan(XMLNode* node);
  void RemoveOrphan(XMLNode* node);
  bool IsOrphan(const XMLNode* node) const;
  void SweepPhase1();
  void SweepPhase2();
  void FinalSweep();

  // Node deletion without recursion: a node whose count reached 0 waits here.
  void QueueDelete(XMLNode* node);
  // Live nodes, and whether enough were made since the last collection that one is due.
  int32_t NodeCount() const { return nodeCount_; }
  void NodeMade() { ++nodeCount_; }
  void NodeGone() { --nodeCount_; }
  bool CollectionDue() const { return nodeCount_ > nodeThreshold_; }

 private:
  void SetThreshold();

  XMLPtrArray doms_;
  XMLPtrArray orphans_;
  NativeContext* player_;
  XMLNode* pendingDeletes_ = nullptr;
  bool deleting_ = false;
  int32_t nodeCount_ = 0;
  int32_t nodeThreshold_ = kMinNodeThreshold;
  // Nodes are not script objects, so the object count alone would let parsed documents fill
  // the arena between collections; this many live nodes make one due.
  static constexpr int32_t kMinNodeThreshold = 2048;

  XMLDoms(const XMLDoms&) = delete;
  XMLDoms& operator=(const XMLDoms&) = delete;
};

#endif
