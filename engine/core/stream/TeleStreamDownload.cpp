// NetStream downloads over HTTP: the loader movie's side (the NetStream learns its URL
// stream, written bytes go to the stream's file reader, the end of the download reaches it)
// and the ring side (restarting the download at a byte position, buffers back to the host).
#include "core/stream/TeleStreamDownload.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/LoadStreams.h"
#include "core/ScriptPlayer.h"
#include "core/stream/TeleStream.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "core/URLRequest.h"
#include "core/URLRequestQueue.h"
#include "foundation/CStringHelpers.h"
#include "media/FileSocket.h"
#include "net/rtmp/KPMessage.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "script/ScriptObject.h"

// --- The download of one NetStream.

void TeleStreamDownload::Attach(URLStream* stream) { streamId_ = stream ? int32_t(stream->id) : 0; }

bool TeleStreamDownload::Is(const URLStream* stream) const {
  return stream && streamId_ != 0 && int32_t(stream->id) == streamId_;
}

URLStream* TeleStreamDownload::Stream() const {
  if (!streamId_ || !player_) return nullptr;
  return player_->Events().FindStream(streamId_);
}

bool TeleStreamDownload::URLStreamLive() {
  URLStream* stream = Stream();
  return stream && !stream->deleted && !stream->movieDetached && stream->consumingMovie;
}

bool TeleStreamDownload::RequestStreamSeek(int64_t position) {
  if (!URLStreamLive() || position < 0) return false;
  URLStream* stream = Stream();
  if (!stream->bufferInfo) return false;
  if (!player_->Host()->SeekURLStreamFLV(uint16_t(stream->id), position, stream->bufferInfo)) return false;
  // The host serves the file again from there, also when it had finished it.
  stream->openFailed = 0;
  return true;
}

void TeleStreamDownload::ResetStreamBuffers() {
  StreamBufferAnswer answer;
  if (URLStreamLive() && Stream()->consumingMovie->OnBufferReset(&answer)) OfferToHost(Stream(), answer);
}

void TeleStreamDownload::GiveBufferBack(uint8_t* buffer) {
  StreamBufferAnswer answer;
  if (URLStreamLive() && Stream()->consumingMovie->NotifyBufferEmptied(buffer, &answer)) OfferToHost(Stream(), answer);
}

void TeleStreamDownload::OfferToHost(URLStream* stream, const StreamBufferAnswer& answer) {
  // The host fills one record per stream: the one it was handed when the stream opened.
  ZI_NetworkBufferInfo* record = stream->bufferInfo;
  if (!record || !answer.buffer || answer.size <= 0) return;
  record->buffer = answer.buffer;
  record->capacity = uint32_t(answer.size);
  record->filled = 0;
  stream->bufferRoom = uint32_t(answer.size);
  if (stream->openFailed) return;  // the host side has ended: it fills nothing more
  player_->Host()->LoadURLStreamBuffer(uint16_t(stream->id), record);
}

int64_t TeleStreamDownload::HostBytesLoaded() {
  if (!URLStreamLive()) return -1;
  return player_->Host()->FLVGetBytesLoaded(uint16_t(Stream()->id));
}

bool TeleStreamDownload::BufferPool(uint32_t* bufferSize, uint32_t* slotCount) {
  return URLStreamLive() && Stream()->consumingMovie->StreamBufferPool(bufferSize, slotCount);
}

// --- The loader movie.

bool ScriptPlayer::RingWaiting() const { return ringInfo && ringInfo->pendingRequest; }

bool ScriptPlayer::StreamBufferPool(uint32_t* bufferSize, uint32_t* slotCount) const {
  if (!ringInfo) return false;
  *bufferSize = uint32_t(ringInfo->bufferSize);
  *slotCount = uint32_t(ringInfo->count);
  return true;
}

bool ScriptPlayer::RingOwns(const uint8_t* buffer) const { return ringInfo && ringInfo->Owns(buffer); }

namespace {

TeleStream* DownloadingStream(ScriptPlayer* movie, ScriptObject* target) {
  if (!(movie->movieFlags & ScriptPlayer::kTeleStreamLoader) || !target) return nullptr;
  return TeleStream::Of(target);
}

}  // namespace

void ScriptPlayer::AttachTeleStreamDownload(URLStream* stream) {
  if (TeleStream* netStream = DownloadingStream(this, loadTargetObject)) netStream->AttachURLStream(stream);
}

void ScriptPlayer::PushTeleStreamData(const uint8_t* data, int32_t length, bool newBuffer) {
  TeleStream* netStream = DownloadingStream(this, loadTargetObject);
  if (!netStream || length <= 0) return;
  const int64_t total = contentLength > 0 ? contentLength : -1;
  if (ringInfo) {
    // The reader reads the ring's buffers in place: only buffers of this ring are handed on.
    if (!data) return;
    netStream->PushDownloadData(data, length, total, newBuffer);
    return;
  }
  // Without a ring the movie holds every byte: what came since the last push goes on.
  int32_t held = 0;
  const uint8_t* bytes = LoadedBytes(&held);
  if (!bytes || held <= teleStreamPushed) return;
  const int32_t from = teleStreamPushed;
  teleStreamPushed = held;
  netStream->PushDownloadData(bytes + from, held - from, total, false);
}

ScriptPlayer* NetStreamDownloadSink::OpenConsumer(URLStream* stream) {
  ScriptPlayer* movie = OpenLoaderMovie(stream, ScriptPlayer::kTeleStreamLoader);
  // The NetStream learns the stream that brings its file.
  if (movie) movie->AttachTeleStreamDownload(stream);
  return movie;
}

bool NetStreamDownloadSink::HoldClose(URLStream* stream) {
  return stream->consumingMovie && stream->consumingMovie->DeferTeleStreamClose(stream);
}

bool ScriptPlayer::DeferTeleStreamClose(URLStream* stream) {
  TeleStream* netStream = DownloadingStream(this, loadTargetObject);
  if (!netStream) return false;
  return netStream->DownloadClosed(stream, contentLength > 0 ? contentLength : -1, ringInfo != nullptr);
}

void ScriptPlayer::ReleaseTeleStreamRing() {
  if (TeleStream* netStream = DownloadingStream(this, loadTargetObject)) netStream->DownloadRingGone();
}

void ScriptPlayer::CompleteTeleStreamLoad(bool success) {
  TeleStream* netStream = DownloadingStream(this, loadTargetObject);
  if (netStream) {
    // Bytes still waiting in the movie reach the reader before the end does.
    if (!ringInfo) PushTeleStreamData(nullptr, 1, false);
    netStream->DownloadEnded(contentLength > 0 ? contentLength : -1, success);
  }
  ClearLoadTarget();
  DeleteStreamBuffer();
}

// --- The NetStream's side.

void TeleStreamSource::AddURLRequest(const char* url) {
  if (!player || !url || !scriptObject) return;
  URLRequest request;
  request.url = CreateStr(player->MainAllocator(), url);
  if (!request.url) return;
  request.flags = URLRequest::kNetStreamLoad;
  scriptObject->HardAddRef();
  request.scriptObject = scriptObject;
  request.securityContext = player->Scripts().CurrentSecurityContext();
  if (request.securityContext) request.securityContext->AddRef();
  // The queue takes the object's reference, or gives it up when it cannot queue.
  player->Requests().Add(&request);
  loadPending = 1;
}

void TeleStreamSource::AttachURLStream(URLStream* stream) {
  download.Attach(stream);
  loadPending = 0;
  delayUrlClose = 0;
}

void TeleStreamSource::PushDownloadData(const uint8_t* data, int32_t length, int64_t total, bool newBuffer) {
  if (!fileSocket || !data || length <= 0) return;
  fileSocket->PushData(nullptr, data, length, total, newBuffer ? 0 : 1);
}

bool TeleStreamSource::SetDelayUrlStreamClose(URLStream* stream) {
  if (!download.Is(stream) || !fileSocket) return false;
  BaseIO* source = fileSocket->Source();
  if (!source || !source->AsCyclingMemIO()) return false;
  delayUrlClose = 1;
  return true;
}

bool TeleStreamSource::DownloadClosed(URLStream* stream, int64_t total, bool ring) {
  if (!download.Is(stream)) return false;
  loadPending = 0;
  // With a ring the reader reads the movie's buffers, which stay until the stream lets the
  // URL stream go; it reads on to the end of what came. Otherwise the loader's completion
  // tells the reader.
  if (!ring || !SetDelayUrlStreamClose(stream)) return false;
  // A transfer that failed (a connection cut, a stall) ends the file where its bytes stopped.
  if (stream->GetHttpStatusSuccess()) {
    fileSocket->PushData(nullptr, nullptr, 0, total, 0);
  } else {
    fileSocket->DownloadFailed();
  }
  return true;
}

void TeleStreamSource::DownloadEnded(int64_t total, bool success) {
  loadPending = 0;
  download.Detach();
  if (!fileSocket) return;
  if (success) {
    fileSocket->PushData(nullptr, nullptr, 0, total, 0);
  } else {
    fileSocket->DownloadFailed();
  }
}

void TeleStreamSource::DownloadRingGone() {
  BaseIO* source = fileSocket ? fileSocket->Source() : nullptr;
  if (!source || !source->AsCyclingMemIO()) return;
  // The player gave the download up: what the reader read from the ring is gone with it.
  FileSocket* reader = fileSocket;
  fileSocket = nullptr;
  FileSocket::DeleteFileSocket(reader);
  download.Detach();
  delayUrlClose = 0;
  loadPending = 0;
}

void TeleStreamSource::KillUrlStreams() {
  URLStream* stream = download.Stream();
  const bool deferred = delayUrlClose != 0;
  download.Detach();
  delayUrlClose = 0;
  loadPending = 0;
  // The reader goes first: it reads the buffers of the loader movie that goes next.
  FileSocket* reader = fileSocket;
  fileSocket = nullptr;
  if (reader) FileSocket::DeleteFileSocket(reader);
  if (!stream || !player) return;
  if (deferred) {
    stream->ReleaseDeferredClose();
  } else if (!stream->deleted) {
    player->Loads().GiveUp(stream);
  }
}
