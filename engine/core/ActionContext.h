// A script call context: one active piece of code on the display list's context stack (the
// queue being drained, a called function or frame), with the timelines it speaks for and
// the scope chain that keeps its objects reachable.
#ifndef VIREO_CORE_ACTIONCONTEXT_H
#define VIREO_CORE_ACTIONCONTEXT_H

#include "core/ActionList.h"

#include <cstdint>

class Allocator;
class CorePlayer;
class ScriptObject;
class ScriptThread;

// The objects a context resolves names in, innermost first. Each holds a script reference
// (not a hard one), so a collection finds them only through the context.
class ScopeChain {
 public:
  explicit ScopeChain(Allocator* allocator) : allocator_(allocator) {}
  ~ScopeChain() { Clear(); }

  // Puts the object innermost, taking a reference; false when memory runs out.
  bool Push(ScriptObject* object);
  // Drops the innermost scope.
  void Pop();
  void Clear();
  int Count() const { return count_; }
  // The scope at index, counted from the innermost; null past the end.
  ScriptObject* At(int index) const;
  template <typename F>
  void ForEach(F visit) const {
    for (const Link* link = head_; link; link = link->next) visit(link->object);
  }

 private:
  struct Link {
    Link* next;
    ScriptObject* object;
  };

  Allocator* allocator_;
  Link* head_ = nullptr;
  int count_ = 0;

  ScopeChain(const ScopeChain&) = delete;
  ScopeChain& operator=(const ScopeChain&) = delete;
};

class ActionContext {
 public:
  // A fresh context of the player, from its main allocator; null when memory runs out. It
  // has no list yet: give it its own (MakeOwnList) or one of the player's queues (Drain).
  static ActionContext* Create(CorePlayer* player);
  // Destroys the context (what it holds first) and returns its block.
  static void Free(ActionContext* context);

  ActionContext(CorePlayer* player, Allocator* allocator);
  ~ActionContext();

  // A list of the context's own (a function body or a called frame); false on failure.
  bool MakeOwnList();
  // Drains one of the player's queues, which the context does not free.
  void Drain(ActionList* queue);

  void SetTarget(ScriptThread* thread);
  void ClearTarget();
  // The timeline is going away: it stops being the target or this timeline, and its
  // entries leave the context's own list.
  void ForgetThread(ScriptThread* thread);

  ActionContext* next = nullptr;  // the context below (the caller)
  ActionList* list = nullptr;
  ScriptThread* target = nullptr;      // valid while targetFlag is set
  ScriptThread* thisThread = nullptr;  // the timeline last stored as this
  uint8_t ownsList = 1;
  uint8_t targetFlag = 0;
  CorePlayer* player;
  ScopeChain scopeChain;

 private:
  Allocator* allocator_;

  ActionContext(const ActionContext&) = delete;
  ActionContext& operator=(const ActionContext&) = delete;
};

#endif
