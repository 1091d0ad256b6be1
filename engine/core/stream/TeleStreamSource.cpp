// The source's life: linked to its connection, the file or progressive download script asks
// for, closing and starting anew, and the connection going away.
#include "core/stream/TeleStreamSource.h"

#include "core/CorePlayer.h"
#include "core/RequestRules.h"
#include "core/URLRequestQueue.h"
#include "core/display/VideoCodec.h"
#include "foundation/Allocator.h"
#include "media/FileSocket.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

TeleStreamSource::TeleStreamSource(CorePlayer* owner, ScriptObject* object)
    : TeleStreamPlayback(owner), scriptObject(object), download(owner) {}

TeleStreamSource::~TeleStreamSource() = default;

TelePlayer* TeleStreamSource::Tele() const { return player ? player->Tele() : nullptr; }

void TeleStreamSource::LeaveSource() {
  // A server stream closes and is deleted on the server through the connection's own stream:
  // its channels go with it.
  deleting = 1;
  Close();
  DeleteOnServer();
  ReleaseChannels();
  FreeAacConfig();
  KillUrlStreams();
  if (linkSocket) linkSocket->RemoveStream(this);
}

void TeleStreamSource::DeleteOnServer() {
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  if (runtime && ServerConnection() && streamId && linkSocket->IsConnected()) {
    OwnedAtom id(runtime->chunkMalloc);
    id->SetNumber(runtime->chunkMalloc, double(streamId));
    SendStreamCommand("deleteStream", 0, &*id, 1, true);
  }
  // Messages the transport holds for this id belong to this stream, and so do those the server
  // sends before it reads the delete: a later stream the server gives the same id must not get
  // them.
  if (ServerConnection() && streamId) {
    TSocketIO* transport = linkSocket->Transport();
    while (KPMessage* held = transport->GetPrematureMessage(streamId)) KPMessage::DeleteKPMessage(held);
    transport->RetireStreamId(streamId);
  }
}

void TeleStreamSource::Reset(bool makeReader, bool closeQueue) {
  KillUrlStreams();
  if (makeReader && player)
    fileSocket = FileSocket::NewFileSocket(this, &queue, player->Scripts().CalcCorePlayerVersion());
  ResetPlayback(closeQueue);
}

void TeleStreamSource::Close() {
  if ((mode == kModePlay || mode == kModePublish) && ServerConnection() && linkSocket->IsConnected()) {
    SendStreamCommand("closeStream", 0, nullptr, 0, deleting != 0);
  }
  Reset(false, true);
  StopPlayback();
}

bool TeleStreamSource::NullConnection() const { return linkSocket && linkSocket->IsNullConnection(); }

void TeleStreamSource::LinkSocketGone() {
  Close();
  mode = kModeIdle;
  // The connection's writer is still there: the channels leave it now.
  ReleaseChannels();
}

bool TeleStreamSource::LinkUpdateAudioVideo() {
  if (mode != kModePlay) return false;
  UpdateAudioVideo();
  return FrameShown();
}

void* TeleStreamSource::StartThread(void (*entry)(void*), void* argument) {
  TelePlayer* tele = Tele();
  ThreadQueue* threads = linkSocket ? linkSocket->Threads() : nullptr;
  if (!tele || !threads) return nullptr;
  return tele->TeleStartThread(threads, entry, argument);
}

bool TeleStreamSource::StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) {
  return download.BufferPool(bufferSize, bufferCount);
}

// --- A file or progressive download.

bool TeleStreamSource::Play(const char* text) {
  if (!player || !text) return false;
  // A download asked for and not yet opened is not replaced.
  if (loadPending) return false;
  if (bufferTime < kNoServerMinBuffer) bufferTime = kNoServerMinBuffer;
  Reset(true, false);
  ClearTrackers();
  mode = kModePlay;
  paused = 0;
  queue.ReleaseSound();
  // A relative name is the movie's neighbour, as for every other load, never a file of the
  // process's working folder: that would also let a movie from the network read local files.
  char* resolved = player->ResolveURL(text);
  if (!resolved) return false;
  UrlResolution url(Heap(), resolved, nullptr, false, nullptr);
  AllocatorFree(resolved);
  if (url.url.Length() == 0) return false;
  if (std::strncmp(url.url.CStr(), "asfunction:", 11) == 0) return false;
  SecurityContext* context = scriptObject ? scriptObject->GetSecurityContext() : nullptr;
  if (!context) context = player->Scripts().CurrentSecurityContext();
  if (!player->Requests().Rules()->URLRequestPermitted(player, url.url.CStr(), context,
                                                       UrlStreamSecurity::kPurposeChecked)) {
    return false;
  }
  if (!fileSocket) return true;
  httpDownload = url.protocolType == UrlResolution::kProtocolHttp ? 1 : 0;
  if (linkSocket) linkSocket->filePlayback = true;
  fileSocket->SetTo(url, false);
  if (url.protocolType != UrlResolution::kProtocolFile) AddURLRequest(url.url.CStr());
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandReset, 0);
  hostFrames.Clear();
  if (ExternalBuffering()) {
    audioCodecByte = kNoCodec;
    videoCodecByte = kNoCodec;
  }
  streamChanged = 1;
  return true;
}
