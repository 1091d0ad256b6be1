// Script call contexts and their scope chains.
#include "core/ActionContext.h"

#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "script/ScriptObject.h"

// Keeps the scopes of a script call as a linked stack of counted references, and tracks whether
// the call's action list is its own or borrowed. Push and Pop pair one AddRef with one Release,
// and the context's destructor empties the chain before it lets go of the list. ownsList governs
// the freeing: MakeOwnList sets it, Drain clears it, and a borrowed queue is neither deleted nor
// edited here.
bool ScopeChain::Push(ScriptObject* object) {
  if (!object || !allocator_) return false;
  Link* link = static_cast<Link*>(AllocatorAlloc(allocator_, sizeof(Link)));
  if (!link) return false;
  link->next = head_;
  link->object = object;
  object->AddRef();
  head_ = link;
  ++count_;
  return true;
}

void ScopeChain::Pop() {
  Link* link = head_;
  if (!link) return;
  head_ = link->next;
  --count_;
  // The link is already off the chain when Release runs, so whatever the last release sets off
  // finds the chain without this scope.
  ScriptObject* object = link->object;
  AllocatorFree(link);
  object->Release();
}

void ScopeChain::Clear() {
  while (head_) Pop();
}

ScriptObject* ScopeChain::At(int index) const {
  const Link* link = head_;
  for (; link && index > 0; --index) link = link->next;
  // With two scopes, At(1) takes one step and returns the outer one, At(2) runs off the end, and
  // At(-1) skips the loop but fails the index test.
  return link && index == 0 ? link->object : nullptr;
}

ActionContext* ActionContext::Create(CorePlayer* player) {
  Allocator* allocator = player ? player->MainAllocator() : nullptr;
  return allocator ? AllocatorNew<ActionContext>(allocator, player, allocator) : nullptr;
}

void ActionContext::Free(ActionContext* context) {
  if (context) AllocatorDelete(context);
}

ActionContext::ActionContext(CorePlayer* player, Allocator* allocator)
    : player(player), scopeChain(allocator), allocator_(allocator) {}

ActionContext::~ActionContext() {
  scopeChain.Clear();
  if (list && ownsList) AllocatorDelete(list);
  list = nullptr;
}

bool ActionContext::MakeOwnList() {
  if (list && ownsList) return true;
  ActionList* own = allocator_ ? AllocatorNew<ActionList>(allocator_) : nullptr;
  if (!own) return false;
  own->SetAllocator(allocator_);
  list = own;
  ownsList = 1;
  return true;
}

void ActionContext::Drain(ActionList* queue) {
  if (list && ownsList) AllocatorDelete(list);
  list = queue;
  ownsList = 0;
}

void ActionContext::SetTarget(ScriptThread* thread) {
  target = thread;
  targetFlag = 1;
}

void ActionContext::ClearTarget() {
  target = nullptr;
  targetFlag = 0;
}

void ActionContext::ForgetThread(ScriptThread* thread) {
  // Without this test a null thread would match an empty target and clear targetFlag.
  if (!thread) return;
  if (target == thread) ClearTarget();
  if (thisThread == thread) thisThread = nullptr;
  // The player's queues are cleaned by the display list itself.
  if (list && ownsList) list->RemoveThread(thread);
}
