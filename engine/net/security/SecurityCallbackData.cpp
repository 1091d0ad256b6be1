// The records of decisions that wait: made by a requester, tracked by the player, answered
// once and freed.
#include "net/security/SecurityCallbackData.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/UrlResolution.h"

namespace {

// A copy of url without an explicit default port (":80" for http, ":443" for https).
char* WithoutDefaultPort(Allocator* allocator, const char* url) {
  GlintString out(allocator, 0, GlintString::kDefaultIncrement);
  UrlResolution::RemoveDefaultHttpPort(allocator, url, out);
  // A refused allocation leaves the text short; a shortened URL would name another place.
  if (out.Length() == 0 && *url) return nullptr;
  // The caller owns the copy; null means that memory ran out.
  return CreateStr(allocator, out.CStr());
}

}  // namespace

SecurityCallbackData* SecurityCallbackData::Create(SecurityPlayer* security, CorePlayer* player,
                                                   SecurityContext* context, Callback callback, const char* targetUrl,
                                                   int32_t comparison) {
  Allocator* allocator = security ? security->SecurityAllocator() : nullptr;
  SecurityCallbackData* record = allocator ? AllocatorNew<SecurityCallbackData>(allocator) : nullptr;
  if (!record) return nullptr;
  // Set before anything can fail, because Destroy reaches the player through this field.
  record->security = security;
  record->player = player;
  record->context = context;
  // Referenced at once, so that Destroy's release is balanced on the failure path too.
  if (context) context->AddRef();
  record->callback = callback;
  record->comparison = comparison;
  const char* requester = context ? context->url.url.CStr() : "";
  const char* target = targetUrl ? targetUrl : "";
  record->requesterUrl = WithoutDefaultPort(allocator, requester);
  record->targetUrl = WithoutDefaultPort(allocator, target);
  // The report texts keep an explicit default port, unlike the two URLs above that are used for
  // the decision.
  record->reportRequester = CreateStr(allocator, requester);
  record->reportTarget = CreateStr(allocator, target);
  // Destroy is given a partly filled record here: the texts that failed are still null.
  if (!record->requesterUrl || !record->targetUrl || !record->reportRequester || !record->reportTarget) {
    Destroy(record);
    return nullptr;
  }
  // Tracked last, so the player's list receives only complete records.
  security->TrackDecision(record);
  return record;
}

bool SecurityCallbackData::SetTargetUrl(const char* url) {
  // Copied before the old text is freed: a failure leaves the old target in place, and url may
  // even point into it. The report text does not change.
  char* copy = CreateStr(security->SecurityAllocator(), url ? url : "");
  if (!copy) return false;
  AllocatorFree(targetUrl);
  targetUrl = copy;
  return true;
}

void SecurityCallbackData::TakeMovie(int index, ScriptPlayerHandle* handle) {
  if (index < 0 || index > 1) {
    // The reference was handed over with the call, so it is released even when the index has no
    // slot.
    security->ReleaseMovie(handle);
    return;
  }
  // The slot is updated before the old handle is released. If the same handle comes in again, the
  // surplus reference goes and one remains.
  ScriptPlayerHandle* old = movies[index];
  movies[index] = handle;
  security->ReleaseMovie(old);
}

ScriptPlayer* SecurityCallbackData::Movie(int index) const {
  return index >= 0 && index <= 1 ? security->MovieOf(movies[index]) : nullptr;
}

void SecurityCallbackData::TakeEventInfo(uint32_t first, uint32_t second, ZI_KeyId* ownedKey) {
  // The held key is freed first, so ownedKey must be a separate copy and not the key already in
  // the record.
  security->FreeEventKey(eventInfo.key);
  eventInfo.first = first;
  eventInfo.second = second;
  eventInfo.key = ownedKey;
}

void SecurityCallbackData::ReceiveResult(SecurityCallbackData* record, bool allowed) {
  if (!record) return;
  SecurityPlayer* security = record->security;
  if (!security->InsideTick()) {
    // The record outlives this call and keeps the answer; another answer before delivery would
    // replace it.
    record->answer = allowed ? 1 : 0;
    // The player delivers it from its list, also when a waiting list had taken it from there.
    security->UntrackDecision(record);
    security->TrackDecision(record);
    return;
  }
  // Answered once: the record leaves the player's list before anything the callback runs
  // could find it there again.
  security->UntrackDecision(record);
  // While the player shuts down there is neither a report nor a callback, but the record is still
  // freed below.
  if (!security->SecurityShuttingDown()) {
    if (!allowed) GlintSecurity::ReportDeniedRequest(record);
    // The callback must not destroy the record, since that happens right after it returns. To keep
    // the request or a movie handle, it has to take it out of its field, or Destroy will free or
    // release it.
    if (record->callback) record->callback(record, allowed);
  }
  Destroy(record);
}

void SecurityCallbackData::Destroy(SecurityCallbackData* record) {
  if (!record) return;
  SecurityPlayer* security = record->security;
  // Done here as well for records destroyed without an answer, which would otherwise leave a
  // dangling entry in the player's list.
  security->UntrackDecision(record);
  if (record->request) security->FreeRequest(record->request);
  for (ScriptPlayerHandle*& movie : record->movies) {
    security->ReleaseMovie(movie);
    movie = nullptr;
  }
  security->FreeEventKey(record->eventInfo.key);
  record->eventInfo.key = nullptr;
  if (record->context) record->context->Release();
  AllocatorFree(record->requesterUrl);
  AllocatorFree(record->targetUrl);
  AllocatorFree(record->reportTarget);
  AllocatorFree(record->reportRequester);
  AllocatorFree(record->socketHost);
  AllocatorDelete(record);
}

// A missing requester is treated like one that is not exact, so it gets the comparison with the
// user-trust fallback.
int32_t SecurityCallbackData::ComparisonFor(const SecurityContext* requester) {
  return requester && requester->IsExact() ? kCompareExact : kCompareSuperdomainOrUserTrust;
}
