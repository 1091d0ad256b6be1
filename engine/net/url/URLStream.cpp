// URL stream state and the stream-feed steps: the request it carries, the consumer it chooses
// and the bytes it hands over.
#include "net/url/URLStream.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/GAPPacket.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"
#include "net/url/UrlResolution.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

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
  // A remoting request that never got its end hears that it failed.
  if ((loadFlags & kHostFlag) && requesterObject && player) GAPPacket::FailRequest(player->Tele(), requesterObject, false);
  DetachMovie();
  FreeResponseHeaders();
  AllocatorFree(bufferInfo);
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
  if (movie && movie->loadStream == this) movie->loadStream = nullptr;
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

void URLStream::OpenInternalLoader(uint32_t movieFlag) {
  if (consumingMovie || !player || !allocator_) return;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(allocator_, int(ScriptPlayer::kFirstInternalLevel), player);
  if (!movie) return;
  movie->movieFlags |= movieFlag;
  // A NetStream download fills its NetStream object; a policy file fills nobody's variables.
  if (requesterObject && movieFlag == ScriptPlayer::kTeleStreamLoader) {
    movie->SetLoadTargetObject(requesterObject);
    requesterObject->HardRelease();
    requesterObject = nullptr;
  }
  movie->SetLoaderSecurityContext(security ? security->context : nullptr);
  movie->loadStream = this;
  consumingMovie = movie;
  ownsMovie_ = true;
}

void URLStream::FindPlayer() {
  if (consumingMovie || !player || player->Tick().BeingDestroyed()) return;
  if (loadFlags & kLoadNetStream) {
    OpenInternalLoader(ScriptPlayer::kTeleStreamLoader);
    // The NetStream learns the stream that brings its file.
    if (consumingMovie) consumingMovie->AttachTeleStreamDownload(this);
  } else if (loadFlags & kLoadVariables) {
    // Variables and data fill a target: they come through a loader movie of their own.
    OpenLoaderMovie();
  } else if (loadFlags & kLoadPolicyFile) {
    OpenInternalLoader(ScriptPlayer::kPolicyFileLoad);
  } else if (targetPath) {
    ScriptThread* clip = player->Names().FindTarget(nullptr, targetPath);
    // A later load into the same clip that arrived first wins: this one is stale.
    ScriptPlayer* shown = clip ? clip->movie : nullptr;
    if (shown && static_cast<ScriptThread*>(shown) == clip && shown->loadId > id) return;
    consumingMovie = clip ? player->Names().OpenSprite(clip) : nullptr;
    holdsMovie_ = consumingMovie != nullptr;
    if (holdsMovie_) consumingMovie->AddClipRef();
  } else if ((loadFlags & kLoadAssets) && (loadFlags & kLoadAssetOfObject) && requesterObject) {
    // An asset of an object: a Sound's file fills the private movie the Sound made for it.
    // The stream holds the movie while it feeds it; the object holds it after.
    consumingMovie = player->OpenObjectAssetMovie(requesterObject);
    holdsMovie_ = consumingMovie != nullptr;
    if (holdsMovie_) {
      consumingMovie->AddClipRef();
      consumingMovie->loadStream = this;
    }
    requesterObject->HardRelease();
    requesterObject = nullptr;
  } else if (targetLevel >= 0 && (loadFlags & kLoadAssets)) {
    // A library numbered by its target level.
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
  // A NetStream whose reader reads the loader's ring holds the stream until it lets go.
  if (live && !deferredRelease_ && (loadFlags & kLoadNetStream) && movie->DeferTeleStreamClose(this)) {
    deferredClose_ = kDeferredClose;
    return;
  }
  // Closed, the stream is done: its id finds nothing more and the registry frees it.
  complete = 1;
  deleted = 1;
  // What the completion runs (a Sound's onLoad starting another load) may let go of a movie
  // the stream holds: it stays until the close is over.
  const bool held = live && holdsMovie_;
  if (held) movie->AddClipRef();
  if (live) {
    // What the completion runs may start loads that empty the registry's trash: this stream,
    // and the movie it owns, stay until the completion is over.
    ++busy;
    movie->streamHostId = 0;
    if (movie->IsDataLoader() || movie->streamProcessor) movie->HandleStreamCloseData();
    // The loader hears of the end before the movie's first frame can run.
    if (clipLoader) {
      player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderProgress, double(bytesLoaded), ExpectedTotal());
      player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderComplete, httpStatus, 0);
    } else {
      SendHTTPStatusNotification();
    }
    // A remoting reply that came with an HTTP error is no reply.
    if ((loadFlags & kHostFlag) && httpStatus != 0 && !GetHttpStatusSuccess()) {
      GAPPacket::FailRequest(player->Tele(), movie->loadTargetObject, false);
    }
    if (!player->Tick().Halted()) movie->SetDataComplete(true, player->Version());
    if (movie->movieFlags & ScriptPlayer::kChoked) {
      // The data stays with its movie until the decision on its final URL delivers it.
      complete = 0;
      deleted = 0;
      closePending_ = true;
      --busy;
      if (held) movie->ReleaseClipRef();
      return;
    }
    player->UrlStreamCloseNotify(this);
    // Its last word (onLoadInit) comes once the movie's first frame ran.
    if (clipLoader && !movie->IsDataLoader() && !player->Tick().Halted()) {
      movie->SetMovieClipLoader(clipLoader, allocator_);
      clipLoader = nullptr;
    }
    --busy;
  }
  DetachMovie();
  if (held) movie->ReleaseClipRef();
}

void URLStream::FinishPendingClose() {
  if (!closePending_) return;
  closePending_ = false;
  complete = 1;
  deleted = 1;
  if (player) player->UrlStreamCloseNotify(this);
  DetachMovie();
}

void URLStream::ReleaseDeferredClose() {
  const uint8_t deferred = deferredClose_;
  deferredClose_ = 0;
  if (!deferred || deleted) return;
  deferredRelease_ = true;
  if (deferred == kDeferredClose) {
    StreamClose(true);
  } else {
    StreamDestroy();
  }
}

void URLStream::StreamDestroy() {
  if (deleted) return;
  complete = 1;
  deleted = 1;
  if (!player || player->Tick().Halted()) {
    DetachMovie();
    return;
  }
  // A data load that never opened still tells its object it failed; so does a Sound's file.
  if (!consumingMovie && (loadFlags & kLoadVariables)) OpenLoaderMovie();
  const bool objectAsset = (loadFlags & kLoadAssets) && (loadFlags & kLoadAssetOfObject);
  // A NetStream hears that its download failed also when the host never opened it.
  if (!consumingMovie && (objectAsset || (loadFlags & kLoadNetStream))) FindPlayer();
  ScriptPlayer* movie = consumingMovie;
  // What the reader already has of the file plays on: the loader's ring stays until the
  // NetStream lets the stream go.
  if (movie && !deferredRelease_ && (loadFlags & kLoadNetStream) && movie->DeferTeleStreamClose(this)) {
    TerminateHost();
    // Held, the stream stays findable until the NetStream lets it go.
    complete = 0;
    deleted = 0;
    deferredClose_ = kDeferredDestroy;
    return;
  }
  // Kept out of the trash while what the failure runs may start other loads; a movie the
  // stream holds stays until it is done.
  const bool held = movie && holdsMovie_;
  if (held) movie->AddClipRef();
  ++busy;
  if (clipLoader) {
    player->Loads().NotifyClipLoader(
        clipLoader, opened ? LoadStreams::kLoaderNeverCompleted : LoadStreams::kLoaderNotFound, httpStatus, 0);
  } else {
    SendHTTPStatusNotification();
  }
  if (movie && (movie->IsDataLoader() || objectAsset)) movie->SetDataComplete(false, player->Version());
  if (movie) movie->streamHostId = 0;
  // A policy file that could not be loaded still ends: the requests waiting on it are decided.
  if ((loadFlags & kLoadPolicyFile) && url) player->PolicyFiles().ReceiveUrlPolicyFile(url, url, false, nullptr, 0, this);
  player->Loads().RootStreamFailed(this);
  --busy;
  DetachMovie();
  if (held) movie->ReleaseClipRef();
}

void URLStream::StreamSetContentLength(int64_t length) {
  if (player) player->Loads().SetContentLength(this, length);
}

void URLStream::TerminateHost() {
  if (player) player->Loads().TerminateHost(this);
}

void URLStream::StreamWritten(int32_t length) {
  ScriptPlayer* movie = consumingMovie;
  if (deleted || !opened || !movie || !player || player->Tick().Halted() || length <= 0) return;
  bytesLoaded += length;
  if (movie->IsDataLoader()) {
    movie->SetBytesLoadedProperty();
  } else {
    movie->HandleStreamWriteDelayedActions();
  }
  if (clipLoader && consumingMovie == movie && !player->Tick().Halted()) {
    player->Loads().NotifyClipLoader(clipLoader, LoadStreams::kLoaderProgress, double(bytesLoaded), ExpectedTotal());
  }
}

void URLStream::FreeResponseHeaders() {
  for (uint16_t i = 0; i < headerCount; ++i) {
    AllocatorFree(headerNames[i]);
    AllocatorFree(headerValues[i]);
  }
  AllocatorFree(headerNames);
  AllocatorFree(headerValues);
  headerNames = nullptr;
  headerValues = nullptr;
  headerCount = 0;
}

bool URLStream::CopyResponseHeaders(const ZI_URLStreamHeaderInfo* headers) {
  FreeResponseHeaders();
  if (!headers || !headers->names || !headers->values || headers->count == 0 || !allocator_) return true;
  // The count is the host's word: at most as many entries as the kept count can hold are
  // read, and only those with a name and a value are kept.
  const uint32_t offered = headers->count < 0xFFFF ? headers->count : 0xFFFF;
  uint32_t count = 0;
  for (uint32_t i = 0; i < offered; ++i) {
    if (headers->names[i] && headers->values[i]) ++count;
  }
  if (count == 0) return true;
  headerNames = static_cast<char**>(AllocatorAlloc(allocator_, count * sizeof(char*)));
  headerValues = static_cast<char**>(AllocatorAlloc(allocator_, count * sizeof(char*)));
  if (!headerNames || !headerValues) {
    FreeResponseHeaders();
    return false;
  }
  for (uint32_t i = 0; i < offered && headerCount < count; ++i) {
    const char* name = headers->names[i];
    const char* value = headers->values[i];
    if (!name || !value) continue;
    char* nameCopy = CreateStr(allocator_, name);
    char* valueCopy = CreateStr(allocator_, value);
    if (!nameCopy || !valueCopy) {
      AllocatorFree(nameCopy);
      AllocatorFree(valueCopy);
      return false;
    }
    headerNames[headerCount] = nameCopy;
    headerValues[headerCount] = valueCopy;
    ++headerCount;
  }
  return true;
}

const char* URLStream::getHeaderValue(const char* name) const {
  if (!name) return nullptr;
  for (uint16_t i = 0; i < headerCount; ++i) {
    if (strcasecmp(headerNames[i], name) == 0) return headerValues[i];
  }
  return nullptr;
}

namespace {

// A non-negative decimal number, blanks around it allowed; -1 for anything else (a sign, a
// fraction, other text, a value beyond 64 bits).
int64_t ParseLength(const char* text) {
  if (!text) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return -1;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  while (*text == ' ' || *text == '\t') ++text;
  return *text ? -1 : value;
}

}  // namespace

int64_t URLStream::GetContentLength() const {
  const char* text = getHeaderValue("Content-Length");
  if (!text) text = getHeaderValue("Content-size");
  const int64_t length = ParseLength(text);
  return length < 0 ? 0 : length;
}

bool URLStream::RequestIsLocalFile() const {
  if (!url || !allocator_) return false;
  return UrlResolution(allocator_, url, nullptr, false, nullptr).protocolType == UrlResolution::kProtocolFile;
}

void URLStream::SendHTTPStatusNotification() {
  ScriptPlayer* movie = consumingMovie;
  if (!player || clipLoader || !(loadFlags & kLoadVariables) || player->Version() < 8) return;
  if (player->Tick().BeingDestroyed() || player->Tick().Halted()) return;
  ScriptObject* object = movie ? movie->loadTargetObject : requesterObject;
  if (!object || !player->Scripts().Runtime() || !player->Scripts().ScriptOps() || RequestIsLocalFile()) return;
  ScriptRuntime* runtime = player->Scripts().Runtime();
  OwnedAtom status(runtime->chunkMalloc);
  status->SetNumber(runtime->chunkMalloc, double(httpStatus));
  EnterSecurityContext enter(runtime, object->GetSecurityContext());
  player->Scripts().CallMethodNow(object, "onHTTPStatus", &*status, 1, nullptr);
}
