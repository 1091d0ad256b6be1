// The player's script host: the script runtime and its conversions, the global objects of the
// sandboxes, the timers, the text fields bound to variables, the XML documents and the host
// extension classes, the counters and time-out of script runs, and the calls into script code
// (functions, methods, constructors, listeners, queued entries). It is the script machine's
// host (ScriptMachineHost): the action handlers reach the player's timelines, targets,
// variables and services through it.
#ifndef VIREO_CORE_SCRIPTHOST_H
#define VIREO_CORE_SCRIPTHOST_H

#include "core/TickState.h"
#include "core/vm/ScriptMachineHost.h"
#include "foundation/FastRandom.h"
#include "script/ScriptRuntime.h"

#include <cstddef>
#include <cstdint>

struct RememberedCall;
class ActionContext;
class ClassTable;
class CorePlayer;
class EditTextTable;
class ExtensionManager;
class IntervalMgr;
class NativeInfo;
struct SObject;
class ScriptVariable;
class XMLDoms;
struct ActionEntry;
struct ScriptRuntimeHooks;

class ScriptHost : public ScriptMachineHost {
 public:
  explicit ScriptHost(CorePlayer* player);
  // Hands the script machine where the player keeps the state it reads on every call; the
  // player calls it once its members are made, before any script runs.
  void BindPlayerState();

  // The first argument of DoActions. A final pass (0) is a run that nothing outside waits
  // on: the tick's run after a restart or to complete pending contexts, and the runs that
  // input, button actions and the end of the network slice start. It is refused inside
  // another run; when it ends it empties the operand and exception stacks and lets the
  // collector run. An ordinary run (1) may nest: natives and host entries that call script
  // and take its result use it, as does the tick after its events and frames (whose
  // collection comes at the end of the tick).
  static constexpr int kFinalPass = 0;
  static constexpr int kOrdinaryRun = 1;
  // Runs queued actions; false when the player may not go on (an action context is
  // still active).
  bool DoActions(int pass, bool lookup);
  // Runs every action of a movie at once (class libraries the host installs); the result of
  // the run, 0 when nothing ran.
  int ForceAllActions(ScriptPlayer* movie);
  void ScriptGarbageCollection();
  void UpdateEditText();
  void SetVersionVariable(ScriptPlayer* movie);
  // The $version and _cap variables, set by the native library.
  void SetSoundAndCapabilityVariables();
  void SetSoundVariables();
  void SetDeviceCapabilitiesVariables();
  // Scripts are made on first need: the variables due before then are set when they are.
  void SetDeferredPlayerVariables();
  void DoIntervalFuncs();
  void ExtensionIdle();
  // Text fields bound to variables (ScriptHostEditText.cpp). The table is made on first
  // need by the fields that bind; null while none has.
  EditTextTable* EditTexts(bool create);
  // The table as it stands, read inline (null while no field binds).
  const EditTextTable* BoundFields() const { return editTexts_; }
  // Pushes the changed variables into their fields; the one-name form does it for one
  // canonical name at once, the slot form for the name its value came from.
  void UpdateEditText(const char* name);
  void UpdateEditText(ScriptVariable* slot);
  // Sends onLoadInit for a movie whose MovieClipLoader completed.
  void InvokeOnLoadInit(ScriptPlayer* movie);
  // Calls a method of the "Stage" listeners, with one boolean argument when hasArg.
  void InvokeStageListeners(const char* method, bool hasArg, bool arg);
  void DispatchRootLoadEvent();
  bool ScriptCallInProgress() const;
  // A run of the queued actions through the interpreter (ScriptHostRun.cpp): 1 completed or
  // nothing to do, 0 stopped by bad code or lack of memory.
  int DoActions2(int pass, bool lookup);
  // Pushes contexts for the queues that must run first; true when it pushed one.
  bool CheckActionClass();
  // The version of the running code, else the root movie's.
  int CalcCorePlayerVersion() const;
  ScriptPlayer* GetActiveActionScriptPlayer() const { return activeMovie_; }
  // A recursion or nesting limit was hit: scripts stop for good and error 2 halts the player.
  void SetASStackLimitReached();
  // Asks the platform whether a script that ran past its time-out is stuck; the answer
  // shows in the script-abort flag.
  bool CheckScriptStuck();
  // Stops all scripting for good (the script-abort flag).
  void AbortScripts();
  // Whether scripts were stopped for good: the tick's flag, or the runtime's (a walk cut off).
  bool ScriptsAborted() const { return tick_->ScriptsAborted() || (scriptRuntime_ && scriptRuntime_->scriptAbort); }
  // The global object of the running code's security domain (the player's own under no
  // context), made on first need; null when it cannot be.
  ScriptObject* GetGlobalObject();
  // Drops the global objects of the player and of every security domain.
  void ReleaseGlobalObjects();
  // Without create, null when the domain has none yet.
  ScriptObject* GetGlobalObject(bool create);
  // Builds the current domain's global object: a few natives by hand, then the library
  // movies. False when it could not be built (the domain then has none).
  bool InitGlobalObject();
  // Global objects die with their security domains.
  void DestroyGlobalObject() {}
  // Stores in object, under name, a plain object that calls proc with userData.
  void RegisterNative(ScriptObject* object, const char* name, void (*proc)(NativeInfo*), uintptr_t userData);
  // Binds a class name to a constructor in the current domain's class table (null
  // constructor: unbinds it); false without a table or memory.
  bool RegisterObjectClass(const char* name, ScriptObject* constructor);
  ClassTable* GetClassTable(bool create);
  // Runs a library movie that borrows data: its first frame's DoAction blocks at once.
  void PushLibrarySWFData(ScriptPlayer* library, const uint8_t* data, int32_t length, int32_t unused);
  void ForceActions(ScriptPlayer* movie);
  // The player's timers, made on first need; null when memory runs out.
  IntervalMgr* Intervals();
  // A thrown value that nothing caught is dropped.
  void ExceptionNotCaught();
  // A number from 0 to limit - 1 of the player's generator (0 for a limit below 1).
  int32_t RandomNumber(int32_t limit);
  // The generator behind RandomNumber and Math.random, seeded from the clock on first use.
  TRandomFast* RandomGenerator();
  // Makes the script object of a new object whose constructor runs at once.
  void ConstructThreadObject(SObject* object);
  // Gives MovieClip's prototype to the clips on the stage that have none in a sandbox whose
  // global object exists: those placed while it did not.
  void GiveClipsTheirClass();
  // The class constructor of a display object's timeline object, or null.
  ScriptObject* TimelineConstructor(SObject* object);
  // Reads a name through the object (and its __resolve) and keeps the value in the global
  // object, hidden from enumeration; the global slot, or null.
  ScriptVariable* GetVariableFromNativeLibrary(ScriptObject* object, const char* name);
  // Makes the object an instance of a global class: its constructor and prototype link
  // (hidden from SWF 5 code in method form).
  void SetObjectProto(ScriptObject* object, const char* className, bool methodForm);
  // The current script security context; null without script state or context.
  SecurityContext* CurrentSecurityContext() const;
  // The number of entries of the script object table; false when there is no table.
  bool ScriptObjectCount(uint32_t* count) const;

  // The script state (runtime and conversions) is made on first need; null when it cannot
  // be had. It is set to the rules of the root movie's version before it is used here.
  ScriptRuntime* ScriptState();
  ScriptOperations* ScriptOps() { return scriptRuntime_ || ScriptState() ? scriptOperations_ : nullptr; }
  void DestroyScriptState();
  // The script state as it stands, without making it: null before the first need.
  ScriptRuntime* Runtime() const { return scriptRuntime_; }
  ScriptOperations* ExistingOperations() const { return scriptOperations_; }
  // The global object of code that runs under no security context; null until made.
  ScriptObject* PlayerGlobalObject() const { return globalObject_; }
  // The global object of the running code's domain as it stands; null until made.
  ScriptObject* ExistingGlobalObject() const;
  // The timers as they stand (null until made); a reset clears them.
  void ResetIntervals();
  // The XML documents and orphan nodes, kept from the first node (XMLDoms::Of).
  XMLDoms* XmlDoms() const { return xmlDoms_; }
  void KeepXmlDoms(XMLDoms* doms) { xmlDoms_ = doms; }
  // Host extension classes (core/extensions): made by the first global-object set-up,
  // dropped with the player.
  ExtensionManager* Extensions() const { return extensions_; }
  void KeepExtensions(ExtensionManager* extensions) { extensions_ = extensions; }
  // Set while host-supplied class movies run.
  bool InstallingPreInstalledClasses() const { return installingPreInstalledClasses_; }

  // Script runs: the time-out counts from the clock start (milliseconds modulo 2^31).
  void StartScriptClock(uint32_t time) { scripts_.startTime = time; }
  uint32_t ScriptClockStart() const { return scripts_.startTime; }
  // The script time is looked at every this many actions (65535 unless a harness that must
  // bound the work of an input sets fewer); the next look comes after that many.
  void SetActionsPerTimeCheck(uint16_t actions) {
    scripts_.actionsPerCheck = actions > 0 ? actions : 1;
    scripts_.actionCountdown = scripts_.actionsPerCheck;
  }
  // Runs from here to ReleaseScriptClock count as one script for the time-out, from now.
  void HoldScriptClock(uint32_t time) {
    scripts_.startTime = time;
    scripts_.scriptClockHeld = true;
  }
  void ReleaseScriptClock() { scripts_.scriptClockHeld = false; }
  // The start of the current tick, for the time-out.
  void MarkTickStart(uint32_t time) { scripts_.tickStartTime = time; }
  uint32_t TickStartTime() const { return scripts_.tickStartTime; }
  // No run is in progress any more (a player that starts again).
  void ClearRunNesting() { scripts_.actionNesting = 0; }
  // Objects constructed at once: while set, their ancestors are marked too.
  bool Constructing() const { return scripts_.constructing; }
  void BeginConstructing() { scripts_.constructing = true; }
  void EndConstructing() { scripts_.constructing = false; }
  // The collector runs once the object count passes the threshold.
  uint32_t CollectorThreshold() const { return scripts_.collectorThreshold; }
  void SetCollectorThreshold(uint32_t count) { scripts_.collectorThreshold = count; }

  // Calls of script values (ScriptHostCalls.cpp).
  // Calls a value: true when a script context was pushed that the caller must let run;
  // otherwise the result (or undefined) is already on the operand stack.
  // found, where given, is what the lookup of the name gave (a short form's answer).
  struct FoundCallee {
    const ScriptAtom* function;
    ScriptObject* self;     // the object or scope it was found on
    ScriptObject* foundOn;  // for a method: where the lookup found it
  };
  bool DoCallFunction(ScriptObject* object, ScriptThread* thread, const char* name, int argc, bool construct,
                      ScriptObject* function, int lookupFlags, bool constructActions,
                      const FoundCallee* callee = nullptr);
  // Calls a function value with the arguments (first first) and runs it to its end.
  bool CallFunctionNow(ScriptObject* thisObject, const ScriptAtom& function, ScriptAtom* args, int argc,
                       ScriptAtom* result);
  bool CallNativeNow(ScriptObject* thisObject, ScriptObject* function, ScriptAtom* args, int argc, ScriptAtom* result);
  // Calls the named method of object with the arguments (first first) and runs it to its end.
  bool CallMethodNow(ScriptObject* object, const char* name, ScriptAtom* args, int argc, ScriptAtom* result);
  // Calls constructor under new with the arguments; the new object goes to result.
  bool ConstructNow(ScriptObject* constructor, ScriptAtom* args, int argc, ScriptAtom* result);
  bool InvokeListenerScripts(ScriptObject* broadcaster, const char* event, ScriptAtom* args, int argc, bool flag);
  // The broadcast to the global object of the name (such as "Key") in every sandbox; true
  // when any broadcast returned true.
  bool InvokeListenerScripts(const char* globalName, const char* event, ScriptAtom* args, int argc, bool flag);
  // A queued entry without code: an event method or a constructor. False stops the queue.
  bool RunCodelessEntry(ActionEntry* entry, bool constructorList);
  void ArgumentsArray(ActionContext* context, ScriptAtom* out);
  bool MakeArgumentsAccessors();
  bool AddArgumentsAccessor(ScriptObject* activation);
  void ReleaseArgumentsAccessors();  // and the empty scope
  ScriptObject* EmptyScope();

  void InitExtensions(ScriptObject* global);
  void DestroyExtensions();
  // CallNow from a given timeline: the named method of object, or the named function found
  // from thread when object is null; the result is undefined when nothing was called.
  void CallFromTimelineNow(ScriptObject* object, ScriptThread* thread, const char* name, bool construct,
                           ScriptAtom* args, int argc, ScriptAtom* result);

  // While alive, library code runs as the library movie does: as if the player had started
  // and were inside a tick.
  class LibraryRunScope {
   public:
    explicit LibraryRunScope(CorePlayer* p);
    ~LibraryRunScope();
    LibraryRunScope(const LibraryRunScope&) = delete;
    LibraryRunScope& operator=(const LibraryRunScope&) = delete;

   private:
    CorePlayer* player;
    TickState::RunAsStarted saved;
  };

  // The script machine's host (ScriptHostMachine.cpp).
  Allocator* PlayerAllocator() override;
  ScriptRuntime* Runtime() override;
  ScriptOperations* Operations() override;
  ActionBlockPool* BlockPool() override { return &blockPool_; }
  const bool* HaltedFlag() override;
  void HaltPlayer(int error) override;
  void StopScripts() override;
  void StackLimitReached() override;
  bool CallDepthReached() override;
  bool PushContext(ActionContext* context) override;
  void SetActiveMovie(ScriptPlayer* movie) override;
  int NameLookupVersion() override;
  bool ScriptsStopped() override;
  const bool* ScriptsStoppedFlag() override;
  void CheckScriptTime() override;
  void DropUncaughtException() override;
  int CodeVersion(ScriptThread* timeline) override;
  ScriptObject* GlobalObject() override;
  int32_t UnboundedCodeLength(ScriptThread* timeline, const uint8_t* actions) override;
  void EntryQueued(ScriptThread* timeline) override;
  void EntryDequeued(ScriptThread* timeline) override;
  int32_t QueuedEntries(ScriptThread* timeline) override;
  ActionEntry*& QueuedEntryChain(ScriptThread* timeline) override;
  bool HasEventMethods(ScriptThread* timeline) override;
  bool IsLoadUnloadWork(ScriptThread* timeline, const uint8_t* actions, int32_t methodIndex) override;
  ScriptThread* RootTimeline() override;
  ThreadScriptObject* TimelineObject(ScriptThread* timeline) override;
  ScriptPlayer* MovieOf(ScriptThread* timeline) override;
  int32_t CurrentFrame(ScriptThread* timeline) override;
  int32_t FramesLoaded(ScriptThread* timeline) override;
  void SeekFrame(ScriptThread* timeline, int32_t frame) override;
  void PlayTimeline(ScriptThread* timeline) override;
  void StopTimeline(ScriptThread* timeline) override;
  int32_t FindFrameLabel(ScriptThread* timeline, const char* label) override;
  ScriptThread* ResolveFrame(const char* text, ScriptThread* base, int32_t* frame) override;
  bool QueueFrameActions(ScriptThread* timeline, int32_t frame, ActionList* list, SecurityContext* context) override;
  ScriptThread* FindTargetTimeline(ScriptThread* base, const char* path) override;
  ScriptThread* FindSetTarget(ScriptThread* base, const char* path, bool setTarget2) override;
  bool TargetPath(GlintString& path, ScriptThread* timeline, char separator) override;
  int32_t LevelNumber(const char* text) override;
  bool ReadVariable(ScriptThread* base, const char* name, ScriptAtom* out, bool rememberResolve) override;
  void WriteVariable(ScriptThread* base, const char* name, ScriptAtom& value) override;
  bool RemoveVariable(ScriptThread* base, const char* name) override;
  void ReadMember(ScriptObject* object, const char* name, ScriptAtom* out) override;
  bool WriteMemberOfField(ScriptObject* object, const char* name, const ScriptAtom& value) override;
  bool MayAccessPrivate(ScriptObject* object) override;
  bool ReadMemberSlot(ScriptObject* object, StringUID* name, ScriptAtom* out, RememberedSlot* remember) override;
  bool WriteMemberSlot(ScriptObject* object, StringUID* name, const ScriptAtom& value,
                       RememberedSlot* remember) override;
  bool ReadVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom* out, RememberedSlot* remember) override;
  bool WriteVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom& value, RememberedSlot* remember) override;
  bool CallFunction(ScriptObject* object, ScriptThread* base, const char* name, int argc, bool construct) override;
  bool CallNamedSlot(ScriptObject* object, ScriptThread* base, StringUID* name, int argc, bool* called,
                     const void* record) override;
  FunctionScriptObject* LightCallee(const ScriptObject* running, ScriptObject* object, ScriptThread* base,
                                    StringUID* name, int argc, const void* record, LightCallAnswer* answer) override;
  ScriptObject* ObjectPrototype() override;
  void MakeInstanceOf(ScriptObject* object, const char* className) override;
  int PropertyNumber(const char* name) override;
  void GetTimelineProperty(ScriptThread* timeline, int index, ScriptAtom* out) override;
  void SetTimelineProperty(ScriptThread* timeline, int index, double value) override;
  void SetTimelinePropertyText(ScriptThread* timeline, int index, const char* text) override;
  void SetTimelinePropertyValue(ScriptThread* timeline, int index, const ScriptAtom& value) override;
  bool ClipDepth(ScriptThread* timeline, int32_t* depth) override;
  ScriptThread* ParentTimeline(ScriptThread* timeline) override;
  void CloneClip(ScriptThread* timeline, const char* name, int32_t depth) override;
  void RemoveClip(ScriptThread* timeline) override;
  ScriptPlayer* MovieHolding(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) override;
  ConstantPoolCache* ConstantPoolsOf(ScriptPlayer* movie) override;
  ScriptRefCountStruct** FunctionRecordOf(ScriptPlayer* movie) override;
  const uint8_t* MovieBytes(ScriptPlayer* movie) override;
  int MovieVersion(ScriptPlayer* movie) override;
  void ToggleQuality() override;
  void StopSounds() override;
  void HostTrace(const char* line) override;
  bool PointerSupported() override;
  void StartScriptDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                       int32_t right, int32_t bottom) override;
  void EndScriptDrag() override;
  bool HostCommandTakesNulls(const char* name) override;
  int32_t RunHostCommand(const char* name, char** texts, uint16_t count, ScriptThread* caller,
                         const char* callerPath) override;
  PlayerTextServices HostTextServices() override;
  int32_t RandomBelow(int32_t limit) override;
  uint32_t MovieTime() override;
  bool QueueUrlRequest(const ScriptUrlRequest& request) override;
  bool BrowserInteractionPermitted(SecurityContext* context, int kind) override;

  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

 private:
  // The body of CallFunctionNow, CallMethodNow and ConstructNow: the call of callee, or of
  // the method name when callee is null, through the operand stack.
  bool CallNow(ScriptObject* thisObject, const char* name, ScriptObject* callee, bool construct, ScriptAtom* args,
               int argc, ScriptAtom* result);
  bool CallNowFrom(ScriptObject* thisObject, ScriptThread* thread, const char* name, ScriptObject* callee,
                   bool construct, ScriptAtom* args, int argc, ScriptAtom* result, int lookupFlags);
  void InstallEditTextHooks(ScriptRuntimeHooks& hooks);
  void MarkHeldObjects();
  bool BuildGlobalObject(ScriptObject* global, ScriptPlayer* library);

  CorePlayer* player_;
  // The player's tick state, whose flag stops scripts for good (ScriptsAborted).
  const TickState* tick_;

  // Script runs: the time-out's start and what the collector is handed.
  // The script machine's counters (ScriptRunCounters) come first.
  struct ScriptRunState : ScriptRunCounters {
    // Whether the generator below is seeded (first here: the flags fill the counters' tail).
    bool randomReady = false;
    // Set while objects are being constructed at once (their ancestors are marked too).
    bool constructing = false;
    uint32_t tickStartTime = 0;
    // The collector's schedule: when it last ran, and the object count that makes it due.
    uint32_t lastCollectionTime = 0;
    uint32_t collectorThreshold = 0;
    uint32_t objectCountSnapshot = 0;
    // The generator of RandomGenerator, seeded from the clock on first use.
    TRandomFast random = {};
  };
  ScriptRunState scripts_;
  // Call contexts and their arrays, reused within an outermost run.
  ActionBlockPool blockPool_;
  // Where call records found their functions (RememberedCall::kRememberedCalls of them),
  // made on the first call by name of an outermost run and freed when it ends.
  RememberedCall* rememberedCalls_ = nullptr;
  RememberedCall* RememberedCalls() { return rememberedCalls_ ? rememberedCalls_ : MakeRememberedCalls(); }
  RememberedCall* MakeRememberedCalls();
  void FreeRememberedCalls();

  ScriptRuntime* scriptRuntime_ = nullptr;
  ScriptOperations* scriptOperations_ = nullptr;
  // The global object of code that runs under no security context (the domains keep their
  // own); the movie whose code runs (StrictModeManager) is the machine's activeMovie_.
  ScriptObject* globalObject_ = nullptr;
  ScriptObject* emptyScope_ = nullptr;  // hard reference (EmptyScope)
  IntervalMgr* intervals_ = nullptr;
  // The XML documents and orphan nodes, made with the first node.
  XMLDoms* xmlDoms_ = nullptr;
  EditTextTable* editTexts_ = nullptr;
  ExtensionManager* extensions_ = nullptr;
  int32_t libraryForcingCount_ = 0;
  // While a global object is built or a global __resolve runs, library contexts are not
  // swapped for the caller's; while library movies are forced, named functions are global.
  bool suspendContextSubstitution_ = false;
  bool installingPreInstalledClasses_ = false;
  // The root's _cap variables wait for the script state.
  bool capabilityVariablesPending_ = false;
};

#endif
