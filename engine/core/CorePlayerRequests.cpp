// The player's URL request queue: requests wait until the tick takes a bounded number per
// frame and turns each into a load into a level, a clip or a script object, a script call
// (asfunction:) or a browser navigation. Requests of a sandbox the player cannot vouch for
// are refused, and their requesters told so.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/GlintKey.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/ASyncManager.h"
#include "net/EnterSecurityContext.h"
#include "net/SecurityContext.h"
#include "net/URLStream.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <strings.h>

namespace {

// Per-frame bounds: requests taken, browser navigations, files opened, streams open.
constexpr int32_t kMaxRequestsPerFrame = 30;
constexpr int32_t kMaxNavigationsPerFrame = 10;
constexpr int32_t kMaxFilesPerFrame = 5;
constexpr int kMaxOpenStreams = 34;
// Request kinds whose streams are checked when their final URL is known (purpose 0).
constexpr uint32_t kUncheckedPurposeFlags = 0x4880;
constexpr char kAsFunctionPrefix[] = "asfunction:";

bool StartsWithCaseless(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The command of an "HXCommand:" URL is "activateTextField".
bool IsActivateTextField(const char* url) {
  return StartsWithCaseless(url, "HXCommand:") && strcasecmp(url + std::strlen("HXCommand:"), "activateTextField") == 0;
}

// A scheme (the text before the first colon, at least six characters long) ending in
// "script" runs code in the page.
bool IsScriptingScheme(const char* url) {
  const char* colon = std::strchr(url, ':');
  if (!colon || colon - url < 6) return false;
  return strncasecmp(colon - 6, "script", 6) == 0;
}

// Only local-trusted content may load, drive the browser or run host commands until the
// sandbox's request rules decide each request on its own merits.
bool SandboxVouchesFor(const SecurityContext* context) {
  return context && context->GetRealm() == kSecurityRealmLocalTrusted;
}

// Frees a stream security that nothing took over.
class SecurityHold {
 public:
  explicit SecurityHold(UrlStreamSecurity* security) : security_(security) {}
  ~SecurityHold() { AllocatorDelete(security_); }
  UrlStreamSecurity* Take() {
    UrlStreamSecurity* taken = security_;
    security_ = nullptr;
    return taken;
  }
  SecurityHold(const SecurityHold&) = delete;
  SecurityHold& operator=(const SecurityHold&) = delete;

 private:
  UrlStreamSecurity* security_;
};

}  // namespace

bool CorePlayer::AddURLRequest(URLRequest* request) {
  Allocator* allocator = MainAllocator();
  URLRequest* queued = AllocatorNew<URLRequest>(allocator);
  if (!queued) {
    ReleaseRequester(request);
    URLRequest::DeleteURLRequest(allocator, request);
    return false;
  }
  *queued = *request;
  queued->next = nullptr;
  // The texts, references and records moved into the queued record.
  request->InitURLRequest();
  if (!(queued->flags & URLRequest::kLoadWithoutTarget) && !queued->userEventKey) {
    queued->userEventCode = input.eventCode;
    if (input.eventKeyId) queued->userEventKey = GlintKey::CopyKeyId(allocator, input.eventKeyId);
  }
  if (queued->scriptObject && (Version() > 7 || (queued->flags & URLRequest::kReplacingKinds))) {
    // A newer request of the same object takes the older one's place in the queue.
    URLRequest* previous = nullptr;
    for (URLRequest* old = requests.head; old; previous = old, old = old->next) {
      if (old->scriptObject != queued->scriptObject) continue;
      queued->next = old->next;
      if (previous) {
        previous->next = queued;
      } else {
        requests.head = queued;
      }
      if (requests.tail == old) requests.tail = queued;
      FreeURLRequest(old);
      return true;
    }
  }
  if (requests.tail) {
    requests.tail->next = queued;
  } else {
    requests.head = queued;
  }
  requests.tail = queued;
  tick.stateFlags |= kStateURLRequestsPending;
  return true;
}

URLRequest* CorePlayer::PopURLRequest() {
  URLRequest* request = requests.head;
  if (!request) return nullptr;
  requests.head = request->next;
  if (!requests.head) requests.tail = nullptr;
  request->next = nullptr;
  return request;
}

void CorePlayer::ReleaseRequester(URLRequest* request) {
  ScriptObject* object = request->scriptObject;
  request->scriptObject = nullptr;
  if (object) object->HardRelease();
}

void CorePlayer::FreeURLRequest(URLRequest* request) {
  ReleaseRequester(request);
  URLRequest::DeleteURLRequest(MainAllocator(), request);
  AllocatorDelete(request);
}

void CorePlayer::DoURLRequests(int final) {
  // Dropping is not taking: a reset or a halted player must not keep records past the
  // player's end, whatever the bounds of this frame.
  if (final) {
    while (URLRequest* request = PopURLRequest()) FreeURLRequest(request);
    tick.stateFlags &= ~kStateURLRequestsPending;
    return;
  }
  if (IsInRestrictedMode()) return;
  ASyncManager* manager = globals->asyncManager;
  while (!tick.halted && requests.head && requests.perFrameCounts[0] < kMaxRequestsPerFrame &&
         requests.perFrameCounts[1] < kMaxNavigationsPerFrame && requests.perFrameCounts[2] < kMaxFilesPerFrame &&
         (!manager || manager->GetStreamCount() <= kMaxOpenStreams)) {
    URLRequest* request = PopURLRequest();
    ++requests.perFrameCounts[0];
    if (request->url) DoQueuedRequest(request);
    FreeURLRequest(request);
  }
  if (!requests.head) tick.stateFlags &= ~kStateURLRequestsPending;
}

void CorePlayer::DoQueuedRequest(URLRequest* request) {
  if (std::strncmp(request->url, kAsFunctionPrefix, sizeof(kAsFunctionPrefix) - 1) == 0) {
    if (request->asfunctionAllowed) RunAsFunction(request);
    return;
  }
  if (request->target || request->scriptObject || request->clipLoader) {
    SecurityContext* context = RequesterContext(request);
    // Loads for script objects and loaders, and variables loads, wait for the sandbox's word
    // on each request; until it is given only local-trusted content has them, and the
    // requester hears that it may not load.
    const bool needsWord = request->scriptObject || request->clipLoader || (request->flags & URLRequest::kVariablesLoad);
    if (*request->url && needsWord && !SandboxVouchesFor(context)) {
      NotifyRefusedRequest(request);
      return;
    }
    DoSingleURLRequest(request, context);
    return;
  }
  if (request->flags == URLRequest::kLoadWithoutTarget) GetURL(request->url, request, nullptr);
}

SecurityContext* CorePlayer::RequesterContext(URLRequest* request) {
  if (request->scriptObject && request->scriptObject->GetSecurityContext()) {
    return request->scriptObject->GetSecurityContext();
  }
  if (request->securityContext) return request->securityContext;
  ScriptThread* target = request->target ? FindTargetThread(nullptr, request->target, kAccessUnchecked) : nullptr;
  ScriptObject* object = target ? target->GetScriptObject() : nullptr;
  if (object && object->GetSecurityContext()) return object->GetSecurityContext();
  return rootMovie.securityContext;
}

void CorePlayer::NotifyRefusedRequest(URLRequest* request) {
  if (!scriptRuntime || !ScriptOps()) return;
  if (request->clipLoader) {
    request->clipLoader->SendError(this, "IllegalRequest", 0);
    return;
  }
  // A data load's object (XML, LoadVars) hears of it as of a load that brought nothing.
  if (!request->scriptObject || !(request->flags & URLRequest::kVariablesLoad)) return;
  ScriptAtom nothing;
  EnterSecurityContext enter(scriptRuntime, request->scriptObject->GetSecurityContext());
  CallMethodNow(request->scriptObject, "onData", &nothing, 1, nullptr);
}

void CorePlayer::RunAsFunction(URLRequest* request) {
  ScriptRuntime* runtime = scriptRuntime;
  if (!runtime || !ScriptOps()) return;
  const char* call = request->url + sizeof(kAsFunctionPrefix) - 1;
  const char* comma = std::strchr(call, ',');
  Allocator* allocator = MainAllocator();
  char* name = comma ? CreateStr(allocator, call, int(comma - call)) : CreateStr(allocator, call);
  if (!name) return;
  ScriptObject* object = request->handle ? request->handle->GetScriptObject(true) : nullptr;
  if (!object) object = rootMovie.GetScriptObject();
  ChunkMalloc* malloc = runtime->chunkMalloc;
  ScriptAtom argument;
  int argc = 0;
  // Everything after the first comma is the one argument, commas and all.
  if (comma) {
    argument.SetString(malloc, comma + 1, runtime->swfVersion, runtime->codePage ? runtime->codePage : 1);
    argc = 1;
  }
  if (object) {
    EnterSecurityContext enter(runtime, object->GetSecurityContext());
    CallMethodNow(object, name, &argument, argc, nullptr);
  }
  argument.Reset(malloc);
  AllocatorFree(name);
}

bool CorePlayer::DoSingleURLRequest(URLRequest* request, SecurityContext* context) {
  char* url = request->url;
  char* resolved = nullptr;
  const char* base = baseUrl.url.CStr();
  if (Version() > 5 && base && *base) resolved = ResolveURL(url);
  bool browser = !request->scriptObject && !request->clipLoader && LayerNum(request->target, false) < 0 &&
                 !(request->flags & (URLRequest::kLoadWithoutTarget | URLRequest::kTargetIsText));
  int32_t purpose = browser ? 3 : (request->flags & kUncheckedPurposeFlags) ? 0 : UrlStreamSecurity::kPurposeTrusted;
  UrlStreamSecurity* security = AllocatorNew<UrlStreamSecurity>(MainAllocator(), context, purpose);
  // Without memory for it a load would go unchecked: the request is dropped.
  if (!security) {
    AllocatorFree(resolved);
    return false;
  }
  bool started = GetURL(resolved ? resolved : url, request, security);
  AllocatorFree(resolved);
  return started;
}

bool CorePlayer::GetURL(const char* url, URLRequest* request, UrlStreamSecurity* security) {
  // Only a load keeps the security: it takes it over.
  SecurityHold hold(security);
  if (!url) return false;
  // Printing is not offered: the request is taken and nothing happens.
  if (StartsWithCaseless(url, "Print:") || StartsWithCaseless(url, "PrintAsBitmap:")) return true;
  const SecurityContext* context = security ? security->context : nullptr;
  const char* target = request->target;
  CoreHost* platform = Host();
  if (StartsWithCaseless(url, "HXCommand:")) {
    // Only text-field activation may run without the sandbox's consent.
    if (!IsActivateTextField(url) && !SandboxVouchesFor(context)) return false;
    platform->HostCommand(url + std::strlen("HXCommand:"), target);
    return true;
  }
  if (IsScriptingScheme(url) && !SandboxVouchesFor(context)) return false;
  if (request->scriptObject && !request->clipLoader) {
    // Data for a script object: it fills the object, not a clip.
    char* resolved = ResolveURL(url);
    bool started = resolved && !tick.halted && LoadFile(resolved, -1, nullptr, request, hold.Take());
    AllocatorFree(resolved);
    return started;
  }
  int32_t level = (request->flags & URLRequest::kTargetIsText) ? -1 : LayerNum(target, false);
  if (request->flags & URLRequest::kTargetIsText) return target && LoadLayer(url, -1, target, hold.Take(), request);
  if (level >= 0) return LoadLayer(url, level, nullptr, hold.Take(), request);
  // Loads without a level go to loaders that are not built here.
  if (request->flags & URLRequest::kLoadWithoutTarget) return false;
  // Window names such as "_top" or "_blank" drive the browser itself: the sandbox decides.
  if (target && target[0] == '_' && !SandboxVouchesFor(context)) return false;
  char* resolved = ResolveBrowserURL(url);
  if (!resolved || !*resolved) {
    AllocatorFree(resolved);
    return false;
  }
  bool navigated = DoNavigateToURL(resolved, target, request->postData, request->extra, request->hostFirstFlag,
                                   request->hostSecondFlag, nullptr);
  AllocatorFree(resolved);
  if (navigated) ++requests.perFrameCounts[1];
  return navigated;
}

bool CorePlayer::IsSetActiveURLRequest(const URLRequest* request) {
  return request && IsActivateTextField(request->url);
}

void CorePlayer::RemoveSetActiveURLRequest() {
  URLRequest* previous = nullptr;
  for (URLRequest* request = requests.head; request;) {
    URLRequest* next = request->next;
    if (!IsSetActiveURLRequest(request)) {
      previous = request;
      request = next;
      continue;
    }
    if (previous) {
      previous->next = next;
    } else {
      requests.head = next;
    }
    if (requests.tail == request) requests.tail = previous;
    FreeURLRequest(request);
    request = next;
  }
  if (!requests.head) tick.stateFlags &= ~kStateURLRequestsPending;
}

// The host's stream events, in the order the host made them. Each finds its stream by id: a
// stream given up in between finds nothing and the event does nothing.
void CorePlayer::DelayedUrlStreamOpen_ProcessEvent(DelayedEvent* event) {
  URLStream* stream = FindStream(event->value);
  if (!stream || stream->deleted) return;
  // A stream whose target is gone (a clip that left, a stale load) brings nothing.
  if (!stream->StreamOpen(false)) GiveUpStream(stream);
}

void CorePlayer::DelayedUrlStreamCheckFinalURL_ProcessEvent(URLStream* stream, const char* url) {
  (void)stream;
  (void)url;
}

void CorePlayer::DelayedUrlStreamWrite_ProcessEvent(DelayedEvent* event) {
  URLStream* stream = FindStream(event->value);
  if (!stream || stream->deleted || !stream->opened) return;
  stream->StreamWrite(static_cast<const uint8_t*>(event->data), int32_t(event->length));
}

void CorePlayer::DelayedUrlStreamClose_ProcessEvent(DelayedEvent* event) {
  URLStream* stream = FindStream(event->value);
  if (!stream || stream->deleted) return;
  // A stream that never opened closes as one that failed.
  if (!stream->opened) {
    stream->StreamDestroy();
    return;
  }
  stream->StreamClose(false);
}

void CorePlayer::DelayedUrlStreamDestroy_ProcessEvent(DelayedEvent* event) {
  URLStream* stream = FindStream(event->value);
  if (stream) stream->StreamDestroy();
}

void CorePlayer::UrlStreamSetContentLength(URLStream* stream, int64_t length) {
  ScriptPlayer* movie = stream ? stream->consumingMovie : nullptr;
  if (!movie) return;
  movie->SetContentLength(length);
  movie->SetLength(length);
  movie->loadFlags = stream->loadFlags;
}

void CorePlayer::UrlStreamCloseNotify(URLStream* stream) {
  // A reopened level 0 waits for its new movie; once it is in, the tick lets it play.
  const bool rootStream = stream && stream->targetLevel == 0 && requests.rootStreamPending;
  if (rootStream && requests.rootStreamState == 1) requests.rootStreamState = 2;
}

void CorePlayer::NotifyClipLoader(MovieClipLoaderRecord* loader, int what, double a, double b) {
  if (!loader) return;
  switch (what) {
    case kLoaderStart: loader->SendStart(this); return;
    case kLoaderProgress: loader->SendProgress(this, a, b); return;
    case kLoaderComplete: loader->SendComplete(this, int32_t(a)); return;
    case kLoaderNotFound: loader->SendError(this, "URLNotFound", 0); return;
    case kLoaderNeverCompleted: loader->SendError(this, "LoadNeverCompleted", 0); return;
    default: return;
  }
}

void CorePlayer::FreeClipLoader(Allocator* allocator, MovieClipLoaderRecord* loader) {
  MovieClipLoaderRecord::Destroy(allocator, loader);
}

void CorePlayer::GiveUpLoaderStreams() {
  ASyncManager* manager = globals->asyncManager;
  if (!manager) return;
  for (NetworkASync* object = manager->head; object; object = object->next) {
    URLStream* stream = object->player == this ? object->ToURLStream() : nullptr;
    if (!stream || (!stream->OwnsMovie() && !stream->requesterObject && !stream->clipLoader)) continue;
    GiveUpStream(stream);
    stream->SetLoadRequester(nullptr, nullptr);
  }
}
