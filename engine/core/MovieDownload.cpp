// The player's sinks of URL streams: the consumer a stream fills, chosen by its load flags, and
// what the player does as the bytes come, when they end and when the load fails.
#include "core/MovieDownload.h"

#include "core/CorePlayer.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/NetworkDataLoading.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/TeleStreamDownload.h"
#include "foundation/Allocator.h"
#include "net/amf/GAPPacket.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/PolicyFileManager.h"
#include "net/url/URLStream.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"

namespace {

// A movie loaded into a level, into a clip (none when the clip was given a newer load
// meanwhile), or a library numbered by its target level.
class MovieLoad final : public MovieDownload {
 public:
  MovieLoad(CorePlayer* player, URLStream* stream) : MovieDownload(player, stream) {}

 protected:
  ScriptPlayer* OpenConsumer(URLStream* stream) override {
    if (stream->targetPath) {
      ScriptThread* clip = player_->Names().FindTarget(nullptr, stream->targetPath);
      // A later load into the same clip that arrived first wins: this one is stale.
      ScriptPlayer* shown = clip ? clip->movie : nullptr;
      if (shown && static_cast<ScriptThread*>(shown) == clip && shown->loadId > stream->id) return nullptr;
      ScriptPlayer* movie = clip ? player_->Names().OpenSprite(clip) : nullptr;
      if (movie) HoldMovie(movie);
      return movie;
    }
    if (stream->targetLevel < 0) return nullptr;
    if (stream->loadFlags & URLStream::kLoadAssets) return player_->Assets().OpenAssetPlayer(stream->targetLevel);
    return player_->Levels().Open(stream->targetLevel, false);
  }
};

// Variables and data fill a target (an object, a clip or a level) through a loader movie of
// their own.
class DataLoad final : public MovieDownload {
 public:
  DataLoad(CorePlayer* player, URLStream* stream) : MovieDownload(player, stream) {}

  // A data load that never opened still tells its object it failed.
  void FindFailedConsumer(URLStream* stream) override {
    if (!stream->consumingMovie) stream->consumingMovie = OpenConsumer(stream);
  }

 protected:
  ScriptPlayer* OpenConsumer(URLStream* stream) override {
    if (!player_ || !allocator_) return nullptr;
    ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(allocator_, int(ScriptPlayer::kFirstInternalLevel), player_);
    if (!movie) return nullptr;
    if (requester_) {
      movie->SetLoadTargetObject(requester_);
      TakeRequester()->HardRelease();
    } else if (stream->targetPath) {
      movie->SetLoadTargetPath(stream->targetPath);
    } else {
      movie->SetLoadTargetLevel(stream->targetLevel);
    }
    if (!movie->IsDataLoader()) {
      AllocatorDelete(movie);
      return nullptr;
    }
    movie->SetLoaderSecurityContext(stream->security ? stream->security->context : nullptr);
    OwnMovie();
    return movie;
  }
};

// A policy file fills nobody's variables: its loader hands it to the policy files.
class PolicyFileLoad final : public MovieDownload {
 public:
  PolicyFileLoad(CorePlayer* player, URLStream* stream) : MovieDownload(player, stream) {}

 protected:
  ScriptPlayer* OpenConsumer(URLStream* stream) override {
    return OpenLoaderMovie(stream, ScriptPlayer::kPolicyFileLoad);
  }
};

// A Sound's file (streamed or not) fills the private movie the Sound made for it. The stream
// holds the movie while it feeds it; the object holds it after.
class SoundFileLoad final : public MovieDownload {
 public:
  SoundFileLoad(CorePlayer* player, URLStream* stream) : MovieDownload(player, stream) {}

 protected:
  ScriptPlayer* OpenConsumer(URLStream* stream) override {
    if (!requester_) return nullptr;
    ScriptPlayer* movie = player_->OpenObjectAssetMovie(requester_);
    if (movie) {
      HoldMovie(movie);
      movie->loadStream = stream;
    }
    TakeRequester()->HardRelease();
    return movie;
  }
};

}  // namespace

MovieDownload* MovieDownload::Create(CorePlayer* player, URLStream* stream, bool forObject) {
  Allocator* allocator = player ? player->MainAllocator() : nullptr;
  if (!allocator || !stream) return nullptr;
  const uint32_t flags = stream->loadFlags;
  if (flags & URLStream::kLoadNetStream) return AllocatorNew<NetStreamDownloadSink>(allocator, player, stream);
  if (flags & URLStream::kLoadVariables) return AllocatorNew<DataLoad>(allocator, player, stream);
  if (flags & URLStream::kLoadPolicyFile) return AllocatorNew<PolicyFileLoad>(allocator, player, stream);
  const bool objectAsset = (flags & URLStream::kLoadAssets) && (flags & URLStream::kLoadAssetOfObject);
  if (!stream->targetPath && objectAsset && forObject) return AllocatorNew<SoundFileLoad>(allocator, player, stream);
  return AllocatorNew<MovieLoad>(allocator, player, stream);
}

MovieDownload* MovieDownload::Of(const URLStream* stream) {
  return stream ? static_cast<MovieDownload*>(stream->Sink()) : nullptr;
}

MovieDownload::MovieDownload(CorePlayer* player, URLStream* stream)
    : player_(player), allocator_(player->MainAllocator()), stream_(stream) {}

MovieDownload::~MovieDownload() {
  // A remoting request that never got its end hears that it failed.
  if ((stream_->loadFlags & URLStream::kHostFlag) && requester_)
    GAPPacket::FailRequest(player_->Tele(), requester_, false);
  Detach(stream_);
  SetLoadRequester(nullptr, nullptr);
}

void MovieDownload::SetLoadRequester(ScriptObject* object, MovieClipLoaderRecord* loader) {
  if (requester_) requester_->HardRelease();
  requester_ = object;
  if (clipLoader_ != loader) LoadStreams::FreeClipLoader(allocator_, clipLoader_);
  clipLoader_ = loader;
}

ScriptObject* MovieDownload::TakeRequester() {
  ScriptObject* object = requester_;
  requester_ = nullptr;
  return object;
}

void MovieDownload::HoldMovie(ScriptPlayer* movie) {
  holdsMovie_ = true;
  movie->AddClipRef();
}

ScriptPlayer* MovieDownload::OpenLoaderMovie(URLStream* stream, uint32_t movieFlag) {
  if (!player_ || !allocator_) return nullptr;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(allocator_, int(ScriptPlayer::kFirstInternalLevel), player_);
  if (!movie) return nullptr;
  movie->movieFlags |= movieFlag;
  // A NetStream download fills its NetStream object; a policy file fills nobody's variables.
  if (requester_ && movieFlag == ScriptPlayer::kTeleStreamLoader) {
    movie->SetLoadTargetObject(requester_);
    TakeRequester()->HardRelease();
  }
  movie->SetLoaderSecurityContext(stream->security ? stream->security->context : nullptr);
  movie->loadStream = stream;
  OwnMovie();
  return movie;
}

bool MovieDownload::Halted() const { return !player_ || player_->Tick().Halted(); }

void MovieDownload::FindConsumer(URLStream* stream) {
  if (stream->consumingMovie || !player_ || player_->Tick().BeingDestroyed()) return;
  ScriptPlayer* movie = OpenConsumer(stream);
  stream->consumingMovie = movie;
  // The movie is known by the URL it was asked for; its sandbox follows from that URL once
  // its header says what it is.
  if (!movie) return;
  if (stream->url) movie->SetMovieURL(stream->url);
  movie->loadId = stream->id;
}

void MovieDownload::Opened(URLStream* stream) {
  ScriptPlayer* movie = stream->consumingMovie;
  movie->loadFlags = stream->loadFlags;
  movie->streamHostId = uint16_t(stream->id);
  if (clipLoader_) player_->Loads().NotifyClipLoader(clipLoader_, LoadStreams::kLoaderStart, 0, 0);
}

uint8_t* MovieDownload::OfferRoom(URLStream* stream, int32_t* room) {
  ScriptPlayer* movie = stream->consumingMovie;
  *room = 0;
  if (!movie) return nullptr;
  uint8_t* at = movie->writePtr;
  // The length is left unknown: the movie's header, not the block, says how long it is, so a
  // movie cut short is found when the load completes.
  if (!at) {
    NetworkDataLoading loading(player_);
    at = movie->InitStreamBuffer(-1, room);
  }
  if (movie->writePtr && at == movie->writePtr) *room = movie->writeRoom;
  return at;
}

uint8_t* MovieDownload::TakeBytes(URLStream* stream, int32_t length, int32_t* room) {
  ScriptPlayer* movie = stream->consumingMovie;
  if (!movie) return nullptr;
  NetworkDataLoading loading(player_);
  return movie->HandleStreamWriteData(stream, length, room);
}

void MovieDownload::Progress(URLStream* stream, bool quietWhenHalted) {
  ScriptPlayer* movie = stream->consumingMovie;
  if (!movie) return;
  if (movie->IsDataLoader()) {
    movie->SetBytesLoadedProperty();
  } else {
    movie->HandleStreamWriteDelayedActions();
  }
  if (!clipLoader_ || stream->consumingMovie != movie || (quietWhenHalted && Halted())) return;
  player_->Loads().NotifyClipLoader(clipLoader_, LoadStreams::kLoaderProgress, double(stream->bytesLoaded),
                                    ExpectedTotal(stream));
}

double MovieDownload::ExpectedTotal(const URLStream* stream) const {
  ScriptPlayer* movie = stream->consumingMovie;
  if (movie && movie->contentLength > 0) return double(movie->contentLength);
  if (movie && movie->scriptLen > 0 && !movie->IsDataLoader()) return double(movie->scriptLen);
  return double(stream->bytesLoaded);
}

void MovieDownload::SetContentLength(URLStream* stream, int64_t length) {
  player_->Loads().SetContentLength(stream, length);
}

void MovieDownload::StopHost(URLStream* stream) { player_->Loads().TerminateHost(stream); }

bool MovieDownload::HoldClose(URLStream* stream) {
  (void)stream;
  return false;
}

void MovieDownload::Finished(URLStream* stream) {
  ScriptPlayer* movie = stream->consumingMovie;
  // What the completion runs (a Sound's onLoad starting another load) may let go of a movie
  // the stream holds: it stays until the close is over.
  const bool held = holdsMovie_;
  if (held) movie->AddClipRef();
  // What the completion runs may start loads that empty the registry's trash: this stream,
  // and the movie it owns, stay until the completion is over.
  ++stream->busy;
  movie->streamHostId = 0;
  if (movie->IsDataLoader() || movie->streamProcessor) movie->HandleStreamCloseData();
  // The loader hears of the end before the movie's first frame can run.
  if (clipLoader_) {
    player_->Loads().NotifyClipLoader(clipLoader_, LoadStreams::kLoaderProgress, double(stream->bytesLoaded),
                                      ExpectedTotal(stream));
    player_->Loads().NotifyClipLoader(clipLoader_, LoadStreams::kLoaderComplete, stream->httpStatus, 0);
  } else {
    SendHTTPStatusNotification(stream);
  }
  // A remoting reply that came with an HTTP error is no reply.
  if ((stream->loadFlags & URLStream::kHostFlag) && stream->httpStatus != 0 && !stream->GetHttpStatusSuccess()) {
    GAPPacket::FailRequest(player_->Tele(), movie->loadTargetObject, false);
  }
  if (!Halted()) movie->SetDataComplete(true, player_->Version());
  if (movie->movieFlags & ScriptPlayer::kChoked) {
    // The data stays with its movie until the decision on its final URL delivers it.
    stream->KeepPendingClose();
    --stream->busy;
    if (held) movie->ReleaseClipRef();
    return;
  }
  player_->UrlStreamCloseNotify(stream);
  // Its last word (onLoadInit) comes once the movie's first frame ran.
  if (clipLoader_ && !movie->IsDataLoader() && !Halted()) {
    movie->SetMovieClipLoader(clipLoader_, allocator_);
    clipLoader_ = nullptr;
  }
  --stream->busy;
  stream->DetachMovie();
  if (held) movie->ReleaseClipRef();
}

void MovieDownload::FindFailedConsumer(URLStream* stream) {
  const uint32_t flags = stream->loadFlags;
  const bool objectAsset = (flags & URLStream::kLoadAssets) && (flags & URLStream::kLoadAssetOfObject);
  // A Sound's file hears that it failed also when the host never opened it; so does a
  // NetStream's download.
  if (objectAsset || (flags & URLStream::kLoadNetStream)) FindConsumer(stream);
}

void MovieDownload::Failed(URLStream* stream) {
  ScriptPlayer* movie = stream->consumingMovie;
  const uint32_t flags = stream->loadFlags;
  const bool objectAsset = (flags & URLStream::kLoadAssets) && (flags & URLStream::kLoadAssetOfObject);
  // Kept out of the trash while what the failure runs may start other loads; a movie the
  // stream holds stays until it is done.
  const bool held = movie && holdsMovie_;
  if (held) movie->AddClipRef();
  ++stream->busy;
  if (clipLoader_) {
    player_->Loads().NotifyClipLoader(
        clipLoader_, stream->opened ? LoadStreams::kLoaderNeverCompleted : LoadStreams::kLoaderNotFound,
        stream->httpStatus, 0);
  } else {
    SendHTTPStatusNotification(stream);
  }
  if (movie && (movie->IsDataLoader() || objectAsset)) movie->SetDataComplete(false, player_->Version());
  if (movie) movie->streamHostId = 0;
  // A policy file that could not be loaded still ends: the requests waiting on it are decided.
  if ((flags & URLStream::kLoadPolicyFile) && stream->url) {
    player_->PolicyFiles().ReceiveUrlPolicyFile(stream->url, stream->url, false, nullptr, 0, stream);
  }
  player_->Loads().RootStreamFailed(stream);
  --stream->busy;
  stream->DetachMovie();
  if (held) movie->ReleaseClipRef();
}

void MovieDownload::Detach(URLStream* stream) {
  ScriptPlayer* movie = stream->consumingMovie;
  stream->consumingMovie = nullptr;
  if (movie && movie->loadStream == stream) movie->loadStream = nullptr;
  if (movie && holdsMovie_) movie->ReleaseClipRef();
  if (movie && ownsMovie_) AllocatorDelete(movie);
  holdsMovie_ = false;
  ownsMovie_ = false;
}

void MovieDownload::SendHTTPStatusNotification(URLStream* stream) {
  ScriptPlayer* movie = stream->consumingMovie;
  if (!player_ || clipLoader_ || !(stream->loadFlags & URLStream::kLoadVariables) || player_->Version() < 8) return;
  if (player_->Tick().BeingDestroyed() || player_->Tick().Halted()) return;
  ScriptObject* object = movie ? movie->loadTargetObject : requester_;
  if (!object || !player_->Scripts().Runtime() || !player_->Scripts().ScriptOps() || stream->RequestIsLocalFile())
    return;
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  OwnedAtom status(runtime->chunkMalloc);
  status->SetNumber(runtime->chunkMalloc, double(stream->httpStatus));
  EnterSecurityContext enter(runtime, object->GetSecurityContext());
  player_->Scripts().CallMethodNow(object, "onHTTPStatus", &*status, 1, nullptr);
}
