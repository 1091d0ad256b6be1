// The player's URL request queue: requests wait until the tick takes a bounded number per
// frame and turns each into a load into a level or a clip, or a browser navigation. Requests
// that call script (asfunction:) or need the sandbox's word (host commands, special windows,
// scripting URLs) are refused until the script runtime and the sandbox serve them.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "net/ASyncManager.h"
#include "net/URLStream.h"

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
    URLRequest::DeleteURLRequest(allocator, request);
    return false;
  }
  *queued = *request;
  queued->next = nullptr;
  // The texts moved into the queued record.
  request->InitURLRequest();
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

void CorePlayer::FreeURLRequest(URLRequest* request) {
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
    if (request->url) DoSingleURLRequest(request);
    FreeURLRequest(request);
  }
  if (!requests.head) tick.stateFlags &= ~kStateURLRequestsPending;
}

bool CorePlayer::DoSingleURLRequest(URLRequest* request) {
  // asfunction: calls script, which the runtime does not offer here yet.
  if (StartsWithCaseless(request->url, "asfunction:")) return false;
  if (!request->target && request->flags != URLRequest::kLoadWithoutTarget) return false;
  char* url = request->url;
  char* resolved = nullptr;
  const char* base = baseUrl.url.CStr();
  if (request->target && Version() > 5 && base && *base) resolved = ResolveURL(url);
  // Requests carry no sandbox of their own yet: they are the root movie's.
  int32_t purpose = (request->flags & kUncheckedPurposeFlags) ? 0 : UrlStreamSecurity::kPurposeTrusted;
  UrlStreamSecurity* security = AllocatorNew<UrlStreamSecurity>(MainAllocator(), rootMovie.securityContext, purpose);
  // Without memory for it a load would go unchecked: the request is dropped.
  if (!security) return false;
  bool started = GetURL(resolved ? resolved : url, request->target, request->postData, request->hostFirstFlag,
                        request->hostSecondFlag, request->flags, request->extra, security);
  AllocatorFree(resolved);
  return started;
}

bool CorePlayer::GetURL(const char* url, const char* target, const char* postData, int hostFirstFlag,
                        int hostSecondFlag, uint32_t flags, const char* extra, UrlStreamSecurity* security) {
  // Only a load keeps the security: it takes it over.
  SecurityHold hold(security);
  if (!url) return false;
  // Printing is not offered: the request is taken and nothing happens.
  if (StartsWithCaseless(url, "Print:") || StartsWithCaseless(url, "PrintAsBitmap:")) return true;
  CoreHost* platform = Host();
  if (StartsWithCaseless(url, "HXCommand:")) {
    // Only text-field activation may run without the sandbox's consent.
    if (!IsActivateTextField(url)) return false;
    platform->HostCommand(url + std::strlen("HXCommand:"), target);
    return true;
  }
  int32_t level = (flags & URLRequest::kTargetIsText) ? -1 : LayerNum(target, false);
  if (IsScriptingScheme(url)) return false;
  if (flags & URLRequest::kTargetIsText) return target && LoadLayer(url, -1, target, hold.Take());
  if (level >= 0) return LoadLayer(url, level, nullptr, hold.Take());
  // Loads for a script object without a level go to loaders that are not built here.
  if (flags & URLRequest::kLoadWithoutTarget) return false;
  // Window names such as "_top" or "_blank" drive the browser itself: the sandbox decides.
  if (target && target[0] == '_') return false;
  char* resolved = ResolveBrowserURL(url);
  if (!resolved || !*resolved) {
    AllocatorFree(resolved);
    return false;
  }
  bool navigated = DoNavigateToURL(resolved, target, postData, extra, hostFirstFlag, hostSecondFlag, nullptr);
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

void CorePlayer::DelayedUrlStreamOpen_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamCheckFinalURL_ProcessEvent(URLStream* stream, const char* url) {
  (void)stream;
  (void)url;
}
void CorePlayer::DelayedUrlStreamWrite_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamClose_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamDestroy_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::UrlStreamCloseNotify(URLStream* stream) {
  // A reopened level 0 waits for its new movie; once it is in, the tick lets it play.
  const bool rootStream = stream && stream->targetLevel == 0 && requests.rootStreamPending;
  if (rootStream && requests.rootStreamState == 1) requests.rootStreamState = 2;
}
