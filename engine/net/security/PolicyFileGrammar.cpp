// The policy document grammar: which documents are policy files, the allow entries they
// grant, port lists, meta-policy tokens and whether an entry admits a requester.
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/XMLParser.h"
#include "net/security/PolicyFile.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"

#include <cstring>

namespace {

// Turns the text of a policy document into a list of allow entries and answers whether a requester
// matches one of them. ParseFile drives ParseDocument over the parser's tokens, which passes each
// allow element to AddAccessorDomainSpec and lets a master file's site-control element set the
// domain's meta-policy. The file's isSocket, isMaster, port and URLs steer how entries are read,
// so they must be set before parsing. A malformed structure fails the whole document, whereas an
// allow element with unusable attributes is merely left out. Response headers feed the same
// per-domain meta-policy by a separate path.
constexpr char kRootName[] = "cross-domain-policy";
constexpr char kAllowName[] = "allow-access-from";
constexpr char kAllowCloseName[] = "/allow-access-from";
constexpr char kSiteControlName[] = "site-control";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The UTF-8 mark or either UTF-16 mark, then only blanks.
bool IsByteOrderMarkText(const char* text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t skip = 0;
  // Each byte is read only after the one before it matched a nonzero value, so a text shorter than
  // the mark is never read past its terminator.
  if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    skip = 3;
  } else if ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)) {
    skip = 2;
  } else {
    return false;
  }
  for (const char* c = text + skip; *c; ++c) {
    if (!IsBlank(*c)) return false;
  }
  return true;
}

bool IsClosing(const XMLTag& tag) { return tag.name && tag.name[0] == '/'; }

bool EqualsIgnoringCase(const char* a, const char* b) { return GlintStrICmp(a, b) == 0; }

// A decimal number of at most a few digits starting at *at; -1 when no digit stands there.
// Values past 65535 saturate (they are dropped later as illegal).
int32_t ReadPort(const char** at) {
  const char* c = *at;
  if (*c < '0' || *c > '9') return -1;
  int32_t value = 0;
  while (*c >= '0' && *c <= '9') {
    // Digits go on being consumed after the value stops growing, so the caller still finds the
    // separator. "99999999" stops at 99999, and the largest possible result, 655359, fits easily
    // in 32 bits.
    if (value <= 65535) value = value * 10 + (*c - '0');
    ++c;
  }
  *at = c;
  return value;
}

}  // namespace

bool PolicyFile::ParseFile(const char* text) {
  // Entries of an earlier parse go first, even when text is null, so a file never mixes the grants
  // of two documents.
  ClearItems();
  if (!text) return false;
  XMLParser parser(allocator);
  parser.StartParse(text, 6, false, false, true);
  XMLTag tag(allocator);
  if (ParseDocument(&parser, &tag)) return true;
  ClearItems();
  return false;
}

bool PolicyFile::ParseDocument(XMLParser* parser, XMLTag* tag) {
  bool rootSeen = false;
  bool rootOpen = false;
  bool allowOpen = false;
  bool siteControlSeen = false;
  bool first = true;
  for (;;) {
    const int status = parser->GetNext(tag);
    if (status == kXMLStatusEnd) break;
    if (status != kXMLStatusOk) return false;
    // Only the very first token may be byte-order mark text. A comment uses up that chance too, so
    // a mark after it fails the document.
    const bool firstToken = first;
    first = false;
    switch (tag->type) {
      case kXMLTokenComment:
        continue;
      case kXMLTokenDeclaration:
      case kXMLTokenDocType:
        if (rootSeen) return false;
        continue;
      case kXMLTokenText:
        if (firstToken && tag->name && IsByteOrderMarkText(tag->name)) continue;
        return false;
      case kXMLTokenElement:
        break;
      default:
        return false;
    }
    const char* name = tag->name ? tag->name : "";
    if (std::strcmp(name, kRootName) == 0) {
      if (rootSeen) return false;
      rootSeen = true;
      // An empty root element is complete at once: the document is valid and grants nothing, and
      // any element after it is refused by the rootOpen check below.
      rootOpen = !tag->emptyElement;
      continue;
    }
    if (!rootOpen) return false;  // before the root, or after it was closed
    if (name[0] == '/' && std::strcmp(name + 1, kRootName) == 0) {
      if (allowOpen) return false;
      rootOpen = false;
      continue;
    }
    if (std::strcmp(name, kSiteControlName) == 0) {
      // The element must be self-closed, appear at most once and stand outside an allow element.
      // These checks apply to every file, although only a master file's value is used.
      if (!tag->emptyElement || siteControlSeen || allowOpen) return false;
      siteControlSeen = true;
      if (isMaster) ProcessMetaPolicyTagAttribute(tag->GetAttr("permitted-cross-domain-policies"));
      continue;
    }
    if (std::strcmp(name, kAllowName) == 0) {
      if (allowOpen) return false;
      AddAccessorDomainSpec(tag->GetAttr("domain"), tag->GetAttr("secure"), tag->GetAttr("to-ports"));
      // An allow element that is not self-closed must be closed before another allow element, a
      // site-control element or the root's end. Its entry is added at the opening tag, whatever
      // follows inside.
      allowOpen = !tag->emptyElement;
      continue;
    }
    if (std::strcmp(name, kAllowCloseName) == 0) {
      if (!allowOpen) return false;
      allowOpen = false;
      continue;
    }
    // A close tag of nothing open is a broken document.
    if (IsClosing(*tag)) return false;
    // Unknown elements are tolerated together with their contents, so a document with additional
    // elements still parses.
    if (!tag->emptyElement && !SkipTag(parser, tag)) return false;
  }
  // Running out of tokens is success only if the root was seen and everything was closed, so a
  // document cut off midway is not accepted.
  return rootSeen && !rootOpen && !allowOpen;
}

bool PolicyFile::SkipTag(XMLParser* parser, XMLTag* tag) {
  // A depth count rather than recursion: a deeply nested document cannot exhaust the stack.
  uint32_t depth = 1;
  // The caller has already read the opening tag, hence the start at 1. In <a><b/><c></c></a> the
  // depth stays 1 at b, goes to 2 at c, back to 1 at its close and to 0 at the close of a. Text
  // inside, or the end of the document before 0, fails.
  while (depth > 0) {
    const int status = parser->GetNext(tag);
    if (status != kXMLStatusOk) return false;
    if (tag->type == kXMLTokenComment) continue;
    if (tag->type != kXMLTokenElement) return false;
    if (IsClosing(*tag)) {
      --depth;
    } else if (!tag->emptyElement) {
      ++depth;
    }
  }
  return true;
}

void PolicyFile::AddAccessorDomainSpec(const char* domainText, const char* secure, const char* toPorts) {
  if (!domainText) return;
  const bool https = !isSocket && IsHttps();
  // Only HTTPS and socket files may speak of secure requesters.
  if (!isSocket && !https) secure = nullptr;
  bool allowInsecure = false;
  if (!secure || EqualsIgnoringCase(secure, "default")) {
    // With no secure value or "default", an HTTPS file admits only secure requesters, while other
    // files, socket files included, admit insecure ones as well.
    allowInsecure = !https;
  } else if (EqualsIgnoringCase(secure, "true")) {
    allowInsecure = false;
  } else if (EqualsIgnoringCase(secure, "false")) {
    allowInsecure = true;
  } else {
    // An unrecognised secure value drops this entry instead of falling back to the default, which
    // might grant more than was written.
    return;
  }
  PortRange* ports = nullptr;
  // A socket entry needs a readable to-ports value. For other files the attribute is ignored and
  // ports stays null.
  if (isSocket && (!toPorts || !ParsePortRange(toPorts, &ports))) return;
  const bool wildcard = std::strcmp(domainText, "*") == 0;
  const bool suffix = domainText[0] == '*' && domainText[1] == '.' && PolicyFileManager::IsDomainName(domainText + 2);
  if (!wildcard && !suffix && !PolicyFileManager::IsDomainName(domainText) &&
      !PolicyFileManager::IsIpAddr(domainText)) {
    FreePortRanges(ports);
    return;
  }
  // AddItem takes over the ranges only when it succeeds; on failure they still belong to this
  // method.
  if (!AddItem(domainText, allowInsecure, ports)) FreePortRanges(ports);
}

bool PolicyFile::AddItem(const char* domainText, bool allowInsecure, PortRange* ports) {
  Item* item = AllocatorNew<Item>(allocator);
  char* copy = CreateStr(allocator, domainText);
  if (!item || !copy) {
    AllocatorDelete(item);
    AllocatorFree(copy);
    return false;
  }
  item->domain = copy;
  item->allowInsecure = allowInsecure;
  item->ports = ports;
  if (lastItem)
    lastItem->next = item;
  else
    items = item;
  lastItem = item;
  return true;
}

bool PolicyFile::ParsePortRange(const char* text, PortRange** out) {
  *out = nullptr;
  if (!text) return false;
  PortRange* head = nullptr;
  PortRange** tail = &head;
  // A syntax error anywhere discards the ranges already collected, and *out stays null, so the
  // caller has nothing to free.
  auto reject = [&]() {
    FreePortRanges(head);
    return false;
  };
  if (std::strcmp(text, "*") == 0) {
    PortRange* all = AllocatorNew<PortRange>(allocator);
    if (!all) return false;
    all->all = true;
    all->first = 1;
    // This covers low ports even for a file from a high port; RequestorDomainAllowed applies the
    // 1024 limit itself.
    all->last = 65535;
    *out = all;
    return true;
  }
  // A file served from port 1024 or above may grant only ports from 1024 up.
  const bool high = port >= 1024;
  const char* at = text;
  for (;;) {
    int32_t first = ReadPort(&at);
    if (first < 0) return reject();
    int32_t last = first;
    if (*at == '-') {
      ++at;
      last = ReadPort(&at);
      if (last < 0) return reject();
    }
    if (*at != ',' && *at != 0) return reject();
    // A range that straddles the limit keeps its upper part: from port 8080, "80-2000" becomes
    // 1024 to 2000. A plain "80" lies wholly below and is dropped by the next check.
    if (high && first >= 1 && first < 1024 && last >= 1024) first = 1024;
    const int32_t lowest = high ? 1024 : 1;
    // An illegal or reversed range is skipped without rejecting the list: from a low port,
    // "80,70000,90-85" keeps only 80.
    if (first >= lowest && first <= 65535 && last >= lowest && last <= 65535 && last >= first) {
      PortRange* range = AllocatorNew<PortRange>(allocator);
      if (!range) return reject();
      range->first = first;
      range->last = last;
      *tail = range;
      tail = &range->next;
    }
    if (*at == 0) break;
    // After a comma another number has to follow, so "80," is rejected as a whole on the next
    // pass.
    ++at;
  }
  *out = head;
  return true;
}

bool PolicyFile::RequestorDomainAllowed(const char* name, bool insecure, int32_t targetPort) const {
  if (!name) return false;
  // Port 0 means that no port is being asked for. A real port needs a socket file, and a file from
  // port 1024 or above cannot speak for lower ports.
  if (targetPort != 0 && (!isSocket || (targetPort < 1024 && port >= 1024))) return false;
  const size_t nameLength = std::strlen(name);
  for (const Item* item = items; item; item = item->next) {
    // An entry that does not fit is passed over, not taken as a refusal, so a later entry can
    // still admit the requester.
    if (insecure && !item->allowInsecure) continue;
    if (targetPort != 0) {
      bool covered = false;
      for (const PortRange* range = item->ports; range && !covered; range = range->next) {
        covered = range->all || (targetPort >= range->first && targetPort <= range->last);
      }
      if (!covered) continue;
    }
    const char* pattern = item->domain;
    if (std::strcmp(pattern, "*") == 0) return true;
    // Local content with network access is named "*": only the entry "*" admits it.
    if (std::strcmp(name, "*") == 0) continue;
    if (pattern[0] == '*' && pattern[1] == '.' && pattern[2]) {
      const char* suffix = pattern + 2;
      const size_t suffixLength = std::strlen(suffix);
      if (EqualsIgnoringCase(name, suffix)) return true;
      if (nameLength > suffixLength && name[nameLength - suffixLength - 1] == '.' &&
          EqualsIgnoringCase(name + nameLength - suffixLength, suffix)) {
        return true;
      }
      continue;
    }
    if (EqualsIgnoringCase(name, pattern)) return true;
  }
  return false;
}

bool PolicyFile::ValidateStreamingFile(Allocator* allocator, const char* text) {
  if (!text) return false;
  XMLParser parser(allocator);
  parser.StartParse(text, 6, false, false, true);
  XMLTag tag(allocator);
  bool first = true;
  for (;;) {
    // Reaching the end before any element also gives false, so false can mean that the root has
    // not arrived yet.
    if (parser.GetNext(&tag) != kXMLStatusOk) return false;
    const bool firstToken = first;
    first = false;
    switch (tag.type) {
      case kXMLTokenComment:
      case kXMLTokenDeclaration:
      case kXMLTokenDocType:
        continue;
      case kXMLTokenText:
        if (firstToken && tag.name && IsByteOrderMarkText(tag.name)) continue;
        return false;
      case kXMLTokenElement:
        return tag.name && std::strcmp(tag.name, kRootName) == 0;
      default:
        return false;
    }
  }
}

int32_t PolicyFile::ReadMetaPolicyHeader(const char* value, bool* noneThisResponse) {
  *noneThisResponse = false;
  if (!value) return kMetaPolicyUnknown;
  int32_t best = kMetaPolicyUnknown;
  const char* at = value;
  for (;;) {
    while (*at == ' ' || *at == ',') ++at;
    if (!*at) break;
    const char* end = at;
    while (*end && *end != ',') ++end;
    const int length = int(end - at);
    auto is = [&](const char* token) {
      return int(std::strlen(token)) == length && GlintStrNICmp(at, token, length) == 0;
    };
    int32_t found = kMetaPolicyUnknown;
    if (is("none-this-response")) {
      *noneThisResponse = true;
    } else if (is("all")) {
      found = kMetaPolicyAll;
    } else if (is("by-content-type")) {
      found = kMetaPolicyByContentType;
    } else if (is("master-only")) {
      found = kMetaPolicyMasterOnly;
    } else if (is("none")) {
      found = kMetaPolicyNone;
    }
    // The enum values rise with strictness, so the larger one wins: "all, master-only" gives 4.
    // Unknown tokens stay at 0 and change nothing.
    if (found > best) best = found;
    at = end;
  }
  return best;
}

void PolicyFile::ProcessMetaPolicyHeader(const char* value) {
  bool noneThis = false;
  const int32_t best = ReadMetaPolicyHeader(value, &noneThis);
  // This mark belongs to the one response and is kept on the file, even without a domain; the
  // other tokens affect the whole domain.
  if (noneThis) noneThisResponse = true;
  if (best == kMetaPolicyUnknown || !domain) return;
  // A header keeps the strictest value any header gave; a default or a site-control value
  // gives way to a header.
  if (domain->httpMetaPolicySource == kMetaSourceHeader && domain->httpMetaPolicy > best) return;
  domain->httpMetaPolicy = best;
  domain->httpMetaPolicySource = kMetaSourceHeader;
}

void PolicyFile::ProcessMetaPolicyTagAttribute(const char* value) {
  if (!value || !isMaster || !domain) return;
  int32_t policy = kMetaPolicyUnknown;
  // Two values depend on how the file was fetched: "by-content-type" counts only for HTTP and
  // HTTPS files, "by-ftp-filename" only for an ftp: URL. Elsewhere they are ignored like unknown
  // words.
  const bool http = !isSocket && !IsFtp();
  if (std::strcmp(value, "all") == 0) {
    policy = kMetaPolicyAll;
  } else if (std::strcmp(value, "by-content-type") == 0 && http) {
    policy = kMetaPolicyByContentType;
  } else if (std::strcmp(value, "by-ftp-filename") == 0 && IsFtp()) {
    policy = kMetaPolicyByFtpFilename;
  } else if (std::strcmp(value, "master-only") == 0) {
    policy = kMetaPolicyMasterOnly;
  } else if (std::strcmp(value, "none") == 0) {
    policy = kMetaPolicyNone;
  }
  if (policy == kMetaPolicyUnknown) return;
  int32_t& kept = isSocket ? domain->socketMetaPolicy : domain->httpMetaPolicy;
  int32_t& source = isSocket ? domain->socketMetaPolicySource : domain->httpMetaPolicySource;
  // A site-control value only fills a gap: once a header, a default or an earlier site-control has
  // set the policy, it stays. Socket and HTTP policies are tracked apart, so one does not block
  // the other.
  if (source != kMetaSourceNone) return;
  kept = policy;
  source = kMetaSourceSiteControl;
}
