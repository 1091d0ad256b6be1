// The request header names scripts may not set: those the host or the connection owns.
#include "core/URLRequest.h"

#include <cstring>
#include <strings.h>

namespace {

// Decides which header names script may send: IsValidCustomHeader rejects empty names and bad
// characters, then compares the name with each entry here. An entry blocks only the whole name, in
// any case.
const char* const kReservedHeaders[] = {
    "Accept-Ranges",
    "Age",
    "Allow",
    "Allowed",
    "Connection",
    "Content-Length",
    "Content-Location",
    "Content-Range",
    "ETag",
    "Host",
    "Last-Modified",
    "Location",
    "Max-Forwards",
    "Proxy-Authenticate",
    "Proxy-Authorization",
    "Public",
    "Range",
    "Referer",
    "Retry-After",
    "Server",
    "TE",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "URI",
    "User-Agent",
    "Vary",
    "Via",
    "Warning",
    "WWW-Authenticate",
    "GET",
    "POST",
    "PUT",
    "DELETE",
    "OPTIONS",
    "TRACE",
    "x-glint-version",
    "Accept-Charset",
    "Accept-Encoding",
    "Date",
    "Expect",
    "Keep-Alive",
    "CONNECT",
    "Cookie",
    "HEAD",
    "Request-Range",
    "Authorization",
    "Proxy-Connection",
};

// Compares without case, an underscore in the name standing for a hyphen.
bool SameHeaderName(const char* name, const char* reserved) {
  for (;; ++name, ++reserved) {
    // Only the script's name is mapped, so "user_agent" matches "User-Agent"; entries need
    // hyphens, since an underscore in one could never match.
    char a = *name == '_' ? '-' : *name;
    if (strncasecmp(&a, reserved, 1) != 0) return false;
    // Both strings end together here; "Rang" against "Range" already failed above, its terminator
    // compared with 'e'.
    if (!a) return true;
  }
}

}  // namespace

bool URLRequest::IsValidCustomHeader(const char* name) {
  if (!name || !*name) return false;
  for (const char* at = name; *at; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    // The unsigned type lets bytes from 128 up pass; as negative chars they would fail c <= 32. A
    // colon or line break would end the name early in a header line.
    if (c <= 32 || c == 127 || c == ':') return false;
  }
  for (const char* reserved : kReservedHeaders) {
    if (SameHeaderName(name, reserved)) return false;
  }
  return true;
}
