// What the module's libcurl transfers share: the one-time library set-up, the module's cookie
// store, the certificate bundle under the base directory, the schemes a transfer may use, and the
// check that keeps request texts to one header line each.
#ifndef VIREO_HOST_CURLSUPPORT_H
#define VIREO_HOST_CURLSUPPORT_H

#include <curl/curl.h>
#include <stddef.h>
#include <stdint.h>

#include "KXString.h"

namespace glint {

// The library's global set-up, once per process; false when it failed.
bool InitializeCurlOnce();

// "<base>/<name>" under the module's base directory; false when there is no base directory.
bool BaseDirectoryFile(const char* name, KXString* path);

// The options every transfer of the module takes: the URL, the header list, redirects followed
// (http, https and ftp only, as for the request itself, at most 20 of them), the stall time-out
// (less than a byte a second for StallSeconds fails the transfer), the user agent, peer
// verification with the bundle "<base>/ca-bundle.crt" (without a base directory the bundle is
// missing and every HTTPS transfer fails), and the module's cookie store. False when the handle
// refuses one.
bool SetCommonTransferOptions(CURL* handle, const char* url, curl_slist* headers);

// Logs, at error level under the tag, why a transfer of the URL failed: libcurl's code, its
// own words for it (the redirect limit and the stall time-out by name, else the handle's error
// buffer when it holds any, else the code's text) and,
// for a certificate that could not be checked, the bundle the trusted certificates are read
// from.
void LogTransferFailure(const char* tag, const char* url, CURLcode result, const char* detail);

// How long a transfer may go at less than a byte a second: VIREO_HTTP_STALL_SECONDS (whole
// seconds, up to a day), 60 without it or when it is not such a number.
long StallSeconds();

// Writes the cookie store to "<base>/cookies" through a temporary file renamed over it, so that a
// reader never sees a half-written jar. Nothing without a base directory.
void SaveCookieStore();

// True when the text holds a byte below 32 or the byte 127 (which would end or break a header line).
bool HoldsControlBytes(const char* text);
bool HoldsControlBytes(const char* text, size_t length);

// One line of the extra request text, as "name: value": a name of visible characters other than
// ':' and a value after ": ", both without control bytes.
bool IsHeaderLine(const char* text, size_t length);

// True when the header line (as libcurl hands it, "\r\n" and all) is "<name>: <value>\r\n" with
// the name compared without regard to case and a value of at least one character; the value and
// its length are answered.
bool MatchHeaderLine(const char* line, size_t length, const char* name, const char** value, size_t* valueLength);

// The status of a status line "HTTP/<version> <code> ..." (any version); false for other lines.
bool ParseStatusLine(const char* line, size_t length, int32_t* status);

// The user agent every transfer names.
extern const char* const kCurlUserAgent;

}  // namespace glint

#endif
