// What the script machine needs of the player that runs it: timeline control, targets,
// variables and calls as the player resolves them, numbered properties, clips made and removed
// by script, the host's services, URL requests, the state of the run and the timelines' side
// of the action queues. The machine holds timelines, movies and clips only as opaque pointers
// and does everything with them here; the player's script host (ScriptHost) implements it.
#ifndef VIREO_CORE_VM_SCRIPTMACHINEHOST_H
#define VIREO_CORE_VM_SCRIPTMACHINEHOST_H

#include "core/vm/ActionBlockPool.h"
#include "core/vm/ActionList.h"
#include "script/PlayerTextServices.h"

#include <cstddef>
#include <cstdint>

class ActionContext;
class Allocator;
class ConstantPoolCache;
class FunctionScriptObject;
class GlintString;
class ScriptAtom;
class ScriptObject;
class ScriptOperations;
class ScriptPlayer;
class ScriptRuntime;
class ScriptThread;
class ScriptVariable;
class ThreadScriptObject;
class SecurityContext;
class StringUID;
struct RememberedSlot;
struct ScriptRefCountStruct;

// The counters a run of the machine keeps across runs; the host holds them.
struct ScriptRunCounters {
  uint32_t startTime = 0;     // when the outermost run began, for the time-out
  int32_t actionNesting = 0;  // runs within runs
  // Actions left before the script time is looked at again; kept across runs.
  uint16_t actionCountdown = 0;
  // What the countdown starts again from after each look.
  uint16_t actionsPerCheck = 0xFFFF;
  // 0 none, 1 an exception is being thrown, 2 a Return passes through finally parts.
  int32_t pendingCompletion = 0;
  // Milliseconds spent in outermost runs.
  int32_t runTime = 0;
  // The bytes the decoded forms of hot loops hold (DecodedLoop::Size): now, and the most
  // held at once since the player began; the forms are made and freed within runs.
  uint32_t decodedBytes = 0;
  uint32_t decodedBytesPeak = 0;
  bool outermostActive = false;
  // Set while SetTarget2 resolves its path.
  bool setTarget2Resolving = false;
  // Set while several outermost runs count as one script for the time-out (a tick's timers):
  // a run that starts then keeps the clock's start.
  bool scriptClockHeld = false;
};

// A request of GetURL or GetURL2, queued by the player in the running code's sandbox.
struct ScriptUrlRequest {
  const char* url;
  size_t urlLength;  // the bytes of url that are sent
  const char* target;
  char* postData;  // of the main allocator, handed over (freed when the request fails)
  bool loadVariables;
  bool targetIsTimeline;
  ScriptThread* caller;  // the timeline whose code asked (null when none)
};

class ScriptMachineHost : public ActionQueueTimelines {
 public:
  virtual ~ScriptMachineHost() = default;

  // The player's memory and script state.
  virtual Allocator* PlayerAllocator() = 0;
  virtual ScriptRuntime* Runtime() = 0;
  virtual ScriptOperations* Operations() = 0;
  ScriptRunCounters& RunCounters() { return *counters_; }
  // The count of contexts on the player's stack, as the recursion limit reads it: the
  // interpreter counts the calls it runs in a light frame (ActionInterpreter) there as well.
  // Null when the host keeps none.
  int32_t* ContextCountPlace() const { return contextCount_; }
  // The depth calls may reach (the content's limit), and whether contexts may be pushed at
  // all (not while a text field takes the keys).
  int32_t RecursionLimit() const { return *recursionLimit_; }
  bool ContextsRefused() const { return *contextsRefused_; }
  // The blocks the running code's calls reuse; null when the host keeps none.
  virtual ActionBlockPool* BlockPool() { return nullptr; }
  // The flag set when the player halts; handlers test it between values.
  virtual const bool* HaltedFlag() = 0;
  // Halts the player with a ZI_Error code.
  virtual void HaltPlayer(int error) = 0;
  // Stops scripts for good (the player goes on).
  virtual void StopScripts() = 0;
  // A recursion or nesting limit was hit.
  virtual void StackLimitReached() = 0;
  // Whether the context stack is as deep as calls may go.
  virtual bool CallDepthReached() = 0;
  virtual bool PushContext(ActionContext* context) = 0;
  // The context on top of the player's context stack (null when none), and taking it off
  // (it is freed) as the stack's own pop does (ActionContext::PopFrom).
  ActionContext* TopContext() const { return *topContext_; }
  void PopTopContext();
  // Whether the constructor or init queue holds work, which runs before the code of the
  // context below a finished call goes on.
  bool ClassActionsWaiting() const { return constructorQueue_->head || initQueue_->head; }
  // The movie whose code runs, for the rules that depend on it.
  ScriptPlayer* ActiveMovie() const { return activeMovie_; }
  virtual void SetActiveMovie(ScriptPlayer* movie) = 0;
  // The version names are looked up by.
  virtual int NameLookupVersion() = 0;

  // The run of an entry's code.
  // Whether scripts were stopped for good; the flag is the player's part of it (the runtime
  // keeps its own), which the loop tests between records.
  virtual bool ScriptsStopped() = 0;
  virtual const bool* ScriptsStoppedFlag() = 0;
  // Another stretch of actions ran: the host looks at the script time, which may stop scripts.
  virtual void CheckScriptTime() = 0;
  // A thrown value that nothing caught is dropped.
  virtual void DropUncaughtException() = 0;
  // The version a timeline's code runs under: its movie's, else that of the running code (the
  // root movie's when none runs).
  virtual int CodeVersion(ScriptThread* timeline) = 0;
  // Whether names compare with case (the root movie is of SWF 7 or later).
  static constexpr int kCaseSensitiveVersion = 7;
  bool CaseSensitiveNames() const { return *rootVersion_ >= kCaseSensitiveVersion; }
  // The global object of the running code's domain, made on first need; null when it cannot be.
  virtual ScriptObject* GlobalObject() = 0;
  // The bytes from actions on that code of the timeline without a length of its own may use:
  // up to the end of the timeline's tag stream when the actions lie in it, else up to the end
  // of the movie's data (the root movie's without a timeline); 0 when they lie in neither.
  virtual int32_t UnboundedCodeLength(ScriptThread* timeline, const uint8_t* actions) = 0;

  // Timelines.
  virtual ScriptThread* RootTimeline() = 0;
  virtual ThreadScriptObject* TimelineObject(ScriptThread* timeline) = 0;
  virtual ScriptPlayer* MovieOf(ScriptThread* timeline) = 0;
  virtual int32_t CurrentFrame(ScriptThread* timeline) = 0;
  virtual int32_t FramesLoaded(ScriptThread* timeline) = 0;
  virtual void SeekFrame(ScriptThread* timeline, int32_t frame) = 0;
  virtual void PlayTimeline(ScriptThread* timeline) = 0;
  virtual void StopTimeline(ScriptThread* timeline) = 0;
  // The frame a label names, or -1.
  virtual int32_t FindFrameLabel(ScriptThread* timeline, const char* label) = 0;
  // The timeline and frame a frame text ("label", "3", "path:frame") names, or null.
  virtual ScriptThread* ResolveFrame(const char* text, ScriptThread* base, int32_t* frame) = 0;
  // Queues the DoAction blocks of a timeline's frame on list, in the sandbox given; false when
  // the timeline's tags run past its bytes.
  virtual bool QueueFrameActions(ScriptThread* timeline, int32_t frame, ActionList* list, SecurityContext* context) = 0;

  // Targets: a path from a timeline, with ordinary access, or as SetTarget resolves it.
  virtual ScriptThread* FindTargetTimeline(ScriptThread* base, const char* path) = 0;
  virtual ScriptThread* FindSetTarget(ScriptThread* base, const char* path, bool setTarget2) = 0;
  // The timeline's path with the separator given; false when it has none.
  virtual bool TargetPath(GlintString& path, ScriptThread* timeline, char separator) = 0;
  // The level a "_levelN" text names, or -1.
  virtual int32_t LevelNumber(const char* text) = 0;

  // Variables and members as the player resolves them (paths, properties, getters).
  // False when no scope has the name (out is then undefined).
  virtual bool ReadVariable(ScriptThread* base, const char* name, ScriptAtom* out, bool rememberResolve) = 0;
  virtual void WriteVariable(ScriptThread* base, const char* name, ScriptAtom& value) = 0;  // takes the value
  virtual bool RemoveVariable(ScriptThread* base, const char* name) = 0;
  virtual void ReadMember(ScriptObject* object, const char* name, ScriptAtom* out) = 0;
  // A member the player takes instead of the object (the scroll line of the text field whose
  // variable the object wraps); false when the object keeps it.
  virtual bool WriteMemberOfField(ScriptObject* object, const char* name, const ScriptAtom& value) = 0;
  // Whether the running code may reach the object's private members.
  virtual bool MayAccessPrivate(ScriptObject* object) = 0;
  // Short forms of the four above for an interned name: each does what the general form
  // would where that stops at a plain slot without passing anything that could answer
  // otherwise, and answers false, having done nothing, everywhere else (the caller then
  // takes the general form). remember, where given, is the record's remembered slot, which
  // the variable forms answer from while it holds and every form fills where it may.
  virtual bool ReadMemberSlot(ScriptObject* object, StringUID* name, ScriptAtom* out, RememberedSlot* remember) = 0;
  virtual bool WriteMemberSlot(ScriptObject* object, StringUID* name, const ScriptAtom& value,
                               RememberedSlot* remember) = 0;
  virtual bool ReadVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom* out, RememberedSlot* remember) = 0;
  // Takes the value.
  virtual bool WriteVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom& value, RememberedSlot* remember) = 0;
  // Calls a function by name (object null) or a method; false when no call was made (the
  // result, if any, is pushed).
  virtual bool CallFunction(ScriptObject* object, ScriptThread* base, const char* name, int argc, bool construct) = 0;
  // The short form of a call by an interned name (not a constructor): taken only where the
  // general lookup would stop at a plain slot (the short forms above) and then the call that
  // CallFunction makes, its answer in *called; false, having done nothing, elsewhere.
  // record, the address of the call record's payload, lets the host remember where the
  // record found its function (null: nothing is remembered).
  virtual bool CallNamedSlot(ScriptObject* object, ScriptThread* base, StringUID* name, int argc, bool* called,
                             const void* record) {
    (void)object, (void)base, (void)name, (void)argc, (void)called, (void)record;
    return false;
  }
  // The function a call by an interned name (not a constructor) calls, where it is called as a
  // light call (version 6 on, registers only, no activation, nothing preloaded) that the call
  // path would make without refusing, found through the record's remembered call only, with
  // the recursion limit not reached: for a call by name (object null), the running function
  // itself; for a method of the plain object given (running null), a light function whose body
  // is a leaf (FunctionScriptObject::CallPlan::leaf). answer gets the timeline the call speaks
  // for and, where the same lookup from the same context finds the same slot for as long as
  // the runtime's change counter and the current sandbox stand, that slot (else null). Null,
  // having done nothing, where the general call path is to decide.
  struct LightCallAnswer {
    ScriptThread* target = nullptr;
    ScriptVariable* slot = nullptr;
  };
  virtual FunctionScriptObject* LightCallee(const ScriptObject* running, ScriptObject* object, ScriptThread* base,
                                            StringUID* name, int argc, const void* record, LightCallAnswer* answer) {
    (void)running, (void)object, (void)base, (void)name, (void)argc, (void)record, (void)answer;
    return nullptr;
  }
  // Object's prototype, or null.
  virtual ScriptObject* ObjectPrototype() = 0;
  // Makes the object an instance of the global class named.
  virtual void MakeInstanceOf(ScriptObject* object, const char* className) = 0;

  // Numbered properties of timelines.
  virtual int PropertyNumber(const char* name) = 0;
  virtual void GetTimelineProperty(ScriptThread* timeline, int index, ScriptAtom* out) = 0;
  virtual void SetTimelineProperty(ScriptThread* timeline, int index, double value) = 0;
  virtual void SetTimelinePropertyText(ScriptThread* timeline, int index, const char* text) = 0;
  virtual void SetTimelinePropertyValue(ScriptThread* timeline, int index, const ScriptAtom& value) = 0;

  // Clips: the depth of a timeline's clip (false when it has none), its parent's timeline,
  // clones and removals by script.
  virtual bool ClipDepth(ScriptThread* timeline, int32_t* depth) = 0;
  virtual ScriptThread* ParentTimeline(ScriptThread* timeline) = 0;
  virtual void CloneClip(ScriptThread* timeline, const char* name, int32_t depth) = 0;
  virtual void RemoveClip(ScriptThread* timeline) = 0;

  // Movies: the one that holds bytes (hint first), its constant pools, its record of the
  // functions sharing its buffer, its buffer and version.
  virtual ScriptPlayer* MovieHolding(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) = 0;
  virtual ConstantPoolCache* ConstantPoolsOf(ScriptPlayer* movie) = 0;
  virtual ScriptRefCountStruct** FunctionRecordOf(ScriptPlayer* movie) = 0;
  virtual const uint8_t* MovieBytes(ScriptPlayer* movie) = 0;
  virtual int MovieVersion(ScriptPlayer* movie) = 0;

  // The host and the device.
  virtual void ToggleQuality() = 0;
  virtual void StopSounds() = 0;
  virtual void HostTrace(const char* line) = 0;
  virtual bool PointerSupported() = 0;
  virtual void StartScriptDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                               int32_t right, int32_t bottom) = 0;
  virtual void EndScriptDrag() = 0;
  virtual bool HostCommandTakesNulls(const char* name) = 0;
  virtual int32_t RunHostCommand(const char* name, char** texts, uint16_t count, ScriptThread* caller,
                                 const char* callerPath) = 0;
  virtual PlayerTextServices HostTextServices() = 0;
  // A random number in [0, limit), 0 for a limit below 1.
  virtual int32_t RandomBelow(int32_t limit) = 0;
  // Milliseconds since the movie started.
  virtual uint32_t MovieTime() = 0;
  virtual bool QueueUrlRequest(const ScriptUrlRequest& request) = 0;
  // Whether code of context may run a host command (kind 0) or navigate the page's own window
  // (kind 1), under the movie's script access and the page it is in.
  virtual bool BrowserInteractionPermitted(SecurityContext* context, int kind) = 0;

 protected:
  // The state the machine reads on every call and return, read without a call: the host
  // hands over where it keeps the counters, the top of its context stack and the stack's
  // count, the recursion limit and whether contexts are refused, its constructor and init
  // queues and the root movie's version, once all of them are made; each stays where it is
  // for the host's life.
  void BindState(ScriptRunCounters* counters, ActionContext** topContext, int32_t* contextCount,
                 const int32_t* recursionLimit, const bool* contextsRefused, const ActionList* constructorQueue,
                 const ActionList* initQueue, const uint8_t* rootVersion) {
    counters_ = counters;
    topContext_ = topContext;
    contextCount_ = contextCount;
    recursionLimit_ = recursionLimit;
    contextsRefused_ = contextsRefused;
    constructorQueue_ = constructorQueue;
    initQueue_ = initQueue;
    rootVersion_ = rootVersion;
  }

  // The movie whose code runs (the host sets it).
  ScriptPlayer* activeMovie_ = nullptr;

 private:
  ScriptRunCounters* counters_ = nullptr;
  ActionContext** topContext_ = nullptr;
  int32_t* contextCount_ = nullptr;
  const int32_t* recursionLimit_ = nullptr;
  const bool* contextsRefused_ = nullptr;
  const ActionList* constructorQueue_ = nullptr;
  const ActionList* initQueue_ = nullptr;
  const uint8_t* rootVersion_ = nullptr;
};

#endif
