// The platform's player: the core player with the operations it leaves to the platform,
// the entry guard state of the ZI_ interface, and the error report to the host.
#ifndef VIREO_PLATFORM_PLATFORMPLAYER_H
#define VIREO_PLATFORM_PLATFORMPLAYER_H

#include "core/CorePlayer.h"
#include "core/CoreHost.h"
#include "core/display/PlatformDisplay.h"
#include "foundation/DateCalendar.h"
#include "media/PlatformSoundMix.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/socket/SocketHost.h"
#include "platform/MediaTypeList.h"
#include "public/ZI_Fncs.h"
#include "script/PlayerTextServices.h"

#include <cstddef>
#include <cstdint>

class PlatformGlobals;
class ScriptObject;
class SecurityContext;
struct HxCmd2Info;

class PlatformPlayer : public CorePlayer,
                       public CoreHost,
                       public SoundMixPlayer,
                       public ChunkStreamOwner,
                       public SocketHost {
 public:
  explicit PlatformPlayer(PlatformGlobals* globals);
  ~PlatformPlayer() override;

  // Operations the core leaves to the platform.
  int SlotFillerQuery1() override { return 1; }
  PlatformPlayer* GetPlatformPlayer() override { return this; }
  // Tells the host a frame interval that differs from the root movie's own.
  void StartTimer(int interval, int flag) override;
  void SlotFillerHook7() override {}
  // The base URL "." until the container gives one: URLs resolve against the movie's own.
  void InitUrlBase() override;
  bool DoNavigateToURL(const char* url, const char* target, const char* postData, const char* extra, int hostFirstFlag,
                       int hostSecondFlag, void* userEvent) override;
  void ClientRect(SRECT* rect) override;
  void GlobalClientRect(SRECT* rect) override;
  // This platform always answers abort.
  bool QueryScriptStuck() override { return true; }
  void SlotFillerHook13() override {}
  void SlotFillerHook19() override {}
  void SlotFillerHook20() override {}
  const char* LoadPlatformResourceString(int id) override;
  // Reports an error to the host, halting for the fatal codes; a halted player reports
  // nothing more, so running out of memory reaches the host once.
  void NotifyError(int code) override;

  void StopTimer() override {}
  // Cooperative threads of the streaming connections (PlatformSafeThreads.cpp).
  ThreadQueue* NewThreadQueue() override;
  void DeleteThreadQueue(ThreadQueue* queue) override;
  void ServiceThreadQueue(ThreadQueue* queue) override;
  TSafeThread* StartSafeThread(ThreadQueue* queue, void (*entry)(void*), void* argument) override;
  void StopSafeThread(TSafeThread* thread) override;
  bool SafeThreadStopping(TSafeThread* thread) override;
  ChunkStreamOwner* ChunkOwner() override { return this; }
  bool DeviceName(char* text) override;
  int32_t NetworkKind() override;
  // Asks the host to draw the text-input indicator around a rectangle (screen pixels);
  // the result is the rectangle the host used.
  SRECT DrawFullScreenInputModeIndicator(const SRECT& rect) override;
  // Host text input (PlatformPlayerTextInput.cpp).
  void EnableIME(ZI_TextField* field) override;
  void DisableIME() override;
  bool HostTextInputRefused() const override;
  // Ends editing of the field host text input edits, if any, and restricted mode with it.
  void DeactivateInputField();
  int16_t SetFullScreen(bool on) override;
  // Host clean-up hooks: each calls the host only when the content had started what it ends.
  void StopVibrate() override;
  void ResetSoftKeys() override;
  // Lets the host free every sound it cached for the movies' dictionaries; a sound freed so
  // is cached again when it next plays.
  void FreeCachedSounds() override;

  // The mixer's view of this player (PlatformSoundHost.cpp): the host's SoundControl calls,
  // the clock, the player's flags and errors.
  SoundMixPlayer* SoundHost() override { return this; }
  void* CreateSoundDecompressor(ZI_StreamSoundInfo* info, uint32_t codec) override;
  void SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) override;
  int32_t DecompressSound(void* decompressor, void* destination, uint32_t samples) override;
  void DestroySoundDecompressor(void* decompressor) override;
  bool HasHost() const override;
  uint16_t OpenStreamSoundDevice() override;
  void CloseStreamSoundDevice() override;
  void PlayStreamSoundBuffer(void* buffer) override;
  int16_t CacheSound(const void* data, uint32_t length, uint32_t* handle) override;
  void PlayCachedSound(uint32_t handle, uint32_t loops) override;
  int16_t PlaySound(const void* data, uint32_t length, uint32_t loops) override;
  void StopSound() override;
  void PauseSound() override;
  void ResumeSound() override;
  void HostNotifyError(int16_t code) override;
  void NoteCachedSounds() override { cachedSounds = 1; }
  uint32_t SoundTime() override { return MediaTime() & 0x7FFFFFFFu; }

  // The streaming client's chunk streams (net/KPChunkStream.h).
  Allocator* ChunkAllocator() override { return MainAllocator(); }
  uint32_t ChunkClock() override { return GetTime(); }
  const SI_RTMPDigestFncs* DigestGroup() override;
  PX_Object* DigestHandle() override;
  // Set at creation when the host's RTMPDigest group has all six slots.
  bool streamingDigestAvailable = false;
  bool SoundHalted() const override { return Tick().Halted(); }
  int SoundContentVersion() const override { return Version(); }
  void SoundNotifyError(int code) override { NotifyError(code); }
  void SoundAbort(int code) override { AbortPlayer(code); }
  bool TimelineStreamFinished(ScriptThread* thread) override;
  void SoundBlockConsumed(ScriptThread* thread, const void* data) override;
  void TimelineSoundXform(ScriptThread* thread, SoundXform* out) override;
  void DeviceSoundStarted(ScriptThread* thread) override;
  void DeviceSoundStopped(ScriptThread* thread) override;
  // The mixer's sound objects are the handles of script Sound objects.
  void SetSoundPosition44(void* soundObject, int32_t position) override;
  void AdvanceSoundPosition44(void* soundObject, int32_t samples) override;
  void ReleaseSoundObject(void* soundObject) override;
  void AddSoundCompletion(void* soundObject) override {
    SoundCompletions().Add(static_cast<ScriptObjectHandle*>(soundObject));
  }
  // The sockets' view of this player (PlatformSocketHost.cpp): the host's Socket group.
  Allocator* SocketAllocator() override { return MainAllocator(); }
  bool SocketsEnabled() override { return Screen().IsXMLSocketSupported(); }
  int16_t OpenSocket(ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) override;
  int16_t SocketSend(uint32_t socketId, ZI_NetworkBufferInfo* buffer) override;
  void CloseSocket(uint32_t socketId) override;
  const ZI_PlayerEventInfo* CurrentSocketEvent() override { return &currentEvent; }
  bool SocketsHalted() override { return Tick().Halted(); }
  bool SocketsShuttingDown() override { return Tick().BeingDestroyed(); }
  ASyncManager* SocketRegistry() override;
  // CorePlayer::DestroyPlayer, then the handle forgets the player.
  void ShutdownPlayer();

  PlatformGlobals* Platform() const;
  PX_Object* Handle() const;
  uint32_t CreationFlags() const override;
  // What the engine's text helpers need of this player, filled from it.
  PlayerTextServices TextServices() const override;

  // The rest of what the core asks of the host (CoreHost), in PlatformCoreHost.cpp.
  CoreHost* Host() override { return this; }
  PX_Object* HostHandle() override { return Handle(); }
  uint32_t HostTime() override;
  PlatformDisplay& Display() override { return display; }
  void AddDisplayTime(uint32_t milliseconds) override { displayTimeAccumulator += milliseconds; }
  int16_t OpenURLStream(ZI_URLStreamInfo* info, uint16_t streamId) override;
  void CancelURLStream(uint16_t streamId) override;
  int16_t CancelImageRequest(uint32_t requestId) override;
  int16_t DecodeJpegImage(uint32_t requestId, const ZI_ImageData* image) override;
  int16_t GetImageInfo(uint32_t requestId, const ZI_ImageData* image) override;
  int16_t UpdateBackgroundRegion(ZI_Rect* rect, uint16_t flag) override;
  void ReportErrorToHost(int16_t code) override;
  void HostCommand(const char* command, const char* argument) override;
  void ShowLocalSecurityDialog(const char* path, const char* otherPath) override;
  int16_t SetPersistentData(const char* dirName, const char* siName, const void* data, uint32_t length,
                            uint32_t requestId) override;
  int16_t GetPersistentDataSize(const char* dirName, const char* siName, uint32_t requestId) override;
  int16_t GetPersistentData(const char* dirName, const char* siName, void* buffer, uint32_t length,
                            uint32_t requestId) override;
  int16_t GetMaxPersistentStorage(const char* dirName, uint32_t* limit) override;
  void CancelSharedObjectRequest(uint32_t requestId) override;
  uint32_t CreateSharedMemory(uint32_t size) override;
  void DestroySharedMemory(uint32_t handle) override;
  void* LockSharedMemory(uint32_t handle) override;
  void UnlockSharedMemory(uint32_t handle) override;
  void TraceText(const char* text) override;
  void PlayerSelection(bool on) override;
  void UrlEncodeText(GlintString& out, const char* text, int version, bool useCodePage) override;
  char* UTF8FromCodePage(Allocator* allocator, const char* text, int encoding) override;
  char* CodePageFromUTF8(Allocator* allocator, const char* text) override;
  int32_t RunHostCommand2(const char* name, char** items, uint16_t itemCount, ScriptThread* caller,
                          const char* callerPath) override;
  bool HostCommand2TakesNulls(const char* name) override { return PlatformHXCommand2NullsOkay(name); }
  void ClearHostCommandCaches() override { localTimeKept = false; }
  int OpenHostFile(void** file, const char* path) override;
  int64_t HostFileSize(void* file) override;
  uint32_t ReadHostFile(void* file, void* buffer, uint32_t count) override;
  uint16_t SeekHostFile(void* file, int64_t offset, int32_t origin) override;
  void CloseHostFile(void* file) override;
  uint16_t NativeCodePage() const override;
  const char* DeviceFontName(int generic) const override;
  void BeginDeviceText() override;
  void EndDeviceText() override;
  uint16_t CreateDeviceFont(ZI_FontInfo* info, void** font) override;
  uint16_t DestroyDeviceFont(void* font) override;
  uint16_t SelectDeviceFont(void* font) override;
  int32_t DeviceTextWidth(uint16_t height, ZI_Text* text, uint32_t* width) override;
  void DeviceFontMetrics(uint16_t height, int16_t* ascent, int16_t* descent, uint16_t* leading) override;
  int32_t DeviceCharacterInfo(uint16_t height, ZI_Text* text, ZI_CharacterInfo* info) override;
  int32_t DeviceGlyphBitmap(uint16_t height, ZI_Text* text, ZI_BitmapInfo* info) override;
  int32_t DeviceTextOut(uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer, int32_t width,
                        int32_t bufferHeight) override;
  bool DeviceComplexLineBreak(uint16_t height, ZI_Text* text, ELineBreakRequest& request,
                              Allocator* allocator) override;
  EDevice* NewTextDevice(Allocator* allocator) override;
  ECharFormat* NewCharFormat(Allocator* allocator) override;
  PluginInfo* HostPluginInfo(ExtensionInterface* extension) override;
  IAllocator* PlatformAllocator() override;
  IVideoDecompressorInstance* CreateVideoDecompressor(IAllocator* allocator, uint32_t codecId) override;
  void DestroyVideoDecompressor(IVideoDecompressorInstance* instance) override;
  void FLVStatus(const char* code) override;
  int32_t SeekURLStreamFLV(uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer) override;
  void LoadURLStreamBuffer(uint16_t streamId, ZI_NetworkBufferInfo* buffer) override;
  int64_t FLVGetBytesLoaded(uint16_t streamId) override;
  int16_t UTCTimeStamp(int64_t* now) override;
  int16_t UTCToLocalTime(int64_t utc, int64_t* local) override;
  int16_t LocalToUTCTime(int64_t local, int64_t* utc) override;
  char* LocaleTimeText(int64_t time, uint32_t flags, bool isDate) override;
  uint32_t SoundCapabilityFlags() const override { return audioCapabilities; }
  uint16_t DeviceCapabilityWord() override;
  int16_t SoftKeyCount() override;
  uint32_t MediaTypeCount() const override { return mediaTypes.Count(); }
  const char* MediaType(uint32_t index, uint8_t* category) const override;
  void AddPlatformCapabilities(ScriptObject* capabilities, int scriptVersion) override {
    SetPlatformCapabilities(capabilities, scriptVersion);
  }
  // The host's text encoding: 2 (UTF-16) with creation flag 0x400, else 1 (C strings).
  uint16_t HostEncoding() const;

  bool outOfMemoryHalt() const { return Tick().OutOfMemory() != 0; }
  bool errorReported() const { return Tick().ErrorNotified() != 0; }
  void ClearErrorReported() { Tick().ClearErrorNotified(); }

  // Bytes of host memory the heap has borrowed through its grow callback.
  size_t hostMemoryTaken() const { return hostMemoryTaken_; }
  void AddHostMemoryTaken(size_t bytes) { hostMemoryTaken_ += bytes; }

  // Entry guard state (RecursiveZI_FuncGuard).
  int32_t nesting = 0;
  uint8_t destroyRequested = 0;
  uint32_t hostPause = 0;
  // Set around the host's DecodeJpegImage callback.
  uint32_t hostJpegCallback = 0;
  // Cleared by a tick in which no frame came due, so that the next query recomputes.
  uint8_t isPlayingCached = 0;
  uint16_t nativeCodePage = 0;
  size_t staticHeapSize = 0;
  // The media types the host registered as playable on the device.
  MediaTypeList mediaTypes;

  // Tick statistics: the last drawn tick's duration and what it spent, moved from the
  // accumulators when the tick drew.
  uint32_t lastTickDuration = 0;
  uint32_t lastActionTime = 0;
  uint32_t lastJpegTime = 0;
  uint32_t lastDisplayTime = 0;
  uint32_t actionTimeAccumulator = 0;
  uint32_t jpegTimeAccumulator = 0;
  uint32_t displayTimeAccumulator = 0;

  // Host commands (PlatformHostCommands.cpp).
  // The local date and time the date and time commands answered during the current script
  // run; outside runs every command reads the clock.
  PX_Date keptLocalDate = {};
  PX_TimeOfDay keptLocalTimeOfDay = {};
  bool localTimeKept = false;
  // "launch", "activateTextField", or anything else handed to the host.
  void PlatformHXCommand(const char* command, const char* argument, const char* third, ZI_PlayerEventInfo* event);
  // The table-driven command: the result the content sees (-1 failure); text results go to
  // info->resultText and the variable they are meant for to info->resultVariable.
  int32_t PlatformHXCommand2(HxCmd2Info* info, ZI_PlayerEventInfo* event);
  static bool PlatformHXCommand2NullsOkay(const char* name);
  // Tells the host a shorter interval that divides the root movie's frame interval.
  void UpdateFrameInterval(int32_t interval) override;
  void SetMaximumStreamSoundFrameInterval(int32_t interval) override;
  // The result buffer, emptied and filled by formatted printing.
  const char* BufferedFormatResult(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetAudioCapability(uint32_t bit, bool on) override;
  void SetNativeCodePage(uint16_t codePage);
  // Marks the core stopped and not paused, then stops it.
  void Stop();
  // Adds the device's own values to the content's capabilities object: "os", "language",
  // "screenResolutionX", "screenResolutionY" and "screenOrientation", each only when the
  // host answers for it.
  void SetPlatformCapabilities(ScriptObject* capabilities, int scriptVersion);

  // The event being handled, given to host requests that carry none of their own.
  ZI_PlayerEventInfo currentEvent = {};
  uint32_t softKeysSet = 0;
  uint32_t vibrating = 0;
  // Cleared when a run of actions starts: one vibration request per run.
  uint8_t vibrateRequested = 0;
  uint32_t audioCapabilities = 0;
  uint32_t streamSoundIntervalPending = 0;
  uint32_t cachedSounds = 0;
  // ZI_IsPlaying's memory: the previous raw answer and the last result.
  uint16_t isPlayingPrevious = 1;
  uint16_t isPlayingLast = 1;
  char resultBuffer[512] = {};

  // Display state (ZI_Display.cpp) and settings of the movie entries (ZI_Movie.cpp).
  PlatformDisplay display;
  uint32_t rootLooping = 1;
  uint32_t rootSecurityValue = 0;
  // The URL the host named the root movie by, for loading only.
  UrlResolution localUrl;

  // The page that scripts the movie (ZI_SetContainerSecurityContext,
  // ZI_CanContainerAccessMovie): the context of its URL from the player's table, its value
  // and the trust its kind gives (3 for kind 1, else 1). False, with nothing changed, for a
  // page without a URL or without memory.
  bool SetContainerPage(const ZI_BrowserURLInfo* page);
  // The context of a page record's URL (kind 1 pages are trusted as local content), with a
  // reference for the caller; null without a URL or memory.
  SecurityContext* PageSecurityContext(const ZI_BrowserURLInfo* page);
  // Whether code of the page's context may script the root movie: its own context may, any
  // other is asked as for private access to the root timeline. A null page is the host
  // itself, which is not judged.
  bool PageMayScriptMovie(SecurityContext* page);
  uint32_t containerPageValue = 0;
  int32_t containerTrust = 0;

 private:
  // Stops the player for good on the error, writing why to the log.
  void Halt(int code);

  size_t hostMemoryTaken_ = 0;
};

#endif
