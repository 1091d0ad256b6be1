// Setters of the groups served by the module's own services: URL streams, files and the
// shared-object store here; sockets and the video decoder have not joined yet.
// Until a service fills its group its slots stay empty and the engine answers them with its
// defaults. (Images, sound and 2D blitting have their own files.)
#include <string.h>
#include <strings.h>

#include "KXMemory.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "VireoMainstage.h"
#include "VireoSharedObject.h"
#include "VireoURLStream.h"
#include "VideoDecoderAdapter.h"
#include "ZI_Fncs.h"

namespace glint {

namespace {

const uint32_t kTraceCallsFlag = 16;
const char kCommandScheme[] = "FSCommand:";
const size_t kCommandSchemeLength = sizeof kCommandScheme - 1;

// A text of the engine as the owner reads it: at most length bytes, cut at a zero byte, with
// line breaks shown as spaces so that one request stays one line.
char* CopyForTrace(const char* text, size_t length) {
  char* copy = static_cast<char*>(KX_MALLOC(length + 1));
  if (copy == nullptr) return nullptr;
  size_t i = 0;
  for (; text != nullptr && i < length && text[i] != '\0'; ++i)
    copy[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  copy[i] = '\0';
  return copy;
}

// A browser navigation: this host has no browser window to offer, so it declines (0). When the
// owner asked for them, the request shows as a trace line: an fscommand, which reaches the host
// as a navigation to "FSCommand:<command>" with the arguments as its target, as
// "GLINT_FSCOMMAND: <command> <arguments>", any other as "GLINT_URL: <url> <target>".
uint16_t SI_GetURL(PX_Object* player, ZI_GetURLCallInfo* info) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr || info == nullptr || (stage->GetTraceAndStatisticsFlags() & kTraceCallsFlag) == 0) return 0;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  char* url = CopyForTrace(info->url, info->urlLength);
  char* target = CopyForTrace(info->target, info->targetLength);
  if (url != nullptr && target != nullptr) {
    if (strncasecmp(url, kCommandScheme, kCommandSchemeLength) == 0)
      kernel->Trace("GLINT_FSCOMMAND: %s %s\n", url + kCommandSchemeLength, target);
    else
      kernel->Trace("GLINT_URL: %s %s\n", url, target);
  }
  KXMemFree(url);
  KXMemFree(target);
  return 0;
}

VireoMainstage* StageOf(PX_Object* player) {
  MainstageServices* services = MainstageFromPlayer(player);
  return services != nullptr ? services->GetVireoMainstage() : nullptr;
}

bool IsScheme(const char* scheme, const char* wanted) { return strcmp(scheme, wanted) == 0; }

// ---- UrlAccess ----

// http, https and ftp run on libcurl (when the URL module is there to build their URL); file://
// reads through the file system module; anything else is refused.
int16_t SI_OpenURLStream(PX_Object* player, ZI_URLStreamInfo* info, uint16_t streamId) {
  VireoMainstage* stage = StageOf(player);
  if (stage == nullptr || info == nullptr || info->scheme == nullptr) return 0;
  VireoURLStream* stream = nullptr;
  if (IsScheme(info->scheme, "http://") || IsScheme(info->scheme, "https://") || IsScheme(info->scheme, "ftp://")) {
    if (stage->GetIURLOps() != nullptr) stream = KX_NEW VireoCurlNetURLStream(stage, streamId);
  } else if (IsScheme(info->scheme, "file://")) {
    stream = KX_NEW VireoFileURLStream(stage, streamId);
  }
  if (stream == nullptr) return 0;
  uint16_t opened = stream->Open(info);
  if (opened != 0 && stage->GetURLStreams().InsertAt(0, stream)) return int16_t(opened);
  KXDelete(stream);
  return 0;
}

void SI_LoadURLStreamBuffer(PX_Object* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer) {
  VireoMainstage* stage = StageOf(player);
  VireoURLStream* stream = stage != nullptr && buffer != nullptr ? stage->FindURLStream(streamId, nullptr) : nullptr;
  if (stream != nullptr) stream->TakeBuffer(buffer);
}

void SI_CancelURLStream(PX_Object* player, uint16_t streamId) {
  VireoMainstage* stage = StageOf(player);
  VireoURLStream* stream = stage != nullptr ? stage->FindURLStream(streamId, nullptr) : nullptr;
  if (stream != nullptr) stream->Cancel();
}

void SI_UrlAccessReserved() {}

int32_t SI_SeekURLStreamFLV(PX_Object* player, uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer) {
  VireoMainstage* stage = StageOf(player);
  VireoURLStream* stream = stage != nullptr ? stage->FindURLStream(streamId, nullptr) : nullptr;
  return stream != nullptr ? stream->SeekToNewPosition(position, buffer) : 0;
}

int64_t SI_FLVGetBytesLoaded(PX_Object* player, uint16_t streamId) {
  VireoMainstage* stage = StageOf(player);
  VireoURLStream* stream = stage != nullptr ? stage->FindURLStream(streamId, nullptr) : nullptr;
  return stream != nullptr ? stream->GetBytesLoaded() : 0;
}

// ---- FileAccess: a handle is a file object of the file system module ----

kx::core::IFileSystem* FileSystemOf(PX_Object* player) {
  VireoMainstage* stage = StageOf(player);
  return stage != nullptr ? stage->GetIFileSystem() : nullptr;
}

uint16_t SI_OpenFile(PX_Object* player, const char* path, ZI_FileMode, void** handle) {
  kx::core::IFileSystem* fileSystem = FileSystemOf(player);
  if (fileSystem == nullptr || path == nullptr || handle == nullptr) return 0;
  kx::core::IFile* file = fileSystem->CreateFile();
  if (file == nullptr) return 0;
  if (file->SetPath(path) != kx::core::KXError_OK || file->Open(kx::core::kKXFileRead) != kx::core::KXError_OK) {
    fileSystem->ReleaseFile(file);
    return 0;
  }
  *handle = file;
  return 1;
}

void SI_CloseFile(PX_Object* player, void* handle) {
  kx::core::IFileSystem* fileSystem = FileSystemOf(player);
  if (fileSystem == nullptr || handle == nullptr) return;
  auto* file = static_cast<kx::core::IFile*>(handle);
  file->Close();
  fileSystem->ReleaseFile(file);
}

uint32_t SI_ReadFile(PX_Object*, void* handle, void* buffer, uint32_t count) {
  if (handle == nullptr || buffer == nullptr) return 0;
  return uint32_t(static_cast<kx::core::IFile*>(handle)->Read(buffer, count));
}

int64_t SI_GetFileSize(PX_Object*, void* handle) {
  return handle != nullptr ? int64_t(static_cast<kx::core::IFile*>(handle)->GetSize()) : 0;
}

// Origin 0 from the start, 1 from the current place (back for a negative offset), 2 from the
// end; any other origin does not move and answers 0.
uint16_t SI_SeekFile(PX_Object*, void* handle, int64_t offset, uint16_t origin) {
  if (handle == nullptr) return 0;
  auto* file = static_cast<kx::core::IFile*>(handle);
  kx::core::KXError result = kx::core::KXError_InvalidParameters;
  switch (origin) {
    case 0:
      result = file->Seek(offset, kx::core::kKXSeekSet);
      break;
    case 1:
      result = file->Seek(offset, kx::core::kKXSeekCurrent);
      break;
    case 2:
      result = file->Seek(int64_t(file->GetSize()) + offset, kx::core::kKXSeekSet);
      break;
    default:
      return 0;
  }
  return result == kx::core::KXError_OK ? 1 : 0;
}

}  // namespace

void SetFunctionPointersForDataAccess(MarqueeSIManager* manager) {
  SI_DataAccessFncs& group = manager->GetImplTable()->dataAccess;
  group.SetPersistentData = VireoSharedObject::SI_SetPersistentData;
  group.GetPersistentDataSize = VireoSharedObject::SI_GetPersistentDataSize;
  group.GetPersistentData = VireoSharedObject::SI_GetPersistentData;
  group.GetMaxPersistentStorage = VireoSharedObject::SI_GetMaxPersistentStorage;
  group.CancelSharedObjectRequest = VireoSharedObject::SI_CancelSharedObjectRequest;
  group.CreateSharedMemory = VireoSharedObject::SI_CreateSharedMemory;
  group.DestroySharedMemory = VireoSharedObject::SI_DestroySharedMemory;
  group.LockSharedMemory = VireoSharedObject::SI_LockSharedMemory;
  group.UnlockSharedMemory = VireoSharedObject::SI_UnlockSharedMemory;
}
void SetFunctionPointersForFileAccess(MarqueeSIManager* manager) {
  SI_FileAccessFncs& group = manager->GetImplTable()->fileAccess;
  group.OpenFile = SI_OpenFile;
  group.CloseFile = SI_CloseFile;
  group.ReadFile = SI_ReadFile;
  group.GetFileSize = SI_GetFileSize;
  group.SeekFile = SI_SeekFile;
}
void SetFunctionPointersForNativeVideo(MarqueeSIManager* manager) {
  SI_NativeVideoFncs& group = manager->GetImplTable()->nativeVideo;
  group.NativeVideoCreateDecompressor = SI_NativeVideoCreateDecompressor;
  group.NativeVideoDestroyDecompressor = SI_NativeVideoDestroyDecompressor;
  if (!AcquireNVideoCommand(manager->GetKernel())) return;
  if (!manager->RegisterCleanupProc([](void*) { ReleaseNVideoCommand(); }, nullptr)) ReleaseNVideoCommand();
}
void SetFunctionPointersForUrlAccess(MarqueeSIManager* manager) {
  SI_UrlAccessFncs& group = manager->GetImplTable()->urlAccess;
  group.GetURL = SI_GetURL;
  group.OpenURLStream = SI_OpenURLStream;
  group.LoadURLStreamBuffer = SI_LoadURLStreamBuffer;
  group.CancelURLStream = SI_CancelURLStream;
  group.slot4 = reinterpret_cast<SI_GenericFunc>(SI_UrlAccessReserved);
  group.SeekURLStreamFLV = SI_SeekURLStreamFLV;
  group.FLVGetBytesLoaded = SI_FLVGetBytesLoaded;
}

}  // namespace glint
