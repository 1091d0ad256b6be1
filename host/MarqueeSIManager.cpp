// Laying out the callback table and running the group setters in their fixed order.
#include "MarqueeSIManager.h"

namespace glint {

// Lays out the engine's callback table in one block whose head points at the group records beside
// it. The constructor only clears the block and links the head; InitializeSIFunctionTable then
// starts over from that state and runs the group setters, each of which gets this manager. Because
// the head holds addresses inside the same object, the table works only where it was built and
// lives as long as the manager. Cleanup procedures gathered along the way run when the manager is
// destroyed.
MarqueeSIManager::MarqueeSIManager(kx::core::IKXKernel* kernel)
    : m_cleanupProcs(KXArray<CleanupProcRecord>::kDefaultCapacity), m_kernel(kernel) {
  InitializeFunctionTable(kernel, &m_table, false);
}

MarqueeSIManager::~MarqueeSIManager() {
  // This runs before any member is destroyed, so the table and the kernel pointer still exist
  // while the procedures work.
  for (uint32_t i = 0; i < m_cleanupProcs.GetLength(); ++i) m_cleanupProcs[i].proc(m_cleanupProcs[i].argument);
}

void MarqueeSIManager::InitializeFunctionTable(kx::core::IKXKernel* kernel, SIFunctionTable* table, bool withDigest) {
  // Clearing first makes every group not linked below, and every callback no setter fills, a null
  // pointer.
  kernel->MemSet(table, 0, sizeof *table);
  SI_Fncs& head = table->head;
  head.version = kTableVersion;
  head.size = SI_FNCS_BASE_SIZE;
  head.hostWord = 0;
  head.groups[SI_Group_MainStage] = &table->mainStage;
  head.groups[SI_Group_MainStageDebug] = &table->mainStageDebug;
  head.groups[SI_Group_MainStageFrameBuffer] = &table->mainStageFrameBuffer;
  head.groups[SI_Group_DataAccess] = &table->dataAccess;
  head.groups[SI_Group_UrlAccess] = &table->urlAccess;
  head.groups[SI_Group_KeyInput] = &table->keyInput;
  head.groups[SI_Group_TextRendering] = &table->textRendering;
  head.groups[SI_Group_MainStageError] = &table->mainStageError;
  head.groups[SI_Group_SoundControl] = &table->soundControl;
  head.groups[SI_Group_DeviceControl] = &table->deviceControl;
  head.groups[SI_Group_Mmi] = &table->mmi;
  head.groups[SI_Group_Video] = &table->video;
  head.groups[SI_Group_Image] = &table->image;
  head.groups[SI_Group_Svg] = &table->svg;
  head.groups[SI_Group_CharacterEncoding] = &table->characterEncoding;
  head.groups[SI_Group_InLineTextEntry] = &table->inLineTextEntry;
  head.groups[SI_Group_Socket] = &table->socket;
  head.groups[SI_Group_FileAccess] = &table->fileAccess;
  head.groups[SI_Group_NativeVideo] = &table->nativeVideo;
  head.groups[SI_Group_ExternalApi] = &table->externalApi;
  head.groups[SI_Group_OpenGles] = &table->openGles;
  head.groups[SI_Group_Misc] = &table->misc;
  head.groups[SI_Group_2dHwBlit] = &table->hwBlit2d;
  // FLVStatus, LocalSecurityDialog and Reserved stay absent.
  if (withDigest) head.groups[SI_Group_RTMPDigest] = &table->rtmpDigest;
}

void MarqueeSIManager::InitializeSIFunctionTable(bool, bool withDigest) {
  // Relinks the head with the caller's digest choice, since the constructor built it without the
  // digest group. It must come before the setters, as it wipes the whole table.
  InitializeFunctionTable(m_kernel, &m_table, withDigest);
  // Both lists are emptied so that a second build does not add to the entries of the first.
  m_unimplementedGroups.RemoveAll();
  m_unimplementedCallbacks.RemoveAll();
  SetFunctionPointersFor2dHwBlit(this);
  SetFunctionPointersForCharacterEncoding(this);
  SetFunctionPointersForDataAccess(this);
  SetFunctionPointersForDeviceControl(this);
  SetFunctionPointersForExternalApi(this);
  SetFunctionPointersForFileAccess(this);
  SetFunctionPointersForImage(this);
  SetFunctionPointersForInLineTextEntry(this);
  SetFunctionPointersForKeyInput(this);
  SetFunctionPointersForMainStage(this);
  SetFunctionPointersForMisc(this);
  SetFunctionPointersForMmi(this);
  SetFunctionPointersForNativeVideo(this);
  SetFunctionPointersForOpenGles(this);
  SetFunctionPointersForSocket(this);
  SetFunctionPointersForSoundControl(this);
  SetFunctionPointersForSvg(this);
  SetFunctionPointersForTextRendering(this);
  SetFunctionPointersForUrlAccess(this);
  SetFunctionPointersForVideo(this);
  // Called whatever withDigest says: the digest record is part of the block either way, and only
  // the head's link to it depends on the flag.
  SetFunctionPointersForRTMPDigest(this);
}

bool MarqueeSIManager::RegisterCleanupProc(CleanupProc proc, void* argument) {
  return m_cleanupProcs.Append(CleanupProcRecord{proc, argument});
}

}  // namespace glint
