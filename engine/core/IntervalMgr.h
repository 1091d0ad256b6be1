// Script timers (setInterval, setTimeout and their clears): the per-player table the tick
// fires, the timers that call a function or a named method with captured arguments, and
// the native that makes and clears them.
#ifndef VIREO_CORE_INTERVALMGR_H
#define VIREO_CORE_INTERVALMGR_H

#include "script/ScriptAtom.h"

#include <cstdint>

class CorePlayer;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;

class Interval {
 public:
  // How the tick fires: every timer, or only those no longer than a frame.
  static constexpr int kFireAll = 0;
  static constexpr int kFireShort = 1;

  Interval(CorePlayer* player, int32_t id) : player(player), id(id) {}
  ~Interval();
  void Fire(int fireType);
  bool IsShortInterval() const;

  ScriptObjectHandle* target = nullptr;  // weak
  char* methodName = nullptr;            // null: the target is the function called
  double period = 0;
  int32_t argc = 0;
  ScriptAtom* argv = nullptr;
  CorePlayer* player;
  uint32_t lastFireTime = 0;
  bool repeating = false;
  SecurityContext* securityContext = nullptr;
  bool removed = false;
  // The method form keeps its object alive until the first firing.
  ScriptObject* heldObject = nullptr;
  int32_t id;
  Interval* next = nullptr;

 private:
  bool Call(ScriptObject* object);
  void ReleaseHeld();
  Interval(const Interval&) = delete;
  Interval& operator=(const Interval&) = delete;
};

class IntervalMgr {
 public:
  explicit IntervalMgr(CorePlayer* player) : player_(player) {}
  ~IntervalMgr() { Reset(); }

  // 0 when a timer with the next id exists; otherwise 1, with *id the new timer's id, or 0
  // when the timer could not be made. With hold the target object is kept alive until the
  // timer first fires.
  int AddInterval(ScriptObject* target, const char* methodName, double period, bool repeating, int32_t argc,
                  const ScriptAtom* argv, int32_t* id, SecurityContext* context, bool hold);
  // 1 when a live timer was marked removed; it is freed after the next pass.
  int RemoveInterval(int32_t id);
  bool RemoveIntervalForbidden(int32_t id, SecurityContext* caller) const;
  // Fires every timer made before the pass began, in the order made, then frees the
  // removed ones.
  void DoIntervalFuncs();
  // Collector roots: each timer's target and arguments.
  void MarkAllUsed();
  void Reset();
  int32_t ShortIntervalCount() const { return shortCount_; }
  Interval* Find(int32_t id) const;
  Interval* First() const { return head_; }

 private:
  void DeleteQueued();

  CorePlayer* player_;
  Interval* head_ = nullptr;
  Interval* tail_ = nullptr;
  double nextId_ = 1;
  int32_t shortCount_ = 0;

  IntervalMgr(const IntervalMgr&) = delete;
  IntervalMgr& operator=(const IntervalMgr&) = delete;
};

#endif
