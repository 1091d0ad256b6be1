// The host URL-stream protocol's engine entries: the host reports a stream's response
// headers, hands back each buffer it filled, names where redirects ended and closes the
// stream. The bytes go straight into the consuming movie's buffers; what follows a block (the
// movie's scan, loader notices, completion) waits for the tick as delayed events.
#include "core/CorePlayer.h"
#include "core/NetworkDataLoading.h"
#include "core/ScriptPlayer.h"
#include "foundation/Allocator.h"
#include "net/url/URLStream.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

namespace {

// The live stream of a host id; ids beyond 16 bits name nothing the engine handed out.
URLStream* LiveStream(PlatformPlayer* player, uint32_t id) {
  if (id == 0 || id > 0xFFFF) return nullptr;
  return player->Events().FindStream(int32_t(id));
}

// A stream the engine gave up, or one whose host side already ended: late notices about it
// change nothing and cancel nothing again.
bool StreamGivenUp(PlatformPlayer* player, uint32_t id) {
  ASyncManager* manager = player->Globals()->asyncManager;
  if (id == 0 || id > 0xFFFF || !manager) return false;
  return manager->FindDeletedObjectById(id) != nullptr;
}

// The host's data is no longer wanted: the stream fails on the tick (loaders hear of it).
void QueueDestroy(PlatformPlayer* player, URLStream* stream) {
  if (stream->deleted || stream->movieDetached || stream->dead) return;
  stream->dead = 1;
  if (!player->Events().UrlStreamDestroy_QueueEvent(stream)) stream->StreamDestroy();
}

// The movie's first buffer. A declared length the movie cannot buffer counts as unknown, so a
// server cannot stop the player by announcing a huge length.
uint8_t* FirstBuffer(ScriptPlayer* movie, int64_t length, int32_t* size) {
  uint8_t* buffer = movie->InitStreamBuffer(length, size);
  if (!buffer && length > 0) buffer = movie->InitStreamBuffer(-1, size);
  return buffer;
}

// What the movie is stamped with for a NetStream download or streamed sound, after the record
// went out with the kind the stream had.
void SetLoadStreamType(URLStream* stream, ScriptPlayer* movie) {
  if (stream->loadFlags & URLStream::kLoadNetStream) {
    movie->streamType = ScriptPlayer::kStreamOther;
    stream->streamKind = 4;
  } else if (stream->loadFlags & URLStream::kLoadStreamSound) {
    movie->streamType = ScriptPlayer::kStreamSound;
    stream->streamKind = 3;
  }
}

}  // namespace

ZI_NetworkBufferInfo* ZI_URLStreamOpened(PX_Object* handle, uint32_t streamId, const ZI_URLStreamHeaderInfo* headers,
                                         int16_t* ok) {
  if (ok) *ok = 0;
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !headers) return nullptr;
  RecursiveZI_FuncGuard guard(player);
  URLStream* stream = LiveStream(player, streamId);
  // Opened once: a second open, or one after the host side ended, is refused.
  if (!stream || stream->dead || stream->openFailed || stream->bufferInfo) return nullptr;
  if (!stream->movieDetached && !stream->consumingMovie) stream->FindPlayer();
  ScriptPlayer* movie = stream->movieDetached ? nullptr : stream->consumingMovie;
  stream->CopyResponseHeaders(headers);
  if (!movie) {
    QueueDestroy(player, stream);
    return nullptr;
  }
  // A level opened again before its first load brought a byte is the same movie: the older
  // stream must not go on filling the buffer this open replaces.
  player->Loads().GiveUpOtherStreamsOf(movie, stream);
  movie->loadFlags = stream->loadFlags;
  movie->streamHostId = uint16_t(stream->id);
  int64_t length = stream->GetContentLength();
  int32_t size = 0;
  uint8_t* buffer = nullptr;
  ZI_NetworkBufferInfo* record = nullptr;
  {
    NetworkDataLoading loading(player);
    buffer = FirstBuffer(movie, length > 0 ? length : -1, &size);
    if (buffer) record = static_cast<ZI_NetworkBufferInfo*>(AllocatorAlloc(player->MainAllocator(), sizeof(*record)));
  }
  if (!buffer) {
    stream->openFailed = 1;
    if (player->Loads().RootStreamState() == LoadStreams::kRootStreamAwaited) {
      player->AbortPlayer(ZI_ErrorOutOfMemory);
    } else {
      QueueDestroy(player, stream);
    }
    return nullptr;
  }
  if (length > 0 && movie->contentLength == length) stream->StreamSetContentLength(length);
  if (!record) {
    QueueDestroy(player, stream);
    return nullptr;
  }
  record->buffer = buffer;
  record->capacity = uint32_t(size);
  record->filled = 0;
  record->kind = stream->streamKind;
  stream->bufferInfo = record;
  stream->bufferRoom = uint32_t(size);
  SetLoadStreamType(stream, movie);
  if (!stream->opened && !player->UrlStreamOpen_QueueEvent(stream)) {
    QueueDestroy(player, stream);
    return nullptr;
  }
  if (ok) *ok = 1;
  return record;
}

ZI_NetworkBufferInfo* ZI_URLStreamDataLoaded(PX_Object* handle, uint32_t streamId, ZI_NetworkBufferInfo* record) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return nullptr;
  if (player->Tick().Halted()) {
    PX_SI_CancelURLStream(player, uint16_t(streamId));
    return nullptr;
  }
  RecursiveZI_FuncGuard guard(player);
  URLStream* stream = LiveStream(player, streamId);
  if (!stream || stream->openFailed) {
    if (!stream && !StreamGivenUp(player, streamId)) PX_SI_CancelURLStream(player, uint16_t(streamId));
    return nullptr;
  }
  // Only the record the engine handed out is filled: any other would name memory the engine
  // never offered.
  if (!record || record != stream->bufferInfo) {
    stream->TerminateHost();
    QueueDestroy(player, stream);
    return nullptr;
  }
  const uint32_t filled = record->filled;
  if (filled > stream->bufferRoom) {
    player->Loads().CancelHost(stream);
    player->AbortPlayer(ZI_ErrorOutOfMemory);
    return nullptr;
  }
  ScriptPlayer* movie = stream->movieDetached ? nullptr : stream->consumingMovie;
  uint8_t* next = nullptr;
  int32_t room = 0;
  if (!stream->dead && movie && filled == 0) {
    // Nothing written: the same room is offered again.
    next = movie->writePtr;
    room = movie->writeRoom;
  } else if (!stream->dead && movie) {
    uint8_t* written = record->buffer;
    {
      NetworkDataLoading loading(player);
      next = movie->HandleStreamWriteData(stream, int32_t(filled), &room, record);
    }
    record->kind = stream->streamKind;
    if (!player->Tick().Halted()) {
      if (stream->loadFlags & URLStream::kLoadNetStream) {
        // A NetStream's reader gets the bytes where the host wrote them.
        const uint16_t flag =
            movie->RingOwns(written) ? URLStream::kWriteNetStreamBuffer : URLStream::kWriteNetStreamMore;
        player->Events().UrlStreamWrite_QueueEvent(stream, written, filled, flag);
      } else if ((stream->loadFlags & URLStream::kLoadStreamSound) && movie->streamProcessor) {
        // A streamed sound's processor converts the bytes where the host wrote them.
        player->Events().UrlStreamWrite_QueueEvent(stream, written, filled, URLStream::kWriteStreamSound);
      } else {
        player->Events().UrlStreamWrite_QueueEvent(stream, nullptr, filled, URLStream::kWriteTaken);
      }
    }
    // A ring is full: the host waits until its reader hands a buffer back.
    if (!next && !player->Tick().Halted() &&
        (stream->loadFlags & (URLStream::kLoadNetStream | URLStream::kLoadStreamSound)) && movie->RingWaiting()) {
      record->buffer = nullptr;
      record->capacity = 0;
      record->filled = 0;
      stream->bufferRoom = 0;
      return record;
    }
  }
  if (next && !player->Tick().Halted()) {
    record->buffer = next;
    record->capacity = uint32_t(room);
    record->filled = 0;
    stream->bufferRoom = uint32_t(room);
    return record;
  }
  // The movie takes no more: the host stops, and a load that was not given up yet fails.
  stream->TerminateHost();
  if (!player->Tick().Halted()) QueueDestroy(player, stream);
  return nullptr;
}

void ZI_URLStreamSetFinalURL(PX_Object* handle, uint32_t streamId, const char* url, uint32_t value) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !url) return;
  RecursiveZI_FuncGuard guard(player);
  URLStream* stream = LiveStream(player, streamId);
  if (!stream || stream->dead || stream->openFailed || stream->movieDetached || !stream->consumingMovie) return;
  stream->consumingMovie->sandboxSetting = int32_t(value);
  player->UrlStreamCheckFinalURL_QueueEvent(stream, url);
}

void ZI_URLStreamClosed(PX_Object* handle, uint32_t streamId, int32_t kind, int32_t httpStatus) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  URLStream* stream = LiveStream(player, streamId);
  if (!stream || stream->dead || stream->openFailed) return;
  stream->httpStatus = httpStatus;
  // The host side has ended: nothing is cancelled later, and late notices are ignored.
  stream->openFailed = 1;
  if (kind != ZI_URLStreamCloseNormal) {
    QueueDestroy(player, stream);
    return;
  }
  if (!player->Events().UrlStreamClose_QueueEvent(stream)) QueueDestroy(player, stream);
}
