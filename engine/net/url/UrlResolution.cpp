// UrlResolution: cracking a URL text into its parts, resolving relative references and the
// URL comparison helpers of the security code.
#include "net/url/UrlResolution.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "script/HostConvertedText.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "foundation/ELocal.h"

#include <climits>
#include <initializer_list>

namespace {

constexpr int kTextIncrement = 5;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The second character is read only once the first has proved to be a letter, so an empty text is
// not read past its terminator.
bool IsDriveLetter(const char* p) { return CharIsAlpha(uint8_t(p[0])) && (p[1] == '|' || p[1] == ':'); }

bool IsHexDigit(char c) { return ParseHexChar(uint8_t(c)) >= 0; }

// A lead byte whose trail byte belongs to it: the trail is above '?', so an ASCII
// separator or '%' after a stray lead byte is still read as itself.
bool StartsTwoByteChar(const char* p, int codePage) {
  // The bound also rules out a NUL trail, so callers that step two bytes ahead cannot jump over
  // the terminator. The casts matter where char is signed: a trail of 0x80 or above would compare
  // as negative.
  return ELocal::IsLeadByte(uint8_t(p[0]), codePage) && uint8_t(p[1]) > '?';
}

// Room for n bytes and the terminator, empty: false when the string cannot hold them, so
// the appends that follow never fail half-way.
bool Reserve(GlintString& out, int64_t n) {
  out.Truncate(0);
  // The length comes in as 64 bits so that a caller's sum or product, such as length * 3 + 8, is
  // tested here before it is narrowed to int.
  if (n < 0 || n >= INT_MAX - 1024) return false;
  return out.Reallocate(int(n) + 1);
}

// The buffer passes to the caller, who has to free it; Set does so with StrFree.
char* Release(GlintString& text) { return text.ReleaseBuf(nullptr); }

// The host's converters answer an empty text when they cannot convert; the URL then keeps
// its text rather than losing it.
bool KeepConversion(Allocator* allocator, char* converted) {
  // On false there is nothing left for the caller to free: the text was null, or it was empty and
  // is freed here. On true the caller still owns it.
  if (!converted) return false;
  if (*converted) return true;
  GlintString::StrFree(allocator, converted);
  return false;
}

struct KnownScheme {
  const char* prefix;
  int32_t protocolType;
  int32_t port;
  // May be null: CrackKnownScheme then leaves the URL's scheme empty, although the type and port
  // are set.
  const char* schemeText;
};

// Each prefix runs through its "://", so none is the beginning of another and the order of the
// rows does not decide a match.
const KnownScheme kKnownSchemes[] = {
    {"http://", UrlResolution::kProtocolHttp, 80, "http://"},
    {"https://", UrlResolution::kProtocolHttp, 443, "https://"},
    {"rtmp://", UrlResolution::kProtocolRtmp, UrlResolution::kStreamingPort, "rtmp://"},
    {"rtmpe://", UrlResolution::kProtocolRtmp, UrlResolution::kStreamingPort, nullptr},
    {"rtmpte://", UrlResolution::kProtocolRtmp, UrlResolution::kStreamingPort, nullptr},
    {"ftp://", UrlResolution::kProtocolFtp, 21, "ftp://"},
};

// Names a local file may already carry as a URL.
const char* const kUrlPrefixes[] = {
    "http://", "https://",       "ftp://", "file://",  "mk:@MSITStore:", "Ms-its:",    "mhtml:",
    "wmhtml:", "vnd.ms.wmhtml:", "etc:",   "ms-help:", "hcp:",           "msencdata:",
};

bool HasUrlPrefix(const char* name) {
  for (const char* prefix : kUrlPrefixes) {
    if (StripPrefix(name, prefix)) return true;
  }
  return false;
}

// End of the host and port that start at text: the first '/' or the end.
const char* HostPortEnd(const char* text) {
  const char* end = text;
  while (*end && *end != '/') ++end;
  return end;
}

// End of the host: the port's ':' or hostPortEnd. A bracketed IPv6 literal runs to its
// closing bracket so that its colons are not read as the port separator.
const char* HostEnd(const char* text, const char* hostPortEnd) {
  // For "[::1]:8080" the result is the ':' behind the bracket, where SplitKnownScheme looks for a
  // port; the colons inside are passed over.
  if (*text == '[') {
    for (const char* p = text; p < hostPortEnd; ++p) {
      if (*p == ']') return p + 1;
    }
    return hostPortEnd;  // unclosed bracket: the whole run is the host, with no port
  }
  for (const char* p = text; p < hostPortEnd; ++p) {
    if (*p == ':') return p;
  }
  return hostPortEnd;
}

// A name and password before the host ("user:pass@host") are not the host: the host is
// what follows the last '@' of the authority, as the host's transfers read it. Reading the
// host from the front would let "http://trusted.example:80@other.example/" pass for the
// first name while the request goes to the second.
const char* SkipUserInfo(const char* text, const char* hostPortEnd) {
  const char* authorityEnd = text;
  while (authorityEnd < hostPortEnd && *authorityEnd != '?' && *authorityEnd != '#') ++authorityEnd;
  const char* host = text;
  // The loop runs on after a match so that the last '@' wins; without one the host starts at text.
  for (const char* p = text; p < authorityEnd; ++p) {
    if (*p == '@') host = p + 1;
  }
  return host;
}

// The host and path pointers lead into the caller's text and are good only while that text is
// neither changed nor freed.
struct KnownSchemeParts {
  const KnownScheme* scheme;
  const char* host;
  const char* hostEnd;
  int32_t port;
  const char* path;  // at the last slash of the run behind the host, or at the end
};

// Pointers into text; no allocation, so callers that only compare parts cannot fail.
bool SplitKnownScheme(const char* text, KnownSchemeParts* parts) {
  for (const KnownScheme& known : kKnownSchemes) {
    const char* start = StripPrefix(text, known.prefix);
    if (!start) continue;
    parts->scheme = &known;
    const char* hostPortEnd = HostPortEnd(start);
    // The user information has to go before HostEnd runs, or the ':' between name and password
    // would be taken for the port's.
    start = SkipUserInfo(start, hostPortEnd);
    parts->host = start;
    parts->hostEnd = HostEnd(start, hostPortEnd);
    parts->port = known.port;
    // The scheme's default port stays unless a ':' directly follows the host.
    if (parts->hostEnd < hostPortEnd && *parts->hostEnd == ':') parts->port = ToInt(parts->hostEnd + 1);
    // A run of slashes shrinks to its last one. Left as "//name.example/x", the path would pass
    // CrackNetworkPath's test and the host would be replaced by "name.example".
    const char* slash = hostPortEnd;
    while (slash[0] == '/' && slash[1] == '/') ++slash;
    parts->path = slash;
    return true;
  }
  return false;
}

}  // namespace

UrlResolution::UrlResolution() = default;

UrlResolution::UrlResolution(Allocator* allocator) { SetAllocator(allocator); }

UrlResolution::UrlResolution(Allocator* allocator, const char* text, const UrlResolution* base, bool resolve,
                             const char* second) {
  SetAllocator(allocator);
  Set(text, base, resolve);
  // Comes after Set, whose Init empties secondUrl along with the other strings.
  secondUrl.Set(second);
}

UrlResolution::UrlResolution(const UrlResolution& other) {
  SetAllocator(other.allocator);
  CopyFrom(other);
}

UrlResolution& UrlResolution::operator=(const UrlResolution& other) {
  // CopyFrom frees each string before it reads the other's, so copying a URL onto itself would
  // lose its text.
  if (this == &other) return *this;
  // A URL that already has an allocator keeps it, and the copied strings are then made from its
  // own.
  if (!allocator) SetAllocator(other.allocator);
  CopyFrom(other);
  return *this;
}

void UrlResolution::CopyFrom(const UrlResolution& other) {
  // The two lists pair up by position and the loop below counts five. A string added to the class
  // belongs in both lists and also in those of SetAllocator and Init.
  GlintString* mine[] = {&url, &secondUrl, &host, &path, &scheme};
  const GlintString* theirs[] = {&other.url, &other.secondUrl, &other.host, &other.path, &other.scheme};
  for (int i = 0; i < 5; ++i) {
    mine[i]->FreeBuf();
    mine[i]->Set(theirs[i]->Buffer());
  }
  port = other.port;
  protocolType = other.protocolType;
  codePage = other.codePage;
}

void UrlResolution::SetAllocator(Allocator* newAllocator) {
  allocator = newAllocator;
  for (GlintString* text : {&url, &secondUrl, &host, &path, &scheme}) text->Init(newAllocator, kTextIncrement);
}

// Returns to an empty file URL. The allocator and codePage stay, because the cracking that follows
// in Set and SetFromLocal needs both.
void UrlResolution::Init() {
  for (GlintString* text : {&url, &secondUrl, &host, &path, &scheme}) text->FreeBuf();
  port = kDefaultPort;
  protocolType = kProtocolFile;
  codePageConverted = 0;
}

void UrlResolution::Set(const char* text, const UrlResolution* base, bool resolve) {
  // The new text is made before Init, so a text or base that is this URL stays readable.
  char* owned = base && resolve ? BuildAbsolute(allocator, base->url.CStr(), text, base->IsAbsolute())
                                : CreateStr(allocator, text ? text : "");
  // Read before Init, which would reset it when base is this URL.
  int32_t baseType = base ? base->protocolType : int32_t(kProtocolFile);
  Init();
  // CrackOtherScheme sets no type, so a text without a known scheme keeps the one given here: the
  // base's, or file when there is no base.
  protocolType = baseType;
  url.Set(owned);
  GlintString::StrFree(allocator, owned);
  CrackURL();
}

// Init frees the current text before name is read, so name must not point into this URL's own
// strings.
void UrlResolution::SetFromLocal(const char* name) {
  Init();
  ConvertLocalFileToURL(name, url, codePage);
  CrackURL();
}

// Derives host, path, scheme and port afresh from url. The protocol type is not reset here: the
// caller sets it first, and it stands when no cracking step changes it.
void UrlResolution::CrackURL() {
  host.FreeBuf();
  path.FreeBuf();
  scheme.FreeBuf();
  port = kDefaultPort;

  if (IsDriveLetter(url.CStr())) {
    GlintString withScheme("file://", allocator, kTextIncrement);
    withScheme += url;
    // A refused allocation leaves the text as it was; it then cracks as a relative path.
    if (withScheme.Length() == url.Length() + 7) url.Steal(withScheme);
  }

  // Fetched only now, since the Steal above may have replaced the buffer.
  const char* text = url.CStr();
  if (!CrackFileUrl(text) && !CrackKnownScheme(text)) CrackOtherScheme(text);
  CrackNetworkPath();

  int length = path.Length();
  // The length test keeps the pointer four back inside the path. Coming after CrackNetworkPath,
  // this leaves a file on a network host with its network path type.
  if (protocolType == kProtocolFile && length > 3 && GlintStrCmp(path.CStr() + length - 4, ".mfp") == 0) {
    protocolType = kProtocolMfp;
  }
}

bool UrlResolution::CrackFileUrl(const char* text) {
  const char* rest = StripPrefix(text, "file://");
  if (!rest || !rest[0] || !rest[1]) return false;
  protocolType = kProtocolFile;
  scheme = "file://";
  if (rest[0] == '/' && IsDriveLetter(rest + 1)) ++rest;
  // Decoding never lengthens the text, so its own length is room enough. Without memory the answer
  // is still true, with an empty path, so that no later step reads the text as another kind.
  if (!Reserve(path, GlintStrLen(rest))) return true;

  bool barSeen = false;
  for (const char* p = rest; *p;) {
    // Tested first because a trail byte can have the value of '|' or '\' and must not be read as
    // that character.
    if (StartsTwoByteChar(p, codePage)) {
      path.AppendChar(p[0]);
      path.AppendChar(p[1]);
      p += 2;
    } else if (*p == '%') {
      // A broken escape ends the path; so does an escaped NUL, which no C text can carry.
      if (!IsHexDigit(p[1]) || !IsHexDigit(p[2])) break;
      // The decoded byte is not looked at again: "%257C" gives "%7C", not a bar.
      char byte = char(GlintString::CharFromHexString(p + 1));
      if (!byte) break;
      path.AppendChar(byte);
      p += 3;
    } else if (*p == '|' && !barSeen) {
      barSeen = true;
      path.AppendChar(':');
      ++p;
    } else {
      path.AppendChar(*p++);
    }
  }
  return true;
}

bool UrlResolution::CrackKnownScheme(const char* text) {
  KnownSchemeParts parts;
  if (!SplitKnownScheme(text, &parts)) return false;
  protocolType = parts.scheme->protocolType;
  port = parts.port;
  if (parts.scheme->schemeText) scheme = parts.scheme->schemeText;
  host.SetN(parts.host, int(parts.hostEnd - parts.host));
  // Without a slash behind the host the path stays empty, as CrackURL left it.
  if (*parts.path) path.Set(parts.path);
  return true;
}

void UrlResolution::CrackOtherScheme(const char* text) {
  const char* marker = GlintStrStr(text, "://");
  if (!marker) {
    scheme = "file://";
    path.Set(text);
    return;
  }
  scheme.SetN(text, int(marker - text) + 3);
  path.Set(marker + 3);
}

// Turns a path such as "\\srv.example\share\a" into the host "srv.example" and the path
// "\share\a". A name that has no dot and is not all digits, as in "\\srv\share", stays part of the
// path, and so does a numeric address reported as private.
void UrlResolution::CrackNetworkPath() {
  const char* text = path.CStr();
  if (path.Length() <= 2 || !IsSeparator(text[0]) || !IsSeparator(text[1])) return;
  const char* name = text;
  while (IsSeparator(*name)) ++name;
  const char* end = name;
  bool hasDot = false;
  bool allDigits = true;
  while (*end && !IsSeparator(*end)) {
    // Both bytes are passed at once, since a trail byte may equal '\' and would otherwise end the
    // name too early.
    if (StartsTwoByteChar(end, codePage)) {
      allDigits = false;
      end += 2;
      continue;
    }
    hasDot = hasDot || *end == '.';
    allDigits = allDigits && IsDigit(*end);
    ++end;
  }
  if (end == name || !(hasDot || allDigits)) return;

  GlintString hostName(allocator, 0, kTextIncrement);
  hostName.SetN(name, int(end - name));
  // A short copy means that memory was refused; the URL is still untouched at this point and stays
  // as it was.
  if (hostName.Length() != end - name) return;
  if (GlintSecurity::IsPrivateNumericIpAddr(hostName.CStr())) return;

  // end points into path, so the rest has to be copied before path is replaced below.
  GlintString rest(end, allocator, kTextIncrement);
  protocolType = kProtocolNetworkPath;
  host.Steal(hostName);
  path.Steal(rest);
}

bool UrlResolution::IsAbsolute() const {
  if (protocolType != kProtocolFile && protocolType != kProtocolMfp) return host.Length() > 0;
  const char* text = url.CStr();
  const char* rest = StripPrefix(text, "file://");
  if (rest) text = rest;
  return text[0] == '/' || (text[0] == '\\' && text[1] == '\\') || IsDriveLetter(text);
}

// Returns a new string that the caller frees, or null when the room is refused. All room is
// reserved before the joining starts, so the appends need no checks.
char* UrlResolution::BuildAbsolute(Allocator* allocator, const char* base, const char* relative, bool baseIsAbsolute) {
  if (!base) base = "";
  if (!relative) relative = "";
  GlintString result(allocator, 0, kTextIncrement);

  // A relative text with its own scheme, or a network path, stands alone.
  const char* schemeEnd = relative;
  while (*schemeEnd && *schemeEnd != ':' && *schemeEnd != '/' && *schemeEnd != '?') ++schemeEnd;
  // The scan stopped at the first ':', '/' or '?', so only a colon before those marks a scheme:
  // "a/b:c" and "p?t=1:2" remain relative.
  if ((relative[0] == '\\' && relative[1] == '\\') || *schemeEnd == ':') {
    if (!Reserve(result, GlintStrLen(relative))) return nullptr;
    result.AppendString(relative);
    return Release(result);
  }

  while (*relative == ' ') ++relative;
  // The two extra bytes are for slashes that the steps below may insert.
  if (!Reserve(result, int64_t(GlintStrLen(base)) + GlintStrLen(relative) + 2)) return nullptr;
  result.AppendString(base);

  // pathStart: the first byte behind the slash that ends the host.
  int pathStart = 0;
  const char* doubleSlash = GlintStrStr(base, "//");
  bool hasHost = doubleSlash != nullptr;
  if (hasHost) {
    const char* hostSlash = GlintStrChr(doubleSlash + 2, '/');
    if (!hostSlash) result.AppendChar('/');
    pathStart = hostSlash ? int(hostSlash - base) + 1 : result.Length();
  }

  if (relative[0] == '/') {
    result.Truncate(pathStart);
    if (hasHost) {
      for (;;) {
        if (const char* rest = StripPrefix(relative, "/")) {
          relative = rest;
        } else if (const char* dot = StripPrefix(relative, "./")) {
          relative = dot;
        } else if (const char* dotDot = StripPrefix(relative, "../")) {
          relative = dotDot;
        } else {
          break;
        }
      }
      result.AppendString(relative);
      return Release(result);
    }
  } else {
    // Searched in result rather than base, because a slash may have been appended to it above.
    const char* query = GlintStrChr(result.CStr(), '?');
    if (query) result.Truncate(int(query - result.CStr()));
    if (result.Length() < pathStart) {
      // The base's query held the slash that was taken for the host's end.
      result.AppendChar('/');
      pathStart = result.Length();
    }
    if (baseIsAbsolute) {
      if (relative[0] == '?') {
        result.AppendString(relative);
        return Release(result);
      }
      const char* text = result.CStr();
      // The base's last name is cut off behind its slash; with no slash in the path, everything
      // behind the host goes.
      int cut = pathStart;
      for (int i = result.Length() - 1; i >= pathStart; --i) {
        if (text[i] == '/') {
          cut = i + 1;
          break;
        }
      }
      result.Truncate(cut);
      while (const char* rest = StripPrefix(relative, "../")) {
        relative = rest;
        text = result.CStr();
        // The kept text ends with '/': step back to the slash before it, never into the host.
        for (int i = result.Length() - 2; i >= pathStart; --i) {
          if (text[i] == '/') {
            result.Truncate(i + 1);
            break;
          }
          if (i == pathStart) result.Truncate(pathStart);
        }
      }
      result.AppendString(relative);
      return Release(result);
    }
  }

  // A base that is not absolute counts as a directory: "a/b" with "c" gives "a/b/c". An empty base
  // adds no slash.
  int length = result.Length();
  if (length > 0 && result[length - 1] != '/' && relative[0] != '/') result.AppendChar('/');
  result.AppendString(relative);
  return Release(result);
}

void UrlResolution::ConvertLocalFileToURL(const char* name, GlintString& out, int codePage) {
  if (!name) name = "";
  int64_t length = GlintStrLen(name);
  if (HasUrlPrefix(name)) {
    if (Reserve(out, length)) out.AppendString(name);
    return;
  }
  if (!GlintStrChr(name, ':') && name[0] != '\\') {
    if (Reserve(out, length + 7)) {
      out.AppendString("http://");
      out.AppendString(name);
    }
    return;
  }
  if (!Reserve(out, length * 3 + 8)) return;
  out.AppendString("file:///");
  if (name[0] == '\\' && name[1] == '\\') ++name;
  for (const char* p = name; *p;) {
    uint8_t c = uint8_t(*p);
    if (ELocal::IsLeadByte(c, codePage) && p[1]) {
      out.AppendChar(p[0]);
      out.AppendChar(p[1]);
      p += 2;
      continue;
    }
    if (c == ':') {
      // CrackFileUrl turns the first bar back into a colon.
      out.AppendChar('|');
    } else if (c == '\\') {
      out.AppendChar('/');
    } else if (CharIsAlpha(c) || IsDigit(char(c)) || c == '.' || c >= 0x80) {
      out.AppendChar(char(c));
    } else {
      out.AppendChar('%');
      out.AppendHexByte(c);
    }
    ++p;
  }
}

char* UrlResolution::FixURL(Allocator* allocator, const char* text) {
  if (!text) text = "";
  GlintString result(allocator, 0, kTextIncrement);
  if (!Reserve(result, int64_t(GlintStrLen(text)) * 3 + 1)) return nullptr;

  bool isFile = StripPrefix(text, "file://") != nullptr;
  if (isFile && (text[7] == '/' || (text[7] && (text[8] == '|' || text[8] == ':')))) {
    const char* rest = text[7] == '/' ? text + 8 : text + 7;
    result.AppendString("file:///");
    if (IsDriveLetter(rest)) {
      result.AppendChar(rest[0]);
      result.AppendChar(':');
      rest += 2;
    }
    text = rest;
  }
  for (const char* p = text; *p; ++p) {
    uint8_t c = uint8_t(*p);
    // '%' is not among the kept characters, so an escape is escaped again: "%20" becomes "%2520".
    // Text is therefore to be passed through here once.
    if (CharIsAlpha(c) || IsDigit(char(c)) || (c && GlintStrChr("$&+.,/:;=?@", c))) {
      result.AppendChar(char(c));
    } else if (c == '\\' && isFile) {
      result.AppendChar('/');
    } else {
      result.AppendChar('%');
      result.AppendHexByte(c);
    }
  }
  return Release(result);
}

bool UrlResolution::CollapseDotDots(Allocator* allocator, const char* url, GlintString& out) {
  (void)allocator;
  // out is emptied before url is read, so url must not point into out's buffer.
  out.Truncate(0);
  if (!url || !*url) return false;
  const char* marker = GlintStrStr(url, "://");
  if (!marker) return false;
  const char* rest = marker + 3;
  const char* query = rest;
  while (*query && *query != '?') ++query;

  struct Segment {
    const char* start;
    int length;
  } kept[kMaxDotDotSegments];
  int count = 0;
  int seen = 0;
  for (const char* start = rest;;) {
    const char* end = start;
    while (end < query && *end != '/') ++end;
    // Dropped segments count too, so count can never outgrow the fixed array.
    if (++seen > kMaxDotDotSegments) return false;
    int length = int(end - start);
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      // Only path segments may go; the host is the first one.
      if (count <= 1) return false;
      --count;
    } else {
      kept[count++] = {start, length};
    }
    if (end >= query) break;
    start = end + 1;
  }

  if (!Reserve(out, GlintStrLen(url))) return false;
  out.AppendString(url, int(rest - url));
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.AppendChar('/');
    out.AppendBytes(kept[i].start, kept[i].length);
  }
  // The query is copied unchanged, so a ".." behind the '?' stays.
  out.AppendString(query);
  return true;
}

void UrlResolution::DecodeDotsAndSlashes(const char* text, GlintString& out) {
  if (!text) text = "";
  if (!Reserve(out, GlintStrLen(text))) return;
  // A single pass that decodes "%2e" and "%2f" in either case and leaves other escapes alone:
  // "%2E%2e%2f" becomes "../", while "%252e" stays as it is, since the result is not scanned
  // again.
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == '2') {
      char c = CharToLower(p[2]);
      if (c == 'e' || c == 'f') {
        out.AppendChar(c == 'e' ? '.' : '/');
        p += 2;
        continue;
      }
    }
    out.AppendChar(*p);
  }
}

void UrlResolution::RemoveDefaultHttpPort(Allocator* allocator, const char* url, GlintString& out) {
  (void)allocator;
  if (!url) url = "";
  KnownSchemeParts parts;
  bool known = SplitKnownScheme(url, &parts);
  const char* schemeText = nullptr;
  // The port is also 80 when none is written, so the text itself must contain ":80" before it is
  // rebuilt.
  if (known && StripPrefix(url, "http:") && parts.port == 80 && GlintStrStr(url, ":80")) {
    schemeText = "http://";
  } else if (known && StripPrefix(url, "https:") && parts.port == 443 && GlintStrStr(url, ":443")) {
    schemeText = "https://";
  }
  if (!schemeText) {
    if (Reserve(out, GlintStrLen(url))) out.AppendString(url);
    return;
  }
  if (!Reserve(out, GlintStrLen(url))) return;
  out.AppendString(schemeText);
  out.AppendBytes(parts.host, int(parts.hostEnd - parts.host));
  out.AppendString(parts.path);
}

void UrlResolution::ComputeSettingsScope(GlintString& out, SecurityContext* context, bool exact) {
  // out keeps what it held when there is no context.
  if (!context) return;
  if (context->url.protocolType == kProtocolFile) {
    out = "local";
    return;
  }
  bool exactMatch = exact;
  // The domain's own exactness is used only when the caller did not ask for an exact match and the
  // context is not the player's UI; without a domain the match stays inexact.
  if (!exact && !context->IsPlayerUI()) {
    SecurityDomain* domain = context->GetSecurityDomain(kSecurityExactnessByContext);
    if (domain) {
      exactMatch = domain->exact;
      domain->settingsScopeAsked = true;
    }
  }
  // The whole URL goes into out first, and the call below then reduces it in place.
  out = context->url.url.CStr();
  GlintSecurity::ExtractSubdomainFromPath(out, exactMatch);
}

// The three strings are converted one by one instead of cracking the URL again. One that fails
// keeps its text while the others are still converted, so they may end in different encodings.
void UrlResolution::ConvertFromUTF8ToMBCS(const PlayerTextServices* player, bool mark) {
  for (GlintString* text : {&url, &host, &path}) {
    if (text->Length() == 0) continue;
    char* converted = CreateMBCSFromUTF8(allocator, player, text->CStr(), 0);
    if (!KeepConversion(allocator, converted)) continue;
    // Compared before the new text is stored, so that plain text which converts to itself raises
    // no flag.
    if (mark && GlintStrCmp(converted, text->CStr()) != 0) codePageConverted = 1;
    text->Set(converted);
    GlintString::StrFree(allocator, converted);
  }
}

void UrlResolution::ConvertFromMBCSToUTF8(const PlayerTextServices* player, bool mark) {
  for (GlintString* text : {&url, &host, &path}) {
    if (text->Length() == 0) continue;
    char* converted = PlatformUTF8FromMBCS(allocator, player, text->CStr(), 0, 0);
    if (!KeepConversion(allocator, converted)) continue;
    // Either direction may raise the flag and neither clears it; Init does.
    if (mark && GlintStrCmp(converted, text->CStr()) != 0) codePageConverted = 1;
    text->Set(converted);
    GlintString::StrFree(allocator, converted);
  }
}
