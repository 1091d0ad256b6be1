// Script timers: made by setInterval and setTimeout, fired by the tick at most once per
// tick each (a timer made during a pass waits for the next), and freed only after a
// complete pass so that a callback may clear any timer, its own included. Ids come from an
// ever-growing counter and are never reused.
#include "core/IntervalMgr.h"

#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "script/OperandStack.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {

ChunkMalloc* MallocOf(CorePlayer* player) {
  return player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr;
}

char* CopyName(Allocator* allocator, const char* text) {
  const size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(AllocatorAlloc(allocator, length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

ScriptAtom* CopyArguments(Allocator* allocator, ChunkMalloc* malloc, int32_t argc, const ScriptAtom* argv, bool* ok) {
  *ok = true;
  if (argc <= 0) return nullptr;
  auto* atoms = static_cast<ScriptAtom*>(AllocatorAlloc(allocator, sizeof(ScriptAtom) * size_t(argc)));
  if (!atoms) {
    *ok = false;
    return nullptr;
  }
  for (int32_t i = 0; i < argc; ++i) {
    new (&atoms[i]) ScriptAtom();
    atoms[i].Copy(malloc, argv[i]);
  }
  return atoms;
}

}  // namespace

Interval::~Interval() {
  ChunkMalloc* malloc = MallocOf(player);
  for (int32_t i = 0; i < argc; ++i) argv[i].Reset(malloc);
  AllocatorFree(argv);
  AllocatorFree(methodName);
  ReleaseHeld();
  if (target) target->Release();
  if (securityContext) securityContext->Release();
}

void Interval::ReleaseHeld() {
  if (!heldObject) return;
  // The object may have been swept already; its handle tells.
  if (target && target->Object() == heldObject) heldObject->Release();
  heldObject = nullptr;
}

bool Interval::IsShortInterval() const { return double(player->FrameInterval()) > period; }

bool Interval::Call(ScriptObject* object) {
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!ops) return false;
  // The call runs in the sandbox of what it calls, as the code that made the timer did: the
  // activation, arguments and super objects made for it belong there, and its body may read
  // them (made outside any sandbox, a body of a movie that has one could not).
  EnterSecurityContext enter(player->Scripts().Runtime(), object->GetSecurityContext());
  OperandStack& stack = ops->Stack();
  const int32_t depth = stack.Count();
  for (int32_t i = argc - 1; i >= 0; --i) ops->PushScriptAtom(argv[i]);
  const int32_t pushed = stack.Count() - depth;
  ScriptThread* root = &player->RootMovie();
  bool ran = true;
  const bool started =
      methodName ? player->Scripts().DoCallFunction(object, root, methodName, pushed, false, nullptr, 0, false)
                 : player->Scripts().DoCallFunction(nullptr, root, "", pushed, false, object, 0, false);
  if (started) ran = player->Scripts().DoActions(1, false);
  while (stack.Count() > depth) ops->PopAndDiscard();
  return ran;
}

void Interval::Fire(int fireType) {
  if (removed) return;
  if (player->ActionContextActive() && !player->Scripts().ScriptsAborted()) return;
  if (fireType == kFireShort && period > double(player->FrameInterval())) return;
  ScriptObject* object = target ? target->GetScriptObject(true) : nullptr;
  if (!object) {
    removed = true;
    return;
  }
  const uint32_t now = player->MovieClock();
  if (double((now - lastFireTime) & CorePlayer::kClockMask) < period) return;
  if (!Call(object)) return;
  // An update the screen was waiting for is drawn now, with what the callback changed: a tick
  // without a screen update of its own would otherwise leave it undrawn.
  if (player->Tick().ScreenNeedsUpdate()) {
    player->UpdateScreen();
    player->Tick().ClearScreenUpdate();
  }
  lastFireTime = player->MovieClock();
  if (!repeating) removed = true;
  ReleaseHeld();
}

int IntervalMgr::AddInterval(ScriptObject* target, const char* methodName, double period, bool repeating, int32_t argc,
                             const ScriptAtom* argv, int32_t* id, SecurityContext* context, bool hold) {
  *id = 0;
  const int32_t nextId = int32_t(nextId_);
  // Ids grow along the list, so only a counter that went round can meet a live id; the walk
  // is kept for that case (a walk per timer made is quadratic in timers that multiply).
  if (tail_ && tail_->id >= nextId && Find(nextId)) return 0;
  Allocator* allocator = player_->MainAllocator();
  ScriptObjectHandle* handle = target ? target->GetHandle() : nullptr;
  if (!handle) return 1;
  auto* timer = AllocatorNew<Interval>(allocator, player_, nextId);
  if (!timer) return 1;
  bool ok = true;
  timer->argv = CopyArguments(allocator, MallocOf(player_), argc, argv, &ok);
  if (ok) timer->argc = argc;
  if (methodName) timer->methodName = CopyName(allocator, methodName);
  if (!ok || (methodName && !timer->methodName)) {
    AllocatorDelete(timer);
    return 1;
  }
  handle->AddRef();
  timer->target = handle;
  timer->period = period;
  timer->repeating = repeating;
  timer->lastFireTime = player_->MovieClock();
  if (context) {
    context->AddRef();
    timer->securityContext = context;
  }
  if (hold) {
    target->AddRef();
    timer->heldObject = target;
  }
  if (tail_) {
    tail_->next = timer;
  } else {
    head_ = timer;
  }
  tail_ = timer;
  *id = nextId;
  nextId_ += 1;
  if (timer->IsShortInterval()) ++shortCount_;
  return 1;
}

Interval* IntervalMgr::Find(int32_t id) const {
  for (Interval* timer = head_; timer; timer = timer->next) {
    if (timer->id == id) return timer;
  }
  return nullptr;
}

int IntervalMgr::RemoveInterval(int32_t id) {
  Interval* timer = Find(id);
  if (!timer || timer->removed) return 0;
  timer->removed = true;
  if (timer->IsShortInterval() && shortCount_ > 0) --shortCount_;
  return 1;
}

bool IntervalMgr::RemoveIntervalForbidden(int32_t id, SecurityContext* caller) const {
  Interval* timer = Find(id);
  if (!timer || timer->removed || !timer->securityContext) return false;
  return caller && !caller->CanAccess(timer->securityContext, false);
}

void IntervalMgr::DoIntervalFuncs() {
  ScriptHost& scripts = player_->Scripts();
  // Scripts stopped for good: no timer can run again, and what they hold may go.
  if (scripts.ScriptsAborted()) {
    Reset();
    return;
  }
  // The pass ends with the timer that was last when it began: timers made by a callback
  // join the list behind it and are due in the next pass at the earliest (a 0 ms timer that
  // re-arms itself would otherwise keep the pass going for ever). Nothing leaves the list
  // before DeleteQueued, so the remembered last timer stays on it.
  //
  // The pass is one script for the time-out, and the clock is read after every callback:
  // timers that arm two each double every tick, and as runs of their own, each a few
  // actions long, they would never meet the time-out while a tick grows without bound.
  scripts.HoldScriptClock(player_->GetTime() & CorePlayer::kClockMask);
  Interval* last = tail_;
  for (Interval* timer = head_; timer; timer = timer->next) {
    timer->Fire(Interval::kFireAll);
    if (timer == last || !scripts.CheckScriptStuck()) break;
  }
  scripts.ReleaseScriptClock();
  DeleteQueued();
}

void IntervalMgr::DeleteQueued() {
  Interval** link = &head_;
  Interval* previous = nullptr;
  while (Interval* timer = *link) {
    if (!timer->removed) {
      previous = timer;
      link = &timer->next;
      continue;
    }
    *link = timer->next;
    if (tail_ == timer) tail_ = previous;
    AllocatorDelete(timer);
  }
}

void IntervalMgr::MarkAllUsed() {
  for (Interval* timer = head_; timer; timer = timer->next) {
    if (timer->target) GCMark(timer->target->Object());
    for (int32_t i = 0; i < timer->argc; ++i) GCMark(timer->argv[i]);
  }
}

void IntervalMgr::Reset() {
  while (Interval* timer = head_) {
    head_ = timer->next;
    AllocatorDelete(timer);
  }
  tail_ = nullptr;
  shortCount_ = 0;
}
