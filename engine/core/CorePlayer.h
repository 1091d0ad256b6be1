// The player: one object per instance that owns the root movie, the display list, the
// queue of delayed events, the URL requests, levels and load streams, the script host, focus
// navigation and the per-player registries, and that runs the per-tick loop.
#ifndef VIREO_CORE_COREPLAYER_H
#define VIREO_CORE_COREPLAYER_H

#include "core/navigation/CoreNavigation.h"
#include "core/CoreAssetLoader.h"
#include "core/navigation/DelayedEvent.h"
#include "core/DelayedEventQueue.h"
#include "core/DeviceFonts.h"
#include "core/SoundCompletionQueue.h"
#include "core/LevelList.h"
#include "core/LoadStreams.h"
#include "core/PlayerDisplayHost.h"
#include "core/NativeContext.h"
#include "core/PlayerInput.h"
#include "core/PlayerScreen.h"
#include "media/VideoDecompressor.h"
#include "core/PlayerSettings.h"
#include "core/PlayerSound.h"
#include "core/PlayerTextFieldHost.h"
#include "core/display/DisplayList.h"
#include "core/swf/FailureNote.h"
#include "core/PlayerSecurity.h"
#include "core/ScriptHost.h"
#include "core/ScriptNames.h"
#include "core/ScriptPlayer.h"
#include "core/FrameClock.h"
#include "core/stream/StreamImageManager.h"
#include "core/TickState.h"
#include "core/URLRequestQueue.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/FastRandom.h"
#include "foundation/Geometry.h"
#include "media/CoreSoundMix.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContextTable.h"
#include "net/socket/NetworkPlayer.h"
#include "net/socket/SocketConnector.h"
#include "net/url/UrlResolution.h"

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
class TelePlayer;
class ExtensionManager;
class NativeLibrary;
struct NativeClassTable;

class URLRequest;
class URLStream;
class UrlStreamSecurity;
class VirtualHostCallback;
class XMLDoms;
struct ASColorTransform;

// Pools of the player, sized as PoolItemSizeForWords explains.
constexpr size_t kTextLinePoolItemSize = PoolItemSizeForWords(48);
constexpr size_t kStringUIDPoolItemSize = PoolItemSizeForWords(20);

// The player is its display list's and navigation's host (PlayerDisplayHost.h), and the network
// objects it owns reach it as their NetworkPlayer (core/PlayerNetwork.cpp).
class CorePlayer : public PlayerDisplayHost, public NetworkPlayer {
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

  // The built-in classes and host extensions (NativeLibrary.h), installed once by the
  // platform's player when it is made: binds the context every native call carries and makes
  // the objects the player keeps for the natives.
  void InstallNatives(NativeLibrary* library, const NativeClassTable* classTable);
  NativeContext& Natives() { return natives_; }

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
  // The clock the player's media plays by: the host's clock, except while the host runs the
  // player free (a frame a tick, as fast as it goes, its sound output following the frames):
  // then the time of the frames played at the movie's rate.
  uint32_t MediaTime() const;
  // The clock the movie reads and waits on (getTimer, its timers, Date): the host's clock,
  // except in a free run, where it is the movie's own time, that of the frames played at the
  // movie's rate: a movie timed by its clock shows at each frame what it shows in real time.
  uint32_t MovieClock() const;
  // The date the movie reads as now (milliseconds since 1970, UTC), moving with MovieClock;
  // false when the host cannot tell the date.
  bool MovieDate(int64_t* now);
  // A time on the grid of the stage's frames, by MediaTime's clock: when a frame was due.
  uint32_t StageFrameTime() const;
  // The time the picture of this tick stands for: on a tick that advances a frame, the time the
  // frame was due (at most a frame interval before now); else now.
  uint32_t MediaShowTime() const;
  // Calls a host callback through its call object with this player's handle; an empty
  // slot is skipped and the call object keeps its default result.
  void InvokeHostCallback(VirtualHostCallback& call);
  // The same for a callback that may take long: the script clock is moved on by the time
  // the host took, so that a slow host does not count against the content's script time.
  void InvokeHostCallbackWithLongDuration(VirtualHostCallback& call);
  CoreGlobals* Globals() const { return globals; }
  Allocator* MainAllocator() const;
  // NetworkPlayer.
  Allocator* NetworkAllocator() const override { return MainAllocator(); }
  SocketConnector* NetworkSockets() override { return &socketConnector; }
  bool PostSocketEvent(GlintNetSocket* socket, SocketEvent event, bool failed, char* text) override;
  bool ActionContextActive() const { return displayList.ActionContextActive(); }
  int32_t FrameInterval() const { return rootMovie.frameInterval; }
  int Version() const { return rootMovie.version; }

  // The tick.
  uint16_t DoPlay(bool timed, bool noUpdate);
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
  // The script host: script state, global objects, timers, calls into script code.
  ScriptHost& Scripts() { return scripts_; }
  const ScriptHost& Scripts() const { return scripts_; }
  CoreAssetLoader& Assets() { return assets; }
  // Pools the text, string id and XML code allocate from.
  ChunkAllocator& TextLinePool() { return textLinePool; }
  ChunkAllocator& StringUIDPool() { return stringUIDPool; }
  ChunkAllocator& XMLNodePool() { return xmlNodePool; }
  // Network services.
  PolicyFileManager& PolicyFiles() { return policyFileManager; }
  SecurityContextTable& SecurityContexts() { return securityContextTable; }
  // The player as the sandbox rules see it, and the page the container named.
  PlayerSecurity& Security() { return security_; }
  // The root movie's URL, as the host named it, and the base URL the container gave.
  UrlResolution& MovieUrl() { return urlResolution; }
  UrlResolution& BaseUrl() { return baseUrl; }
  SocketConnector& Sockets() { return socketConnector; }
  StreamImageManager& StreamImages() { return streamImageManager; }
  SharedObjectList* SharedObjects() const { return sharedObjectList; }
  KopekObjectPool* KopekObjects() const { return kopekObjectPool; }
  LocalConnectionManager* LocalConnections() const { return localConnectionManager; }
  // Made by the first LocalConnection call, deleted with the script state.
  void SetLocalConnections(LocalConnectionManager* manager) { localConnectionManager = manager; }
  TeleSocket*& TeleSockets() { return teleSockets; }
  // The streaming connections' view of this player.
  TelePlayer* Tele() const { return telePlayer; }
  // The root sound transform and the volume embedded video plays at.
  PlayerSound& Sound() { return sound_; }
  // The movie a script object's own file load fills (a Sound's loaded sound), or null.
  ScriptPlayer* OpenObjectAssetMovie(ScriptObject* owner);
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
  // Whether a stream's video is shown by the host's hardware decoder (its rectangle filled).
  bool IsRenderingByHWVDec(void* rectangle);
  void PauseTelestreams();
  void ResumeTelestreams();
  // The MD5 of the root movie's bytes in lowercase hexadecimal, kept until ClearScript;
  // null when there are no bytes or no memory.
  const char* GetRootMovieGlobalUID();
  // Printing requests are swallowed: true for arguments starting "Print:" or "PrintAsBitmap:".
  bool CoreHXCommand(const char* command, const char* argument);
  void StopAllSounds();

  // The names running code uses: targets, variables, properties, sandboxes.
  ScriptNames& Names() { return names_; }

  // The root movie, the display list and the focus navigation.
  ScriptPlayer& RootMovie() { return rootMovie; }
  DisplayList& DisplayObjects() { return displayList; }
  CoreNavigation& Navigation() { return navigation; }
  // What the text fields ask of the player (core/text/TextFieldHost.h).
  TextFieldHost& TextFields() { return textFields_; }

 private:
  // The host starts running the player free: the media clock and the movie's clock and date
  // follow the frames from now on.
  void StartFreeRun();
  // The time of the frames advanced since the free run started, at the movie's rate.
  uint32_t FreeRunElapsed() const;

  // The display host's EmbeddedVideo() hands it out.
  friend class PlayerDisplayHost;
  // What the player keeps of the video embedded in its movies (media/VideoDecompressor.h).
  EmbeddedVideoState embeddedVideo_;
  // Members in construction order. The text fields' host first, so that it outlives every
  // field: fields ask it for the player's parts until they go.
  PlayerTextFieldHost textFields_{this};
  // Before the root movie: its teardown drops the decisions that wait on it.
  URLRequestQueue requests_{this};
  LevelList levels_{this};
  LoadStreams loads_{this};
  DelayedEventQueue events_{this};
  FrameClock clock_{this};
  // The media clock of a free run: the host time it started at and the frames advanced since.
  uint8_t freeRunClock_ = 0;
  uint32_t freeRunBase_ = 0;
  uint32_t freeRunFrames_ = 0;
  // Where the movie's clock and date stood when the free run started.
  uint32_t freeRunMovieBase_ = 0;
  int64_t freeRunDateBase_ = 0;
  uint8_t freeRunDateKnown_ = 0;
  ScriptNames names_{this};
  ScriptHost scripts_{this};
  ScriptPlayer rootMovie;
  // Asset movies that other movies import from (CoreAssetLoader.h).
  CoreAssetLoader assets{this};
  DisplayList displayList;
  ChunkAllocator textLinePool;
  PolicyFileManager policyFileManager;
  ChunkAllocator stringUIDPool;
  PlayerSound sound_;
  CoreNavigation navigation;
  SecurityContextTable securityContextTable;
  // After the table: it holds a context of the table.
  PlayerSecurity security_{this};
  UrlResolution urlResolution;
  CoreGlobals* globals;
  ChunkAllocator xmlNodePool;
  SocketConnector socketConnector;
  StreamImageManager streamImageManager{this};
  // The base URL the container gave; empty when none.
  UrlResolution baseUrl;
  // Owned objects made on the heap during construction.
  SharedObjectList* sharedObjectList = nullptr;
  KopekObjectPool* kopekObjectPool = nullptr;
  LocalConnectionManager* localConnectionManager = nullptr;
  TeleSocket* teleSockets = nullptr;
  TelePlayer* telePlayer = nullptr;
  // Script limits and settings: the content (SetScriptLimits) and the host may change them.
  PlayerSettings settings_;
  // The tick: what the last tick left, what the next one must do, and the flags the
  // platform sets between ticks.
  TickState tick_;
  // Input from the host, then the screen and the parts that draw it.
  PlayerInput input_{this};
  PlayerScreen screen_{this, this};
  DeviceFonts fonts_{this};
  SoundCompletionQueue soundCompletions_{this};
  NativeContext natives_;
  // Services: the frame timer, the count of video objects, the root movie's id.
  struct ServiceState {
    bool timerRunning = false;
    uint32_t videoObjectCount = 0;
    char* rootMovieUID = nullptr;
  };
  ServiceState services;
  // Runs onSoundComplete for every sound that finished since the last call.
  void DoSoundCompletionCallBack();
  void PauseOrResumeTelestreams(bool pause);
  void ServiceNetwork(bool noUpdate, bool timed, uint32_t now);
  void DeliverLoadInits();
  uint16_t Return(uint16_t status);
  uint16_t FinalStatus();
  void InitSWFBuffer();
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
