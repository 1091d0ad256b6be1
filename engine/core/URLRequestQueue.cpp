// The player's URL request queue: requests wait until the tick takes a bounded number per
// frame and turns each into a load into a level, a clip or a script object, a script call
// (asfunction:) or a browser navigation. Requests of a sandbox the player cannot vouch for
// are refused, and their requesters told so.
#include "core/URLRequestQueue.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/navigation/GlintKey.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/RequestRules.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/socket/ASyncManager.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/GAPPacket.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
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

bool StartsWithCaseless(const char* text, const char* prefix) { return StripPrefix(text, prefix) != nullptr; }

// The command of a host-command URL is "activateTextField".
bool IsActivateTextField(const char* url) {
  const char* command = StripPrefix(url, URLRequest::kHostCommandPrefix);
  return command && strcasecmp(command, "activateTextField") == 0;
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

bool URLRequestQueue::Add(URLRequest* request) {
  Allocator* allocator = player_->MainAllocator();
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
    queued->userEventCode = player_->Input().EventCode();
    if (player_->Input().EventKeyId())
      queued->userEventKey = GlintKey::CopyKeyId(allocator, player_->Input().EventKeyId());
  }
  if (queued->scriptObject && (player_->Version() > 7 || (queued->flags & URLRequest::kReplacingKinds))) {
    // A newer request of the same object takes the older one's place in the queue.
    URLRequest* previous = nullptr;
    for (URLRequest* old = head_; old; previous = old, old = old->next) {
      if (old->scriptObject != queued->scriptObject) continue;
      queued->next = old->next;
      if (previous) {
        previous->next = queued;
      } else {
        head_ = queued;
      }
      if (tail_ == old) tail_ = queued;
      Free(old);
      return true;
    }
  }
  if (tail_) {
    tail_->next = queued;
  } else {
    head_ = queued;
  }
  tail_ = queued;
  player_->Tick().RaiseStateFlags(TickState::kStateURLRequestsPending);
  return true;
}

URLRequest* URLRequestQueue::Pop() {
  URLRequest* request = head_;
  if (!request) return nullptr;
  head_ = request->next;
  if (!head_) tail_ = nullptr;
  request->next = nullptr;
  return request;
}

void URLRequestQueue::ReleaseRequester(URLRequest* request) {
  ScriptObject* object = request->scriptObject;
  request->scriptObject = nullptr;
  if (object) object->HardRelease();
}

void URLRequestQueue::Free(URLRequest* request) {
  // A remoting request that goes without having been started ends as a failure.
  if ((request->flags & URLRequest::kRemotingCall) && request->scriptObject) {
    GAPPacket::FailRequest(player_->Tele(), request->scriptObject, false);
  }
  URLRequest::FreeURLRequest(player_->MainAllocator(), request);
}

void URLRequestQueue::NoteEmpty() {
  if (!head_) player_->Tick().LowerStateFlags(TickState::kStateURLRequestsPending);
}

void URLRequestQueue::StartFrame() {
  for (int32_t& count : perFrameCounts_) count = 0;
}

RequestRules* URLRequestQueue::Rules() { return rules_ ? rules_ : RequestRules::Standard(); }

void URLRequestQueue::TrackDecision(SecurityCallbackData* record) {
  record->next = pendingDecisions_;
  pendingDecisions_ = record;
}

void URLRequestQueue::UntrackDecision(SecurityCallbackData* record) {
  for (SecurityCallbackData** link = &pendingDecisions_; *link; link = &(*link)->next) {
    if (*link != record) continue;
    *link = record->next;
    break;
  }
  record->next = nullptr;
}

SecurityCallbackData* URLRequestQueue::FirstAnsweredDecision() const {
  SecurityCallbackData* record = pendingDecisions_;
  while (record && record->answer < 0) record = record->next;
  return record;
}

void URLRequestQueue::DeliverWaitingAnswers() {
  // Each answer may run script that asks anew: the list is searched again after each.
  while (SecurityCallbackData* record = FirstAnsweredDecision()) {
    SecurityCallbackData::ReceiveResult(record, record->answer > 0);
  }
}

void URLRequestQueue::DestroyPendingDecisions() {
  while (pendingDecisions_) SecurityCallbackData::Destroy(pendingDecisions_);
}

void URLRequestQueue::DropAll() {
  while (URLRequest* request = Pop()) Free(request);
  NoteEmpty();
}

void URLRequestQueue::ProcessDue() {
  if (player_->Events().IsInRestrictedMode()) return;
  DeliverWaitingAnswers();
  ASyncManager* manager = player_->Globals()->asyncManager;
  while (!player_->Tick().Halted() && head_ && perFrameCounts_[kRequestsTaken] < kMaxRequestsPerFrame &&
         perFrameCounts_[kNavigationsMade] < kMaxNavigationsPerFrame &&
         perFrameCounts_[kFilesOpened] < kMaxFilesPerFrame &&
         (!manager || manager->GetStreamCount() <= kMaxOpenStreams)) {
    URLRequest* request = Pop();
    ++perFrameCounts_[kRequestsTaken];
    if (request->url && DoQueued(request)) continue;
    Free(request);
  }
  NoteEmpty();
}

bool URLRequestQueue::DoQueued(URLRequest* request) {
  if (std::strncmp(request->url, kAsFunctionPrefix, sizeof(kAsFunctionPrefix) - 1) == 0) {
    if (request->asfunctionAllowed) RunAsFunction(request);
    return false;
  }
  if (request->target || request->scriptObject || request->clipLoader) {
    SecurityContext* context = RequesterContext(request);
    // Every request of a sandbox is the sandbox's to allow, movies into levels and clips and
    // browser navigation included; a refused requester hears that it may not load.
    if (*request->url && context &&
        !Rules()->URLRequestPermitted(player_, request->url, context, RequestPurpose(request))) {
      NotifyRefused(request);
      return false;
    }
    if ((request->flags & URLRequest::kVariablesLoad) && context) return AwaitTrust(request, context);
    StartOrTellDataLoad(request, context);
    return false;
  }
  if (request->flags == URLRequest::kLoadWithoutTarget) Perform(request->url, request, nullptr);
  return false;
}

// The request waits for the sandbox's answer, which may come at once.
bool URLRequestQueue::AwaitTrust(URLRequest* request, SecurityContext* context) {
  SecurityCallbackData* record =
      SecurityCallbackData::Create(&player_->Security(), player_, context, &TrustCallbackProc, request->url,
                                   SecurityCallbackData::ComparisonFor(context));
  // Without a record there is nothing to wait on: the request goes as one refused.
  if (!record) {
    NotifyRefused(request);
    return false;
  }
  // What the decision sets off (a policy file to fetch first) goes in the name of the event
  // that made the request.
  if (request->userEventCode || request->userEventKey) {
    ZI_KeyId* key = GlintKey::CopyKeyId(player_->MainAllocator(), request->userEventKey);
    if (request->userEventKey && !key) {
      SecurityCallbackData::Destroy(record);
      NotifyRefused(request);
      return false;
    }
    record->TakeEventInfo(request->userEventCode, 0, key);
  }
  record->request = request;
  Rules()->CheckRequestSecurity(record);
  return true;
}

void URLRequestQueue::TrustCallbackProc(SecurityCallbackData* record, bool granted) {
  CorePlayer* player = record->player;
  URLRequest* request = record->request;
  if (!player || !request) return;
  if (granted) {
    player->Requests().StartOrTellDataLoad(request, record->context);
    return;
  }
  player->Requests().NotifyRefused(request);
}

int32_t URLRequestQueue::RequestPurpose(const URLRequest* request) {
  const bool browser = !request->scriptObject && !request->clipLoader &&
                       player_->Levels().NumberOf(request->target, false) < 0 &&
                       !(request->flags & (URLRequest::kLoadWithoutTarget | URLRequest::kTargetIsText));
  if (browser) return UrlStreamSecurity::kPurposeBrowser;
  return (request->flags & kUncheckedPurposeFlags) ? UrlStreamSecurity::kPurposeChecked
                                                   : UrlStreamSecurity::kPurposeTrusted;
}

SecurityContext* URLRequestQueue::RequesterContext(URLRequest* request) {
  if (request->scriptObject && request->scriptObject->GetSecurityContext()) {
    return request->scriptObject->GetSecurityContext();
  }
  if (request->securityContext) return request->securityContext;
  ScriptThread* target =
      request->target ? player_->Names().FindTargetThread(nullptr, request->target, ScriptNames::kAccessUnchecked)
                      : nullptr;
  ScriptObject* object = target ? target->GetScriptObject() : nullptr;
  if (object && object->GetSecurityContext()) return object->GetSecurityContext();
  return player_->RootMovie().securityContext;
}

void URLRequestQueue::NotifyRefused(URLRequest* request) {
  if (!player_->Scripts().Runtime() || !player_->Scripts().ScriptOps()) return;
  if (request->clipLoader) {
    request->clipLoader->SendError(player_, "IllegalRequest", 0);
    return;
  }
  // A remoting call's connection hears that its call was prohibited (or, before SWF 7, that
  // it failed).
  if (request->flags & URLRequest::kRemotingCall) {
    GAPPacket::FailRequest(player_->Tele(), request->scriptObject, true);
    return;
  }
  // A data load's object (XML, LoadVars) hears of it as of a load that brought nothing.
  if (!request->scriptObject || !(request->flags & URLRequest::kVariablesLoad)) return;
  TellNothingLoaded(request->scriptObject);
}

void URLRequestQueue::TellNothingLoaded(ScriptObject* object) {
  if (!player_->Scripts().Runtime() || !player_->Scripts().ScriptOps()) return;
  ScriptAtom nothing;
  EnterSecurityContext enter(player_->Scripts().Runtime(), object->GetSecurityContext());
  player_->Scripts().CallMethodNow(object, "onData", &nothing, 1, nullptr);
}

bool URLRequestQueue::StartOrTellDataLoad(URLRequest* request, SecurityContext* context) {
  // The load takes the object over as it starts, and lets it go again when the host refuses
  // the stream: it is held here so that it can still be told.
  ScriptObject* object = request->scriptObject;
  const bool dataLoad = object && !request->clipLoader && (request->flags & URLRequest::kVariablesLoad) &&
                        !(request->flags & URLRequest::kRemotingCall);
  if (!dataLoad) return DoSingle(request, context);
  object->HardAddRef();
  const bool started = DoSingle(request, context);
  if (!started && !player_->Tick().Halted()) TellNothingLoaded(object);
  object->HardRelease();
  return started;
}

void URLRequestQueue::RunAsFunction(URLRequest* request) {
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  if (!runtime || !player_->Scripts().ScriptOps()) return;
  const char* call = request->url + sizeof(kAsFunctionPrefix) - 1;
  const char* comma = std::strchr(call, ',');
  Allocator* allocator = player_->MainAllocator();
  char* name = comma ? CreateStr(allocator, call, int(comma - call)) : CreateStr(allocator, call);
  if (!name) return;
  ScriptObject* object = request->handle ? request->handle->GetScriptObject(true) : nullptr;
  if (!object) object = player_->RootMovie().GetScriptObject();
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
    player_->Scripts().CallMethodNow(object, name, &argument, argc, nullptr);
  }
  argument.Reset(malloc);
  AllocatorFree(name);
}

bool URLRequestQueue::DoSingle(URLRequest* request, SecurityContext* context) {
  char* url = request->url;
  char* resolved = nullptr;
  const char* base = player_->BaseUrl().url.CStr();
  if (player_->Version() > 5 && base && *base) resolved = player_->ResolveURL(url);
  UrlStreamSecurity* security =
      AllocatorNew<UrlStreamSecurity>(player_->MainAllocator(), context, RequestPurpose(request));
  // Without memory for it a load would go unchecked: the request is dropped.
  if (!security) {
    AllocatorFree(resolved);
    return false;
  }
  bool started = Perform(resolved ? resolved : url, request, security);
  AllocatorFree(resolved);
  return started;
}

bool URLRequestQueue::Perform(const char* url, URLRequest* request, UrlStreamSecurity* security) {
  // Only a load keeps the security: it takes it over.
  SecurityHold hold(security);
  if (!url) return false;
  // Printing is not offered: the request is taken and nothing happens.
  if (StartsWithCaseless(url, "Print:") || StartsWithCaseless(url, "PrintAsBitmap:")) return true;
  SecurityContext* context = security ? security->context : nullptr;
  RequestRules* rules = Rules();
  const char* target = request->target;
  if (const char* command = StripPrefix(url, URLRequest::kHostCommandPrefix)) {
    // Only text-field activation may run without the sandbox's consent.
    if (!IsActivateTextField(url) &&
        !rules->BrowserInteractionPermitted(player_, context, RequestRules::kInteractionScript)) {
      return false;
    }
    player_->Host()->HostCommand(command, target);
    return true;
  }
  if (GlintSecurity::IsScriptingUrl(url) &&
      !rules->BrowserInteractionPermitted(player_, context, RequestRules::kInteractionScript)) {
    return false;
  }
  if (request->scriptObject && !request->clipLoader) {
    // Data for a script object: it fills the object, not a clip.
    char* resolved = player_->ResolveURL(url);
    bool started =
        resolved && !player_->Tick().Halted() && player_->Loads().Start(resolved, -1, nullptr, request, hold.Take());
    AllocatorFree(resolved);
    return started;
  }
  LevelList& levels = player_->Levels();
  if (request->flags & URLRequest::kTargetIsText) return target && levels.Load(url, -1, target, hold.Take(), request);
  int32_t level = levels.NumberOf(target, false);
  if (level >= 0) return levels.Load(url, level, nullptr, hold.Take(), request);
  // A load without a target is a policy file's: its loader hands it to the policy files.
  if (request->flags & URLRequest::kLoadWithoutTarget) {
    if (!player_->Tick().Halted() && player_->Loads().Start(url, -1, nullptr, request, hold.Take())) return true;
    // The requests waiting on the policy file are decided without it.
    player_->PolicyFiles().ReceiveUrlPolicyFile(url, url, false, nullptr, 0, nullptr);
    return false;
  }
  // Replacing the page the player is in is the sandbox's to allow.
  if (GlintSecurity::IsBrowserSpecialWindowName(target) &&
      !rules->BrowserInteractionPermitted(player_, context, RequestRules::kInteractionWindow)) {
    return false;
  }
  char* resolved = player_->ResolveBrowserURL(url);
  if (!resolved || !*resolved) {
    AllocatorFree(resolved);
    return false;
  }
  bool navigated = player_->DoNavigateToURL(resolved, target, request->postData, request->extra, request->hostFirstFlag,
                                            request->hostSecondFlag, nullptr);
  AllocatorFree(resolved);
  if (navigated) ++perFrameCounts_[kNavigationsMade];
  return navigated;
}

void URLRequestQueue::RemoveSetActive() {
  URLRequest* previous = nullptr;
  for (URLRequest* request = head_; request;) {
    URLRequest* next = request->next;
    if (!IsActivateTextField(request->url)) {
      previous = request;
      request = next;
      continue;
    }
    if (previous) {
      previous->next = next;
    } else {
      head_ = next;
    }
    if (tail_ == request) tail_ = previous;
    Free(request);
    request = next;
  }
  NoteEmpty();
}
