// The player's URL request queue: requests wait until the tick takes a bounded number per
// frame and turns each into a load into a level, a clip or a script object, a script call
// (asfunction:) or a browser navigation. Requests of a sandbox the player cannot vouch for
// are refused, and their requesters told so.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/GlintKey.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/RequestRules.h"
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
#include <initializer_list>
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

// Window names whose navigation replaces the page the player is in rather than opening
// another: the current window (no name), "_self", "_parent" and "_top".
bool IsBrowserSpecialWindowName(const char* name) {
  if (!name || !*name) return true;
  for (const char* special : {"_self", "_parent", "_top"}) {
    if (strcasecmp(name, special) == 0) return true;
  }
  return false;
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

// A redirect that ends on a scheme running script in the page ("javascript:", "data:", a
// host command).
bool IsScriptingFinalUrl(const char* url) {
  return IsScriptingScheme(url) || StartsWithCaseless(url, "data:") || StartsWithCaseless(url, "HXCommand:");
}

// The URL a redirected load is known by: the query it was asked with stays with it, and an
// archive URL ("mhtml:") names the archive itself.
char* FinalUrlOf(Allocator* allocator, const char* requested, const char* finalUrl) {
  const char* start = finalUrl;
  size_t length = std::strlen(finalUrl);
  if (StartsWithCaseless(finalUrl, "mhtml:")) {
    start += std::strlen("mhtml:");
    const char* bang = std::strchr(start, '!');
    length = bang ? size_t(bang - start) : std::strlen(start);
  }
  const char* query = requested ? std::strchr(requested, '?') : nullptr;
  if (query) {
    const void* own = std::memchr(start, '?', length);
    if (own) length = size_t(static_cast<const char*>(own) - start);
  }
  const size_t queryLength = query ? std::strlen(query) : 0;
  char* text = static_cast<char*>(AllocatorAlloc(allocator, length + queryLength + 1));
  if (!text) return nullptr;
  std::memcpy(text, start, length);
  if (query) std::memcpy(text + length, query, queryLength);
  text[length + queryLength] = 0;
  return text;
}

// Requests of exact sandboxes compare domains exactly; the others may fall back on the
// user's trust.
int32_t RequesterComparison(const SecurityContext* context) {
  return context->IsExact() ? SecurityCallbackData::kCompareExact : SecurityCallbackData::kCompareSuperdomainOrUserTrust;
}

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

void CorePlayer::FreeURLRequest(URLRequest* request) { URLRequest::FreeURLRequest(MainAllocator(), request); }

RequestRules* CorePlayer::Rules() { return requestRules ? requestRules : RequestRules::Standard(); }

void CorePlayer::DestroyPendingDecisions() {
  while (pendingDecisions) SecurityCallbackData::Destroy(pendingDecisions);
}

void CorePlayer::DestroyDecisionsFor(const void* data) {
  SecurityCallbackData* record = pendingDecisions;
  while (record) {
    SecurityCallbackData* next = record->next;
    if (record->data == data) SecurityCallbackData::Destroy(record);
    record = next;
  }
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
  SecurityCallbackData::DeliverWaitingAnswers(this);
  ASyncManager* manager = globals->asyncManager;
  while (!tick.halted && requests.head && requests.perFrameCounts[0] < kMaxRequestsPerFrame &&
         requests.perFrameCounts[1] < kMaxNavigationsPerFrame && requests.perFrameCounts[2] < kMaxFilesPerFrame &&
         (!manager || manager->GetStreamCount() <= kMaxOpenStreams)) {
    URLRequest* request = PopURLRequest();
    ++requests.perFrameCounts[0];
    if (request->url && DoQueuedRequest(request)) continue;
    FreeURLRequest(request);
  }
  if (!requests.head) tick.stateFlags &= ~kStateURLRequestsPending;
}

bool CorePlayer::DoQueuedRequest(URLRequest* request) {
  if (std::strncmp(request->url, kAsFunctionPrefix, sizeof(kAsFunctionPrefix) - 1) == 0) {
    if (request->asfunctionAllowed) RunAsFunction(request);
    return false;
  }
  if (request->target || request->scriptObject || request->clipLoader) {
    SecurityContext* context = RequesterContext(request);
    // Loads for script objects and loaders, and variables loads, are the sandbox's to allow;
    // a refused requester hears that it may not load. Movies loaded into levels and clips
    // are judged by their own sandbox once their header is read.
    const bool needsWord = request->scriptObject || request->clipLoader || (request->flags & URLRequest::kVariablesLoad);
    if (*request->url && needsWord && !Rules()->URLRequestPermitted(this, request->url, context, RequestPurpose(request))) {
      NotifyRefusedRequest(request);
      return false;
    }
    if ((request->flags & URLRequest::kVariablesLoad) && context) return AwaitTrust(request, context);
    DoSingleURLRequest(request, context);
    return false;
  }
  if (request->flags == URLRequest::kLoadWithoutTarget) GetURL(request->url, request, nullptr);
  return false;
}

// The request waits for the sandbox's answer, which may come at once.
bool CorePlayer::AwaitTrust(URLRequest* request, SecurityContext* context) {
  SecurityCallbackData* record = SecurityCallbackData::Create(this, context, &UrlRequestTrustCallbackProc, request->url,
                                                              RequesterComparison(context));
  // Without a record there is nothing to wait on: the request goes as one refused.
  if (!record) {
    NotifyRefusedRequest(request);
    return false;
  }
  record->request = request;
  Rules()->CheckRequestSecurity(record);
  return true;
}

void CorePlayer::UrlRequestTrustCallbackProc(SecurityCallbackData* record, bool granted) {
  CorePlayer* player = record->player;
  URLRequest* request = record->request;
  if (!player || !request) return;
  if (granted) {
    player->DoSingleURLRequest(request, record->context);
    return;
  }
  player->NotifyRefusedRequest(request);
}

int32_t CorePlayer::RequestPurpose(const URLRequest* request) {
  const bool browser = !request->scriptObject && !request->clipLoader && LayerNum(request->target, false) < 0 &&
                       !(request->flags & (URLRequest::kLoadWithoutTarget | URLRequest::kTargetIsText));
  if (browser) return UrlStreamSecurity::kPurposeBrowser;
  return (request->flags & kUncheckedPurposeFlags) ? UrlStreamSecurity::kPurposeChecked : UrlStreamSecurity::kPurposeTrusted;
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
  UrlStreamSecurity* security = AllocatorNew<UrlStreamSecurity>(MainAllocator(), context, RequestPurpose(request));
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
  SecurityContext* context = security ? security->context : nullptr;
  RequestRules* rules = Rules();
  const char* target = request->target;
  CoreHost* platform = Host();
  if (StartsWithCaseless(url, "HXCommand:")) {
    // Only text-field activation may run without the sandbox's consent.
    if (!IsActivateTextField(url) && !rules->BrowserInteractionPermitted(this, context, RequestRules::kInteractionScript)) {
      return false;
    }
    platform->HostCommand(url + std::strlen("HXCommand:"), target);
    return true;
  }
  if (IsScriptingScheme(url) && !rules->BrowserInteractionPermitted(this, context, RequestRules::kInteractionScript)) {
    return false;
  }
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
  // Replacing the page the player is in is the sandbox's to allow.
  if (IsBrowserSpecialWindowName(target) &&
      !rules->BrowserInteractionPermitted(this, context, RequestRules::kInteractionWindow)) {
    return false;
  }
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
  if (!stream || !url) return;
  ScriptPlayer* movie = stream->consumingMovie;
  if (stream->deleted || !movie) {
    if (!stream->deleted) GiveUpStream(stream);
    return;
  }
  UrlStreamSecurity* security = stream->security;
  const int32_t purpose = security ? security->purpose : -1;
  // Content must not come from a page's script, whatever the request was redirected to.
  if (purpose == UrlStreamSecurity::kPurposeTrusted && IsScriptingFinalUrl(url)) {
    FailStream(stream);
    return;
  }
  char* finalUrl = FinalUrlOf(MainAllocator(), stream->url, url);
  if (!finalUrl) {
    FailStream(stream);
    return;
  }
  // The movie belongs to the sandbox of where it came from, not of where it was asked for.
  const bool known = movie->SetMovieURL(finalUrl);
  const bool toLocalFile = UrlResolution(MainAllocator(), finalUrl, nullptr, false, nullptr).protocolType ==
                           UrlResolution::kProtocolFile;
  AllocatorFree(finalUrl);
  SecurityContext* context = security ? security->context : nullptr;
  // Network content that was redirected to a local file would read the device's files.
  const bool networkRequester = context && context->GetRealm() == kSecurityRealmRemote && !context->IsPlayerUI();
  if (!known || ((purpose == UrlStreamSecurity::kPurposeTrusted || purpose == UrlStreamSecurity::kPurposeSound) &&
                 toLocalFile && networkRequester)) {
    FailStream(stream);
    return;
  }
  if (purpose == UrlStreamSecurity::kPurposeChecked && context) AwaitStreamTrust(stream, context, url);
}

// A data load waits for the sandbox's word on where it ended up; its completion is held back
// until then.
void CorePlayer::AwaitStreamTrust(URLStream* stream, SecurityContext* context, const char* url) {
  SecurityCallbackData* record =
      SecurityCallbackData::Create(this, context, &UrlStreamTrustCallbackProc, url, RequesterComparison(context));
  if (!record) {
    FailStream(stream);
    return;
  }
  record->data = reinterpret_cast<void*>(uintptr_t(stream->id));
  stream->consumingMovie->SetChoke();
  Rules()->CheckRequestSecurity(record);
}

void CorePlayer::UrlStreamTrustCallbackProc(SecurityCallbackData* record, bool allowed) {
  CorePlayer* player = record->player;
  URLStream* stream = player ? player->FindStream(int32_t(reinterpret_cast<uintptr_t>(record->data))) : nullptr;
  ScriptPlayer* movie = stream && !stream->deleted ? stream->consumingMovie : nullptr;
  if (!movie) return;
  if (allowed) {
    movie->ClearChoke(true);
    return;
  }
  player->FailStream(stream);
}

void CorePlayer::FailStream(URLStream* stream) {
  if (!stream->deleted) Host()->CancelURLStream(uint16_t(stream->id));
  stream->StreamDestroy();
}

void CorePlayer::DelayedUrlStreamWrite_ProcessEvent(DelayedEvent* event) {
  URLStream* stream = FindStream(event->value);
  if (!stream || stream->deleted || !stream->opened) return;
  if (!stream->StreamWrite(static_cast<const uint8_t*>(event->data), int32_t(event->length)) && stream->writeRefused) {
    FailStream(stream);
  }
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
