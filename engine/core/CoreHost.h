// What the core asks of the host side of the player without knowing it: the host calls it
// makes (URL streams, image requests, the background, errors, font files, commands, and the
// device text of TextDeviceHost) and the state the platform keeps for it (the display, the
// creation flags, the clock, the text services). The platform player implements it; the core
// sees only this.
#ifndef VIREO_CORE_COREHOST_H
#define VIREO_CORE_COREHOST_H

#include "core/display/PlatformDisplay.h"
#include "core/text/TextDeviceHost.h"
#include "foundation/Geometry.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Extension.h"
#include "public/ZI_Fncs.h"
#include "public/ZI_Image.h"
#include "script/PlayerTextServices.h"

#include <cstdint>

class Allocator;
class GlintString;
class ScriptObject;

class CoreHost : public TextDeviceHost {
 public:
  // The player handle every host callback receives first.
  virtual PX_Object* HostHandle() = 0;
  virtual uint32_t HostTime() = 0;
  virtual PlatformDisplay& Display() = 0;
  virtual void AddDisplayTime(uint32_t milliseconds) = 0;
  virtual PlayerTextServices TextServices() const = 0;

  virtual int16_t OpenURLStream(ZI_URLStreamInfo* info, uint16_t streamId) = 0;
  virtual void CancelURLStream(uint16_t streamId) = 0;
  virtual int16_t CancelImageRequest(uint32_t requestId) = 0;
  virtual int16_t DecodeJpegImage(uint32_t requestId, const ZI_ImageData* image) = 0;
  // A loaded image file for the host's decoder: positive when the host will call back.
  virtual int16_t GetImageInfo(uint32_t requestId, const ZI_ImageData* image) = 0;
  virtual int16_t UpdateBackgroundRegion(ZI_Rect* rect, uint16_t flag) = 0;
  // Straight to the host's error callback (the player's own NotifyError also halts).
  virtual void ReportErrorToHost(int16_t code) = 0;
  virtual void HostCommand(const char* command, const char* argument) = 0;
  // The local-file security dialog: local content reached where its sandbox may not. A host
  // without one shows nothing.
  virtual void ShowLocalSecurityDialog(const char* path, const char* otherPath) {
    (void)path;
    (void)otherPath;
  }
  // The host's store of local shared objects (its DataAccess group). A host without one
  // stores nothing: every request is refused.
  virtual int16_t SetPersistentData(const char* dirName, const char* siName, const void* data, uint32_t length,
                                    uint32_t requestId) {
    (void)dirName, (void)siName, (void)data, (void)length, (void)requestId;
    return 0;
  }
  virtual int16_t GetPersistentDataSize(const char* dirName, const char* siName, uint32_t requestId) {
    (void)dirName, (void)siName, (void)requestId;
    return 0;
  }
  virtual int16_t GetPersistentData(const char* dirName, const char* siName, void* buffer, uint32_t length,
                                    uint32_t requestId) {
    (void)dirName, (void)siName, (void)buffer, (void)length, (void)requestId;
    return 0;
  }
  virtual int16_t GetMaxPersistentStorage(const char* dirName, uint32_t* limit) {
    (void)dirName;
    if (limit) *limit = 0;
    return 0;
  }
  virtual void CancelSharedObjectRequest(uint32_t requestId) { (void)requestId; }
  // The device's LocalConnection segment (the same DataAccess group): a handle (0: none), the
  // segment's address while locked (null: no segment), and giving it back.
  virtual uint32_t CreateSharedMemory(uint32_t size) {
    (void)size;
    return 0;
  }
  virtual void DestroySharedMemory(uint32_t handle) { (void)handle; }
  virtual void* LockSharedMemory(uint32_t handle) {
    (void)handle;
    return nullptr;
  }
  virtual void UnlockSharedMemory(uint32_t handle) { (void)handle; }
  // Script text through the host's code page: escape's URL encoding of text (converted to
  // the code page first from version 6 with useCodePage), and unescape's decoded code-page
  // bytes as UTF-8, a new text of allocator (encoding 6 reads double-byte text, 3 single-byte).
  virtual void UrlEncodeText(GlintString& out, const char* text, int version, bool useCodePage) = 0;
  virtual char* UTF8FromCodePage(Allocator* allocator, const char* text, int encoding) = 0;
  // Data a movie sends, from UTF-8 into the host's code page: a new text of allocator, null
  // when it cannot be converted.
  virtual char* CodePageFromUTF8(Allocator* allocator, const char* text) {
    (void)allocator;
    (void)text;
    return nullptr;
  }
  // Content that needs a faster tick than the movie's frame rate (a video stream) asks for
  // one; the host gets an interval that divides the movie's.
  virtual void UpdateFrameInterval(int32_t interval) { (void)interval; }
  // Script trace output, as the text of the trace call: trace("...").
  virtual void TraceText(const char* text) { (void)text; }
  // Whether a text field holds the editing focus with its selection shown: the device may
  // offer its text commands meanwhile.
  virtual void PlayerSelection(bool on) { (void)on; }
  // The table-driven host commands of script: the command's answer, -1 when refused.
  virtual int32_t RunHostCommand2(const char* name, char** items, uint16_t itemCount, class ScriptThread* caller,
                                  const char* callerPath) {
    (void)name;
    (void)items;
    (void)itemCount;
    (void)caller;
    (void)callerPath;
    return -1;
  }
  // Forgets the host-command answers kept for one script run (the local date and time), so
  // that each run reads them afresh and answers alike within itself.
  virtual void ClearHostCommandCaches() {}
  // Whether the command takes null items.
  virtual bool HostCommand2TakesNulls(const char* name) {
    (void)name;
    return false;
  }

  // The host's clock and time-zone services on 64-bit milliseconds; each gives the host's
  // answer (1 for success). The locale text is a copy from the main allocator, or null.
  virtual int16_t UTCTimeStamp(int64_t* now) = 0;
  virtual int16_t UTCToLocalTime(int64_t utc, int64_t* local) = 0;
  virtual int16_t LocalToUTCTime(int64_t local, int64_t* utc) = 0;
  virtual char* LocaleTimeText(int64_t time, uint32_t flags, bool isDate) = 0;
  // What scripts learn of the device: the sound flags, the device capability word, the
  // soft-key count, the playable media types (count, then each text and its category) and
  // the device's own entries of the capabilities object.
  virtual uint32_t SoundCapabilityFlags() const = 0;
  virtual uint16_t DeviceCapabilityWord() = 0;
  virtual int16_t SoftKeyCount() = 0;
  virtual uint32_t MediaTypeCount() const = 0;
  virtual const char* MediaType(uint32_t index, uint8_t* category) const = 0;
  virtual void AddPlatformCapabilities(ScriptObject* capabilities, int scriptVersion) = 0;

  // The cooperative threads streaming connections run a slice per tick (null where the
  // platform has none): a queue, one slice of each of its threads, a thread registered in a
  // queue, and stopping one (its entry runs once more with the stop flag set; then it is freed).
  virtual class ThreadQueue* NewThreadQueue() { return nullptr; }
  virtual void DeleteThreadQueue(class ThreadQueue* queue) { (void)queue; }
  virtual void ServiceThreadQueue(class ThreadQueue* queue) { (void)queue; }
  virtual class TSafeThread* StartSafeThread(class ThreadQueue* queue, void (*entry)(void*), void* argument) {
    (void)queue, (void)entry, (void)argument;
    return nullptr;
  }
  virtual void StopSafeThread(class TSafeThread* thread) { (void)thread; }
  // The streaming connections' chunk-stream owner, the device name (into a buffer of 256
  // bytes; false when the host fails) and the network kind (GetNetworkInfo item 6).
  virtual class ChunkStreamOwner* ChunkOwner() { return nullptr; }
  virtual bool DeviceName(char* text) {
    (void)text;
    return false;
  }
  virtual int32_t NetworkKind() { return 0; }
  virtual bool SafeThreadStopping(class TSafeThread* thread) {
    (void)thread;
    return true;
  }

  virtual void StopTimer() = 0;
  virtual void StopVibrate() = 0;
  virtual void ResetSoftKeys() = 0;
  virtual void FreeCachedSounds() = 0;
  virtual SRECT DrawFullScreenInputModeIndicator(const SRECT& rect) = 0;
  // Asks the host to enter (on) or leave full-screen display: its answer, positive when
  // granted; -1 from a host that cannot.
  virtual int16_t SetFullScreen(bool on) {
    (void)on;
    return -1;
  }

  // Read-only host files (device fonts): 0 when a file cannot be opened or a seek fails.
  virtual int OpenHostFile(void** file, const char* path) = 0;
  virtual int64_t HostFileSize(void* file) = 0;
  virtual uint32_t ReadHostFile(void* file, void* buffer, uint32_t count) = 0;
  virtual uint16_t SeekHostFile(void* file, int64_t offset, int32_t origin) = 0;
  virtual void CloseHostFile(void* file) = 0;

  // Host extension classes: the host's first plug-in record (null when it has none), and the
  // platform allocator handed to plug-in callbacks.
  virtual PluginInfo* HostPluginInfo(ExtensionInterface* extension) {
    (void)extension;
    return nullptr;
  }
  virtual IAllocator* PlatformAllocator() { return nullptr; }
  // The host's video decompressor for an FLV video codec id (NativeVideo group); null when the
  // host makes none. The engine destroys what it was given.
  virtual IVideoDecompressorInstance* CreateVideoDecompressor(IAllocator* allocator, uint32_t codecId) {
    (void)allocator;
    (void)codecId;
    return nullptr;
  }
  virtual void DestroyVideoDecompressor(IVideoDecompressorInstance* instance) { (void)instance; }
  // A NetStream's status code, told to the host (its FLVStatus group); a host without one hears nothing.
  virtual void FLVStatus(const char* code) { (void)code; }
  // A NetStream download through the host: restart the stream at a byte position (nonzero
  // when the host does), offer it a buffer to fill, and the bytes it has loaded so far.
  virtual int32_t SeekURLStreamFLV(uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer) {
    (void)streamId;
    (void)position;
    (void)buffer;
    return 0;
  }
  virtual void LoadURLStreamBuffer(uint16_t streamId, ZI_NetworkBufferInfo* buffer) {
    (void)streamId;
    (void)buffer;
  }
  virtual int64_t FLVGetBytesLoaded(uint16_t streamId) {
    (void)streamId;
    return -1;
  }

  // Host text input: the host's input method starts for the record and stops; the host's
  // changes to the edited field are refused while the player runs or calls the host.
  virtual void EnableIME(ZI_TextField* field) { (void)field; }
  virtual void DisableIME() {}
  virtual bool HostTextInputRefused() const { return false; }

 protected:
  ~CoreHost() = default;
};

#endif
