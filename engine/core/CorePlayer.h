// The player: one object per instance that owns the root movie, the display list, the
// queue of delayed events, the URL requests, levels and load streams, focus navigation and
// the per-player registries, and that runs the per-tick loop.
#ifndef VIREO_CORE_COREPLAYER_H
#define VIREO_CORE_COREPLAYER_H

#include "core/navigation/CoreNavigation.h"
#include "core/CoreAssetLoader.h"
#include "core/DelayedEvent.h"
#include "core/DelayedEventQueue.h"
#include "core/DeviceFonts.h"
#include "core/SoundCompletionQueue.h"
#include "core/LevelList.h"
#include "core/LoadStreams.h"
#include "core/PlayerInput.h"
#include "core/PlayerScreen.h"
#include "core/PlayerSettings.h"
#include "core/PlayerSound.h"
#include "core/display/DisplayList.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/ScriptNames.h"
#include "core/ScriptPlayer.h"
#include "core/FrameClock.h"
#include "core/StreamImageManager.h"
#include "core/TickState.h"
#include "core/URLRequestQueue.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/FastRandom.h"
#include "foundation/Geometry.h"
#include "media/CoreSoundMix.h"
#include "net/PolicyFileManager.h"
#include "net/SecurityContextTable.h"
#include "net/SocketConnector.h"
#include "net/UrlResolution.h"

#include <cstddef>
#include <cstdint>

class SoundMixPlayer;
class CoreGlobals;
class GlintString;
class ActionContext;
struct ActionEntry;
class ScriptAtom;
class NativeInfo;
class ScriptVariable;
class ScriptObject;
class ScriptOperations;
class ScriptRuntime;
class SecurityContext;
class InputTextField;
class IntervalMgr;
class ClassTable;
class EditTextTable;
struct ScriptRuntimeHooks;
class KopekObjectPool;
class PlatformGlintKey;
struct ZI_KeyId;
class LocalConnectionManager;
class PlatformPlayer;
class CoreHost;
class SharedObjectList;
class TeleSocket;
class ExtensionManager;

class URLRequest;
class URLStream;
class UrlStreamSecurity;
class VirtualHostCallback;
class XMLDoms;
struct ASColorTransform;

// Pools of the player, sized as PoolItemSizeForWords explains.
constexpr size_t kTextLinePoolItemSize = PoolItemSizeForWords(48);
constexpr size_t kStringUIDPoolItemSize = PoolItemSizeForWords(20);
constexpr size_t kXMLNodePoolItemSize = PoolItemSizeForWords(88);

class CorePlayer : public ScriptMachineHost {
 public:
  // Creation flag that makes the first tick finish the action queue.
  static constexpr uint32_t kCreateFinishFirstActions = 0x20000000;
  // The clocks are milliseconds modulo 2^31.
  static constexpr uint32_t kClockMask = FrameClock::kClockMask;

  explicit CorePlayer(CoreGlobals* globals);

  // Virtual operations in slot order; a SlotFiller keeps a slot number and nothing calls it.
  virtual int SlotFillerQuery1() = 0;
  virtual ~CorePlayer();
  virtual bool SlotFillerQuery4() { return false; }
  virtual PlatformPlayer* GetPlatformPlayer() = 0;
  // The host side of the player: every host call and host state the core uses goes through it.
  virtual CoreHost* Host() = 0;
  virtual void StartTimer(int interval, int flag) = 0;
  virtual void SlotFillerHook7() = 0;
  virtual void InitUrlBase();
  // The two flags are the requesting action's, passed unchanged to the host's GetURL call.
  virtual bool DoNavigateToURL(const char* url, const char* target, const char* postData, const char* extra,
                               int hostFirstFlag, int hostSecondFlag, void* userEvent) = 0;
  virtual void ClientRect(SRECT* rect) = 0;
  virtual void GlobalClientRect(SRECT* rect) = 0;
  // Whether a script that ran too long is to be aborted.
  virtual bool QueryScriptStuck() = 0;
  virtual void SlotFillerHook13() = 0;
  virtual void UpdateScreen();
  virtual void CheckUpdate();
  virtual bool UrlStreamOpen_QueueEvent(URLStream* stream) { return events_.QueueStreamOpen(stream); }
  virtual bool UrlStreamCheckFinalURL_QueueEvent(URLStream* stream, const char* url) {
    return events_.QueueStreamCheckFinalURL(stream, url);
  }
  virtual void UrlStreamCloseNotify(URLStream* stream) { loads_.RootStreamClosed(stream); }
  virtual void SlotFillerHook19() = 0;
  virtual void SlotFillerHook20() = 0;
  virtual char* ResolveURL(const char* url);
  virtual char* ResolveBrowserURL(const char* url);
  virtual char* ResolveURL2(const char* url);
  virtual int PreUpdateBuffer() { return 1; }
  virtual int PostUpdateBuffer() { return 1; }
  virtual int SlotFillerQuery26() { return 0; }
  virtual const char* GetAbsolutePageURL() { return nullptr; }
  virtual void AbortPlayer(int code);
  virtual void NotifyError(int code) { (void)code; }
  // The player as the sound mixer sees it; null without a host.
  virtual SoundMixPlayer* SoundHost() { return nullptr; }
  virtual void SetJPEGBeingDecoded(int flag) { tick_.SetJPEGBeingDecoded(flag != 0); }
  virtual void SetNetworkDataLoading(int flag) { tick_.SetNetworkDataLoading(flag != 0); }
  virtual const char* LoadPlatformResourceString(int id) = 0;

  // Lifecycle.
  void InitPlayer();
  void ResetPlayer();
  // ResetPlayer, then releases the members made on the heap; runs before the destructor.
  void DestroyPlayer();
  void StopPlayer();
  // 1 when halted, 2 while an action context is active, else 0.
  int GetPlayerStatus() const;

  // Gives back what can be made again (cached bitmaps, empty pool blocks) when the player
  // takes host memory.
  void FreeCache();
  // Video objects made from the movies' video streams, while they live.
  void IncrementVideoObjectCount() { ++services.videoObjectCount; }
  void DecrementVideoObjectCount() {
    if (services.videoObjectCount) --services.videoObjectCount;
  }
  uint32_t VideoObjectCount() const { return services.videoObjectCount; }
  // Whether the frame timer the host runs for this player is on.
  bool TimerRunning() const { return services.timerRunning; }

  // The host's clock in milliseconds.
  uint32_t GetTime() const;
  // Calls a host callback through its call object with this player's handle; an empty
  // slot is skipped and the call object keeps its default result.
  void InvokeHostCallback(VirtualHostCallback& call);
  // The same for a callback that may take long: the script clock is moved on by the time
  // the host took, so that a slow host does not count against the content's script time.
  void InvokeHostCallbackWithLongDuration(VirtualHostCallback& call);
  CoreGlobals* Globals() const { return globals; }
  Allocator* MainAllocator() const;
  bool ActionContextActive() const { return displayList.ActionContextActive(); }
  int32_t FrameInterval() const { return rootMovie.frameInterval; }
  int Version() const { return rootMovie.version; }

  // The tick.
  uint16_t DoPlay(bool timed, bool noUpdate);
  void InitSWFBuffer();
  bool CoreStartTimer();
  void CoreStopTimer();
  void Run();
  void Suspend();

  // The queue of delayed events, with restricted mode, and the frame clock with the cursor's
  // blinking: each a part of its own.
  DelayedEventQueue& Events() { return events_; }
  FrameClock& Clock() { return clock_; }

  // The tick's state and the player's settings: each a part of its own.
  TickState& Tick() { return tick_; }
  const TickState& Tick() const { return tick_; }
  PlayerSettings& Settings() { return settings_; }
  const PlayerSettings& Settings() const { return settings_; }
  // URL requests, levels and the streams that load them: each a part of its own.
  URLRequestQueue& Requests() { return requests_; }
  LevelList& Levels() { return levels_; }
  LoadStreams& Loads() { return loads_; }
  CoreAssetLoader& Assets() { return assets; }
  // Pools the text, string id and XML code allocate from.
  ChunkAllocator& TextLinePool() { return textLinePool; }
  ChunkAllocator& StringUIDPool() { return stringUIDPool; }
  ChunkAllocator& XMLNodePool() { return xmlNodePool; }
  // Network services.
  PolicyFileManager& PolicyFiles() { return policyFileManager; }
  SecurityContextTable& SecurityContexts() { return securityContextTable; }
  // The root movie's URL, as the host named it, and the base URL the container gave.
  UrlResolution& MovieUrl() { return urlResolution; }
  UrlResolution& BaseUrl() { return baseUrl; }
  SocketConnector& Sockets() { return socketConnector; }
  StreamImageManager& StreamImages() { return streamImageManager; }
  SharedObjectList* SharedObjects() const { return sharedObjectList; }
  KopekObjectPool* KopekObjects() const { return kopekObjectPool; }
  LocalConnectionManager* LocalConnections() const { return localConnectionManager; }
  TeleSocket*& TeleSockets() { return teleSockets; }
  // The root sound transform and the volume embedded video plays at.
  PlayerSound& Sound() { return sound_; }
  // Input from the host and the screen: each a part of its own.
  PlayerInput& Input() { return input_; }
  const PlayerInput& Input() const { return input_; }
  PlayerScreen& Screen() { return screen_; }
  const PlayerScreen& Screen() const { return screen_; }
  // Unloads everything: the root movie's content and every other level.
  void ClearScript();

  // Player services: the device's fonts, the finished sounds waiting for onSoundComplete.
  DeviceFonts& Fonts() { return fonts_; }
  SoundCompletionQueue& SoundCompletions() { return soundCompletions_; }
  // Sounds, NetStreams, vibration and the frame timer stop and start again.
  void Pause();
  void Resume();
  // NetStreams with video stop and start again (restricted mode, pausing).
  void PauseTelestreams();
  void ResumeTelestreams();
  // The MD5 of the root movie's bytes in lowercase hexadecimal, kept until ClearScript;
  // null when there are no bytes or no memory.
  const char* GetRootMovieGlobalUID();
  // A timeline goes away: the onLoadInit pass continues after it.
  void UpdateNextScriptThread(ScriptThread* thread);
  // Printing requests are swallowed: true for arguments starting "Print:" or "PrintAsBitmap:".
  bool CoreHXCommand(const char* command, const char* argument);

  // Script runtime.
  // Runs queued actions; false when the player may not go on (an action context is
  // still active).
  bool DoActions(int flag, bool finish);
  // Runs every action of a movie at once (class libraries the host installs); the result of
  // the run, 0 when nothing ran.
  int ForceAllActions(ScriptPlayer* movie);
  void ScriptGarbageCollection();
  void UpdateEditText();
  void SetVersionVariable(ScriptPlayer* movie);
  // The $version and _cap variables (natives/SystemCapabilities.cpp).
  void SetSoundAndCapabilityVariables();
  void SetSoundVariables();
  void SetDeviceCapabilitiesVariables();
  // Scripts are made on first need: the variables due before then are set when they are.
  void SetDeferredPlayerVariables();
  void DoIntervalFuncs();
  void ExtensionIdle();
  // Text fields bound to variables (CorePlayerEditText.cpp). The table is made on first
  // need by the fields that bind; null while none has.
  EditTextTable* EditTexts(bool create);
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
  // The interpreter's run (ActionInterpreter.cpp): 1 completed or nothing to do, 0 stopped
  // by bad code or lack of memory.
  int DoActions2(int finalPass, bool lookup);
  // Pushes contexts for the queues that must run first; true when it pushed one.
  bool CheckActionClass();
  // The version of the running code, else the root movie's.
  int CalcCorePlayerVersion() const;
  ScriptPlayer* GetActiveActionScriptPlayer() const { return activeMovie; }
  // A recursion or nesting limit was hit: scripts stop for good and error 2 halts the player.
  void SetASStackLimitReached();
  // Asks the platform whether a script that ran past its time-out is stuck; the answer
  // shows in the script-abort flag.
  bool CheckScriptStuck();
  // Stops all scripting for good (the script-abort flag).
  void AbortScripts();
  bool ScriptsAborted() const;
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
  void StopAllSounds();
  // A number from 0 to limit - 1 of the player's generator (0 for a limit below 1).
  int32_t RandomNumber(int32_t limit);
  // The generator behind RandomNumber and Math.random, seeded from the clock on first use.
  TRandomFast* RandomGenerator();
  // Makes the script object of a new object whose constructor runs at once.
  void ConstructThreadObject(SObject* object);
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

  // Script state (CorePlayerScriptState.cpp).
  // The script state (runtime and conversions) is made on first need; null when it cannot
  // be had. The name lookups set it to the rules of the movie they look in.
  ScriptRuntime* ScriptState();
  ScriptOperations* ScriptOps();
  void DestroyScriptState();
  // The running sandbox's global object when it was made already: a lookup alone makes none.
  // Shared by the name lookups and the global-object set-up.
  ScriptObject* ExistingGlobalObject() const;
  ScriptObject* MovieClipPrototype();

  // Calls of running code (CorePlayerCalls.cpp).
  // Calls a value: true when a script context was pushed that the caller must let run;
  // otherwise the result (or undefined) is already on the operand stack.
  bool DoCallFunction(ScriptObject* object, ScriptThread* thread, const char* name, int argc, bool construct,
                      ScriptObject* function, int lookupFlags, bool constructActions);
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
  void ReleaseArgumentsAccessors();

  // The names running code uses: targets, variables, properties, sandboxes.
  ScriptNames& Names() { return names_; }

  // The script machine's host (CorePlayerScriptMachine.cpp).
  Allocator* PlayerAllocator() override;
  ScriptRuntime* Runtime() override;
  ScriptOperations* Operations() override;
  ScriptRunCounters& RunCounters() override;
  const bool* HaltedFlag() override;
  void HaltPlayer(int error) override;
  void StopScripts() override;
  void StackLimitReached() override;
  bool CallDepthReached() override;
  bool PushContext(ActionContext* context) override;
  ScriptPlayer* ActiveMovie() override;
  void SetActiveMovie(ScriptPlayer* movie) override;
  int NameLookupVersion() override;
  ScriptThread* RootTimeline() override;
  ScriptObject* TimelineObject(ScriptThread* timeline) override;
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
  void ReadVariable(ScriptThread* base, const char* name, ScriptAtom* out, bool rememberResolve) override;
  void WriteVariable(ScriptThread* base, const char* name, ScriptAtom& value) override;
  bool RemoveVariable(ScriptThread* base, const char* name) override;
  void ReadMember(ScriptObject* object, const char* name, ScriptAtom* out) override;
  bool MayAccessPrivate(ScriptObject* object) override;
  bool CallFunction(ScriptObject* object, ScriptThread* base, const char* name, int argc, bool construct) override;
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
  void StartScriptDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void EndScriptDrag() override;
  bool HostCommandTakesNulls(const char* name) override;
  int32_t RunHostCommand(const char* name, char** texts, uint16_t count, ScriptThread* caller, const char* callerPath) override;
  PlayerTextServices HostTextServices() override;
  int32_t RandomBelow(int32_t limit) override;
  uint32_t MovieTime() override;
  bool QueueUrlRequest(const ScriptUrlRequest& request) override;

 private:
  // Before the root movie: its teardown drops the decisions that wait on it.
  URLRequestQueue requests_{this};
  LevelList levels_{this};
  LoadStreams loads_{this};
  DelayedEventQueue events_{this};
  FrameClock clock_{this};
  ScriptNames names_{this};

 public:
  ScriptPlayer rootMovie;

 private:
  // Asset movies that other movies import from (CoreAssetLoader.h).
  CoreAssetLoader assets{this};

 public:
  DisplayList displayList;

 private:
  ChunkAllocator textLinePool;
  PolicyFileManager policyFileManager;
  ChunkAllocator stringUIDPool;
  PlayerSound sound_;

 public:
  CoreNavigation navigation;

 private:
  SecurityContextTable securityContextTable;
  UrlResolution urlResolution;

 public:
  CoreGlobals* globals;

 private:
  ChunkAllocator xmlNodePool;
  SocketConnector socketConnector;
  StreamImageManager streamImageManager{this};
  // The base URL the container gave; empty when none.
  UrlResolution baseUrl;

 public:
  ScriptRuntime* scriptRuntime = nullptr;
  ScriptOperations* scriptOperations = nullptr;
  // The movie whose code runs (StrictModeManager), and the global object of code that runs
  // under no security context (the domains keep their own).
  ScriptPlayer* activeMovie = nullptr;
  ScriptObject* globalObject = nullptr;
  IntervalMgr* intervals = nullptr;
  // The XML documents and orphan nodes, made with the first node.
  XMLDoms* xmlDoms = nullptr;
  EditTextTable* editTexts = nullptr;
  // While a global object is built or a global __resolve runs, library contexts are not
  // swapped for the caller's; while library movies are forced, named functions are global.
  bool suspendContextSubstitution = false;
  int32_t libraryForcingCount = 0;
  // While alive, library code runs as the library movie does: as if the player had started
  // and were inside a tick.
  struct LibraryRunScope {
    explicit LibraryRunScope(CorePlayer* p) : player(p) {
      ++player->libraryForcingCount;
      saved = player->Tick().BeginRunAsStarted();
    }
    ~LibraryRunScope() {
      player->Tick().EndRunAsStarted(saved);
      --player->libraryForcingCount;
    }
    LibraryRunScope(const LibraryRunScope&) = delete;
    LibraryRunScope& operator=(const LibraryRunScope&) = delete;
    CorePlayer* player;
    TickState::RunAsStarted saved;
  };
  // Set while host-supplied class movies run.
  bool installingPreInstalledClasses = false;

 private:
  // Owned objects made on the heap during construction.
  SharedObjectList* sharedObjectList = nullptr;
  KopekObjectPool* kopekObjectPool = nullptr;
  LocalConnectionManager* localConnectionManager = nullptr;
  TeleSocket* teleSockets = nullptr;

 public:


  // The state below is grouped by topic, in the order of the operations above. Flags are
  // bool; a slot filler keeps a place in the layout that nothing reads.

 private:
  // Script limits and settings: the content (SetScriptLimits) and the host may change them.
  PlayerSettings settings_;
  // The tick: what the last tick left, what the next one must do, and the flags the
  // platform sets between ticks.
  TickState tick_;

 public:
  // Script runs: the time-out's start and what the collector is handed.
  // The script machine's counters (ScriptRunCounters) come first.
  struct ScriptRunState : ScriptRunCounters {
    uint32_t tickStartTime = 0;
    // The collector's schedule: when it last ran, and the object count that makes it due.
    uint32_t lastCollectionTime = 0;
    uint32_t collectorThreshold = 0;
    uint32_t objectCountSnapshot = 0;
    // The generator of RandomGenerator, seeded from the clock on first use.
    TRandomFast random = {};
    bool randomReady = false;
    // Set while objects are being constructed at once (their ancestors are marked too).
    bool constructing = false;
  };
  ScriptRunState scripts;

 private:
  // Input from the host, then the screen and the parts that draw it.
  PlayerInput input_{this};
  PlayerScreen screen_{this};

 public:

  // Host extension classes (core/extensions): made by the first global-object set-up,
  // dropped with the player.
  ExtensionManager* extensions = nullptr;
  void InitExtensions(ScriptObject* global);
  void DestroyExtensions();
  // CallNow from a given timeline: the named method of object, or the named function found
  // from thread when object is null; the result is undefined when nothing was called.
  void CallFromTimelineNow(ScriptObject* object, ScriptThread* thread, const char* name, bool construct,
                           ScriptAtom* args, int argc, ScriptAtom* result);

 private:
  DeviceFonts fonts_{this};
  SoundCompletionQueue soundCompletions_{this};
  // Services: the frame timer, the count of video objects, the root movie's id.
  struct ServiceState {
    bool timerRunning = false;
    uint32_t videoObjectCount = 0;
    char* rootMovieUID = nullptr;
    // The root's _cap variables wait for the script state.
    bool capabilityVariablesPending = false;
  };
  ServiceState services;
  // Runs onSoundComplete for every sound that finished since the last call.
  void DoSoundCompletionCallBack();
  void PauseOrResumeTelestreams(bool pause);

  // The body of CallFunctionNow, CallMethodNow and ConstructNow: the call of callee, or of
  // the method name when callee is null, through the operand stack.
  bool CallNow(ScriptObject* thisObject, const char* name, ScriptObject* callee, bool construct, ScriptAtom* args,
               int argc, ScriptAtom* result);
  bool CallNowFrom(ScriptObject* thisObject, ScriptThread* thread, const char* name, ScriptObject* callee,
                   bool construct, ScriptAtom* args, int argc, ScriptAtom* result, int lookupFlags);
  void ServiceNetwork(bool noUpdate, bool timed, uint32_t now);
  void DeliverLoadInits();
  uint16_t Return(uint16_t status);
  uint16_t FinalStatus();
  void InstallEditTextHooks(ScriptRuntimeHooks& hooks);
  void MarkHeldObjects();
  bool BuildGlobalObject(ScriptObject* global, ScriptPlayer* library);
  // A copy from the main allocator (AllocatorFree), or null.
  char* CopyText(const char* text);

  CorePlayer(const CorePlayer&) = delete;
  CorePlayer& operator=(const CorePlayer&) = delete;
};

// Runs the actions that script code queued while it lasts, when it ends: the tick opens one
// around its network step.
class ProcessNewActions {
 public:
  explicit ProcessNewActions(CorePlayer* player) : player_(player) {}
  ~ProcessNewActions() { Close(); }
  void Close();

 private:
  CorePlayer* player_;
};

#endif
