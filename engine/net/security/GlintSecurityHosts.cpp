// The host rules of GlintSecurity: private numeric addresses and the host (or superdomain)
// that a URL's domain is compared by.
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/GlintSecurity.h"
#include "net/url/UrlResolution.h"

#include <initializer_list>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Scheme and "://" are matched together, so what follows the prefix starts at the host.
// IsEquivalentDomain keeps its own shorter list, without xmlsocket.
const char* const kHostPrefixes[] = {"http://", "https://", "ftp://", "rtmp://", "xmlsocket://"};

const char* StripHostPrefix(const char* text) {
  for (const char* prefix : kHostPrefixes) {
    if (const char* rest = StripPrefix(text, prefix)) return rest;
  }
  return nullptr;
}

// The host part of a URL that starts with one of the prefixes: up to the first '/', without
// a port and without a trailing dot.
void CutToHost(GlintString& text, const char* hostStart) {
  // The host is cut in a copy because hostStart points into the buffer of text, which is freed
  // before the copy is stolen.
  GlintString hostText(hostStart, text.GetAllocator(), GlintString::kDefaultIncrement);
  const char* start = hostText.CStr();
  const char* slash = GlintStrChr(start, '/');
  if (slash) hostText.Truncate(int(slash - start));
  int length = hostText.Length();
  int digitsFrom = length;
  while (digitsFrom > 0 && IsDigit(hostText[digitsFrom - 1])) --digitsFrom;
  if (digitsFrom > 0 && hostText[digitsFrom - 1] == ':') hostText.Truncate(digitsFrom - 1);
  length = hostText.Length();
  if (length > 0 && hostText[length - 1] == '.') hostText.Truncate(length - 1);
  text.FreeBuf();
  text.Steal(hostText);
}

}  // namespace

bool GlintSecurity::IsPrivateNumericIpAddr(const char* text) {
  if (!text) return false;
  int groups[4] = {};
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    if (!IsDigit(*p)) return false;
    int value = 0;
    for (int digits = 0; IsDigit(*p); ++digits, ++p) {
      // At most three digits a group, which also keeps value from overflowing on long input.
      if (digits >= 3) return false;
      value = value * 10 + (*p - '0');
    }
    if (value > 255) return false;
    groups[i] = value;
  }
  // Anything after the fourth group, a port or path included, refuses the text.
  if (*p) return false;
  if (groups[0] == 10) return true;
  if (groups[0] == 172 && groups[1] >= 16 && groups[1] <= 31) return true;
  return groups[0] == 192 && groups[1] == 168;
}

void GlintSecurity::ExtractSubdomainFromPath(GlintString& text, bool exact) {
  const char* hostStart = StripHostPrefix(text.CStr());
  if (!hostStart) {
    UrlResolution resolved(text.GetAllocator(), text.CStr(), nullptr, false, nullptr);
    // Text with no known prefix that is no network path either stays unchanged, so
    // PathDomainsEqual then compares it whole.
    if (resolved.protocolType != UrlResolution::kProtocolNetworkPath) return;
    GlintString asHttp("http://", text.GetAllocator(), GlintString::kDefaultIncrement);
    asHttp += resolved.host;
    asHttp.AppendChar('/');
    text.FreeBuf();
    text.Steal(asHttp);
    // The old buffer is gone, so the host start is found again in the new text.
    hostStart = StripHostPrefix(text.CStr());
    if (!hostStart) return;
  }
  CutToHost(text, hostStart);

  const char* host = text.CStr();
  int length = text.Length();
  int dots = 0;
  int leftmostDot = -1;
  bool hasLetter = false;
  bool marked = false;
  for (int i = length - 1; i >= 0; --i) {
    char c = host[i];
    if (c == '.' && i + 1 < length) {
      ++dots;
      leftmostDot = i;
    }
    hasLetter = hasLetter || CharIsAlpha(uint8_t(c));
    marked = marked || c == '%';
  }
  // Numeric addresses have no letter and stay whole, since dropping a group would match unrelated
  // machines; a host with '%' is not shortened either.
  if (!hasLetter || dots < 2 || exact || marked) return;
  GlintString superdomain(host + leftmostDot + 1, text.GetAllocator(), GlintString::kDefaultIncrement);
  text.FreeBuf();
  text.Steal(superdomain);
}

// Scheme and port play no part in the result, so CheckRequestSecurity tests https targets and low
// socket ports before it calls this.
bool GlintSecurity::PathDomainsEqual(Allocator* allocator, const char* a, const char* b, bool exact) {
  if (!allocator || !a || !b) return false;
  GlintString hostA(a, allocator, GlintString::kDefaultIncrement);
  GlintString hostB(b, allocator, GlintString::kDefaultIncrement);
  if (hostA.Length() == 0 || hostB.Length() == 0) return false;
  ExtractSubdomainFromPath(hostA, exact);
  ExtractSubdomainFromPath(hostB, exact);
  if (hostA.Length() == 0 || hostB.Length() == 0) return false;
  return GlintStrICmp(hostA.CStr(), hostB.CStr()) == 0;
}

bool GlintSecurity::IsEquivalentDomain(Allocator* allocator, const char* url, const char* domainUrl, bool exact) {
  if (!allocator || !url || !domainUrl) return false;
  bool networkScheme = false;
  for (const char* prefix : {"http://", "https://", "ftp://", "rtmp://"}) {
    networkScheme = networkScheme || StripPrefix(url, prefix) != nullptr;
  }
  if (!networkScheme) {
    UrlResolution resolved(allocator, url, nullptr, false, nullptr);
    if (resolved.protocolType != UrlResolution::kProtocolNetworkPath) return false;
  }
  return PathDomainsEqual(allocator, url, domainUrl, exact);
}
