// One player instance for one stage window: the owner's operations become messages on the
// instance's queue, and a player thread of its own handles them and alone calls the engine.
#ifndef VIREO_HOST_VIREOMAINSTAGE_H
#define VIREO_HOST_VIREOMAINSTAGE_H

#include <stdint.h>

#include <atomic>

#include "DoPlayPacing.h"
#include "KXArray.h"
#include "KXHashTable.h"
#include "KXString.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "StageSound.h"
#include "VireoImageDecoderManager.h"
#include "VireoSharedObject.h"
#include "VireoXMLSocketManager.h"
#include "VireoURLStream.h"
#include "extensions/ExtensionHost.h"
#include "ZI_Fncs.h"
#include "kx/core/IFileSystem.h"
#include "kx/core/IKXKernel.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "kx/marquee/StageWindow.h"

namespace kx {
namespace core {
class IXMLReader;
struct XMLElement;
}  // namespace core
}  // namespace kx

namespace glint {

class HttpConnection;
class SWFLoadRequest;

// Passes the watchdog's Alloc and Free straight to the kernel allocator.
class SimpleMemoryWatchdog : public kx::marquee::MemoryWatchdog {
 public:
  explicit SimpleMemoryWatchdog(kx::core::IKXKernel* kernel) : m_kernel(kernel) {}
  void* Alloc(size_t size, const char* source, int32_t line) override { return m_kernel->Alloc(size, source, line); }
  void Free(void* block, const char*, int32_t) override { m_kernel->Free(block); }
  uint32_t GetUsedBytes() override { return 0; }
  uint32_t GetLimitBytes() override { return 0xFFFFFFFFu; }

 private:
  kx::core::IKXKernel* m_kernel;
};

class VireoMainstage : public kx::core::glintlib::GlintInstance, public MainstageServices {
 public:
  enum MessageType : uint32_t {
    kConfigureMessage = 0,
    kLoadMessage = 1,
    kLoadAsyncMessage = 2,
    kSetRenderPlaneMessage = 3,
    kPlayMessage = 4,
    kPauseMessage = 5,
    kStopMessage = 6,
    kTerminateMessage = 7,
    kUserInputMessage = 8,
    kQuitMessage = 9,
  };

  enum UserInputKind : uint32_t {
    kInputKeyDown = 0,
    kInputKeyUp = 1,
    kInputMouseMove = 2,
    kInputButtonDown = 3,
    kInputButtonUp = 4,
    kInputWheel = 5,
  };

  struct UserInputEvent {
    uint32_t kind;
    uint32_t keyCode;
    uint32_t button;
    uint16_t x;
    uint16_t y;
    uint32_t wheelDirection;
    uint16_t wheelAmount;
  };

  // Engine block handed to ZI_CreatePlayer, and the creation flags this host uses.
  static const uint32_t kEngineBlockSize = 0x40000;
  static const uint32_t kPlayerCreateFlags = 0x801301;
  static const uint32_t kValidityScratchSize = 65535;

  // The device font movie the module carries and its sans, serif and typewriter families
  // (DeviceFontMovie.cpp).
  static const uint8_t* GetVectorFontData();
  static uint32_t GetVectorFontDataSize();
  static const char* GetSansFontName();
  static const char* GetSerifFontName();
  static const char* GetTypewriterFontName();

  // Null when the kernel objects or the thread cannot be made.
  static VireoMainstage* Create(kx::marquee::StageWindow* window, kx::core::IFileSystem* fileSystem);
  ~VireoMainstage() override;

  // GlintInstance.
  bool Configure(const kx::core::glintlib::GlintInstanceParameters& parameters) override;
  bool SetRenderPlane(kx::marquee::Plane* plane) override;
  bool RegisterExtensionClass(const kx::marquee::ASExtensionClassInfo& info) override;
  bool Load() override;
  bool LoadAsync() override;
  bool Play() override;
  bool Pause() override;
  bool Stop() override;
  bool Terminate() override;
  void DispatchKeyDown(uint32_t keyCode) override;
  void DispatchKeyUp(uint32_t keyCode) override;
  void DispatchMouseButtonDown(uint32_t button, uint16_t x, uint16_t y) override;
  void DispatchMouseButtonUp(uint32_t button, uint16_t x, uint16_t y) override;
  void DispatchMouseMove(uint16_t x, uint16_t y) override;
  void DispatchScrollWheelScroll(uint32_t direction, uint16_t amount) override;
  void NotifyOnActivate() override;
  void NotifyOnDeactivate() override {}
  kx::marquee::StatusCode GetStatus() override;
  void GetSWFStageDims(uint32_t* width, uint32_t* height) override;
  double GetSWFFrameRate() override;
  uint8_t GetTextEntry() override { return m_textEntry; }
  uint8_t GetMovieState() override { return m_movieState; }

  // MainstageServices.
  void* WatchdogAlloc(size_t bytes) override;
  void WatchdogFree(void* block) override;
  uint32_t GetRootLevelFrameInterval(PX_Object* player) override;
  void SetGlintTimingIntervals(int64_t tickInterval, int64_t frameInterval) override;
  uint32_t GetTraceAndStatisticsFlags() override { return m_parameters.traceFlags; }
  void* GetTickPixelAddress() override { return m_tickPixels; }
  void* LockRenderPlaneForTick() override;
  void OnVireoErrorCode(int16_t code) override;
  PluginInfo* GetPluginInfo() override;
  void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override;

  void SetStatusAndNotify(uint32_t status);
  void SetFatalErrorStatus(uint32_t status);
  uint32_t GetSecurityValue() const { return m_parameters.securityFlag != 0 ? 2 : 1; }
  kx::core::IFileSystem* GetIFileSystem() const { return m_fileSystem; }
  kx::marquee::Plane* GetRenderPlane() const override { return m_parameters.renderPlane; }
  kx::marquee::Plane* GetOutputPlane() const override;
  // An offscreen plane named by the plane-name parameter; null without the graphics driver.
  kx::marquee::Plane* CreateOffscreenPlane(uint32_t width, uint32_t height, kx::marquee::ColorFormat format) override;
  void DestroyOffscreenPlane(kx::marquee::Plane* plane) override;
  VireoImageDecoderManager* GetImageDecoderManager() override { return m_imageDecoders; }
  VireoXMLSocketManager* GetXMLSocketManager() override { return m_xmlSockets; }
  StageSound* GetStageSound() override { return m_sound; }
  VireoMainstage* GetVireoMainstage() override { return this; }
  kx::core::IKXModule* GetFrameDecoderModule() override { return GetIFrameDecoder(); }
  kx::core::IKXModule* GetStreamPlayerModule() override { return GetIStreamPlayer(); }
  kx::core::IKXModule* GetSoundOutputModule() override { return GetIQV31NativeSoundOutput(); }
  // Running free, the stream players keep the movie's time, as the stage's sound does.
  kx::ddk::streamplayer::PlayerClock* GetStreamPlayerClock() override {
    return m_parameters.freeRunning ? &m_movieClock : nullptr;
  }
  kx::core::IRTMPDigest* GetRTMPDigest() override { return static_cast<kx::core::IRTMPDigest*>(m_rtmpDigest); }
  kx::core::RTMPDigestState* GetRTMPDigestState() override { return &m_rtmpDigestState; }
  VireoSharedObject::RequestArray* GetSharedObjectRequests() override { return m_sharedObjects; }
  kx::core::IKXModule* GetProcHostModule() override { return GetIProcHost(); }
  kx::marquee::MemoryWatchdog* GetMemoryWatchdog() override { return m_watchdog; }

  // Modules taken from the kernel on first use and held until the instance ends; null (with an
  // alert line) when the kernel has none of that name.
  kx::core::IKXModule* AcquireOnDemand(kx::core::IKXModule** slot, const char* name);
  kx::core::IKXModule* GetIQV31NativeSoundOutput() {
    return AcquireOnDemand(&m_soundOutputModule, "IQV31NativeSoundOutput");
  }
  kx::core::IKXModule* GetIURLOps() { return AcquireOnDemand(&m_urlOps, "IURLOps"); }
  kx::core::IKXModule* GetIStreamPlayer() { return AcquireOnDemand(&m_streamPlayer, "IStreamPlayer"); }
  kx::core::IKXModule* GetIAudioDecoder() { return AcquireOnDemand(&m_audioDecoder, "IAudioDecoder"); }
  kx::core::IKXModule* GetIFrameDecoder() { return AcquireOnDemand(&m_frameDecoder, "IFrameDecoder"); }
  kx::core::IKXModule* GetIProcHost() { return AcquireOnDemand(&m_procHost, "IProcHost"); }

  // The client certificate and key file names for a host (the first rule naming it exactly); both
  // empty when no rule names it. False when out of memory.
  bool GetClientSSLCertificateInfo(const char* host, KXString* certificate, KXString* key);
  // Downloads the root movie for the request: 3 for HTTP 200, 12 for 404 or a failed request,
  // 13 for any other status, 11 when the watchdog refused the movie's memory.
  uint32_t LoadRemoteData(SWFLoadRequest* request);

  // The engine's URL streams (VireoURLStream.cpp); the newest at index 0.
  KXArray<VireoURLStream*>& GetURLStreams() { return m_urlStreams; }
  PX_Object* GetPlayer() const { return m_player; }
  kx::core::IKXKernel* GetKernel() const { return m_kernel; }
  // The stream with the id, searched from the last entry to the first; null when none has it.
  VireoURLStream* FindURLStream(uint16_t id, uint32_t* index);
  // One pass of the streams' state machines, repeated until no stream makes progress.
  void ServiceURLStreams();
  URLStreamEngine* GetURLStreamEngine() { return &m_urlStreamEngine; }

  // The sound set-up of the Load handling; false (logged) leaves the movie without sound.
  bool InitializeSound();

  // The frame loop (VireoMainstageLoop.cpp).
  void DoOneGlintFrame();
  // Flushes the tick's dirty rectangle of the render plane and tells the listener.
  void FlushDirtyRect();
  void FollowMovieClock();
  // True when the queue's next message is the owner's input.
  bool InputWaiting();
  void ServiceVireoStateMachine();
  // The socket manager's step of the service pass.
  void ServiceXMLSockets();
  int64_t CalculateDoPlayLoopTimeout();
  void TraceDoPlayStats(const DoPlayStats& stats);
  const DoPlayStats& GetRunningStats() const { return m_stats; }

 private:
  VireoMainstage(kx::core::IKXKernel* kernel, kx::marquee::StageWindow* window, kx::core::IFileSystem* fileSystem);
  bool Start();

  static void ThreadEntry(void* argument);
  void ThreadProc();
  void RunTickLoop();
  void WaitForAndDispatchMessage(int64_t timeout);
  void DrainQueue();

  void HandleConfigureMessage(const kx::core::glintlib::GlintInstanceParameters* parameters);
  bool ConfigureLocalFile();
  const char* FindMovieQuery(const char* path);
  bool AssignMovieURL(const char* path, const char* query);
  void HandleLoadMessage();
  uint32_t LoadLocalFile();
  bool ConfigureDownload();
  uint32_t LoadDownload();
  bool BuildClientCertificateTable(const char* text);
  void FreeClientCertificateTable();
  uint32_t CreateAndSetUpPlayer();
  void FailLoad(uint32_t status);
  void HandleSetRenderPlaneMessage(kx::marquee::Plane* plane);
  void HandlePlayMessage();
  void HandlePauseMessage();
  void HandleStopMessage();
  void HandleUserInput(kx::core::KXMessage* message);
  // Fills the key with the engine's code for a framework key; false when that code is 0 (the
  // key is dropped).
  bool TranslateKey(uint32_t keyCode, ZI_KeyId* key) const;
  void PostInput(const UserInputEvent& event);
  // Reads the engine's text entry for GetTextEntry (player thread).
  void NoteTextEntry();

  // The key table and the key map file that overrides it (VireoMainstageKeyMap.cpp).
  void LoadKeyMap();
  bool LoadKeyMapEntry(kx::core::IXMLReader* reader, const kx::core::XMLElement* entry);

  bool IsStatusIn(uint32_t low, uint32_t high);
  bool StartsWith(const char* text, const char* prefix) const;

  kx::core::IKXKernel* m_kernel;
  kx::marquee::StageWindow* m_window;
  kx::core::KXMutex* m_mutex = nullptr;
  uint32_t m_status = kx::marquee::kStatusNew;
  uint32_t m_fatalStatus = 0;
  uint32_t m_stageWidth = 0;
  uint32_t m_stageHeight = 0;
  double m_frameRate = 0;

  kx::core::KXThread* m_thread = nullptr;
  kx::core::KXQueue* m_queue = nullptr;
  std::atomic<bool> m_running{true};
  std::atomic<bool> m_alive{true};
  // The owner let the instance go while its movie was still downloading: the download's end is
  // no load error.
  std::atomic<bool> m_downloadAbandoned{false};
  bool m_threadStarted = false;
  bool m_lastDispatchWasInput = false;
  std::atomic<uint8_t> m_textEntry{kx::core::glintlib::kTextEntryNone};
  std::atomic<uint8_t> m_movieState{kx::core::glintlib::kMovieShowing};

  kx::core::glintlib::GlintInstanceParameters m_parameters;
  KXString m_canonicalURL;
  // Why a load failed, in words for its load-error line (empty: the line of its status alone).
  KXString m_loadFailure;
  void NoteLoadFailure(const char* words) { m_loadFailure.Assign(words); }
  KXString m_swfDirectory;
  KXString m_glintVars;

  kx::core::IFileSystem* m_fileSystem;
  kx::core::IFile* m_file = nullptr;
  HttpConnection* m_http = nullptr;
  uint8_t* m_swfData = nullptr;
  uint32_t m_swfLength = 0;
  void* m_engineBlock = nullptr;
  PX_Object* m_player = nullptr;

  kx::marquee::MemoryWatchdog* m_watchdog = nullptr;
  SimpleMemoryWatchdog* m_ownWatchdog = nullptr;
  void* m_tickPixels = nullptr;

  kx::ddk::IGraphicsDriver* m_graphicsDriver = nullptr;
  kx::core::IKXModule* m_rtmpDigest = nullptr;
  kx::core::RTMPDigestState m_rtmpDigestState = {};
  kx::core::IKXModule* m_procHost = nullptr;
  kx::core::IKXModule* m_soundOutputModule = nullptr;
  kx::core::IKXModule* m_audioDecoder = nullptr;
  kx::core::IKXModule* m_frameDecoder = nullptr;
  kx::core::IKXModule* m_streamPlayer = nullptr;
  kx::core::IKXModule* m_urlOps = nullptr;
  MarqueeSIManager* m_siManager = nullptr;
  VireoImageDecoderManager* m_imageDecoders = nullptr;
  VireoXMLSocketManager* m_xmlSockets = nullptr;
  VireoSharedObject::RequestArray* m_sharedObjects = nullptr;
  StageSound* m_sound = nullptr;
  // The movie's time while running free (the frames played at the movie's rate), read by the
  // stream players' threads.
  class MovieClock final : public kx::ddk::streamplayer::PlayerClock {
   public:
    kx::ddk::streamplayer::Time Now() override { return m_now.load(); }
    void Set(kx::ddk::streamplayer::Time now) {
      if (now > m_now.load()) m_now.store(now);
    }

   private:
    std::atomic<kx::ddk::streamplayer::Time> m_now{0};
  };
  MovieClock m_movieClock;

  ExtensionHost m_extensions;

  // One client-certificate rule: the host, the certificate file name and the optional key file
  // name (relative to the base directory).
  struct ClientCertEntry {
    KXString host;
    KXString certificate;
    KXString key;
  };
  KXArray<ClientCertEntry*> m_clientCerts;
  KXArray<VireoURLStream*> m_urlStreams;

  class PlayerURLStreamEngine final : public URLStreamEngine {
   public:
    explicit PlayerURLStreamEngine(VireoMainstage* stage) : m_stage(stage) {}
    ZI_NetworkBufferInfo* Opened(uint16_t id, const ZI_URLStreamHeaderInfo* headers, int16_t* ok) override;
    ZI_NetworkBufferInfo* DataLoaded(uint16_t id, ZI_NetworkBufferInfo* buffer) override;
    void SetFinalURL(uint16_t id, const char* url, uint32_t value) override;
    void Closed(uint16_t id, int32_t kind, int32_t httpStatus) override;

   private:
    VireoMainstage* m_stage;
  };
  PlayerURLStreamEngine m_urlStreamEngine{this};

  // Framework key code to engine key code, rebuilt at Configure; keys it lacks pass unchanged.
  KXHashTable m_keyTable;

  DoPlayPacing m_pacing;
  DoPlayStats m_stats;
  // Frames the movie has shown since it started (0 before its first frame).
  uint32_t m_framesPlayed = 0;
  uint32_t m_ticksPlayed = 0;  // counted up to the ticks a movie's first frame may take
  DoPlayStats m_lastReport;
  int64_t m_loopStart = 0;
  bool m_loading = false;
};

}  // namespace glint

#endif
