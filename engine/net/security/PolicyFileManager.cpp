// The player's policy files: fetching them over HTTP and sockets once per tick, taking their
// answers, the meta-policies of their hosts, and the check that decides cross-domain
// requests against them.
#include "net/security/PolicyFileManager.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFilePlayer.h"
#include "net/security/PolicyFileSocket.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"

#include <android/log.h>
#include <cstdio>
#include <cstring>

namespace {

// A socket file on this port is its host's master: CreateSocketFile sets isMaster from it, and
// CheckSocketMasterPolicy asks here before other socket files of the host count.
constexpr int32_t kSocketMasterPort = 843;
constexpr char kSocketScheme[] = "xmlsocket://";

// Compares the whole type without regard to case. The caller must already have cut parameters such
// as "; charset=utf-8", or nothing would match. A null type is not a policy type.
bool IsPolicyContentType(const char* type) {
  return type &&
         (GlintStrICmp(type, "text/x-cross-domain-policy") == 0 || GlintStrICmp(type, "text/cross-domain-policy") == 0);
}

// In these states a file's answer may still change the outcome, so records are parked on it.
// kParsed belongs here because such a socket file becomes kValid at the next tick.
bool IsWaitingState(int32_t state) {
  return state == PolicyFile::kKnown || state == PolicyFile::kRequested || state == PolicyFile::kParsed;
}

// The path of an http(s) URL, between its host and its query or fragment, is exactly this.
bool PathIs(const char* url, const char* path) {
  const char* rest = StripPrefix(url, "http://");
  if (!rest) rest = StripPrefix(url, "https://");
  if (!rest) return false;
  const char* slash = std::strchr(rest, '/');
  if (!slash) return false;
  const size_t length = std::strcspn(slash, "?#");
  return length == std::strlen(path) && GlintStrNICmp(slash, path, int(length)) == 0;
}

}  // namespace

// ---- Text helpers -------------------------------------------------------------------------

bool PolicyFileManager::IsDomainName(const char* text) {
  if (!text || !*text) return false;
  bool letter = false;
  char previous = '.';  // a '.' at the start counts as next to one
  for (const char* c = text; *c; ++c) {
    if (*c == '.' && previous == '.') return false;
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '-') letter = true;
    previous = *c;
  }
  return letter && previous != '.';
}

bool PolicyFileManager::IsIpAddr(const char* text) {
  if (!text) return false;
  int groups = 1;
  int digits = 0;
  int value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '.') {
      if (digits == 0 || ++groups > 4) return false;
      digits = 0;
      value = 0;
      continue;
    }
    if (*c < '0' || *c > '9') continue;
    if (++digits > 3) return false;
    value = value * 10 + (*c - '0');
    if (value > 255) return false;
  }
  return groups == 4 && digits > 0;
}

bool PolicyFileManager::ParseXmlSocketPseudoUrl(Allocator* allocator, const char* text, char** host, int32_t* port) {
  *host = nullptr;
  *port = 0;
  const char* rest = text ? StripPrefix(text, kSocketScheme) : nullptr;
  if (!rest) return false;
  const char* colon = std::strrchr(rest, ':');
  if (!colon || colon == rest) return false;
  const char* digits = colon + 1;
  if (*digits < '0' || *digits > '9') return false;
  int32_t value = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    // Stops growing once past 65535, so a long run of digits cannot overflow: "99999999999" stays
    // at 99999 and is refused below. Leading zeros are harmless, "00843" gives 843.
    if (value <= 65535) value = value * 10 + (*c - '0');
  }
  if (value < 1 || value > 65535) return false;
  char* name = CreateStr(allocator, rest, int(colon - rest));
  if (!name) return false;
  // The host must look like a name or a dotted address. The copy is freed here because the caller
  // gets no host on failure.
  if (!IsDomainName(name) && !IsIpAddr(name)) {
    AllocatorFree(name);
    return false;
  }
  *host = name;
  *port = value;
  return true;
}

// Builds the address where a policy file is expected for url. The result belongs to the caller;
// null means bad input, an unknown kind or no memory.
char* PolicyFileManager::DefaultLocation(Allocator* allocator, const char* url, int kind) {
  if (!url) return nullptr;
  switch (kind) {
    case kLocationHttpMaster: {
      const char* marker = std::strstr(url, "://");
      if (!marker) return CreateStr(allocator, url);
      const char* slash = std::strchr(marker + 3, '/');
      const int length = slash ? int(slash - url) : GlintStrLen(url);
      char* head = CreateStr(allocator, url, length);
      char* location = head ? ConcatStr(allocator, head, "/crossdomain.xml") : nullptr;
      AllocatorFree(head);
      return location;
    }
    case kLocationSocketMaster: {
      char* host = nullptr;
      int32_t port = 0;
      if (!ParseXmlSocketPseudoUrl(allocator, url, &host, &port)) return nullptr;
      GlintString text(kSocketScheme, allocator, GlintString::kDefaultIncrement);
      text += host;
      text.AppendChar(':');
      text.AppendInt(kSocketMasterPort, 10);
      AllocatorFree(host);
      return text.Length() ? CreateStr(allocator, text.CStr()) : nullptr;
    }
    case kLocationItself:
      return CreateStr(allocator, url);
    case kLocationHostMaster: {
      GlintString text("http://", allocator, GlintString::kDefaultIncrement);
      text += url;
      text += "/crossdomain.xml";
      return text.Length() ? CreateStr(allocator, text.CStr()) : nullptr;
    }
    default:
      return nullptr;
  }
}

char* PolicyFileManager::PolicyFileScope(Allocator* allocator, const char* url) {
  if (!url) return nullptr;
  GlintString decoded(allocator, 0, GlintString::kDefaultIncrement);
  // Decoding comes before the search for the last slash, so that the directory is cut from the
  // decoded form of the URL.
  UrlResolution::DecodeDotsAndSlashes(url, decoded);
  if (decoded.Length() == 0) return nullptr;
  const char* text = decoded.CStr();
  const char* marker = std::strstr(text, "://");
  const char* rest = marker ? marker + 3 : text;
  // Slashes behind a '?' or '#' belong to no directory, so the search ends there.
  const char* stop = rest + std::strcspn(rest, "?#");
  const char* slash = nullptr;
  for (const char* c = rest; c < stop; ++c) {
    if (*c == '/') slash = c;
  }
  if (slash) return CreateStr(allocator, text, int(slash + 1 - text));
  char* head = CreateStr(allocator, text, int(stop - text));
  char* scope = head ? ConcatStr(allocator, head, "/") : nullptr;
  AllocatorFree(head);
  return scope;
}

// Both sides of a URL comparison go through this, so that an address with the default HTTP port
// written out and one without it count as the same file. The caller frees the result.
char* PolicyFileManager::Normalized(Allocator* allocator, const char* url) {
  if (!url) return nullptr;
  GlintString out(allocator, 0, GlintString::kDefaultIncrement);
  UrlResolution::RemoveDefaultHttpPort(allocator, url, out);
  // An empty result for a URL that had text is taken as a failure; an empty URL gives an empty
  // copy instead.
  if (out.Length() == 0 && *url) return nullptr;
  return CreateStr(allocator, out.CStr());
}

// For the log line of NoteRefusal only; a policy that is still unknown prints as an empty string.
const char* PolicyFileManager::MetaPolicyName(int32_t policy) {
  switch (policy) {
    case kMetaPolicyAll:
      return "all";
    case kMetaPolicyByContentType:
      return "by-content-type";
    case kMetaPolicyByFtpFilename:
      return "by-ftp-filename";
    case kMetaPolicyMasterOnly:
      return "master-only";
    case kMetaPolicyNone:
      return "none";
    default:
      return "";
  }
}

// ---- The list of files ----------------------------------------------------------------------

Allocator* PolicyFileManager::GetAllocator() const {
  // Null without a player. The methods that create something test for this first and then do
  // nothing.
  return player_ ? player_->PolicySecurity()->SecurityAllocator() : nullptr;
}

// Also true without a player, which is why PolicyCheck tests player_ on its own before it calls
// this.
bool PolicyFileManager::ShuttingDown() const { return !player_ || player_->PolicySecurity()->SecurityShuttingDown(); }

void PolicyFileManager::AddPolicyFile(PolicyFile* file) {
  // New files go to the front, so a walk of the list that causes a file to be created does not
  // meet it. DoPolicyFileRequests therefore requests such a file at a later tick.
  file->next = files_;
  files_ = file;
}

// Without an event to copy, the player's current one is taken. The key is duplicated through the
// player rather than shared with the source, and a null key stays null.
void PolicyFileManager::CopyEvent(const ZI_PlayerEventInfo* from, ZI_PlayerEventInfo* to) {
  *to = ZI_PlayerEventInfo{0, 0, nullptr};
  if (!player_) return;
  if (!from) {
    player_->CopyCurrentEvent(to);
    return;
  }
  to->first = from->first;
  to->second = from->second;
  to->key = from->key ? player_->CopyEventKey(from->key) : nullptr;
}

// Creates a file for an HTTP address and puts it on the list; it sends nothing itself.
// DoPolicyFileRequests picks up files in kKnown.
PolicyFile* PolicyFileManager::CreateUrlFile(const char* url, SecurityDomain* domain, bool isExplicit,
                                             const ZI_PlayerEventInfo* event) {
  Allocator* allocator = GetAllocator();
  if (!allocator || !domain || !url) return nullptr;
  PolicyFile* file = AllocatorNew<PolicyFile>(allocator, this, allocator);
  if (!file) return nullptr;
  file->domain = domain;
  domain->AddRef();
  file->requestedUrl = Normalized(allocator, url);
  // Linking comes last, so a file that fails here can be deleted without being taken off any list.
  if (!file->requestedUrl || !file->ApplyUrl(file->requestedUrl)) {
    AllocatorDelete(file);
    return nullptr;
  }
  file->isExplicit = isExplicit;
  CopyEvent(event, &file->eventInfo);
  AddPolicyFile(file);
  return file;
}

PolicyFile* PolicyFileManager::CreateSocketFile(const char* host, int32_t port, SecurityDomain* domain,
                                                const SocketAddress& address, bool isExplicit,
                                                const ZI_PlayerEventInfo* event) {
  Allocator* allocator = GetAllocator();
  if (!allocator || !domain || !host) return nullptr;
  PolicyFile* file = AllocatorNew<PolicyFile>(allocator, this, allocator);
  if (!file) return nullptr;
  file->domain = domain;
  domain->AddRef();
  GlintString url(kSocketScheme, allocator, GlintString::kDefaultIncrement);
  url += host;
  url.AppendChar(':');
  // The scope ends at the ':' so that no other host's name that merely begins with this
  // one falls under it.
  file->scope = url.Length() ? CreateStr(allocator, url.CStr()) : nullptr;
  url.AppendInt(port, 10);
  file->requestedUrl = url.Length() ? CreateStr(allocator, url.CStr()) : nullptr;
  file->host = CreateStr(allocator, host);
  if (!file->scope || !file->requestedUrl || !file->host) {
    AllocatorDelete(file);
    return nullptr;
  }
  file->isSocket = true;
  file->port = port;
  file->isMaster = port == kSocketMasterPort;
  // The address may still be invalid here; ResolvedSocketAddress then fills it in once the name
  // has been looked up.
  file->address.CopyWithDifferentPort(address, uint16_t(port));
  file->isExplicit = isExplicit;
  file->timeoutEnabled = !isExplicit;
  CopyEvent(event, &file->eventInfo);
  AddPolicyFile(file);
  return file;
}

// Returns the newest file that answers to url, or null. Callers replacing or completing a file
// pass it as except so that it does not find itself, and skip superseded files because another one
// stands in for those.
PolicyFile* PolicyFileManager::FindByUrl(const char* url, const PolicyFile* except, bool skipSuperseded) const {
  for (PolicyFile* file = files_; file; file = file->next) {
    if (file == except || file->removed || (skipSuperseded && file->state == PolicyFile::kSuperseded)) continue;
    if (file->HasUrl(url)) return file;
  }
  return nullptr;
}

// Takes the file off the list and out of the pendingFiles chain of every other file before freeing
// it, so that no link to it remains. DoPolicyFileRequests has already unlinked it, in which case
// the first loop finds nothing.
void PolicyFileManager::DestroyFile(PolicyFile* file) {
  for (PolicyFile** link = &files_; *link; link = &(*link)->next) {
    if (*link != file) continue;
    *link = file->next;
    break;
  }
  // Files waiting for this one as their master finish without it.
  for (PolicyFile* other = files_; other; other = other->next) {
    for (PolicyFile** link = &other->pendingFiles; *link; link = &(*link)->pendingNext) {
      if (*link != file) continue;
      *link = file->pendingNext;
      break;
    }
  }
  AllocatorDelete(file);
}

void PolicyFileManager::Clear() {
  while (files_) {
    PolicyFile* file = files_;
    files_ = file->next;
    // The files on this chain are also members of files_ and are freed by this same loop, so the
    // chain is cut and not followed.
    file->pendingFiles = nullptr;
    AllocatorDelete(file);
  }
  activeSockets_ = 0;
  while (socketRequests_) {
    SocketRequest* request = socketRequests_;
    socketRequests_ = request->next;
    AllocatorFree(request->url);
    AllocatorFree(request->host);
    AllocatorFree(request);
  }
}

// A file in kParsed counts only when records wait on it: its answer is in, and without records
// nobody is owed a result.
bool PolicyFileManager::HasPendingCallback() const {
  for (const PolicyFile* file = files_; file; file = file->next) {
    if (file->state == PolicyFile::kKnown || file->state == PolicyFile::kRequested || file->waitingHead) return true;
  }
  return false;
}

void PolicyFileManager::NoteRefusal(PolicyFile* file, const char* reason) {
  // One line per file at most, since a file can be turned down at more than one stage.
  if (file->refusalLogged) return;
  file->refusalLogged = true;
  // HTTP and socket files of one domain follow separate meta-policies, so the log shows the one
  // that applied to this file.
  const int32_t meta =
      file->domain ? (file->isSocket ? file->domain->socketMetaPolicy : file->domain->httpMetaPolicy) : 0;
  __android_log_print(
      ANDROID_LOG_INFO, "SECURITY",
      "policy file %s not used: %s (state %d, socket error %d, meta-policy \"%s\", content type \"%s\")",
      file->finalUrl       ? file->finalUrl
      : file->requestedUrl ? file->requestedUrl
                           : "",
      reason, int(file->state), int(file->socketError), MetaPolicyName(meta),
      file->contentType ? file->contentType : "");
}

// ---- Requests ------------------------------------------------------------------------------

void PolicyFileManager::LoadPolicyFile(const char* url, SecurityContext* context) {
  Allocator* allocator = GetAllocator();
  if (!allocator || !url) return;
  char* host = nullptr;
  int32_t port = 0;
  // Socket addresses are only noted here, and their files come later when a connection is checked.
  // Anything that does not parse as a socket address goes on as a URL.
  if (ParseXmlSocketPseudoUrl(allocator, url, &host, &port)) {
    LoadSocketPolicyFile(host, port);
    AllocatorFree(host);
    return;
  }
  LoadUrlPolicyFile(url, context);
}

// Stores the wish without opening a connection. PolicyCheck turns it into a file through
// ProcessSocketPolicyRequests, once a socket to this host is asked for and the host's master has
// answered.
void PolicyFileManager::LoadSocketPolicyFile(const char* host, int32_t port) {
  Allocator* allocator = GetAllocator();
  if (!allocator || !host) return;
  for (SocketRequest* request = socketRequests_; request; request = request->next) {
    if (std::strcmp(request->host, host) == 0) return;
  }
  auto* request = static_cast<SocketRequest*>(AllocatorAlloc(allocator, sizeof(SocketRequest)));
  if (!request) return;
  GlintString url(kSocketScheme, allocator, GlintString::kDefaultIncrement);
  url += host;
  url.AppendChar(':');
  url.AppendInt(port, 10);
  *request = SocketRequest{url.Length() ? CreateStr(allocator, url.CStr()) : nullptr, CreateStr(allocator, host), port,
                           socketRequests_};
  // Either copy may be missing. The request is linked only when both exist, so the walks of the
  // list may use host without testing it.
  if (!request->url || !request->host) {
    AllocatorFree(request->url);
    AllocatorFree(request->host);
    AllocatorFree(request);
    return;
  }
  socketRequests_ = request;
}

void PolicyFileManager::LoadUrlPolicyFile(const char* url, SecurityContext* context) {
  Allocator* allocator = GetAllocator();
  if (!allocator || !url) return;
  OwnedText normal(allocator, Normalized(allocator, url));
  // A known URL is not loaded again whatever became of it: failed, refused and superseded files
  // all count as known here.
  if (!normal.Get() || FindByUrl(normal.Get(), nullptr, false)) return;
  SecurityPlayer* security = player_->PolicySecurity();
  // Protocol and permission are settled before a file exists, so a rejected call leaves no trace
  // in the list.
  if (!GlintSecurity::IsSecureProtocol(url) || !GlintSecurity::URLRequestPermitted(security, url, context, 0)) return;
  SecurityDomain* domain = security->SecurityTable().GetDomainForPolicyFile(allocator, normal.Get());
  if (!domain) return;
  CreateUrlFile(normal.Get(), domain, true, nullptr);
}

// Host and port must both match; the host is compared with regard to case.
bool PolicyFileManager::ExplicitSocketRequestFor(const char* host, int32_t port) const {
  for (const SocketRequest* request = socketRequests_; request; request = request->next) {
    if (request->port == port && std::strcmp(request->host, host) == 0) return true;
  }
  return false;
}

// The tick. It first frees the files marked as removed, then moves each remaining file on by one
// step: kKnown is requested, kParsed becomes kValid and releases its records, and a socket that
// has waited too long is ended.
void PolicyFileManager::DoPolicyFileRequests() {
  if (ShuttingDown()) return;
  const uint32_t now = player_->PolicyClock();
  // Files are freed only here, before the second walk. Elsewhere they are just marked, because
  // PolicyCheck can run inside a walk of this list and freeing would pull the current file from
  // under it.
  for (PolicyFile** link = &files_; *link;) {
    PolicyFile* file = *link;
    if (!file->removed) {
      link = &file->next;
      continue;
    }
    *link = file->next;
    DestroyFile(file);
  }
  for (PolicyFile* file = files_; file; file = file->next) {
    if (file->removed) continue;
    if (file->state == PolicyFile::kRequested && file->socket) {
      // Every socket exchange is bounded, also those a script asked for: a silent server
      // must not hold a policy socket for the player's life.
      if (((now - file->startTime) & 0x7FFFFFFF) >= kSocketTimeoutMs) {
        // Must be set before Fail, because ReceiveSocketPolicyFile reads it to tell a timeout from
        // an error of the exchange.
        file->timedOut = true;
        file->socket->Fail();
      }
    } else if (file->state == PolicyFile::kParsed) {
      // The state has to change before the records are checked again: PolicyCheck consults kValid
      // files, and with kParsed it would park the same records here once more.
      file->state = PolicyFile::kValid;
      ProcessPolicyFile(file);
    } else if (file->state == PolicyFile::kKnown) {
      Request(file);
    }
  }
}

void PolicyFileManager::Request(PolicyFile* file) {
  if (file->isSocket) {
    RequestSocket(file);
    return;
  }
  // Set before queueing, since ReceiveUrlPolicyFile accepts an answer only for a file in
  // kRequested.
  file->state = PolicyFile::kRequested;
  if (player_->QueuePolicyFileRequest(file->requestedUrl, !file->isExplicit, file->eventInfo)) return;
  file->state = PolicyFile::kFailed;
  NoteRefusal(file, "the request could not be queued");
  // The records waiting on the file, and the files waiting for it as their master, are released at
  // once; no answer will come to do so.
  FinishUrlPolicyFile(file);
}

void PolicyFileManager::RequestSocket(PolicyFile* file) {
  // The state is left at kKnown, which is what makes the next tick try again. The same holds for
  // the returns below when no socket can be made.
  if (!player_->XmlSocketsSupported() || activeSockets_ >= kMaxActiveSockets) return;  // a later tick
  if (file->address.IsValid() && !file->address.IsIPv4()) {
    // Only IPv4 addresses and names can be connected to: such a file would wait for ever.
    file->state = PolicyFile::kFailed;
    NoteRefusal(file, "the host's address is not IPv4");
    ProcessPolicyFile(file);
    return;
  }
  Allocator* allocator = GetAllocator();
  auto* socket =
      AllocatorNew<PolicyFileSocket>(allocator, player_->SocketOwner(), player_->SocketRegistryOf(), this, file);
  if (!socket) return;
  if (socket->id == 0) {
    // The socket is detached from the file before it is deleted, and the file has not been touched
    // yet, so it stays ready for another try.
    socket->file = nullptr;
    AllocatorDelete(socket);
    return;
  }
  // State, socket and start time are all in place before Start, so an early answer or failure
  // finds a complete request and the timeout has a start to count from.
  file->state = PolicyFile::kRequested;
  file->socket = socket;
  file->startTime = player_->PolicyClock();
  file->timedOut = false;
  ++activeSockets_;
  char dotted[16];
  // A known address is used directly, so the policy comes from the very machine the check was
  // about. Otherwise the name is passed on to be looked up.
  const char* target = file->address.GetHostAsString(dotted, sizeof dotted) ? dotted : file->host;
  if (socket->Start(target, uint16_t(file->port), &file->eventInfo)) return;
  socket->Fail();
}

// ---- Answers -------------------------------------------------------------------------------

void PolicyFileManager::ProcessPolicyFile(PolicyFile* file) {
  SecurityCallbackData* record = file->TakeWaiting();
  while (record) {
    // Read before the check, because PolicyCheck hands the record on and it may be gone
    // afterwards.
    SecurityCallbackData* next = record->next;
    record->next = nullptr;
    PolicyCheck(record);
    record = next;
  }
}

void PolicyFileManager::ReceiveSocketPolicyFile(PolicyFile* file, bool ok, const char* text) {
  // Comes before the early returns, so that the end of the exchange is counted even when its
  // answer is dropped.
  SocketFinished();
  if (!file || ShuttingDown() || file->state == PolicyFile::kSuperseded) return;
  if (ok) {
    // Parsing comes before the look at the meta-policy, so a value stored while parsing is seen by
    // the test below. A master whose host says "none" is refused even when it parsed well.
    const bool parsed = file->ParseFile(text);
    if (file->isMaster && file->domain && file->domain->socketMetaPolicy == kMetaPolicyNone) {
      file->state = PolicyFile::kRefused;
      NoteRefusal(file, "the host's socket meta-policy is \"none\"");
    } else if (parsed) {
      file->state = PolicyFile::kValid;
    } else {
      file->state = PolicyFile::kRefused;
      NoteRefusal(file, "not a valid policy document");
    }
  } else if (file->timedOut || file->socketError == 0) {
    file->state = PolicyFile::kFailed;
    NoteRefusal(file, file->timedOut ? "no answer in time" : "no answer");
  } else {
    file->state = PolicyFile::kRefused;
    NoteRefusal(file, file->socketError == PolicyFile::kSocketErrorTooLong ? "the answer is too long"
                                                                           : "the answer is not a policy document");
  }
  // A valid file counts from the next tick; anything else releases its records now.
  if (file->state == PolicyFile::kValid) {
    file->state = PolicyFile::kParsed;
    return;
  }
  ProcessPolicyFile(file);
}

// Takes the first address found for a file that was created by name; a file that already has one
// keeps it. The address is passed on to the waiting records and the domain, and may show that
// another file already covers the same server.
void PolicyFileManager::ResolvedSocketAddress(PolicyFile* file, const ZI_IpInfo& info) {
  if (file->state != PolicyFile::kRequested || file->address.IsValid()) return;
  file->address.Set(info);
  file->address.info.port = uint16_t(file->port);
  const uint32_t ip4 = file->address.IPv4();
  // The records carry the address into their next check, where it becomes the target's address.
  // With no IPv4 address ip4 is 0 and they are left alone.
  for (SecurityCallbackData* record = file->waitingHead; record && ip4; record = record->next) {
    record->address = ip4;
    record->addressState = SecurityCallbackData::kAddressFromPolicyFile;
  }
  if (SecurityDomain* domain = file->domain) {
    // A meta-policy learned from another address says nothing about this server, so it is
    // forgotten along with the old address.
    if (ip4 && domain->lastAddress != ip4) {
      domain->lastAddress = ip4;
      domain->socketMetaPolicy = kMetaPolicyUnknown;
      domain->socketMetaPolicySource = kMetaSourceNone;
    }
  }
  for (PolicyFile* other = files_; other; other = other->next) {
    // A duplicate is another live file with the same host, port and address. The file just
    // resolved gives way to it, and its records find the other one when they are checked again.
    if (other == file || other->removed || !other->isSocket || other->state == PolicyFile::kSuperseded ||
        other->port != file->port || std::strcmp(other->host, file->host) != 0 ||
        !other->address.Equals(file->address)) {
      continue;
    }
    file->state = PolicyFile::kSuperseded;
    // Its records would otherwise wait for an answer that is never taken.
    ProcessPolicyFile(file);
    return;
  }
}

// Reduces the stream to the few values the other overload needs. Missing data counts as an empty
// document, and without a stream the response has no headers.
void PolicyFileManager::ReceiveUrlPolicyFile(const char* requestedUrl, const char* finalUrl, bool ok,
                                             const uint8_t* data, int32_t length, const URLStream* stream) {
  Response response;
  const char* text = data && length > 0 ? reinterpret_cast<const char*>(data) : "";
  if (stream) {
    response.hasHeaders = stream->headerCount > 0;
    response.contentType = stream->GetContentType();
    response.metaPolicy = stream->getHeaderValue("X-Permitted-Cross-Domain-Policies");
    // The name without "X-" is looked at only when the first header is absent, so the "X-" form
    // wins if both are sent.
    if (!response.metaPolicy) response.metaPolicy = stream->getHeaderValue("Permitted-Cross-Domain-Policies");
  }
  ReceiveUrlPolicyFile(requestedUrl, finalUrl, ok, text, response);
}

// Takes the answer for one HTTP file and settles its state: first the address it came from, then
// the headers, then the document, then the host's meta-policy. Each path past the lookup ends in
// FinishUrlPolicyFile, except when the file must wait for its master.
void PolicyFileManager::ReceiveUrlPolicyFile(const char* requestedUrl, const char* finalUrl, bool ok, const char* text,
                                             const Response& response) {
  Allocator* allocator = GetAllocator();
  if (!allocator || ShuttingDown() || !requestedUrl) return;
  OwnedText requested(allocator, Normalized(allocator, requestedUrl));
  if (!requested.Get()) return;
  PolicyFile* file = nullptr;
  for (PolicyFile* candidate = files_; candidate && !file; candidate = candidate->next) {
    // The match is on the requested URL, since a redirect can make the final one different. A file
    // not in kRequested has no answer due.
    if (!candidate->removed && !candidate->isSocket && candidate->state == PolicyFile::kRequested &&
        candidate->requestedUrl && GlintStrICmp(candidate->requestedUrl, requested.Get()) == 0) {
      file = candidate;
    }
  }
  if (!file) return;
  if (!ok) {
    file->state = PolicyFile::kFailed;
    NoteRefusal(file, "the load failed or its content type is not one of a policy file");
    FinishUrlPolicyFile(file);
    return;
  }
  OwnedText final(allocator, Normalized(allocator, finalUrl ? finalUrl : requestedUrl));
  if (!final.Get()) {
    file->state = PolicyFile::kFailed;
    FinishUrlPolicyFile(file);
    return;
  }
  // Kept from before ApplyUrl takes over the final address. A file that was asked for as a master,
  // or that ends up as one, must not wait for a master itself.
  const bool requestedIsMaster = file->isMaster;
  AllocatorFree(file->finalUrl);
  file->finalUrl = CreateStr(allocator, final.Get());
  if (!file->finalUrl || !file->ApplyUrl(final.Get())) {
    file->state = PolicyFile::kFailed;
    FinishUrlPolicyFile(file);
    return;
  }
  // A redirect within the site is accepted, one that leaves it is refused below.
  const bool sameDomain = GlintSecurity::PathDomainsEqual(allocator, final.Get(), requested.Get(), true);
  // Both addresses are tried, because a redirect may end at a URL that another file already stands
  // for.
  const bool duplicate = FindByUrl(requested.Get(), file, true) || FindByUrl(final.Get(), file, true);
  bool acceptable = true;
  if (StripPrefix(final.Get(), "http:") || StripPrefix(final.Get(), "https:")) {
    if (response.hasHeaders) {
      AllocatorFree(file->contentType);
      file->contentType = nullptr;
      if (response.contentType) {
        // Cuts the parameters off: "text/xml ; charset=utf-8" leaves "text/xml ", and the trailing
        // blank goes next.
        file->contentType = CreateStr(allocator, response.contentType, int(std::strcspn(response.contentType, ";")));
        // The type's own blanks are not part of it.
        if (file->contentType) {
          int end = GlintStrLen(file->contentType);
          while (end > 0 && (file->contentType[end - 1] == ' ' || file->contentType[end - 1] == '\t')) --end;
          file->contentType[end] = 0;
        }
      }
      file->noContentType = !response.contentType;
      const char* type = file->contentType ? file->contentType : "";
      // Any text type passes, and the two XML types by name. A missing type is compared as an
      // empty string and is therefore not acceptable.
      acceptable = StripPrefix(type, "text/") || GlintStrICmp(type, "application/xml") == 0 ||
                   GlintStrICmp(type, "application/xhtml+xml") == 0;
      file->ProcessMetaPolicyHeader(response.metaPolicy);
    } else if (file->domain && file->domain->httpMetaPolicySource == kMetaSourceNone) {
      // With no headers to read and nothing known yet, the host is taken to allow all its files.
      // The source is recorded too, so that this file does not go on to wait for a master.
      file->domain->httpMetaPolicy = kMetaPolicyAll;
      file->domain->httpMetaPolicySource = kMetaSourceNoHeaders;
    }
  }
  if (!sameDomain || duplicate || file->noneThisResponse || !acceptable) {
    // Parsed although it will be refused: PolicyCheck still consults a refused file without a
    // content type when the target's path is "/wdx/ident".
    if (file->noContentType) file->ParseFile(text);
    // A duplicate on the same site is superseded rather than refused, so FindByUrl can skip it and
    // the other file decides. Leaving the site weighs more than being a duplicate.
    file->state = duplicate && sameDomain ? PolicyFile::kSuperseded : PolicyFile::kRefused;
    if (file->state == PolicyFile::kRefused) {
      NoteRefusal(file, !sameDomain              ? "redirected to another site"
                        : file->noneThisResponse ? "the response says it is not a policy file"
                                                 : "its content type is not one of a policy file");
    }
    FinishUrlPolicyFile(file);
    return;
  }
  const bool parsed = file->ParseFile(text);
  if (file->noContentType) {
    file->state = PolicyFile::kRefused;
    NoteRefusal(file, "the response has no content type");
    FinishUrlPolicyFile(file);
    return;
  }
  file->state = parsed ? PolicyFile::kValid : PolicyFile::kRefused;
  if (!parsed) NoteRefusal(file, "not a valid policy document");
  SecurityDomain* domain = file->domain;
  if (parsed && domain && domain->httpMetaPolicySource == kMetaSourceNone && !file->isMaster && !requestedIsMaster) {
    // What the host's master file says decides whether this file counts.
    PolicyFile* master = domain->masterPolicyFile;
    if (!master) {
      OwnedText location(allocator, DefaultLocation(allocator, final.Get(), kLocationHttpMaster));
      master = location.Get() ? CreateUrlFile(location.Get(), domain, false, &file->eventInfo) : nullptr;
    }
    if (master && IsWaitingState(master->state)) {
      // Back to kRequested although the document is already parsed: its records must go on
      // waiting, and PolicyCheck must not consult it before the master has finished.
      // FinishUrlPolicyFile of the master sets it to kValid again.
      file->state = PolicyFile::kRequested;
      file->pendingNext = nullptr;
      PolicyFile** end = &master->pendingFiles;
      while (*end) end = &(*end)->pendingNext;
      *end = file;
      return;
    }
  }
  FinishUrlPolicyFile(file);
}

// Last step for an HTTP file: a valid one is measured against the host's meta-policy, then its
// records are checked again, then the files that waited for it as master go through the same step.
void PolicyFileManager::FinishUrlPolicyFile(PolicyFile* file) {
  SecurityDomain* domain = file->domain;
  if (file->state == PolicyFile::kValid && domain) {
    // Still undecided, so the first valid file sets the default. Type "text/x-cross-domain-policy"
    // gives by-content-type, and "text/xml" gives all; either way this file itself is kept, and
    // later files of the host are held to the same rule.
    if (domain->httpMetaPolicySource == kMetaSourceNone) {
      const bool policyType = IsPolicyContentType(file->contentType);
      domain->httpMetaPolicy = policyType ? kMetaPolicyByContentType : kMetaPolicyAll;
      domain->httpMetaPolicySource = policyType ? kMetaSourceDefaultPolicyType : kMetaSourceDefaultOtherType;
    }
    bool keep = false;
    switch (domain->httpMetaPolicy) {
      case kMetaPolicyAll:
        keep = true;
        break;
      case kMetaPolicyByContentType:
        keep = IsPolicyContentType(file->contentType);
        break;
      case kMetaPolicyByFtpFilename: {
        const char* url = file->finalUrl ? file->finalUrl : file->requestedUrl;
        const char* slash = url ? std::strrchr(url, '/') : nullptr;
        // Goes by the last part of the final address, so "/a/b/crossdomain.xml" passes in any
        // directory and in any case.
        keep = slash && GlintStrICmp(slash, "/crossdomain.xml") == 0;
        break;
      }
      case kMetaPolicyMasterOnly:
        keep = file->isMaster;
        break;
      // Refuses under "none" and under any value without a case of its own, so an unexpected
      // policy excludes the file.
      default:
        keep = false;
        break;
    }
    if (!keep) {
      file->state = PolicyFile::kRefused;
      NoteRefusal(file, "the host's meta-policy excludes it");
    }
  }
  // The state is final by now, which the records need, since their new check reads it from the
  // list.
  ProcessPolicyFile(file);
  PolicyFile* pending = file->pendingFiles;
  file->pendingFiles = nullptr;
  while (pending) {
    PolicyFile* next = pending->pendingNext;
    pending->pendingNext = nullptr;
    // Files join this chain only after parsing well, so valid is their true state. By now the
    // master may have set the meta-policy; if it failed without one, the first of them sets the
    // default.
    pending->state = PolicyFile::kValid;
    FinishUrlPolicyFile(pending);
    pending = next;
  }
}

// ---- The check -----------------------------------------------------------------------------

PolicyFile* PolicyFileManager::CheckSocketMasterPolicy(const char* host, const SocketAddress& address,
                                                       int32_t addressState, const ZI_PlayerEventInfo& eventInfo) {
  (void)addressState;
  for (PolicyFile* file = files_; file; file = file->next) {
    if (file->removed || !file->isSocket || file->port != kSocketMasterPort || file->state == PolicyFile::kSuperseded) {
      continue;
    }
    if (std::strcmp(file->host, host) != 0) continue;
    // A file whose address is not known yet is taken as the host's, because its lookup is still to
    // come. One with a different address belongs to another server of that name and is passed
    // over.
    if (!file->address.IsValid() || file->address.HostEquals(address)) return file;
  }
  Allocator* allocator = GetAllocator();
  SecurityDomain* domain = player_->PolicySecurity()->SecurityTable().GetDomainForPolicyFile(allocator, host);
  if (!domain) return nullptr;
  SocketAddress master;
  master.CopyWithDifferentPort(address, kSocketMasterPort);
  // Marked as explicit when a script had asked for this very host and port, so that request is not
  // lost because the check came first.
  return CreateSocketFile(host, kSocketMasterPort, domain, master, ExplicitSocketRequestFor(host, kSocketMasterPort),
                          &eventInfo);
}

// Turns the noted requests for this host into files, now that the address is known and the master
// has answered. Returns false only when a file could not be created.
bool PolicyFileManager::ProcessSocketPolicyRequests(const char* host, const SocketAddress& address, PolicyFile* master,
                                                    const ZI_PlayerEventInfo& eventInfo) {
  for (SocketRequest* request = socketRequests_; request; request = request->next) {
    if (std::strcmp(request->host, host) != 0) continue;
    SocketAddress wanted;
    wanted.CopyWithDifferentPort(address, uint16_t(request->port));
    bool known = false;
    for (PolicyFile* file = files_; file && !known; file = file->next) {
      // The address is part of the identity, so the same host and port at a new address get a file
      // of their own.
      known = !file->removed && file->isSocket && file->port == request->port && std::strcmp(file->host, host) == 0 &&
              file->address.HostEquals(wanted);
    }
    if (known) continue;
    PolicyFile* file = CreateSocketFile(host, request->port, master->domain, wanted, true, &eventInfo);
    if (!file) return false;
    // Unless the host's master says every socket file counts, these are never fetched.
    if (master->domain->socketMetaPolicy != kMetaPolicyAll) file->state = PolicyFile::kRefused;
  }
  return true;
}

// Decides one cross-domain request, or parks it until a file has loaded. The record is given away
// on every path, to ReceiveResult, PolicyCallbackProc, Destroy or a file's waiting list, so it
// must not be used after this call. A parked record runs through the whole check again later.
void PolicyFileManager::PolicyCheck(SecurityCallbackData* record) {
  if (!record) return;
  if (!player_) {
    // Nothing can be fetched for this player: only the user's trust can decide.
    GlintSecurity::PolicyCallbackProc(record);
    return;
  }
  if (ShuttingDown()) {
    SecurityCallbackData::Destroy(record);
    return;
  }
  Allocator* allocator = GetAllocator();
  SecurityPlayer* security = player_->PolicySecurity();
  const bool firstCheck = record->firstCheck;
  // Cleared at once so that a repeated check does not forget failed files again. Otherwise a retry
  // could keep discarding the failure it had just waited for and never end.
  record->firstCheck = false;
  auto deny = [record]() { SecurityCallbackData::ReceiveResult(record, false); };

  // 1. Who asks.
  OwnedText name(allocator, nullptr);
  if (record->context && record->context->GetRealm() == kSecurityRealmLocalWithNetwork) {
    // A local requester with network access has no host to be named by, so it asks as "*".
    name = OwnedText(allocator, CreateStr(allocator, "*"));
  } else {
    GlintString host(record->requesterUrl ? record->requesterUrl : "", allocator, GlintString::kDefaultIncrement);
    GlintSecurity::ExtractSubdomainFromPath(host, true);
    name = OwnedText(allocator, CreateStr(allocator, host.CStr() ? host.CStr() : ""));
  }
  if (!name.Get()) return deny();
  // Everything but "https:" counts as insecure, a missing requester URL included.
  const bool insecure = !StripPrefix(record->requesterUrl ? record->requesterUrl : "", "https:");

  // 2. What is asked for.
  const char* target = record->targetUrl ? record->targetUrl : "";
  char* hostText = nullptr;
  int32_t socketPort = 0;
  const bool socketTarget = ParseXmlSocketPseudoUrl(allocator, target, &hostText, &socketPort);
  // Takes over the host text, so each of the returns below frees it.
  OwnedText socketHost(allocator, hostText);
  SecurityDomain* domain =
      security->SecurityTable().GetDomainForPolicyFile(allocator, socketTarget ? socketHost.Get() : target);
  if (!domain) return deny();
  // The domain stays for this check even when the files that hold it go.
  domain->AddRef();
  struct DomainHold {
    SecurityDomain* domain;
    ~DomainHold() { domain->Release(); }
  } hold{domain};

  OwnedText location(allocator, nullptr);
  SocketAddress address;
  if (socketTarget) {
    // The record keeps only the IPv4 address, with 0 for none; the port comes from the target.
    if (record->address) address.SetIPv4(record->address, uint16_t(socketPort));
    // 3a. An address the domain learned before.
    if (!address.IsValid() && record->addressState == SecurityCallbackData::kAddressUnknown && domain->lastAddress) {
      record->address = domain->lastAddress;
      record->addressState = SecurityCallbackData::kAddressFromDomain;
      address.SetIPv4(record->address, uint16_t(socketPort));
    }
    // 3b. A retry by name forgets the files that failed without an address.
    if (firstCheck && record->addressState == SecurityCallbackData::kAddressGiven) {
      for (PolicyFile** link = &files_; *link;) {
        PolicyFile* file = *link;
        if (file->isSocket && file->state == PolicyFile::kFailed && !file->address.IsValid() &&
            std::strcmp(file->host, socketHost.Get()) == 0) {
          // Freed at the next tick: a walk of the list may be under way.
          file->removed = true;
        }
        link = &file->next;
      }
    }
    // 3c. The host's master socket file decides first.
    PolicyFile* master = CheckSocketMasterPolicy(socketHost.Get(), address, record->addressState, record->eventInfo);
    if (!master) return deny();
    // No other socket file is looked at before the master is settled, because its meta-policy
    // decides whether the others may be fetched at all.
    if (IsWaitingState(master->state)) {
      master->AddCallback(record);
      return;
    }
    // 3d. The files a script named for this host.
    if (!ProcessSocketPolicyRequests(socketHost.Get(), address, master, record->eventInfo)) return deny();
    location = OwnedText(allocator, CreateStr(allocator, target));
  } else {
    location = OwnedText(allocator, DefaultLocation(allocator, target, kLocationHttpMaster));
  }
  if (!location.Get()) return deny();

  // 5. The files that cover the target.
  bool atDefault = false;
  bool someDenied = false;
  PolicyFile* pending = nullptr;
  const bool identPath = !socketTarget && PathIs(target, "/wdx/ident");
  for (PolicyFile* file = files_; file; file = file->next) {
    if (file->removed) continue;
    if (socketTarget && file->isSocket && file->address.IsValid() && !file->address.HostEquals(address)) continue;
    // Counted whatever the file's state, so a file that failed or was refused at the default
    // location is not fetched again for each request.
    if (file->HasUrl(location.Get())) atDefault = true;
    if (!file->IsUrlInScope(target)) continue;
    const bool consulted =
        file->state == PolicyFile::kValid || (file->state == PolicyFile::kRefused && file->noContentType && identPath);
    if (consulted) {
      // The port matters only for a socket file judging a socket target; otherwise 0 is passed.
      const int32_t port = socketTarget && file->isSocket ? socketPort : 0;
      // One file that allows the request is enough, even if others covering the target do not.
      if (file->RequestorDomainAllowed(name.Get(), insecure, port)) {
        SecurityCallbackData::ReceiveResult(record, true);
        return;
      }
      // Only remembered for now: a later file in the list may still allow the request, and one
      // still loading may do so too.
      someDenied = true;
    } else if (IsWaitingState(file->state)) {
      pending = file;
    }
  }
  // 6. A file still loading may yet decide.
  if (pending) {
    // Waits even if some file has already said no. When the file is done the whole check runs
    // again, and other files still loading are found then.
    pending->AddCallback(record);
    return;
  }
  // 7. Fetch the file at the default location when none stood there.
  bool toFallback = !socketTarget;
  if (!atDefault) {
    // The file at the socket's own port is fetched only when the host's master allows all socket
    // files.
    if (socketTarget && domain->socketMetaPolicy != kMetaPolicyAll) {
      toFallback = false;
    } else if (!socketTarget && domain->httpMetaPolicy == kMetaPolicyNone) {
      toFallback = true;
    } else {
      PolicyFile* file = nullptr;
      if (socketTarget) {
        file = CreateSocketFile(socketHost.Get(), socketPort, domain, address, false, &record->eventInfo);
      } else {
        file = CreateUrlFile(location.Get(), domain, false, &record->eventInfo);
      }
      // Without memory for the file it needs, the request is refused.
      if (!file) return deny();
      // The record comes back when this file is done. It then stands at the default location, so
      // atDefault is true and no second fetch follows.
      file->AddCallback(record);
      return;
    }
  }
  // 8. A socket needs a known address, and its own host's high ports need a policy.
  if (socketTarget && !toFallback) {
    if (!address.IsValid() || (socketPort >= 1024 && std::strcmp(name.Get(), socketHost.Get()) == 0)) return deny();
  }
  // 9.
  if (someDenied) return deny();
  GlintSecurity::PolicyCallbackProc(record);
}
