// URL stream state and the stream-feed steps: the request it carries, the consumer it chooses
// and the bytes it hands over.
#include "net/URLStream.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/SecurityContext.h"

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
  AllocatorDelete(security);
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
  return consumingMovie ? consumingMovie->IsLevelZero() : targetLevel == 0 && !targetPath;
}

void URLStream::DetachMovie() {
  ScriptPlayer* movie = consumingMovie;
  consumingMovie = nullptr;
  if (movie && holdsMovie_) movie->ReleaseClipRef();
  holdsMovie_ = false;
}

void URLStream::FindPlayer() {
  if (consumingMovie || !player) return;
  if (targetPath) {
    ScriptThread* clip = player->FindTarget(nullptr, targetPath);
    // A later load into the same clip that arrived first wins: this one is stale.
    ScriptPlayer* shown = clip ? clip->movie : nullptr;
    if (shown && static_cast<ScriptThread*>(shown) == clip && shown->loadId > id) return;
    consumingMovie = clip ? player->OpenSprite(clip) : nullptr;
    holdsMovie_ = consumingMovie != nullptr;
    if (holdsMovie_) consumingMovie->AddClipRef();
  } else if (targetLevel >= 0) {
    consumingMovie = player->OpenLayer(targetLevel, false);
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
  return true;
}

bool URLStream::StreamWrite(const uint8_t* data, int32_t length) {
  ScriptPlayer* movie = consumingMovie;
  if (deleted || !opened || !movie || !player || player->tick.halted || !data || length <= 0) return false;
  int32_t room = 0;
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
    if (player->tick.halted) return false;
  }
  movie->HandleStreamWriteDelayedActions();
  return sent == length && !player->tick.halted;
}

void URLStream::StreamClose(bool now) {
  (void)now;
  ScriptPlayer* movie = consumingMovie;
  bool live = !deleted && movie && player && !player->tick.halted;
  // Closed, the stream is done: its id finds nothing more and the registry frees it.
  complete = 1;
  deleted = 1;
  if (live) {
    movie->movieFlags |= ScriptPlayer::kDataComplete;
    movie->ProcessScript();
    movie->PushDataComplete();
    movie->streamHostId = 0;
    player->UrlStreamCloseNotify(this);
  }
  DetachMovie();
}
