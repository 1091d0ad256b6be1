// The player's levels: level 0 is the root movie, every other level a movie of its own on the
// stage at the depth of its number; opening, emptying and freeing them, loading a URL into
// one or into a clip through a URL stream of the host, and the clips script copies.
#include "core/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "net/ASyncManager.h"
#include "net/EnterSecurityContext.h"
#include "net/URLStream.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// What the host's OpenURLStream is told the player's version is.
const char kPlayerVersionText[] = "9,10,122,0";

// The character that stands for a movie loaded into a clip (id -3).
constexpr uint16_t kLoadedMovieClipId = 0xFFFD;

}  // namespace

ScriptPlayer* CorePlayer::FindLayer(int32_t level) {
  if (level == 0) return &rootMovie;
  for (ScriptPlayer* movie = requests.layers; movie; movie = movie->nextLayer) {
    if (movie->level == level) return movie;
  }
  return nullptr;
}

ScriptPlayer* CorePlayer::MovieHoldingBytes(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) {
  if (hint && hint->BufferHolds(bytes, length)) return hint;
  if (rootMovie.BufferHolds(bytes, length)) return &rootMovie;
  for (ScriptPlayer* movie = requests.layers; movie; movie = movie->nextLayer) {
    if (movie->BufferHolds(bytes, length)) return movie;
  }
  return nullptr;
}

ScriptPlayer* CorePlayer::OpenLayer(int32_t level, bool keep, bool unlimited) {
  if (level < 0 || (level > kHighestLevel && !unlimited)) return nullptr;
  bool rootInUse = rootMovie.Script() != nullptr || tick.movieSet != 0;
  if (level == 0 && !keep && rootInUse) {
    // A new root movie starts a new session: everything of the old one goes, except the
    // streams that bring level 0 its new movie.
    requests.rootStreamState = 0;
    DeleteNonRootStreams();
    ResetPlayer();
    tick.playerStarted = false;
    tick.swfBufferPending = true;
    tick.movieSet = false;
    requests.rootStreamPending = true;
    requests.rootStreamState = 1;
  }
  ScriptPlayer* movie = FindLayer(level);
  if (!movie) {
    movie = AllocatorNew<ScriptPlayer>(MainAllocator(), int(level), this);
    if (!movie) return nullptr;
    movie->layer = level;
    movie->nextLayer = requests.layers;
    requests.layers = movie;
    displayList.AddThread(movie);
  } else if (!keep && movie->Script()) {
    ClearLayerContent(movie);
  }
  {
    // The player sets the variable whoever runs: no sandbox stands in its way.
    DisableSecurityContext unchecked(scriptRuntime);
    SetVersionVariable(movie);
  }
  // Until its header names its own sandbox, the level is of whoever opened it.
  movie->SetSecurityContext(CurrentSecurityContext());
  return movie;
}

void CorePlayer::ClearLayerContent(ScriptPlayer* movie) {
  DetachStreamsOf(movie);
  movie->RemoveRootObject();
  movie->FreeScriptObject();
  movie->ResetLoad();
}

void CorePlayer::DestroyLayer(ScriptPlayer* movie) {
  DetachStreamsOf(movie);
  // The objects on the stage use the movie's characters: they go first.
  movie->RemoveRootObject();
  AllocatorDelete(movie);
}

void CorePlayer::ClearLayer(int32_t level) {
  if (level == 0) {
    ClearScript();
    return;
  }
  for (ScriptPlayer** link = &requests.layers; *link; link = &(*link)->nextLayer) {
    ScriptPlayer* movie = *link;
    if (movie->level != level) continue;
    *link = movie->nextLayer;
    DestroyLayer(movie);
    return;
  }
}

void CorePlayer::FreeLayers() {
  while (ScriptPlayer* movie = requests.layers) {
    requests.layers = movie->nextLayer;
    DestroyLayer(movie);
  }
  assets.FreeAll();
  ClearLayerContent(&rootMovie);
}

void CorePlayer::ClearScript() {
  uint8_t wasClearing = requests.clearingScript;
  requests.clearingScript = true;
  GiveUpLoaderStreams();
  if (intervals) intervals->Reset();
  Suspend();
  FreeLayers();
  requests.clearingScript = wasClearing;
  navigation.Reset();
  AllocatorFree(services.rootMovieUID);
  services.rootMovieUID = nullptr;
}

void CorePlayer::RemoveSprite(ScriptThread* thread, bool replaceWithEmpty) {
  if (!thread) return;
  ScriptPlayer* movie = thread->movie;
  if (movie && static_cast<ScriptThread*>(movie) == thread && FindLayer(movie->level) == movie) {
    ClearLayer(movie->level);
    return;
  }
  SObject* object = thread->rootObject;
  SObject* parent = object ? object->parent : nullptr;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  if (owner) owner->RemoveSprite(object, replaceWithEmpty);
}

// A stream whose movie goes must not write into it: it is given up, and the host stops.
void CorePlayer::DetachStreamsOf(ScriptPlayer* movie) {
  ASyncManager* manager = globals->asyncManager;
  if (!manager) return;
  for (NetworkASync* object = manager->head; object; object = object->next) {
    URLStream* stream = object->player == this ? object->ToURLStream() : nullptr;
    if (!stream || stream->consumingMovie != movie) continue;
    GiveUpStream(stream);
  }
  movie->streamHostId = 0;
}

void CorePlayer::DeleteNonRootStreams() {
  ASyncManager* manager = globals->asyncManager;
  if (!manager) return;
  for (NetworkASync* object = manager->head; object; object = object->next) {
    URLStream* stream = object->player == this ? object->ToURLStream() : nullptr;
    if (!stream || stream->deleted || stream->targetLevel == 0) continue;
    GiveUpStream(stream);
  }
}

void CorePlayer::GiveUpStream(URLStream* stream) {
  if (!stream->deleted) Host()->CancelURLStream(uint16_t(stream->id));
  stream->DetachMovie();
  stream->movieDetached = 1;
  stream->deleted = 1;
  stream->complete = 1;
}

bool CorePlayer::LoadLayer(const char* url, int32_t level, const char* targetPath, UrlStreamSecurity* security,
                           URLRequest* request) {
  bool started = false;
  const uint32_t loadFlags = request ? request->flags : 0;
  ScriptThread* clip = targetPath ? FindTarget(nullptr, targetPath) : nullptr;
  // A level that is not open yet is named by its path all the same.
  if (targetPath && !clip && LayerNum(targetPath, false) >= 0) {
    level = LayerNum(targetPath, false);
    targetPath = nullptr;
  }
  // A path that names a level's root timeline ("_level1", "_root") loads that level.
  ScriptPlayer* named = clip ? clip->movie : nullptr;
  if (named && static_cast<ScriptThread*>(named) == clip && FindLayer(named->level) == named) {
    level = named->level;
    targetPath = nullptr;
    clip = nullptr;
  }
  bool levelTarget = !targetPath && level >= 0 && level <= kHighestLevel;
  if (url && (clip || levelTarget)) {
    // A clip that is loaded into is emptied at once (a variables load only fills it); one
    // already on its way out is left alone.
    const bool variables = (loadFlags & URLStream::kLoadVariables) != 0;
    if (clip && !variables && !(clip->flags & ScriptThread::kRemoved)) RemoveSprite(clip, true);
    if (!*url) {
      if (levelTarget && !variables) ClearLayer(level);
      AllocatorDelete(security);
      return true;
    }
    char* resolved = ResolveURL(url);
    if (resolved && !tick.halted) {
      started = LoadFile(resolved, clip ? -1 : level, targetPath, request, security);
      security = nullptr;
    }
    AllocatorFree(resolved);
  }
  AllocatorDelete(security);
  return started;
}

bool CorePlayer::LoadFile(const char* url, int32_t level, const char* targetPath, URLRequest* request,
                          UrlStreamSecurity* security) {
  ASyncManager* manager = globals->asyncManager;
  const bool objectLoad = request && request->scriptObject && !request->clipLoader;
  bool target = objectLoad || (targetPath ? FindTarget(nullptr, targetPath) != nullptr : level >= 0);
  if (!url || !*url || !target || !manager) {
    AllocatorDelete(security);
    return false;
  }
  manager->EmptyTrash();
  CoreHost* platform = Host();
  URLStream* stream = AllocatorNew<URLStream>(MainAllocator(), this, manager);
  if (!stream) {
    AllocatorDelete(security);
    platform->ReportErrorToHost(ZI_ErrorURLStreamMemory);
    return false;
  }
  stream->targetLevel = targetPath || objectLoad ? -1 : level;
  stream->loadFlags = request ? request->flags : 0;
  bool ready = stream->Initialize(url, targetPath, security) && (!request || stream->SetExtra(request->extra));
  if (ready && request) {
    // The stream holds the requester from now on.
    stream->SetLoadRequester(request->scriptObject, request->clipLoader);
    request->scriptObject = nullptr;
    request->clipLoader = nullptr;
  }
  if (!ready || !RequestStream(stream, url, request)) {
    // The host never took it: there is nothing to cancel.
    stream->deleted = 1;
    manager->EmptyTrash();
    return false;
  }
  ++requests.perFrameCounts[2];
  if (stream->IsRootMovieStream()) requests.rootStreamState = 4;
  return true;
}

ScriptPlayer* CorePlayer::OpenSprite(ScriptThread* thread) {
  SObject* clip = thread ? thread->rootObject : nullptr;
  SObject* parent = clip ? clip->parent : nullptr;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  if (!clip || !owner || parent == &displayList.root || !clip->character) return nullptr;
  // A clip already replaced is found by its depth: its successor now holds it.
  if (SObject* current = displayList.FindObject(parent, clip->depth)) clip = current;
  if (!clip->character) return nullptr;
  ScriptPlayer* host = owner->movie;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(MainAllocator(), host ? host->level : 0, this);
  if (!movie) return nullptr;
  movie->movieFlags |= ScriptPlayer::kLoadedIntoClip;
  // The loader's hold while the clip is placed; the clip takes its own.
  movie->AddClipRef();
  SCharacter* placeholder = movie->CreateClipPlaceholder(kLoadedMovieClipId, kCharacterLoadedMovieClip);
  if (!placeholder) {
    movie->ReleaseClipRef();
    return nullptr;
  }
  placeholder->bounds = clip->character->bounds;

  PlaceInfo info;
  info.character = placeholder;
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kColorTransform | PlaceInfo::kRatio;
  info.mat = clip->mat;
  info.cxform = clip->cxform;
  info.ratio = clip->ratio;
  info.depth = clip->depth;
  info.cacheAsBitmap = clip->cacheAsBitmap;
  info.version = host ? host->version : 0;
  if (clip->clipDepth) {
    info.clipDepth = clip->clipDepth;
    info.flags |= PlaceInfo::kClipDepth;
  }
  if (clip->clipActions) {
    info.actions = clip->clipActions;
    info.actionsLength = clip->clipActionsLength;
    info.SetContext(clip->clipActionsContext);
    info.flags |= PlaceInfo::kClipActions;
  }
  // The name outlives the old clip: the new one copies it before the old one goes.
  char* name = clip->name;
  clip->name = nullptr;
  if (name) {
    info.name = name;
    info.flags |= PlaceInfo::kName;
  }
  if (!displayList.RemoveObject(parent, clip->depth)) {
    // The clip is still being built: it stays as it is.
    clip->name = name;
    movie->ReleaseClipRef();
    return nullptr;
  }
  SObject* placed = displayList.PlaceObject(parent, &info);
  if (name) AllocatorFree(name);
  bool playing = placed && placed->thread == movie;
  // The clip took its own hold when it started the movie; without it the loader's was the
  // last and the movie is gone.
  movie->ReleaseClipRef();
  return playing ? movie : nullptr;
}

SObject* CorePlayer::CloneSprite(ScriptThread* thread, const char* name, int32_t depth, ScriptObject* init) {
  SObject* clip = thread ? thread->rootObject : nullptr;
  if (!clip || depth > kHighestLevel || (thread->movie && static_cast<ScriptThread*>(thread->movie) == thread)) {
    return nullptr;
  }
  SObject* parent = clip->parent;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  return owner ? owner->CloneSprite(clip, name, depth, init) : nullptr;
}

// Asks the host to open the stream; true when the host took the request.
bool CorePlayer::RequestStream(URLStream* stream, const char* url, const URLRequest* request) {
  UrlResolution target(MainAllocator(), url, nullptr, false, nullptr);
  if (!target.url.CStr()) return false;
  const char* postData = request ? request->postData : nullptr;
  ZI_URLStreamInfo info = {};
  info.scheme = target.scheme.CStr();
  info.host = target.host.CStr();
  info.port = uint16_t(target.port);
  info.path = target.path.CStr();
  info.hasRequestData = postData || stream->extra ? 1 : 0;
  info.postData = postData;
  info.postDataLength = !postData ? 0 : request->postDataLength ? request->postDataLength : std::strlen(postData);
  info.extra = stream->extra;
  ZI_PlayerEventInfo event = {};
  if (request && (request->userEventCode || request->userEventKey)) {
    event.first = request->userEventCode;
    event.key = request->userEventKey;
    info.event = &event;
  }
  info.variablesLoad = (stream->loadFlags & URLStream::kLoadVariables) ? 1 : 0;
  info.playerVersion = kPlayerVersionText;
  return Host()->OpenURLStream(&info, uint16_t(stream->id)) != 0;
}

char* CorePlayer::ResolveURL(const char* url) {
  if (!url) return nullptr;
  const char* base = baseUrl.url.CStr();
  // "." stands for the movie's own URL.
  const UrlResolution* against = base && *base && std::strcmp(base, ".") != 0 ? &baseUrl : &urlResolution;
  const char* baseText = against->url.CStr();
  UrlResolution resolved(MainAllocator(), url, baseText && *baseText ? against : nullptr, true, nullptr);
  const char* text = resolved.url.CStr();
  return text ? CopyText(text) : nullptr;
}

char* CorePlayer::ResolveBrowserURL(const char* url) {
  if (!url) return nullptr;
  const char* base = baseUrl.url.CStr();
  if (base && *base) return ResolveURL(url);
  return CopyText(url);
}

char* CorePlayer::ResolveURL2(const char* url) { return ResolveURL(url); }

char* CorePlayer::CopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(AllocatorAlloc(MainAllocator(), length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}
