// Builds and owns the host callback table one stage instance gives the engine: the table head
// and every group's record in one block, filled by one setter per group.
#ifndef VIREO_HOST_MARQUEESIMANAGER_H
#define VIREO_HOST_MARQUEESIMANAGER_H

#include "KXArray.h"
#include "SI_Fncs.h"
#include "kx/core/IKXKernel.h"

namespace glint {

// The table builder's own numbering of the groups: the order in which their setters run.
enum SIBuilderGroup : uint32_t {
  kBuilderGroup2dHwBlit = 0,
  kBuilderGroupCharacterEncoding = 1,
  kBuilderGroupDataAccess = 2,
  kBuilderGroupDeviceControl = 3,
  kBuilderGroupExternalApi = 4,
  kBuilderGroupFileAccess = 5,
  kBuilderGroupImage = 6,
  kBuilderGroupInLineTextEntry = 7,
  kBuilderGroupKeyInput = 8,
  kBuilderGroupMainStage = 9,
  kBuilderGroupMisc = 10,
  kBuilderGroupMmi = 11,
  kBuilderGroupNativeVideo = 12,
  kBuilderGroupOpenGles = 13,
  kBuilderGroupSocket = 14,
  kBuilderGroupSoundControl = 15,
  kBuilderGroupSvg = 16,
  kBuilderGroupTextRendering = 17,
  kBuilderGroupUrlAccess = 18,
  kBuilderGroupVideo = 19,
  kBuilderGroupRTMPDigest = 20,
};

class MarqueeSIManager {
 public:
  // The head first, then each group's record in group order.
  struct SIFunctionTable {
    SI_Fncs head;
    SI_MainStageFncs mainStage;
    SI_MainStageDebugFncs mainStageDebug;
    SI_MainStageFrameBufferFncs mainStageFrameBuffer;
    SI_DataAccessFncs dataAccess;
    SI_UrlAccessFncs urlAccess;
    SI_KeyInputFncs keyInput;
    SI_TextRenderingFncs textRendering;
    SI_MainStageErrorFncs mainStageError;
    SI_SoundControlFncs soundControl;
    SI_DeviceControlFncs deviceControl;
    SI_MmiFncs mmi;
    SI_VideoFncs video;
    SI_ImageFncs image;
    SI_SvgFncs svg;
    SI_CharacterEncodingFncs characterEncoding;
    SI_InLineTextEntryFncs inLineTextEntry;
    SI_SocketFncs socket;
    SI_FileAccessFncs fileAccess;
    SI_NativeVideoFncs nativeVideo;
    SI_ExternalApiFncs externalApi;
    SI_OpenGlesFncs openGles;
    SI_MiscFncs misc;
    SI_2dHwBlitFncs hwBlit2d;
    SI_RTMPDigestFncs rtmpDigest;
  };

  typedef void (*CleanupProc)(void* argument);
  struct CleanupProcRecord {
    CleanupProc proc;
    void* argument;
  };

  static const uint16_t kTableVersion = 1;

  explicit MarqueeSIManager(kx::core::IKXKernel* kernel);
  // Runs the cleanup procedures in registration order.
  ~MarqueeSIManager();
  MarqueeSIManager(const MarqueeSIManager&) = delete;
  MarqueeSIManager& operator=(const MarqueeSIManager&) = delete;

  // Builds the table; the digest group is offered only with withDigest (the instance holds the
  // digest module). Tracing is never turned on in this build.
  void InitializeSIFunctionTable(bool tracing, bool withDigest);
  static void InitializeFunctionTable(kx::core::IKXKernel* kernel, SIFunctionTable* table, bool withDigest);

  const SI_Fncs* GetSIFunctionTable() const { return &m_table.head; }
  SIFunctionTable* GetImplTable() { return &m_table; }
  kx::core::IKXKernel* GetKernel() const { return m_kernel; }

  // False when out of memory (the procedure is then not registered).
  bool RegisterCleanupProc(CleanupProc proc, void* argument);

  // Groups and callbacks this device does not offer, in the builder's numbering.
  void RegisterUnimplementedGroup(uint32_t builderGroup) { m_unimplementedGroups.Append(builderGroup); }
  void RegisterUnimplementedCallback(uint32_t number) { m_unimplementedCallbacks.Append(number); }
  const KXArray<uint32_t>& GetUnimplementedGroups() const { return m_unimplementedGroups; }
  const KXArray<uint32_t>& GetUnimplementedCallbacks() const { return m_unimplementedCallbacks; }

 private:
  SIFunctionTable m_table;
  KXArray<CleanupProcRecord> m_cleanupProcs;
  kx::core::IKXKernel* m_kernel;
  KXArray<uint32_t> m_unimplementedGroups;
  KXArray<uint32_t> m_unimplementedCallbacks;
};

// The group setters, in the order InitializeSIFunctionTable calls them.
void SetFunctionPointersFor2dHwBlit(MarqueeSIManager* manager);
void SetFunctionPointersForCharacterEncoding(MarqueeSIManager* manager);
void SetFunctionPointersForDataAccess(MarqueeSIManager* manager);
void SetFunctionPointersForDeviceControl(MarqueeSIManager* manager);
void SetFunctionPointersForExternalApi(MarqueeSIManager* manager);
void SetFunctionPointersForFileAccess(MarqueeSIManager* manager);
void SetFunctionPointersForImage(MarqueeSIManager* manager);
void SetFunctionPointersForInLineTextEntry(MarqueeSIManager* manager);
void SetFunctionPointersForKeyInput(MarqueeSIManager* manager);
void SetFunctionPointersForMainStage(MarqueeSIManager* manager);
void SetFunctionPointersForMisc(MarqueeSIManager* manager);
void SetFunctionPointersForMmi(MarqueeSIManager* manager);
void SetFunctionPointersForNativeVideo(MarqueeSIManager* manager);
void SetFunctionPointersForOpenGles(MarqueeSIManager* manager);
void SetFunctionPointersForSocket(MarqueeSIManager* manager);
void SetFunctionPointersForSoundControl(MarqueeSIManager* manager);
void SetFunctionPointersForSvg(MarqueeSIManager* manager);
void SetFunctionPointersForTextRendering(MarqueeSIManager* manager);
void SetFunctionPointersForUrlAccess(MarqueeSIManager* manager);
void SetFunctionPointersForVideo(MarqueeSIManager* manager);
void SetFunctionPointersForRTMPDigest(MarqueeSIManager* manager);

}  // namespace glint

// Whole milliseconds of the kernel's monotonic clock.
extern "C" __attribute__((visibility("default"))) int64_t SI_GetTime();

#endif
