// A policy file's record: its URLs and scope, its waiting records and entries, and the
// socket host address it was fetched from.
#include "net/security/PolicyFile.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/PolicyFilePlayer.h"
#include "net/security/PolicyFileSocket.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/UrlResolution.h"

#include <cstdio>
#include <cstring>

// Compares and formats socket addresses, and keeps a policy file's owned strings, lists and URL
// scope. Addresses are compared as raw records, so the setters replace or zero the whole record
// first. Waiting records stay on the file until TakeWaiting hands them on or the destructor
// destroys them. ApplyUrl stores the scope that IsUrlInScope later compares a cleaned-up URL with;
// without a scope no URL is accepted.
void SocketAddress::Set(const ZI_IpInfo& record) {
  info = record;
  valid = true;
}

void SocketAddress::SetIPv4(uint32_t address, uint16_t port) {
  // Zeroing first leaves the kind word at 0, which IsIPv4 requires, and clears the address bytes
  // past the fourth, which Equals also compares. As an example, 0xC0A80001 is stored as 192, 168,
  // 0, 1.
  info = ZI_IpInfo{};
  valid = address != 0;
  if (!valid) return;
  info.address[0] = uint8_t(address >> 24);
  info.address[1] = uint8_t(address >> 16);
  info.address[2] = uint8_t(address >> 8);
  info.address[3] = uint8_t(address);
  info.port = port;
}

void SocketAddress::Clear() {
  info = ZI_IpInfo{};
  valid = false;
}

void SocketAddress::CopyWithDifferentPort(const SocketAddress& other, uint16_t port) {
  info = other.info;
  valid = other.valid;
  if (valid) info.port = port;
}

bool SocketAddress::Equals(const SocketAddress& other) const {
  if (!valid || !other.valid) return valid == other.valid;
  return std::memcmp(&info, &other.info, sizeof info) == 0;
}

bool SocketAddress::HostEquals(const SocketAddress& other) const {
  // The ports are cleared on copies, so neither address loses its own. Two invalid addresses still
  // come out equal.
  SocketAddress a;
  SocketAddress b;
  a.CopyWithDifferentPort(*this, 0);
  b.CopyWithDifferentPort(other, 0);
  return a.Equals(b);
}

uint32_t SocketAddress::IPv4() const {
  if (!IsIPv4()) return 0;
  return uint32_t(info.address[0]) << 24 | uint32_t(info.address[1]) << 16 | uint32_t(info.address[2]) << 8 |
         info.address[3];
}

bool SocketAddress::GetHostAsString(char* out, size_t size) const {
  if (size) out[0] = 0;
  if (!IsIPv4() || size < 16) return false;
  std::snprintf(out, size, "%u.%u.%u.%u", unsigned(info.address[0]), unsigned(info.address[1]),
                unsigned(info.address[2]), unsigned(info.address[3]));
  return true;
}

PolicyFile::~PolicyFile() {
  if (socket) socket->Detach();
  socket = nullptr;
  // TakeWaiting empties the list, so one record is cut off and destroyed per pass while the list
  // is in a consistent state.
  while (SecurityCallbackData* record = TakeWaiting()) {
    SecurityCallbackData* rest = record->next;
    record->next = nullptr;
    SecurityCallbackData::Destroy(record);
    // The rest of the list is put back and taken again.
    waitingHead = rest;
    if (!rest) waitingTail = nullptr;
  }
  ClearItems();
  if (domain) {
    // Another file may have become the domain's master since, so the link is cleared only if it
    // still points here. This comes before Release, after which the domain may be gone.
    if (domain->masterPolicyFile == this) domain->masterPolicyFile = nullptr;
    domain->Release();
  }
  AllocatorFree(scope);
  AllocatorFree(requestedUrl);
  AllocatorFree(finalUrl);
  AllocatorFree(contentType);
  AllocatorFree(host);
  if (eventInfo.key && manager && manager->Player()) manager->Player()->FreePolicyEventKey(eventInfo.key);
}

void PolicyFile::ClearItems() {
  while (items) {
    Item* item = items;
    items = item->next;
    AllocatorFree(item->domain);
    FreePortRanges(item->ports);
    AllocatorDelete(item);
  }
  // AddItem appends through lastItem, so a stale pointer here would make it write into a freed
  // entry.
  lastItem = nullptr;
}

void PolicyFile::FreePortRanges(PortRange* ranges) {
  while (ranges) {
    PortRange* next = ranges->next;
    AllocatorDelete(ranges);
    ranges = next;
  }
}

void PolicyFile::AddCallback(SecurityCallbackData* record) {
  // The file holds the record now: the player no longer answers or drops it.
  record->security->UntrackDecision(record);
  record->next = nullptr;
  if (waitingTail) {
    waitingTail->next = record;
  } else {
    waitingHead = record;
  }
  waitingTail = record;
}

SecurityCallbackData* PolicyFile::TakeWaiting() {
  SecurityCallbackData* taken = waitingHead;
  waitingHead = nullptr;
  // Both ends are cleared together; otherwise AddCallback would append to a record that has
  // already left the file. The caller now holds the whole chain.
  waitingTail = nullptr;
  return taken;
}

bool PolicyFile::IsHttps() const {
  // The final URL decides once it is known: a file requested over https: but delivered from an
  // http: URL does not count as HTTPS.
  const char* url = finalUrl ? finalUrl : requestedUrl;
  return url && StripPrefix(url, "https:");
}

bool PolicyFile::IsFtp() const {
  const char* url = finalUrl ? finalUrl : requestedUrl;
  return url && StripPrefix(url, "ftp:");
}

bool PolicyFile::HasUrl(const char* url) const {
  if (!url) return false;
  return (requestedUrl && GlintStrICmp(requestedUrl, url) == 0) || (finalUrl && GlintStrICmp(finalUrl, url) == 0);
}

bool PolicyFile::ApplyUrl(const char* url) {
  char* master = PolicyFileManager::DefaultLocation(allocator, url, PolicyFileManager::kLocationHttpMaster);
  char* newScope = PolicyFileManager::PolicyFileScope(allocator, url);
  // Both strings are made before any member changes, so a failure leaves the old scope, isMaster
  // and master link in place.
  if (!master || !newScope) {
    AllocatorFree(master);
    AllocatorFree(newScope);
    return false;
  }
  isMaster = GlintStrICmp(master, url) == 0;
  AllocatorFree(master);
  AllocatorFree(scope);
  scope = newScope;
  if (!domain) return true;
  if (isMaster) {
    domain->masterPolicyFile = this;
  } else if (domain->masterPolicyFile == this) {
    domain->masterPolicyFile = nullptr;
  }
  return true;
}

namespace {

// url with "." segments dropped and ".." segments applied to the path after the host;
// false when a ".." climbs above the root.
bool CollapseSegments(const char* url, GlintString& out) {
  const char* marker = std::strstr(url, "://");
  const char* rest = marker ? marker + 3 : url;
  // A query or fragment is not part of the path: its dots are left alone and it is copied
  // unchanged at the end.
  const char* stop = rest + std::strcspn(rest, "?#");
  const char* hostEnd = static_cast<const char*>(std::memchr(rest, '/', size_t(stop - rest)));
  if (!hostEnd) {
    out.AppendString(url);
    return true;
  }
  out.AppendString(url, int(hostEnd - url));
  const int root = out.Length();
  for (const char* at = hostEnd; at < stop;) {
    // at points at a '/': the segment runs to the next '/' or the stop.
    const char* begin = at + 1;
    const char* end = begin;
    while (end < stop && *end != '/') ++end;
    const int length = int(end - begin);
    at = end;
    if (length == 1 && begin[0] == '.') continue;
    if (length == 2 && begin[0] == '.' && begin[1] == '.') {
      // Nothing is left after the host to remove, so the URL is rejected rather than clamped to
      // the root.
      if (out.Length() <= root) return false;
      int cut = out.Length();
      while (cut > root && out.CStr()[cut - 1] != '/') --cut;
      out.Truncate(cut - 1);
      continue;
    }
    out.AppendChar('/');
    out.AppendString(begin, length);
  }
  out.AppendString(stop);
  return true;
}

}  // namespace

bool PolicyFile::IsUrlInScope(const char* url) const {
  if (!scope || !url) return false;
  GlintString decoded(allocator, 0, GlintString::kDefaultIncrement);
  // Encoded dots and slashes are decoded before segments are collapsed; in the other order an
  // encoded ".." would pass through as an ordinary segment.
  UrlResolution::DecodeDotsAndSlashes(url, decoded);
  if (decoded.Length() == 0) return false;
  GlintString collapsed(allocator, 0, GlintString::kDefaultIncrement);
  if (!CollapseSegments(decoded.CStr(), collapsed) || collapsed.Length() == 0) return false;
  char* normal = PolicyFileManager::Normalized(allocator, collapsed.CStr());
  if (!normal) return false;
  GlintString withSlash(normal, allocator, GlintString::kDefaultIncrement);
  AllocatorFree(normal);
  withSlash.AppendChar('/');
  const int scopeLength = GlintStrLen(scope);
  return withSlash.Length() >= scopeLength && GlintStrNICmp(withSlash.CStr(), scope, scopeLength) == 0;
}
