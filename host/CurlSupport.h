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
// The words LogTransferFailure gives for a code without the handle's buffer, into text.
void DescribeTransferFailure(CURLcode result, char* text, size_t size);

// How long a transfer may go at less than a byte a second: VIREO_HTTP_STALL_SECONDS (whole
// seconds, up to a day), 60 without it or when it is not such a number (a value set but not
// taken is named in a warning, once).
long StallSeconds();

// The stall time-out kept to the second: libcurl's own low-speed check averages the speed over
// several seconds, so a trickle of a byte now and then ran seconds past the limit. A transfer's
// progress callback asks Stalled with the bytes moved so far (both ways); it answers true once
// the last StallSeconds() seconds moved fewer bytes than that many seconds. It keeps a bounded
// ring of samples, spaced by a 120th of the time-out (at least 50 ms), so the stall is found
// within that spacing and the callback's own period (a second at most) of its due time.
class StallWatch {
 public:
  StallWatch();
  bool Stalled(int64_t bytesMoved);
  bool stalled() const { return m_stalled; }

 private:
  struct Sample {
    int64_t nanos;
    int64_t bytes;
  };
  static const int kSamples = 128;
  static const int64_t kShortestSpacingNanos = 50000000;
  void Restart(int64_t now, int64_t bytesMoved);
  Sample m_samples[kSamples];
  int m_count = 0;  // samples kept, the newest at m_newest
  int m_newest = -1;
  int64_t m_limitNanos;
  int64_t m_spacingNanos;
  int64_t m_limitBytes;
  bool m_stalled = false;
};

// A transfer a StallWatch stopped ended as one libcurl's time-out stopped: the same code and words.
CURLcode StallResult(CURLcode result, const StallWatch& watch);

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
