// The decision records the player tracks while they wait, and the stand-in request rules:
// only local-trusted content may load for script, drive the browser or run host commands
// until each request is judged on its own merits.
#include "core/RequestRules.h"

#include "core/CorePlayer.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/SecurityContext.h"

namespace {

bool LocalTrusted(const SecurityContext* context) {
  return context && context->GetRealm() == kSecurityRealmLocalTrusted;
}

class StandInRules final : public RequestRules {};

StandInRules gStandInRules;

void Unlink(SecurityCallbackData* record) {
  if (record->player) record->player->Requests().UntrackDecision(record);
}

}  // namespace

SecurityCallbackData* SecurityCallbackData::Create(CorePlayer* player, SecurityContext* context, Callback callback,
                                                   const char* targetUrl, int32_t comparison) {
  Allocator* allocator = player ? player->MainAllocator() : nullptr;
  SecurityCallbackData* record = allocator ? AllocatorNew<SecurityCallbackData>(allocator) : nullptr;
  if (!record) return nullptr;
  record->targetUrl = targetUrl ? CreateStr(allocator, targetUrl) : nullptr;
  if (targetUrl && !record->targetUrl) {
    AllocatorDelete(record);
    return nullptr;
  }
  record->player = player;
  record->context = context;
  if (context) context->AddRef();
  record->callback = callback;
  record->comparison = comparison;
  player->Requests().TrackDecision(record);
  return record;
}

void SecurityCallbackData::ReceiveResult(SecurityCallbackData* record, bool allowed) {
  if (!record) return;
  if (record->player && !record->player->Tick().InsideTick()) {
    record->answer = allowed ? 1 : 0;
    return;
  }
  // Answered once: the record leaves the player's list before anything the callback runs
  // could find it there again.
  Unlink(record);
  CorePlayer* player = record->player;
  if (record->callback && player && !player->Levels().Clearing()) record->callback(record, allowed);
  Destroy(record);
}

void SecurityCallbackData::DeliverWaitingAnswers(CorePlayer* player) {
  // Each answer may run script that asks anew: the list is searched again after each.
  for (;;) {
    SecurityCallbackData* record = player->Requests().FirstAnsweredDecision();
    if (!record) return;
    ReceiveResult(record, record->answer > 0);
  }
}

void SecurityCallbackData::Destroy(SecurityCallbackData* record) {
  if (!record) return;
  Unlink(record);
  Allocator* allocator = record->player ? record->player->MainAllocator() : nullptr;
  if (record->request) URLRequest::FreeURLRequest(allocator, record->request);
  if (record->context) record->context->Release();
  AllocatorFree(record->targetUrl);
  AllocatorDelete(record);
}

bool RequestRules::URLRequestPermitted(CorePlayer* player, const char* url, SecurityContext* context,
                                       int32_t purpose) {
  (void)player;
  (void)url;
  (void)purpose;
  return LocalTrusted(context);
}

bool RequestRules::BrowserInteractionPermitted(CorePlayer* player, SecurityContext* context, int kind) {
  (void)player;
  (void)kind;
  return LocalTrusted(context);
}

void RequestRules::CheckRequestSecurity(SecurityCallbackData* record) {
  if (record) SecurityCallbackData::ReceiveResult(record, LocalTrusted(record->context));
}

RequestRules* RequestRules::Standard() { return &gStandInRules; }

int32_t SecurityCallbackData::ComparisonFor(const SecurityContext* requester) {
  return requester->IsExact() ? kCompareExact : kCompareSuperdomainOrUserTrust;
}
