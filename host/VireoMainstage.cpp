// The stage instance: construction and destruction, the owner's operations, the message
// protocol, and the Configure, Load, SetRenderPlane, transport and input handling on the
// player thread.
#include "VireoMainstage.h"

#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "HttpConnection.h"
#include "KXMemory.h"
#include "KXTokenArray.h"
#include "CurlSupport.h"
#include "VireoURLStream.h"
#include "ZI_Fncs.h"
#include "kx/core/IURLOps.h"

namespace glint {

using kx::core::KXMessage;
using kx::core::glintlib::GlintInstanceParameters;
namespace marquee = kx::marquee;

namespace {

const char* const kLogTag = "QVMSTG";
const char* const kThreadName = "VireoMainstage";
const int32_t kThreadPriority = 192;
const size_t kExtraStackBytes = 16384;

const uint32_t kKeyDownEvent = 16;
const uint32_t kKeyUpEvent = 17;
const uint32_t kKeyPressEvent = 18;
const uint32_t kMouseDownEvent = 32;
const uint32_t kMouseUpEvent = 33;
const uint32_t kMouseMoveEvent = 34;

// A SWF signature ("FWS" or "CWS") with a version above the newest the engine plays.
bool IsNewerMovie(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4 || (data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S')
    return false;
  return data[3] > ZI_HIGHEST_SWF_VERSION;
}

// The frame rate of a movie's header (8.8 fixed point after the stage rectangle), read from the
// movie's bytes (inflating the start of a compressed one); 0 when it cannot be read.
double FrameRateOf(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 9 || data[1] != 'W' || data[2] != 'S') return 0;
  uint8_t head[32];
  uint32_t available = 0;
  if (data[0] == 'F') {
    available = length - 8 < sizeof head ? length - 8 : uint32_t(sizeof head);
    memcpy(head, data + 8, available);
  } else if (data[0] == 'C') {
    z_stream stream = z_stream();
    if (inflateInit(&stream) != Z_OK) return 0;
    stream.next_in = const_cast<uint8_t*>(data + 8);
    stream.avail_in = length - 8;
    stream.next_out = head;
    stream.avail_out = sizeof head;
    inflate(&stream, Z_SYNC_FLUSH);
    available = uint32_t(sizeof head - stream.avail_out);
    inflateEnd(&stream);
  } else {
    return 0;
  }
  if (available < 1) return 0;
  uint32_t bits = head[0] >> 3;
  uint32_t rectBytes = (5 + 4 * bits + 7) / 8;
  if (rectBytes + 2 > available) return 0;
  return head[rectBytes + 1] + head[rectBytes] / 256.0;
}

// Listener notice on entering each status; -1 for none.
int StatusNotice(uint32_t status) {
  switch (status) {
    case marquee::kStatusLoaded:
      return kx::core::glintlib::kNoticeLoaded;
    case marquee::kStatusPlaying:
      return kx::core::glintlib::kNoticePlaying;
    case marquee::kStatusPaused:
      return kx::core::glintlib::kNoticePaused;
    case marquee::kStatusReserved7:
      return kx::core::glintlib::kNoticeStatus7;
    default:
      return marquee::IsTerminalStatus(status) ? kx::core::glintlib::kNoticeEnded : -1;
  }
}

void LogError(const char* text) { __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s", text); }

// The load-error line of a failed load's status, or null.
const char* LoadErrorLine(uint32_t status) {
  switch (status) {
    case marquee::kStatusOutOfMemory:
      return "RED ALERT: Glint instance load error: Not enough memory.";
    case marquee::kStatusInvalidURL:
      return "YELLOW ALERT: Glint instance load error: Invalid URL.";
    case marquee::kStatusStartupFailure:
      return "RED ALERT: Glint instance startup failure.";
    case marquee::kStatusCorruptMovie:
      return "YELLOW ALERT: Glint instance load error: Corrupt movie.";
    default:
      return nullptr;
  }
}

}  // namespace

VireoMainstage* VireoMainstage::Create(marquee::StageWindow* window, kx::core::IFileSystem* fileSystem) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel == nullptr) return nullptr;
  VireoMainstage* stage = KX_NEW VireoMainstage(kernel, window, fileSystem);
  if (stage == nullptr) return nullptr;
  if (!stage->Start()) {
    KXDelete(stage);
    return nullptr;
  }
  return stage;
}

VireoMainstage::VireoMainstage(kx::core::IKXKernel* kernel, marquee::StageWindow* window,
                               kx::core::IFileSystem* fileSystem)
    : m_kernel(kernel), m_window(window), m_parameters(), m_fileSystem(fileSystem), m_extensions(window) {
  m_mutex = m_kernel->CreateMutex();
  m_graphicsDriver = static_cast<kx::ddk::IGraphicsDriver*>(m_kernel->AcquireModule("IGraphicsDriver"));
  m_rtmpDigest = m_kernel->AcquireModule("IRTMPDigest");
  m_thread = m_kernel->CreateThread();
  m_queue = m_kernel->CreateQueue();
  m_imageDecoders = KX_NEW VireoImageDecoderManager(m_kernel, this);
  m_xmlSockets = KX_NEW VireoXMLSocketManager(m_kernel);
  m_sharedObjects = KX_NEW VireoSharedObject::RequestArray();
  m_siManager = KX_NEW MarqueeSIManager(m_kernel);
  m_sound = KX_NEW StageSound(m_kernel, m_window);
  if (m_siManager != nullptr) m_siManager->InitializeSIFunctionTable(false, m_rtmpDigest != nullptr);
}

bool VireoMainstage::Start() {
  if (m_mutex == nullptr || m_thread == nullptr || m_queue == nullptr || m_siManager == nullptr ||
      m_imageDecoders == nullptr || m_sound == nullptr || m_xmlSockets == nullptr || m_sharedObjects == nullptr)
    return false;
  m_kernel->SetThreadPriority(m_thread, kThreadPriority);
  m_kernel->SetThreadStackSize(m_thread, m_kernel->GetThreadStackSize(m_thread) + kExtraStackBytes);
  m_threadStarted =
      m_kernel->StartThread(m_thread, kThreadName, &VireoMainstage::ThreadEntry, this) == kx::core::KXError_OK;
  return m_threadStarted;
}

VireoMainstage::~VireoMainstage() {
  // A download in progress ends at once, so that the player thread can take the quit message.
  if (m_http != nullptr) {
    m_downloadAbandoned = true;
    m_http->RequestStop();
  }
  if (m_thread != nullptr) {
    if (m_threadStarted) {
      m_kernel->PostMessage(m_queue, kQuitMessage, nullptr);
      m_kernel->JoinThread(m_thread, kx::core::kKXTimeInfinite);
    }
    m_kernel->DestroyThread(m_thread);
  }
  // Its planes come from the graphics driver, released below.
  KXDelete(m_imageDecoders);
  // Its sockets close with it; the player that used them is gone already.
  KXDelete(m_xmlSockets);
  // Its output comes from the sound module, released below.
  KXDelete(m_sound);
  // Requests still queued are freed; its LocalConnection segments go back to the process host
  // module, released below.
  KXDelete(m_sharedObjects);
  if (m_file != nullptr) {
    if (m_swfData != nullptr && !m_file->IsDataMapped()) m_watchdog->Free(m_swfData, __FILE__, __LINE__);
    m_fileSystem->ReleaseFile(m_file);
  } else if (m_http != nullptr) {
    KXDelete(m_http);
    if (m_swfData != nullptr) m_watchdog->Free(m_swfData, __FILE__, __LINE__);
  }
  m_swfData = nullptr;
  // Their workers are joined; none calls the engine, which is gone by now.
  for (uint32_t i = 0; i < m_urlStreams.GetLength(); ++i) KXDelete(m_urlStreams[i]);
  m_urlStreams.SetSize(0);
  FreeClientCertificateTable();
  kx::core::IKXModule* modules[] = {m_procHost,     m_graphicsDriver, m_soundOutputModule,
                                    m_audioDecoder, m_frameDecoder,   m_streamPlayer,
                                    m_urlOps,       m_rtmpDigest};
  for (kx::core::IKXModule* module : modules) {
    if (module != nullptr) m_kernel->ReleaseModule(module);
  }
  if (m_queue != nullptr) m_kernel->DestroyQueue(m_queue);
  if (m_mutex != nullptr) m_kernel->DestroyMutex(m_mutex);
  if (m_engineBlock != nullptr) m_watchdog->Free(m_engineBlock, __FILE__, __LINE__);
  KXDelete(m_ownWatchdog);
  KXDelete(m_siManager);
}

// ---- the owner's operations ----

bool VireoMainstage::IsStatusIn(uint32_t low, uint32_t high) {
  uint32_t status = GetStatus();
  return status >= low && status <= high;
}

marquee::StatusCode VireoMainstage::GetStatus() {
  m_kernel->LockMutex(m_mutex);
  uint32_t status = m_status;
  m_kernel->UnlockMutex(m_mutex);
  return static_cast<marquee::StatusCode>(status);
}

void VireoMainstage::GetSWFStageDims(uint32_t* width, uint32_t* height) {
  m_kernel->LockMutex(m_mutex);
  *width = m_stageWidth;
  *height = m_stageHeight;
  m_kernel->UnlockMutex(m_mutex);
}

double VireoMainstage::GetSWFFrameRate() {
  m_kernel->LockMutex(m_mutex);
  double rate = m_frameRate;
  m_kernel->UnlockMutex(m_mutex);
  return rate;
}

bool VireoMainstage::Configure(const GlintInstanceParameters& parameters) {
  m_kernel->SendMessage(m_queue, kConfigureMessage, const_cast<GlintInstanceParameters*>(&parameters));
  return GetStatus() == marquee::kStatusConfigured;
}

bool VireoMainstage::SetRenderPlane(marquee::Plane* plane) {
  if (GetStatus() != marquee::kStatusLoaded) return false;
  m_kernel->SendMessage(m_queue, kSetRenderPlaneMessage, plane);
  return GetStatus() == marquee::kStatusRenderPlaneSet;
}

// Classes are taken after Configure and before loading, or once loaded before playing: the
// engine asks for them once, when its scripts first start.
bool VireoMainstage::RegisterExtensionClass(const marquee::ASExtensionClassInfo& info) {
  m_kernel->LockMutex(m_mutex);
  bool open = m_status == marquee::kStatusConfigured || m_status == marquee::kStatusLoaded ||
              m_status == marquee::kStatusRenderPlaneSet;
  bool accepted = open && m_extensions.RegisterExtensionClass(info);
  m_kernel->UnlockMutex(m_mutex);
  return accepted;
}

PluginInfo* VireoMainstage::GetPluginInfo() {
  m_kernel->LockMutex(m_mutex);
  PluginInfo* plugin = m_extensions.GetPluginInfo();
  m_kernel->UnlockMutex(m_mutex);
  return plugin;
}

bool VireoMainstage::Load() {
  if (GetStatus() != marquee::kStatusConfigured) return false;
  m_kernel->SendMessage(m_queue, kLoadMessage, nullptr);
  uint32_t status = GetStatus();
  return status == marquee::kStatusLoaded || status == marquee::kStatusRenderPlaneSet;
}

bool VireoMainstage::LoadAsync() {
  if (GetStatus() != marquee::kStatusConfigured) return false;
  m_kernel->PostMessage(m_queue, kLoadAsyncMessage, nullptr);
  return true;
}

bool VireoMainstage::Play() {
  if (!IsStatusIn(marquee::kStatusRenderPlaneSet, marquee::kStatusReserved7)) return false;
  m_kernel->SendMessage(m_queue, kPlayMessage, nullptr);
  return true;
}

bool VireoMainstage::Pause() {
  if (!IsStatusIn(marquee::kStatusRenderPlaneSet, marquee::kStatusReserved7)) return false;
  m_kernel->PostMessage(m_queue, kPauseMessage, nullptr);
  return true;
}

bool VireoMainstage::Stop() {
  if (!IsStatusIn(marquee::kStatusRenderPlaneSet, marquee::kStatusReserved7)) return false;
  m_kernel->PostMessage(m_queue, kStopMessage, nullptr);
  return true;
}

bool VireoMainstage::Terminate() {
  if (marquee::IsTerminalStatus(GetStatus())) return false;
  Stop();
  m_kernel->PostMessage(m_queue, kTerminateMessage, nullptr);
  return true;
}

void VireoMainstage::PostInput(const UserInputEvent& event) {
  UserInputEvent* copy = KX_NEW UserInputEvent(event);
  if (copy == nullptr) return;
  if (m_kernel->PostMessage(m_queue, kUserInputMessage, copy) != kx::core::KXError_OK) KXDelete(copy);
}

void VireoMainstage::DispatchKeyDown(uint32_t keyCode) { PostInput({kInputKeyDown, keyCode, 0, 0, 0, 0, 0}); }

void VireoMainstage::DispatchKeyUp(uint32_t keyCode) { PostInput({kInputKeyUp, keyCode, 0, 0, 0, 0, 0}); }

void VireoMainstage::DispatchMouseButtonDown(uint32_t button, uint16_t x, uint16_t y) {
  PostInput({kInputButtonDown, 0, button, x, y, 0, 0});
}

void VireoMainstage::DispatchMouseButtonUp(uint32_t button, uint16_t x, uint16_t y) {
  PostInput({kInputButtonUp, 0, button, x, y, 0, 0});
}

void VireoMainstage::DispatchMouseMove(uint16_t x, uint16_t y) { PostInput({kInputMouseMove, 0, 0, x, y, 0, 0}); }

void VireoMainstage::DispatchScrollWheelScroll(uint32_t direction, uint16_t amount) {
  PostInput({kInputWheel, 0, 0, 0, 0, direction, amount});
}

// ---- services for the callbacks ----

void* VireoMainstage::WatchdogAlloc(size_t bytes) {
  return m_watchdog != nullptr ? m_watchdog->Alloc(bytes, __FILE__, __LINE__) : nullptr;
}

void VireoMainstage::WatchdogFree(void* block) {
  if (m_watchdog != nullptr && block != nullptr) m_watchdog->Free(block, __FILE__, __LINE__);
}

uint32_t VireoMainstage::GetRootLevelFrameInterval(PX_Object* player) {
  return Marquee_ZI_GetRootLevelFrameInterval(player);
}

void VireoMainstage::SetGlintTimingIntervals(int64_t tickInterval, int64_t frameInterval) {
  m_pacing.tickInterval = tickInterval;
  m_pacing.frameInterval = frameInterval;
}

void* VireoMainstage::LockRenderPlaneForTick() {
  if (m_parameters.renderPlane == nullptr) return nullptr;
  m_tickPixels = m_parameters.renderPlane->Lock();
  return m_tickPixels;
}

void VireoMainstage::GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  if (m_graphicsDriver != nullptr) m_graphicsDriver->GetMaxOutputPlaneDims(width, height);
}

marquee::Plane* VireoMainstage::GetOutputPlane() const {
  return m_window != nullptr ? m_window->GetOutputPlane() : nullptr;
}

marquee::Plane* VireoMainstage::CreateOffscreenPlane(uint32_t width, uint32_t height, marquee::ColorFormat format) {
  if (m_graphicsDriver == nullptr) return nullptr;
  return m_graphicsDriver->CreateOffscreenPlane(m_parameters.planeName != nullptr ? m_parameters.planeName : "", width,
                                                height, format);
}

void VireoMainstage::DestroyOffscreenPlane(marquee::Plane* plane) {
  if (m_graphicsDriver != nullptr) m_graphicsDriver->DestroyPlane(plane);
}

kx::core::IKXModule* VireoMainstage::AcquireOnDemand(kx::core::IKXModule** slot, const char* name) {
  if (*slot == nullptr) {
    *slot = m_kernel->AcquireModule(name);
    if (*slot == nullptr)
      __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                          "RED ALERT: VireoMainstage::AcquireOnDemand() failed to acquire %s\n", name);
  }
  return *slot;
}

bool VireoMainstage::InitializeSound() {
  return m_sound->Initialize(m_player, static_cast<kx::ddk::IQV31NativeSoundOutput*>(GetIQV31NativeSoundOutput()));
}

void VireoMainstage::NotifyOnActivate() { m_sound->NotifyOnActivate(); }

void VireoMainstage::SetStatusAndNotify(uint32_t status) {
  m_kernel->LockMutex(m_mutex);
  m_status = status;
  m_kernel->UnlockMutex(m_mutex);
  int notice = StatusNotice(status);
  if (notice >= 0 && m_parameters.listener != nullptr) m_parameters.listener->OnStatusNotice(uint8_t(notice));
}

void VireoMainstage::SetFatalErrorStatus(uint32_t status) {
  if (m_fatalStatus == 0) m_fatalStatus = status;
  m_running = false;
}

void VireoMainstage::OnVireoErrorCode(int16_t code) {
  kx::core::glintlib::GlintInstanceListener* listener = m_parameters.listener;
  if (m_loading) {
    switch (code) {
      case ZI_ErrorOutOfMemory:
        LogError("RED ALERT: Glint instance load error: Not enough memory.\n");
        SetFatalErrorStatus(marquee::kStatusOutOfMemory);
        return;
      case ZI_ErrorCorruptData:
        LogError("RED ALERT: Glint instance load error: Corrupt movie.\n");
        SetFatalErrorStatus(marquee::kStatusCorruptMovie);
        return;
      case ZI_ErrorSWFVersion:
      case ZI_ErrorNewerScriptEngine:
        if (m_parameters.placeholderFlag != 0) {
          LogError("YELLOW ALERT: Rendering placeholder for unsupported version.\n");
          if (listener != nullptr) listener->OnStatusNotice(kx::core::glintlib::kNoticePlaceholderShown);
          return;
        }
        LogError("RED ALERT: Glint instance load error: Unsupported version.\n");
        SetFatalErrorStatus(marquee::kStatusUnsupportedVersion);
        return;
      default:
        SetFatalErrorStatus(marquee::kStatusCorruptMovie);
        return;
    }
  }
  switch (code) {
    case ZI_ErrorOutOfMemory:
      LogError("RED ALERT: Glint instance exited abnormally: Out of memory or memory limit reached.\n");
      SetFatalErrorStatus(marquee::kStatusOutOfMemory);
      return;
    case ZI_ErrorScriptStackLimit:
    case ZI_ErrorMovieStream:
      LogError("RED ALERT: Glint instance exited abnormally: Fatal playback error.\n");
      SetFatalErrorStatus(marquee::kStatusFatalPlaybackError);
      return;
    case ZI_ErrorCorruptData:
      LogError("RED ALERT: Glint instance exited abnormally: Corrupt movie.\n");
      SetFatalErrorStatus(marquee::kStatusCorruptMovie);
      return;
    case ZI_ErrorScriptTooLong:
      LogError("YELLOW ALERT: Glint instance disabled run-away ActionScript processing!\n");
      if (listener != nullptr) listener->OnStatusNotice(kx::core::glintlib::kNoticeRunawayScriptStopped);
      return;
    case ZI_ErrorImageDecode:
    case ZI_ErrorSound:
    case ZI_ErrorImageOutOfMemory:
    case ZI_ErrorNetworkOutOfMemory:
    case ZI_ErrorNewerScriptEngine:
      LogError("YELLOW ALERT: Continuing from Glint instance content error.\n");
      if (listener != nullptr) listener->OnStatusNotice(kx::core::glintlib::kNoticeContentError);
      return;
    default:
      return;
  }
}

// ---- the player thread ----

void VireoMainstage::ThreadEntry(void* argument) { static_cast<VireoMainstage*>(argument)->ThreadProc(); }

// A Terminate before Play also ends the wait for the first Play, so that the instance reaches
// its terminal status instead of waiting for a Play that can no longer come.
void VireoMainstage::ThreadProc() {
  while (m_alive && m_running && GetStatus() != marquee::kStatusPlaying)
    WaitForAndDispatchMessage(kx::core::kKXTimeInfinite);
  if (m_running && GetStatus() == marquee::kStatusPlaying) RunTickLoop();
  if (m_player != nullptr) {
    // Requests still decoding read the engine's data and write into its buffers.
    m_imageDecoders->CancelAllRequests();
    // The recording ends with the last frame played, whenever the player gets here.
    m_sound->EndRecording(m_framesPlayed);
    // So do the sound output and the device sound emulator.
    m_sound->ReleaseSoundObjects();
    // And the URL streams' workers, into buffers lent to them.
    VireoURLStream::WithdrawAllBuffers(this);
    ZI_DestroyPlayer(m_player);
    // The player's last writes (its shared objects at its end) are stored; nothing is answered.
    m_sharedObjects->IterateState(nullptr, true);
    m_player = nullptr;
  }
  if (m_alive && !marquee::IsTerminalStatus(GetStatus()))
    SetStatusAndNotify(m_fatalStatus != 0 ? m_fatalStatus : uint32_t(marquee::kStatusTerminated));
  if ((m_parameters.traceFlags &
       (kx::core::glintlib::kGlintTraceStatistics | kx::core::glintlib::kGlintTraceStatisticsDetail)) != 0) {
    m_kernel->Trace("OVERALL STATS --\n");
    DoPlayStats overall = m_stats;
    overall.time = m_pacing.serviceEnd - m_loopStart;
    TraceDoPlayStats(overall);
  }
  while (m_alive) WaitForAndDispatchMessage(kx::core::kKXTimeInfinite);
  DrainQueue();
}

void VireoMainstage::DrainQueue() {
  for (;;) {
    KXMessage* message = m_kernel->WaitMessage(m_queue, 0);
    if (message == nullptr) return;
    if (message->type == kUserInputMessage) KXDelete(static_cast<UserInputEvent*>(message->payload));
    m_kernel->ReleaseMessage(m_queue, message);
  }
}

void VireoMainstage::WaitForAndDispatchMessage(int64_t timeout) {
  if (m_lastDispatchWasInput && m_kernel->GetMessageCount(m_queue) != 0) {
    KXMessage* head = m_kernel->PeekMessage(m_queue, 0);
    if (head != nullptr && head->type == kUserInputMessage) {
      m_lastDispatchWasInput = false;
      return;
    }
  }
  m_lastDispatchWasInput = false;
  // A free-running loop asks for no wait at all: an empty queue is not waited on.
  if (timeout == 0 && m_kernel->GetMessageCount(m_queue) == 0) return;
  KXMessage* message = m_kernel->WaitMessage(m_queue, timeout);
  if (message == nullptr) return;
  switch (message->type) {
    case kConfigureMessage:
      HandleConfigureMessage(static_cast<const GlintInstanceParameters*>(message->payload));
      break;
    case kLoadAsyncMessage:
      if (GetStatus() == marquee::kStatusConfigured) SetStatusAndNotify(marquee::kStatusLoading);
      HandleLoadMessage();
      break;
    case kLoadMessage:
      HandleLoadMessage();
      break;
    case kSetRenderPlaneMessage:
      HandleSetRenderPlaneMessage(static_cast<marquee::Plane*>(message->payload));
      break;
    case kPlayMessage:
      HandlePlayMessage();
      break;
    case kPauseMessage:
      HandlePauseMessage();
      break;
    case kStopMessage:
      HandleStopMessage();
      break;
    case kTerminateMessage:
      m_running = false;
      break;
    case kUserInputMessage:
      HandleUserInput(message);
      m_lastDispatchWasInput = true;
      return;
    case kQuitMessage:
      m_running = false;
      m_alive = false;
      break;
    default:
      break;
  }
  m_kernel->ReleaseMessage(m_queue, message);
}

// ---- Configure ----

bool VireoMainstage::StartsWith(const char* text, const char* prefix) const {
  return m_kernel->StrNCmp(text, prefix, m_kernel->StrLen(prefix)) == 0;
}

void VireoMainstage::HandleConfigureMessage(const GlintInstanceParameters* parameters) {
  if (GetStatus() != marquee::kStatusNew) return;
  m_parameters = *parameters;
  m_watchdog = m_window != nullptr ? m_window->GetMemoryWatchdog() : nullptr;
  if (m_watchdog == nullptr) {
    if (m_ownWatchdog == nullptr) m_ownWatchdog = KX_NEW SimpleMemoryWatchdog(m_kernel);
    m_watchdog = m_ownWatchdog;
  }
  bool configured = m_watchdog != nullptr && m_parameters.swfURL != nullptr &&
                    m_extensions.Filter().ProcessAndVerifyASExtentionsFilter(m_parameters.extensionFilter) &&
                    ConfigureLocalFile();
  if (configured) configured = BuildClientCertificateTable(m_parameters.clientCertificates);
  if (configured) {
    const char* vars = m_parameters.glintVars;
    configured = m_glintVars.Assign(vars);
    if (vars != nullptr) m_parameters.glintVars = m_glintVars.GetText();
  }
  if (!configured) {
    if (m_file != nullptr) m_fileSystem->ReleaseFile(m_file);
    m_file = nullptr;
    KXDelete(m_http);
    m_http = nullptr;
    m_running = false;
    SetStatusAndNotify(marquee::kStatusConfigureFailed);
    return;
  }
  LoadKeyMap();
  SetStatusAndNotify(marquee::kStatusConfigured);
}

// Only the exact lower-case schemes "http://" and "https://" select a download: anything else
// is a path.
bool VireoMainstage::ConfigureLocalFile() {
  if (m_file != nullptr || m_http != nullptr) {
    LogError("RED ALERT: VireoMainstage::HandleConfigureMessage() encountered non-NULL m_pFile\n");
    return false;
  }
  const char* url = m_parameters.swfURL;
  if (StartsWith(url, "http://") || StartsWith(url, "https://")) return ConfigureDownload();
  if (m_fileSystem == nullptr || (m_file = m_fileSystem->CreateFile()) == nullptr) {
    LogError("RED ALERT: VireoMainstage::HandleConfigureMessage() failed to create m_pFile\n");
    return false;
  }
  if (m_file->SetPath(url) != kx::core::KXError_OK) return false;
  const char* query = m_file->Exists() && !m_file->IsDirectory() ? nullptr : FindMovieQuery(url);
  if (!AssignMovieURL(m_file->GetFullPath(), query) || !m_swfDirectory.Assign(m_file->GetDirectory())) return false;
  m_parameters.swfURL = m_canonicalURL.GetText();
  return true;
}

// The movie's URL: the file's full path with each '?' in it written "%3F", so that only a query
// given after the file name reads as one, then that query.
bool VireoMainstage::AssignMovieURL(const char* path, const char* query) {
  if (!m_canonicalURL.Assign("")) return false;
  char character[2] = {0, 0};
  for (const char* at = path; *at != '\0'; ++at) {
    character[0] = *at;
    if (!m_canonicalURL.Append(*at == '?' ? "%3F" : character)) return false;
  }
  return query == nullptr || (m_canonicalURL.Append("?") && m_canonicalURL.Append(query));
}

// A path may carry a query, as a URL does ("movie.swf?a=1&b=2"): the movie's URL keeps it and
// the movie takes its variables from it. A path that names a file as it stands is that file, '?'
// and all; otherwise the first '?' whose text before it names an existing file ends the path. The
// file is then set to that path and the query (after the '?') is answered; null when no '?' does.
const char* VireoMainstage::FindMovieQuery(const char* path) {
  const uint32_t length = m_kernel->StrLen(path);
  KXArray<char> prefix(length + 1);
  if (!prefix.SetSize(length + 1)) return nullptr;
  for (uint32_t mark = 0; mark < length; ++mark) {
    if (path[mark] != '?') continue;
    for (uint32_t i = 0; i < mark; ++i) prefix[i] = path[i];
    prefix[mark] = '\0';
    if (mark > 0 && m_file->SetPath(prefix.GetData()) == kx::core::KXError_OK && m_file->Exists() &&
        !m_file->IsDirectory())
      return path + mark + 1;
  }
  // None names a file: the whole path stands, and the load reports it missing.
  m_file->SetPath(path);
  return nullptr;
}

// The movie is downloaded at Load; its URL is taken in canonical form (the text unchanged when
// the URL module is missing). A URL that holds control bytes could start a header line of its
// own in the request, and is refused.
bool VireoMainstage::ConfigureDownload() {
  const char* url = m_parameters.swfURL;
  m_http = KX_NEW HttpConnection(m_kernel);
  if (m_http == nullptr) return false;
  auto* urlOps = static_cast<kx::core::IURLOps*>(GetIURLOps());
  bool assigned = false;
  if (urlOps == nullptr) {
    LogError("YELLOW ALERT: VireoMainstage::HandleConfigureMessage() failed to get IURLOps\n");
    assigned = m_canonicalURL.Assign(url);
  } else {
    size_t length = urlOps->CanonicalizeURL(url, nullptr, 0);
    KXArray<char> text(uint32_t(length + 1));
    if (length != 0 && length < UINT32_MAX && text.SetSize(uint32_t(length + 1))) {
      urlOps->CanonicalizeURL(url, text.GetData(), length + 1);
      assigned = m_canonicalURL.Assign(text.GetData());
    }
  }
  if (!assigned || HoldsControlBytes(m_canonicalURL.GetText())) {
    LogError("YELLOW ALERT: VireoMainstage::HandleConfigureMessage() refused the movie's URL\n");
    return false;
  }
  m_parameters.swfURL = m_canonicalURL.GetText();
  return m_swfDirectory.Assign("");
}

void VireoMainstage::FreeClientCertificateTable() {
  for (uint32_t i = 0; i < m_clientCerts.GetLength(); ++i) KXDelete(m_clientCerts[i]);
  m_clientCerts.SetSize(0);
}

// "[host^certificate^key][host^certificate]": each bracketed part one rule; parts with fewer than
// two fields are skipped. Each field passes through the URL module's text conversion; without
// the module the table stays empty. False only when out of memory.
bool VireoMainstage::BuildClientCertificateTable(const char* text) {
  FreeClientCertificateTable();
  if (text == nullptr || text[0] == '\0') return true;
  auto* urlOps = static_cast<kx::core::IURLOps*>(GetIURLOps());
  if (urlOps == nullptr) return true;
  KXTokenArray rules;
  if (!rules.Split(text, "[]")) return false;
  for (uint32_t i = 0; i < rules.GetLength(); ++i) {
    KXTokenArray fields;
    if (!fields.Split(rules[i], "^")) return false;
    if (fields.GetLength() < 2) continue;
    ClientCertEntry* entry = KX_NEW ClientCertEntry();
    if (entry == nullptr) return false;
    KXString* targets[] = {&entry->host, &entry->certificate, &entry->key};
    bool stored = true;
    for (uint32_t field = 0; field < 3 && field < fields.GetLength() && stored; ++field) {
      size_t length = urlOps->ConvertText(fields[field], nullptr, 0);
      KXArray<char> converted(uint32_t(length + 1));
      // A field the conversion refuses leaves the rule out.
      if (length == 0 || length >= UINT32_MAX || !converted.SetSize(uint32_t(length + 1))) {
        stored = false;
        break;
      }
      urlOps->ConvertText(fields[field], converted.GetData(), length + 1);
      stored = targets[field]->Assign(converted.GetData());
    }
    if (!stored || !m_clientCerts.Append(entry)) {
      KXDelete(entry);
      continue;
    }
  }
  return true;
}

bool VireoMainstage::GetClientSSLCertificateInfo(const char* host, KXString* certificate, KXString* key) {
  for (uint32_t i = 0; host != nullptr && i < m_clientCerts.GetLength(); ++i) {
    ClientCertEntry* entry = m_clientCerts[i];
    if (m_kernel->StrCmp(entry->host.GetText(), host) == 0)
      return certificate->Assign(entry->certificate.GetText()) && key->Assign(entry->key.GetText());
  }
  return certificate->Assign("") && key->Assign("");
}

// ---- Load ----

uint32_t VireoMainstage::LoadRemoteData(SWFLoadRequest* request) {
  NoteLoadFailure("the download could not start");
  if (request == nullptr || m_http == nullptr || !m_http->DoURLRequest(request)) return marquee::kStatusInvalidURL;
  if (m_kernel->WaitEvent(request->GetEvent(), kx::core::kKXTimeInfinite) == 0) return marquee::kStatusInvalidURL;
  // The owner stopped the download: what came of it is no movie to go on with.
  if (m_downloadAbandoned) return marquee::kStatusStartupFailure;
  if (request->OutOfMemory()) return marquee::kStatusOutOfMemory;
  char words[160];
  // A transfer that failed (cut by the redirect limit or the stall time-out, or by the network
  // or the server part way) is no movie, whatever status line came last: the bytes it left
  // would be refused as corrupt, blaming the movie for the network.
  if (request->TransferError() != 0 || request->CutByLimit()) {
    char failure[CURL_ERROR_SIZE + 96];
    DescribeTransferFailure(CURLcode(request->TransferError()), failure, sizeof failure);
    snprintf(words, sizeof words, "the download failed: %s", failure);
    NoteLoadFailure(words);
    return marquee::kStatusInvalidURL;
  }
  // A server's refusal is named with its status; a transfer that failed has said why already.
  int32_t answered = request->GetHttpStatus();
  snprintf(words, sizeof words, "the server answered %d", int(answered));
  NoteLoadFailure(words);
  if (answered >= 100 && answered != 200)
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "the server answered %d for %s\n", int(answered),
                        m_canonicalURL.GetText());
  switch (answered) {
    case 200:
      NoteLoadFailure("");
      return 3;
    case 404:
      return marquee::kStatusInvalidURL;
    default:
      if (answered >= 100) return marquee::kStatusStartupFailure;
      NoteLoadFailure("the download failed: no answer");
      return marquee::kStatusInvalidURL;
  }
}

// The whole movie is downloaded before the player is made. It runs under the URL it came from
// after redirects, so that it plays in that site's sandbox.
uint32_t VireoMainstage::LoadDownload() {
  SWFLoadRequest* request = KX_NEW SWFLoadRequest(m_kernel, m_watchdog, &m_swfData);
  if (request == nullptr) return marquee::kStatusOutOfMemory;
  uint32_t result = marquee::kStatusOutOfMemory;
  if (request->IsReady() && request->SetURL(m_canonicalURL.GetText())) result = LoadRemoteData(request);
  if (result == 3) {
    m_swfLength = request->GetLength();
    const char* finalURL = request->GetFinalURL();
    if (finalURL[0] != '\0' && !m_canonicalURL.Assign(finalURL)) result = marquee::kStatusOutOfMemory;
  }
  KXDelete(request);
  if (result != 3) return result;
  return m_running ? 0 : uint32_t(marquee::kStatusStartupFailure);
}

void VireoMainstage::HandleLoadMessage() {
  uint32_t status = GetStatus();
  if (status != marquee::kStatusConfigured && status != marquee::kStatusLoading) return;
  uint32_t failure = m_http != nullptr ? LoadDownload() : LoadLocalFile();
  if (failure == 0) failure = CreateAndSetUpPlayer();
  if (failure != 0) {
    FailLoad(failure);
    return;
  }
  SetStatusAndNotify(marquee::kStatusLoaded);
}

uint32_t VireoMainstage::LoadLocalFile() {
  uint64_t size = m_file->GetSize();
  NoteLoadFailure(!m_file->Exists()       ? "no such file"
                  : m_file->IsDirectory() ? "a directory, not a file"
                  : size == 0             ? "the file is empty"
                  : size > UINT32_MAX     ? "the file is larger than 4 GB"
                                          : "the file cannot be read");
  if (size == 0 || size > UINT32_MAX) return marquee::kStatusInvalidURL;
  if (m_file->GetMappedData() != nullptr) return marquee::kStatusInvalidURL;
  if (m_file->Open(kx::core::kKXFileRead) != kx::core::KXError_OK) return marquee::kStatusInvalidURL;
  m_swfData = static_cast<uint8_t*>(m_watchdog->Alloc(size_t(size), __FILE__, __LINE__));
  if (m_swfData == nullptr) {
    m_file->Close();
    return marquee::kStatusOutOfMemory;
  }
  size_t read = m_file->Read(m_swfData, size_t(size));
  m_file->Close();
  if (read == 0) return marquee::kStatusInvalidURL;
  // A file that shrank while it was read is taken at the length actually read.
  m_swfLength = uint32_t(read);
  NoteLoadFailure("");
  return 0;
}

uint32_t VireoMainstage::CreateAndSetUpPlayer() {
  void* scratch = m_watchdog->Alloc(kValidityScratchSize, __FILE__, __LINE__);
  if (scratch == nullptr) return marquee::kStatusOutOfMemory;
  int16_t validity = ZI_CheckSWFDataBufferValidity(m_swfData, m_swfLength, scratch, kValidityScratchSize);
  m_watchdog->Free(scratch, __FILE__, __LINE__);
  // A movie newer than the engine plays is not corrupt: the engine reports its version
  // (error 10) and loads the placeholder, and the owner learns why.
  if (validity <= 0 && !IsNewerMovie(m_swfData, m_swfLength)) return marquee::kStatusCorruptMovie;

  m_engineBlock = m_watchdog->Alloc(kEngineBlockSize, __FILE__, __LINE__);
  if (m_engineBlock == nullptr) return marquee::kStatusOutOfMemory;
  m_player = ZI_CreatePlayer(m_engineBlock, kEngineBlockSize, AsHostObject(this), m_siManager->GetSIFunctionTable(),
                             kPlayerCreateFlags);
  if (m_player == nullptr || !m_running) return marquee::kStatusStartupFailure;
  if (!InitializeSound())
    __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                        "VireoMainstage::WaitForLoadURLMessage() Failed to initialize sound driver!\n");

  // A user's text is drawn from the device font movie; a movie the engine refuses leaves only
  // the content's own fonts, which is no reason to stop.
  ZI_SetVectorFontMap(m_player, GetSansFontName(), GetSerifFontName(), GetTypewriterFontName());
  if (ZI_SetVectorFontData(m_player, const_cast<uint8_t*>(GetVectorFontData()), GetVectorFontDataSize()) == 0)
    LogError("RED ALERT: VireoMainstage::WaitForLoadURLMessage() failed calling ZI_SetVectorFontData\n");
  int32_t quality = m_parameters.qualityIndex;
  ZI_SetQuality(m_player, quality >= 0 && quality <= 2 ? quality : 1);
  const char* vars = m_parameters.glintVars;
  if (vars != nullptr && vars[0] != '\0') ZI_SetGlintVars(m_player, vars, 0);
  ZI_SetBackgroundAlpha(m_player, m_parameters.backgroundAlpha != 0 ? m_parameters.backgroundAlpha : 1, 0);
  ZI_SetLooping(m_player, 1);
  ZI_SetNativeCodePage(m_player, 1);

  m_loading = true;
  uint32_t taken =
      ZI_SetSWFDataBuffer(m_player, m_canonicalURL.GetText(), m_swfData, m_swfLength, 0, 0, GetSecurityValue());
  m_loading = false;
  if (taken == 0 || !m_running) return marquee::kStatusStartupFailure;

  int16_t width = 0;
  int16_t height = 0;
  ZI_GetSWFDimensions(m_player, &width, &height);
  if (width <= 0 || height <= 0) return marquee::kStatusCorruptMovie;
  m_kernel->LockMutex(m_mutex);
  m_stageWidth = uint32_t(width);
  m_stageHeight = uint32_t(height);
  m_frameRate = FrameRateOf(m_swfData, m_swfLength);
  m_kernel->UnlockMutex(m_mutex);
  return 0;
}

void VireoMainstage::FailLoad(uint32_t status) {
  m_running = false;
  if (m_fatalStatus != 0) status = m_fatalStatus;
  const char* line = m_downloadAbandoned ? nullptr : LoadErrorLine(status);
  // An invalid URL and a refused download say their own cause: the file is empty, the server
  // answered 404 or 500, the connection was refused... "Invalid URL." alone named none of them.
  const bool caused = status == marquee::kStatusInvalidURL || status == marquee::kStatusStartupFailure;
  if (line != nullptr && caused && !m_loadFailure.IsEmpty())
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s ALERT: Glint instance load error: %s.\n",
                        status == marquee::kStatusInvalidURL ? "YELLOW" : "RED", m_loadFailure.GetText());
  else if (line != nullptr)
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s\n", line);
  SetStatusAndNotify(status);
}

// ---- render plane, transport, input ----

void VireoMainstage::HandleSetRenderPlaneMessage(marquee::Plane* plane) {
  if (GetStatus() != marquee::kStatusLoaded) return;
  m_parameters.renderPlane = plane;
  int32_t result = -1;
  if (plane != nullptr)
    result = ZI_SetFrameBuffer(m_player, nullptr, int16_t(plane->GetWidth()), int16_t(plane->GetHeight()),
                               uint16_t(plane->GetStride()));
  if ((result & 0x8000) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                        "VireoMainstage::SetRenderPlaneAndRenderRect() - ZI_SetFrameBuffer failed\n");
    m_running = false;
    SetStatusAndNotify(marquee::kStatusFrameBufferRefused);
    return;
  }
  SetStatusAndNotify(marquee::kStatusRenderPlaneSet);
}

void VireoMainstage::HandlePlayMessage() {
  __android_log_print(ANDROID_LOG_DEBUG, kLogTag, "VireoMainstage::HandlePlayMessage");
  uint32_t status = GetStatus();
  if (status == marquee::kStatusRenderPlaneSet) {
    SetStatusAndNotify(marquee::kStatusPlaying);
  } else if (status == marquee::kStatusPaused) {
    ZI_Resume(m_player);
    SetStatusAndNotify(marquee::kStatusPlaying);
  }
}

void VireoMainstage::HandlePauseMessage() {
  __android_log_print(ANDROID_LOG_DEBUG, kLogTag, "VireoMainstage::HandlePauseMessage");
  if (GetStatus() != marquee::kStatusPlaying) return;
  ZI_Pause(m_player);
  SetStatusAndNotify(marquee::kStatusPaused);
}

void VireoMainstage::HandleStopMessage() {
  __android_log_print(ANDROID_LOG_DEBUG, kLogTag, "VireoMainstage::HandleStopMessage");
}

void VireoMainstage::HandleUserInput(KXMessage* message) {
  UserInputEvent* event = static_cast<UserInputEvent*>(message->payload);
  if (event->kind == kInputMouseMove) {
    // Moves waiting right behind this one are merged into the last of them.
    m_kernel->LockQueue(m_queue);
    for (;;) {
      KXMessage* head = m_kernel->PeekMessage(m_queue, 0);
      if (head == nullptr || head->type != kUserInputMessage ||
          static_cast<UserInputEvent*>(head->payload)->kind != kInputMouseMove)
        break;
      KXMessage* next = m_kernel->RemoveMessageAt(m_queue, 0);
      KXDelete(event);
      m_kernel->ReleaseMessage(m_queue, message);
      message = next;
      event = static_cast<UserInputEvent*>(message->payload);
    }
    m_kernel->UnlockQueue(m_queue);
  }
  bool playing = GetStatus() == marquee::kStatusPlaying && m_player != nullptr;
  if (playing) {
    switch (event->kind) {
      case kInputKeyDown: {
        ZI_KeyId key;
        if (TranslateKey(event->keyCode, &key)) {
          ZI_OfferKeyEvent(m_player, &key, kKeyDownEvent);
          ZI_OfferKeyEvent(m_player, &key, kKeyPressEvent);
        }
        break;
      }
      case kInputKeyUp: {
        ZI_KeyId key;
        TranslateKey(event->keyCode, &key);
        ZI_OfferKeyEvent(m_player, &key, kKeyUpEvent);
        break;
      }
      case kInputMouseMove:
        ZI_OfferMouseEvent(m_player, event->x, event->y, kMouseMoveEvent);
        break;
      case kInputButtonDown:
      case kInputButtonUp:
        if (event->button == 0)
          ZI_OfferMouseEvent(m_player, event->x, event->y,
                             event->kind == kInputButtonDown ? kMouseDownEvent : kMouseUpEvent);
        break;
      default:
        break;
    }
  }
  KXDelete(event);
  m_kernel->ReleaseMessage(m_queue, message);
  if (playing) NoteTextEntry();
  if (m_parameters.listener != nullptr) m_parameters.listener->OnInputHandled(InputWaiting());
}

void VireoMainstage::NoteTextEntry() {
  switch (ZI_GetTextEntryState(m_player)) {
    case ZI_TextEntryFieldSelected:
      m_textEntry = kx::core::glintlib::kTextEntryFieldSelected;
      break;
    case ZI_TextEntryFieldEditing:
      m_textEntry = kx::core::glintlib::kTextEntryFieldEditing;
      break;
    default:
      m_textEntry = kx::core::glintlib::kTextEntryNone;
      break;
  }
}

}  // namespace glint
