// The player's side of the sandbox rules.
#include "core/PlayerSecurity.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/navigation/GlintKey.h"
#include "core/ScriptPlayerHandle.h"
#include "core/URLRequest.h"
#include "foundation/CStringHelpers.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"
#include "net/socket/SocketConnector.h"
#include "net/socket/SocketHost.h"

// Answers what the security context table and the policy file manager ask of the player, mostly by
// passing the question to the player's own parts. The constructor registers this object with both
// and the destructor withdraws it, so the player's table and manager must outlive it. Its own
// state is the page's context, held by a counted reference. Policy file loads go out as ordinary
// URL requests in the player's queue, carrying a copy of the user event behind them.
PlayerSecurity::PlayerSecurity(CorePlayer* player) : player_(player) {
  player_->SecurityContexts().SetPlayer(this);
  player_->PolicyFiles().SetPlayer(this);
}

// The policy files are cleared while this object is still attached, so that work done during the
// clearing can still reach the player. The page is released before the context table loses its
// player.
PlayerSecurity::~PlayerSecurity() {
  player_->PolicyFiles().Clear();
  player_->PolicyFiles().SetPlayer(nullptr);
  SetPage(nullptr);
  player_->SecurityContexts().SetPlayer(nullptr);
}

Allocator* PlayerSecurity::SecurityAllocator() { return player_->MainAllocator(); }

SecurityContextTable& PlayerSecurity::SecurityTable() { return player_->SecurityContexts(); }

PolicyFileManager& PlayerSecurity::SecurityPolicyFiles() { return player_->PolicyFiles(); }

char* PlayerSecurity::ResolveForSecurity(const char* url, bool newerRules) {
  return newerRules ? player_->ResolveURL2(url) : player_->ResolveURL(url);
}

int32_t PlayerSecurity::ScriptAccessMode() { return player_->Settings().OutboundScriptAccess(); }

bool PlayerSecurity::SecurityShuttingDown() { return player_->Levels().Clearing(); }

bool PlayerSecurity::InsideTick() { return player_->Tick().InsideTick(); }

void PlayerSecurity::TrackDecision(SecurityCallbackData* record) { player_->Requests().TrackDecision(record); }

void PlayerSecurity::UntrackDecision(SecurityCallbackData* record) { player_->Requests().UntrackDecision(record); }

void PlayerSecurity::FreeRequest(URLRequest* request) { URLRequest::FreeURLRequest(player_->MainAllocator(), request); }

ScriptPlayer* PlayerSecurity::MovieOf(ScriptPlayerHandle* handle) { return handle ? handle->movie : nullptr; }

void PlayerSecurity::ReleaseMovie(ScriptPlayerHandle* handle) {
  if (handle) handle->Release();
}

// The address passed is that of the parameter, so the caller's own pointer is not cleared and must
// not be used again.
void PlayerSecurity::FreeEventKey(ZI_KeyId* key) { GlintKey::FreeKeyId(&key); }

void PlayerSecurity::ShowLocalSecurityDialog(const char* path, const char* otherPath) {
  if (CoreHost* host = player_->Host()) host->ShowLocalSecurityDialog(path, otherPath);
}

void PlayerSecurity::SetPage(SecurityContext* page) {
  if (page == page_) return;
  // The new page is held before the old one is released, in case the old one keeps it alive. Null
  // just drops the current page.
  if (page) page->AddRef();
  if (page_) page_->Release();
  page_ = page;
}

bool PlayerSecurity::IsRootMovieFromeNetwork() const {
  const char* url = player_->MovieUrl().url.CStr();
  return StripPrefix(url, "http:") || StripPrefix(url, "https:") || StripPrefix(url, "ftp:");
}

bool PlayerSecurity::QueuePolicyFileRequest(const char* url, bool engineInitiated, const ZI_PlayerEventInfo& event) {
  (void)engineInitiated;
  Allocator* allocator = player_->MainAllocator();
  URLRequest request;
  request.url = CreateStr(allocator, url);
  request.flags = URLRequest::kLoadWithoutTarget;
  request.userEventCode = event.first;
  request.userEventKey = event.key ? GlintKey::CopyKeyId(allocator, event.key) : nullptr;
  // A key that could not be copied fails the request instead of sending it without its key;
  // whichever copy did succeed is given back.
  if (!request.url || (event.key && !request.userEventKey)) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  return player_->Requests().Add(&request);
}

// Keeps 31 bits, so the value fits a signed word without turning negative: 0x80000005 reads as 5,
// and times wrap to 0 after 0x7FFFFFFF.
uint32_t PlayerSecurity::PolicyClock() { return player_->GetTime() & 0x7FFFFFFF; }

bool PlayerSecurity::XmlSocketsSupported() {
  SocketHost* host = player_->Sockets().Host();
  return host && host->SocketsEnabled();
}

// The key is a copy of its own, which outlives the next SetEventInfo and has to be freed by
// whoever receives it; it is null when the current event has no key.
void PlayerSecurity::CopyCurrentEvent(ZI_PlayerEventInfo* out) {
  out->first = player_->Input().EventCode();
  out->second = 0;
  out->key = player_->Input().EventKeyId()
                 ? GlintKey::CopyKeyId(player_->MainAllocator(), player_->Input().EventKeyId())
                 : nullptr;
}

ZI_KeyId* PlayerSecurity::CopyEventKey(const ZI_KeyId* key) {
  return GlintKey::CopyKeyId(player_->MainAllocator(), key);
}

NetworkPlayer* PlayerSecurity::SocketOwner() { return player_; }

ASyncManager* PlayerSecurity::SocketRegistryOf() { return player_->Globals()->asyncManager; }
