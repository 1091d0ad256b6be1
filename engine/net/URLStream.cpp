// URL stream state and the stream-feed steps: the request it carries, the consumer it chooses
// and the bytes it hands over.
#include "net/URLStream.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/SecurityContext.h"
#include "script/ScriptObject.h"

#include <cstdio>
#include <cstring>

UrlStreamSecurity::UrlStreamSecurity(SecurityContext* requester, int32_t streamPurpose)
    : context(requester), purpose(streamPurpose) {
  if (context) context->AddRef();
}

UrlStreamSecurity::~UrlStreamSecurity() {
  if (context) context->Release();
}

URLStream::URLStream(CorePlayer* owner, ASyncManager* manager) : NetworkASync(owner, manager) {
  if (owner) allocator_ = owner->MainAllocator();
}

URLStream::~URLStream() {
  DetachMovie();
  AllocatorFree(url);
  AllocatorFree(targetPath);
  AllocatorFree(extra);
  AllocatorDelete(security);
  SetLoadRequester(nullptr, nullptr);
}

void URLStream::SetLoadRequester(ScriptObject* object, MovieClipLoaderRecord* loader) {
  if (requesterObject) requesterObject->HardRelease();
  requesterObject = object;
  if (clipLoader != loader) LoadStreams::FreeClipLoader(allocator_, clipLoader);
  clipLoader = loader;
}

bool URLStream::SetExtra(const char* text) {
  AllocatorFree(extra);
  extra = text && allocator_ ? CreateStr(allocator_, text) : nullptr;
  return !text || extra;
}

bool URLStream::Initialize(const char* requestUrl, const char* clipPath, UrlStreamSecurity* streamSecurity) {
  AllocatorDelete(security);
  security = streamSecurity;
  if (!allocator_ || !requestUrl) return false;
  AllocatorFree(url);
  AllocatorFree(targetPath);
  url = CreateStr(allocator_, requestUrl);
  targetPath = clipPath ? CreateStr(allocator_, clipPath) : nullptr;
  return url && (!clipPath || targetPath);
}

// A movie loaded into a clip of level 0 is not level 0's: the movie, once known, decides.
bool URLStream::IsRootMovieStream() const {
  if (loadFlags & kLoadAssets) return false;
  return consumingMovie ? consumingMovie->IsLevelZero() : targetLevel == 0 && !targetPath;
}

void URLStream::DetachMovie() {
  ScriptPlayer* movie = consumingMovie;
  consumingMovie = nullptr;
  if (movie && holdsMovie_) movie->ReleaseClipRef();
  if (movie && ownsMovie_) AllocatorDelete(movie);
  holdsMovie_ = false;
  ownsMovie_ = false;
}

void URLStream::OpenLoaderMovie() {
  if (consumingMovie || !player || !allocator_) return;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(allocator_, int(ScriptPlayer::kFirstInternalLevel), player);
  if (!movie) return;
  if (requesterObject) {
    movie->SetLoadTargetObject(requesterObject);
    requesterObject->HardRelease();
    requesterObject = nullptr;
  } else if (targetPath) {
    movie->SetLoadTargetPath(targetPath);
  } else {
    movie->SetLoadTargetLevel(targetLevel);
  }
  if (!movie->IsDataLoader()) {
    AllocatorDelete(movie);
    return;
  }
  movie->SetLoaderSecurityContext(security ? security->context : nullptr);
  consumingMovie = movie;
  ownsMovie_ = true;
}

void URLStream::FindPlayer() {
  if (consumingMovie || !player) return;
  // Variables and data fill a target: they come through a loader movie of their own.
  if (loadFlags & kLoadVariables) {
    OpenLoaderMovie();
    return;
  }
  if (targetPath) {
    ScriptThread* clip = player->Names().FindTarget(nullptr, targetPath);
    // A later load into the same clip that arrived first wins: this one is stale.
    ScriptPlayer* shown = clip ? clip->movie : nullptr;
    if (shown && static_cast<ScriptThread*>(shown) == clip && shown->loadId > id) return;
    consumingMovie = clip ? player->Names().OpenSprite(clip) : nullptr;
    holdsMovie_ = consumingMovie != nullptr;
    if (holdsMovie_) consumingMovie->AddClipRef();
  } else if (targetLevel >= 0 && (loadFlags & kLoadAssets)) {
    consumingMovie = player->Assets().OpenAssetPlayer(targetLevel);
  } else if (targetLevel >= 0) {
    consumingMovie = player->Levels().Open(targetLevel, false);
  }
  // The movie is known by the URL it was asked for; its sandbox follows from that URL once
  // its header says what it is.
  if (!consumingMovie) return;
  if (url) consumingMovie->SetMovieURL(url);
  consumingMovie->loadId = id;
}

bool URLStream::StreamOpen(bool now) {
  (void)now;
  if (deleted || !player) return false;
  // The level or clip is opened when its data arrives, so that what it shows stays until then.
  FindPlayer();
  if (!consumingMovie) return false;
  consumingMovie->loadFlags = loadFlags;
  consumingMovie->streamHostId = uint16_t(id);
  opened = 1;
  complete = 0;
  if (clipLoader) player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderStart, 0, 0);
  return true;
}

bool URLStream::StreamWrite(const uint8_t* data, int32_t length) {
  ScriptPlayer* movie = consumingMovie;
  if (deleted || !opened || !movie || !player || player->Tick().Halted() || !data || length <= 0) return false;
  int32_t room = 0;
  // Memory the movie cannot have for network data fails this load, not the player.
  const bool wasLoading = player->Tick().NetworkDataLoading();
  player->SetNetworkDataLoading(1);
  // The length is left unknown: the movie's header, not the block, says how long it is, so a
  // movie cut short is found when the load completes. The movie takes the block in pieces
  // of its write buffer.
  uint8_t* at = movie->writePtr ? movie->writePtr : movie->InitStreamBuffer(-1, &room);
  if (movie->writePtr && at == movie->writePtr) room = movie->writeRoom;
  int32_t sent = 0;
  // The movie offers its buffers piece by piece; each piece is handed over as it fills.
  while (at && room > 0 && sent < length) {
    int32_t n = room < length - sent ? room : length - sent;
    std::memcpy(at, data + sent, size_t(n));
    sent += n;
    at = movie->HandleStreamWriteData(this, n, &room);
    if (player->Tick().Halted()) break;
  }
  player->SetNetworkDataLoading(wasLoading ? 1 : 0);
  if (player->Tick().Halted()) return false;
  writeRefused = sent < length;
  bytesLoaded += sent;
  if (movie->IsDataLoader()) {
    movie->SetBytesLoadedProperty();
  } else {
    movie->HandleStreamWriteDelayedActions();
  }
  if (clipLoader && consumingMovie == movie) {
    player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderProgress, double(bytesLoaded), ExpectedTotal());
  }
  return sent == length && !player->Tick().Halted();
}

double URLStream::ExpectedTotal() const {
  ScriptPlayer* movie = consumingMovie;
  if (movie && movie->contentLength > 0) return double(movie->contentLength);
  if (movie && movie->scriptLen > 0 && !movie->IsDataLoader()) return double(movie->scriptLen);
  return double(bytesLoaded);
}

void URLStream::StreamClose(bool now) {
  (void)now;
  ScriptPlayer* movie = consumingMovie;
  bool live = !deleted && movie && player && !player->Tick().Halted();
  // Closed, the stream is done: its id finds nothing more and the registry frees it.
  complete = 1;
  deleted = 1;
  if (live) {
    movie->streamHostId = 0;
    if (movie->IsDataLoader()) movie->HandleStreamCloseData();
    // The loader hears of the end before the movie's first frame can run.
    if (clipLoader) {
      player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderProgress, double(bytesLoaded), ExpectedTotal());
      player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderComplete, kHttpOk, 0);
    }
    if (!player->Tick().Halted()) movie->SetDataComplete(true, player->Version());
    player->UrlStreamCloseNotify(this);
    // Its last word (onLoadInit) comes once the movie's first frame ran.
    if (clipLoader && !movie->IsDataLoader() && !player->Tick().Halted()) {
      movie->SetMovieClipLoader(clipLoader, allocator_);
      clipLoader = nullptr;
    }
  }
  DetachMovie();
}

void URLStream::StreamDestroy() {
  if (deleted) return;
  complete = 1;
  deleted = 1;
  if (!player || player->Tick().Halted()) {
    DetachMovie();
    return;
  }
  // A data load that never opened still tells its object it failed.
  if (!consumingMovie && (loadFlags & kLoadVariables)) OpenLoaderMovie();
  ScriptPlayer* movie = consumingMovie;
  if (clipLoader) {
    player->Loads().NotifyClipLoader(clipLoader, opened ? LoadStreams::kLoaderNeverCompleted : LoadStreams::kLoaderNotFound, 0, 0);
  }
  if (movie && movie->IsDataLoader()) movie->SetDataComplete(false, player->Version());
  if (movie) movie->streamHostId = 0;
  player->Loads().RootStreamFailed(this);
  DetachMovie();
}
