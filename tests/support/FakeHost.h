// A host for engine tests: it plays the part of the host behind the engine's callbacks,
// with a complete SI_Fncs table whose every slot records its calls, a clock the test sets,
// memory in 32 KB units that it can be told to refuse, iconv text conversion, and a record
// of every error the engine reports.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOST_H
#define VIREO_TESTS_SUPPORT_FAKEHOST_H

#include "public/SI_Fncs.h"
#include "support/FakeHostText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeHost {
 public:
  static constexpr size_t kUnitSize = 32768;

  // One call the engine made: group and slot of SI_Fncs (the extension is group
  // kExtensionGroup).
  struct Call {
    int group;
    int slot;
    bool operator==(const Call& other) const { return group == other.group && slot == other.slot; }
  };
  static constexpr int kExtensionGroup = SI_GroupCount;

  FakeHost();
  ~FakeHost();  // frees what the engine did not give back, so leak checks stay about the engine
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The host object handed to ZI_CreatePlayer; every callback finds this host through it.
  SI_HostObject* HostObject() { return reinterpret_cast<SI_HostObject*>(this); }
  static FakeHost* From(PX_Object* player) { return reinterpret_cast<FakeHost*>(PX_GetHostObject(player)); }

  // The complete table (size SI_FNCS_EXTENDED_SIZE, every group and the extension filled).
  // Tests copy it and take groups away to play a smaller host.
  const SI_Fncs* Table() const { return &table_; }

  // What a recording slot answers (0 unless set); pointers are answered as that address.
  void SetAnswer(int group, int slot, int64_t answer) { answers_[{group, slot}] = answer; }
  // Runs after the call was recorded and before it answers: tests call back into the
  // engine from here.
  std::function<void(PX_Object* player, int group, int slot)> onCall;
  const std::vector<Call>& calls() const { return calls_; }
  int CallCount(int group, int slot) const;
  void ClearCalls() { calls_.clear(); }

  // Host memory, as the host's memory callbacks serve it: count units of 32 KB, or null
  // when refused. Refusal can be permanent or for the next n requests only.
  void* Malloc(uint16_t units);
  void Free(void* block);
  void RefuseMemory(bool refuse) { refuse_all_ = refuse; }
  void RefuseNextMallocs(int count) { refuse_next_ = count; }
  // Lets only the given number of further requests succeed, then refuses.
  void AllowMallocs(int count) { allow_left_ = count; }
  // From now on every block starts this many bytes past a kPlacementAlignment boundary
  // (below that alignment), so that a test decides where the engine's pieces of host
  // memory fall; until then blocks are wherever malloc puts them.
  static constexpr size_t kPlacementAlignment = 4096;
  void PlaceBlocksAt(size_t offset) {
    placing_ = true;
    place_offset_ = offset % kPlacementAlignment;
  }

  size_t blocksOutstanding() const { return blocks_.size(); }
  size_t bytesOutstanding() const { return bytes_outstanding_; }
  int mallocCalls() const { return malloc_calls_; }
  int freeCalls() const { return free_calls_; }
  int refusals() const { return refusals_; }
  bool Owns(const void* block) const { return blocks_.count(const_cast<void*>(block)) != 0; }

  // Errors the engine reported through the host's error callback.
  void NotifyError(int code) { errors_.push_back(code); }
  const std::vector<int>& errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }

  // Texts the engine sent to the debug callback (script trace output), in order.
  std::vector<std::string> debugTexts;
  // URLs (and their targets) the engine asked the host to navigate to (UrlAccess GetURL).
  struct Navigation {
    std::string url;
    std::string target;
    std::string postData;
  };
  std::vector<Navigation> navigations;
  // The host's OpenURLStream (UrlAccess slot 1); when empty the slot answers what SetAnswer
  // set. UrlStreamServer serves streams through it.
  std::function<int16_t(PX_Object* player, ZI_URLStreamInfo* info, uint16_t streamId)> openURLStream;
  // The host's CancelURLStream (UrlAccess slot 3), besides the recorded call.
  std::function<void(PX_Object* player, uint16_t streamId)> cancelURLStream;
  // The host's LoadURLStreamBuffer, SeekURLStreamFLV and FLVGetBytesLoaded (UrlAccess slots
  // 2, 5 and 6), besides the recorded calls; when empty the last two answer what SetAnswer set.
  std::function<void(PX_Object* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer)> loadURLStreamBuffer;
  std::function<int32_t(PX_Object* player, uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer)>
      seekURLStreamFLV;
  std::function<int64_t(PX_Object* player, uint16_t streamId)> flvGetBytesLoaded;

  // The host's Socket group (OpenSocket, CloseSocket, SocketSend): each slot records its call
  // and answers through its function when one is set, else what SetAnswer set.
  std::function<int16_t(PX_Object* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event)> openSocket;
  std::function<int16_t(PX_Object* player, uint32_t socketId)> closeSocket;
  std::function<int16_t(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer)> socketSend;

  // The host's wall clock in milliseconds.
  uint32_t GetTime() const { return now_ms_; }
  void SetTime(uint32_t ms) { now_ms_ = ms; }
  void Advance(uint32_t ms) { now_ms_ += ms; }

  // Frame intervals the engine announced through MainStage UpdateFrameInterval.
  const std::vector<uint32_t>& frameIntervals() const { return frame_intervals_; }
  void AddFrameInterval(uint32_t interval) { frame_intervals_.push_back(interval); }

  // The host's CharacterEncoding group converts with this.
  FakeHostText text;

  // Rectangles the engine asked the host to lay its background under (MainStage
  // UpdateBackgroundRegion), in call order.
  std::vector<ZI_Rect> backgroundRegions;
  // The host's JPEG decoder (Image DecodeJpegImage); when empty the slot answers what
  // SetAnswer set. FakeHostJpeg.h has one that decodes with libjpeg.
  std::function<int16_t(PX_Object* player, uint32_t requestId, const ZI_ImageData* image)> decodeJpegImage;
  // The host's decoder of loaded image files (Image GetImageInfo); when empty the slot
  // answers what SetAnswer set.
  std::function<int16_t(PX_Object* player, uint32_t requestId, const ZI_ImageData* image)> getImageInfo;

  // Replaces the recording TextRendering group by one that serves text (FakeHostTextRendering).
  void ServeTextRendering(const SI_TextRenderingFncs& group, void* service) {
    textRendering_ = group;
    textService = service;
  }
  void* textService = nullptr;
  // Replaces the recording NativeVideo group by a decompressor maker (FakeNativeVideo.h), which
  // finds itself again through nativeVideoService. Before the globals copy the table.
  void ServeNativeVideo(const SI_NativeVideoFncs& group, void* service) {
    nativeVideo_ = group;
    nativeVideoService = service;
  }
  void* nativeVideoService = nullptr;
  // Host text input: replaces the recording InLineTextEntry group by an input method's
  // (FakeHostInputMethod), which finds itself again through inputMethod.
  void ServeInLineTextEntry(const SI_InLineTextEntryFncs& group, void* method) {
    inLineTextEntry_ = group;
    inputMethod = method;
  }
  void* inputMethod = nullptr;
  // The DeviceControl group (clock, time zone, device facts): tests put their own functions
  // in its slots before the globals copy the table.
  SI_DeviceControlFncs& DeviceControl() { return deviceControl_; }
  // The store of local shared objects; set before the player is made (it copies the table).
  SI_DataAccessFncs& DataAccess() { return dataAccess_; }

  // Records a call and runs onCall; answers what SetAnswer set for the slot.
  int64_t Record(PX_Object* player, int group, int slot);

 private:
  void BuildTable();

  SI_Fncs table_ = {};
  SI_MainStageFncs mainStage_ = {};
  SI_MainStageDebugFncs mainStageDebug_ = {};
  SI_MainStageFrameBufferFncs frameBuffer_ = {};
  SI_DataAccessFncs dataAccess_ = {};
  SI_UrlAccessFncs urlAccess_ = {};
  SI_KeyInputFncs keyInput_ = {};
  SI_TextRenderingFncs textRendering_ = {};
  SI_MainStageErrorFncs mainStageError_ = {};
  SI_SoundControlFncs soundControl_ = {};
  SI_DeviceControlFncs deviceControl_ = {};
  SI_MmiFncs mmi_ = {};
  SI_VideoFncs video_ = {};
  SI_ImageFncs image_ = {};
  SI_SvgFncs svg_ = {};
  SI_CharacterEncodingFncs characterEncoding_ = {};
  SI_InLineTextEntryFncs inLineTextEntry_ = {};
  SI_SocketFncs socket_ = {};
  SI_FileAccessFncs fileAccess_ = {};
  SI_NativeVideoFncs nativeVideo_ = {};
  SI_ExternalApiFncs externalApi_ = {};
  SI_OpenGlesFncs openGles_ = {};
  SI_MiscFncs misc_ = {};
  SI_2dHwBlitFncs hwBlit_ = {};
  SI_FLVStatusFncs flvStatus_ = {};
  SI_LocalSecurityDialogFncs localSecurityDialog_ = {};
  SI_GenericFunc reserved_[1] = {};
  SI_RTMPDigestFncs rtmpDigest_ = {};
  SI_FncsExtension extension_ = {};

  std::map<std::pair<int, int>, int64_t> answers_;
  std::vector<Call> calls_;
  std::map<void*, void*> blocks_;  // handed out -> what malloc gave
  bool placing_ = false;
  size_t place_offset_ = 0;
  std::vector<std::pair<void*, size_t>> sizes_;
  size_t bytes_outstanding_ = 0;
  bool refuse_all_ = false;
  int refuse_next_ = 0;
  int allow_left_ = -1;
  int malloc_calls_ = 0;
  int free_calls_ = 0;
  int refusals_ = 0;
  std::vector<int> errors_;
  std::vector<uint32_t> frame_intervals_;
  uint32_t now_ms_ = 0;
};

#endif
